// The reference-counted file-system interface, the local disk and the text helpers.
#include "files/FileSystem.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <unistd.h>

namespace {

QString hostMessage(const QString &fileName, const QString &error)
{
    return fileName + QStringLiteral(": ") + error;
}

// A stream that exists is open: the constructor throws when the file cannot be opened, so callers
// need no test of their own.
class TReadStream : public TStream {
public:
    explicit TReadStream(const QString &fileName)
    {
        QString error;
        if (!Platform::OpenRegularFile(m_file, fileName, error))
            throw VelmoraError(error);
    }
    qint64 Read(char *data, qint64 maxSize) override { return m_file.read(data, maxSize); }
    void Write(const char *, qint64) override
    {
        throw VelmoraError(hostMessage(m_file.fileName(), QStringLiteral("opened for reading")));
    }
    qint64 Size() override { return m_file.size(); }

private:
    QFile m_file;
};

// Writes beside the file and renames over it on Commit, so a failed write leaves the old
// file whole.
class TSafeWriteStream : public TStream {
public:
    explicit TSafeWriteStream(const QString &fileName) : m_file(fileName)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            throw VelmoraError(hostMessage(fileName, m_file.errorString()));
    }
    qint64 Read(char *, qint64) override { return -1; }
    void Write(const char *data, qint64 size) override
    {
        if (m_file.write(data, size) != size)
            throw VelmoraError(hostMessage(m_file.fileName(), m_file.errorString()));
        // QSaveFile writes to a temporary file, so the stream counts what it has accepted and
        // reports that as its Size.
        m_size += size;
    }
    qint64 Size() override { return m_size; }
    void Commit() override { CommitSaveFile(m_file); }

private:
    QSaveFile m_file;
    qint64 m_size = 0;
};

// Returns the exception instead of throwing it: the callers write the throw themselves, so those
// with a result type need no dummy return value.
VelmoraError unsupported(const char *op)
{
    return VelmoraError(
        QStringLiteral("This file system does not support %1.").arg(QString::fromLatin1(op)));
}

QString sep() { return QString(Platform::PathSeparator()); }

uint32_t packFields(int year, int month, int day, int hour, int minute, int second)
{
    // The year has 7 bits above the others, and 1980 to 2099 gives 0 to 119. Example: 2024-03-15
    // 10:30:45 packs 44, 3, 15, 10, 30 and 22 into 1483690966. With the year on top and the
    // seconds at the bottom, a later time is never a smaller number.
    if (year < 1980 || year >= 2100)
        return 0;
    return uint32_t(second / 2) | uint32_t(minute) << 5 | uint32_t(hour) << 11 | uint32_t(day) << 16
           | uint32_t(month) << 21 | uint32_t(year - 1980) << 25;
}
} // namespace

uint32_t PackFileTime(const QDateTime &local)
{
    if (!local.isValid())
        return 0;
    const QDate d = local.date();
    const QTime t = local.time();
    return packFields(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

uint32_t PackFileTimeSecs(qint64 secsSinceEpoch)
{
    Platform::TLocalTime local;
    if (secsSinceEpoch == 0 || !Platform::ToLocalTime(secsSinceEpoch, local))
        return 0;
    return packFields(local.Year, local.Month, local.Day, local.Hour, local.Minute, local.Second);
}

QDateTime UnpackFileTime(uint32_t packed)
{
    if (packed == 0)
        return QDateTime();
    // Takes the fields out at the shifts packFields used. Seconds were halved, so 45 was stored as
    // 22 and comes back as 44: compare packed values with packed values, not with the original
    // time.
    QDate d(int(packed >> 25) + 1980, int(packed >> 21 & 15), int(packed >> 16 & 31));
    QTime t(int(packed >> 11 & 31), int(packed >> 5 & 63), int(packed & 31) * 2);
    return QDateTime(d, t);
}

QList<TFileSystemPlugin *> &ConnectedFileSystems()
{
    static QList<TFileSystemPlugin *> list;
    return list;
}

TFileSystemPlugin *NoFileSystem()
{
    // One object for the whole program, so its address alone is the marker that others compare
    // with.
    static TFileSystemPlugin none;
    return &none;
}

TFileSystemPlugin::TFileSystemPlugin() : Encoding(ReadSetting(QStringLiteral("encoding")))
{
    // A missing or empty setting falls back to UTF-8, so a new file system starts with an encoding
    // name.
    if (Encoding.isEmpty())
        Encoding = QStringLiteral("utf-8");
}

// Takes the pointer out of the shared list before it dangles; for a file system that was never
// listed this does nothing.
TFileSystemPlugin::~TFileSystemPlugin() { ConnectedFileSystems().removeAll(this); }

bool TFileSystemPlugin::Connect()
{
    Connected = true;
    return true;
}

// Operations whose result could not show the failure throw; those returning bool answer false, and
// the queries answer with an empty value.
TDirList TFileSystemPlugin::ListDir(const QString &, bool) { throw unsupported("listing"); }
TDirList TFileSystemPlugin::ListKinds(const QString &path, bool sorted)
{
    // A virtual call: a file system that overrides only ListDir gets ListKinds and ListAllEntries
    // from it as well.
    return ListDir(path, sorted);
}
TDirList TFileSystemPlugin::ListAllEntries(const QString &path) { return ListDir(path, false); }
QString TFileSystemPlugin::ReadLink(const QString &) { return QString(); }
bool TFileSystemPlugin::CreateLink(const QString &, const QString &) { return false; }
QString TFileSystemPlugin::CanonicalPath(const QString &path) { return path; }
std::unique_ptr<TStream> TFileSystemPlugin::OpenFile(const QString &, int)
{
    throw unsupported("opening files");
}
void TFileSystemPlugin::FreeList(TDirList &list) { list.clear(); }
void TFileSystemPlugin::CreateFile(const QString &) { throw unsupported("creating files"); }
bool TFileSystemPlugin::CreateDir(const QString &) { return false; }
bool TFileSystemPlugin::Rename(const QString &, const QString &) { return false; }
bool TFileSystemPlugin::Delete(const QString &) { return false; }
bool TFileSystemPlugin::Exists(const QString &) { return false; }
QDateTime TFileSystemPlugin::GetFileDate(const QString &) { return QDateTime(); }
QString TFileSystemPlugin::GetTitle() { return QString(); }
QString TFileSystemPlugin::GetURL() { return QString(); }

TFileSystemPlugin *TFileSystemPlugin::AddRef()
{
    // The count starts at 1 for the creator, so each AddRef needs one Release of its own on top of
    // the creator's.
    ++RefCount;
    return this;
}

void TFileSystemPlugin::Release()
{
    --RefCount;
    // The object may be gone after this call, so the caller must not use the pointer again. The
    // marker of NoFileSystem is a static object and must never reach delete, however often it is
    // released.
    if (RefCount <= 0 && !KeepAlive && this != NoFileSystem())
        delete this;
}

bool TFileSystemPlugin::ForceDirs(const QString &path)
{
    // Grows the path piece by piece: "/a/b" tests and makes "/a", then "/a/b". Doubled separators
    // are dropped with the empty parts, and an empty path succeeds at once. Folders made before a
    // failure stay.
    const QString s = sep();
    QString prefix = path.startsWith(s) ? s : QString();
    const QStringList pieces = path.split(s, Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        prefix += piece + s;
        const QString dir = prefix.left(prefix.size() - 1);
        if (!Exists(dir) && !CreateDir(dir))
            return false;
    }
    return true;
}

TFilePlugin::TFilePlugin()
{
    CaseSensitive = Platform::LocalCaseSensitive();
    // The local disk needs no Connect call before use.
    Connected = true;
}

namespace {

// The one listing behind ListDir, ListKinds and ListAllEntries, which differ only in the flags
// they pass. Without details the caller may rely on names and kinds alone.
TDirList listLocal(const QString &path, bool sorted, bool withHidden, bool details = true)
{
    TDirList list;
    const QList<Platform::TFolderEntry> entries = Platform::ListFolder(path, details);
    list.reserve(entries.size());
    for (const Platform::TFolderEntry &entry : entries) {
        if (!withHidden && Platform::IsHiddenName(entry.Name))
            continue;
        TDirEntry e;
        e.Name = entry.Name;
        e.Attr = entry.IsDir ? TDirEntry::AttrDirectory : 0;
        // Added to the folder bit, not put in its place: a link to a folder can carry both (16 +
        // 1024 = 1040), so code that descends must test IsSymLink as well as IsDir.
        if (entry.IsSymLink)
            e.Attr |= TDirEntry::AttrSymLink;
        e.Size = entry.Size;
        e.Time = PackFileTimeSecs(entry.ModifiedSecs);
        list.append(e);
    }
    if (sorted)
        SortDirList(list);
    return list;
}

} // namespace

TDirList TFilePlugin::ListDir(const QString &path, bool sorted)
{
    return listLocal(path, sorted, false);
}

TDirList TFilePlugin::ListKinds(const QString &path, bool sorted)
{
    return listLocal(path, sorted, false, false);
}

TDirList TFilePlugin::ListAllEntries(const QString &path) { return listLocal(path, false, true); }

QString TFilePlugin::ReadLink(const QString &path)
{
    // QFileInfo only gives the target made absolute; a relative link ("..") must stay
    // relative in its copy.
    const QByteArray name = QFile::encodeName(path);
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        // readlink neither ends the text with a zero nor says that it was cut. A result that fills
        // the buffer may be incomplete, so it is read again with twice the room: a target of 300
        // bytes fills 256 and fits in 512.
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        // Also the way out for a path that is no link, which is why callers use an empty result as
        // the test for "not a link".
        if (n < 0)
            return QString();
        if (n < target.size())
            return QFile::decodeName(target.left(n));
        target.resize(target.size() * 2);
    }
}

bool TFilePlugin::CreateLink(const QString &target, const QString &linkPath)
{
    // The target is stored as given, so a relative one stays relative. symlink fails when linkPath
    // already exists; whoever wants to replace an entry must delete it first.
    return !target.isEmpty()
           && ::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(linkPath).constData())
                  == 0;
}

QString TFilePlugin::CanonicalPath(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, such as a paste target not made
    // yet; the path itself then still serves for comparing.
    return canonical.isEmpty() ? path : canonical;
}

std::unique_ptr<TStream> TFilePlugin::OpenFile(const QString &fileName, int mode)
{
    // Any mode other than fmCreate opens for reading.
    if (mode == fmCreate)
        return std::make_unique<TSafeWriteStream>(fileName);
    return std::make_unique<TReadStream>(fileName);
}

void TFilePlugin::CreateFile(const QString &fileName)
{
    // Unlike OpenFile with fmCreate, this empties an existing file at once, with no Commit to wait
    // for.
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw VelmoraError(hostMessage(fileName, f.errorString()));
}

// Makes one level only and returns false for a folder that already exists, which is why ForceDirs
// asks Exists first.
bool TFilePlugin::CreateDir(const QString &path) { return QDir().mkdir(path); }

bool TFilePlugin::Rename(const QString &oldName, const QString &newName)
{
    // rename(2) would silently replace an existing target; the Windows call refuses.
    if (QFileInfo(newName).exists() || QFileInfo(newName).isSymLink())
        return false;
    return QFile::rename(oldName, newName) || QDir().rename(oldName, newName);
}

bool TFilePlugin::Delete(const QString &fileName)
{
    QString name = fileName;
    // With its trailing separator, a link to a folder would name the folder behind it, and the
    // link test below would miss it. The size test keeps the root "/" whole.
    if (name.size() > 1 && name.endsWith(Platform::PathSeparator()))
        name.chop(1);
    const QFileInfo fi(name);
    // Must come before the isDir test, which follows links and would send a link to a folder to
    // rmdir.
    if (fi.isSymLink())
        return QFile::remove(name);
    // rmdir refuses a folder that is not empty, so Delete never takes a whole tree; deleteEntry in
    // the file tree relies on that refusal before it empties a folder. A name that does not exist
    // ends here too and gives false.
    if (fi.isDir() || !fi.exists())
        return QDir().rmdir(name);
    return QFile::remove(name);
}

bool TFilePlugin::Exists(const QString &fileName)
{
    const QFileInfo fi(fileName);
    // A link with a missing target still occupies its name, so it counts as existing.
    return fi.exists() || fi.isSymLink();
}

QDateTime TFilePlugin::GetFileDate(const QString &fileName)
{
    return QFileInfo(fileName).lastModified();
}

QString TFilePlugin::GetURL() { return QStringLiteral("file://"); }

void TFileSystemPlugin::CheckOpenable(const QString &) {}

void TFilePlugin::CheckOpenable(const QString &fileName)
{
    QFile file;
    QString error;
    // The same call that TReadStream opens with, so both accept the same files; the handle closes
    // when the function returns.
    if (!Platform::OpenRegularFile(file, fileName, error))
        throw VelmoraError(error);
}

void SortDirList(TDirList &list)
{
    // Stable, so names that differ only in case, such as "Readme" and "README", keep the order
    // they were listed in.
    std::stable_sort(list.begin(), list.end(), [](const TDirEntry &a, const TDirEntry &b) {
        if (a.IsDir() != b.IsDir())
            return a.IsDir();
        return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0;
    });
}

// Leaves the Commit to the caller: when a Write throws, the target has not been replaced yet.
void CopyStream(TStream &source, TStream &dest)
{
    std::vector<char> buffer(265000);
    for (;;) {
        qint64 n = source.Read(buffer.data(), qint64(buffer.size()));
        if (n <= 0)
            break;
        dest.Write(buffer.data(), n);
    }
}

QByteArray ReadAllBytes(TStream &stream)
{
    QByteArray bytes;
    // Size only reserves memory. The loop reads on until nothing more comes, so a stream that
    // reports 0 or too little is still read whole.
    const qint64 size = stream.Size();
    if (size > 0)
        bytes.reserve(size);
    char block[32767];
    for (qint64 n; (n = stream.Read(block, sizeof block)) > 0;)
        bytes.append(block, n);
    return bytes;
}

QString ReadText(TStream &stream, const QString &encoding)
{
    // Decoded in one go, not block by block, so a character of several bytes cannot be split at a
    // block's edge.
    const QByteArray bytes = ReadAllBytes(stream);
    return DecodeText(bytes, encoding);
}

void WriteText(TStream &stream, const QString &text, const QString &encoding)
{
    const QByteArray bytes = EncodeText(text, encoding);
    stream.Write(bytes.constData(), bytes.size());
}

QString LoadTextFile(TFileSystemPlugin *fs, const QString &fileName)
{
    auto stream = fs->OpenFile(fileName, TFileSystemPlugin::fmOpenRead);
    QString text = ReadText(*stream, fs->Encoding);
    // Tested on the decoded text, not on the bytes: in UTF-16 plain letters contain zero bytes
    // without being NUL characters.
    if (text.contains(QChar(0)))
        throw VelmoraError(TranslateOr("file_has_nul",
                                       "%s holds NUL characters: it is not a text file and was "
                                       "not opened.",
                                       {fileName}));
    return text;
}

void SaveTextFile(TFileSystemPlugin *fs, const QString &fileName, const QString &text)
{
    // Encode before opening: an unrepresentable text must not even create the file.
    const QByteArray bytes = EncodeText(text, fs->Encoding);
    auto stream = fs->OpenFile(fileName, TFileSystemPlugin::fmCreate);
    // If this throws, Commit is not reached and the dropped stream leaves the old file as it was.
    stream->Write(bytes.constData(), bytes.size());
    stream->Commit();
}

void DeleteByExtension(TFileSystemPlugin *fs, const QString &folder, const QString &ext)
{
    // The loop below skips links it meets, but the starting folder may be a link itself and is not
    // entered then.
    if (!fs->ReadLink(folder).isEmpty())
        return;
    TDirList list;
    try {
        list = fs->ListDir(folder, false);
    } catch (const VelmoraError &) {
        // A folder that cannot be listed is passed over, so the rest of the tree is still
        // processed.
        return;
    }
    for (const TDirEntry &e : list) {
        // A link may lead out of the folder, or back up into a loop.
        if (e.IsSymLink())
            continue;
        const QString path = JoinPath(folder, e.Name);
        // Folders are told apart first, so one named like "old.js" is entered and not deleted. Ext
        // must include its dot, as ExtractFileExt returns it: ".js" matches "A.JS".
        if (e.IsDir())
            DeleteByExtension(fs, path, ext);
        else if (ExtractFileExt(e.Name).compare(ext, Qt::CaseInsensitive) == 0)
            fs->Delete(path);
    }
    fs->FreeList(list);
}

// Joins Relative to Base, resolving only the ".." at its front. From "/a/b" and "../c/d" it
// returns "/a/c/d". With a file system given it also makes the missing folders "/a/c" and
// "/a/c/d"; the last piece is made as a folder too, so Relative must then name a folder.
QString ResolvePath(const QString &base, const QString &relative, TFileSystemPlugin *fs)
{
    const QString s = sep();
    QString result = Platform::ToHostSeparators(base.trimmed());
    QString rel = Platform::ToHostSeparators(relative);
    const QString up = QStringLiteral("..") + s;
    while (rel.startsWith(up)) {
        // Once the result is empty there is no separator left to find, so further ".." steps are
        // dropped and the path stays at the root.
        int last = result.lastIndexOf(s);
        if (last > 0)
            result.truncate(last);
        else if (last == 0)
            result = QString(); // the root: joined below as "/" + rest
        rel.remove(0, 3);
    }
    if (fs) {
        QString path = result;
        for (const QString &piece : rel.split(s, Qt::SkipEmptyParts)) {
            path += s + piece;
            if (!fs->Exists(path))
                fs->CreateDir(path);
        }
    }
    return result + s + rel;
}

QString JoinPath(const QString &folder, const QString &name)
{
    const QString s = sep();
    // Without this a bare name would become "/name", an absolute path.
    if (folder.isEmpty())
        return name;
    return folder.endsWith(s) ? folder + name : folder + s + name;
}

QString ExtractFileName(const QString &path)
{
    // With no separator lastIndexOf gives -1, so mid(0) returns the whole path. A path ending in a
    // separator gives an empty name; Paste strips it first.
    return path.mid(path.lastIndexOf(Platform::PathSeparator()) + 1);
}

QString ExtractFileExt(const QString &path)
{
    // Only the last name is searched, so the dot in "/a.b/c" does not count. "x.tar.gz" gives
    // ".gz", and ".profile" is all extension.
    const QString name = ExtractFileName(path);
    int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}
