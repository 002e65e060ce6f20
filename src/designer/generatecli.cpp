// The command-line generation of a form's files.
#include "designer/generatecli.h"
#include "core/errors.h"
#include "core/translate.h"
#include "designer/formgen.h"
#include "files/FileSystem.h"

#include <QFileInfo>

// Generates a form's files from the command line: it checks the path, reads the form into a
// document, writes the files and prints their names. The form's missing parts and problems go to
// Err while it still generates; a thrown error ends in one message and a nonzero result.
int RunGenerateCommand(const QString &formFile, QTextStream &out, QTextStream &err)
{
    if (formFile.isEmpty()) {
        err << TranslateOr("generate_usage", "Usage: velmora --generate FORM.vform") << Qt::endl;
        return 2;
    }
    const QFileInfo fi(formFile);
    if (!fi.isFile()) {
        err << TranslateOr("generate_file_nfound", "File not found: %s", {formFile}) << Qt::endl;
        return 1;
    }
    // Declared before the document, which holds a plain pointer to it and so must be destroyed
    // first.
    TFilePlugin fs;
    QStringList written;
    QString failure;
    {
        // The inner block ends the document's life before the result is reported; only Written and
        // Failure leave it.
        TFormDocument doc;
        doc.FileSystem = &fs;
        doc.FileName = fi.absoluteFilePath();
        try {
            ReadFormFile(doc, doc.FileName);
            if (!doc.MissingReport.isEmpty())
                err << doc.MissingReport.trimmed() << Qt::endl;
            for (const QString &problem : doc.Problems)
                err << problem << Qt::endl;
            written = WriteGeneratedFiles(doc);
        } catch (const VelmoraError &e) {
            failure = e.message();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }
    if (!failure.isEmpty()) {
        err << TranslateOr("generate_failed", "The form %s was not generated: %s",
                           {formFile, failure})
            << Qt::endl;
        return 1;
    }
    // No written files is still a success, so the result stays 0.
    if (written.isEmpty())
        err << TranslateOr("generate_nothing",
                           "The form %s generates no files: its templates hold no file "
                           "directive.",
                           {formFile})
            << Qt::endl;
    for (const QString &name : written)
        out << name << Qt::endl;
    return 0;
}
