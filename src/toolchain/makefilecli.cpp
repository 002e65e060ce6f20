// "velmora --makefile FOLDER": the file tree's Create Makefile command for scripts and builds.
#include "toolchain/makefilecli.h"
#include "core/errors.h"
#include "core/translate.h"
#include "toolchain/makefilegen.h"
#include "files/FileSystem.h"

#include <QFileInfo>

namespace {
// No language may be loaded on the command line: fall back to English.
QString Message(const char *key, const QStringList &args, const char *englishFormat)
{
    QString text = TranslateFmt(QString::fromLatin1(key), args);
    if (!text.isEmpty())
        return text;
    // One pass, so a "%2" inside a file name is never taken for a placeholder.
    const QString fmt = QString::fromLatin1(englishFormat);
    for (int i = 0; i < fmt.size(); ++i) {
        const int n = i + 1 < fmt.size() ? fmt[i + 1].digitValue() : -1;
        if (fmt[i] == QLatin1Char('%') && n >= 1 && n <= args.size()) {
            text += args[n - 1];
            ++i;
        } else {
            text += fmt[i];
        }
    }
    return text;
}

// Names come from the tree being scanned: control characters must not reach the terminal.
QString printable(const QString &name)
{
    QString out;
    for (QChar c : name) {
        if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
} // namespace

int RunMakefileCommand(const QString &folder, QTextStream &out, QTextStream &err)
{
    if (folder.isEmpty()) {
        err << Message("makefile_usage", {}, "Usage: velmora --makefile FOLDER") << Qt::endl;
        return 2;
    }
    const QFileInfo fi(folder);
    if (!fi.isDir()) {
        err << Message("folder_nfound", {folder}, "Folder not found: %1") << Qt::endl;
        return 1;
    }
    TFilePlugin fs;
    TMakefileResult r;
    // Nothing is reported before both files are written: a failed write must not follow a
    // "Written:" line. The write may fail with more than our own error type.
    bool failed = true;
    QString failure;
    try {
        r = GenerateMakefile(&fs, fi.absoluteFilePath());
        failed = false;
    } catch (const VelmoraError &e) {
        failure = e.message();
    } catch (const std::exception &e) {
        failure = QString::fromLocal8Bit(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (failed) {
        err << Message("makefile_nwritten", {failure}, "The Makefile could not be generated: %1")
            << Qt::endl;
        return 1;
    }
    for (const QString &name : r.LeftOut)
        err << Message("makefile_left_out", {printable(name)},
                       "Left out of Makefile.dep, its name cannot be written there safely: %1")
            << Qt::endl;
    out << Message(r.MakefileWritten ? "makefile_written" : "makefile_kept", {r.MakefileName},
                   r.MakefileWritten ? "Written: %1" : "Kept as it was: %1")
        << Qt::endl;
    out << Message("makefile_dep_written",
                   {r.DependencyFileName, QString::number(r.Sources), QString::number(r.Headers)},
                   "Written: %1 (%2 sources, %3 headers)")
        << Qt::endl;
    return 0;
}
