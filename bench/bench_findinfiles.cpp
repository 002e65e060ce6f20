// Find in files over a generated tree of 5,000 text files (200 MB), against ripgrep and grep
// on the same tree in the same run: one round runs each once, in turn, and the medians of
// several rounds are compared. rg comes from Debian's package ripgrep
// (`apt-get install ripgrep`); without it the rg column is left out.
#include "files/findengine.h"
#include "files/FileSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>
#include "benchtools.h"

namespace {

constexpr int TopFolders = 10;
constexpr int SubFolders = 10;
constexpr int FilesPerFolder = 50;
constexpr qsizetype FileSize = 40 * 1024;
constexpr int Rounds = 9;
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

// The lines a tool printed, or -1 when it failed (exit status 1 means "no line found").
// The output goes through a pipe and is read whole: grep notices an output of /dev/null and
// then stops reading a file at its first line found, which is not the same work.
int RunTool(const QString &program, const QStringList &args)
{
    QProcess tool;
    tool.start(program, args);
    if (!tool.waitForFinished(-1) || tool.exitStatus() != QProcess::NormalExit
        || tool.exitCode() > 1)
        return -1;
    return int(tool.readAllStandardOutput().count('\n'));
}

struct Column {
    const char *name = "";
    std::function<int()> run; // lines found, -1 on failure
    std::vector<double> times;
    int lines = -1;
    bool failed = false;
};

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
    const bool haveRg = !QStandardPaths::findExecutable(QStringLiteral("rg")).isEmpty();
    if (!haveRg)
        std::printf("rg not found (Debian package ripgrep): its column is left out\n");

    TFilePlugin fs;
    fs.Encoding = QStringLiteral("utf-8");
    const QStringList extensions = ParseExtensions(QStringLiteral("txt"));
    TFindEngine engine;
    // Lines, as the tools count them: the engine gives one hit per occurrence.
    auto ours = [&](bool caseSensitive) {
        if (engine.Start(&fs, dir.path(), pattern, extensions, caseSensitive, true))
            engine.Run();
        QSet<QString> lines;
        for (const TLineSelected &hit : engine.Hits)
            lines.insert(hit.FileName + QLatin1Char(':') + QString::number(hit.Line));
        return int(lines.size());
    };
    // Literal text, line numbers, no configuration file; rg uses every core by default.
    auto rg = [&](bool caseSensitive) {
        QStringList args{QStringLiteral("--no-config"), QStringLiteral("-n"), QStringLiteral("-F")};
        if (!caseSensitive)
            args << QStringLiteral("-i");
        return RunTool(QStringLiteral("rg"), args << pattern << dir.path());
    };
    auto grep = [&](bool caseSensitive) {
        return RunTool(QStringLiteral("grep"),
                       {caseSensitive ? QStringLiteral("-rnF") : QStringLiteral("-rniF"), pattern,
                        dir.path()});
    };

    std::vector<Column> columns;
    auto add = [&](const char *name, std::function<int()> run) {
        Column c;
        c.name = name;
        c.run = std::move(run);
        columns.push_back(std::move(c));
    };
    for (bool caseSensitive : {true, false}) {
        add(caseSensitive ? "Velmora" : "Velmora -i", [=] { return ours(caseSensitive); });
        if (haveRg)
            add(caseSensitive ? "rg" : "rg -i", [=] { return rg(caseSensitive); });
        add(caseSensitive ? "grep" : "grep -i", [=] { return grep(caseSensitive); });
    }
    // A first round off the clock brings the tree into the page cache.
    for (Column &c : columns)
        c.lines = c.run();
    for (int round = 0; round < Rounds; ++round) {
        for (Column &c : columns) {
            int lines = 0;
            c.times.push_back(Bench::ElapsedMs([&] { lines = c.run(); }));
            c.failed |= lines != c.lines;
        }
    }

    std::printf("%d rounds, %d cores, %d workers; lines generated: %d\n", Rounds,
                QThread::idealThreadCount(), TFindEngine::DefaultWorkers(), expectedLines);
    std::printf("files searched: %d, skipped: %lld\n", engine.FilesSearched,
                static_cast<long long>(engine.Skipped.size()));
    bool ok = true;
    const size_t perCase = columns.size() / 2;
    for (size_t first = 0; first < columns.size(); first += perCase) {
        const double velmora = Bench::Median(columns[first].times);
        for (size_t i = first; i < first + perCase; ++i) {
            const Column &c = columns[i];
            const double median = Bench::Median(c.times);
            std::printf("%-12s median %8.1f ms  lines %d", c.name, median, c.lines);
            if (i != first)
                std::printf("  Velmora/%s %.2fx", c.name, velmora / median);
            std::printf("\n");
            if (c.lines != expectedLines || c.failed) {
                std::fprintf(stderr, "%s found %d lines, or failed during the rounds\n", c.name,
                             c.lines);
                ok = false;
            }
        }
    }
    if (haveRg)
        std::printf("target: Velmora at most 1.00x of rg\n");
    // QTemporaryDir removes the tree.
    return ok ? 0 : 1;
}
