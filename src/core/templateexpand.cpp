// The template language: a recursive reader of "%" expressions over the form tree.
#include "core/templateexpand.h"
#include "core/errors.h"
#include "core/translate.h"
#include "core/visualinstance.h"

#include <algorithm>
#include <cmath>

namespace {

// Function-local static: one set of limits for the whole program, created on first use. An
// expander keeps a reference to it, so a change made through SetExpandLimits also reaches an
// expansion already running.
TExpandLimits &limits()
{
    static TExpandLimits l;
    return l;
}

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; }

bool isIdentChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// How an expression ended: at its terminator, at a "%" (which ends every enclosing expression
// too) or at the end of the template (an unclosed quote included).
enum class TEnd { Terminator, Percent, Text };

// One template being expanded.
struct TFrame {
    // May be null; "this", "parent" and "form" then find no instance and their members yield
    // nothing.
    TVisualInstance *self;
    const QString &text;
    // Shared by the expressions nested in this template: an outer one goes on where the inner one
    // stopped.
    qsizetype pos = 0;
    const QString &produced; // the template's output so far, for file directive positions
};

// One expander serves one Expand call. Nested templates get a TFrame of their own but share the
// depth and step counts, so a template that calls itself runs into a limit instead of recursing
// until the stack is gone.
class TExpander {
public:
    TExpander(const TNameValueTable &variables, TNameValueTable *files, TEventPositions *positions)
        : m_vars(variables), m_files(files), m_positions(positions), m_limits(limits())
    {
    }

    QString expandTemplate(TVisualInstance *self, const QString &text, qint64 start);

private:
    // Reads up to one of the characters in terms and returns the value. The parameter at is the
    // position in the final output where that value will start; it is passed down so that event
    // positions can be recorded while the text is still being built.
    QString expr(TFrame &f, QStringView terms, qint64 at, TEnd &end);
    // Members and conversions return true when an inner expression ended the enclosing ones.
    bool member(TFrame &f, TVisualInstance *x, QStringView terms, qint64 at, QString &out,
                TEnd &end);
    bool convert(TFrame &f, TVisualInstance *x, const TVisualProperty *p, const QString &value,
                 QStringView terms, qint64 at, QString &out, TEnd &end);
    QString convertString(TFrame &f, const QString &value, QStringView terms);
    QString convertColor(TFrame &f, const QString &value, QStringView terms);
    void listEvents(TVisualInstance *x, const QString &decl, qint64 at, QString &out);
    bool arguments(TFrame &f, int count, qint64 at, QStringList &args, TEnd &end);
    QString div(const QStringList &args);

    // Reads a quoted text at the opening "'"; false when it has no closing one.
    bool quoted(TFrame &f, QString &out);
    QString identifier(TFrame &f, QStringView terms);
    // "." after optional blanks; the position stays when there is none.
    bool dot(TFrame &f);
    void skipBlanks(TFrame &f);
    // Compares a prefix only and does not look at the character after the word. Inside expr it
    // must be called as this->at, because the parameter of the same name hides it.
    bool at(const TFrame &f, QStringView word) const
    {
        return QStringView(f.text).mid(f.pos).startsWith(word);
    }
    void step(qint64 n = 1);
    void append(QString &out, const QString &piece);
    void enter();
    // An exception skips this call. The count is not used again then, since the expander ends with
    // its Expand call.
    void leave() { --m_depth; }

    const TNameValueTable &m_vars;
    TNameValueTable *m_files;
    TEventPositions *m_positions;
    const TExpandLimits &m_limits;
    int m_depth = 0;
    qint64 m_steps = 0;
};

// A null instance gives an empty template, which expands to nothing.
QString declarationOf(const TVisualInstance *x, const QString &name)
{
    return x ? x->Component->Declarations.Value(name) : QString();
}

// The count runs over the whole Expand call: a declaration expanded for ten children is paid for
// ten times. This bounds wide repetition, which the depth limit alone would not catch.
void TExpander::step(qint64 n)
{
    m_steps += n;
    if (m_steps > m_limits.MaxSteps)
        throw VelmoraError(TranslateOr(
            "template_too_long",
            "The code generation stopped: its templates read more than %s characters. A "
            "template may be calling itself through \"declare\" or \"list_children\".",
            {QString::number(m_limits.MaxSteps)}));
}

// The length is tested before the text grows, and a result of exactly MaxLength still passes. The
// limit applies to the one string being extended, not to the sum of the strings in progress.
void TExpander::append(QString &out, const QString &piece)
{
    if (out.size() + piece.size() > m_limits.MaxLength)
        throw VelmoraError(TranslateOr("template_too_large",
                                       "The code generation stopped: the generated text grew "
                                       "past %s characters.",
                                       {QString::number(m_limits.MaxLength)}));
    out += piece;
}

void TExpander::enter()
{
    if (++m_depth > m_limits.MaxDepth) {
        // The caller's leave() will not run after the throw, so the level is taken back here.
        --m_depth;
        throw VelmoraError(TranslateOr(
            "template_too_deep",
            "The code generation stopped: its templates nest more than %s levels deep. A "
            "template may be calling itself through \"declare\".",
            {QString::number(m_limits.MaxDepth)}));
    }
}

// Copies plain text and hands what lies between two "%" to expr. The result is appended here,
// while start + out.size() tells inner calls where it will land. An expression still open at the
// end of the template contributes what it has produced.
QString TExpander::expandTemplate(TVisualInstance *self, const QString &text, qint64 start)
{
    enter();
    QString out;
    TFrame f{self, text, 0, out};
    const qsizetype n = text.size();
    while (f.pos < n) {
        const qsizetype percent = text.indexOf(u'%', f.pos);
        const qsizetype plainEnd = percent < 0 ? n : percent;
        // The extra one charges for the pass itself, so expressions with no plain text between
        // them count as well.
        step(plainEnd - f.pos + 1);
        append(out, text.mid(f.pos, plainEnd - f.pos));
        f.pos = plainEnd;
        if (percent < 0)
            break;
        // A doubled sign outside an expression is a literal one: "5%% off" gives "5% off".
        if (percent + 1 < n && text[percent + 1] == u'%') {
            append(out, QStringLiteral("%"));
            f.pos = percent + 2;
            continue;
        }
        ++f.pos;
        TEnd end;
        const QString value = expr(f, u"%", start + out.size(), end);
        append(out, value);
    }
    leave();
    return out;
}

void TExpander::skipBlanks(TFrame &f)
{
    while (f.pos < f.text.size() && isBlank(f.text[f.pos]))
        ++f.pos;
}

// Blanks are consumed only if a "." follows, so "this . Name" reads like "this.Name".
bool TExpander::dot(TFrame &f)
{
    const qsizetype save = f.pos;
    skipBlanks(f);
    if (f.pos < f.text.size() && f.text[f.pos] == u'.') {
        ++f.pos;
        return true;
    }
    f.pos = save;
    return false;
}

// Returns an empty name when the expression ends first; the ending character stays unread for expr
// to handle. A name may start with a digit.
QString TExpander::identifier(TFrame &f, QStringView terms)
{
    const QString &t = f.text;
    // Other characters before the name are skipped, but never past the end of the expression.
    while (f.pos < t.size() && !isIdentChar(t[f.pos]) && t[f.pos] != u'%'
           && !terms.contains(t[f.pos]))
        ++f.pos;
    const qsizetype start = f.pos;
    while (f.pos < t.size() && isIdentChar(t[f.pos]))
        ++f.pos;
    step(f.pos - start);
    return t.mid(start, f.pos - start);
}

// A "%" or a terminator inside the quotes is ordinary text, because expr does not see it. On
// return the position is past the closing quote, or at the end of the template.
bool TExpander::quoted(TFrame &f, QString &out)
{
    const QString &t = f.text;
    out.clear();
    for (++f.pos; f.pos < t.size(); ++f.pos) {
        const QChar c = t[f.pos];
        if (c == u'\'') {
            ++f.pos;
            step(out.size());
            return true;
        }
        if (c == u'\\' && f.pos + 1 < t.size()
            && (t[f.pos + 1] == u'\'' || t[f.pos + 1] == u'\\')) {
            out += t[++f.pos];
            continue;
        }
        out += c;
    }
    step(out.size());
    return false;
}

// Values simply follow one another: each quoted text, member, variable or function result is
// appended to what came before, without an operator. The caller learns through end whether to go
// on.
QString TExpander::expr(TFrame &f, QStringView terms, qint64 at, TEnd &end)
{
    enter();
    QString result;
    const QString &t = f.text;
    for (;;) {
        step();
        if (f.pos >= t.size()) {
            end = TEnd::Text;
            break;
        }
        const QChar c = t[f.pos];
        // Tested before the terminators, so a "%" inside brackets closes them too: in
        // "%if(this.a,'x'%" it ends the argument, the if and the whole expression.
        if (c == u'%') {
            ++f.pos;
            end = TEnd::Percent;
            break;
        }
        if (terms.contains(c)) {
            ++f.pos;
            end = TEnd::Terminator;
            break;
        }
        if (c == u'\'') {
            QString text;
            if (!quoted(f, text)) {
                end = TEnd::Text; // the partial text is dropped
                break;
            }
            append(result, text);
            continue;
        }
        // The left side is all that this expression has produced so far, the right side all that
        // remains up to the same terminator. Truth is "TRUE" and falsehood the empty text, which
        // is what if tests. Chains group from the right: a==b==c compares a with the result of
        // b==c.
        if (this->at(f, u"==") || this->at(f, u"!=")) {
            const bool equal = c == u'=';
            f.pos += 2;
            // The inner call consumes the terminator and sets end for this level as well, hence
            // the break below.
            const QString right = expr(f, terms, at + result.size(), end);
            result = (result == right) == equal ? QStringLiteral("TRUE") : QString();
            break;
        }
        TVisualInstance *x = nullptr;
        qsizetype keyword = 0;
        if (this->at(f, u"this")) {
            x = f.self;
            keyword = 4;
        } else if (this->at(f, u"parent")) {
            // An instance without a parent stands in for its own parent.
            x = f.self && f.self->Parent ? f.self->Parent : f.self;
            keyword = 6;
        } else if (this->at(f, u"form")) {
            x = f.self ? f.self->Top() : nullptr;
            keyword = 4;
        }
        if (keyword) {
            f.pos += keyword;
            if (!dot(f))
                continue;
            QString value;
            // The value is appended even when the expression was stopped, so what was read before
            // the stop is kept.
            const bool stopped = member(f, x, terms, at + result.size(), value, end);
            append(result, value);
            if (stopped)
                break;
            continue;
        }
        if (this->at(f, u"global")) {
            f.pos += 6;
            if (dot(f))
                append(result, m_vars.Value(identifier(f, terms)));
            continue;
        }
        if (this->at(f, u"file")) {
            f.pos += 4;
            skipBlanks(f);
            if (!this->at(f, u"ext"))
                continue;
            f.pos += 3;
            skipBlanks(f);
            if (f.pos >= t.size() || t[f.pos] != u'=')
                continue;
            ++f.pos;
            skipBlanks(f);
            if (f.pos >= t.size() || t[f.pos] != u'\'')
                continue;
            QString ending;
            if (!quoted(f, ending)) {
                end = TEnd::Text;
                break;
            }
            if (m_files) {
                // The first directive gets the key "0" whatever text precedes it; later ones get
                // the length of the current template's output. With directives after 120 and 300
                // characters the keys are "0" and "300". Neither the start position nor the
                // unfinished expression is counted.
                const QString key = m_files->IsEmpty() ? QStringLiteral("0")
                                                       : QString::number(f.produced.size());
                m_files->SetValue(key, ending);
            }
            continue;
        }
        if (this->at(f, u"if") || this->at(f, u"div")) {
            const bool isIf = c == u'i';
            f.pos += isIf ? 2 : 3;
            skipBlanks(f);
            if (f.pos >= t.size() || t[f.pos] != u'(')
                continue;
            ++f.pos;
            QStringList args;
            // The arguments are all evaluated before if chooses, so the branch not taken also uses
            // up steps and can raise an error. Each gets the same output position, as only one of
            // them will stand there.
            const bool stopped = arguments(f, isIf ? 3 : 2, at + result.size(), args, end);
            if (isIf)
                append(result, !args.value(0).isEmpty() ? args.value(1) : args.value(2));
            else
                append(result, div(args));
            if (stopped)
                break;
            continue;
        }
        ++f.pos; // anything else is skipped
    }
    leave();
    return result;
}

// Each argument but the last must end at a comma, so if needs both commas even when its last part
// is empty: "if(a,b,)". When the expression stops early, the partial argument is kept and the
// absent ones read as empty.
bool TExpander::arguments(TFrame &f, int count, qint64 at, QStringList &args, TEnd &end)
{
    for (int i = 0; i < count; ++i) {
        TEnd e;
        args << expr(f, i + 1 < count ? u"," : u")", at, e);
        if (e != TEnd::Terminator) {
            end = e;
            return true;
        }
    }
    return false;
}

// Divides the whole numbers at the start of both texts and keeps what follows the first: "100px"
// by "3" gives "33px". A sign, an empty text or a number too large for 64 bits raises the error.
QString TExpander::div(const QStringList &args)
{
    const auto leading = [](const QString &s, quint64 &value, qsizetype &digits) {
        digits = 0;
        while (digits < s.size() && s[digits] >= u'0' && s[digits] <= u'9')
            ++digits;
        bool ok = digits > 0;
        if (ok)
            value = s.left(digits).toULongLong(&ok);
        if (!ok)
            throw VelmoraError(TranslateOr("template_div_number",
                                           "The template's div cannot read a whole number at the "
                                           "start of \"%s\".",
                                           {s}));
    };
    const QString a = args.value(0), b = args.value(1);
    quint64 x = 0, y = 0;
    qsizetype ax = 0, by = 0;
    leading(a, x, ax);
    leading(b, y, by);
    if (y == 0)
        throw VelmoraError(
            TranslateOr("template_div_zero", "The template's div divides \"%s\" by zero.", {a}));
    return QString::number(x / y) + a.mid(ax);
}

// The built-in words come first, then properties, then events, so a property hides an event of the
// same name. Without an instance the names are still read, to move the position past them, but
// give nothing. An unknown name gives an empty value.
bool TExpander::member(TFrame &f, TVisualInstance *x, QStringView terms, qint64 at, QString &out,
                       TEnd &end)
{
    const QString name = identifier(f, terms);
    if (name == u"list_children") {
        if (!dot(f))
            return false;
        const QString decl = identifier(f, terms);
        if (x)
            for (TVisualInstance *child : x->Children)
                append(out, expandTemplate(child, declarationOf(child, decl), at + out.size()));
        return false;
    }
    if (name == u"list_children_sep") {
        skipBlanks(f);
        if (f.pos >= f.text.size() || f.text[f.pos] != u'(')
            return false;
        ++f.pos;
        // A local end, because the closing bracket of the separator must not look like the end of
        // the enclosing expression.
        TEnd e;
        const QString sep = expr(f, u")", at, e);
        if (e != TEnd::Terminator) {
            end = e;
            return true;
        }
        if (!dot(f))
            return false;
        const QString decl = identifier(f, terms);
        if (!x)
            return false;
        bool any = false;
        for (TVisualInstance *child : x->Children) {
            // The separator is appended only after the piece is known not to be empty, so its
            // length is added in advance. At 100, with 10 characters written and a separator of 2,
            // the piece starts at 112.
            const qint64 start = at + out.size() + (any ? sep.size() : 0);
            const QString piece = expandTemplate(child, declarationOf(child, decl), start);
            if (piece.isEmpty())
                continue;
            if (any)
                append(out, sep);
            append(out, piece);
            any = true;
        }
        return false;
    }
    if (name == u"list_events") {
        if (dot(f)) {
            const QString decl = identifier(f, terms);
            if (x)
                listEvents(x, decl, at, out);
        }
        return false;
    }
    if (name == u"declare") {
        if (dot(f)) {
            const QString decl = identifier(f, terms);
            // The declaration runs with x as its "this", not with the instance of the calling
            // template.
            append(out, expandTemplate(x, declarationOf(x, decl), at));
        }
        return false;
    }
    if (!x)
        return false;
    if (const TVisualProperty *p = x->Component->FindProperty(name))
        return convert(f, x, p, x->GetProperty(name), terms, at, out, end);
    if (x->Component->FindEvent(name)) {
        out = convertString(f, x->GetEventCode(name), terms);
        // Recorded as position:length:name, with the length taken after conversion: 18 characters
        // at 250 give "250:18:" and the event name.
        if (m_positions)
            m_positions->append({QStringLiteral("%1:%2:%3").arg(at).arg(out.size()).arg(name), x});
    }
    return false;
}

// Walks the instance's event code, then its children, then its sub-objects, expanding the template
// that each event declares. Code stored under a name the component does not know is passed over.
// The whole walk writes to one out, so at stays the same on every level. Each level of the tree
// counts towards the depth limit.
void TExpander::listEvents(TVisualInstance *x, const QString &decl, qint64 at, QString &out)
{
    enter();
    for (const TNameValueTable::TLine &line : x->EventCode.Lines())
        if (const TVisualEvent *e = x->Component->FindEvent(line.Name))
            append(out, expandTemplate(x, e->Declarations.Value(decl), at + out.size()));
    for (TVisualInstance *child : x->Children)
        listEvents(child, decl, at, out);
    for (const auto &entry : x->SubObjects)
        for (TVisualInstance *item : entry.second)
            listEvents(item, decl, at, out);
    leave();
}

// Without a "." the text is returned unchanged; with an unknown conversion name the result is
// empty.
QString TExpander::convertString(TFrame &f, const QString &value, QStringView terms)
{
    if (!dot(f))
        return value;
    const QString how = identifier(f, terms);
    if (how == u"tohtml") {
        QString s = value;
        s.replace(QStringLiteral("\n"), QStringLiteral("<br>\n"));
        s.replace(QStringLiteral(" "), QStringLiteral("&nbsp;"));
        s.replace(QStringLiteral("\t"), QStringLiteral("&nbsp;").repeated(6));
        return s;
    }
    if (how == u"tocppstr") {
        QString s = value;
        // Backslashes go first, otherwise those added before the quotes would be doubled.
        s.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
        s.replace(QStringLiteral("\""), QStringLiteral("\\\""));
        s = u'"' + s + u'"';
        // Comes after the outer quotes are added. Each line becomes a literal of its own, joined
        // by "+": two lines a and b give "a\n"+ and, on the next line, "b".
        s.replace(QStringLiteral("\n"), QStringLiteral("\\n\"+\n\""));
        return s;
    }
    // Drops underscores and capitalises the letter after each, the first letter included:
    // "MAX_line" becomes "MaxLine".
    if (how == u"tojavaproperty") {
        QString s;
        bool upper = true;
        for (QChar c : value) {
            if (c == u'_') {
                upper = true;
                continue;
            }
            s += upper ? c.toUpper() : c.toLower();
            upper = false;
        }
        return s;
    }
    return QString();
}

QString TExpander::convertColor(TFrame &f, const QString &value, QStringView terms)
{
    if (!dot(f))
        return value;
    const QString how = identifier(f, terms);
    // The conversion name has been read by now, so an empty value still moves the position past
    // it.
    if (value.isEmpty() || (how != u"tohtml" && how != u"torgb"))
        return QString();
    bool ok = false;
    // Only the part before the first "-" counts, and red is in the lowest byte:
    // "16711680-536870911-0" is 0xFF0000, so torgb gives "0,0,255" and tohtml "0000FF", without a
    // "#". Bits above the 24th are ignored.
    const qint64 color = value.section(u'-', 0, 0).toLongLong(&ok);
    if (!ok)
        return QString();
    const int r = int(color & 0xFF), g = int(color >> 8 & 0xFF), b = int(color >> 16 & 0xFF);
    if (how == u"torgb")
        return QStringLiteral("%1,%2,%3").arg(r).arg(g).arg(b);
    return QStringLiteral("%1%2%3")
        .arg(r, 2, 16, QLatin1Char('0'))
        .arg(g, 2, 16, QLatin1Char('0'))
        .arg(b, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// The property's type decides which names may follow the value. Names are consumed from the
// template as they are recognised; out stays empty where a conversion does not apply.
bool TExpander::convert(TFrame &f, TVisualInstance *x, const TVisualProperty *p,
                        const QString &value, QStringView terms, qint64 at, QString &out, TEnd &end)
{
    switch (p->PropType) {
    case ptString:
    case ptMultiline:
        out = convertString(f, value, terms);
        return false;
    case ptHtmlCoord:
    case ptHtmlSize: {
        if (!dot(f)) {
            out = value;
            return false;
        }
        if (identifier(f, terms) != u"topixels")
            return false;
        // "120px" gives "120". A value with neither "px" nor "%" at its end leaves the result
        // empty.
        if (value.endsWith(QStringLiteral("px"))) {
            out = value.left(value.size() - 2);
        } else if (value.endsWith(u'%')) {
            // The percentage refers to the parent's width: "33.3%" of 640 is 213.12 and gives
            // "213". Without a parent control the width is 0, and so is the result.
            const TCanvasControl *parent = x->Parent ? x->Parent->Control.get()
                                                     : x->Control->Parent();
            const int width = parent ? parent->Width : 0;
            // Whole and fractional percentages alike: the product cut to a whole number,
            // exact below 2^53 and held within the range of the number type beyond.
            bool ok = false;
            const double d = value.left(value.size() - 1).toDouble(&ok);
            if (ok && std::isfinite(d))
                out = QString::number(
                    qint64(std::clamp(std::trunc(d * width / 100.0), -9.2e18, 9.2e18)));
        }
        return false;
    }
    case ptColor:
        out = convertColor(f, value, terms);
        return false;
    case ptFont: {
        if (!dot(f)) {
            out = value;
            return false;
        }
        const QString how = identifier(f, terms);
        if (value.isEmpty())
            return false;
        const QStringList fields = SplitFontText(value);
        if (how == u"family") {
            out = fields.value(2);
        } else if (how == u"size") {
            out = fields.value(3);
        } else if (how == u"height") {
            bool ok = false;
            const qint64 size = fields.value(1).toLongLong(&ok);
            // The sign is dropped, "-13" giving "13". Negating as unsigned also holds for the
            // smallest 64-bit number, whose positive value qint64 cannot represent.
            if (ok)
                out = QString::number(size < 0 ? 0 - quint64(size) : quint64(size));
        } else if (how == u"color") {
            // The colour field takes a conversion of its own, as in "color.tohtml".
            out = convertColor(f, fields.value(0), terms);
        } else {
            // The two arrays run in parallel: a style is "TRUE" when its letter occurs in the
            // fifth field and empty otherwise, ready for if.
            const char *styles[] = {"isbold", "isitalic", "isunderlined", "isstrikeout"};
            const char letters[] = {'B', 'I', 'U', 'S'};
            for (int i = 0; i < 4; ++i)
                if (how == QLatin1String(styles[i]))
                    out = fields.value(4).contains(QLatin1Char(letters[i])) ? QStringLiteral("TRUE")
                                                                            : QString();
        }
        return false;
    }
    case ptSet: {
        if (!dot(f)) {
            out = value;
            return false;
        }
        if (identifier(f, terms) != u"delimiter") {
            out = value;
            return false;
        }
        skipBlanks(f);
        if (f.pos >= f.text.size() || f.text[f.pos] != u'(')
            return false;
        ++f.pos;
        TEnd e;
        const QString sep = expr(f, u")", at, e);
        // The items are stored with "|" between them: "a|b" with the separator ", " gives "a, b".
        // Joining comes before the test of e, so a separator cut short is still used.
        out = value.split(u'|', Qt::SkipEmptyParts).join(sep);
        if (e != TEnd::Terminator) {
            end = e;
            return true;
        }
        return false;
    }
    case ptMenu:
    case ptPopupMenu: {
        if (!dot(f) || identifier(f, terms) != u"list_menus" || !dot(f))
            return false;
        const QString decl = identifier(f, terms);
        // Each item is expanded through its own component's declaration; for submenus that
        // template has to list the item's children itself.
        for (TVisualInstance *item : x->GetSubObjects(p->Name))
            append(out, expandTemplate(item, declarationOf(item, decl), at + out.size()));
        return false;
    }
    default: // integer, boolean, float, enum: the value as it is; a "." after it is text
        out = value;
        return false;
    }
}

} // namespace

const TExpandLimits &ExpandLimits() { return limits(); }
void SetExpandLimits(const TExpandLimits &l) { limits() = l; }

// startPosition is where the result will stand in a larger text; it shifts the event positions but
// not the file keys. With files or positions null, nothing is recorded there. When VelmoraError is
// raised, both may already hold entries from the part that was expanded.
QString Expand(TVisualInstance *self, const QString &tmpl, const TNameValueTable &variables,
               TNameValueTable *files, TEventPositions *positions, qint64 startPosition)
{
    TExpander expander(variables, files, positions);
    return expander.expandTemplate(self, tmpl, startPosition);
}

QString Expand(TVisualInstance *self, const QString &tmpl, const QStringList &variables,
               TNameValueTable *files, TEventPositions *positions, qint64 startPosition)
{
    return Expand(self, tmpl, TNameValueTable::FromStrings(variables), files, positions,
                  startPosition);
}

// Cuts at the first dot, not the last: "forms/main.form.xml" gives "main". A path without "/" is
// taken whole, as lastIndexOf returns -1.
QString FormBaseName(const QString &formFile)
{
    const QString name = formFile.mid(formFile.lastIndexOf(u'/') + 1);
    return name.section(u'.', 0, 0);
}

namespace {
bool hasControl(const QString &text)
{
    for (QChar c : text)
        if (c < u' ' || c == QChar(0x7F))
            return true;
    return false;
}
} // namespace

// Judges the text alone, without looking at the disk. An empty text is accepted, an absolute path
// or one starting with a drive letter is not.
bool IsSafeOutputFolder(const QString &text)
{
    // Must come before trimmed(), which would remove a tab or line break at either end unnoticed.
    if (hasControl(text))
        return false;
    QString path = text.trimmed();
    path.replace(u'\\', u'/');
    if (path.isEmpty())
        return true;
    if (path.startsWith(u'/') || (path.size() > 1 && path[1] == u':'))
        return false;
    int depth = 0;
    for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u"..")
            --depth;
        else if (piece != u".")
            ++depth;
        // Tested after each piece, not once at the end: "a/../b" passes with depths 1, 0, 1, while
        // "../a" ends at 0 but fails on its first piece.
        if (depth < 0)
            return false;
    }
    return true;
}

// The tests run on the joined name, because two harmless halves can form "..": a base name "."
// with the ending ".".
bool IsSafeGeneratedName(const QString &baseName, const QString &ending)
{
    const QString name = baseName + ending;
    return !name.isEmpty() && name != u"." && name != u".." && !hasControl(name)
           && !name.contains(u'/') && !name.contains(u'\\');
}
