// The Java declaration scanner of the code browser: one forward pass that tracks comments,
// strings, braces and the type keywords, and the word list of the completion.
#include "editors/javascanner.h"

#include "editors/sourcecursor.h"

#include <QSet>
#include <algorithm>

namespace {

class TJavaScanner : TSourceCursor {
public:
    explicit TJavaScanner(const QString &text)
        : TSourceCursor(text, int(text.size()), {QLatin1String("\""), true})
    {
    }

    QList<TCodeMark> Run();

private:
    // What the next opening brace means: Type opens a body to be scanned for members, Initializer
    // a value to be skipped, None a routine or other block to be skipped.
    enum class State { None, Type, Initializer };

    // Past the next comma or semicolon.
    void SkipPastSeparator() { SkipPast(QLatin1String(",;")); }
    void TypeBody();
    void OpeningBrace();
    void Emit(bool bold, int color, const QString &suffix = QString());

    // Start of the text not yet given to an element. It moves only in Emit and after a skipped
    // body, so whatever the scanner steps over in between becomes part of the next element.
    int m_segment = 0;
    // Starts at -1 because TypeBody raises it on entry: the header of an outermost type gets 0 and
    // its members 1. Package and import lines keep -1.
    int m_level = -1;
    State m_state = State::None;
    QList<TCodeMark> m_marks;
};

void TJavaScanner::Emit(bool bold, int color, const QString &suffix)
{
    TCodeMark mark;
    mark.Suffix = suffix;
    mark.StartPos = m_segment;
    mark.EndPos = m_pos;
    mark.Level = m_level;
    mark.Color = color;
    mark.Bold = bold;
    m_marks.append(mark);
    m_segment = m_pos;
    // Each element ends the current meaning, so an "=" or a type keyword cannot affect the brace
    // of a later declaration.
    m_state = State::None;
}

void TJavaScanner::OpeningBrace()
{
    // The brace is passed before Emit, so it belongs to the header's text.
    ++m_pos;
    switch (m_state) {
    case State::Type:
        Emit(true, CodeMarkColor::Default);
        // Calls back into the member loop, one call for each nested type; it returns after the
        // matching brace or at the end of the text.
        TypeBody();
        break;
    case State::Initializer:
        Emit(false, CodeMarkColor::Default, QStringLiteral("...};"));
        SkipBlock();
        // The declaration goes on after the block, so the skip runs past its comma or semicolon.
        // For "int[] a = {1, 2};" the element ends after the opening brace, and BodyEnd lies after
        // the semicolon.
        SkipPastSeparator();
        m_segment = m_pos;
        m_marks.last().BodyEnd = m_pos;
        break;
    case State::None:
        Emit(false, CodeMarkColor::Default, QStringLiteral("...}"));
        SkipBlock();
        m_segment = m_pos;
        // The last mark is still the header emitted above, since skipping a block adds none.
        m_marks.last().BodyEnd = m_pos;
        break;
    }
}

// Entered at a type keyword, which it meets again: the header up to the brace is emitted at
// the enclosing level, the members one deeper.
void TJavaScanner::TypeBody()
{
    static const QString kClass = QStringLiteral("class");
    static const QString kEnum = QStringLiteral("enum");
    static const QString kInterface = QStringLiteral("interface");
    // For "class A { class B { } }" the header of A gets level 0 and that of B level 1. The
    // closing brace of B is emitted at 1 and that of A at 0, so each one lines up with its header.
    ++m_level;
    while (m_pos < m_end) {
        switch (m_text[m_pos].unicode()) {
        case '"':
            SkipQuoted();
            break;
        case '(':
            // A parameter list shows that the next brace opens a routine body, not a type. After
            // "=" the parenthesis belongs to the value, as in "x = new T() { ... };", and the
            // initializer must stay in force.
            if (m_state != State::Initializer)
                m_state = State::None;
            ++m_pos;
            break;
        case '/':
            SkipSlash();
            break;
        case ';':
            ++m_pos;
            Emit(false, CodeMarkColor::Default);
            break;
        case '=':
            m_state = State::Initializer;
            ++m_pos;
            break;
        case '@':
            ++m_pos;
            while (m_pos < m_end
                   && (m_text[m_pos] == QLatin1Char(' ') || m_text[m_pos] == QLatin1Char('\t')
                       || m_text[m_pos] == QLatin1Char('\b')))
                ++m_pos;
            // An annotation type is a type like the others. Any other annotation becomes an
            // element of its own up to the end of the line.
            if (WholeWord(kInterface)) {
                m_state = State::Type;
            } else {
                ToLineEnd();
                Emit(false, CodeMarkColor::Green);
                // Emit has already moved m_segment, so the character stepped over here still opens
                // the next element's text.
                if (m_pos < m_end)
                    ++m_pos;
            }
            break;
        case 'c':
        case 'e':
        case 'i':
            if (WholeWord(kClass) || WholeWord(kEnum) || WholeWord(kInterface))
                m_state = State::Type;
            ++m_pos;
            break;
        case '{':
            OpeningBrace();
            break;
        case '}':
            ++m_pos;
            // Lowered before Emit, so the closing brace is shown at the level of the header.
            --m_level;
            Emit(true, CodeMarkColor::Default);
            return;
        default:
            ++m_pos;
        }
    }
}

QList<TCodeMark> TJavaScanner::Run()
{
    static const QString kClass = QStringLiteral("class");
    static const QString kEnum = QStringLiteral("enum");
    static const QString kInterface = QStringLiteral("interface");
    while (m_pos < m_end) {
        switch (m_text[m_pos].unicode()) {
        case '/':
            // Only a slash that opens a comment is handed to SkipSlash; a lone one is passed as
            // plain text.
            if (At(m_pos + 1) == QLatin1Char('*') || At(m_pos + 1) == QLatin1Char('/'))
                SkipSlash();
            else
                ++m_pos;
            break;
        case ';':
            ++m_pos;
            Emit(false, CodeMarkColor::Default);
            break;
        case '@':
            ToLineEnd();
            Emit(false, CodeMarkColor::Lime);
            if (m_pos < m_end)
                ++m_pos;
            break;
        case 'c':
        case 'e':
        case 'i':
            if (WholeWord(kClass) || WholeWord(kEnum) || WholeWord(kInterface))
                TypeBody();
            else
                ++m_pos;
            break;
        default:
            ++m_pos;
        }
    }
    // Text after the last element, such as a closing comment, gets no mark.
    return m_marks;
}

const QStringList &JavaKeywords()
{
    static const QStringList words{
        "abstract",  "assert",       "boolean", "break",      "byte",    "case",       "catch",
        "char",      "class",        "const",   "continue",   "default", "do",         "double",
        "else",      "enum",         "extends", "false",      "final",   "finally",    "float",
        "for",       "goto",         "if",      "implements", "import",  "instanceof", "int",
        "interface", "long",         "native",  "new",        "null",    "package",    "private",
        "protected", "public",       "return",  "short",      "static",  "strictfp",   "super",
        "switch",    "synchronized", "this",    "throw",      "throws",  "transient",  "true",
        "try",       "var",          "void",    "volatile",   "while"};
    return words;
}

bool IsIdentifierStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
bool IsIdentifierPart(QChar c) { return IsIdentifierStart(c) || c.isDigit(); }

} // namespace

QList<TCodeMark> ScanJavaDeclarations(const QString &text) { return TJavaScanner(text).Run(); }

TJavaCompletion JavaCompletionItems(const QString &text, int caretOffset)
{
    const int end = int(text.size());
    // An offset outside the text is moved to its nearest end, so the backward search below stays
    // within the text.
    const int caret = std::clamp(caretOffset, 0, end);
    int wordStart = caret;
    while (wordStart > 0 && IsIdentifierPart(text[wordStart - 1]))
        --wordStart;
    // With "int count; co" and the caret at 13, the word starts at 11 and the prefix is "co". The
    // result is const, continue and count, with a PrefixLength of 2. An empty prefix matches each
    // collected word.
    const QString prefix = text.mid(wordStart, caret - wordStart);

    // A set, so a name used many times, or one equal to a keyword, is offered once.
    QSet<QString> words;
    for (const QString &k : JavaKeywords())
        words.insert(k);
    int pos = 0;
    while (pos < end) {
        const QChar c = text[pos];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            // Strings and character literals end at their quote or the line's end.
            ++pos;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. That step may carry the position past the end, which is why each read is
            // guarded by a comparison with end.
            while (pos < end && text[pos] != c && text[pos] != QLatin1Char('\n'))
                pos += text[pos] == QLatin1Char('\\') ? 2 : 1;
            ++pos;
        } else if (c == QLatin1Char('/') && pos + 1 < end && text[pos + 1] == QLatin1Char('*')) {
            const int close = int(text.indexOf(QLatin1String("*/"), pos + 2));
            // A comment that is not closed takes the rest of the text, and its words are not
            // offered.
            pos = close < 0 ? end : close + 2;
        } else if (c == QLatin1Char('/') && pos + 1 < end && text[pos + 1] == QLatin1Char('/')) {
            const int lf = int(text.indexOf(QLatin1Char('\n'), pos + 2));
            pos = lf < 0 ? end : lf + 1;
        } else if (IsIdentifierStart(c)) {
            const int start = pos;
            while (pos < end && IsIdentifierPart(text[pos]))
                ++pos;
            // The word at the caret is left out, or a half-typed name would be offered as its own
            // completion. The same word elsewhere in the text still counts.
            if (start != wordStart)
                words.insert(text.mid(start, pos - start));
        } else if (c.isDigit()) {
            // Numbers such as 0x1F or 1e5 hold letters that are no identifiers.
            while (pos < end && (IsIdentifierPart(text[pos]) || text[pos] == QLatin1Char('.')))
                ++pos;
        } else {
            ++pos;
        }
    }
    TJavaCompletion result;
    result.PrefixLength = caret - wordStart;
    for (const QString &w : std::as_const(words))
        if (w.startsWith(prefix))
            result.Items << w;
    // A set has no fixed order; sorting gives the list the same order each time.
    std::sort(result.Items.begin(), result.Items.end());
    return result;
}
