// The file tree's clipboard and its copy, paste and delete routines across file systems.
#include "files/dmfiletree.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/FileSystem.h"

#include <QDir>
#include <set>
#include <utility>

namespace {

// Deeper than any real project: a folder link that leads back up stops here.
constexpr int MaxFolderDepth = 64;

QString refusedName()
{
    return FileTreeMessage("paste_name_refused",
                           "Name refused: it would lead outside the destination folder");
}

QString linkSkipped()
{
    return FileTreeMessage("link_skipped",
                           "Symbolic link not copied: the destination cannot hold a link");
}

QString failure(const QString &path, const QString &message)
{
    return path + QLatin1Char('=') + message;
}

QString withoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(Platform::PathSeparator()))
        path.chop(1);
    return path;
}

Qt::CaseSensitivity caseOf(TFileSystemPlugin *fs)
{
    return fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool samePath(const QString &a, const QString &b, TFileSystemPlugin *fs)
{
    return withoutTrailingSeparator(a).compare(withoutTrailingSeparator(b), caseOf(fs)) == 0;
}

// Path is Folder itself or lies below it.
bool isInside(const QString &path, const QString &folder, TFileSystemPlugin *fs)
{
    const QString p = withoutTrailingSeparator(path);
    const QString f = withoutTrailingSeparator(folder);
    if (p.compare(f, caseOf(fs)) == 0)
        return true;
    const QChar sep = Platform::PathSeparator();
    return p.startsWith(f.endsWith(sep) ? f : f + sep, caseOf(fs));
}

// Path with the links of its folder resolved but not its own name: a link stays itself.
QString realEntryPath(TFileSystemPlugin *fs, const QString &path)
{
    const int last = path.lastIndexOf(Platform::PathSeparator());
    if (last < 0)
        return path;
    const QString folder = last == 0 ? QString(Platform::PathSeparator()) : path.left(last);
    return JoinPath(fs->CanonicalPath(folder), path.mid(last + 1));
}

void deleteEntry(TFileSystemPlugin *fs, const QString &path, bool isFolder, QStringList &failed,
                 int depth)
{
    if (!isFolder) {
        if (!fs->Delete(path))
            failed << path;
        return;
    }
    // An empty folder, or a link that only looks like a folder in a listing, goes at once;
    // only what refuses is emptied, so a link is never followed into its target.
    if (fs->Delete(path))
        return;
    TDirList list;
    try {
        if (depth < MaxFolderDepth)
            list = fs->ListAllEntries(path);
    } catch (const std::exception &) {
        // Not listable: the folder's own Delete below fails and reports it.
    }
    for (const TDirEntry &e : list)
        if (IsSafeEntryName(e.Name))
            deleteEntry(fs, JoinPath(path, e.Name), e.IsDir() && !e.IsSymLink(), failed, depth + 1);
    fs->FreeList(list);
    if (!fs->Delete(path))
        failed << path;
}

QString errorText(const std::exception &e)
{
    if (auto *v = dynamic_cast<const VelmoraError *>(&e))
        return v->message();
    return QString::fromLocal8Bit(e.what());
}

struct TCopyJob {
    TFileSystemPlugin *source;
    TFileSystemPlugin *dest;
    bool cut;
    bool forceDirs; // create missing parents of the destination folder too
    QStringList &failures;
    // Folders this job has read or made, by file system and canonical path: a folder met
    // again is a loop (a mount, or a link the file system does not mark), and a copy never
    // reads what it wrote.
    std::set<std::pair<TFileSystemPlugin *, QString>> visited = {};

    // Each returns true when the entry arrived and, when cut, its source is gone; anything
    // else is in Failures.

    // Lead, when given, goes before the error's own text in the failure line.
    bool copyFile(const QString &from, const QString &to, const QString &lead = QString())
    {
        try {
            CopyFileAcross(source, from, dest, to);
        } catch (const std::exception &e) {
            const QString message = errorText(e);
            failures << failure(to,
                                lead.isEmpty() ? message : lead + QStringLiteral(": ") + message);
            return false;
        }
        return removeSource(from);
    }

    // A link is copied as a link: following it would copy what it points to, a move would
    // then delete that, and a link to a folder above would copy without end.
    bool copyLink(const QString &from, const QString &to, const QString &target)
    {
        if (dest->Exists(to) && (dest->ReadLink(to).isEmpty() || !dest->Delete(to))) {
            failures << failure(to, Translate(QStringLiteral("cannot_overwrite")));
            return false;
        }
        if (!dest->CreateLink(target, to)) {
            failures << failure(to, linkSkipped());
            return false;
        }
        return removeSource(from);
    }

    bool removeSource(const QString &from)
    {
        if (cut && !source->Delete(from)) {
            failures << failure(from, Translate(QStringLiteral("cannot_del")));
            return false;
        }
        return true;
    }

    bool copyEntry(const QString &from, const QString &to, const TDirEntry &e, int depth)
    {
        if (e.IsSymLink()) {
            const QString target = source->ReadLink(from);
            if (!target.isEmpty())
                return copyLink(from, to, target);
            // A link the file system marks but cannot read: never followed all the same.
            failures << failure(to, linkSkipped());
            return false;
        }
        return e.IsDir() ? copyFolder(from, to, depth + 1) : copyFile(from, to);
    }

    bool copyFolder(const QString &from, const QString &to, int depth = 0)
    {
        if (depth >= MaxFolderDepth) {
            failures << failure(from, FileTreeMessage("folder_too_deep",
                                                      "The folder tree is nested too deeply: %s",
                                                      {from}));
            return false;
        }
        if (!visited.insert({source, source->CanonicalPath(from)}).second) {
            failures << failure(from, FileTreeMessage("copy_loop",
                                                      "%s leads back to a folder already "
                                                      "copied; skipped.",
                                                      {from}));
            return false;
        }
        TDirList list;
        try {
            list = source->ListAllEntries(from);
        } catch (const std::exception &e) {
            failures << failure(from, errorText(e));
            return false;
        }
        if (!dest->Exists(to) && !dest->CreateDir(to) && !(forceDirs && dest->ForceDirs(to))) {
            failures << failure(to, Translate(QStringLiteral("cannot_overwrite")));
            source->FreeList(list);
            return false;
        }
        visited.insert({dest, dest->CanonicalPath(to)});
        bool arrived = true;
        for (const TDirEntry &e : list) {
            if (!IsSafeEntryName(e.Name)) {
                failures << failure(to + Platform::PathSeparator() + e.Name, refusedName());
                arrived = false;
                continue;
            }
            if (!copyEntry(JoinPath(from, e.Name), JoinPath(to, e.Name), e, depth))
                arrived = false;
        }
        source->FreeList(list);
        // Whatever did not arrive keeps its folder in place, and has been reported.
        return arrived && removeSource(from);
    }
};

} // namespace

QString FileTreeMessage(const char *key, const char *english, const QStringList &args)
{
    const QString translated = TranslateFmt(QString::fromLatin1(key), args);
    if (!translated.isEmpty())
        return translated;
    const QString format = QString::fromUtf8(english);
    QString out;
    int next = 0;
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('%') && format.mid(i + 1, 1) == QLatin1String("s")) {
            out += args.value(next++);
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

bool TCopyContext::HasEntries() const
{
    return SourceFileSystem && SourceFileSystem != NoFileSystem() && !Names.isEmpty();
}

void TCopyContext::Clear()
{
    SourceFileSystem = nullptr;
    Names.clear();
    IsFolder.clear();
    Cut = false;
}

void TCopyContext::Add(const QString &path, bool folder)
{
    Names << path;
    IsFolder << (folder ? QStringLiteral("1") : QStringLiteral("0"));
}

void TCopyContext::Forget(TFileSystemPlugin *fs)
{
    if (fs && fs != NoFileSystem() && fs == SourceFileSystem)
        Clear();
}

TCopyContext &CopyContext()
{
    static TCopyContext context = [] {
        TCopyContext c;
        c.ComponentSets = ListComponentSets(ProgramDir() + QStringLiteral("/componentsets"));
        return c;
    }();
    return context;
}

QStringList ListComponentSets(const QString &folder)
{
    QStringList sets = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (QString &s : sets)
        s.replace(QLatin1Char('_'), QLatin1Char(' '));
    return sets;
}

bool IsSafeEntryName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(Platform::PathSeparator());
}

QStringList DeleteTree(TFileSystemPlugin *fs, const QString &path, bool isFolder)
{
    QStringList failed;
    if (!fs->Exists(path))
        return failed;
    // A link to a folder is removed as a link; should that fail, nothing behind it is touched.
    if (isFolder && !fs->ReadLink(withoutTrailingSeparator(path)).isEmpty())
        isFolder = false;
    deleteEntry(fs, path, isFolder, failed, 0);
    return failed;
}

void CopyFileAcross(TFileSystemPlugin *sourceFs, const QString &source, TFileSystemPlugin *destFs,
                    const QString &dest)
{
    // The source is opened first: a file that cannot be read must not truncate the target.
    auto in = sourceFs->OpenFile(source, TFileSystemPlugin::fmOpenRead);
    auto out = destFs->OpenFile(dest, TFileSystemPlugin::fmCreate);
    CopyStream(*in, *out);
    out->Commit();
}

QStringList Paste(TCopyContext &clipboard, TFileSystemPlugin *fs, const QString &destFolder)
{
    QStringList failures;
    if (!clipboard.HasEntries()) {
        clipboard.Clear();
        return failures;
    }
    // Emptied before anything happens: whatever goes wrong below, a clipboard pastes once.
    TFileSystemPlugin *source = clipboard.SourceFileSystem;
    const QStringList names = clipboard.Names;
    const QStringList folders = clipboard.IsFolder;
    TCopyJob job{source, fs, clipboard.Cut, false, failures};
    clipboard.Clear();
    // An entry selected together with its folder: the folder's copy takes it along.
    auto insideAnother = [&](int i) {
        for (int j = 0; j < names.size(); ++j)
            if (j != i && folders.value(j) == QLatin1String("1")
                && !samePath(names[i], names[j], source) && isInside(names[i], names[j], source))
                return true;
        return false;
    };

    for (int i = 0; i < names.size(); ++i) {
        const QString from = withoutTrailingSeparator(names[i]);
        const QString name = ExtractFileName(from);
        const QString to = JoinPath(destFolder, name);
        if (!IsSafeEntryName(name)) {
            failures << failure(from, refusedName());
            continue;
        }
        if (insideAnother(i))
            continue; // goes with its folder
        // Compared by where the names lead, so a destination reached through a link counts.
        const QString realFrom = source == fs ? realEntryPath(fs, from) : from;
        const QString realTo = source == fs ? realEntryPath(fs, to) : to;
        // Onto itself: the entry already is where it should go; copying would only truncate
        // it, and a move would then delete it.
        if (source == fs && samePath(realFrom, realTo, fs))
            continue;
        const QString linkTarget = source->ReadLink(from);
        if (!linkTarget.isEmpty()) {
            job.copyLink(from, to, linkTarget);
        } else if (folders.value(i) == QLatin1String("1")) {
            if (source == fs && isInside(realTo, realFrom, fs)) {
                failures << failure(to, FileTreeMessage("paste_into_itself",
                                                        "A folder cannot be pasted into itself"));
                continue;
            }
            fs->CreateDir(to);
            job.copyFolder(from, to);
        } else {
            job.copyFile(from, to, Translate(QStringLiteral("cannot_overwrite")));
        }
    }
    return failures;
}

QString VelmoraJSFolder() { return ProgramDir() + QStringLiteral("/lib/velmorajs"); }

QStringList PlaceVelmoraJS(TFileSystemPlugin *fs, const QString &folder)
{
    TFilePlugin localDisk;
    return PlaceVelmoraJS(fs, folder, &localDisk, VelmoraJSFolder());
}

QStringList PlaceVelmoraJS(TFileSystemPlugin *fs, const QString &folder, TFileSystemPlugin *source,
                           const QString &libraryFolder)
{
    QStringList failures;
    if (!source->Exists(libraryFolder)) {
        failures << failure(libraryFolder,
                            FileTreeMessage("velmorajs_nfound", "The script library is missing "
                                                                "from the program folder"));
        return failures;
    }
    const QString target = JoinPath(folder, QStringLiteral("velmorajs"));
    fs->CreateDir(target);
    TCopyJob job{source, fs, false, true, failures};
    job.copyFolder(libraryFolder, target);
    return failures;
}
