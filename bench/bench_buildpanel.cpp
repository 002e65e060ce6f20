// The build output panel under a flood: a command printing 200,000 compiler-like lines, shown
// in a visible panel, against the same command writing to /dev/null, in the same run.
// Prints the time ratio, the longest timer tick, the longest stall of the event loop and the
// memory the rows cost. Each round runs the panel first: its first run meets memory the program
// never used, as a first build after start does; later runs reuse what earlier ones gave back.
// Every run starts after the same rest: a virtual processor left idle comes back slower, and
// only the panel's runs, which follow the short command that clears the rows, used to pay that.
// Within a round the tool runs on one processor in all three runs, a different one each round:
// where processors differ in speed (a virtual machine's often do, by a third and more), the one
// the tool met would otherwise decide the figure. Ratios are taken within a round.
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
#include <sched.h>
#include <unistd.h>
#include <vector>
#include "benchtools.h"

namespace {

constexpr int kLines = 200000;
constexpr int kRounds = 6; // after the first, which is left out
constexpr int kRestMs = 300;

void rest()
{
    QEventLoop loop;
    QTimer::singleShot(kRestMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// The tool's settings for a round: its output, and the processor it runs on.
QStringList toolEnvironment(int cpu)
{
    return {QStringLiteral("FAKETOOL_MODE=lines:%1").arg(kLines),
            QStringLiteral("FAKETOOL_CPU=%1").arg(cpu)};
}

double baselineMs(const QString &tool, int cpu)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &setting : toolEnvironment(cpu))
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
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
double readAndDropMs(const QString &tool, int cpu)
{
    TProcess p;
    p.setProgram(tool);
    p.setEnvironment(toolEnvironment(cpu));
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

PanelRun panelRun(TCompilerFrame &frame, const QString &tool, const QString &folder, int cpu)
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
        QLatin1Char('"') + tool + QLatin1Char('"'), folder, true, toolEnvironment(cpu),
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

// The processors this program may use; the tool takes them in turn.
std::vector<int> allowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
        }
    }
    if (cpus.empty())
        cpus.push_back(0);
    return cpus;
}

// A panel as the main window holds it, shown, after a short command as at start of a session.
struct ShownPanel {
    TCompilerFrame frame;
    explicit ShownPanel(const QString &folder)
    {
        frame.resize(1000, 300);
        frame.show();
        QApplication::processEvents();
        settle(folder);
    }
    // A short command lets the previous rows go, so each run starts small.
    void settle(const QString &folder)
    {
        frame.RunCommand(QStringLiteral("true"), folder, false, {}, nullptr, false);
        rest();
    }
};

// A first run is once per process: each sample is a process of its own, started again with
// --first CPU, which prints its panel and /dev/null times.
constexpr int kFirstRuns = 6;

int firstRunOnly(const QString &tool, const QString &folder, int cpu)
{
    double panel = 0;
    {
        ShownPanel shown(folder);
        panel = panelRun(shown.frame, tool, folder, cpu).totalMs;
    }
    rest();
    std::printf("%.3f %.3f\n", panel, baselineMs(tool, cpu));
    return 0;
}

std::vector<double> firstRunRatios(const char *self, const QString &tool,
                                   const std::vector<int> &cpus, std::vector<double> &panels)
{
    std::vector<double> ratios;
    for (int i = 0; i < kFirstRuns; ++i) {
        QProcess p;
        p.start(QString::fromLocal8Bit(self),
                {tool, QStringLiteral("--first"), QString::number(cpus[size_t(i) % cpus.size()])});
        p.waitForFinished(60000);
        const QStringList times = QString::fromLatin1(p.readAllStandardOutput()).split(' ');
        if (times.size() == 2 && times[1].toDouble() > 0) {
            panels.push_back(times[0].toDouble());
            ratios.push_back(times[0].toDouble() / times[1].toDouble());
        }
    }
    return ratios;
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
    if (argc == 4 && qstrcmp(argv[2], "--first") == 0)
        return firstRunOnly(tool, folder.path(), QString::fromLatin1(argv[3]).toInt());
    const std::vector<int> cpus = allowedCpus();

    // Panel, /dev/null and read-and-drop runs alternate, so that a busy machine slows all alike.
    // The first round is the program's first run: it is left out, and measured on its own below.
    std::vector<PanelRun> runs;
    std::vector<double> baseline, dropped;
    {
        ShownPanel shown(folder.path());
        for (int i = 0; i <= kRounds; ++i) {
            const int cpu = cpus[size_t(i) % cpus.size()];
            if (i > 0)
                shown.settle(folder.path());
            const PanelRun run = panelRun(shown.frame, tool, folder.path(), cpu);
            rest();
            const double base = baselineMs(tool, cpu);
            rest();
            const double drop = readAndDropMs(tool, cpu);
            if (i == 0)
                continue;
            runs.push_back(run);
            baseline.push_back(base);
            dropped.push_back(drop);
        }
    }
    DestroyDataIcons();
    std::vector<double> firstPanels;
    const std::vector<double> firstRatios = firstRunRatios(argv[0], tool, cpus, firstPanels);
    const double memoryCost = freshMemoryMsPerMb();

    std::vector<double> totals, ticks, stalls, panelRatios, droppedRatios;
    for (size_t i = 0; i < runs.size(); ++i) {
        const PanelRun &r = runs[i];
        totals.push_back(r.totalMs);
        ticks.push_back(r.longestTickMs);
        stalls.push_back(r.longestStallMs);
        panelRatios.push_back(r.totalMs / baseline[i]);
        droppedRatios.push_back(dropped[i] / baseline[i]);
    }
    const PanelRun &first = runs.front();
    std::printf("build panel, %d lines of compiler output, %d rounds; ratios are medians of the "
                "rounds' own\n",
                kLines, kRounds);
    // The baseline on each processor the rounds used, to show how far they differ. Round I
    // ran on cpus[I], and the first round is left out: with more processors than rounds some
    // processors have no measured round.
    for (const int cpu : cpus) {
        std::vector<double> on;
        for (size_t i = 0; i < baseline.size(); ++i) {
            if (cpus[(i + 1) % cpus.size()] == cpu)
                on.push_back(baseline[i]);
        }
        if (!on.empty())
            std::printf("  to /dev/null, processor %-3d %6.1f ms\n", cpu, Bench::Median(on));
    }
    std::printf("  read every 10 ms, dropped %8.1f ms   ratio %.2f\n", Bench::Median(dropped),
                Bench::Median(droppedRatios));
    std::printf("  in the panel              %8.1f ms   ratio %.2f (goal <= 1.30)\n",
                Bench::Median(totals), Bench::Median(panelRatios));
    if (!firstRatios.empty())
        std::printf("  first run of a process    %8.1f ms   ratio %.2f (%.2f to %.2f over %zu "
                    "processes)\n",
                    Bench::Median(firstPanels), Bench::Median(firstRatios),
                    *std::min_element(firstRatios.begin(), firstRatios.end()),
                    *std::max_element(firstRatios.begin(), firstRatios.end()), firstRatios.size());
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
