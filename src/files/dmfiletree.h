// The file tree's clipboard and the copy, paste and delete routines that work across two
// file-system objects; no widgets, so they are tested without a display.
#pragma once
#include <QString>
#include <QStringList>

class TFileSystemPlugin;

// What was cut or copied in a file tree, waiting for one paste.
class TCopyContext {
public:
    bool Cut = false;
    QStringList Names; // full paths of the entries
    QStringList IsFolder; // parallel to Names: "1" folder, "0" file
    // No reference is held: the panel of this file system empties the clipboard when it goes.
    TFileSystemPlugin *SourceFileSystem = nullptr;
    // Designer component sets: the sub-folders of the program's "componentsets", "_" shown
    // as a blank.
    QStringList ComponentSets;

    bool HasEntries() const;
    void Clear();
    void Add(const QString &path, bool folder);
    // Empties the clipboard when fs is its source.
    void Forget(TFileSystemPlugin *fs);
};

// A translated message ("%s" filled from Args in order) whose key a translation file may not
// carry yet: the English text until it does.
QString FileTreeMessage(const char *key, const char *english, const QStringList &args = {});

// The one clipboard of the program; its component sets are read on first use.
TCopyContext &CopyContext();

// Sub-folder names of Folder, sorted, "_" replaced by a blank; empty when it cannot be listed.
QStringList ListComponentSets(const QString &folder);

// A name a listing may hand over: not empty, no separator, not "." or "..". Anything else
// could lead a copy or a delete outside its folder.
bool IsSafeEntryName(const QString &name);

// Deletes a file, or a folder with everything below it, hidden entries too; a symbolic link
// is removed, never followed. Returns the paths whose Delete failed, in the order met (a
// folder that kept an entry is among them).
QStringList DeleteTree(TFileSystemPlugin *fs, const QString &path, bool isFolder);

// Copies (or, when cut, moves) the clipboard's entries into DestFolder on fs, then empties
// the clipboard. Folders go with every entry, hidden ones too; a symbolic link is copied as a
// link, or reported where the destination cannot hold one, and never followed. A moved
// folder leaves its place only when everything in it arrived. Returns one "path=message"
// line per failure; nothing is overwritten by a copy that could not read its source.
QStringList Paste(TCopyContext &clipboard, TFileSystemPlugin *fs, const QString &destFolder);

// The script library shipped beside the program: ProgramDir + "/lib/velmorajs".
QString VelmoraJSFolder();
// Creates Folder/velmorajs on fs and copies the library into it; "path=message" per failure.
QStringList PlaceVelmoraJS(TFileSystemPlugin *fs, const QString &folder);
QStringList PlaceVelmoraJS(TFileSystemPlugin *fs, const QString &folder, TFileSystemPlugin *source,
                           const QString &libraryFolder);

// Reads Source on one file system and writes Dest on another; the destination is replaced
// only when the whole copy went well. Raises VelmoraError.
void CopyFileAcross(TFileSystemPlugin *sourceFs, const QString &source, TFileSystemPlugin *destFs,
                    const QString &dest);
