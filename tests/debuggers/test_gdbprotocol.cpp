// The gdb dialogue without gdb: command texts, prompt recognition and stops found in output
// recorded from gdb 13 on Debian 12.
#include "debuggers/gdbprotocol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using GdbProtocol::TGdbStop;

namespace {

// Feeds the pieces in order to a single transcript, so a test can choose where the output is cut.
// The last entry of the result is the line still open, which is why complete output from gdb ends
// here in "(gdb) ".
QStringList transcriptLines(const QStringList &pieces)
{
    TGdbTranscript transcript;
    for (const QString &piece : pieces)
        transcript.Append(piece);
    return transcript.Lines();
}

TGdbStop location(int index, const QString &file, int line)
{
    return {TGdbStop::Location, index, file, line};
}
// The file stays empty because gdb prints just number, tab and text when a step remains in the
// same file.
TGdbStop sourceLine(int index, int line) { return {TGdbStop::SourceLine, index, {}, line}; }
TGdbStop exited(int index) { return {TGdbStop::Exited, index, {}, 0}; }

} // namespace

namespace GdbProtocol {
// Has to stand in the namespace of TGdbStop, where GoogleTest finds it by argument-dependent
// lookup. Failed comparisons then show stops as readable text instead of raw bytes.
void PrintTo(const TGdbStop &s, std::ostream *os)
{
    // Indexed by the value of the kind, so the order must follow the enumerators, and a kind added
    // there needs its name here too.
    static const char *kinds[] = {"Location", "SourceLine", "Exited"};
    *os << kinds[s.kind] << "@" << s.lineIndex << "(" << s.file.toStdString() << ":" << s.line
        << ")";
}
} // namespace GdbProtocol

TEST(GdbCommands, TextsAsWrittenToGdb)
{
    struct Case {
        const char *name;
        // Filled by calling the command builder while the table is set up, so the loop below
        // merely compares finished texts. In the two-line rows each break character becomes one
        // blank: "\n" leaves one, "\r\n" leaves two.
        QString actual;
        QString expected;
    } cases[] = {
        {"file below the root: its path there",
         GdbProtocol::BreakCommand("/p/sub/calc.c", "/p/", 3), "break sub/calc.c:3"},
        {"file at the root", GdbProtocol::BreakCommand("/p/main.c", "/p/", 12), "break main.c:12"},
        {"root given without separator", GdbProtocol::BreakCommand("/p/sub/a.c", "/p", 1),
         "break sub/a.c:1"},
        {"a folder named like the root's start is not below it",
         GdbProtocol::BreakCommand("/px/a.c", "/p", 1), "break a.c:1"},
        {"names differing in case are other files",
         GdbProtocol::BreakCommand("/P/sub/a.c", "/p/", 2), "break a.c:2"},
        {"no root: bare name", GdbProtocol::BreakCommand("/p/sub/main.c", "", 4), "break main.c:4"},
        {"blanks stay as they are", GdbProtocol::BreakCommand("/p/sp ace/my calc.c", "/p/", 3),
         "break sp ace/my calc.c:3"},
        {"clear", GdbProtocol::ClearCommand("/p/sub/calc.c", "/p/", 3), "clear sub/calc.c:3"},
        {"print", GdbProtocol::PrintCommand("total * 2"), "print total * 2"},
        {"set without var gets it", GdbProtocol::SetCommand("width = 3"), "set var width = 3"},
        {"set with var", GdbProtocol::SetCommand("var x = 3"), "set var x = 3"},
        {"set with variable", GdbProtocol::SetCommand("variable x=1"), "set variable x=1"},
        {"a line break cannot start a second command",
         GdbProtocol::SetCommand("x = 1\nshell rm -rf ~"), "set var x = 1 shell rm -rf ~"},
        {"print of two lines is one command", GdbProtocol::PrintCommand("a\r\nb"), "print a  b"},
        {"backtrace", GdbProtocol::BacktraceCommand(), "backtrace full"},
    };
    for (const Case &c : cases) {
        // All rows share one expectation line, so only this name tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual, c.expected);
    }
    // The builders above return the text without its end. The line feed that makes gdb run the
    // command is added here, once for every command.
    EXPECT_EQ(GdbProtocol::CommandBytes("next"), QByteArray("next\n"));
}

TEST(GdbCommands, StartOptionsKeepTheOutputPredictable)
{
    const QStringList withConsole = GdbProtocol::StartOptions("/dev/pts/7");
    EXPECT_TRUE(withConsole.contains("--nx"));
    for (const char *setting : {"set pagination off", "set confirm off", "set width 0",
                                "set height 0", "set inferior-tty /dev/pts/7"}) {
        SCOPED_TRACE(setting);
        // The index is -1 when the setting is missing or is not an argument of its own, since the
        // whole list entry has to match.
        const qsizetype at = withConsole.indexOf(setting);
        // Must be an ASSERT: with -1 or 0 the next line would read before the start of the list.
        // The position also has to leave room for the option in front.
        ASSERT_GT(at, 0);
        EXPECT_EQ(withConsole.at(at - 1), "-iex");
    }
    // With no console name the setting is left out altogether rather than sent with an empty
    // value.
    for (const QString &option : GdbProtocol::StartOptions(QString()))
        EXPECT_FALSE(option.startsWith("set inferior-tty")) << option.toStdString();
}

TEST(GdbPrompt, OnlyAPromptAtTheStartOfALineCounts)
{
    struct Case {
        const char *name;
        QStringList pieces; // as fed to the prompt state; their concatenation for EndsWithPrompt
        bool atPrompt;
    } cases[] = {
        {"first prompt", {"Reading symbols from prog...\n(gdb) "}, true},
        {"prompt alone", {"(gdb) "}, true},
        {"prompt arriving in pieces", {"5\t}\n(gd", "b) "}, true},
        {"echoed command after it", {"(gdb) ", "next\n"}, false},
        {"prompt text inside a printed value", {"$1 = \"(gdb) "}, false},
        {"prompt without its blank", {"x\n(gdb)"}, false},
        {"nothing yet", {""}, false},
        {"answer after a prompt", {"(gdb) ", "next\n", "4\t    return r;\n", "(gdb) "}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state for each row, so that no half-read line of one row leaks into the next.
        TGdbPromptState state;
        for (const QString &piece : c.pieces)
            state.Feed(piece);
        // Asked only after the last piece. With "(gd" and "b) " the state must have kept the
        // unfinished line between the two calls, and with "next\n" after a prompt it must have
        // dropped the prompt again.
        EXPECT_EQ(state.AtPrompt(), c.atPrompt);
        // The direct reads see only the answer to their own command.
        if (c.pieces.size() == 1) {
            EXPECT_EQ(GdbProtocol::EndsWithPrompt(c.pieces.first().toUtf8()), c.atPrompt);
        }
    }
    // The answer keeps its own line feed; only the prompt is cut off.
    EXPECT_EQ(GdbProtocol::AnswerBeforePrompt("$1 = 6\n(gdb) "), "$1 = 6\n");
    EXPECT_EQ(GdbProtocol::AnswerBeforePrompt("(gdb) "), "");
    // Text without a prompt gives the same empty result as a prompt alone, so a caller cannot tell
    // the two apart by this function and has to check for the prompt first.
    EXPECT_EQ(GdbProtocol::AnswerBeforePrompt("no prompt"), "");
}

TEST(GdbTranscript, PiecesJoinIntoLinesAndTheLastIsStillOpen)
{
    // "b" and "c" come from different pieces but form one line, and the carriage return before a
    // line feed does not stay in the text.
    EXPECT_EQ(transcriptLines({"a\r\nb", "c\n", "(gdb) "}), QStringList({"a", "bc", "(gdb) "}));
    // The pair of carriage return and line feed is split between two pieces and still counts as
    // one break. The empty third entry is the open line after the last line feed.
    EXPECT_EQ(transcriptLines({"x\r", "\ny\n"}), QStringList({"x", "y", ""}));
    // Even without input there is one open, empty line, so the list has a last entry.
    EXPECT_EQ(transcriptLines({}), QStringList({""}));
}

struct StopCase {
    const char *name;
    QString output;
    // Index of the first line to look at; stops keep their index in the whole list, not one
    // relative to this.
    int from;
    QList<TGdbStop> stops;
};

// Makes GoogleTest show the name of a row as its parameter instead of the bytes of the struct.
void PrintTo(const StopCase &c, std::ostream *os) { *os << c.name; }

class GdbStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(GdbStops, FoundInRecordedOutput)
{
    const StopCase &c = GetParam();
    const QStringList lines = transcriptLines({c.output});
    // The lines are joined by "|" in the message, which lets the expected index be counted off
    // directly.
    EXPECT_EQ(GdbProtocol::ParseOutput(lines, c.from), c.stops) << lines.join("|").toStdString();
}

const StopCase kStopCases[] = {
    {"breakpoint hit: one stop at the file gdb names, its source line belongs to it",
     "Starting program: /home/ann/proj/prog \n[Thread debugging using libthread_db enabled]\n"
     "Using host libthread_db library \"/lib/x86_64-linux-gnu/libthread_db.so.1\".\n\n"
     "Breakpoint 1, twice (x=3) at sub/calc.c:3\n3\t    int r = x * 2;\n(gdb) ",
     0,
     {location(4, "sub/calc.c", 3)}},
    {"step within a function: the source line before the prompt",
     "(gdb) next\n4\t    return r;\n(gdb) ",
     0,
     {sourceLine(1, 4)}},
    {"finish: the caller's frame, not the frame left and not the returned value",
     "(gdb) finish\nRun till exit from #0  twice (x=3) at sub/calc.c:5\n"
     "0x0000555555555171 in main () at main.c:8\n8\t    total = twice(3);\n"
     "Value returned is $1 = 6\n(gdb) ",
     0,
     {location(2, "main.c", 8)}},
    {"a returned value right before the prompt is no step",
     "Value returned is $1 = 5\n(gdb) ",
     0,
     {}},
    {"the answer to break is no step",
     "(gdb) break main.c:9\nBreakpoint 2 at 0x1174: file main.c, line 9.\n(gdb) ",
     0,
     {}},
    {"the program's output holding a number before the prompt is no step",
     "total 7\n(gdb) ",
     0,
     {}},
    {"the answer to a print is no step", "$2 = 41\n(gdb) ", 0, {}},
    {"continue onto a second breakpoint",
     "(gdb) continue\nContinuing.\n\nBreakpoint 2, main () at main.c:9\n9\t    total = total + "
     "1;\n(gdb) ",
     0,
     {location(3, "main.c", 9)}},
    {"interrupted in a library with sources elsewhere: its location all the same",
     "\nProgram received signal SIGINT, Interrupt.\n"
     "__GI___clock_nanosleep (clock_id=clock_id@entry=0, flags=flags@entry=0, "
     "req=req@entry=0x7fffffffe370, "
     "rem=rem@entry=0x0) at ../sysdeps/unix/sysv/linux/clock_nanosleep.c:71\n"
     "71\t../sysdeps/unix/sysv/linux/clock_nanosleep.c: No such file or directory.\n(gdb) ",
     0,
     {location(2, "../sysdeps/unix/sysv/linux/clock_nanosleep.c", 71)}},
    {"a frame without debugging information is no stop",
     "\nProgram received signal SIGINT, Interrupt.\n"
     "0x00007ffff7e9b7fa in clock_nanosleep () from /lib/x86_64-linux-gnu/libc.so.6\n(gdb) ",
     0,
     {}},
    {"crash in own code",
     "\nProgram received signal SIGSEGV, Segmentation fault.\n"
     "0x000055555555513d in f (p=0x0) at b.c:4\n4\t  return *p;\n(gdb) ",
     0,
     {location(2, "b.c", 4)}},
    {"file name with blanks",
     "Breakpoint 1, twice (x=3) at sp ace/my calc.c:3\n3\t    int r = x * 2;\n(gdb) ",
     0,
     {location(0, "sp ace/my calc.c", 3)}},
    {"a location without a line number is passed over", "f (a=1) at somewhere:abc\n(gdb) ", 0, {}},
    {"normal end",
     "(gdb) continue\nContinuing.\n[Inferior 1 (process 475) exited normally]\n(gdb) ",
     0,
     {exited(2)}},
    {"end with an exit code",
     "[Inferior 1 (process 12) exited with code 03]\n(gdb) ",
     0,
     {exited(0)}},
    {"end by a signal",
     "\nProgram terminated with signal SIGSEGV, Segmentation fault.\n"
     "The program no longer exists.\n(gdb) ",
     0,
     {exited(1)}},
    {"a line still being written is not read: its number may go on",
     "\nBreakpoint 1, twice (x=3) at sub/calc.c:1",
     0,
     {}},
    {"a source line waits for its prompt", "(gdb) next\n4\t    return r;\n(gd", 0, {}},
    {"two stops in one batch, one after the other",
     "(gdb) next\n4\t    return r;\n(gdb) step\n5\t}\n(gdb) ",
     0,
     {sourceLine(1, 4), sourceLine(3, 5)}},
    {"lines before From were seen already",
     "(gdb) next\n4\t    return r;\n(gdb) step\n5\t}\n(gdb) ",
     2,
     {sourceLine(3, 5)}},
};

// Each row becomes a test of its own, numbered from 0 in table order, so a row inserted in the
// middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Recorded, GdbStops, ::testing::ValuesIn(kStopCases));

// The parameterized tests are registered as "Recorded/GdbStops", so this plain test can use the
// bare suite name beside them.
TEST(GdbStops, TheNextScanKeepsOnlyTheLastCompleteLine)
{
    // Gives four lines: "a", "b", the source line at 2 and the open "(gd" at 3.
    const QStringList lines = transcriptLines({"a\nb\n4\t    return r;\n(gd"});
    // "4<tab>..." may still become a step once its prompt is complete.
    EXPECT_EQ(GdbProtocol::NextScanLine(lines, 0), 2);
    // The last complete line is still 2, but the scan does not go back behind where it already
    // was, or a stop could be reported twice.
    EXPECT_EQ(GdbProtocol::NextScanLine(lines, 3), 3);
    // One open line and no complete one: the result stays at 0 and does not become negative.
    EXPECT_EQ(GdbProtocol::NextScanLine(transcriptLines({}), 0), 0);
}

// Builds a small source tree anew for each test. The fixture has the same name as the function
// under test, so calls to the function need their namespace.
class FindSourceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The names carry the cases: twin.c exists twice, with the copy in the folder that sorts
        // first lying one level deeper, and outside.c lies beside the root, where a search must
        // not reach.
        for (const char *file : {"root/main.c", "root/sub/calc.c", "root/a/x/twin.c",
                                 "root/b/twin.c", "root/other/deep/util.h", "outside.c"}) {
            const QString path = m_dir.filePath(file);
            // Opening a file for writing does not create its folders, so they have to exist first.
            QDir().mkpath(QFileInfo(path).path());
            QFile f(path);
            // Opening is enough to create the file; it stays empty because the tests look only at
            // paths.
            f.open(QIODevice::WriteOnly);
        }
        // Ends in a separator so that the tests can append a relative name directly.
        root = m_dir.filePath("root") + "/";
    }
    QTemporaryDir m_dir;
    QString root;
};

TEST_F(FindSourceFile, BelowTheRootOnly)
{
    const QString outside = m_dir.filePath("outside.c");
    struct Case {
        const char *name;
        QString gdbName;
        QString expected; // relative to the root; "-" for not found
    } cases[] = {
        {"at the root", "main.c", "main.c"},
        {"relative path", "sub/calc.c", "sub/calc.c"},
        {"bare name in a sub-folder", "calc.c", "sub/calc.c"},
        {"deeper", "util.h", "other/deep/util.h"},
        {"depth first in name order", "twin.c", "a/x/twin.c"},
        {"dots are resolved", "sub/../main.c", "main.c"},
        {"absolute below the root", root + "sub/calc.c", "sub/calc.c"},
        {"leading out of the root", "../outside.c", "-"},
        {"absolute outside the root", outside, "-"},
        {"case matters", "MAIN.c", "-"},
        {"missing", "missing.c", "-"},
        {"empty", "", "-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A null string compares equal to an empty one in Qt, so "-" accepts either as not found.
        const QString expected = c.expected == "-" ? QString() : root + c.expected;
        EXPECT_EQ(GdbProtocol::FindSourceFile(root, c.gdbName), expected);
    }
    // Without a root only full names are trusted.
    EXPECT_EQ(GdbProtocol::FindSourceFile("", outside), outside);
    // A relative name has nothing to be resolved against here, so the result is empty.
    EXPECT_EQ(GdbProtocol::FindSourceFile("", "main.c"), "");
}
