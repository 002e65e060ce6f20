// Makefile generation over 2,000 C sources in a folder tree, against a plain scan of the same
// files' #include lines in the same run (the least any generator must do: read every file and
// find its includes), in alternating rounds; also one long file full of strings and comments,
// the scan's worst case.
#include "toolchain/makefilegen.h"
#include "files/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "benchtools.h"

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

// Reads every C source and header under the folder and collects the names its #include lines
// give, with nothing more: no strings, comments or conditionals understood.
qsizetype includeScan(const QString &folder)
{
    qsizetype found = 0;
    QDirIterator it(folder, {QStringLiteral("*.c"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = f.readAll();
        for (const QByteArray &line : bytes.split('\n')) {
            const QByteArray t = line.trimmed();
            if (!t.startsWith('#'))
                continue;
            const QByteArray rest = t.mid(1).trimmed();
            if (!rest.startsWith("include"))
                continue;
            const qsizetype open = rest.indexOf('"') >= 0 ? rest.indexOf('"') : rest.indexOf('<');
            if (open >= 0)
                found += rest.size() - open;
        }
    }
    return found;
}

// Both sides the same number of times, one after the other, so that a busy machine slows both.
void compare(const char *what, int rounds, const std::function<void()> &ours,
             const std::function<void()> &baseline)
{
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(Bench::ElapsedMs(ours));
        b.push_back(Bench::ElapsedMs(baseline));
    }
    const double x = Bench::Median(a), y = Bench::Median(b);
    std::printf("%-48s GenerateMakefile %8.1f ms   #include scan %8.1f ms   ratio %.2f\n", what, x,
                y, x / y);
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
    volatile qsizetype sink = 0;
    compare("2,000 sources, 200 headers, 20 folders:", 7, generate,
            [&] { sink = sink + includeScan(tree.path()); });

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
    compare("one 20,000-line file, 40,000 strings+comments:", 7, generateBig,
            [&] { sink = sink + includeScan(big.path()); });
    return 0;
}
