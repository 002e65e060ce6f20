/*
 * Moves a position through source text so that braces and stop characters inside comments and
 * literals do not count. SkipBlock and SkipPast share one loop: a character that opens a literal
 * goes to SkipQuoted, a slash to SkipSlash, and only what is left is examined. The skips stop at
 * m_end, so an unclosed comment, literal or block ends there.
 */
#include "editors/sourcecursor.h"

#include "core/strparser.h"

#include <algorithm>

namespace {
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
} // namespace

bool TSourceCursor::WholeWord(const QString &word) const
{
    if (!StartsWith(m_text, m_pos, word))
        return false;
    if (m_pos > 0 && IsWordChar(m_text[m_pos - 1]))
        return false;
    return !IsWordChar(At(m_pos + int(word.size())));
}

void TSourceCursor::SkipQuoted()
{
    const QChar quote = m_text[m_pos];
    if (quote == QLatin1Char('\'')) {
        // Walks back to the start of the word before the apostrophe: in 1'000 it starts with the
        // digit 1, so only the apostrophe is passed; in u'a' it starts with u, so a literal
        // begins.
        int start = m_pos;
        while (start > 0 && IsWordChar(m_text[start - 1]))
            --start;
        if (start < m_pos && m_text[start].isDigit()) {
            ++m_pos;
            return;
        }
    }
    ++m_pos;
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\\')) {
            // The escaped character goes with its backslash, so an escaped quote does not close
            // the literal.
            m_pos = std::min(m_pos + 2, m_end);
            continue;
        }
        ++m_pos;
        if (c == quote || c == QLatin1Char('\n'))
            return;
    }
}

void TSourceCursor::SkipSlash()
{
    const QChar next = At(m_pos + 1);
    if (next == QLatin1Char('*')) {
        const bool doc = m_rules.DocCommentStart && At(m_pos + 2) == QLatin1Char('*');
        const int from = std::min(m_pos + (doc ? 3 : 2), m_end);
        const int close = int(m_text.indexOf(QLatin1String("*/"), from));
        // A closing mark that reaches beyond m_end counts as missing.
        m_pos = close < 0 || close + 2 > m_end ? m_end : close + 2;
    } else if (next == QLatin1Char('/')) {
        const int lf = int(m_text.indexOf(QLatin1Char('\n'), m_pos + 2));
        m_pos = lf < 0 || lf >= m_end ? m_end : lf + 1;
    } else {
        ++m_pos;
    }
}

void TSourceCursor::SkipBlock()
{
    // The caller has already passed the opening brace, hence 1.
    int depth = 1;
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (OpensLiteral(c)) {
            SkipQuoted();
        } else if (c == QLatin1Char('/')) {
            SkipSlash();
        } else {
            ++m_pos;
            if (c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char('}') && --depth == 0)
                return;
        }
    }
}

void TSourceCursor::SkipPast(QLatin1String stops)
{
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (OpensLiteral(c)) {
            SkipQuoted();
        } else if (c == QLatin1Char('/')) {
            SkipSlash();
        } else {
            ++m_pos;
            if (stops.contains(c))
                return;
        }
    }
}

void TSourceCursor::ToLineEnd()
{
    while (m_pos < m_end && m_text[m_pos] != QLatin1Char('\n'))
        ++m_pos;
}
