// "velmora --makefile FOLDER": generates a folder's Makefile and Makefile.dep without a window,
// the same way the file tree's command does.
#pragma once
#include <QString>
#include <QTextStream>

// Reports what it wrote on Out and the names Makefile.dep left out on Err; 0 on success, else
// a message on Err and 1 (2 for a missing folder argument). Reads the C/C++ settings: start
// the settings store first.
int RunMakefileCommand(const QString &folder, QTextStream &out, QTextStream &err);
