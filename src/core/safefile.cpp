#include "core/safefile.h"
#include "core/errors.h"
#include "core/platform.h"

#include <QSaveFile>

namespace {
[[noreturn]] void fail(QSaveFile &file, const QString &reason)
{
    file.cancelWriting();
    file.commit(); // after cancelWriting this only removes the temporary
    throw VelmoraError(file.fileName() + QStringLiteral(": ") + reason);
}
} // namespace

void CommitSaveFile(QSaveFile &file)
{
    // QSaveFile buffers small writes and its commit ignores a failed final flush, renaming an
    // empty temporary over the file on a full disk; the flush is therefore checked here.
    if (!file.flush())
        fail(file, file.errorString());
    QString error;
    if (!Platform::SyncToDisk(file.handle(), error))
        fail(file, error);
    if (!file.commit())
        throw VelmoraError(file.fileName() + QStringLiteral(": ") + file.errorString());
}

void WriteFileAtomically(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw VelmoraError(fileName + QStringLiteral(": ") + file.errorString());
    if (file.write(bytes) != bytes.size())
        fail(file, file.errorString());
    CommitSaveFile(file);
}
