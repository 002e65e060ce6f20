// Lock files: a file opened for editing is marked by a file named like it with ".lock"
// appended, next to it on the same file system, holding who opened it and when. Others are
// warned; nobody is stopped.
#pragma once
#include <QDateTime>
#include <QString>

class TFileSystemPlugin;

enum class TLockResult {
    Locked, // someone's lock is there already
    Taken, // ours now
    NotTaken // could not be written (read-only folder, full disk): the file opens unlocked
};

// The text of a lock: "user@host yyyy-mm-dd hh:nn:ss"; over SSH the host is the client's
// address followed by " (SSH)".
QString LockText(const QString &user, const QString &host, const QString &sshClient,
                 const QDateTime &when);
QString LockFileName(const QString &fileName);
// Writes our lock for FileName unless a lock is there.
TLockResult TryLock(const QString &fileName, TFileSystemPlugin *fs);
// The text of FileName's lock, up to its terminating NUL. Raises VelmoraError when unreadable.
QString ReadLock(const QString &fileName, TFileSystemPlugin *fs);
// Removes FileName's lock; false when it could not be removed.
bool RemoveLock(const QString &fileName, TFileSystemPlugin *fs);
