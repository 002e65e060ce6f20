// The build output panel under a flood: a command printing 200,000 compiler-like lines, shown
// in a visible panel, against the same command writing to /dev/null, in the same run.
// Prints the time ratio, the longest timer tick, the longest stall of the event loop and the
// memory the rows cost. Each round runs the panel first: its first run meets memory the program
// never used, as a first build after start does; later runs reuse what earlier ones gave back.
// Usage: bench_buildpanel <faketool>
#include "gui/dmIcons.h"
#include "core/process.h"
#include "toolchain/compiler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>
#include "benchtools.h"

namespace {

constexpr int kLines = 200000;
constexpr int kRounds = 5;

QString mode() { return QStringLiteral("lines:%1").arg(kLines); }

double baselineMs(const QString &tool)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAKETOOL_MODE", mode());
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(tool, {});
    p.waitForFinished(60000);
    return double(clock.nsecsElapsed()) / 1e6;
}

// The same command through the process wrapper, its output taken every 10 ms and dropped: the
// pipe and the reader without the panel. The end is heard at once, as the panel hears it.
double readAndDropMs(const QString &tool)
{
    TProcess p;
    p.setProgram(tool);
    p.setEnvironment({QStringLiteral("FAKETOOL_MODE=") + mode()});
    QEventLoop loop;
    QTimer reader;
    qsizetype bytes = 0;
    const auto take = [&] {
        for (const TOutputSpan &span : p.takeOutput())
            bytes += span.Size;
    };
    QObject::connect(&reader, &QTimer::timeout, take);
    QObject::connect(&p, &TProcess::finished, &loop, [&] {
        take();
        loop.quit();
    });
    QElapsedTimer clock;
    clock.start();
    if (!p.start())
        return 0;
    reader.start(10);
    loop.exec();
    return bytes > 0 ? double(clock.nsecsElapsed()) / 1e6 : 0;
}

// What touching fresh memory costs here: it dominates when the machine makes it dear.
double freshMemoryMsPerMb()
{
    constexpr qsizetype kSize = 32 * 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    QByteArray block(kSize, '\1');
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return block.at(kSize / 2) == '\1' ? ms / 32 : 0;
}

struct PanelRun {
    double totalMs = 0;
    double longestTickMs = 0;
    double longestStallMs = 0;
    int ticks = 0;
    int rows = 0;
    qsizetype memoryBytes = 0;
    qsizetype textBytes = 0;
};

PanelRun panelRun(TCompilerFrame &frame, const QString &tool, const QString &folder)
{
    PanelRun r;
    // Each tick measured on its own: the panel's connection is replaced by a timed one.
    QObject::disconnect(frame.Timer, &QTimer::timeout, &frame, nullptr);
    const auto timed = QObject::connect(frame.Timer, &QTimer::timeout, &frame, [&] {
        QElapsedTimer tick;
        tick.start();
        frame.TimerTimer();
        r.longestTickMs = std::max(r.longestTickMs, double(tick.nsecsElapsed()) / 1e6);
        ++r.ticks;
    });
    // What the user feels: the longest gap between two turns of a 5 ms probe.
    QTimer probe;
    probe.setInterval(5);
    QElapsedTimer gap;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        r.longestStallMs = std::max(r.longestStallMs, double(gap.nsecsElapsed()) / 1e6);
        gap.restart();
    });

    QEventLoop loop;
    QElapsedTimer clock;
    gap.start();
    probe.start();
    clock.start();
    frame.RunCommand(
        QLatin1Char('"') + tool + QLatin1Char('"'), folder, true,
        {QStringLiteral("FAKETOOL_MODE=") + mode()},
        [&](TCompilerFrame *) {
            r.totalMs = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        },
        false);
    loop.exec();
    probe.stop();
    // A stall while the view paints the last rows counts too.
    QApplication::processEvents();
    r.rows = frame.OutputLines.count();
    r.textBytes = frame.OutputLines.byteSize();
    r.memoryBytes = frame.OutputLines.memoryBytes();
    QObject::disconnect(timed);
    QObject::connect(frame.Timer, &QTimer::timeout, &frame, &TCompilerFrame::TimerTimer);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <faketool>\n", argv[0]);
        return 2;
    }
    // The command runs in another folder: a relative tool path would not be found there.
    const QString tool = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    CreateDataIcons();
    QTemporaryDir folder;

    // Panel, /dev/null and read-and-drop runs alternate, so that a busy machine slows all alike.
    std::vector<PanelRun> runs;
    std::vector<double> baseline, dropped;
    {
        TCompilerFrame frame;
        frame.resize(1000, 300);
        frame.show();
        QApplication::processEvents();
        for (int i = 0; i < kRounds; ++i) {
            // A short command first lets the previous rows go, so each run starts small.
            frame.RunCommand(QStringLiteral("true"), folder.path(), false, {}, nullptr, false);
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
            runs.push_back(panelRun(frame, tool, folder.path()));
            baseline.push_back(baselineMs(tool));
            dropped.push_back(readAndDropMs(tool));
        }
    }
    DestroyDataIcons();
    const double memoryCost = freshMemoryMsPerMb();

    std::vector<double> totals, ticks, stalls;
    for (const PanelRun &r : runs) {
        totals.push_back(r.totalMs);
        ticks.push_back(r.longestTickMs);
        stalls.push_back(r.longestStallMs);
    }
    const double base = Bench::Median(baseline);
    const double total = Bench::Median(totals);
    const PanelRun &first = runs.front();
    std::printf("build panel, %d lines of compiler output, median of %d runs\n", kLines, kRounds);
    std::printf("  to /dev/null (baseline)   %8.1f ms\n", base);
    std::printf("  read every 10 ms, dropped %8.1f ms   ratio %.2f\n", Bench::Median(dropped),
                Bench::Median(dropped) / base);
    std::printf("  in the panel              %8.1f ms   ratio %.2f (goal <= 1.30)\n", total,
                total / base);
    std::printf("  first run (fresh memory)  %8.1f ms   ratio %.2f\n", first.totalMs,
                first.totalMs / base);
    std::printf("  longest timer tick        %8.1f ms   (goal <= 50; worst run %.1f)\n",
                Bench::Median(ticks), *std::max_element(ticks.begin(), ticks.end()));
    std::printf("  longest event-loop stall  %8.1f ms   (worst run %.1f)\n", Bench::Median(stalls),
                *std::max_element(stalls.begin(), stalls.end()));
    std::printf("  ticks per run             %8d\n", first.ticks);
    std::printf("  rows                      %8d\n", first.rows);
    std::printf("  memory per row            %8.1f bytes (text %.1f bytes per row)\n",
                double(first.memoryBytes) / first.rows, double(first.textBytes) / first.rows);
    std::printf("  fresh memory costs        %8.2f ms per MB on this machine\n", memoryCost);
    return 0;
}
