// Jar and war packaging: staging, manifest merge, packed class path, the jar tool's command.
#include "toolchain/archive.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/settings.h"
#include "core/translate.h"
#include "core/ziparchive.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"
#include "toolchain/javatools.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Gathers the files of an archive in a temporary folder and returns the command that packs them;
// nothing is run here. BuildArchive lets TStaging copy the packed class-path entries first and the
// folder itself second, while the manifests found on the way are collected as text instead of
// being copied. MergeManifest reduces that text to one manifest, which decides the form of the
// command. On success the temporary folder passes to the caller through the command's CleanupPath,
// and RemoveStaging can delete it.
const QString kManifest = QStringLiteral("META-INF/MANIFEST.MF");

// An empty line counts as blank too, since the loop then finds nothing to object to. MergeManifest
// relies on this to drop the lines it has cleared.
bool IsManifestLineBlank(const QString &line)
{
    for (QChar c : line)
        if (c != QLatin1Char(' ') && c != QLatin1Char('\t') && c != QLatin1Char('\r')
            && c != QLatin1Char('\n') && c != QLatin1Char('\b'))
            return false;
    return true;
}

// The state of one build: several trees and jars go into the same staging folder, and Manifest
// grows with each tree that has one.
class TStaging {
public:
    TStaging(const QString &staging, const QString &target) : m_staging(staging), m_target(target)
    {
    }

    // Root's tree into the staging folder; the manifest is read, sources and locks are not
    // packed.
    void CopyTree(TFileSystemPlugin *fs, const QString &root, const QString &current)
    {
        // Empty on the first call, where current equals root, so those files land in the staging
        // folder itself. With root "/p" and current "/p/img" it is "/img".
        const QString relative = current.mid(root.size());
        const QString destFolder = relative.isEmpty() ? m_staging : JoinPath(m_staging, relative);
        // mkpath also succeeds when the folder exists, which lets several trees share a subfolder.
        if (!QDir().mkpath(destFolder))
            throw VelmoraError(TranslateFmt(QStringLiteral("folder_ncreated"), {destFolder}));
        TDirList list = fs->ListDir(current, false);
        for (const TDirEntry &e : std::as_const(list)) {
            // A listing never leads a copy outside its folder, nor round a linked folder.
            if (!IsSafeEntryName(e.Name) || (e.IsDir() && e.IsSymLink()))
                continue;
            const QString path = JoinPath(current, e.Name);
            if (e.IsDir()) {
                CopyTree(fs, root, path);
                continue;
            }
            // Skips the separator after root unless root ends with one: "/p/a/b.txt" under "/p"
            // gives "a/b.txt", and "/a" under "/" gives "a".
            const QString rel = path.mid(root.size()
                                         + (root.endsWith(Platform::PathSeparator()) ? 0 : 1));
            // Matches just the manifest at the top of the tree; "lib/META-INF/MANIFEST.MF" is
            // copied like any other file.
            if (rel == kManifest) {
                std::unique_ptr<TStream> in = fs->OpenFile(path, TFileSystemPlugin::fmOpenRead);
                if (!in)
                    throw VelmoraError(TranslateFmt(QStringLiteral("file_nread"), {path}));
                Manifest += QString::fromUtf8(ReadAllBytes(*in));
                continue;
            }
            const QString ext = ExtractFileExt(e.Name).toLower();
            if (ext == QLatin1String(".java") || ext == QLatin1String(".lock")
                || ext == QLatin1String(".vform"))
                continue;
            // An archive built into its own folder does not pack its old self.
            if (fs == &m_local && QFileInfo(path) == QFileInfo(m_target))
                continue;
            CopyFileAcross(fs, path, &m_local, JoinPath(m_staging, rel));
        }
        fs->FreeList(list);
    }

    // An entry that is neither a folder nor a file, such as a jar that no longer exists, is passed
    // over without an error.
    void MergeEntry(const QString &entry, const QString &folder)
    {
        QString path = Platform::ToHostSeparators(entry);
        if (QFileInfo(path).isRelative())
            path = QDir(folder).absoluteFilePath(path);
        const QFileInfo fi(path);
        if (fi.isDir()) {
            // cleanPath removes a trailing separator and ".." parts, as CopyTree cuts relative
            // names off by the length of root.
            CopyTree(&m_local, QDir::cleanPath(path), QDir::cleanPath(path));
        } else if (fi.isFile()) {
            // The jar's own manifest stays behind: the folder's speaks for the archive.
            ExtractZip(path, m_staging, [](const QString &name) {
                // Names inside a zip may be written with backslashes, so both forms are made equal
                // before the comparison.
                QString n = name;
                n.replace(QLatin1Char('\\'), QLatin1Char('/'));
                return n.compare(kManifest, Qt::CaseInsensitive) != 0;
            });
        }
    }

    QString Manifest;
    TFilePlugin m_local;

private:
    QString m_staging;
    QString m_target;
};

} // namespace

QString MergeManifest(const QString &manifest)
{
    QString text = manifest;
    // Without this, text with CR LF line ends would get a second CR when the lines are written out
    // below.
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    bool versionSeen = false;
    for (QString &line : lines) {
        if (!line.startsWith(QLatin1String("manifest-version:"), Qt::CaseInsensitive))
            continue;
        // A repeated version line is emptied rather than removed, which keeps the loop's list
        // intact; the blank-line test below then drops it. "Manifest-Version: 1.0", "A: b",
        // "manifest-version: 1.0" leaves the first two.
        if (versionSeen)
            line.clear();
        versionSeen = true;
    }
    QString out;
    for (const QString &line : std::as_const(lines))
        if (!IsManifestLineBlank(line))
            out += line + QStringLiteral("\r\n");
    return out;
}

QList<TPackedEntry> PackedClassPath(const QString &classPathSetting, const QString &jarPacked)
{
    const QStringList entries = JavaClassPathEntries(classPathSetting);
    const QList<bool> flags = JarPackedFlags(jarPacked, int(entries.size()));
    QList<TPackedEntry> out;
    for (int i = 0; i < entries.size(); ++i)
        out.append({entries[i], flags[i]});
    return out;
}

void RemoveStaging(const QString &staging)
{
    // An empty path must not reach QDir, which would take it as the current folder and delete
    // that.
    if (!staging.isEmpty())
        QDir(staging).removeRecursively();
}

TCommand BuildArchive(TFileSystemPlugin *fs, bool isJar, const QString &folder,
                      const QString &target)
{
    // The command line groups words by double quotes: a name holding one cannot be passed.
    if (target.contains(QLatin1Char('"')) || QFileInfo(target).isRelative())
        throw VelmoraError(TranslateOr("archive_target_invalid",
                                       "The archive cannot be written to %s: the name must be an "
                                       "absolute path without double quotes.",
                                       {target}));
    // A private folder of its own: no other build's files, nothing another user placed.
    QTemporaryDir temporary(QDir::tempPath() + QStringLiteral("/velmora-jar-XXXXXX"));
    if (!temporary.isValid())
        throw VelmoraError(TranslateFmt(QStringLiteral("folder_ncreated"), {temporary.path()}));
    const QString staging = temporary.path();
    TCommand command;
    try {
        TStaging stage(staging, target);
        // One trailing separator is cut so that "/p/web/" becomes "/p/web"; the length test keeps
        // a bare "/" whole.
        const QString root = folder.size() > 1 && folder.endsWith(Platform::PathSeparator())
                                 ? folder.left(folder.size() - 1)
                                 : folder;
        if (isJar)
            for (const TPackedEntry &e :
                 PackedClassPath(ReadSetting(QStringLiteral("java_class_path")),
                                 ReadSetting(QStringLiteral("jar_packed"))))
                if (e.Packed)
                    stage.MergeEntry(e.Path, root);
        // Comes after the packed entries, so the folder's manifest text is last and a version line
        // from a packed folder wins over its own.
        stage.CopyTree(fs, root, root);
        const QString manifest = MergeManifest(stage.Manifest);
        if (!manifest.isEmpty()) {
            QDir().mkpath(JoinPath(staging, QStringLiteral("META-INF")));
            WriteFileAtomically(JoinPath(staging, kManifest), manifest.toUtf8());
        }
        const QString tool = JdkTool(QStringLiteral("jar"));
        command.Lines << (tool.contains(QLatin1Char(' ')) ? QuoteName(tool) : tool);
        // The jar tool expects its file names in the order of the letters m and f: first the
        // manifest, then the target. The manifest's path is relative to the staging folder, where
        // the command runs.
        if (manifest.isEmpty())
            command.Lines << QStringLiteral("cf");
        else
            command.Lines << QStringLiteral("cmf") << kManifest;
        command.Lines << QuoteName(target) << QStringLiteral(".");
    } catch (...) {
        temporary.remove();
        throw;
    }
    // Reached once every step has succeeded; otherwise the destructor would delete the folder on
    // return, before the jar tool could read it.
    temporary.setAutoRemove(false);
    command.Folder = staging;
    command.CleanupPath = staging;
    command.JumpReadOnly = false;
    command.MessageJumps = false;
    return command;
}
