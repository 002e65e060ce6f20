// A forward-only scanner that picks structures out of source text without a grammar.
// Plain, case-sensitive substring searches; a NUL character ends the text.
#pragma once
#include <QString>
#include <QStringList>

class TStrParser {
public:
    explicit TStrParser(const QString &text);

    // Index of the search text occurring earliest after Position (the earlier list entry
    // wins a tie), -1 when none. With advance: Position moves past it, or Eof is set.
    int FindFirstOf(const QStringList &values, bool advance);
    // Part = text up to and including the delimiter, Position past it; without one, the
    // rest of the text and Eof. Part is untouched while Eof is set.
    void ReadUntil(const QString &delimiter, QString &part);
    void Skip(const QString &delimiter);

    bool Eof = false;
    int Start = 0;
    int Position = 0;
    QString Text;
};

// True when text at p begins with prefix (an empty prefix always matches); case-sensitive.
bool StartsWith(const QChar *p, const QString &prefix);
// The same for a string and an offset (offset past the end: only the empty prefix matches).
bool StartsWith(const QString &text, int offset, const QString &prefix);
