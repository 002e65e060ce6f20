// Opening a 100,000-line, 5 MB file in a page through OpenPage, against a bare
// QsciScintilla::setText + show of the same text, measured in the same run. Also typing
// at the end of the file and the memory the open page costs.
// Usage: bench_largefile [LINES]   (another size of file, 1000000 say)
#include "app/FormPrincipal.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

// Resident memory after handing freed heap back, so temporaries do not count.
static long rssKb()
{
    malloc_trim(0);
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The fields of statm are counted in pages and the second is the resident set. With 4,096-byte
    // pages the factor is 4, so 25,600 pages give 102,400 KB. An unreadable file gives 0.
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

static QByteArray makeText(int lines)
{
    QByteArray text;
    // A line is 37 fixed characters plus the digits of three numbers: at most 53 bytes for 100,000
    // lines and 56 for 1,000,000, so the text grows without reallocating. The cast keeps the
    // product out of int range trouble for very large counts.
    text.reserve(qsizetype(lines) * 56);
    for (int i = 0; i < lines; ++i) {
        text += "    int v" + QByteArray::number(i) + " = f(\"" + QByteArray::number(i) + "\", "
                + QByteArray::number(i * 7) + "); // some comment\n";
    }
    return text;
}

// Types 200 keys at the end of the editor's text; average and worst milliseconds per key.
static std::pair<double, double> typeAtEnd(QsciScintilla *editor)
{
    // The texts used here end with a newline, so the last line is empty and column 0 of it is the
    // end of the text.
    editor->setCursorPosition(editor->lines() - 1, 0);
    QElapsedTimer all;
    all.start();
    double worst = 0;
    for (int i = 0; i < 200; ++i) {
        QElapsedTimer one;
        one.start();
        QTest::keyClick(editor, Qt::Key_A);
        QApplication::processEvents();
        // The key's time includes the events processed after it, so repainting caused by the key
        // counts towards the worst case.
        worst = std::max(worst, double(one.nsecsElapsed()) / 1e6);
    }
    return {double(all.nsecsElapsed()) / 1e6 / 200, worst};
}

struct Bare {
    double openMs;
    long memKb;
    std::pair<double, double> typing;
};

static Bare bare(const QByteArray &bytes, bool cpp, bool type)
{
    // Taken before the timer starts, so trimming the heap is not charged to the opening time.
    const long before = rssKb();
    QElapsedTimer t;
    t.start();
    QsciScintilla editor;
    editor.setUtf8(true);
    QsciLexerCPP lexer;
    if (cpp)
        editor.setLexer(&lexer);
    editor.setText(QString::fromUtf8(bytes));
    editor.resize(1000, 700);
    editor.show();
    QApplication::processEvents();
    // A braced list is evaluated from left to right, so the clock is read before rssKb() does its
    // slow trim. Memory is also read before any typing, and typing stays at zero unless asked for.
    Bare r{double(t.nsecsElapsed()) / 1e6, rssKb() - before, {0, 0}};
    if (type)
        r.typing = typeAtEnd(&editor);
    return r;
}

int main(int argc, char **argv)
{
    // The platform and the configuration folder are set before QApplication and InitSettings run,
    // so configuration found through XDG_CONFIG_HOME comes from a temporary folder and not from
    // the user's own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, files;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    InitSettings();
    CreateDataIcons();
    TCodeEditor::setImageProvider([](int i) { return dataIcons()->Icons16x16->Pixmap(i); });
    // Nobody is there to answer a question, so the handler replies Yes at once and the run does
    // not wait.
    Dialogs::SetAskHandler(
        [](const QString &, QMessageBox::StandardButtons) { return QMessageBox::Yes; });

    {
        // Typing in a small file shows what a key costs on this display at all.
        QsciScintilla small;
        small.setText("int x;\n");
        small.resize(1000, 700);
        small.show();
        QApplication::processEvents();
        const auto k = typeAtEnd(&small);
        std::printf("typing in a one-line file (bare editor): %.2f ms per key (worst %.2f)\n",
                    k.first, k.second);
    }
    // atoi gives 0 for text that is no number, and the lower bound turns that, like a negative
    // count, into a one-line file.
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    const QByteArray bytes = makeText(lines);
    // The same bytes go under both names, so the two results differ only by what the extension
    // brings, such as the C++ lexer on the bare side.
    for (const char *name : {"big.txt", "big.cpp"}) {
        QFile f(files.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    std::printf("file: %d lines, %.1f MB\n", int(bytes.count('\n')), bytes.size() / 1048576.0);

    auto *form = new TMainForm;
    form->resize(1200, 800);
    form->show();
    QApplication::processEvents();

    for (const char *name : {"big.txt", "big.cpp"}) {
        const bool cpp = QByteArray(name).endsWith(".cpp");
        std::vector<double> b, v;
        long mem = 0, bareMem = 0;
        std::pair<double, double> bareTyping;
        for (int round = 0; round < 5; ++round) {
            // Only the last of the five rounds types, after its opening time and memory have been
            // taken, so typing does not disturb those figures.
            const Bare r = bare(bytes, cpp, round == 4);
            b.push_back(r.openMs);
            bareMem = r.memKb;
            if (round == 4)
                bareTyping = r.typing;
            // The bare editor was destroyed when bare() returned, and rssKb() trims its freed heap
            // before this reading, so the page's growth is measured from a fresh base.
            const long before = rssKb();
            QElapsedTimer t;
            t.start();
            TEditorBaseFrame *page = form->OpenPage(form->LocalFileSystem()->AddRef(),
                                                    files.filePath(name));
            // Matches the event processing in bare(), so both opening times include the first
            // display.
            QApplication::processEvents();
            v.push_back(double(t.nsecsElapsed()) / 1e6);
            mem = rssKb() - before;
            if (round == 4) {
                // Typing at the end: 200 keystrokes, each followed by the event processing
                // a real key press gets.
                const auto typing = typeAtEnd(page->Editor);
                std::printf("%s typing at the end: page %.2f ms per key (worst %.2f), bare editor "
                            "%.2f ms (worst %.2f)\n",
                            name, typing.first, typing.second, bareTyping.first, bareTyping.second);
                // The typed keys changed the page; clearing the flag lets CloseTab treat it as
                // unmodified.
                page->Modified = false;
            }
            // The page has to go before the next round, which opens the same file name again and
            // should load it anew.
            form->CloseTab(form->Pages().indexOf(page), true);
            QApplication::processEvents();
        }
        // With five sorted times, index 2 is the median: 40, 42, 45, 50, 90 gives 45. The ratio
        // divides the two medians. The memory figures are the last round's alone; 10,240 KB for a
        // 5,242,880-byte file prints as 2.0x.
        std::sort(b.begin(), b.end());
        std::sort(v.begin(), v.end());
        std::printf(
            "%s: bare QsciScintilla%s %.1f ms, OpenPage %.1f ms, ratio %.2fx (target <= 2x); "
            "memory of the open page %.1f MB = %.1fx the file, bare editor %.1f MB "
            "(target < 4x)\n",
            name, cpp ? " + C++ lexer" : "", b[2], v[2], v[2] / b[2], mem / 1024.0,
            mem * 1024.0 / bytes.size(), bareMem / 1024.0);
    }
    // Teardown reverses the set-up: the form goes first, while the icons and settings it was
    // created with still exist.
    delete form;
    DestroyDataIcons();
    FinalizeSettings();
    return 0;
}
