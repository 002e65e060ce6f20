// Lock files.
#include "files/lockfile.h"
#include "core/platform.h"
#include "core/utils.h"
#include "files/FileSystem.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

QString LockText(const QString &user, const QString &host, const QString &sshClient,
                 const QDateTime &when)
{
    QString h = host;
    const QString ssh = sshClient.trimmed();
    if (!ssh.isEmpty())
        h = ssh.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty)
            + QStringLiteral(" (SSH)");
    return user + QLatin1Char('@') + h + QLatin1Char(' ')
           + when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString LockFileName(const QString &fileName) { return fileName + QStringLiteral(".lock"); }

TLockResult TryLock(const QString &fileName, TFileSystemPlugin *fs, QByteArray *written)
{
    const QString lock = LockFileName(fileName);
    if (fs->Exists(lock))
        return TLockResult::Locked;
    try {
        QString user, computer;
        GetUserAndComputer(user, computer);
        QByteArray bytes = Platform::ToSystemCodePage(LockText(
            user, computer, qEnvironmentVariable("SSH_CLIENT"), QDateTime::currentDateTime()));
        bytes.append('\0');
        auto stream = fs->OpenFile(lock, TFileSystemPlugin::fmCreate);
        stream->Write(bytes.constData(), bytes.size());
        stream->Commit();
        if (written)
            *written = bytes;
        return TLockResult::Taken;
    } catch (const std::exception &) {
        return TLockResult::NotTaken;
    }
}

QString ReadLock(const QString &fileName, TFileSystemPlugin *fs)
{
    auto stream = fs->OpenFile(LockFileName(fileName), TFileSystemPlugin::fmOpenRead);
    QByteArray bytes = ReadAllBytes(*stream);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return Platform::FromSystemCodePage(bytes);
}

bool RemoveLock(const QString &fileName, TFileSystemPlugin *fs)
{
    return fs->Delete(LockFileName(fileName));
}

namespace {
// A lock is one short line; anything bigger is somebody's file and is not even read.
constexpr int64_t kMaxLockSize = 1024;

bool holdsLockText(TFileSystemPlugin *fs, const QString &lockName)
{
    try {
        auto stream = fs->OpenFile(lockName, TFileSystemPlugin::fmOpenRead);
        QByteArray bytes;
        char block[kMaxLockSize + 1];
        for (qint64 n; bytes.size() <= kMaxLockSize && (n = stream->Read(block, sizeof block)) > 0;)
            bytes.append(block, n);
        return IsLockText(bytes);
    } catch (const std::exception &) {
        return false;
    }
}
} // namespace

bool IsLockText(const QByteArray &bytes)
{
    // The text ends at a NUL, as ReadLock reads it; a text file holds none.
    const qsizetype nul = bytes.indexOf('\0');
    if (bytes.size() > kMaxLockSize || nul < 0)
        return false;
    // Only the "@" and the date are ours to check: user and host names may hold anything in
    // any code page, but never a line break.
    static const QRegularExpression text(
        QStringLiteral(R"(^[^\n\r@]*@[^\n\r]* \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)"));
    return text.match(QString::fromLatin1(bytes.left(nul))).hasMatch();
}

void LeaveOutLockFiles(TFileSystemPlugin *fs, const QString &folder, TDirList &list,
                       TLockVerdicts *verdicts)
{
    static const QString suffix = LockFileName(QString());
    const Qt::CaseSensitivity cs = fs->CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    auto mayBeLock = [&](const TDirEntry &e) {
        return !e.IsDir() && e.Size <= kMaxLockSize && e.Name.size() > suffix.size()
               && e.Name.endsWith(suffix, cs);
    };
    // Most folders hold no lock at all: the set of names is built only for one that may.
    if (std::none_of(list.cbegin(), list.cend(), mayBeLock))
        return;
    QSet<QString> names;
    names.reserve(list.size());
    for (const TDirEntry &e : std::as_const(list))
        names.insert(cs == Qt::CaseSensitive ? e.Name : e.Name.toLower());
    auto isOurLock = [&](const TDirEntry &e) {
        if (!mayBeLock(e))
            return false;
        const QString owner = e.Name.chopped(suffix.size());
        if (!names.contains(cs == Qt::CaseSensitive ? owner : owner.toLower()))
            return false;
        const QString full = JoinPath(folder, e.Name);
        // A listing of names and kinds leaves the time out, and without it a verdict cannot
        // tell the file it was made for from a new one: the file is read each time.
        const bool remembered = verdicts && e.Time != 0;
        if (remembered) {
            const auto it = verdicts->ByName.constFind(full);
            if (it != verdicts->ByName.constEnd() && it->Time == e.Time && it->Size == e.Size)
                return it->IsLock;
        }
        const bool lock = holdsLockText(fs, full);
        if (remembered)
            verdicts->ByName.insert(full, {e.Time, e.Size, lock});
        return lock;
    };
    list.removeIf(isOurLock);
}
