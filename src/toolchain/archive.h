// Jar and war packaging of a folder: the folder and the packed class-path entries are staged
// in a temporary folder with one merged manifest, and the JDK's jar tool packs that folder.
#pragma once
#include "core/utils.h"

#include <QList>
#include <QString>

class TFileSystemPlugin;

// The manifest as written: CR LF line ends, only the first "Manifest-Version:" line (any case)
// kept, blank lines dropped, every line ended. Empty when no line remains.
QString MergeManifest(const QString &manifest);

struct TPackedEntry {
    QString Path;
    bool Packed = false;
};
// The class-path entries of the settings with their packing flags, in order.
QList<TPackedEntry> PackedClassPath(const QString &classPathSetting, const QString &jarPacked);

// Stages Folder of FS (and, for a jar, every packed class-path entry: a folder's files, a jar's
// entries except its manifest) in a new private temporary folder and returns the jar tool's
// command for Target, to be run in that folder, which it names for removal afterwards.
// ".java", ".lock" and ".vform" files are left out; Folder's "META-INF/MANIFEST.MF" (and a
// packed folder's) is merged into the one manifest ("cmf" when it holds a line, else "cf").
// Relative class-path entries hang from Folder; Target must be absolute. Raises VelmoraError
// (a file that cannot be read or written, a jar entry that would land outside the staging
// folder) after removing the staging folder: nothing is then to be run.
TCommand BuildArchive(TFileSystemPlugin *fs, bool isJar, const QString &folder,
                      const QString &target);

// Deletes a staging folder with everything in it (links are removed, not followed).
void RemoveStaging(const QString &staging);
