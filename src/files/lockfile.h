// Lock files: a file opened for editing is marked by a file named like it with ".lock"
// appended, next to it on the same file system, holding who opened it and when. Others are
// warned; nobody is stopped.
#pragma once
#include "files/FileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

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
// Writes our lock for FileName unless a lock is there; Written (optional) gets the bytes of a
// lock taken.
TLockResult TryLock(const QString &fileName, TFileSystemPlugin *fs, QByteArray *written = nullptr);
// The text of FileName's lock, up to its terminating NUL. Raises VelmoraError when unreadable.
QString ReadLock(const QString &fileName, TFileSystemPlugin *fs);
// Removes FileName's lock; false when it could not be removed.
bool RemoveLock(const QString &fileName, TFileSystemPlugin *fs);

// Whether Bytes are a lock as TryLock writes it: a lock text and its terminating NUL. A
// user's own "Cargo.lock" or "yarn.lock" never is.
bool IsLockText(const QByteArray &bytes);

// What was found in lock files, by full name, with the date and size it was found for: a
// folder listed again on every change need not read its locks again.
struct TLockVerdicts {
    struct TVerdict {
        uint32_t Time = 0;
        int64_t Size = 0;
        bool IsLock = false;
    };
    QHash<QString, TVerdict> ByName;
};

// Leaves the lock files of open pages out of a listing of Folder: "NAME.lock" beside NAME
// that holds a lock as this program writes it. Anything unreadable stays in. Verdicts may be
// nullptr.
void LeaveOutLockFiles(TFileSystemPlugin *fs, const QString &folder, TDirList &list,
                       TLockVerdicts *verdicts = nullptr);
