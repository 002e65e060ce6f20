// The project templates shipped in the program folder and the copy of a template's files into
// a new project folder on any file system; no widgets, so the dialog stays a thin list.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TFileSystemPlugin;

// One sub-folder of the templates folder.
struct TProjectTemplate {
    QString Name; // shown to the user: the folder name with "_" as blanks
    QString Folder; // full path of the template folder
    QString IconFile; // its "icon.png"; empty when it has none
};

// ProgramDir + "templates".
QString TemplatesFolder();
// "Web_Project" -> "Web Project".
QString TemplateDisplayName(const QString &folderName);
// Every sub-folder of TemplatesFolder (hidden ones excepted), by name without regard to case,
// so the order does not depend on the file system.
QList<TProjectTemplate> ListTemplates(const QString &templatesFolder);

// Whether Name can be created inside a folder of any file system without reaching past it:
// a safe entry name (IsSafeEntryName) without "\" (a separator on some file systems) and
// without control characters (they would break a scripted file system's command line).
bool IsSafeTemplateName(const QString &name);

// Copies the local tree SourceFolder into TargetFolder on Fs: TargetFolder is made when
// missing, sub-folders are created with CreateDir (an existing one is fine), files are written
// through OpenFile in blocks of CopyBlockSize and committed one by one. The whole tree is
// checked before anything is written: an unsafe name, a symbolic link or a special file
// raises VelmoraError and nothing is copied. An error while copying stops the copy and is
// raised; files copied before stay.
constexpr qint64 CopyBlockSize = 1048576;
void CopyTemplateTree(const QString &sourceFolder, TFileSystemPlugin *fs,
                      const QString &targetFolder);
// The files of the tree SourceFolder that already exist below TargetFolder on Fs, "/"-joined
// in the copy's order: CopyTemplateTree would replace them. Raises VelmoraError for a tree
// that CopyTemplateTree refuses.
QStringList TemplateClashes(const QString &sourceFolder, TFileSystemPlugin *fs,
                            const QString &targetFolder);
// Asked once, with the names TemplateClashes found, before any of them is replaced; true
// lets the copy replace them.
using TConfirmOverwrite = std::function<bool(const QStringList &names)>;
// Copies the "files" tree of Template into TargetFolder on Fs (see CopyTemplateTree). When
// that would replace files and Confirm is given, it decides first: on a refusal nothing is
// copied and the result is false. Without Confirm existing files are replaced.
bool CreateProjectFromTemplate(const TProjectTemplate &projectTemplate, TFileSystemPlugin *fs,
                               const QString &targetFolder,
                               const TConfirmOverwrite &confirm = nullptr);
