// "velmora --generate FORM.vform": writes a form's generated files without a window, as saving
// the form in the designer does.
#pragma once
#include <QString>
#include <QTextStream>

// Prints the written files on Out, what the form's set lacks and the values it refused on Err;
// 0 on success, else a message on Err and 1 (2 for a missing argument). Start the settings
// and translations first.
int RunGenerateCommand(const QString &formFile, QTextStream &out, QTextStream &err);
