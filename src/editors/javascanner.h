// Declarations of a Java text for the code browser, and the words the completion list offers.
// No widgets: the Java page hands the results to the popup and the editor.
#pragma once
#include "editors/cppscanner.h"

#include <QList>
#include <QString>
#include <QStringList>

// Package and import lines, annotations (lime before the first type, green inside types),
// type headers and closing braces (bold), fields, constants and abstract methods, method
// headers with their bodies skipped ("...}") and initialisers with a block ("...};"), in text
// order. Every
// element's text runs from the end of the one before. Elements before the first type have
// level -1. Never fails: unbalanced braces only change levels.
QList<TCodeMark> ScanJavaDeclarations(const QString &text);

struct TJavaCompletion {
    QStringList Items; // sorted, each once
    int PrefixLength = 0; // characters before the caret that the chosen item replaces
};

// What Ctrl+Space offers at CaretOffset: the identifiers of the text's code (strings, character
// literals and comments left out) and the Java keywords, those that start with the identifier
// part before the caret. The word being typed at the caret is not offered for itself.
TJavaCompletion JavaCompletionItems(const QString &text, int caretOffset);
