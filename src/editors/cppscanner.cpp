// The C/C++ declaration scanner of the code browser: a single forward pass without a
// grammar that only tracks strings, comments, braces and a few keywords.
#include "editors/cppscanner.h"

#include "editors/sourcecursor.h"

#include <algorithm>
#include <vector>

namespace {

// The text ends at its first NUL, as the editor component's text does.
int TextEnd(const QString &text)
{
    const int nul = int(text.indexOf(QChar(0)));
    return nul < 0 ? int(text.size()) : nul;
}

class TCppScanner : TSourceCursor {
public:
    explicit TCppScanner(const QString &text)
        : TSourceCursor(text, TextEnd(text), {QLatin1String("\"'"), false})
    {
    }

    QList<TCodeMark> Run();

private:
    enum class State { None, Scope, Routine, Type };

    void SkipPastSemicolon() { SkipPast(QLatin1String(";")); }
    void Directive();
    void AccessLabel(int keywordLength);
    void OpeningBrace();
    void ClosingBrace();
    void Emit(bool bold, int color, int level, const QString &suffix = QString());

    int m_segment = 0;
    int m_level = 0;
    State m_state = State::None;
    std::vector<bool> m_scopes{false}; // true: a type body, false: a namespace or extern block
    QList<TCodeMark> m_marks;
};

void TCppScanner::Emit(bool bold, int color, int level, const QString &suffix)
{
    TCodeMark mark;
    mark.Suffix = suffix;
    mark.StartPos = m_segment;
    mark.EndPos = m_pos;
    mark.Level = level;
    mark.Color = color;
    mark.Bold = bold;
    m_marks.append(mark);
    m_segment = m_pos;
    m_state = State::None;
}

// Lists the directive's first line only; a line comment inside it carries the directive on
// to the end of the next line, as the comment takes its line feed with it.
void TCppScanner::Directive()
{
    bool continued = false;
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\n')) {
            ++m_pos;
            if (continued)
                m_segment = m_pos;
            else
                Emit(false, CodeMarkColor::Green, 0);
            if (m_pos >= m_end)
                break;
            return;
        }
        if (c == QLatin1Char('/')) {
            SkipSlash();
        } else if (c == QLatin1Char('\\')) {
            if (At(m_pos + 1) == QLatin1Char('\\')) {
                m_pos = std::min(m_pos + 3, m_end);
                continue;
            }
            // Carriage returns count as blanks so that CR LF files continue lines too.
            int after = m_pos + 1;
            while (At(after) == QLatin1Char(' ') || At(after) == QLatin1Char('\t')
                   || At(after) == QLatin1Char('\r'))
                ++after;
            if (At(after) == QLatin1Char('\n')) {
                if (!continued)
                    Emit(false, CodeMarkColor::Green, 0);
                continued = true;
                m_pos = after + 1;
                m_segment = m_pos; // continuation lines are not listed
            } else {
                ++m_pos;
            }
        } else {
            ++m_pos;
        }
    }
    Emit(false, CodeMarkColor::Green, 0);
}

void TCppScanner::AccessLabel(int keywordLength)
{
    m_pos += keywordLength;
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('/')) {
            SkipSlash();
        } else {
            ++m_pos;
            if (c == QLatin1Char(':'))
                break;
        }
    }
    Emit(true, CodeMarkColor::Default, m_level);
}

void TCppScanner::OpeningBrace()
{
    ++m_pos;
    switch (m_state) {
    case State::None: // initialisers and enumerations
        SkipBlock();
        SkipPastSemicolon();
        Emit(false, CodeMarkColor::Default, m_level);
        break;
    case State::Routine:
        Emit(false, CodeMarkColor::Default, m_level, QStringLiteral("...}"));
        SkipBlock();
        m_segment = m_pos;
        m_marks.last().BodyEnd = m_pos;
        break;
    case State::Scope:
    case State::Type: {
        const bool type = m_state == State::Type;
        Emit(true, CodeMarkColor::Default, m_level);
        ++m_level;
        m_scopes.push_back(type);
        break;
    }
    }
}

// A surplus brace at the outermost level pops the bottom marker (listing a level -1
// element); later surplus braces list nothing.
void TCppScanner::ClosingBrace()
{
    ++m_pos;
    if (m_scopes.empty())
        return;
    if (m_scopes.back()) // a type body ends with its declarators: "} a, *b;"
        SkipPastSemicolon();
    --m_level;
    Emit(true, CodeMarkColor::Default, m_level);
    m_scopes.pop_back();
}

QList<TCodeMark> TCppScanner::Run()
{
    static const QString kClass = QStringLiteral("class");
    static const QString kStruct = QStringLiteral("struct");
    static const QString kUnion = QStringLiteral("union");
    static const QString kExtern = QStringLiteral("extern");
    static const QString kNamespace = QStringLiteral("namespace");
    static const QString kAccess[] = {QStringLiteral("public"), QStringLiteral("protected"),
                                      QStringLiteral("private")};

    // A keyword only changes the state; its other letters are scanned as ordinary text.
    auto typeOrScope = [this](const QString &word, State state, bool notInRoutine) {
        if ((!notInRoutine || m_state != State::Routine) && WholeWord(word))
            m_state = state;
        ++m_pos;
    };

    while (m_pos < m_end) {
        switch (m_text[m_pos].unicode()) {
        case '"':
        case '\'':
            SkipQuoted();
            break;
        case '#':
            Directive();
            break;
        case '(':
            m_state = State::Routine;
            ++m_pos;
            break;
        case '/':
            SkipSlash();
            break;
        case ';':
            ++m_pos;
            Emit(false, CodeMarkColor::Default, m_level);
            break;
        case 'c':
            typeOrScope(kClass, State::Type, true);
            break;
        case 's':
            typeOrScope(kStruct, State::Type, true);
            break;
        case 'u':
            typeOrScope(kUnion, State::Type, true);
            break;
        case 'e':
            typeOrScope(kExtern, State::Scope, false);
            break;
        case 'n':
            typeOrScope(kNamespace, State::Scope, false);
            break;
        case 'p': {
            const QString *label = nullptr;
            if (m_state != State::Type) {
                for (const QString &word : kAccess) {
                    if (WholeWord(word)) {
                        label = &word;
                        break;
                    }
                }
            }
            if (label)
                AccessLabel(int(label->size()));
            else
                ++m_pos;
            break;
        }
        case '{':
            OpeningBrace();
            break;
        case '}':
            ClosingBrace();
            break;
        default:
            ++m_pos;
        }
    }
    return m_marks;
}

} // namespace

QList<TCodeMark> ScanCppDeclarations(const QString &text) { return TCppScanner(text).Run(); }
