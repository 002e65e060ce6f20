// Indentation of a freshly opened line, copied from the line above it.
// Pure text logic so it is tested without an editor widget.
#pragma once
#include <QString>

struct TAutoIndentResult {
    QString newLine; // indentation + the line's own text without surrounding blanks
    int caretColumn = 1; // 1-based; a tab counts the tab width, any other character one
};

// previousLine: the line where Enter was pressed; currentLine: the new line as it stands
// (it may hold the text that was after the caret). Neither includes its line break.
TAutoIndentResult ComputeAutoIndent(const QString &previousLine, const QString &currentLine,
                                    int tabWidth);
