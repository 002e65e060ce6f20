// The project templates shipped in the program folder and the copy of a template's files into
// a new project folder on any file system.
#include "files/templatestore.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/utils.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace {

VelmoraError badEntry(const QString &path)
{
    return VelmoraError(FileTreeMessage(
        "template_bad_entry",
        "The template holds an entry that cannot be copied safely; nothing was copied: %s",
        {path}));
}

struct TCopyItem {
    QString Relative; // "/"-joined names below the source folder
    bool IsDir = false;
};

// Lists the whole tree first so that a template with one bad entry writes nothing.
void planTree(const QString &root, const QString &relative, std::vector<TCopyItem> &plan)
{
    const QString folder = relative.isEmpty() ? root : JoinPath(root, relative);
    // Hidden entries belong to the project too (".gitignore"); the listing is not the
    // file tree's, which hides them.
    const QFileInfoList infos = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &fi : infos) {
        const QString name = fi.fileName();
        const QString rel = relative.isEmpty() ? name : relative + QLatin1Char('/') + name;
        // A link could lead the copy out of the template or round in a loop; a device or
        // a pipe would block the read.
        if (!IsSafeTemplateName(name) || fi.isSymLink() || !(fi.isDir() || fi.isFile()))
            throw badEntry(JoinPath(root, rel));
        plan.push_back({rel, fi.isDir()});
        if (fi.isDir())
            planTree(root, rel, plan);
    }
}

void copyFile(const QString &source, TFileSystemPlugin *fs, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw VelmoraError(source + QStringLiteral(": ") + in.errorString());
    auto out = fs->OpenFile(target, TFileSystemPlugin::fmCreate);
    if (!out)
        throw VelmoraError(target);
    std::vector<char> buffer(CopyBlockSize);
    for (;;) {
        const qint64 n = in.read(buffer.data(), qint64(buffer.size()));
        if (n < 0) // a silent short copy would look like a finished project
            throw VelmoraError(source + QStringLiteral(": ") + in.errorString());
        if (n == 0)
            break;
        out->Write(buffer.data(), n);
    }
    out->Commit();
}

} // namespace

QString TemplatesFolder() { return JoinPath(ProgramDir(), QStringLiteral("templates")); }

QString TemplateDisplayName(const QString &folderName)
{
    QString name = folderName;
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
}

QList<TProjectTemplate> ListTemplates(const QString &templatesFolder)
{
    QList<TProjectTemplate> list;
    const QFileInfoList infos = QDir(templatesFolder)
                                    .entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                   QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &fi : infos) {
        if (Platform::IsHiddenName(fi.fileName()))
            continue;
        TProjectTemplate t;
        t.Name = TemplateDisplayName(fi.fileName());
        t.Folder = fi.absoluteFilePath();
        const QString icon = JoinPath(t.Folder, QStringLiteral("icon.png"));
        if (QFileInfo(icon).isFile())
            t.IconFile = icon;
        list.append(t);
    }
    return list;
}

bool IsSafeTemplateName(const QString &name)
{
    return IsSafeEntryName(name) && std::none_of(name.cbegin(), name.cend(), [](QChar c) {
               return c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20
                      || c.unicode() == 0x7F;
           });
}

void CopyTemplateTree(const QString &sourceFolder, TFileSystemPlugin *fs,
                      const QString &targetFolder)
{
    if (!QFileInfo(sourceFolder).isDir())
        throw VelmoraError(
            FileTreeMessage("folder_nfound", "Folder not found: %s", {sourceFolder}));
    std::vector<TCopyItem> plan;
    planTree(sourceFolder, QString(), plan);

    fs->ForceDirs(targetFolder); // a failure shows as the first file that cannot be written
    for (const TCopyItem &item : plan) {
        const QString target = JoinPath(targetFolder, item.Relative);
        if (item.IsDir)
            fs->CreateDir(target); // an existing folder is fine; a missing one fails below
        else
            copyFile(JoinPath(sourceFolder, item.Relative), fs, target);
    }
}

QStringList TemplateClashes(const QString &sourceFolder, TFileSystemPlugin *fs,
                            const QString &targetFolder)
{
    std::vector<TCopyItem> plan;
    if (QFileInfo(sourceFolder).isDir())
        planTree(sourceFolder, QString(), plan);
    QStringList clashes;
    for (const TCopyItem &item : plan)
        if (!item.IsDir && fs->Exists(JoinPath(targetFolder, item.Relative)))
            clashes << item.Relative;
    return clashes;
}

bool CreateProjectFromTemplate(const TProjectTemplate &projectTemplate, TFileSystemPlugin *fs,
                               const QString &targetFolder, const TConfirmOverwrite &confirm)
{
    const QString files = JoinPath(projectTemplate.Folder, QStringLiteral("files"));
    if (confirm) {
        const QStringList clashes = TemplateClashes(files, fs, targetFolder);
        if (!clashes.isEmpty() && !confirm(clashes))
            return false;
    }
    CopyTemplateTree(files, fs, targetFolder);
    return true;
}
