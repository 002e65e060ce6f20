// What the declaration scanners of the code browser share: a position in a source text that
// steps over comments, literals and balanced braces without a grammar.
#pragma once
#include <QLatin1String>
#include <QString>

class TSourceCursor {
public:
    struct Rules {
        // The characters that open a literal running to the same character or the line's end.
        QLatin1String Quotes;
        // "/**/" opens a documentation comment that its own "*/" does not close.
        bool DocCommentStart = false;
    };

protected:
    TSourceCursor(const QString &text, int end, Rules rules)
        : m_text(text), m_end(end), m_rules(rules)
    {
    }

    QChar At(int i) const { return i < m_end ? m_text[i] : QChar(0); }
    // The word stands at the position, not inside a longer word.
    bool WholeWord(const QString &word) const;
    bool OpensLiteral(QChar c) const { return m_rules.Quotes.contains(c); }
    // From an opening quote to the closing one or the end of the line; a quote inside a number
    // (1'000) is a digit separator and only steps over.
    void SkipQuoted();
    // At a slash: past a comment, or past the lone slash.
    void SkipSlash();
    // Just after an opening brace: past its matching closing brace.
    void SkipBlock();
    // Past the next of the stop characters outside comments and literals.
    void SkipPast(QLatin1String stops);
    void ToLineEnd();

    const QString &m_text;
    int m_end;
    int m_pos = 0;

private:
    Rules m_rules;
};
