// The gdb console dialogue: what the front end writes to gdb, and what it recognises in
// gdb's output (prompt, stop locations, the program's end). No widgets, no processes.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace GdbProtocol {

// gdb's prompt; it ends without a line break.
inline constexpr char Prompt[] = "(gdb) ";

// Options put before the user's gdb arguments so that the output has one known shape:
// no ~/.gdbinit, no banner, no pager, no line folding, no colours, no debuginfod question;
// consoleDevice (when given) becomes the debugged program's terminal.
QStringList StartOptions(const QString &consoleDevice);

// The breakpoint location of a file: its path below sourceRoot ("sub/calc.c"), so that files
// of the same name in two folders stay apart; the bare name when the file lies elsewhere.
QString BreakpointFile(const QString &fileName, const QString &sourceRoot);
QString BreakCommand(const QString &fileName, const QString &sourceRoot, int line);
QString ClearCommand(const QString &fileName, const QString &sourceRoot, int line);
QString RunCommand();
QString ContinueCommand();
QString InterruptCommand();
QString StepCommand();
QString NextCommand();
QString FinishCommand();
QString BacktraceCommand();
// The innermost frame: "#0  main () at main.c:15" and its source line.
QString FrameCommand();
QString QuitCommand();
QString PrintCommand(const QString &expression);
// "set var " + assignment: "set x = 3" would change gdb's own setting when a variable is
// named like one (width, height, ...). An assignment already starting with "var" is kept.
QString SetCommand(const QString &assignment);
// What the user typed, as one command: line breaks would start further gdb commands.
QString OneLine(const QString &text);
// A command as written to gdb's standard input (LF line end).
QByteArray CommandBytes(const QString &command);

// The command line runs the program under wine instead of gdb.
bool IsWineCommandLine(const QString &commandLine);

// Text ends with gdb's prompt standing at the start of a line (the start of Text counts as
// one), so a printed "(gdb) " inside a value is not taken for it.
bool EndsWithPrompt(const QByteArray &text);
// Text before the final prompt: the answer to the command that was written.
QString AnswerBeforePrompt(const QString &text);

struct TGdbStop {
    enum Kind {
        Location, // "... ) at FILE:LINE": a new frame, File as gdb printed it
        SourceLine, // "LINE<tab>source" right before a prompt: a step within the last file
        Exited, // the program has ended
    };
    Kind kind = Location;
    int lineIndex = 0; // the output line that showed it
    QString file;
    int line = 0;
    bool operator==(const TGdbStop &) const = default;
};

// Stops in Lines from index From on. The last line is the one still being written and is only
// looked at as the line after a source line. A source line right after a location of the same
// line is part of that stop.
QList<TGdbStop> ParseOutput(const QStringList &lines, int from);
// Where the next scan has to start when From was scanned without a stop: the last complete
// line may still turn into a source line once the following prompt arrives.
int NextScanLine(const QStringList &lines, int from);

// Full name of the file gdb calls Name: below sourceRoot (Name relative to it, or else in one
// of its sub-folders, depth first in name order), or Name itself when it is absolute and lies
// below the root. Empty when not found; a name leading out of the root with ".." is not found.
QString FindSourceFile(const QString &sourceRoot, const QString &name);

} // namespace GdbProtocol

// The dialogue as shown in the output panel, kept as lines. The last line is the one still
// being written (empty after a line break). CR before LF is dropped.
class TGdbTranscript {
public:
    TGdbTranscript() : m_lines(1) {}
    void Append(const QString &text);
    const QStringList &Lines() const { return m_lines; }
    QString LastLine() const { return m_lines.last(); }
    bool AtLineStart() const { return m_lines.last().isEmpty(); }

private:
    QStringList m_lines;
};

// Whether gdb waits at its prompt, fed with everything gdb wrote and the commands echoed
// after its prompts (and nothing else: the program's output has its own channel).
class TGdbPromptState {
public:
    void Feed(const QString &text);
    bool AtPrompt() const { return m_line == QLatin1String(GdbProtocol::Prompt); }

private:
    QString m_line; // the current line, cut once it is longer than a prompt
};
