// Lock files.
#include "files/lockfile.h"
#include "core/platform.h"
#include "core/utils.h"
#include "files/FileSystem.h"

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

TLockResult TryLock(const QString &fileName, TFileSystemPlugin *fs)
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
        return TLockResult::Taken;
    } catch (const std::exception &) {
        return TLockResult::NotTaken;
    }
}

QString ReadLock(const QString &fileName, TFileSystemPlugin *fs)
{
    auto stream = fs->OpenFile(LockFileName(fileName), TFileSystemPlugin::fmOpenRead);
    QByteArray bytes;
    char block[4096];
    for (qint64 n; (n = stream->Read(block, sizeof block)) > 0;)
        bytes.append(block, n);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return Platform::FromSystemCodePage(bytes);
}

bool RemoveLock(const QString &fileName, TFileSystemPlugin *fs)
{
    return fs->Delete(LockFileName(fileName));
}
