// The reference-counted file-system interface through which every user file is read and
// written, the local disk behind it, and the text and path helpers built on it.
#pragma once
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>
#include <memory>

// A byte stream of a file-system object. A write stream replaces the file only on Commit():
// until then the old file stays whole, and a stream dropped without Commit writes nothing.
class TStream {
public:
    virtual ~TStream() = default;
    virtual qint64 Read(char *data, qint64 maxSize) = 0;
    virtual void Write(const char *data, qint64 size) = 0; // raises VelmoraError on a short write
    virtual qint64 Size() = 0;
    virtual void Commit() {}
};

struct TDirEntry {
    uint32_t Time = 0; // packed date: see PackFileTime
    int64_t Size = 0;
    uint32_t Attr = 0; // AttrDirectory and AttrSymLink are the bits the program tests
    QString Name;
    // A link to a folder is a folder too: the tree shows it as one, file operations never
    // enter it.
    bool IsDir() const { return Attr & AttrDirectory; }
    bool IsSymLink() const { return Attr & AttrSymLink; }
    static constexpr uint32_t AttrDirectory = 16;
    static constexpr uint32_t AttrSymLink = 1024;
};
using TDirList = QList<TDirEntry>;

// Bits 0-4 seconds/2, 5-10 minutes, 11-15 hours, 16-20 day, 21-24 month, 25-31 year-1980;
// 0 for no date and for dates before 1980 or from 2100 on.
uint32_t PackFileTime(const QDateTime &local);
// The same for a time in seconds since 1970 (UTC), taken to local time; 0 stays no date.
uint32_t PackFileTimeSecs(qint64 secsSinceEpoch);
QDateTime UnpackFileTime(uint32_t packed);

class TFileSystemPlugin {
public:
    enum : int { fmOpenRead = 0, fmCreate = 0xFF00 };

    TFileSystemPlugin();
    virtual ~TFileSystemPlugin();
    TFileSystemPlugin(const TFileSystemPlugin &) = delete;
    TFileSystemPlugin &operator=(const TFileSystemPlugin &) = delete;

    bool CaseSensitive = true;
    QString Encoding;
    bool Connected = false;
    int RefCount = 1;
    // The main window's local disk lives until the window frees it, whatever Release says.
    bool KeepAlive = false;

    // Virtual operations; the base class supports none but Connect, FreeList, GetTitle, GetURL.
    virtual bool Connect();
    virtual TDirList ListDir(const QString &path, bool sorted);
    // Names and kinds, as the file tree shows them: Size and Time may be left 0, which spares
    // the local disk a look at every entry. The base lists through ListDir.
    virtual TDirList ListKinds(const QString &path, bool sorted);
    // Every entry, hidden ones too, unsorted: what copy, move and delete must take along. The
    // base lists through ListDir; a plugin whose listing hides entries overrides it.
    virtual TDirList ListAllEntries(const QString &path);
    // The text a symbolic link holds, as written; empty for anything else or where the file
    // system has no links.
    virtual QString ReadLink(const QString &path);
    // Makes LinkPath a symbolic link holding Target; false where that cannot be done.
    virtual bool CreateLink(const QString &target, const QString &linkPath);
    // Path with every link and "." or ".." resolved, so that two names of one folder compare
    // equal; the base, knowing no links, returns Path.
    virtual QString CanonicalPath(const QString &path);
    virtual std::unique_ptr<TStream> OpenFile(const QString &fileName, int mode);
    virtual void FreeList(TDirList &list);
    virtual void CreateFile(const QString &fileName);
    virtual bool CreateDir(const QString &path);
    virtual bool Rename(const QString &oldName, const QString &newName);
    virtual bool Delete(const QString &fileName);
    virtual bool Exists(const QString &fileName);
    virtual QDateTime GetFileDate(const QString &fileName);
    virtual QString GetTitle();
    virtual QString GetURL();
    // Raises VelmoraError when FileName cannot be opened for reading as a file (a folder, a
    // pipe, a device), before anything such as a lock is taken for it; the base checks nothing.
    virtual void CheckOpenable(const QString &fileName);

    TFileSystemPlugin *AddRef();
    void Release();
    bool ForceDirs(const QString &path);
};

class TFilePlugin : public TFileSystemPlugin {
public:
    TFilePlugin();
    // Leaves hidden entries out, as the tree and the file dialog show folders.
    TDirList ListDir(const QString &path, bool sorted) override;
    TDirList ListKinds(const QString &path, bool sorted) override;
    TDirList ListAllEntries(const QString &path) override;
    QString ReadLink(const QString &path) override;
    bool CreateLink(const QString &target, const QString &linkPath) override;
    QString CanonicalPath(const QString &path) override;
    std::unique_ptr<TStream> OpenFile(const QString &fileName, int mode) override;
    void CreateFile(const QString &fileName) override;
    bool CreateDir(const QString &path) override;
    bool Rename(const QString &oldName, const QString &newName) override;
    bool Delete(const QString &fileName) override;
    bool Exists(const QString &fileName) override;
    QDateTime GetFileDate(const QString &fileName) override;
    QString GetURL() override;
    void CheckOpenable(const QString &fileName) override;
};

// File systems that connected successfully; each removes itself when destroyed.
QList<TFileSystemPlugin *> &ConnectedFileSystems();
// The empty marker of the copy clipboard.
TFileSystemPlugin *NoFileSystem();

// Folders first, then files, each group by name without regard to case.
void SortDirList(TDirList &list);

void CopyStream(TStream &source, TStream &dest);
// Every byte from the stream's position to its end.
QByteArray ReadAllBytes(TStream &stream);
// Raises VelmoraError for bytes invalid in the encoding; a byte order mark stays in the text.
QString ReadText(TStream &stream, const QString &encoding);
// Converts first, so an unrepresentable text raises before anything is written.
void WriteText(TStream &stream, const QString &text, const QString &encoding);
// Open, read whole, close. Raises VelmoraError, also for text holding NUL characters: the
// editors would cut it at the first one and a save would write it back shorter.
QString LoadTextFile(TFileSystemPlugin *fs, const QString &fileName);
// Open for writing, write, commit: the old file stays whole unless all went well.
void SaveTextFile(TFileSystemPlugin *fs, const QString &fileName, const QString &text);
// Deletes the files named *Ext below Folder; links, and hidden entries the tree does not
// show, are left alone.
void DeleteByExtension(TFileSystemPlugin *fs, const QString &folder, const QString &ext);
QString ResolvePath(const QString &base, const QString &relative, TFileSystemPlugin *fs);
// "folder/name" with exactly one separator between.
QString JoinPath(const QString &folder, const QString &name);
// The name after the last separator.
QString ExtractFileName(const QString &path);
// The extension with its dot ("" when none).
QString ExtractFileExt(const QString &path);
