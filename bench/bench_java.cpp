// The Java code browser and jdb's class map on a 20,000-line Java file: the declaration scan,
// the popup filled and shown, and ParseJavaClasses, against merely splitting the same text
// into lines, measured in the same run.
#include "debuggers/jdbprotocol.h"
#include "editors/FrmCodePopup.h"
#include "editors/javascanner.h"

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

// Classes with fields, annotations, documentation comments, strings holding braces, nested and
// anonymous classes, lambdas and array initialisers.
QString MakeSource(int lines)
{
    QStringList out{"package bench.model;", "", "import java.util.List;",
                    "import java.util.function.Supplier;", ""};
    // Each pass adds 27 lines after the 5 header lines, and the size is tested only between
    // passes, so the loop overshoots: for 20,000 lines it makes 741 classes, 5 + 741 * 27 = 20,012
    // lines.
    for (int i = 0; out.size() < lines; ++i) {
        const QString n = QString::number(i);
        out << "/** Widget " + n + ": a documentation comment { with a brace. */"
            << "@SuppressWarnings(\"unchecked\")"
            << "class Widget" + n + " {"
            << "    private static final String NAME = \"widget } " + n + "\";"
            << "    private final int[] table = new int[] { 1, 2, 3 };"
            << "    private int value;"
            << "    enum Mode { ON, OFF }"
            << "    Runnable task = new Runnable() {"
            << "        @Override"
            << "        public void run() {"
            << "            value++; // comment {"
            << "        }"
            << "    };"
            << "    class Part {"
            << "        Supplier<String> s = () -> { return NAME; };"
            << "        int size() { return value; }"
            << "    }"
            << "    @Override"
            << "    public String toString() {"
            << "        Object o = new Object() { };"
            << "        for (int k = 0; k < value; ++k) {"
            << "            if (k % 2 == 0) { value += k; }"
            << "        }"
            << "        return NAME + o;"
            << "    }"
            << "}"
            << "";
    }
    // Cuts the overshoot, 12 lines in the 20,000-line case. The last class, Widget740, then stops
    // inside its nested Part with braces still open, so the scanners also meet an unfinished end
    // of file.
    out.resize(lines);
    // The join puts newlines only between lines; the extra one at the end makes the newline count
    // that main prints equal the line count.
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede QApplication, whose constructor picks the platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int kRuns = 15;

    const QString source = MakeSource(20000);
    QWidget window;
    window.setGeometry(0, 0, 1200, 800);
    window.show();
    QApplication::processEvents();

    // Both lists are made outside the timers: the popup runs start from ready marks and the
    // lookups from a ready class list, so neither figure includes scanning.
    const QList<TCodeMark> marks = ScanJavaDeclarations(source);
    const TJavaClassList classes = ParseJavaClasses(source);
    // QString holds two bytes per character, so the megabytes are the size in memory; this text is
    // plain ASCII and would take half that as UTF-8.
    std::printf("file: %d lines, %.2f MB, %d elements, %d classes\n",
                int(source.count(QLatin1Char('\n'))), source.size() * 2 / 1048576.0,
                int(marks.size()), int(classes.size()));

    // The timed lambdas add their results here and the sum decides the exit code, so the measured
    // work cannot be dropped as unused.
    qsizetype sink = 0;
    const double split = Bench::MedianMs(kRuns,
                                         [&] { sink += source.split(QLatin1Char('\n')).size(); });
    const double scan = Bench::MedianMs(kRuns,
                                        [&] { sink += ScanJavaDeclarations(source).size(); });
    // Prepare, the elements, Place and the list shown with its visible rows drawn.
    const double fill = Bench::MedianMs(kRuns, [&] {
        QPointer<TPopupForm> popup = new TPopupForm;
        popup->Prepare(source, nullptr, true, int(source.size() / 2));
        popup->AddElements(marks);
        popup->Place(&window);
        popup->show();
        // show() alone leaves painting to the event loop; running the events inside the timed
        // lambda is what makes the drawn rows count.
        QApplication::processEvents();
        sink += popup->dgElements->model()->rowCount();
        popup->close();
        QApplication::processEvents();
    });
    const double parse = Bench::MedianMs(kRuns, [&] { sink += ParseJavaClasses(source).size(); });
    const double lookup = Bench::MedianMs(kRuns, [&] {
        for (int line = 1; line < 20000; line += 997)
            sink += ClassAtLine(classes, line).size();
    });

    std::printf("baseline QString::split into lines: %.2f ms\n", split);
    std::printf("ScanJavaDeclarations: %.2f ms (%.1fx the split)\n", scan, scan / split);
    std::printf("popup Prepare + AddElements + Place + shown: %.2f ms (%.1fx the split)\n", fill,
                fill / split);
    std::printf("code browser, scan + popup: %.2f ms (%.1fx the split; target under 100 ms)\n",
                scan + fill, (scan + fill) / split);
    std::printf("ParseJavaClasses: %.2f ms (%.1fx the split; target under 100 ms)\n", parse,
                parse / split);
    std::printf("ClassAtLine, 21 lines looked up: %.3f ms\n", lookup);
    return sink > 0 ? 0 : 1;
}
