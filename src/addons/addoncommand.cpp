// The add-on template language. A template is scanned once; plain text and placeholder values
// are kept apart so that a command's arguments come from the template alone.
#include "addons/addoncommand.h"
#include "addons/AddonsLanguage.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QFileInfo>

namespace {
// Puts the question of an ask() to the user. While none is set, every ask() counts as cancelled.
TAddonAskFn g_ask;

// A piece of the expanded template. Value marks text that ExpandCommandArguments must neither
// split at blanks nor search for quotes.
struct TSegment {
    QString Text;
    bool Value; // came from a placeholder
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
           || c == QLatin1Char('\f') || c == QLatin1Char('\r');
}

bool isIdentChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// The text up to its first "." not among its leading dots.
QString upToDot(const QString &s)
{
    // Leading dots are passed over first: ".profile.txt" gives ".profile", "a.tar.gz" gives "a",
    // and ".profile" stays whole.
    int i = 0;
    while (i < s.size() && s[i] == QLatin1Char('.'))
        ++i;
    const int dot = s.indexOf(QLatin1Char('.'), i);
    return dot < 0 ? s : s.left(dot);
}

// Walks the template once, from left to right. The parsing methods share m_pos: each starts there
// and leaves it behind what it has used. Values go straight to the result and are not scanned for
// placeholders again. The template and the variables are held by reference and must outlive the
// object.
class TExpander {
public:
    TExpander(const TPrLanguage *language, const QString &templ, QStringList &variables)
        : m_lang(language), m_t(templ), m_vars(variables)
    {
    }

    QList<TSegment> Run()
    {
        QList<TSegment> out;
        int copy = 0;
        const int n = int(m_t.size());
        while (m_pos < n) {
            if (m_t[m_pos] != QLatin1Char('%')) {
                ++m_pos;
                continue;
            }
            out.append({m_t.mid(copy, m_pos - copy), false});
            // Two percent signs in a row are an empty placeholder and add nothing: "a%%b" gives
            // "ab".
            if (m_pos + 1 < n && m_t[m_pos + 1] == QLatin1Char('%')) {
                m_pos += 2;
                copy = m_pos;
                continue;
            }
            ++m_pos;
            bool closed = false;
            const QString value = expression(QLatin1Char('%'), &closed);
            out.append({value, true});
            if (closed)
                copy = m_pos;
        }
        out.append({m_t.mid(copy), false});
        return out;
    }
    bool Cancelled() const { return m_cancel; }

private:
    bool at(const char *word) const
    {
        return QStringView(m_t).mid(m_pos).startsWith(QLatin1String(word));
    }
    // After Word: blanks and a dot; moves behind the dot.
    bool keywordWithDot(const char *word)
    {
        if (!at(word))
            return false;
        // Works on a copy of the position, so that a failed match leaves m_pos in place for the
        // next test in expression().
        int p = m_pos + int(qstrlen(word));
        while (p < m_t.size() && isBlank(m_t[p]))
            ++p;
        if (p >= m_t.size() || m_t[p] != QLatin1Char('.'))
            return false;
        m_pos = p + 1;
        return true;
    }

    // Skips whatever cannot be part of a name, then takes the run of name characters; empty only
    // when the template ends first.
    QString identifier()
    {
        while (m_pos < m_t.size() && !isIdentChar(m_t[m_pos]))
            ++m_pos;
        const int start = m_pos;
        while (m_pos < m_t.size() && isIdentChar(m_t[m_pos]))
            ++m_pos;
        return m_t.mid(start, m_pos - start);
    }

    // Starts behind the opening quote. A backslash before a quote or another backslash is dropped;
    // before any other character it stays, so \n remains two characters. Without a closing quote,
    // ab\'cd gives ab' and the rest is lost.
    QString literal()
    {
        QString out;
        qsizetype kept = 0; // an unclosed literal keeps up to its last escape
        while (m_pos < m_t.size()) {
            const QChar c = m_t[m_pos];
            if (c == QLatin1Char('\'')) {
                ++m_pos;
                return out;
            }
            // Both characters are taken in one step, so an escaped quote does not end the literal.
            if (c == QLatin1Char('\\') && m_pos + 1 < m_t.size()) {
                const QChar next = m_t[m_pos + 1];
                if (next == QLatin1Char('\'') || next == QLatin1Char('\\'))
                    out += next;
                else
                    out += QString(c) + next;
                m_pos += 2;
                kept = out.size();
                continue;
            }
            out += c;
            ++m_pos;
        }
        return out.left(kept);
    }

    // Joins literals, variables, parameters and ask() results until the terminator, which is
    // stepped over. Characters that start none of these are skipped, so 'a' + param.b is the
    // letter a followed by the parameter's value. call() uses this again for its arguments, with a
    // comma or bracket as the terminator.
    QString expression(QChar terminator, bool *closed = nullptr)
    {
        QString value;
        const QChar sep = Platform::PathSeparator();
        while (m_pos < m_t.size()) {
            const QChar c = m_t[m_pos];
            // Tested before the terminator, so a percent sign, comma or bracket inside quotes does
            // not end the expression.
            if (c == QLatin1Char('\'')) {
                ++m_pos;
                value += literal();
            } else if (at(".extractdir")) {
                m_pos += 11;
                // Works on everything joined so far, not just the last piece. The separator is
                // kept: with "/" as separator, "/src/a.c" gives "/src/"; without any separator
                // lastIndexOf gives -1 and the value becomes empty.
                value = value.left(value.lastIndexOf(sep) + 1);
            } else if (at(".extractname")) {
                m_pos += 12;
                value = upToDot(value);
            } else if (keywordWithDot("global")) {
                value += VariableValue(m_vars, identifier());
            } else if (keywordWithDot("param")) {
                value += ParamValue(m_lang, identifier());
            } else if (keywordWithDot("cmd")) {
                value += call();
            } else if (c == terminator) {
                ++m_pos;
                if (closed)
                    *closed = true;
                return value;
            } else {
                ++m_pos;
            }
        }
        return value;
    }

    // ask(Key, Setting, Initial), the one function there is.
    QString call()
    {
        // Looks for "ask", optional blanks and "(", skipping everything before it. A word such as
        // "asks" fails the test, and the search goes on one character later. When there is no
        // match, the rest of the template is used up.
        for (;;) {
            const int ask = m_t.indexOf(QLatin1String("ask"), m_pos);
            if (ask < 0) {
                m_pos = int(m_t.size());
                return {};
            }
            int p = ask + 3;
            while (p < m_t.size() && isBlank(m_t[p]))
                ++p;
            if (p < m_t.size() && m_t[p] == QLatin1Char('(')) {
                m_pos = p + 1;
                break;
            }
            m_pos = ask + 1;
        }
        // The three calls must stay in this order, since each one moves m_pos behind its own
        // terminator.
        const QString key = expression(QLatin1Char(','));
        const QString setting = expression(QLatin1Char(','));
        QString value = expression(QLatin1Char(')'));
        // One cancel ends the expansion: the questions after it are not asked.
        if (m_cancel)
            return {};
        // The saved setting, or else the add-on's default, goes before the initial value written
        // in the template.
        const QString stored = ParamValue(m_lang, setting);
        if (!stored.isEmpty())
            value = stored;
        if (!g_ask || !g_ask(Translate(key), value)) {
            m_cancel = true;
            return {};
        }
        // Saved under the name ParamValue looks up first, so the answer is what the next question
        // for this setting starts from.
        WriteSetting(setting, value);
        return value;
    }

    const TPrLanguage *m_lang;
    const QString &m_t;
    QStringList &m_vars;
    int m_pos = 0;
    bool m_cancel = false;
};

// Puts the built-in variables into the caller's list before the run, because placeholders read
// them from there. Afterwards only "filename" is removed, even if the caller had set one;
// "dirsep", "pathsep" and "defext" stay in the list.
QList<TSegment> expand(const TPrLanguage *language, const QString &templ, QStringList &variables,
                       bool *cancelled)
{
    const QString full = VariableValue(variables, QStringLiteral("fullname"));
    SetVariable(variables, QStringLiteral("filename"), upToDot(QFileInfo(full).fileName()));
    SetVariable(variables, QStringLiteral("dirsep"), Platform::PathSeparator());
    SetVariable(variables, QStringLiteral("pathsep"), Platform::PathListSeparator());
    SetVariable(variables, QStringLiteral("defext"), Platform::ExecutableSuffix());
    TExpander expander(language, templ, variables);
    QList<TSegment> segments = expander.Run();
    variables.removeIf([](const QString &v) { return v.startsWith(QLatin1String("filename=")); });
    *cancelled = expander.Cancelled();
    return segments;
}
} // namespace

void SetAddonAskHandler(TAddonAskFn fn) { g_ask = std::move(fn); }

// The "=" in the prefix keeps "file" from matching "filename=...". A missing variable and an empty
// one look the same to the caller.
QString VariableValue(const QStringList &variables, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &v : variables)
        if (v.startsWith(prefix))
            return v.mid(prefix.size());
    return {};
}

void SetVariable(QStringList &variables, const QString &name, const QString &value)
{
    const QString prefix = name + QLatin1Char('=');
    // Replaces the first match in place, the same entry VariableValue would find, so setting a
    // name again adds no second entry.
    for (QString &v : variables)
        if (v.startsWith(prefix)) {
            v = prefix + value;
            return;
        }
    variables << prefix + value;
}

// An empty setting counts as not set, so the add-on's default is used then. Language may be null,
// which leaves only the settings.
QString ParamValue(const TPrLanguage *language, const QString &name)
{
    const QString value = ReadSetting(name);
    if (!value.isEmpty() || !language)
        return value;
    for (int i = 0; i < language->ParamCount(); ++i)
        if (language->ParamAt(i)->Name == name)
            return language->ParamAt(i)->DefaultValue;
    return {};
}

// An empty result can mean a cancelled question as well as a template that expands to nothing.
QString ExpandCommand(const TPrLanguage *language, const QString &templ, QStringList &variables)
{
    bool cancelled = false;
    QString out;
    for (const TSegment &s : expand(language, templ, variables, &cancelled))
        out += s.Text;
    return cancelled ? QString() : out;
}

// Splits only the template's own text. With "-f %global.fullname%" and the file "/my dir/a.c" the
// result is two arguments, "-f" and "/my dir/a.c", despite the blank in the path.
QStringList ExpandCommandArguments(const TPrLanguage *language, const QString &templ,
                                   QStringList &variables)
{
    bool cancelled = false;
    const QList<TSegment> segments = expand(language, templ, variables, &cancelled);
    if (cancelled)
        return {};
    QStringList args;
    // Current and quoted live across segments, so a value joins the template text that touches it,
    // and a quote opened before a placeholder still holds after it.
    QString current;
    bool quoted = false;
    for (const TSegment &s : segments) {
        if (s.Value) {
            current += s.Text;
            continue;
        }
        for (QChar c : s.Text) {
            if (c == QLatin1Char('"'))
                quoted = !quoted;
            else if (!quoted && c.isSpace()) {
                // Runs of blanks give no empty arguments; neither do an empty pair of quotes or an
                // empty value standing alone.
                if (!current.isEmpty())
                    args << current;
                current.clear();
            } else
                current += c;
        }
    }
    if (!current.isEmpty())
        args << current;
    return args;
}

QString JoinCommandLine(const QStringList &arguments)
{
    // QProcess::splitCommand: a run of quotes gives one literal quote per three, and toggles
    // quoting when one is left over; every argument is quoted as a whole.
    QStringList parts;
    for (const QString &a : arguments) {
        // Empty arguments are left out, so the joined line can hold fewer arguments than the list.
        if (a.isEmpty())
            continue;
        QString q = a;
        // An argument a"b becomes "a"""b" with the outer quotes added below.
        q.replace(QLatin1String("\""), QLatin1String("\"\"\""));
        parts << QLatin1Char('"') + q + QLatin1Char('"');
    }
    return parts.join(QLatin1Char(' '));
}
