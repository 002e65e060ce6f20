// Generating a form's files: names, writing, deleting and tracing event code back.
#include "designer/formgen.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/FileSystem.h"
#include "toolchain/syntaxhighlighter.h"

#include <QDir>

namespace {

// The result has no trailing separator: "forms/main.vform" gives "forms", and a bare file name
// gives an empty string.
QString folderOf(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(Platform::PathSeparator());
    return slash < 0 ? QString() : fileName.left(slash);
}

// Start and end of entry I of the file table in a text of Length characters.
void entryRange(const TNameValueTable &files, int i, qsizetype length, qsizetype &start,
                qsizetype &end)
{
    // An entry's Name is the offset, as text, at which its file begins, and the file runs to the
    // next entry's offset or to the end of the text. Offsets 0 and 120 in 300 characters give 0 to
    // 120 and 120 to 300. The clamps keep start and end within the text and end from falling
    // before start.
    start = std::clamp<qsizetype>(files.At(i).Name.toLongLong(), 0, length);
    end = i + 1 < files.Count() ? files.At(i + 1).Name.toLongLong() : length;
    end = std::clamp<qsizetype>(end, start, length);
}

} // namespace

QString GenerateForm(TFormDocument &doc, TNameValueTable *files, TEventPositions *positions)
{
    // Without a root the text is empty, and files and positions are left as the caller passed
    // them.
    if (!doc.Root)
        return QString();
    return Expand(doc.Root.get(),
                  doc.Root->Component->Declarations.Value(QStringLiteral("default")),
                  doc.Variables(), files, positions, 0);
}

QString GeneratedOutputFolder(TFormDocument &doc, bool create)
{
    // The raw text is tested first, before it is converted and joined, and before any folder can
    // be made.
    if (!IsSafeOutputFolder(doc.OutputFolder))
        throw VelmoraError(TranslateOr(
            "output_folder_unsafe",
            "The output folder \"%s\" is not inside the form's folder: the generated files "
            "were not written. Give a folder below the form's folder.",
            {doc.OutputFolder}));
    const QString formFolder = folderOf(doc.FileName);
    QString text = Platform::ToHostSeparators(doc.OutputFolder.trimmed());
    text = QDir::cleanPath(text);
    // An empty text, "." and forms such as "a/.." that clean to "." all mean the form's own
    // folder.
    if (text.isEmpty() || text == u".")
        return IncludeSlash(formFolder);
    return IncludeSlash(ResolvePath(formFolder, text, create ? doc.FileSystem : nullptr));
}

QStringList GeneratedFileNames(TFormDocument &doc, const TNameValueTable &files, bool create)
{
    const QString base = FormBaseName(doc.FileName);
    // All endings are checked before the folder is resolved, so a bad one raises its error before
    // create can make any folder.
    for (const TNameValueTable::TLine &line : files.Lines())
        if (!IsSafeGeneratedName(base, line.Value))
            throw VelmoraError(TranslateOr(
                "generated_name_unsafe",
                "The component set names a generated file \"%s\" that is not a plain file "
                "name: nothing was generated.",
                {base + line.Value}));
    const QString folder = GeneratedOutputFolder(doc, create);
    QStringList names;
    // Where the file system ignores case, "Main.vform" and "main.vform" are the same file, so the
    // comparison below must ignore case too. Without a file system, case counts.
    const Qt::CaseSensitivity cs = doc.FileSystem && !doc.FileSystem->CaseSensitive
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    for (const TNameValueTable::TLine &line : files.Lines()) {
        const QString name = folder + base + line.Value;
        // A set whose ending is the form's own would replace the form by generated code.
        if (QDir::cleanPath(name).compare(QDir::cleanPath(doc.FileName), cs) == 0)
            throw VelmoraError(TranslateOr("generated_overwrites_form",
                                           "A generated file would replace the form file %s: "
                                           "nothing was generated.",
                                           {doc.FileName}));
        names << name;
    }
    return names;
}

QStringList WriteGeneratedFiles(TFormDocument &doc)
{
    if (doc.FileName.isEmpty() || !doc.Root)
        return {};
    TNameValueTable files;
    const QString text = GenerateForm(doc, &files, nullptr);
    if (files.IsEmpty())
        return {};
    // Everything that can fail before a file is touched: names, folder, encodings.
    const QStringList names = GeneratedFileNames(doc, files, true);
    const QString encoding = doc.FileSystem->Encoding;
    QList<QByteArray> contents;
    // Contents and names both follow the order of the file table, so the same index fits both in
    // the writing loop. Text before the first entry's offset goes into no file.
    for (int i = 0; i < files.Count(); ++i) {
        qsizetype start = 0, end = 0;
        entryRange(files, i, text.size(), start, end);
        contents << EncodeText(text.mid(start, end - start), encoding);
    }
    for (int i = 0; i < names.size(); ++i) {
        auto stream = doc.FileSystem->OpenFile(names[i], TFileSystemPlugin::fmCreate);
        stream->Write(contents[i].constData(), contents[i].size());
        stream->Commit();
    }
    return names;
}

void DeleteGeneratedFiles(TFormDocument &doc)
{
    if (doc.FileName.isEmpty() || !doc.Root)
        return;
    TNameValueTable files;
    // The names are not remembered from the last writing; the form is generated again just to
    // learn them. Call this before changing FileName, OutputFolder or the root, or other names
    // come out than those that were written.
    GenerateForm(doc, &files, nullptr);
    if (files.IsEmpty())
        return;
    for (const QString &name : GeneratedFileNames(doc, files, false))
        doc.FileSystem->Delete(name);
}

void ClearGeneratedMarks(TFormDocument &doc, TBaseSyntax *checker)
{
    if (!checker || doc.FileName.isEmpty())
        return;
    // Declared outside the try block so that only generating and naming are covered; an error from
    // ClearMarks still reaches the caller.
    QStringList names;
    try {
        TNameValueTable files;
        GenerateForm(doc, &files, nullptr);
        names = GeneratedFileNames(doc, files, false);
    } catch (const VelmoraError &) {
        return; // nothing was generated, so nothing was checked
    }
    for (const QString &name : names)
        checker->ClearMarks(name);
}

QString GetBrowserFileName(TFormDocument &doc)
{
    // A form that cannot be generated is no error here: the message is dropped and the form file
    // is returned instead.
    try {
        TNameValueTable files;
        GenerateForm(doc, &files, nullptr);
        const QStringList names = GeneratedFileNames(doc, files, false);
        if (!names.isEmpty())
            return names.first();
    } catch (const VelmoraError &) {
    }
    return doc.FileName;
}

// Text, files and positions must come from the same GenerateForm call, because all offsets are
// taken as positions in that text.
TEventLocation LocateEventCode(TFormDocument &doc, const TVisualInstance *instance,
                               const QString &eventName, int editorLine, const QString &text,
                               const TNameValueTable &files, const TEventPositions &positions)
{
    TEventLocation found;
    qsizetype p = -1;
    for (const TEventPosition &e : positions) {
        // The first field of a position is its offset in the text and the third is the event name.
        // The first entry that matches both object and event wins.
        const QStringList fields = e.Text.split(u':');
        if (e.Object == instance && fields.size() >= 3 && fields[2] == eventName) {
            p = fields[0].toLongLong();
            break;
        }
    }
    if (p < 0 || files.IsEmpty())
        return found;
    int entry = 0;
    // Picks the last entry that starts at or before p, which relies on ascending offsets: with
    // starts 0 and 120, p = 150 falls into entry 1. If p lies before the first start, entry 0 is
    // kept.
    for (int i = 0; i < files.Count(); ++i)
        if (files.At(i).Name.toLongLong() <= p)
            entry = i;
    const QStringList names = GeneratedFileNames(doc, files, false);
    qsizetype start = 0, end = 0;
    entryRange(files, entry, text.size(), start, end);
    found.Found = true;
    found.FileName = names[entry];
    found.FileText = text.mid(start, end - start);
    found.Line =
        int(QStringView(text).mid(start, std::max<qsizetype>(0, p - start + 1)).count(u'\n'))
        + editorLine;
    return found;
}
