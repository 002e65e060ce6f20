// Declarations of a C/C++ text for the code browser: the element record the browsers of
// every language hand to the popup, and the scanner that finds them in C and C++ sources.
#pragma once
#include <QList>
#include <QString>

// Element colours, 0x00BBGGRR like every colour in the settings; Default is the list's own
// text colour.
namespace CodeMarkColor {
enum : int { Default = 0, Green = 0x8000, Lime = 0xFF00 };
}

// One element of the code browser: a stretch of the parsed text shown as one line.
struct TCodeMark {
    QString Suffix; // appended after the element's text, such as "...}"
    int StartPos = 0; // offset of the first character (0-based)
    int EndPos = 0; // offset just after the last character
    int BodyEnd = 0; // offset just after a routine body; 0 when there is none
    int Level = 0; // nesting depth; negative levels are shown like 0
    int Color = CodeMarkColor::Default;
    bool Bold = false;

    bool operator==(const TCodeMark &) const = default;
};

// Namespaces, extern blocks, types, access labels, declarations, routine headers (bodies
// skipped) and preprocessor lines, in text order. Every element's text runs from the end of
// the one before, so comments and blank lines in between belong to the next element. Never
// fails: unbalanced braces only change levels, and every skip stops at the end of the text
// (or at a NUL character, which ends it).
QList<TCodeMark> ScanCppDeclarations(const QString &text);
