// The file dialog's rules without widgets: places, rows, OK and URLs.
#include "files/fsdialogmodel.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/utils.h"
#include "files/dmfiletree.h"
#include "files/lockfile.h"

#include <QDir>

namespace {

QString sep() { return QString(Platform::PathSeparator()); }

TScriptedFsFactory &factory()
{
    // Built on the first call, so a factory can be set at any point of program start. The
    // reference returned is to the one shared object: SetScriptedFsFactory assigns through it, and
    // until then it tests false.
    static TScriptedFsFactory f;
    return f;
}

bool isRoot(const QString &folder) { return folder == sep(); }

} // namespace

// Whole kilobytes plus one, so no file shows as zero: 0 bytes gives "1 Kb", 1023 also "1 Kb", and
// 1024 gives "2 Kb".
QString SizeText(int64_t bytes)
{
    return QString::number(bytes / 1024 + 1) + QStringLiteral(" Kb");
}

QString DateText(uint32_t packedTime, const QLocale &locale)
{
    const QDateTime when = UnpackFileTime(packedTime);
    // A packed time that unpacks to no valid date gives an empty text instead of a made-up one.
    return when.isValid() ? locale.toString(when, QLocale::ShortFormat) : QString();
}

// The ".." row comes first and is there even for an empty list, so a folder that is empty or
// failed to list can still be left. The entries keep the order they came in.
QList<TFsRow> BuildRows(const TDirList &entries)
{
    QList<TFsRow> rows;
    rows.reserve(entries.size() + 1);
    TFsRow up;
    up.Name = QStringLiteral("..");
    up.IsUp = true;
    up.IsDir = true;
    rows.append(up);
    for (const TDirEntry &e : entries) {
        // DecideOk joins row names to the folder to form its result, so a name refused here can't
        // be chosen through a row.
        if (!IsSafeEntryName(e.Name))
            continue;
        TFsRow row;
        row.Name = e.Name;
        row.IsDir = e.IsDir();
        row.Size = e.Size;
        row.Time = e.Time;
        rows.append(row);
    }
    return rows;
}

TFolderListing ListFolder(TFileSystemPlugin *fs, const QString &folder)
{
    TFolderListing out;
    TDirList entries;
    try {
        // When this throws, the entries stay empty and the error text is set. That text also keeps
        // the folder check below from replacing the real message with "not found".
        entries = fs->ListDir(folder, true);
    } catch (const std::exception &e) {
        const auto *ve = dynamic_cast<const VelmoraError *>(&e);
        out.Error = ve ? ve->message() : QString::fromLocal8Bit(e.what());
    }
    // An empty listing is also what a missing folder or a dead connection gives.
    if (out.Error.isEmpty() && entries.isEmpty() && !isRoot(folder)
        && !fs->Exists(FolderWithoutSlash(folder)))
        out.Error = FileTreeMessage("folder_nfound", "Folder not found: %s", {folder});
    LeaveOutLockFiles(fs, folder, entries);
    // The rows copy what they need from the entries, so the list can be given back to the file
    // system right after.
    out.Rows = BuildRows(entries);
    fs->FreeList(entries);
    return out;
}

// Expects a folder ending in the separator, as its last character is cut off unseen: "/home/ann/"
// becomes "/home/ann", then "/home/". The root becomes an empty text with no separator left and
// gives the root again.
QString ParentFolder(const QString &folder)
{
    QString s = folder;
    s.chop(1);
    const int last = s.lastIndexOf(Platform::PathSeparator());
    return (last < 0 ? QString() : s.left(last)) + sep();
}

QString FolderWithoutSlash(const QString &folder)
{
    // The size test keeps the root as it is; without it "/" would become an empty path.
    if (folder.size() > 1 && folder.endsWith(Platform::PathSeparator()))
        return folder.left(folder.size() - 1);
    return folder;
}

// Places come in three groups: readable local roots, connected file systems, then definition
// files. The last have no file system yet, only the path of their definition.
QList<TFsPlace> BuildPlaces(TFileSystemPlugin *localFs, const QStringList &roots,
                            const QList<TFileSystemPlugin *> &connected,
                            const QString &definitionFolder)
{
    QList<TFsPlace> places;
    QStringList seen;
    for (const QString &root : roots) {
        const QString text = IncludeSlash(root);
        // Compared with the slash added, so "/home" and "/home/" count as the same root and make
        // one place.
        if (root.isEmpty() || seen.contains(text) || !QDir(text).isReadable())
            continue;
        seen << text;
        places.append({text, localFs, text, QString()});
    }
    QList<TFileSystemPlugin *> shown;
    for (TFileSystemPlugin *fs : connected) {
        if (!fs || fs == localFs || shown.contains(fs))
            continue;
        shown << fs;
        QString title = fs->GetTitle();
        if (title.isEmpty())
            title = fs->GetURL();
        places.append({title, fs, sep(), QString()});
    }
    for (const QString &name : ListDefinitions(definitionFolder))
        places.append({DefinitionScheme(name) + QStringLiteral("://"), nullptr, sep(),
                       JoinPath(definitionFolder, name)});
    return places;
}

int PlaceIndexFor(const QList<TFsPlace> &places, TFileSystemPlugin *fs, TFileSystemPlugin *localFs,
                  const QString &folder)
{
    // Several local roots can hold the folder, and the longest one wins: with "/" and "/home/",
    // the folder "/home/ann" gives "/home/". The closing slash on both sides keeps "/home2" from
    // matching "/home/".
    if (fs == localFs) {
        const QString path = IncludeSlash(folder);
        int best = -1;
        for (int i = 0; i < places.size(); ++i) {
            const TFsPlace &p = places[i];
            if (p.FileSystem == localFs && p.DefinitionFile.isEmpty() && path.startsWith(p.Text)
                && (best < 0 || p.Text.size() > places[best].Text.size()))
                best = i;
        }
        if (best >= 0)
            return best;
    }
    // Reached by other file systems, and by a local folder outside the listed roots, which falls
    // back to the first local place.
    for (int i = 0; i < places.size(); ++i)
        if (places[i].FileSystem == fs && (fs != localFs || places[i].DefinitionFile.isEmpty()))
            return i;
    return -1;
}

// Gives the chosen full path, or an empty list when the input names no valid choice or overwriting
// is declined. Save mode is settled first, then a named row, and last the folder shown.
QStringList DecideOk(const TOkInput &in, TFileSystemPlugin *fs,
                     const std::function<bool(const QString &name)> &askOverwrite)
{
    if (!fs)
        return {};
    if (in.Mode == fdmFiles && in.FileName.isEmpty())
        return {};
    const Qt::CaseSensitivity cs = fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto rowNamed = [&](const QString &name) -> const TFsRow * {
        for (const TFsRow &r : in.Rows)
            if (!r.IsUp && r.Name.compare(name, cs) == 0)
                return &r;
        return nullptr;
    };
    const TFsRow *typed = rowNamed(in.FileName);
    const bool typedFolder = typed && typed->IsDir;

    // A path edit that does not end in the separator is half typed: no folder is shown.
    const bool listed = in.Folder.endsWith(Platform::PathSeparator());
    // The name of an existing folder is not a file to save, so it goes on to the rules for opening
    // below.
    if (in.SaveMode && !typedFolder) {
        // A full path typed by the user names the file itself.
        const bool absolute = in.FileName.startsWith(Platform::PathSeparator());
        if (!absolute && !listed)
            return {};
        const QString name = absolute ? in.FileName : JoinPath(in.Folder, in.FileName);
        // The file system is asked, not the rows, because an absolute name may lie in another
        // folder and the rows leave some entries out. The question is put only when the file
        // exists.
        if (in.ConfirmOverwrite && fs->Exists(name) && !askOverwrite(in.FileName))
            return {};
        return {name};
    }

    // When folders can be chosen, a name counts only with its row selected; otherwise the folder
    // shown is the answer.
    if (typed && (in.Mode == fdmFiles || in.RowSelected)) {
        // In file mode the row must be a file, in folder mode a folder: true != false fits a file
        // in file mode, true != true refuses a folder there.
        const bool fits = in.Mode == fdmFilesOrFolders || (in.Mode == fdmFiles) != typed->IsDir;
        // The row's own spelling is returned, so "readme" typed on a file system that ignores case
        // can yield "ReadMe".
        if (fits)
            return {JoinPath(in.Folder, typed->Name)};
    }
    // The folder shown is the choice, but only one that is really there.
    if (in.Mode != fdmFiles && listed
        && (isRoot(in.Folder) || fs->Exists(FolderWithoutSlash(in.Folder))))
        return {FolderWithoutSlash(in.Folder)};
    return {};
}

TTypedPath ResolveTypedPath(TFileSystemPlugin *fs, const QString &folder, const QString &typed)
{
    TTypedPath out;
    const QChar s = Platform::PathSeparator();
    const bool absolute = typed.startsWith(s);
    // A bare name such as "notes.txt" is no path and is left to DecideOk, which looks it up among
    // the rows.
    const bool path = absolute || typed.contains(s) || typed == QLatin1String("..")
                      || typed == QLatin1String(".");
    if (!fs || !path)
        return out;
    // A relative path needs a folder to start from.
    if (!absolute && !folder.endsWith(s))
        return out;
    // Resolves dots by text alone: "/home/ann/" with "../bob" gives "/home/bob".
    out.Path = QDir::cleanPath(absolute ? typed : folder + typed);
    if (out.Path.isEmpty() || isRoot(out.Path)) {
        out.Path = sep();
        out.Kind = TTypedPath::Folder;
        return out;
    }
    // Set before the lookup, so both a name that isn't found and a parent that fails to list end
    // as Missing.
    out.Kind = TTypedPath::Missing;
    // The parent's listing says what the name is on any file system, hidden entries too.
    const int last = out.Path.lastIndexOf(s);
    // For "/etc" the last separator is at 0, so the parent is the root and the name is "etc".
    const QString parent = last <= 0 ? sep() : out.Path.left(last);
    const QString name = out.Path.mid(last + 1);
    const Qt::CaseSensitivity cs = fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    try {
        TDirList entries = fs->ListAllEntries(parent);
        for (const TDirEntry &e : std::as_const(entries))
            if (e.Name.compare(name, cs) == 0) {
                out.Kind = e.IsDir() ? TTypedPath::Folder : TTypedPath::File;
                break;
            }
        fs->FreeList(entries);
    } catch (const std::exception &) {
        // A parent that cannot be listed holds nothing to choose.
    }
    return out;
}

TFsUrl ParseFsUrl(const QString &url)
{
    TFsUrl out;
    const int colon = url.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        out.Scheme = url.left(colon).toLower();
    const int slashes = url.indexOf(QStringLiteral("//"));
    if (slashes < 0)
        return out;
    QString rest = url.mid(slashes + 2);
    // The path is cut off first, so an "@" or ":" inside it can't be taken for a user or port.
    const int end = rest.indexOf(QLatin1Char('/'));
    if (end >= 0)
        rest.truncate(end);
    // A host has no "@"; a user name might.
    const int at = rest.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) {
        out.User = rest.left(at);
        rest = rest.mid(at + 1);
    }
    const int portColon = rest.indexOf(QLatin1Char(':'));
    out.Host = portColon < 0 ? rest : rest.left(portColon);
    if (portColon >= 0) {
        bool ok = false;
        const int port = rest.mid(portColon + 1).toInt(&ok);
        // A port that is missing, negative or not a number leaves the default of the field.
        if (ok && port >= 0)
            out.Port = port;
    }
    return out;
}

QString DefinitionsFolder() { return ProgramDir() + QStringLiteral("/shadow"); }

QStringList ListDefinitions(const QString &folder)
{
    // QDir takes an empty path as the current directory, which would list unrelated files there.
    if (folder.isEmpty())
        return {};
    QStringList names;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files,
                                                     QDir::Name);
    for (const QString &name : files)
        if (!Platform::IsHiddenName(name) && !DefinitionScheme(name).isEmpty())
            names << name;
    return names;
}

// Cuts at the first dot: "sftp.old.xml" gives "sftp", while ".xml" gives an empty scheme, which
// ListDefinitions drops.
QString DefinitionScheme(const QString &fileName)
{
    const int dot = fileName.indexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

void SetScriptedFsFactory(TScriptedFsFactory f) { factory() = std::move(f); }

bool ScriptedFileSystemsAvailable() { return bool(factory()); }

TFileSystemPlugin *ScriptedPluginFromURL(const QString &url, const QString &definitionFolder)
{
    const QString lower = url.toLower();
    if (lower.isEmpty())
        return nullptr;
    // An open connection with the same URL is shared before a new one is made. The caller gets its
    // own reference and has to release it.
    for (TFileSystemPlugin *fs : ConnectedFileSystems())
        if (fs->GetURL().toLower() == lower)
            return fs->AddRef();
    const TFsUrl parts = ParseFsUrl(url);
    if (parts.Scheme.isEmpty() || !factory())
        return nullptr;
    // Files come sorted by name, so when two share a scheme the first one is used.
    for (const QString &name : ListDefinitions(definitionFolder))
        if (DefinitionScheme(name) == parts.Scheme)
            return factory()(JoinPath(definitionFolder, name), parts);
    return nullptr;
}

TFileSystemPlugin *PluginFromURL(const QString &url, TFileSystemPlugin *localFs,
                                 const QString &definitionFolder)
{
    // Anything that yields no scripted file system, an unknown scheme included, ends at the local
    // disk, also with a reference added for the caller.
    if (ParseFsUrl(url).Scheme != QLatin1String("file"))
        if (TFileSystemPlugin *fs = ScriptedPluginFromURL(url, definitionFolder))
            return fs;
    return localFs->AddRef();
}
