// Makefile generation over 2,000 C sources in a folder tree, against gcc -MM over the same
// files in the same run; also one long file full of strings and comments, the scan's worst case.
#include "core/process.h"
#include "toolchain/makefilegen.h"
#include "files/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// 20 folders of 100 sources and 10 headers; each source includes three headers of its folder
// and one of the folder before, among comments and strings like real code.
QStringList makeTree(const QString &root)
{
    QStringList sources;
    for (int d = 0; d < 20; ++d) {
        const QString dir = QStringLiteral("mod%1").arg(d);
        QDir(root).mkpath(dir);
        for (int h = 0; h < 10; ++h)
            writeFile(QStringLiteral("%1/%2/h%3.h").arg(root, dir).arg(h),
                      "#ifndef H_" + QByteArray::number(d * 10 + h) + "\n#define H_"
                          + QByteArray::number(d * 10 + h) + "\nint f" + QByteArray::number(h)
                          + "(int);\n#endif\n");
        for (int s = 0; s < 100; ++s) {
            QByteArray text = "/* module " + QByteArray::number(d) + " file "
                              + QByteArray::number(s) + " */\n#include <stdio.h>\n";
            for (int k = 0; k < 3; ++k)
                text += "#include \"h" + QByteArray::number((s + k) % 10) + ".h\"\n";
            text += "#include \"../mod" + QByteArray::number((d + 19) % 20) + "/h0.h\"\n";
            for (int fn = 0; fn < 15; ++fn)
                text += "// helper " + QByteArray::number(fn) + "\nstatic int g"
                        + QByteArray::number(fn)
                        + "(int x) { printf(\"value \\\"%d\\\"\\n\", x); return x + "
                        + QByteArray::number(fn) + "; }\n";
            const QString rel = QStringLiteral("%1/s%2.c").arg(dir).arg(s);
            writeFile(root + QLatin1Char('/') + rel, text);
            sources << rel;
        }
    }
    return sources;
}

double bestMs(int rounds, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

void gccDependencies(const QString &folder, const QStringList &sources)
{
    TProcess p;
    p.setProgram(QStringLiteral("gcc"));
    p.setArguments(QStringList{QStringLiteral("-MM")} + sources);
    p.setWorkingFolder(folder);
    if (!p.start()) {
        std::fprintf(stderr, "gcc: %s\n", qPrintable(p.errorText()));
        std::exit(1);
    }
    QByteArray out;
    p.waitForOutput(600000, out, [](const QByteArray &) { return false; });
    p.waitFinished(5000);
    if (p.exitCode() != 0) {
        std::fprintf(stderr, "gcc -MM failed: %s\n", out.left(2000).constData());
        std::exit(1);
    }
}

void row(const char *what, double ours, double gcc)
{
    std::printf("%-44s GenerateMakefile %9.1f ms   gcc -MM %9.1f ms   ratio %.3f\n", what, ours,
                gcc, ours / gcc);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TFilePlugin fs;

    QTemporaryDir tree;
    const QStringList sources = makeTree(tree.path());
    auto generate = [&] { GenerateMakefile(&fs, tree.path(), TCppToolSettings{}); };
    generate(); // warm the disk cache and write the Makefile once
    const double ours = bestMs(3, generate);
    // One gcc round: it takes minutes on a busy machine, far above any noise.
    const double gcc = bestMs(1, [&] { gccDependencies(tree.path(), sources); });
    row("2,000 sources, 200 headers, 20 folders:", ours, gcc);

    // A search that started over from the current place every time would make a file with
    // many strings and comments and no include after them quadratic.
    QTemporaryDir big;
    QByteArray text = "#include <stdio.h>\n#include \"big.h\"\n";
    for (int i = 0; i < 20000; ++i)
        text += "static const char *s" + QByteArray::number(i) + " = \"text "
                + QByteArray::number(i) + "\"; // note\n";
    text += "int main(void) { return 0; }\n";
    writeFile(big.path() + QStringLiteral("/big.c"), text);
    writeFile(big.path() + QStringLiteral("/big.h"), "int x;\n");
    auto generateBig = [&] { GenerateMakefile(&fs, big.path(), TCppToolSettings{}); };
    generateBig();
    row("one 20,000-line file, 40,000 strings+comments:", bestMs(3, generateBig),
        bestMs(3, [&] { gccDependencies(big.path(), {QStringLiteral("big.c")}); }));
    return 0;
}
