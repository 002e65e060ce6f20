// The gdb console dialogue: command texts, prompt and stop recognition, source file lookup.
#include "debuggers/gdbprotocol.h"

#include "core/platform.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace GdbProtocol {
namespace {

// The prompt as QString for searches in decoded text; EndsWithPrompt works on raw bytes and uses
// Prompt itself.
const QString kPrompt = QString::fromLatin1(Prompt);

// Path prefixes are compared the way the platform treats file names: where case does not count,
// "/Src/App/" is also the root of "/src/app/a.c".
Qt::CaseSensitivity localCase()
{
    return Platform::LocalCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The closing separator keeps a prefix test from matching a sibling folder: "/src/app" alone would
// also be a prefix of "/src/app2/x.c".
QString withSeparator(const QString &folder)
{
    return folder.endsWith(Platform::PathSeparator()) ? folder : folder + Platform::PathSeparator();
}

// "12<tab>..." as gdb shows the source line of a stop; false for anything else.
bool sourceLineNumber(const QString &line, int &number)
{
    // isDigit also accepts the decimal digits of other scripts, so the limit of 128 keeps the
    // count to ASCII.
    int digits = 0;
    while (digits < line.size() && line.at(digits).isDigit() && line.at(digits).unicode() < 128)
        ++digits;
    // The tab must follow the digits directly: "12<tab>x = 1;" passes, "12 rows" and a bare "12"
    // do not.
    if (digits == 0 || digits >= line.size() || line.at(digits) != QLatin1Char('\t'))
        return false;
    bool ok = false;
    // A number too large for int clears ok, and the line is then no source line.
    number = line.left(digits).toInt(&ok);
    return ok && number > 0;
}

// "name () at FILE:LINE" in frame lines; "Run till exit from #0 ..." names the frame being
// left, not the one the program stops in.
bool locationOf(const QString &line, QString &file, int &number)
{
    static const QString marker = QStringLiteral(") at ");
    const qsizetype at = line.indexOf(marker);
    if (at < 0 || line.startsWith(QLatin1String("Run till exit from ")))
        return false;
    const QString rest = line.mid(at + marker.size());
    // The last colon is the one before the line number, so a drive letter stays in the name:
    // "C:/src/a.c:15" gives "C:/src/a.c" and 15. A colon at the very start would mean an empty
    // name and is refused.
    const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString digits = rest.mid(colon + 1);
    // A full stop closing the sentence, as in "calc.c:12.", would make toInt fail.
    digits.remove(QLatin1Char('.'));
    bool ok = false;
    number = digits.toInt(&ok);
    if (!ok || number <= 0)
        return false;
    file = rest.left(colon);
    return true;
}

bool isExit(const QString &line)
{
    // The part ") exited " covers a normal end as well as one with an exit code; a program killed
    // by a signal is reported by the second text instead.
    return (line.contains(QLatin1String("[Inferior ")) && line.contains(QLatin1String(") exited ")))
           || line.startsWith(QLatin1String("Program terminated with signal "));
}

// Folder and root must end with a separator. The folder itself is tried before its sub-folders,
// and the first hit ends the search, so with files of the same name a deep one below "a" wins over
// a shallow one in "b".
QString searchBelow(const QString &folder, const QString &name, const QString &root)
{
    // ".." has to be resolved before the prefix test, or "../x.c" would still appear to lie below
    // the root.
    const QString candidate = QDir::cleanPath(folder + name);
    if (candidate.startsWith(root, localCase()) && QFileInfo(candidate).isFile())
        return candidate;
    // Linked folders are left out: a link to a parent would never end the search.
    const QStringList subFolders = QDir(folder).entryList(
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QString &sub : subFolders) {
        const QString found = searchBelow(folder + sub + Platform::PathSeparator(), name, root);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QStringList StartOptions(const QString &consoleDevice)
{
    QStringList options = {
        QStringLiteral("--nx"),
        QStringLiteral("--quiet"),
        QStringLiteral("--interpreter=console"),
    };
    const QStringList settings = {
        QStringLiteral("set pagination off"),
        QStringLiteral("set confirm off"),
        QStringLiteral("set width 0"),
        QStringLiteral("set height 0"),
        QStringLiteral("set print pretty off"),
        QStringLiteral("set style enabled off"),
        QStringLiteral("set debuginfod enabled off"),
    };
    // Every setting needs an -iex of its own. gdb runs these before it loads the program, so
    // loading already happens without pager or questions.
    for (const QString &setting : settings)
        options << QStringLiteral("-iex") << setting;
    if (!consoleDevice.isEmpty())
        options << QStringLiteral("-iex") << QStringLiteral("set inferior-tty ") + consoleDevice;
    return options;
}

QString BreakpointFile(const QString &fileName, const QString &sourceRoot)
{
    const QString name = Platform::ToHostSeparators(fileName);
    const QString root = sourceRoot.isEmpty() ? QString() : withSeparator(sourceRoot);
    // With root "/home/p/", "/home/p/sub/calc.c" becomes "sub/calc.c". The size test keeps the
    // result from being empty.
    if (!root.isEmpty() && name.startsWith(root, localCase()) && name.size() > root.size())
        return name.mid(root.size());
    // Without a separator lastIndexOf gives -1, and mid(0) keeps the whole name.
    return name.mid(name.lastIndexOf(Platform::PathSeparator()) + 1);
}

QString BreakCommand(const QString &fileName, const QString &sourceRoot, int line)
{
    return QStringLiteral("break %1:%2").arg(BreakpointFile(fileName, sourceRoot)).arg(line);
}

QString ClearCommand(const QString &fileName, const QString &sourceRoot, int line)
{
    // Goes through BreakpointFile just as BreakCommand does, so both name the same location for
    // the same file, root and line.
    return QStringLiteral("clear %1:%2").arg(BreakpointFile(fileName, sourceRoot)).arg(line);
}

QString RunCommand() { return QStringLiteral("run"); }
QString ContinueCommand() { return QStringLiteral("continue"); }
QString InterruptCommand() { return QStringLiteral("interrupt"); }
QString StepCommand() { return QStringLiteral("step"); }
QString NextCommand() { return QStringLiteral("next"); }
QString FinishCommand() { return QStringLiteral("finish"); }
QString BacktraceCommand() { return QStringLiteral("backtrace full"); }
QString FrameCommand() { return QStringLiteral("frame"); }
QString QuitCommand() { return QStringLiteral("quit"); }

QString OneLine(const QString &text)
{
    QString line = text;
    // Line breaks turn into blanks instead of vanishing, so that "a<LF>b" becomes "a b" and not
    // the name "ab".
    for (QChar &c : line)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    return line.trimmed();
}

QString PrintCommand(const QString &expression)
{
    return QStringLiteral("print ") + OneLine(expression);
}

QString SetCommand(const QString &assignment)
{
    const QString text = OneLine(assignment);
    // The blank after the keyword matters: "var x = 3" is kept, while "variance = 2" is an
    // ordinary assignment and becomes "set var variance = 2".
    if (text.startsWith(QLatin1String("var ")) || text.startsWith(QLatin1String("variable ")))
        return QStringLiteral("set ") + text;
    return QStringLiteral("set var ") + text;
}

QByteArray CommandBytes(const QString &command)
{
    // OneLine is applied here again, so whatever the caller passes, exactly one line end is
    // written and gdb reads one command.
    return Platform::ToSystemCodePage(OneLine(command) + QLatin1Char('\n'));
}

bool IsWineCommandLine(const QString &commandLine)
{
    return commandLine.startsWith(QLatin1String("wine "));
}

bool EndsWithPrompt(const QByteArray &text)
{
    const QByteArray prompt(Prompt);
    if (!text.endsWith(prompt))
        return false;
    // The size comparison comes first because a text that is only the prompt has no byte before it
    // to look at.
    return text.size() == prompt.size() || text.at(text.size() - prompt.size() - 1) == '\n';
}

QString AnswerBeforePrompt(const QString &text)
{
    // The last prompt is the one that closes the answer; an earlier "(gdb) " belongs to a printed
    // value and stays in the result.
    const qsizetype at = text.lastIndexOf(kPrompt);
    return at < 0 ? QString() : text.left(at);
}

QList<TGdbStop> ParseOutput(const QStringList &lines, int from)
{
    QList<TGdbStop> stops;
    // Leaving out the open last line also makes lines.at(i + 1) below valid for each i.
    const int complete = int(lines.size()) - 1;
    for (int i = std::max(from, 0); i < complete; ++i) {
        const QString &line = lines.at(i);
        TGdbStop stop;
        stop.lineIndex = i;
        if (locationOf(line, stop.file, stop.line)) {
            stop.kind = TGdbStop::Location;
            stops.append(stop);
        } else if (line.contains(QLatin1String(") at "))) {
            // The marker without a usable location, as in "Run till exit from #0 f () at a.c:3",
            // is no stop of any kind.
            continue;
        } else if (isExit(line)) {
            stop.kind = TGdbStop::Exited;
            stops.append(stop);
        } else if (sourceLineNumber(line, stop.line) && lines.at(i + 1).startsWith(kPrompt)) {
            // A numbered line counts only with the prompt right behind it, which keeps listings in
            // the middle of an answer out. The file stays empty, as gdb does not repeat it for a
            // step within the same file.
            stop.kind = TGdbStop::SourceLine;
            // "main () at main.c:15" followed by "15<tab>x = 1;" is one stop; a lone "16<tab>y =
            // 2;" after a step is a stop of its own.
            const bool partOfLocation = !stops.isEmpty() && stops.last().kind == TGdbStop::Location
                                        && stops.last().lineIndex == i - 1
                                        && stops.last().line == stop.line;
            if (!partOfLocation)
                stops.append(stop);
        }
    }
    return stops;
}

int NextScanLine(const QStringList &lines, int from)
{
    // With 10 lines, index 9 is open and 8 is the last complete one, so the next scan starts at 8.
    // The maximum keeps the start from moving back, also when there is only one line and the
    // difference is -1.
    return std::max(from, int(lines.size()) - 2);
}

QString FindSourceFile(const QString &sourceRoot, const QString &name)
{
    if (name.isEmpty())
        return {};
    const QString relative = Platform::ToHostSeparators(name);
    if (sourceRoot.isEmpty()) {
        // Without a root only a name gdb gives in full can be trusted.
        const QString full = QDir::cleanPath(relative);
        return QDir::isAbsolutePath(relative) && QFileInfo(full).isFile() ? full : QString();
    }
    const QString root = withSeparator(sourceRoot);
    // A full name is checked where it stands; if it is missing there, no sub-folder is searched
    // for it.
    if (QDir::isAbsolutePath(relative)) {
        const QString full = QDir::cleanPath(relative);
        return full.startsWith(root, localCase()) && QFileInfo(full).isFile() ? full : QString();
    }
    return searchBelow(root, relative, root);
}

} // namespace GdbProtocol

void TGdbTranscript::Append(const QString &text)
{
    // m_lines starts with one empty line and never shrinks, so last() is valid. Appending "a<LF>b"
    // to an open line "x" leaves "xa" and the open line "b".
    qsizetype start = 0;
    for (;;) {
        const qsizetype lf = text.indexOf(QLatin1Char('\n'), start);
        if (lf < 0) {
            m_lines.last() += QStringView(text).mid(start);
            return;
        }
        QString &line = m_lines.last();
        line += QStringView(text).mid(start, lf - start);
        // Tested on the joined line, so a CR that ended the previous piece of text is dropped once
        // its LF arrives.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // The append may move the elements, so the reference above must not be used after it.
        m_lines.append(QString());
        start = lf + 1;
    }
}

void TGdbPromptState::Feed(const QString &text)
{
    // Only what follows the last line break can be a prompt. Without a break the text continues
    // the line, so a prompt arriving in two pieces is still recognised.
    const qsizetype lf = text.lastIndexOf(QLatin1Char('\n'));
    if (lf >= 0)
        m_line = text.mid(lf + 1);
    else
        m_line += text;
    // A line longer than the prompt never turns back into it.
    const qsizetype keep = qsizetype(sizeof GdbProtocol::Prompt);
    // sizeof counts the closing zero, so one character more than the prompt is kept. Cut to the
    // prompt's own length, "(gdb) run" would look like a waiting prompt again.
    if (m_line.size() > keep)
        m_line.truncate(keep);
}
