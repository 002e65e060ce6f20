// Indentation of a freshly opened line, copied from the line above it.
#include "editors/autoindent.h"

#include <algorithm>

namespace {

bool IsIndentChar(QChar c)
{
    return c == QLatin1Char('\t') || c == QLatin1Char('\b') || c == QLatin1Char(' ');
}

// Blanks and control characters, as a classic Trim sees them (not Unicode spaces).
bool IsTrimmed(QChar c) { return c.unicode() <= 0x20; }

} // namespace

TAutoIndentResult ComputeAutoIndent(const QString &previousLine, const QString &currentLine,
                                    int tabWidth)
{
    // A zero width would make the space-run pattern empty.
    const int width = std::max(1, tabWidth);

    qsizetype n = 0;
    while (n < previousLine.size() && IsIndentChar(previousLine.at(n)))
        ++n;
    QString indent = previousLine.left(n);
    indent.replace(QString(width, QLatin1Char(' ')), QStringLiteral("\t"));

    qsizetype begin = 0;
    qsizetype end = currentLine.size();
    while (begin < end && IsTrimmed(currentLine.at(begin)))
        ++begin;
    while (end > begin && IsTrimmed(currentLine.at(end - 1)))
        --end;

    int column = 1;
    for (QChar c : std::as_const(indent))
        column += c == QLatin1Char('\t') ? width : 1;

    return {indent + currentLine.mid(begin, end - begin), column};
}
