// What the file dialog over file-system plugins decides without a widget: its places, its
// rows and their texts, when OK accepts and what, and turning a saved URL into a file system.
#pragma once
#include "files/FileSystem.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

// What the dialog lets the user choose (its Mode field).
enum TFsDialogMode : int { fdmFiles = 0, fdmFolder = 1, fdmFilesOrFolders = 2 };

// One row of the list; the first row of every listing is "..".
struct TFsRow {
    QString Name;
    bool IsUp = false; // the ".." row
    bool IsDir = false;
    int64_t Size = 0;
    uint32_t Time = 0; // packed, see PackFileTime
    bool operator==(const TFsRow &) const = default;
};

// Size in kilobytes as the list shows it: bytes / 1024 + 1, so an empty file is "1 Kb".
QString SizeText(int64_t bytes);
// The entry's time in the locale's short date and time format; empty when it has none.
QString DateText(uint32_t packedTime, const QLocale &locale = QLocale());
// ".." first, then the entries in the order given. Names a listing must never hand over
// (empty, ".", "..", with a separator) are left out.
QList<TFsRow> BuildRows(const TDirList &entries);

struct TFolderListing {
    QList<TFsRow> Rows;
    QString Error; // empty when the folder was listed
};
// Lists Folder sorted. A raised error, or an empty listing of a folder that does not exist,
// comes back as a message with the ".." row alone, so the user can still go up.
TFolderListing ListFolder(TFileSystemPlugin *fs, const QString &folder);

// "/a/b/" -> "/a/"; the root stays "/".
QString ParentFolder(const QString &folder);
// The folder as it is handed back to callers: no trailing separator, except the root.
QString FolderWithoutSlash(const QString &folder);

// A place of the drop-down list.
struct TFsPlace {
    QString Text;
    TFileSystemPlugin *FileSystem = nullptr; // nullptr: a definition not connected yet
    QString Root; // shown when the place is chosen
    QString DefinitionFile; // full name, for definition places
};
// The listable local roots with LocalFs, then every connected file system by title, then one
// place per definition in DefinitionFolder ("sftp://" for sftp.xml).
QList<TFsPlace> BuildPlaces(TFileSystemPlugin *localFs, const QStringList &roots,
                            const QList<TFileSystemPlugin *> &connected,
                            const QString &definitionFolder);
// The place to show for Folder on Fs: for the local disk the root place that is the longest
// prefix of the folder, otherwise the place holding Fs; -1 when none.
int PlaceIndexFor(const QList<TFsPlace> &places, TFileSystemPlugin *fs, TFileSystemPlugin *localFs,
                  const QString &folder);

// What OK looks at.
struct TOkInput {
    int Mode = fdmFiles;
    bool SaveMode = false;
    bool ConfirmOverwrite = false;
    QString Folder; // the path edit (a folder ends in the separator)
    QString FileName; // the file edit
    QList<TFsRow> Rows;
    bool RowSelected = false; // a row other than ".." is selected
};
// The accepted full names; empty when the dialog stays open. AskOverwrite gets the typed
// name and answers whether an existing file may be replaced. Fs nullptr (a place without a
// file system) never accepts.
QStringList DecideOk(const TOkInput &in, TFileSystemPlugin *fs,
                     const std::function<bool(const QString &name)> &askOverwrite);

// A path typed into the file edit, absolute or relative to Folder (which ends in the
// separator), with "." and ".." worked out.
struct TTypedPath {
    enum TKind { NotAPath, Folder, File, Missing };
    TKind Kind = NotAPath; // NotAPath: a plain name, or nothing to start a relative path from
    QString Path;
};
TTypedPath ResolveTypedPath(TFileSystemPlugin *fs, const QString &folder, const QString &typed);

// The parts of a file-system URL: scheme://user@host:port/
struct TFsUrl {
    QString Scheme; // lower case; empty when the URL has no ":"
    QString User;
    QString Host;
    int Port = -1; // -1: none given (the definition's default applies)
    bool operator==(const TFsUrl &) const = default;
};
TFsUrl ParseFsUrl(const QString &url);

// ProgramDir() + "/shadow": the scripted file-system definitions.
QString DefinitionsFolder();
// Names of the ".xml" files of Folder, sorted.
QStringList ListDefinitions(const QString &folder);
// The URL scheme a definition file serves: its name up to the first ".".
QString DefinitionScheme(const QString &fileName);

// Makes an unconnected scripted file system (one reference, the caller's) from a
// definition file, with the user, host and port of the URL; may raise VelmoraError when the
// definition cannot be loaded. The scripted engine registers it; until then there is none.
using TScriptedFsFactory =
    std::function<TFileSystemPlugin *(const QString &definitionFile, const TFsUrl &url)>;
void SetScriptedFsFactory(TScriptedFsFactory factory);
bool ScriptedFileSystemsAvailable();

// A connected file system whose URL matches (compared in lower case), or a new one from the
// definition of the URL's scheme; nullptr when neither serves it. The result carries a
// reference for the caller.
TFileSystemPlugin *ScriptedPluginFromURL(const QString &url, const QString &definitionFolder);
// As above, with the local disk for everything else (an empty URL, "file://", a scheme
// without definition, no scripted engine). Always returns one reference for the caller,
// the local disk's too, so every caller gives it back the same way.
TFileSystemPlugin *PluginFromURL(const QString &url, TFileSystemPlugin *localFs,
                                 const QString &definitionFolder = DefinitionsFolder());
