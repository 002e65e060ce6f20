// Reading zip archives (jar files) through minizip: the entries' names and kinds, and their
// extraction into a folder that no entry may leave.
#pragma once
#include <QList>
#include <QString>
#include <functional>

struct TZipEntry {
    QString Name; // as stored, "/" between folders ("\" is read as a separator too)
    bool IsFolder = false;
    bool IsLink = false; // a symbolic link stored by a Unix zip tool; its data is the target
    qint64 Size = 0; // uncompressed

    bool operator==(const TZipEntry &) const = default;
};

// Every entry of the archive in stored order. Raises VelmoraError when it cannot be read.
QList<TZipEntry> ListZip(const QString &zipFile);

// Why Name may not be written below a folder ("" when it may): an absolute name, a drive,
// or a ".." part would reach outside.
QString ZipEntryNameProblem(const QString &name);

// Extracts the entries for which Take(Name) holds (all when Take is empty) below Folder,
// creating folders as needed and replacing files of the same name. Every name is checked
// before anything is written: an entry that would land outside Folder (a ".." part, an
// absolute name, a link pointing outside, a path through a link) refuses the whole archive
// with VelmoraError naming the archive and the entry. Files are written through safefile.
void ExtractZip(const QString &zipFile, const QString &folder,
                const std::function<bool(const QString &name)> &take = {});
