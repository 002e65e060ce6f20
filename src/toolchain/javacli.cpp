// "velmora --jar|--war FOLDER TARGET": the archive build of the file tree, from the command line.
#include "toolchain/javacli.h"

#include "core/errors.h"
#include "core/process.h"
#include "core/translate.h"
#include "files/FileSystem.h"
#include "toolchain/archive.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

// Builds a jar or war from two arguments and reports through the two streams and the exit code.
// The arguments and the folder are checked first, then BuildArchive stages the files and yields
// the command, which runs as a child process while its output is copied to out. Once staging has
// succeeded, the staging folder is removed before the result is returned, whether or not the tool
// started.
int RunArchiveCommand(bool isJar, const QStringList &arguments, QTextStream &out, QTextStream &err)
{
    if (arguments.size() != 2 || arguments[0].isEmpty() || arguments[1].isEmpty()) {
        err << TranslateOr("archive_usage", "Usage: velmora %s FOLDER TARGET",
                           {isJar ? QStringLiteral("--jar") : QStringLiteral("--war")})
            << Qt::endl;
        return 2;
    }
    const QFileInfo folder(arguments[0]);
    if (!folder.isDir()) {
        err << TranslateOr("folder_nfound", "Folder not found: %s", {arguments[0]}) << Qt::endl;
        return 1;
    }
    // The jar tool runs in the staging folder: the target is fixed before.
    const QString target = QFileInfo(arguments[1]).absoluteFilePath();
    TFilePlugin fs;
    TCommand command;
    try {
        command = BuildArchive(&fs, isJar, IncludeSlash(folder.absoluteFilePath()), target);
    } catch (const std::exception &e) {
        // VelmoraError carries its text as a QString; the what() of other exceptions is decoded
        // from the local 8-bit encoding.
        const auto *velmora = dynamic_cast<const VelmoraError *>(&e);
        err << (velmora ? velmora->message() : QString::fromLocal8Bit(e.what())) << Qt::endl;
        return 1;
    }
    TProcess jar;
    jar.setCommandLine(command.Lines.join(QLatin1Char(' ')));
    jar.setWorkingFolder(command.Folder);
    jar.setMergeChannels(true);
    // Stays 1 unless the tool ends normally, so a failed start or a crash still gives a failing
    // exit code.
    int result = 1;
    if (!jar.start()) {
        err << jar.errorText() << Qt::endl;
    } else {
        // Shown as it comes; the wait ends early when the tool does.
        for (bool running = true; running;) {
            QByteArray output;
            // The callback always returns false, so no text in the output cuts the wait short.
            jar.waitForOutput(500, output, [](const QByteArray &) { return false; });
            running = jar.running();
            out << QString::fromLocal8Bit(output);
            out.flush();
        }
        // Picks up what arrived between the last wait and the moment the tool was found to have
        // ended.
        out << QString::fromLocal8Bit(jar.readAvailable());
        const TProcessResult r = jar.result();
        if (r.kind == TProcessResult::NormalExit)
            result = r.exitCode;
        else
            err << r.errorText << Qt::endl;
    }
    RemoveStaging(command.CleanupPath);
    if (result == 0)
        out << TranslateOr("archive_written", "Written: %s", {target}) << Qt::endl;
    return result;
}
