// The one way files are written: a temporary beside the file, renamed over it only when
// every byte is known to have reached it.
#pragma once
#include <QByteArray>
#include <QString>

class QSaveFile;

// Flushes, checks and commits; on any failure the temporary goes, the old file is untouched
// and VelmoraError names the file and the reason.
void CommitSaveFile(QSaveFile &file);
// Writes Bytes as the new content of FileName through CommitSaveFile.
void WriteFileAtomically(const QString &fileName, const QByteArray &bytes);
