// Start-up time: process start to main window shown (offscreen), against a bare Qt program
// showing an empty main window, measured in the same run. Prints medians and the ratio.
// Where Xvfb and xmeasure (built beside this program) are at hand, also the real window on X11:
// time to the mapped window and to idle, the programs alternating, without a session bus and
// (where dbus-daemon is installed) with one. The argument is the number of rounds (15).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include "benchtools.h"

static double runOnce(const QString &program, const QProcessEnvironment &env,
                      const QStringList &args = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
    p.setArguments(args);
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     p.readAllStandardError().constData());
        std::exit(2);
    }
    return double(t.nsecsElapsed()) / 1e6;
}

// One start under xmeasure: mapped, painted (the last picture drawn before idle) and idle;
// negative values where it failed.
struct TXTimes {
    double Map = -1, Paint = -1, Idle = -1;
};
static TXTimes measureOnX(const QString &xmeasure, const QString &program,
                                            const QProcessEnvironment &env,
                                            const QStringList &args = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(xmeasure,
            QStringList{QStringLiteral("-T"), QStringLiteral("30"), QStringLiteral("--"), program}
                + args);
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    auto field = [&](const QString &name) {
        const qsizetype at = out.indexOf(name + QLatin1Char('='));
        if (at < 0)
            return -1.0;
        return out.mid(at + name.size() + 1).section(QLatin1Char(' '), 0, 0).toDouble();
    };
    if (field(QStringLiteral("ok")) != 1) {
        std::fprintf(stderr, "%s: no measurement: %s\n", qPrintable(QFileInfo(program).fileName()),
                     qPrintable(out.trimmed()));
        return {};
    }
    return {field(QStringLiteral("map_ms")), field(QStringLiteral("painted_ms")),
            field(QStringLiteral("idle_ms"))};
}

// The programs alternating on DISPLAY, with or without a session bus in ENV.
static void measureOnDisplay(const QString &dir, const QProcessEnvironment &env, int runs,
                             const char *condition)
{
    const QString xmeasure = dir + "/xmeasure";
    measureOnX(xmeasure, dir + "/velmora", env);
    // The machine's pace drifts over seconds, so each round's three starts are compared with
    // one another and the ratios are the medians of the rounds' own.
    std::vector<double> bareMap, bareIdle, barePaint, textMap, ideMap, ideIdle, idePaint, mapRatio,
        idleRatio, paintRatio, textRatio;
    for (int i = 0; i < runs; ++i) {
        const TXTimes b = measureOnX(xmeasure, dir + "/bare_window", env);
        const TXTimes t = measureOnX(xmeasure, dir + "/bare_window", env, {"--text"});
        const TXTimes v = measureOnX(xmeasure, dir + "/velmora", env);
        if (b.Map <= 0 || t.Map <= 0 || v.Map <= 0 || b.Idle <= 0 || b.Paint <= 0 || v.Paint <= 0)
            continue;
        bareMap.push_back(b.Map);
        bareIdle.push_back(b.Idle);
        barePaint.push_back(b.Paint);
        textMap.push_back(t.Map);
        ideMap.push_back(v.Map);
        ideIdle.push_back(v.Idle);
        idePaint.push_back(v.Paint);
        mapRatio.push_back(v.Map / b.Map);
        idleRatio.push_back(v.Idle / b.Idle);
        paintRatio.push_back(v.Paint / b.Paint);
        textRatio.push_back(v.Map / t.Map);
    }
    if (ideMap.empty()) {
        std::printf("on X11, %s: no successful run\n", condition);
        return;
    }
    std::printf("on X11, %s (%zu rounds, Xvfb): mapped window: bare %.1f ms, velmora %.1f ms, "
                "ratio %.2fx (target <= 1.3x); idle: bare %.1f ms, velmora %.1f ms, ratio %.2fx\n",
                condition, ideMap.size(), Bench::Median(bareMap), Bench::Median(ideMap),
                Bench::Median(mapRatio), Bench::Median(bareIdle), Bench::Median(ideIdle),
                Bench::Median(idleRatio));
    // Work moved from before the map to after it shows here: the drawn window is what a
    // person waits for.
    std::printf("  painted window: bare %.1f ms, velmora %.1f ms, ratio %.2fx\n",
                Bench::Median(barePaint), Bench::Median(idePaint), Bench::Median(paintRatio));
    std::printf("  bare window with a menu bar and a status line (fonts loaded before it maps) "
                "%.1f ms, velmora / it %.2fx\n",
                Bench::Median(textMap), Bench::Median(textRatio));
}

static void measureX11(const QString &dir, const QString &configDir, int runs)
{
    const QString xmeasure = dir + "/xmeasure";
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (!QFileInfo(xmeasure).isExecutable() || xvfb.isEmpty()) {
        std::printf("on X11: skipped (needs Xvfb and xmeasure)\n");
        return;
    }
    QString display;
    for (int n = 90; n < 200 && display.isEmpty(); ++n)
        if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            display = QStringLiteral(":%1").arg(n);
    QProcess server;
    server.start(xvfb, {display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
    if (!server.waitForStarted(5000))
        return;
    QThread::msleep(800);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("QT_QPA_PLATFORM");
    env.remove("VELMORA_QUIT_WHEN_SHOWN");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("DISPLAY", display);
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", configDir);
    env.insert("XDG_STATE_HOME", home.path() + "/state");
    env.insert("NO_AT_BRIDGE", "1");
    // Without a bus every window with a menu bar asks libdbus to start one, and waits for that
    // to fail; a desktop session has a bus, which answers the same question at once.
    measureOnDisplay(dir, env, runs, "no session bus");
    QProcess bus;
    bus.start(QStringLiteral("dbus-daemon"),
              {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    if (bus.waitForStarted(3000) && bus.waitForReadyRead(3000)) {
        env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromUtf8(bus.readLine()).trimmed());
        measureOnDisplay(dir, env, runs, "with a session bus");
        bus.terminate();
        bus.waitForFinished(3000);
    } else {
        std::printf("on X11, with a session bus: skipped (needs dbus-daemon)\n");
    }
    server.terminate();
    server.waitForFinished(3000);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    QTemporaryDir config;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("VELMORA_QUIT_WHEN_SHOWN", "1");
    const int runs = argc > 1 ? std::max(3, atoi(argv[1])) : 15;

    // The first start writes the first-run settings; measure ordinary starts after it.
    runOnce(dir + "/velmora", env);
    runOnce(dir + "/bare_window", env);
    std::vector<double> bare, text, ide, ratio, textRatio;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(runOnce(dir + "/bare_window", env));
        text.push_back(runOnce(dir + "/bare_window", env, {"--text"}));
        ide.push_back(runOnce(dir + "/velmora", env));
        ratio.push_back(ide.back() / bare.back());
        textRatio.push_back(ide.back() / text.back());
    }
    std::printf("start-up (median of %d, offscreen): bare Qt window %.1f ms, velmora %.1f ms, "
                "ratio %.2fx (target <= 1.5x and < 400 ms)\n",
                runs, Bench::Median(bare), Bench::Median(ide), Bench::Median(ratio));
    std::printf("  bare window with a menu bar and a status line %.1f ms, velmora / it %.2fx\n",
                Bench::Median(text), Bench::Median(textRatio));
    measureX11(dir, config.path(), runs);
    return 0;
}
