// The jdb dialogue: the class map of Java sources, command texts, stop lines and prompts.
#include "debuggers/jdbprotocol.h"

#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <vector>

namespace {

// Reads Java sources into classes with their line ranges, and jdb's output into stops, prompts and
// answers. TClassParser makes one pass with a shared cursor and line count: Run() finds the
// top-level types and hands each to ClassBody(), which calls itself for nested and anonymous
// classes. Both step over strings, comments and annotations before they look at words and braces.
// ClassAtLine() then names the innermost class of a line. FindClassSource() goes the other way,
// from a class jdb reported to its file, and parses a source only when the cache passed in lacks
// it.
bool IsWordChar(QChar c)
{
    const char16_t u = c.unicode();
    // Source text is mostly ASCII: decided without the Unicode tables.
    if (u < 128)
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
               || u == '_' || u == '$';
    return c.isLetterOrNumber();
}
// Where a string, a character literal, a comment or an annotation may begin.
bool StartsNonCode(QChar c)
{
    const char16_t u = c.unicode();
    return u == '"' || u == '\'' || u == '/' || u == '@';
}

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r')
           || c == QLatin1Char('\n') || c == QLatin1Char('\f');
}

// One pass over a source text, keeping the line number of the cursor.
class TClassParser {
public:
    explicit TClassParser(const QString &text) : m_text(text), m_end(int(text.size())) {}

    TJavaClassList Run();

private:
    QChar At(int i) const { return i < m_end ? m_text[i] : QChar(0); }
    // Stops at the end of the text, so a caller may ask for more than is left. A step that can
    // cross a line feed has to go through here; a bare ++m_pos is right only over word characters
    // or where the caller counts the line itself, else the later StartLine and EndLine values
    // would be off.
    void Advance(int n = 1)
    {
        const QChar *p = m_text.constData();
        for (; n > 0 && m_pos < m_end; --n)
            if (p[m_pos++] == QLatin1Char('\n'))
                ++m_line;
    }
    // Both neighbours are tested, so "new" is found neither in "renew" nor in "newline".
    bool WholeWord(const QString &word) const
    {
        if (QStringView(m_text).mid(m_pos, word.size()) != word)
            return false;
        if (m_pos > 0 && IsWordChar(m_text[m_pos - 1]))
            return false;
        return !IsWordChar(At(m_pos + int(word.size())));
    }
    // Strings, text blocks, character literals, comments and annotations: true when one was
    // skipped here.
    bool SkipNonCode();
    void SkipQuoted(QChar quote);
    void SkipAnnotation();
    void SkipBlanksAndComments();
    // At a type keyword: its name when this is a declaration ("" for "Foo.class", "x.enum"...),
    // with the cursor after the name; else the cursor after the keyword.
    QString TypeDeclaration(const QString &keyword);
    // The keyword of a type declaration starting here, or nullptr.
    const QString *TypeKeyword() const;
    // From just after the name (or at the brace of an anonymous class) to its closing brace,
    // which is left for the caller.
    void ClassBody(const QString &name, int depth);

    // A reference, not a copy: the text must outlive the parser, as it does in ParseJavaClasses(),
    // where the parser lasts for one expression.
    const QString &m_text;
    int m_end;
    int m_pos = 0;
    int m_line = 1;
    TJavaClassList m_classes;
};

// The cursor must stand before the end of the text. Comparing the first letter spares WholeWord()
// for words that start differently. The returned pointer leads into a static array and stays
// valid. A variable called "record" is found here too; TypeDeclaration() rejects it by what
// follows.
const QString *TClassParser::TypeKeyword() const
{
    static const QString keywords[] = {QStringLiteral("class"), QStringLiteral("interface"),
                                       QStringLiteral("enum"), QStringLiteral("record")};
    for (const QString &k : keywords)
        if (m_text[m_pos] == k[0] && WholeWord(k))
            return &k;
    return nullptr;
}

void TClassParser::SkipQuoted(QChar quote)
{
    // A text block runs to its closing triple quote, over lines.
    if (quote == QLatin1Char('"') && At(m_pos + 1) == quote && At(m_pos + 2) == quote) {
        Advance(3);
        while (m_pos < m_end) {
            // A backslash is passed together with the character after it. In \""" the first quote
            // goes with the backslash, and the two that remain do not close the block.
            if (m_text[m_pos] == QLatin1Char('\\')) {
                Advance(2);
            } else if (m_text[m_pos] == quote && At(m_pos + 1) == quote && At(m_pos + 2) == quote) {
                Advance(3);
                return;
            } else {
                Advance();
            }
        }
        return;
    }
    // The opening quote is passed first, or the loop would take it for the closing one. The
    // literal also ends at a line feed, so an unclosed quote costs the rest of its line and not
    // the rest of the source.
    Advance();
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('\\')) {
            // An escaped line feed still ends the line.
            Advance(2);
            continue;
        }
        Advance();
        if (c == quote || c == QLatin1Char('\n'))
            return;
    }
}

void TClassParser::SkipBlanksAndComments()
{
    while (m_pos < m_end) {
        if (IsBlank(m_text[m_pos]))
            Advance();
        else if (m_text[m_pos] == QLatin1Char('/')
                 && (At(m_pos + 1) == QLatin1Char('*') || At(m_pos + 1) == QLatin1Char('/')))
            SkipNonCode();
        else
            return;
    }
}

// "@Name", "@a.b.Name" and their argument list, which may hold braces, strings and lines.
void TClassParser::SkipAnnotation()
{
    Advance();
    SkipBlanksAndComments();
    while (m_pos < m_end && (IsWordChar(m_text[m_pos]) || m_text[m_pos] == QLatin1Char('.')))
        Advance();
    const int afterName = m_pos;
    const int lineAfterName = m_line;
    SkipBlanksAndComments();
    // Without an argument list the annotation ends at its name. Position and line go back
    // together, because the blanks just passed may have held line feeds that will be counted
    // again.
    if (At(m_pos) != QLatin1Char('(')) {
        m_pos = afterName;
        m_line = lineAfterName;
        return;
    }
    int depth = 0;
    // SkipNonCode() comes first, so a ")" in a string does not close the list. A nested annotation
    // takes its own parentheses: in "@A(@B(1))" the depth is 1 after the first "(", "@B(1)" is
    // passed by the inner call, and the last ")" brings the depth to 0.
    while (m_pos < m_end) {
        if (SkipNonCode())
            continue;
        const QChar c = m_text[m_pos];
        Advance();
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')') && --depth == 0)
            return;
    }
}

bool TClassParser::SkipNonCode()
{
    const QChar c = m_text[m_pos];
    if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
        SkipQuoted(c);
        return true;
    }
    if (c == QLatin1Char('/') && At(m_pos + 1) == QLatin1Char('*')) {
        // "/**/" is a whole comment in Java.
        const int close = int(m_text.indexOf(QLatin1String("*/"), m_pos + 2));
        // An unclosed comment takes the rest of the text. The jump goes through Advance() so that
        // the lines inside the comment are counted.
        Advance((close < 0 ? m_end : close + 2) - m_pos);
        return true;
    }
    if (c == QLatin1Char('/') && At(m_pos + 1) == QLatin1Char('/')) {
        const int lf = int(m_text.indexOf(QLatin1Char('\n'), m_pos + 2));
        Advance((lf < 0 ? m_end : lf + 1) - m_pos);
        return true;
    }
    if (c == QLatin1Char('@')) {
        SkipAnnotation();
        return true;
    }
    return false;
}

// The look back for "." has to come before the cursor moves. The keyword itself is passed in every
// case, so a caller can simply continue after an empty result and still get ahead. "record = 5"
// gives an empty name, since "=" starts none.
QString TClassParser::TypeDeclaration(const QString &keyword)
{
    // "Foo.class" and "x.record" name no declaration.
    int before = m_pos - 1;
    while (before >= 0 && IsBlank(m_text[before]))
        --before;
    const bool member = before >= 0 && m_text[before] == QLatin1Char('.');
    Advance(int(keyword.size()));
    if (member)
        return {};
    SkipBlanksAndComments();
    if (m_pos >= m_end
        || !(m_text[m_pos].isLetter() || m_text[m_pos] == QLatin1Char('_')
             || m_text[m_pos] == QLatin1Char('$')))
        return {};
    const int start = m_pos;
    while (m_pos < m_end && IsWordChar(m_text[m_pos]))
        Advance();
    return m_text.mid(start, m_pos - start);
}

void TClassParser::ClassBody(const QString &name, int depth)
{
    // The entry is appended before the body is read, which puts a class ahead of those inside it,
    // the order ClassAtLine() relies on. It is kept by index because the nested calls append to
    // the same list and may move its elements.
    const int index = int(m_classes.size());
    TJavaClass record;
    record.StartLine = m_line;
    record.Name = name;
    record.Depth = depth;
    m_classes.append(record);

    // Counts the open braces of this class alone: 0 between the name and the body, 1 among the
    // members, 2 and more inside a method or an initializer.
    int braces = 0;
    int parens = 0;
    int anonymous = 1;
    QHash<QString, int> localNames; // local classes of one name are numbered apart
    std::vector<int> pendingNew; // paren depth of each "new" whose body may still follow
    while (m_pos < m_end) {
        const QChar c = m_text[m_pos];
        if (StartsNonCode(c) && SkipNonCode())
            continue;
        if (const QString *keyword = IsWordChar(c) ? TypeKeyword() : nullptr) {
            const QString inner = TypeDeclaration(*keyword);
            if (inner.isEmpty())
                continue;
            // A class declared in a method is local: javac puts a number before its name.
            const QString nested = braces > 1 ? name + QLatin1Char('$')
                                                    + QString::number(++localNames[inner]) + inner
                                              : name + QLatin1Char('$') + inner;
            // Two local classes Task in different methods of App become App$1Task and App$2Task,
            // while the first local class Job is App$1Job, as each name has its own count.
            ClassBody(nested, depth + 1);
            Advance(); // its closing brace
            continue;
        }
        // In "new Foo(new Bar() {...}) {...}" the first "new" is stored with depth 0 and the
        // second with depth 1. The first "{" comes at depth 1 and is the body of Bar, the second
        // at depth 0 and is the body of Foo; so Bar gets the lower number.
        if (c == QLatin1Char('n') && WholeWord(QStringLiteral("new"))) {
            pendingNew.push_back(parens);
            Advance(3);
            continue;
        }
        if (IsWordChar(c)) {
            // The whole word is passed at once, so the tests above run at the start of a word. No
            // word character is a line feed, so m_line needs no care here.
            while (m_pos < m_end && IsWordChar(m_text[m_pos]))
                ++m_pos;
            continue;
        }
        switch (c.unicode()) {
        case '\n':
            ++m_line;
            break;
        case ';': // ends the statement, and with it every "new" of it
            // A "new" outside the open parentheses stays: in "new Thread(() -> { a(); }) {...}"
            // the ";" comes at depth 1 and leaves the entry of depth 0, so the last brace still
            // opens an anonymous class.
            while (!pendingNew.empty() && pendingNew.back() >= parens)
                pendingNew.pop_back();
            break;
        case '(':
            ++parens;
            break;
        case ')':
            --parens;
            // A "new" inside parentheses that are now closed can have no body any more. In "if (a
            // == new Foo()) {" it is stored with depth 1 and dropped when the depth returns to 0,
            // so the brace opens a plain block.
            while (!pendingNew.empty() && pendingNew.back() > parens)
                pendingNew.pop_back();
            break;
        case '[': // "new int[] {1, 2}" makes an array
            if (!pendingNew.empty() && pendingNew.back() == parens)
                pendingNew.pop_back();
            break;
        case '{':
            // Only a brace at the depth of the latest "new" is a class body; a lambda's brace in
            // "new Thread(() -> {" is at depth 1 against 0 and counts as a block. The cursor stays
            // on the "{", which the inner call counts as its own first brace. That call returns on
            // the "}", and the ++m_pos below passes it.
            if (!pendingNew.empty() && pendingNew.back() == parens) {
                pendingNew.pop_back();
                ClassBody(name + QLatin1Char('$') + QString::number(anonymous++), depth + 1);
            } else {
                ++braces;
            }
            break;
        case '}':
            if (braces <= 1) {
                m_classes[index].EndLine = m_line;
                return;
            }
            --braces;
            break;
        default:
            break;
        }
        ++m_pos;
    }
    // The text ended before the closing brace: the class then reaches to the last line, so an
    // unfinished source still yields its classes.
    m_classes[index].EndLine = m_line;
}

TJavaClassList TClassParser::Run()
{
    while (m_pos < m_end) {
        if (StartsNonCode(m_text[m_pos]) && SkipNonCode())
            continue;
        if (const QString *keyword = IsWordChar(m_text[m_pos]) ? TypeKeyword() : nullptr) {
            const QString name = TypeDeclaration(*keyword);
            if (!name.isEmpty()) {
                ClassBody(name, 0);
                Advance();
            }
            continue;
        }
        if (IsWordChar(m_text[m_pos])) {
            while (m_pos < m_end && IsWordChar(m_text[m_pos]))
                ++m_pos;
            continue;
        }
        Advance();
    }
    return m_classes;
}

Qt::CaseSensitivity localCase()
{
    return Platform::LocalCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The closing separator makes a prefix test end at a folder boundary: "/src2/App.java" starts with
// "/src" but not with "/src/".
QString withSeparator(const QString &folder)
{
    return folder.endsWith(Platform::PathSeparator()) ? folder : folder + Platform::PathSeparator();
}

} // namespace

TJavaClassList ParseJavaClasses(const QString &text) { return TClassParser(text).Run(); }

QString ClassAtLine(const TJavaClassList &classes, int line)
{
    QString result;
    for (int i = 0; i < classes.size(); ++i) {
        const TJavaClass &top = classes[i];
        if (top.Depth != 0 || line < top.StartLine || line > top.EndLine)
            continue;
        result = top.Name;
        // The classes inside it follow it; the deepest one holding the line is where the code
        // belongs.
        int depth = 0;
        for (int j = i + 1; j < classes.size() && classes[j].Depth > 0; ++j) {
            const TJavaClass &inner = classes[j];
            if (inner.Depth > depth && line >= inner.StartLine && line <= inner.EndLine) {
                result = inner.Name;
                depth = inner.Depth;
            }
        }
    }
    return result;
}

namespace JdbProtocol {

// Root "/src" and file "/src/p/q/App.java" leave "p/q/App.java", whose path "p/q" becomes "p.q".
// For a file directly in the root QFileInfo gives ".", which stands for no package. On false the
// package argument is left as it was.
bool PackageOfFile(const QString &fileName, const QString &sourceRoot, QString &package)
{
    const QString root = withSeparator(sourceRoot);
    if (!fileName.startsWith(root, localCase()))
        return false;
    const QString folder = QFileInfo(fileName.mid(root.size())).path();
    package = folder == QLatin1String(".") ? QString() : folder;
    package.replace(Platform::PathSeparator(), QLatin1Char('.'));
    return true;
}

QString QualifiedName(const QString &package, const QString &className)
{
    return package.isEmpty() ? className : package + QLatin1Char('.') + className;
}

QString StopAtCommand(const QString &className, int line)
{
    return QStringLiteral("stop at %1:%2").arg(className).arg(line);
}
QString ClearCommand(const QString &className, int line)
{
    return QStringLiteral("clear %1:%2").arg(className).arg(line);
}
QString RunCommand() { return QStringLiteral("run"); }
QString ContinueCommand() { return QStringLiteral("cont"); }
QString SuspendCommand() { return QStringLiteral("suspend"); }
QString StepCommand() { return QStringLiteral("step"); }
QString NextCommand() { return QStringLiteral("next"); }
QString StepUpCommand() { return QStringLiteral("step up"); }
QString ExitCommand() { return QStringLiteral("exit"); }
QString DumpCommand(const QString &expression)
{
    return QStringLiteral("dump ") + OneLine(expression);
}
QString LocalsCommand() { return QStringLiteral("locals"); }
QString SetCommand(const QString &assignment)
{
    return QStringLiteral("set ") + OneLine(assignment);
}

QString OneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.trimmed();
}

// OneLine() runs here too, so a command built without it also goes out with no line break but the
// one that ends it.
QByteArray CommandBytes(const QString &command)
{
    return Platform::ToSystemCodePage(OneLine(command)) + '\n';
}

bool ParseStopLine(const QString &line, TJdbStop &stop)
{
    static const QString kinds[] = {QStringLiteral("Breakpoint hit: "),
                                    QStringLiteral("Step completed: ")};
    qsizetype at = -1;
    for (const QString &kind : kinds) {
        at = line.indexOf(kind);
        if (at >= 0) {
            at += kind.size();
            break;
        }
    }
    if (at < 0)
        return false;
    // "thread=NAME", CLASS.METHOD(), line=N bci=M
    static const QString threadMark = QStringLiteral("\"thread=");
    if (line.mid(at, threadMark.size()) != threadMark)
        return false;
    const qsizetype nameStart = at + threadMark.size();
    const qsizetype nameEnd = line.indexOf(QLatin1String("\", "), nameStart);
    if (nameEnd < 0)
        return false;
    const qsizetype lineMark = line.lastIndexOf(QLatin1String(", line="));
    // Also catches a missing ", line=", where lineMark is -1.
    if (lineMark < nameEnd)
        return false;
    const QString method = line.mid(nameEnd + 3, lineMark - nameEnd - 3).trimmed();
    const qsizetype paren = method.indexOf(QLatin1Char('('));
    const QString qualified = paren < 0 ? method : method.left(paren);
    const qsizetype dot = qualified.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return false;
    TJdbStop s;
    s.ThreadName = line.mid(nameStart, nameEnd - nameStart);
    s.ClassName = qualified.left(dot);
    // The digits, with the grouping marks of jdb's locale between them.
    QString digits;
    // Starts after the seven characters of ", line=". A grouping mark is passed over only between
    // two digits, so "1,234 bci=5" ends at the blank with 1234.
    for (qsizetype i = lineMark + 7; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c.isDigit()) {
            digits += c;
        } else if ((c == QLatin1Char(',') || c == QLatin1Char('.') || c == QChar(0x00A0)
                    || c == QChar(0x202F) || c == QLatin1Char('\''))
                   && i + 1 < line.size() && line[i + 1].isDigit() && !digits.isEmpty()) {
            continue;
        } else {
            break;
        }
    }
    bool ok = false;
    const int number = digits.toInt(&ok);
    s.Line = ok && number > 0 ? number : 0;
    stop = s;
    return true;
}

QString PromptMarker(const QString &threadName)
{
    return QLatin1Char('\n') + threadName + QLatin1Char('[');
}

// Read from the end backwards: in "main[1] " the "]" is at 6, the digit at 5 and "[" at 4, so the
// name must start at 0. The character before the name has to be a line feed or the start of the
// text, or "domain[1] " would pass for thread main.
bool EndsWithPrompt(const QString &text, const QString &threadName)
{
    if (threadName.isEmpty() || !text.endsWith(QLatin1String("] ")))
        return false;
    qsizetype i = text.size() - 2;
    while (i > 0 && text[i - 1].isDigit())
        --i;
    if (i == text.size() - 2 || i == 0 || text[i - 1] != QLatin1Char('['))
        return false;
    const qsizetype nameStart = i - 1 - threadName.size();
    if (nameStart < 0 || text.mid(nameStart, threadName.size()) != threadName)
        return false;
    return nameStart == 0 || text[nameStart - 1] == QLatin1Char('\n');
}

// "x = 5\nmain[1] " gives "x = 5". The last marker counts, so an earlier text of the same form
// stays part of the answer.
QString AnswerBeforePrompt(const QString &text, const QString &threadName)
{
    const qsizetype at = text.lastIndexOf(PromptMarker(threadName));
    return at < 0 ? QString() : text.left(at);
}

QString FindClassSource(const QString &sourceRoot, const QString &className, int line,
                        TClassCache &cache, const QString &encoding)
{
    const QString root = withSeparator(sourceRoot);
    QString relative = className.section(QLatin1Char('$'), 0, 0);
    relative.replace(QLatin1Char('.'), Platform::PathSeparator());
    if (relative.isEmpty() || relative.contains(QLatin1String("..")))
        return {};
    const QString candidate = root + relative + QStringLiteral(".java");
    // The file named after the outermost class is taken as soon as it exists; the line is not
    // compared with its contents.
    if (QFileInfo(candidate).isFile())
        return candidate;

    // A class that is not the file's public one: the package folder's sources decide.
    const qsizetype cut = relative.lastIndexOf(Platform::PathSeparator());
    const QString folderPart = cut < 0 ? QString() : relative.left(cut);
    QString package = folderPart;
    package.replace(Platform::PathSeparator(), QLatin1Char('.'));
    const QString folder = folderPart.isEmpty() ? root
                                                : root + folderPart + Platform::PathSeparator();
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &file : files) {
        if (!file.endsWith(QLatin1String(".java"), Qt::CaseInsensitive))
            continue;
        const QString path = folder + file;
        // A cached entry is used as it is, without a look at the file, so after an edit the lines
        // are right only once the entry has been replaced. A file that cannot be opened is not
        // cached and is tried again at the next call.
        if (!cache.Contains(path)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            QString text;
            try {
                text = DecodeText(bytes, encoding.isEmpty() ? QStringLiteral("utf-8") : encoding);
            } catch (const VelmoraError &) {
                // Class names are read from the ASCII part all the same.
                text = QString::fromLatin1(bytes);
            }
            cache.Set(path, ParseJavaClasses(text));
        }
        if (QualifiedName(package, ClassAtLine(cache.Get(path), line)) == className)
            return path;
    }
    return {};
}

} // namespace JdbProtocol
