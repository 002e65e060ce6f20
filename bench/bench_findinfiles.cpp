// Find in files over a generated tree of 5,000 text files (200 MB), run back to back without
// the timer's pauses, against "grep -rn" on the same tree in the same run.
#include "files/findengine.h"
#include "files/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int TopFolders = 10;
constexpr int SubFolders = 10;
constexpr int FilesPerFolder = 50;
constexpr qsizetype FileSize = 40 * 1024;
const char *const Pattern = "quorvNeedle";

// Lines of words from a small vocabulary, like source comments and prose.
QByteArray MakeText(qsizetype size)
{
    static const char *const words[] = {
        "int",  "value", "return", "const", "the",   "window", "folder", "static", "void",
        "page", "file",  "for",    "while", "class", "string", "editor", "build",  "x = 1;",
        "{",    "}",     "//",     "if",    "else",  "number", "list",   "count",  "name"};
    QRandomGenerator random(1);
    QByteArray text;
    text.reserve(size + 100);
    while (text.size() < size) {
        const int n = 4 + random.bounded(10);
        text += "    ";
        for (int i = 0; i < n; ++i) {
            text += words[random.bounded(int(std::size(words)))];
            text += ' ';
        }
        text += '\n';
    }
    return text;
}

// Every 100th file holds the pattern in one line, one of them twice in that line.
int Generate(const QString &root)
{
    const QByteArray pool = MakeText(1024 * 1024);
    int expectedLines = 0;
    int fileNumber = 0;
    for (int t = 0; t < TopFolders; ++t) {
        for (int s = 0; s < SubFolders; ++s) {
            const QString folder = QStringLiteral("%1/top%2/sub%3").arg(root).arg(t).arg(s);
            QDir().mkpath(folder);
            for (int f = 0; f < FilesPerFolder; ++f, ++fileNumber) {
                const qsizetype offset = (qsizetype(fileNumber) * 7919) % (pool.size() - FileSize);
                QByteArray bytes = pool.mid(offset, FileSize);
                if (fileNumber % 100 == 0) {
                    const qsizetype at = bytes.indexOf('\n', bytes.size() / 2) + 1;
                    QByteArray line = QByteArray("    found ") + Pattern + " here";
                    if (fileNumber == 0)
                        line += QByteArray(" and ") + Pattern;
                    bytes.insert(at, line + '\n');
                    ++expectedLines;
                }
                QFile file(QStringLiteral("%1/file%2.txt").arg(folder).arg(f));
                if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                    return -1;
                }
            }
        }
    }
    return expectedLines;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double TimeMs(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e6;
}

// grep's exit status 1 means "no line found", which is not a failure here.
bool RunGrep(const QStringList &args, QByteArray *output)
{
    QProcess grep;
    if (!output)
        grep.setStandardOutputFile(QProcess::nullDevice());
    grep.start(QStringLiteral("grep"), args);
    if (!grep.waitForFinished(-1) || grep.exitStatus() != QProcess::NormalExit
        || grep.exitCode() > 1)
        return false;
    if (output)
        *output = grep.readAllStandardOutput();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("generating %d files of %lld KB...\n", TopFolders * SubFolders * FilesPerFolder,
                static_cast<long long>(FileSize / 1024));
    const int expectedLines = Generate(dir.path());
    if (expectedLines < 0)
        return 1;

    const QString pattern = QString::fromLatin1(Pattern);
    const QStringList grepArgs = {QStringLiteral("-rn"), pattern, dir.path()};
    QByteArray grepOutput;
    if (!RunGrep(grepArgs, &grepOutput)) { // also brings the tree into the page cache
        std::fprintf(stderr, "grep could not run\n");
        return 1;
    }

    TFilePlugin fs;
    fs.Encoding = QStringLiteral("utf-8");
    const QStringList extensions = ParseExtensions(QStringLiteral("txt"));
    TFindEngine engine;
    auto search = [&](bool caseSensitive) {
        if (engine.Start(&fs, dir.path(), pattern, extensions, caseSensitive, true))
            engine.Run();
    };

    std::vector<double> ours, grep, oursNoCase, grepNoCase;
    bool grepFailed = false;
    for (int run = 0; run < 5; ++run) {
        ours.push_back(TimeMs([&] { search(true); }));
        grep.push_back(TimeMs([&] { grepFailed |= !RunGrep(grepArgs, nullptr); }));
        oursNoCase.push_back(TimeMs([&] { search(false); }));
        grepNoCase.push_back(TimeMs([&] {
            grepFailed |= !RunGrep(QStringList{QStringLiteral("-rni"), pattern, dir.path()},
                                   nullptr);
        }));
    }

    // The same lines as grep found (hits are per occurrence, grep's per line).
    search(true);
    QSet<QString> lines;
    for (const TLineSelected &hit : engine.Hits)
        lines.insert(hit.FileName + QLatin1Char(':') + QString::number(hit.Line));
    const int grepLines = int(grepOutput.count('\n'));

    std::printf(
        "files searched: %d, hits: %lld, lines: %lld (grep: %d, generated: %d), skipped: %lld\n",
        engine.FilesSearched, static_cast<long long>(engine.Hits.size()),
        static_cast<long long>(lines.size()), grepLines, expectedLines,
        static_cast<long long>(engine.Skipped.size()));
    const double a = Median(ours), b = Median(grep);
    const double c = Median(oursNoCase), d = Median(grepNoCase);
    std::printf("find in files:          %8.1f ms\n", a);
    std::printf("grep -rn:               %8.1f ms\n", b);
    std::printf("ratio:                  %8.2fx (target at most 1.20x)\n", a / b);
    std::printf("ignoring case:          %8.1f ms\n", c);
    std::printf("grep -rni:              %8.1f ms\n", d);
    std::printf("ratio ignoring case:    %8.2fx\n", c / d);

    const bool sameLines = lines.size() == grepLines && grepLines == expectedLines;
    if (!sameLines)
        std::fprintf(stderr, "the search and grep disagree on the lines found\n");
    if (grepFailed)
        std::fprintf(stderr, "grep failed during the timed runs\n");
    // QTemporaryDir removes the tree.
    return sameLines && !grepFailed ? 0 : 1;
}
