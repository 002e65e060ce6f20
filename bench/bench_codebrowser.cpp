// The code browser on a 20,000-line C++ file: the declaration scan, and the popup filled and
// shown, against merely splitting the same text into lines, measured in the same run.
#include "editors/FrmCodePopup.h"
#include "editors/codeeditor.h"
#include "editors/cppscanner.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "benchtools.h"

namespace {

// Modules of classes with inline and out-of-line methods, comments holding braces, strings
// with escaped quotes and braces, continued macros, initialisers and nested blocks.
QString MakeSource(int lines)
{
    QStringList out;
    for (int i = 0; out.size() < lines; ++i) {
        const QString n = QString::number(i);
        out << "// ---- module " + n + " { ----"
            << "#include <vector>"
            << "#define SCALE_" + n + "(a, b) \\"
            << "    ((a) + (b) * " + n + ")"
            << "namespace ns" + n + " {"
            << "/* Widget " + n + ": a block comment"
            << "   over two lines with a brace { */"
            << "class Widget" + n + " : public Base {"
            << "public:"
            << "    Widget" + n + "();"
            << "    int value() const { return m_value; }"
            << "    void set(int v);"
            << "private:"
            << "    int m_value = 0;"
            << "    const char *m_name = \"widget \\\"" + n + "\\\" {\";"
            << "};"
            << "static const int table" + n + "[] = { 1, 2, 3 };"
            << "int Widget" + n + "::compute(int x)"
            << "{"
            << "    std::string s = \"text with } brace\";"
            << "    for (int k = 0; k < x; ++k) {"
            << "        if (k % 2) { s += \"a\"; } // comment {"
            << "    }"
            << "    return int(s.size());"
            << "}"
            << "}";
    }
    out.resize(lines);
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRuns = 15;

    const QString source = MakeSource(20000);
    QWidget window;
    window.setGeometry(0, 0, 1200, 800);
    window.show();
    QApplication::processEvents();

    const QList<TCodeMark> marks = ScanCppDeclarations(source);
    std::printf("file: %d lines, %.2f MB, %d elements\n", int(source.count(QLatin1Char('\n'))),
                source.size() * 2 / 1048576.0, int(marks.size()));

    qsizetype sink = 0;
    const double split = Bench::MedianMs(kRuns,
                                         [&] { sink += source.split(QLatin1Char('\n')).size(); });
    const double scan = Bench::MedianMs(kRuns, [&] { sink += ScanCppDeclarations(source).size(); });
    // Prepare, the elements, Place and the list shown with its visible rows drawn.
    const double fill = Bench::MedianMs(kRuns, [&] {
        QPointer<TPopupForm> popup = new TPopupForm;
        popup->Prepare(source, nullptr, false, int(source.size() / 2));
        popup->AddElements(marks);
        popup->Place(&window);
        popup->show();
        QApplication::processEvents();
        sink += popup->dgElements->model()->rowCount();
        popup->close();
        QApplication::processEvents();
    });
    // What a list that made every row's text up front would pay on top.
    TCodePopupModel model;
    model.Prepare(source, false, 0);
    model.AddElements(marks);
    const double allTexts = Bench::MedianMs(kRuns, [&] {
        for (int i = 0; i < model.Elements().size(); ++i)
            sink += model.DisplayText(i).size();
    });
    // The page's caret offset with the caret on the last line.
    TCodeEditor editor;
    editor.setText(source);
    editor.setCaret(editor.lineCount(), 1);
    const double caret = Bench::MedianMs(kRuns,
                                         [&] { sink += TPopupForm::CaretOffsetOf(&editor); });

    std::printf("baseline QString::split into lines: %.2f ms\n", split);
    std::printf("ScanCppDeclarations: %.2f ms (%.1fx the split)\n", scan, scan / split);
    std::printf("popup Prepare + AddElements + Place + shown: %.2f ms (%.1fx the split)\n", fill,
                fill / split);
    std::printf("scan + popup: %.2f ms (%.1fx the split; target under 100 ms)\n", scan + fill,
                (scan + fill) / split);
    std::printf("every row's text made at once (not done by the popup): %.2f ms (%.1fx)\n",
                allTexts, allTexts / split);
    std::printf("caret offset on the last line (%d of %d characters): %.2f ms (%.1fx)\n",
                TPopupForm::CaretOffsetOf(&editor), int(source.size()), caret, caret / split);
    return sink > 0 ? 0 : 1;
}
