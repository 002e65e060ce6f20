// "velmora --check FILE...": the background checkers run from the command line, without a
// window, their marks printed in the gcc style that editors and scripts understand.
#pragma once
#include <QStringList>
#include <QTextStream>

// Checks each file that has a checker (by extension; others are skipped silently) with the
// IDE's settings and tools, and prints one line per mark of that file to Out:
//   FILE:LINE: error: TEXT    or    FILE:LINE: warning: TEXT
// FILE as given on the command line. TEXT is the tool's line less what the line above
// already says: javac's leading "FILE:LINE: KIND:" and PHP's leading "PHP " and trailing
// " in FILE on line N" are dropped ("error: Parse error: syntax error, ..." keeps PHP's own
// label); a line in neither form is printed whole.
// A tool that ends in failure without leaving an error mark on the file has its output
// copied to Err, so nothing it said is lost.
// Result: 2 when a file could not be checked (missing file, tool not started, tool crashed,
// no end within BoundSeconds per file), else 1 when an error was found, else 0.
int RunCheckCommand(const QStringList &files, QTextStream &out, QTextStream &err,
                    int boundSeconds = 120);
