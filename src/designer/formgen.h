// Code generation from a form: its "default" template expanded, cut into the generated files
// by the file directives, and written next to the form (in its output folder).
#pragma once
#include "core/templateexpand.h"
#include "designer/formfile.h"

#include <QString>
#include <QStringList>

class TBaseSyntax;

// The form's whole generated text: the root's "default" template with the document's
// variables. Files and Positions are filled when given. Raises VelmoraError (see Expand).
QString GenerateForm(TFormDocument &doc, TNameValueTable *files, TEventPositions *positions);

// The output folder with a trailing separator: the form's folder joined with the output
// folder text; Create makes missing folders. Raises VelmoraError for a text that leaves the
// form's folder.
QString GeneratedOutputFolder(TFormDocument &doc, bool create);
// The generated file names of a file table, in its order. Raises VelmoraError for an ending
// that would not make a plain file name, or one that names the form file itself.
QStringList GeneratedFileNames(TFormDocument &doc, const TNameValueTable &files, bool create);

// Writes every generated file (after the form file itself was saved) and returns their
// names; nothing without a file name or without file directives. Every file's text is
// generated and converted to the file system's encoding before the first one is written.
QStringList WriteGeneratedFiles(TFormDocument &doc);
// Deletes the generated files of the form as it is now (before its root kind changes).
void DeleteGeneratedFiles(TFormDocument &doc);
// ClearMarks of Checker for every generated file; a form that cannot be generated has none.
void ClearGeneratedMarks(TFormDocument &doc, TBaseSyntax *checker);
// Generated file 0 when the form generates a file, else the form file.
QString GetBrowserFileName(TFormDocument &doc);

// Where line EditorLine (1-based) of an event's code lies in the generated files.
struct TEventLocation {
    bool Found = false;
    QString FileName; // full name in the output folder
    int Line = 0; // 1-based
    QString FileText; // the generated text of that file
};
TEventLocation LocateEventCode(TFormDocument &doc, const TVisualInstance *instance,
                               const QString &eventName, int editorLine, const QString &text,
                               const TNameValueTable &files, const TEventPositions &positions);
