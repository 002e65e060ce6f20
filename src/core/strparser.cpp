// A forward-only scanner that picks structures out of source text without a grammar.
#include "core/strparser.h"

TStrParser::TStrParser(const QString &text) : Text(text)
{
    int nul = Text.indexOf(QChar(0));
    if (nul >= 0)
        Text.truncate(nul);
}

int TStrParser::FindFirstOf(const QStringList &values, bool advance)
{
    if (Eof)
        return -1;
    int best = -1;
    int bestPos = -1;
    for (int i = 0; i < values.size(); ++i) {
        if (values[i].isEmpty())
            continue;
        int pos = Text.indexOf(values[i], Position);
        if (pos < 0)
            continue;
        // Later entries are looked for only in the text before the best occurrence, so
        // they must end there: a tie or an overlap keeps the earlier entry.
        if (best < 0 || pos + int(values[i].size()) <= bestPos) {
            best = i;
            bestPos = pos;
        }
    }
    if (advance) {
        if (best < 0)
            Eof = true;
        else
            Position = bestPos + int(values[best].size());
    }
    return best;
}

void TStrParser::ReadUntil(const QString &delimiter, QString &part)
{
    if (Eof)
        return;
    int pos = delimiter.isEmpty() ? -1 : Text.indexOf(delimiter, Position);
    if (pos < 0) {
        part = Text.mid(Position);
        Position = int(Text.size());
        Eof = true;
        return;
    }
    int end = pos + int(delimiter.size());
    part = Text.mid(Position, end - Position);
    Position = end;
}

void TStrParser::Skip(const QString &delimiter)
{
    if (Eof)
        return;
    int pos = delimiter.isEmpty() ? -1 : Text.indexOf(delimiter, Position);
    if (pos < 0)
        Eof = true;
    else
        Position = pos + int(delimiter.size());
}

bool StartsWith(const QChar *p, const QString &prefix)
{
    for (int i = 0; i < prefix.size(); ++i) {
        if (p[i].isNull() || p[i] != prefix[i])
            return false;
    }
    return true;
}

bool StartsWith(const QString &text, int offset, const QString &prefix)
{
    if (prefix.isEmpty())
        return true;
    if (offset < 0 || offset >= text.size())
        return false;
    return StartsWith(text.constData() + offset, prefix);
}
