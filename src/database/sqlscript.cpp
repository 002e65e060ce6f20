// A scanner that knows just enough SQL to find statement ends: quoted texts, quoted names,
// "--" and "/* */" comments and PostgreSQL's $tag$ bodies may hold the terminator.
#include "database/sqlscript.h"

#include "core/errors.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// What the scanner is inside of. The state lives on from one line to the next, except LineComment,
// which Feed ends with the line.
enum class TState { Normal, Single, Double, LineComment, BlockComment, Dollar };

struct TDirective {
    QString Word; // upper case, with the "#"
    QString Name; // upper case
};

// Recognises a directive whatever its case or indent: "  #ifdef pg" gives Word "#IFDEF" and Name
// "PG". Other lines starting with "#" return false, leave d untouched and are treated as SQL. A
// missing name comes back empty.
bool ParseDirective(const QString &line, TDirective &d)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('#')))
        return false;
    const QStringList parts = t.split(QRegularExpression(QStringLiteral("\\s+")),
                                      Qt::SkipEmptyParts);
    static const QStringList words = {"#IFDEF",  "#IFNDEF", "#ELSE",    "#ENDIF",
                                      "#DEFINE", "#UNDEF",  "#UNDEFINE"};
    const QString word = parts.value(0).toUpper();
    if (!words.contains(word))
        return false;
    d.Word = word;
    d.Name = parts.value(1).toUpper();
    return true;
}

// Collects statements from lines fed in order. Feed calls Finish at each terminator, and the
// caller must call it once more at the end for a last statement without one.
class TSplitter {
public:
    QList<TScriptStatement> Out;

    void Feed(const QString &line, int lineNo)
    {
        int i = 0;
        const int n = line.size();
        while (i < n) {
            const QChar c = line[i];
            switch (m_state) {
            case TState::LineComment:
                i = n;
                continue;
            case TState::BlockComment:
                if (line.mid(i, 2) == QLatin1String("*/")) {
                    m_text += QLatin1String("*/");
                    i += 2;
                    m_state = TState::Normal;
                    continue;
                }
                break;
            case TState::Single:
                if (c == QLatin1Char('\''))
                    m_state = TState::Normal; // '' reads as two strings in a row: the same
                break;
            case TState::Double:
                if (c == QLatin1Char('"'))
                    m_state = TState::Normal;
                break;
            case TState::Dollar:
                // Only the tag that opened the body closes it, so a "$$" inside a "$body$" text is
                // plain content.
                if (line.mid(i, m_dollarTag.size()) == m_dollarTag) {
                    m_text += m_dollarTag;
                    i += m_dollarTag.size();
                    m_state = TState::Normal;
                    continue;
                }
                break;
            case TState::Normal:
                // Tested in the Normal state alone, so a terminator in a string, comment or body
                // does not end the statement. While the terminator is "^", a ";" is ordinary text,
                // which lets a procedure body hold several commands.
                if (line.mid(i, m_term.size()).compare(m_term, Qt::CaseInsensitive) == 0) {
                    Finish();
                    i += m_term.size();
                    continue;
                }
                // The comment stays in the statement's text, but a terminator inside it is not
                // looked at.
                if (line.mid(i, 2) == QLatin1String("--")) {
                    m_text += line.mid(i);
                    m_state = TState::LineComment;
                    i = n;
                    continue;
                }
                if (line.mid(i, 2) == QLatin1String("/*")) {
                    m_text += QLatin1String("/*");
                    i += 2;
                    m_state = TState::BlockComment;
                    continue;
                }
                // Comment openings leave the loop body before this call, so a comment by itself
                // sets neither m_hasCode nor m_line.
                Begin(lineNo);
                if (c == QLatin1Char('\''))
                    m_state = TState::Single;
                else if (c == QLatin1Char('"'))
                    m_state = TState::Double;
                else if (c == QLatin1Char('$') && (i == 0 || !IsWord(line[i - 1]))) {
                    static const QRegularExpression tag(QStringLiteral("^\\$[A-Za-z_]*\\$"));
                    const auto m = tag.match(QStringView(line).mid(i));
                    if (m.hasMatch()) {
                        m_dollarTag = m.captured(0);
                        m_text += m_dollarTag;
                        i += m_dollarTag.size();
                        m_state = TState::Dollar;
                        continue;
                    }
                }
                break;
            }
            if (m_state != TState::LineComment)
                m_text += c;
            ++i;
        }
        if (m_state == TState::LineComment)
            m_state = TState::Normal;
        // Puts back the line break that splitting the script removed, so bodies and strings over
        // several lines keep their layout.
        m_text += QLatin1Char('\n');
    }

    // Ends the current statement and clears the state for the next, even when there is nothing to
    // output. A piece without code, such as a lone comment, is dropped.
    void Finish()
    {
        const QString text = m_text.trimmed();
        const int line = m_line;
        m_text.clear();
        m_line = 0;
        if (!m_hasCode)
            return;
        m_hasCode = false;
        static const QRegularExpression setTerm(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QString code = StripComments(text);
        // SET TERM is an order to the splitter and is not output. "SET TERM ^ ;" arrives without
        // its ";" and makes "^" the terminator; later "SET TERM ; ^" ends at "^" and brings ";"
        // back.
        if (const auto m = setTerm.match(code); m.hasMatch()) {
            m_term = m.captured(1);
            return;
        }
        Out.append({text, line, commit.match(code).hasMatch()});
        if (Out.last().Commit)
            Out.last().Text = code;
    }

    // Tells SplitScript that the next line continues a quoted text, comment or body, where a line
    // like "#ELSE" is content. LineComment is left out because it cannot outlast a line.
    bool Inside() const
    {
        return m_state == TState::BlockComment || m_state == TState::Single
               || m_state == TState::Double || m_state == TState::Dollar;
    }

private:
    static bool IsWord(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
    // Only the first call for a statement stores the line; Finish resets the mark.
    void Begin(int lineNo)
    {
        if (!m_hasCode)
            m_line = lineNo;
        m_hasCode = true;
    }
    // Only to recognise SET TERM and COMMIT, which may carry a comment.
    static QString StripComments(const QString &text)
    {
        // This pattern knows nothing of quotes and also cuts a "--" inside a string. The result
        // therefore serves for matching, and replaces the text of a commit alone.
        static const QRegularExpression comments(QStringLiteral("--[^\\n]*|/\\*.*?\\*/"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        QString s = text;
        s.remove(comments);
        return s.simplified();
    }

    TState m_state = TState::Normal;
    QString m_term = QStringLiteral(";");
    QString m_dollarTag;
    QString m_text;
    int m_line = 0;
    bool m_hasCode = false;
};

} // namespace

// Applies the conditional directives line by line and feeds the lines that remain to the splitter.
// Names are compared in upper case. Unbalanced directives raise VelmoraError, and no statements
// are returned then.
QList<TScriptStatement> SplitScript(const QString &script, const QSet<QString> &defines)
{
    QSet<QString> defined;
    for (const QString &d : defines)
        defined.insert(d.toUpper());
    // One open #IFDEF or #IFNDEF. Outer is remembered so that an #ELSE inside a skipped branch
    // cannot switch lines on.
    struct TLevel {
        bool Active; // lines of this branch run
        bool Outer; // the enclosing level runs
        bool Else = false;
    };
    QList<TLevel> levels;
    auto active = [&] { return levels.isEmpty() || levels.last().Active; };
    TSplitter splitter;
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Lines may end in CR LF; the split took the LF, and the CR would otherwise end up in the
        // statement.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        TDirective d;
        if (!splitter.Inside() && ParseDirective(line, d)) {
            const int lineNo = i + 1;
            if (d.Word == QLatin1String("#IFDEF") || d.Word == QLatin1String("#IFNDEF")) {
                const bool has = defined.contains(d.Name);
                const bool outer = active();
                levels.append({outer && (d.Word == QLatin1String("#IFDEF") ? has : !has), outer});
            } else if (d.Word == QLatin1String("#ELSE")) {
                // A second #ELSE for the same level is refused with the same message.
                if (levels.isEmpty() || levels.last().Else)
                    throw VelmoraError(QStringLiteral("Line %1: #ELSE without #IFDEF").arg(lineNo));
                // With PG defined, "#IFDEF PG" starts active and #ELSE turns it off. In a skipped
                // outer branch Outer is false, so both halves stay off.
                levels.last().Active = levels.last().Outer && !levels.last().Active;
                levels.last().Else = true;
            } else if (d.Word == QLatin1String("#ENDIF")) {
                if (levels.isEmpty())
                    throw VelmoraError(
                        QStringLiteral("Line %1: #ENDIF without #IFDEF").arg(lineNo));
                // Dropping the level brings back the state of the enclosing one, as active() looks
                // at the last entry.
                levels.removeLast();
            } else if (active()) {
                if (d.Word == QLatin1String("#DEFINE"))
                    defined.insert(d.Name);
                else
                    defined.remove(d.Name);
            }
            continue;
        }
        // The number counts all lines of the script, skipped ones and directives too, so it fits
        // the text the user sees.
        if (active())
            splitter.Feed(line, i + 1);
    }
    if (!levels.isEmpty())
        throw VelmoraError(QStringLiteral("#IFDEF without #ENDIF"));
    // The last statement may lack a terminator and would be lost without this call.
    splitter.Finish();
    return splitter.Out;
}
