// Recovery copies of a 100,000-line page: what one copy costs the window's thread (taking the
// text) and the writer's (encoding, writing, syncing, renaming), and what typing costs with
// the copies kept, also while the writer is busy with the page all the time.
#include "app/FormPrincipal.h"
#include "core/settings.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"
#include "files/recovery.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "benchtools.h"

namespace {
QByteArray makeText()
{
    QByteArray text;
    for (int i = 0; i < 100000; ++i)
        text += "    int v" + QByteArray::number(i) + " = f(\"" + QByteArray::number(i) + "\", "
                + QByteArray::number(i * 7) + "); // some comment\n";
    return text;
}

template<typename Fn>
std::vector<double> timed(int rounds, Fn fn)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

// Keys typed into the editor, each followed by the event processing a real key press gets;
// average and worst milliseconds per key.
std::pair<double, double> typeKeys(QWidget *editor, int keys)
{
    std::vector<double> ms = timed(keys, [editor] {
        QTest::keyClick(editor, Qt::Key_A);
        QApplication::processEvents();
    });
    double sum = 0;
    for (double m : ms)
        sum += m;
    return {sum / keys, *std::max_element(ms.begin(), ms.end())};
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config, state, files;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    QApplication app(argc, argv);
    InitSettings();
    CreateDataIcons();
    TCodeEditor::setImageProvider([](int i) { return dataIcons()->Icons16x16->Pixmap(i); });

    const QByteArray bytes = makeText();
    const QString fileName = files.filePath(QStringLiteral("big.cpp"));
    {
        QFile f(fileName);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    std::printf("page: %d lines, %.1f MB\n", int(bytes.count('\n')), bytes.size() / 1048576.0);

    auto *form = new TMainForm;
    form->resize(1200, 800);
    form->show();
    TEditorBaseFrame *page = form->OpenPage(form->LocalFileSystem()->AddRef(), fileName);
    QApplication::processEvents();
    TRecoveryKeeper *keeper = form->Recovery();

    // The window's share of one copy: the text taken from the editor, handed on as it is;
    // beside it what taking it as a QString would cost.
    QByteArray text;
    const double takeMs = Bench::Median(timed(11, [&] { text = keeper->TextOf(page); }));
    const double asStringMs = Bench::Median(timed(11, [&] { (void)page->Editor->text().size(); }));
    // The writer's share: what its thread spends on one copy.
    TCopyInfo info;
    info.Writer = keeper->Self();
    info.Url = QStringLiteral("file://");
    info.FileName = fileName;
    info.Encoding = QStringLiteral("utf-8");
    info.Time = QDateTime::currentDateTimeUtc();
    const QString copy = keeper->Store().CopyPath(QStringLiteral("bench"), 1);
    const double writeMs = Bench::Median(
        timed(11, [&] { keeper->Store().WriteCopy(copy, info, text); }));
    TRecoveryStore::Remove(copy);
    std::printf("one recovery copy: %.2f ms on the window's thread (taking the editor's bytes; "
                "%.2f ms as a QString), %.1f ms on the writer's thread (write, sync, rename)\n",
                takeMs, asStringMs, writeMs);

    page->Editor->setCursorPosition(page->Editor->lines() - 1, 0);
    page->Editor->setFocus();
    keeper->SetDelays(3600000, 3600000);
    const auto plain = typeKeys(page->Editor, 200);
    std::printf("typing, copy pending (pause not reached): %.2f ms per key (worst %.2f)\n",
                plain.first, plain.second);
    // Every pause of a millisecond writes: the writer never rests, the window takes the text.
    keeper->SetDelays(1, 1);
    const auto busy = typeKeys(page->Editor, 200);
    keeper->WaitForWrites();
    std::printf("typing with a copy after every key (writer always busy): %.2f ms per key "
                "(worst %.2f)\n",
                busy.first, busy.second);

    // The same typing with no copies kept at all, for comparison.
    keeper->Forget(page, false);
    const auto untracked = typeKeys(page->Editor, 200);
    std::printf("typing, page not kept at all: %.2f ms per key (worst %.2f)\n", untracked.first,
                untracked.second);

    page->SetModified(false);
    form->CloseTab(form->Pages().indexOf(page), true);
    delete form;
    DestroyDataIcons();
    FinalizeSettings();
    return 0;
}
