// Start-up time: process start to main window shown (offscreen), against a bare Qt program
// showing an empty main window, measured in the same run. Prints medians and the ratio.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

static double runOnce(const QString &program, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(program);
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

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    std::vector<double> bare, ide;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(runOnce(dir + "/bare_window", env));
        ide.push_back(runOnce(dir + "/velmora", env));
    }
    const double b = median(bare), v = median(ide);
    std::printf("start-up (median of %d, offscreen): bare Qt window %.1f ms, velmora %.1f ms, "
                "ratio %.2fx (target <= 1.5x and < 400 ms)\n",
                runs, b, v, v / b);
    return 0;
}
