// TProcess against the fake tool: starts without a shell, reads without the event loop,
// bounded waits, one "finished" per run, whole lines and the result, and no child left behind.
#include "core/platform.h"
#include "core/process.h"
#include "testtools.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/wait.h>

namespace {

// FAKETOOL_PATH has to be defined by the build as a string literal, because QStringLiteral accepts
// nothing else.
const QString kTool = QStringLiteral(FAKETOOL_PATH);
// Only keeps a broken test from hanging; nothing here is expected to come close.
constexpr int kBound = 10000;

// The fake tool's behaviour travels in the environment, as a real tool's settings would.
void setUp(TProcess &p, const QString &mode, const QStringList &args = {},
           const QStringList &extraEnv = {})
{
    // The mode line comes first and extraEnv after it, so by the rule that a later line of the
    // same name wins, extraEnv could replace the mode. The list is never empty here, so a run
    // prepared this way does not exercise the case where an empty list inherits the environment
    // unchanged.
    p.setProgram(kTool);
    p.setArguments(args);
    p.setEnvironment(QStringList{QStringLiteral("FAKETOOL_MODE=") + mode} + extraEnv);
}

// Everything the run prints, read by polling only (no event loop).
QByteArray runToEnd(TProcess &p)
{
    QByteArray all;
    // The predicate never accepts, so the wait ends only with the run or with kBound, and its
    // return value says nothing. The running() check afterwards tells the two apart: a tool still
    // alive after the bound fails the test, though the bytes read so far are returned all the
    // same.
    p.waitForOutput(kBound, all, [](const QByteArray &) { return false; });
    EXPECT_FALSE(p.running());
    return all;
}

class ProcessTest : public ::testing::Test {
protected:
    // GoogleTest calls this after the test body has returned, when a TProcess on its stack has
    // already been destroyed. The count therefore also covers tests that left early through an
    // ASSERT, and a destructor that did not end its child would show up here.
    void TearDown() override { EXPECT_EQ(TProcess::liveCount(), 0) << "a child was left running"; }
};

TEST_F(ProcessTest, CommandLineReachesTheToolWithoutAShell)
{
    // The quotes keep a tool path with blanks in one word when setCommandLine splits the line.
    const QString tool = QLatin1Char('"') + kTool + QLatin1Char('"');
    const struct {
        const char *name;
        QString arguments;
        QByteArray expected;
    } cases[] = {
        {"quoted blank stays one argument", QStringLiteral(R"("two words" plain)"),
         "two words\nplain\n"},
        {"shell characters are plain text", QStringLiteral("a;b $HOME x|y >out `id` *"),
         "a;b\n$HOME\nx|y\n>out\n`id`\n*\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        p.setCommandLine(tool + QLatin1Char(' ') + c.arguments);
        p.setEnvironment({QStringLiteral("FAKETOOL_MODE=echo")});
        ASSERT_TRUE(p.start()) << p.errorText().toStdString();
        // In echo mode the tool prints one argument per line, which makes the argument borders
        // visible: "two words" plain must give two lines, not three. Had a shell seen the second
        // case, it would have cut the line at ; and | and expanded $HOME.
        EXPECT_EQ(runToEnd(p), c.expected);
        EXPECT_EQ(p.exitCode(), 0);
    }
}

TEST_F(ProcessTest, ProgramAndArgumentsAreTakenAsGiven)
{
    TProcess p;
    // The third argument is empty and must still arrive. Three arguments give three line breaks,
    // so the expected text ends in two of them; dropping the empty argument would leave only "x
    // y\n$HOME\n".
    setUp(p, QStringLiteral("echo"), {QStringLiteral("x y"), QStringLiteral("$HOME"), QString()});
    ASSERT_TRUE(p.start());
    EXPECT_EQ(runToEnd(p), QByteArray("x y\n$HOME\n\n"));
}

TEST_F(ProcessTest, EnvironmentLinesMergeOverTheInheritedOnes)
{
    // The case for inherited variables needs a HOME to inherit. Without one, a child that lost its
    // environment could not be told from one that kept it.
    const QByteArray home = qgetenv("HOME");
    ASSERT_FALSE(home.isEmpty());
    const struct {
        const char *name;
        QStringList lines;
        const char *variable;
        QByteArray expected;
    } cases[] = {
        {"a line sets a variable", {"VELMORA_T=1"}, "VELMORA_T", "1\n"},
        {"a later line of the same name wins", {"VELMORA_T=1", "VELMORA_T=2"}, "VELMORA_T", "2\n"},
        {"the value may hold =", {"VELMORA_T=a=b"}, "VELMORA_T", "a=b\n"},
        {"inherited variables stay", {"VELMORA_T=1"}, "HOME", home + "\n"},
        {"a line may replace an inherited one", {"HOME=/elsewhere"}, "HOME", "/elsewhere\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        // The tool prints the value of the variable named after "env:". For VELMORA_T=a=b it must
        // print a=b, so only the first = separates the name from the value.
        setUp(p, QStringLiteral("env:") + QLatin1String(c.variable), {}, c.lines);
        ASSERT_TRUE(p.start());
        EXPECT_EQ(runToEnd(p), c.expected);
    }
}

TEST_F(ProcessTest, EmptyEnvironmentListInheritsUnchanged)
{
    // With an empty list for the child, even the tool's mode has to travel through this program's
    // own environment.
    qputenv("FAKETOOL_MODE", "env:VELMORA_INHERITED");
    qputenv("VELMORA_INHERITED", "from the parent");
    TProcess p;
    p.setProgram(kTool);
    p.setEnvironment({});
    // The result is kept instead of asserted here, because an ASSERT would leave the test before
    // both variables are unset, and FAKETOOL_MODE would then reach the children of later tests.
    const bool started = p.start();
    const QByteArray printed = started ? runToEnd(p) : QByteArray();
    qunsetenv("FAKETOOL_MODE");
    qunsetenv("VELMORA_INHERITED");
    ASSERT_TRUE(started) << p.errorText().toStdString();
    EXPECT_EQ(printed, QByteArray("from the parent\n"));
}

// The bus address the program gives itself where no session bus can be found is its own
// affair: a child sees the environment as the session gave it.
TEST_F(ProcessTest, ChildrenDoNotInheritTheAddressGivenForNoSessionBus)
{
    const TClearedEnvironment variables{"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR",
                                        "PATH"};
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    qputenv("DISPLAY", ":0");
    // One empty folder serves as both the runtime folder and the PATH, so a search there meets
    // neither a bus socket nor a dbus-launch program. DISPLAY is set, which leaves the missing
    // program as the reason for the search to be given up.
    qputenv("XDG_RUNTIME_DIR", empty.path().toLocal8Bit());
    qputenv("PATH", empty.path().toLocal8Bit());
    if (!Platform::SkipSessionBusSearch())
        GTEST_SKIP() << "dbus-launch is installed here";
    TProcess p;
    setUp(p, QStringLiteral("env:DBUS_SESSION_BUS_ADDRESS"));
    ASSERT_TRUE(p.start()) << p.errorText().toStdString();
    const QByteArray printed = runToEnd(p);
    // The exit code carries the verdict: 1 is expected when the child does not have the variable.
    // The printed text only goes into the failure message.
    EXPECT_EQ(p.exitCode(), 1) << printed.constData();
}

// A bare program name is looked up on the PATH the child will have, not on ours.
TEST_F(ProcessTest, BareNameIsFoundOnTheChildsPath)
{
    const QFileInfo tool(kTool);
    TProcess p;
    p.setProgram(tool.fileName());
    p.setArguments({QStringLiteral("found")});
    // The PATH line replaces the inherited one, and its first folder does not exist, so the lookup
    // has to go on to the second entry to find the tool.
    p.setEnvironment({QStringLiteral("FAKETOOL_MODE=echo"),
                      QStringLiteral("PATH=/nonexistent:") + tool.absolutePath()});
    ASSERT_TRUE(p.start()) << p.errorText().toStdString();
    EXPECT_EQ(runToEnd(p), QByteArray("found\n"));
}

// A child holds no descriptor of ours (another run's pipe would keep that run from ever
// ending) and finds every signal at its default, though this program ignores broken pipes.
TEST_F(ProcessTest, ChildrenInheritOnlyTheirStreamsAndDefaultSignals)
{
    // This run has to be going before p starts, so that its pipe ends are open in this program at
    // the moment the second child is made. runToEnd(p) must then see p end although this one still
    // hangs.
    TProcess other;
    setUp(other, QStringLiteral("hang"));
    ASSERT_TRUE(other.start());
    TProcess p;
    setUp(p, QStringLiteral("inherited"));
    p.setMergeChannels(false);
    ASSERT_TRUE(p.start());
    EXPECT_EQ(runToEnd(p), QByteArray());
    other.kill();
}

TEST_F(ProcessTest, RunsInTheWorkingFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    TProcess p;
    setUp(p, QStringLiteral("pwd"));
    p.setWorkingFolder(folder.path());
    ASSERT_TRUE(p.start());
    const QString printed = QString::fromLocal8Bit(runToEnd(p)).trimmed();
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link, while the child reports the resolved path.
    EXPECT_EQ(QDir(printed).canonicalPath(), QDir(folder.path()).canonicalPath());
}

TEST_F(ProcessTest, FailedStartSaysWhyAndStartsNothing)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    // A file newly created by QFile gets no execute permission, which is what the "not executable"
    // case relies on.
    const QString plainFile = scratch.filePath(QStringLiteral("notes.txt"));
    QFile file(plainFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        const char *name;
        QString commandLine;
        QString folder;
        QString expectedPart;
    } cases[] = {
        {"missing program by path", QStringLiteral("/nonexistent/velmora-tool"), {}, "not found"},
        {"missing program on PATH", QStringLiteral("velmora-no-such-tool --x"), {}, "not found"},
        {"file without execute permission", plainFile, {}, "not executable"},
        {"folder as program", scratch.path(), {}, "not executable"},
        {"missing working folder", QLatin1Char('"') + kTool + QLatin1Char('"'),
         QStringLiteral("/nonexistent/folder"), "/nonexistent/folder\" does not exist"},
        {"empty command line", QString(), {}, "No program"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        int finishedCount = 0;
        QObject::connect(&p, &TProcess::finished, [&] { ++finishedCount; });
        p.setCommandLine(c.commandLine);
        p.setWorkingFolder(c.folder);
        // A refused start leaves no trace of a run: running() is false and finished is not
        // emitted. Code that waits for the signal must therefore look at the return value of
        // start() first.
        EXPECT_FALSE(p.start());
        EXPECT_TRUE(p.errorText().contains(c.expectedPart)) << p.errorText().toStdString();
        EXPECT_FALSE(p.running());
        EXPECT_EQ(finishedCount, 0);
    }
}

TEST_F(ProcessTest, PartOfALineIsReadWithoutTheEventLoop)
{
    TProcess p;
    setUp(p, QStringLiteral("split"));
    ASSERT_TRUE(p.start());
    QByteArray first;
    // readAvailable returns at once, empty while nothing has arrived, so the loop sleeps between
    // tries and stops at the first bytes. No event loop turns here, hence the call itself has to
    // fetch them from the pipe.
    for (QDeadlineTimer bound(kBound); first.isEmpty() && !bound.hasExpired();) {
        first = p.readAvailable();
        QThread::msleep(5);
    }
    // The tool waits 200 ms before finishing the line.
    EXPECT_EQ(first, QByteArray("first li"));
    // runToEnd returns only what has not been handed out before, here "ne\nsecond line\n". Joined
    // to "first li" it shows that no byte is lost or delivered twice when the two ways of reading
    // are mixed.
    EXPECT_EQ(first + runToEnd(p), QByteArray("first line\nsecond line\n"));
}

TEST_F(ProcessTest, DialogueWithAPromptThatEndsWithoutLineBreak)
{
    const auto prompted = [](const QByteArray &b) { return b.endsWith("(gdb) "); };
    TProcess p;
    setUp(p, QStringLiteral("prompt:(gdb) "));
    ASSERT_TRUE(p.start());
    QByteArray buffer;
    ASSERT_TRUE(p.waitForOutput(kBound, buffer, prompted));
    EXPECT_EQ(buffer, QByteArray("(gdb) "));

    // A wait that times out keeps what it has and gives nothing up.
    EXPECT_FALSE(p.waitForOutput(100, buffer, [](const QByteArray &b) { return b.contains("x"); }));
    EXPECT_EQ(buffer, QByteArray("(gdb) "));

    // waitForOutput adds to the buffer it is given. The old prompt would stay in front of the
    // answer, and it already satisfies the predicate, so it has to go before the next question.
    buffer.clear();
    ASSERT_TRUE(p.write("print x\n"));
    ASSERT_TRUE(p.waitForOutput(kBound, buffer, prompted));
    EXPECT_EQ(buffer, QByteArray("got: print x\n(gdb) "));

    // Closing the input is how the dialogue ends: the tool sees the end of its input and exits
    // with 0. After that a write must return false.
    p.closeWrite();
    ASSERT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(p.write("print y\n"));
}

// A tool that stopped reading its input makes a write fail, and the program goes on.
TEST_F(ProcessTest, WritingToAToolThatClosedItsInputFails)
{
    TProcess p;
    setUp(p, QStringLiteral("closein"));
    ASSERT_TRUE(p.start());
    // Waiting for "closed" makes sure the tool has really shut its end of the pipe. A write before
    // that could still fit into the pipe and succeed.
    QByteArray buffer;
    ASSERT_TRUE(
        p.waitForOutput(kBound, buffer, [](const QByteArray &b) { return b == "closed\n"; }));
    // Writing to a pipe without a reader raises SIGPIPE, which would end this program if it were
    // not ignored. The failure comes back as false instead, and the run itself goes on until it is
    // killed.
    EXPECT_FALSE(p.write("anyone there?\n"));
    EXPECT_TRUE(p.running());
    p.kill();
}

// The event loop may not run before the caller's next blocking step; the write must not wait for
// it.
TEST_F(ProcessTest, WrittenBytesReachTheToolWithoutFurtherCalls)
{
    TProcess p;
    setUp(p, QStringLiteral("prompt:>"));
    ASSERT_TRUE(p.start());
    QByteArray buffer;
    ASSERT_TRUE(p.waitForOutput(kBound, buffer, [](const QByteArray &b) { return b == ">"; }));
    ASSERT_TRUE(p.write("quit\n"));
    // Watch the child from outside, leaving it for TProcess to reap.
    siginfo_t info{};
    for (QDeadlineTimer bound(kBound); info.si_pid == 0 && !bound.hasExpired();) {
        QThread::msleep(5);
        // WNOWAIT leaves the ended child waitable, so TProcess can still collect its exit code
        // below. WNOHANG returns at once, with si_pid still 0 while the child lives, which keeps
        // the loop going. In between only pid() is called on p, so the bytes must have left within
        // write().
        waitid(P_PID, id_t(p.pid()), &info, WEXITED | WNOHANG | WNOWAIT);
    }
    EXPECT_EQ(info.si_pid, pid_t(p.pid()));
    EXPECT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ProcessTest, WaitForOutputGivesUpWhenTheRunEnds)
{
    TProcess p;
    setUp(p, QStringLiteral("echo"), {QStringLiteral("only line")});
    ASSERT_TRUE(p.start());
    QByteArray buffer;
    // The text waited for never comes, so the call has to return false when the run ends, well
    // before kBound, and still leave the output in the buffer.
    EXPECT_FALSE(
        p.waitForOutput(kBound, buffer, [](const QByteArray &b) { return b.contains("(gdb)"); }));
    EXPECT_EQ(buffer, QByteArray("only line\n"));
    EXPECT_FALSE(p.running());
}

TEST_F(ProcessTest, FinishedComesOnceAfterAllOutput)
{
    // Several megabytes: more than the pipe holds, over many blocks, even when nobody reads.
    constexpr int kLines = 100000;
    enum class Drive { EventLoop, PollingReads, WaitOnly };
    const struct {
        const char *name;
        Drive drive;
        bool largeOutput;
    } cases[] = {
        {"event loop", Drive::EventLoop, false},
        {"reads from a polling loop", Drive::PollingReads, false},
        {"bounded wait without reads", Drive::WaitOnly, false},
        {"large blocks from the start", Drive::PollingReads, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        p.setLargeOutput(c.largeOutput);
        setUp(p, QStringLiteral("lines:%1").arg(kLines));
        QByteArray received;
        QByteArray atFinish;
        int finishedCount = 0;
        // -2 is neither an exit code nor the -1 that stands for a crash, so a signal that never
        // came cannot pass for a result.
        int finishedCode = -2;
        QEventLoop loop;
        QObject::connect(&p, &TProcess::finished, [&](int code) {
            ++finishedCount;
            finishedCode = code;
            // The handler fetches what has not been read yet, so atFinish must hold the whole
            // output whichever way the run was driven. With WaitOnly nothing was read before, and
            // all 100000 lines come out of this one call.
            received += p.readAvailable();
            atFinish = received;
            loop.quit();
        });
        ASSERT_TRUE(p.start());
        switch (c.drive) {
        case Drive::EventLoop:
            // The timer only bounds the loop; normally the finished handler quits it. If the timer
            // fires first, finishedCount is still 0 and the checks below fail.
            QTimer::singleShot(kBound, &loop, &QEventLoop::quit);
            loop.exec();
            break;
        case Drive::PollingReads:
            for (QDeadlineTimer bound(kBound); p.running() && !bound.hasExpired();)
                received += p.readAvailable();
            break;
        case Drive::WaitOnly:
            EXPECT_TRUE(p.waitFinished(kBound));
            break;
        }
        // Later polls must not announce the end again.
        EXPECT_TRUE(p.readAvailable().isEmpty());
        EXPECT_FALSE(p.running());
        EXPECT_TRUE(p.waitFinished(0));
        EXPECT_EQ(finishedCount, 1);
        EXPECT_EQ(finishedCode, 0);
        EXPECT_EQ(atFinish.count('\n'), kLines);
        EXPECT_TRUE(atFinish.endsWith("src/f.c:100000:1: warning: message 100000\n"));
    }
}

TEST_F(ProcessTest, EndIsNoticedAfterTheToolClosedItsOutput)
{
    TProcess p;
    int finishedCount = 0;
    QObject::connect(&p, &TProcess::finished, [&] { ++finishedCount; });
    setUp(p, QStringLiteral("closeout:5"));
    ASSERT_TRUE(p.start());
    QByteArray buffer;
    // The end of the output is not the end of the run. After "closing" the pipe may report end of
    // file while the tool still lives, so the exit code 5 has to come from the process itself.
    ASSERT_TRUE(
        p.waitForOutput(kBound, buffer, [](const QByteArray &b) { return b == "closing\n"; }));
    EXPECT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.exitCode(), 5);
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(ProcessTest, EndIsNoticedWhileALeftoverChildKeepsWriting)
{
    TProcess p;
    // This is the reverse of a tool that closes its output early: a process left behind by the
    // tool still holds the pipe, so end of file does not come. waitFinished has to go by the end
    // of the direct child.
    setUp(p, QStringLiteral("orphan"));
    ASSERT_TRUE(p.start());
    EXPECT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST_F(ProcessTest, OneRunAtATimeAndFinishedOncePerRun)
{
    TProcess p;
    int finishedCount = 0;
    QObject::connect(&p, &TProcess::finished, [&] { ++finishedCount; });
    setUp(p, QStringLiteral("hang"));
    ASSERT_TRUE(p.start());
    const qint64 firstPid = p.pid();
    // The refused second start must not disturb the first run: pid and live count stay as they
    // were, and only errorText changes.
    EXPECT_FALSE(p.start());
    EXPECT_TRUE(p.errorText().contains("still running")) << p.errorText().toStdString();
    EXPECT_EQ(p.pid(), firstPid);
    EXPECT_EQ(TProcess::liveCount(), 1);
    // kill() returns when the run is over, with finished already emitted, so the same object can
    // start again right away. The second run then raises the count from 1 to 2.
    p.kill();
    EXPECT_FALSE(p.running());
    EXPECT_EQ(finishedCount, 1);

    setUp(p, QStringLiteral("exit:4"));
    ASSERT_TRUE(p.start()) << p.errorText().toStdString();
    EXPECT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.exitCode(), 4);
    EXPECT_EQ(finishedCount, 2);
}

TEST_F(ProcessTest, ExitCodeAndCrash)
{
    // A process can report exit codes from 0 to 255, so -1 is free to mean that a signal ended it.
    // The 255 row checks that the highest code is not taken for a crash.
    const struct {
        const char *mode;
        int exitCode;
        bool crashed;
    } cases[] = {
        {"exit:0", 0, false},
        {"exit:3", 3, false},
        {"exit:255", 255, false},
        {"crash", -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        TProcess p;
        int signalled = -2;
        QObject::connect(&p, &TProcess::finished, [&](int code) { signalled = code; });
        setUp(p, QLatin1String(c.mode));
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.waitFinished(kBound));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_EQ(p.crashed(), c.crashed);
        EXPECT_EQ(signalled, c.exitCode);
    }
}

TEST_F(ProcessTest, TerminateEndsEvenAToolThatIgnoresIt)
{
    for (const char *mode : {"hang", "ignoreterm", "spew"}) {
        SCOPED_TRACE(mode);
        TProcess p;
        setUp(p, QLatin1String(mode));
        ASSERT_TRUE(p.start());
        QByteArray buffer;
        // Until the tool speaks, SIGTERM might come before it could ignore it.
        if (QByteArray(mode) == "ignoreterm") {
            ASSERT_TRUE(p.waitForOutput(kBound, buffer,
                                        [](const QByteArray &b) { return b == "ready\n"; }));
        }
        // terminate() has to return with the child gone in all three modes. The one that ignores
        // SIGTERM can only be ended by a stronger signal, and crashed() is true either way because
        // a signal ended the run.
        p.terminate();
        EXPECT_FALSE(p.running());
        EXPECT_TRUE(p.crashed());
    }
}

TEST_F(ProcessTest, EndlessWriterDoesNotHoldTheCaller)
{
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merged" : "separate");
        TProcess p;
        setUp(p, merge ? QStringLiteral("spew") : QStringLiteral("spew:err"));
        p.setMergeChannels(merge);
        ASSERT_TRUE(p.start());
        QByteArray got;
        for (QDeadlineTimer bound(kBound); got.isEmpty() && !bound.hasExpired();)
            got = merge ? p.readAvailable() : p.readAvailableError();
        EXPECT_TRUE(got.startsWith("spew spew"));
        // New output is ready at any moment, so a wait that first drained the pipe until it was
        // empty would never get to look at its deadline. It must return false after about 50 ms.
        EXPECT_FALSE(p.waitFinished(50));
        p.kill();
        EXPECT_FALSE(p.running());
    }
}

TEST_F(ProcessTest, DestructionReapsTheChild)
{
    // The object lives on the heap so that its destructor runs at a chosen point, with the pid
    // copied beforehand for the check that follows.
    auto *p = new TProcess;
    setUp(*p, QStringLiteral("hang"));
    ASSERT_TRUE(p->start());
    const pid_t pid = pid_t(p->pid());
    ASSERT_GT(pid, 0);
    delete p;
    EXPECT_EQ(TProcess::liveCount(), 0);
    // Neither running nor a zombie: the pid is gone.
    errno = 0;
    // Signal 0 delivers nothing and only tests whether the pid exists.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ProcessTest, StandardErrorMergedOrApart)
{
    // Merged streams interleave as the tool flushes them, so lines are compared in order.
    const auto sortedLines = [](const QByteArray &text) {
        // The final line break makes split() yield an empty last piece, which sorts to the front.
        // Both sides of the comparison pass through here, so "to-out\nto-err\n" and
        // "to-err\nto-out\n" both become "\nto-err\nto-out".
        QList<QByteArray> lines = text.split('\n');
        std::sort(lines.begin(), lines.end());
        return lines.join('\n');
    };
    const struct {
        const char *name;
        bool merge;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {"merged", true, "to-err\nto-out\n", ""},
        {"separate", false, "to-out\n", "to-err\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        setUp(p, QStringLiteral("stderr"));
        p.setMergeChannels(c.merge);
        ASSERT_TRUE(p.start());
        ASSERT_TRUE(p.waitFinished(kBound));
        EXPECT_EQ(sortedLines(p.readAvailable()), sortedLines(c.out));
        EXPECT_EQ(p.readAvailableError(), c.err);
    }
}

TEST_F(ProcessTest, StartDetached)
{
    QString error;
    EXPECT_FALSE(TProcess::startDetached(QStringLiteral("/nonexistent/browser"), {}, &error));
    EXPECT_TRUE(error.contains("not found")) << error.toStdString();

    error.clear();
    // startDetached takes no environment, so the mode goes through our own. It can be unset right
    // after the call, because a started process has its own copy.
    qputenv("FAKETOOL_MODE", "exit:0");
    const bool started = TProcess::startDetached(kTool, {}, &error);
    qunsetenv("FAKETOOL_MODE");
    EXPECT_TRUE(started) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // A detached process is not counted as a child, as nobody here will wait for it.
    EXPECT_EQ(TProcess::liveCount(), 0);
}

// What a line handler saw, and what the process said when the run ended.
struct LineRun {
    QStringList lines;
    // This copy is taken when finished arrives. A line delivered after the signal would be in
    // lines but missing here.
    QStringList linesAtFinish;
    int finishedCount = 0;
};

void collectLines(TProcess &p, LineRun &run)
{
    // Both lambdas hold run by reference, so it has to stay alive for as long as p can still
    // report to it.
    p.setLineHandler([&run](const QString &line) { run.lines.append(line); });
    QObject::connect(&p, &TProcess::finished, [&run] {
        ++run.finishedCount;
        run.linesAtFinish = run.lines;
    });
}

TEST_F(ProcessTest, LineHandlerGetsWholeDecodedLinesAndTheResult)
{
    const QString crashText = QStringLiteral("ended by signal %1").arg(SIGABRT);
    const struct {
        const char *name;
        // The doubled backslashes put an escape such as \n or \xc3 into the argument as plain
        // characters, and the tool turns it into the byte. That is how half of a UTF-8 character
        // can be passed through a QString.
        QStringList pieces; // written 50 ms apart; "!crash" aborts
        QStringList lines;
        TProcessResult::Kind kind;
        int exitCode;
        QString errorPart;
    } cases[] = {
        {"a line split across writes",
         {"first li", "ne\\nsecond line\\n"},
         {"first line", "second line"},
         TProcessResult::NormalExit,
         0,
         {}},
        {"CR LF ends a line, a lone CR stays",
         {"a\\r\\nb\\rc\\r", "\\n"},
         {"a", "b\rc"},
         TProcessResult::NormalExit,
         0,
         {}},
        {"unterminated last line comes at the end",
         {"one\\ntw", "o"},
         {"one", "two"},
         TProcessResult::NormalExit,
         0,
         {}},
        {"empty lines are lines", {"\\n\\nz\\n"}, {"", "", "z"}, TProcessResult::NormalExit, 0, {}},
        {"a character split across writes decodes whole",
         {"caf\\xc3", "\\xa9 \\xe2\\x82", "\\xac\\n"},
         {QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac")},
         TProcessResult::NormalExit,
         0,
         {}},
        {"crash after part of a line",
         {"whole\\nhal", "f", "!crash"},
         {"whole", "half"},
         TProcessResult::Crashed,
         -1,
         crashText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TProcess p;
        LineRun run;
        collectLines(p, run);
        // The pause lets each piece arrive on its own. In "a\r\nb\rc\r" followed by "\n", the last
        // CR must be held back until the next byte shows that it belongs to a line end, giving "a"
        // and "b\rc". Likewise \xc3 must wait for \xa9 before it is decoded.
        setUp(p, QStringLiteral("pieces:50"), c.pieces);
        ASSERT_TRUE(p.start()) << p.errorText().toStdString();
        ASSERT_TRUE(p.waitFinished(kBound));
        EXPECT_EQ(run.lines, c.lines);
        EXPECT_EQ(run.linesAtFinish, c.lines) << "every line comes before finished";
        EXPECT_EQ(run.finishedCount, 1);
        EXPECT_EQ(p.result().kind, c.kind);
        EXPECT_EQ(p.result().exitCode, c.exitCode);
        // An empty errorPart is contained in any text, so for normal exits this check says
        // nothing. The comparison of the two isEmpty() values below is what demands an empty error
        // text there.
        EXPECT_TRUE(p.result().errorText.contains(c.errorPart))
            << p.result().errorText.toStdString();
        EXPECT_EQ(p.result().errorText.isEmpty(), c.errorPart.isEmpty());
    }
}

TEST_F(ProcessTest, ResultOfAnExitCodeAndOfAFailedStart)
{
    TProcess p;
    LineRun run;
    collectLines(p, run);
    setUp(p, QStringLiteral("exit:3"));
    ASSERT_TRUE(p.start());
    // Until a run ends, result() holds its initial kind, FailedToStart. Only the empty errorText
    // sets it apart from a start that really failed.
    EXPECT_EQ(p.result().kind, TProcessResult::FailedToStart) << "nothing has ended yet";
    EXPECT_TRUE(p.result().errorText.isEmpty());
    ASSERT_TRUE(p.waitFinished(kBound));
    EXPECT_EQ(p.result().kind, TProcessResult::NormalExit);
    EXPECT_EQ(p.result().exitCode, 3);

    // The failed start replaces the result of the earlier run: the exit code goes from 3 to -1,
    // and the text is the one errorText() gives.
    p.setProgram(QStringLiteral("/nonexistent/velmora-tool"));
    EXPECT_FALSE(p.start());
    EXPECT_EQ(p.result().kind, TProcessResult::FailedToStart);
    EXPECT_EQ(p.result().exitCode, -1);
    EXPECT_EQ(p.result().errorText, p.errorText());
    EXPECT_TRUE(p.result().errorText.contains("not found"));
    EXPECT_TRUE(run.lines.isEmpty());
    EXPECT_EQ(run.finishedCount, 1) << "a failed start is no run";
}

// Driven by the event loop alone, with more output than the pipe holds.
TEST_F(ProcessTest, LinesReachTheHandlerBeforeFinishedAndNotTheByteReads)
{
    constexpr int kLines = 20000;
    TProcess p;
    LineRun run;
    collectLines(p, run);
    QByteArray bytes;
    QEventLoop loop;
    QObject::connect(&p, &TProcess::finished, [&] {
        // With a line handler set, the output goes to the handler alone, so this read at the end
        // must find nothing.
        bytes += p.readAvailable();
        loop.quit();
    });
    setUp(p, QStringLiteral("lines:%1").arg(kLines));
    ASSERT_TRUE(p.start());
    QTimer::singleShot(kBound, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(run.finishedCount, 1);
    ASSERT_EQ(run.linesAtFinish.size(), kLines);
    EXPECT_EQ(run.linesAtFinish.last(), "src/f.c:20000:1: warning: message 20000");
    EXPECT_TRUE(bytes.isEmpty());
}

// The handler is called from inside a poll; stopping the run there must neither wait out the
// bound of the kill nor announce the end twice.
TEST_F(ProcessTest, LineHandlerMayKillTheRun)
{
    const QString spewLine = QStringLiteral("spew spew spew spew spew spew spew spew spew spew");
    TProcess p;
    int finishedCount = 0;
    int lines = 0;
    int linesAfterFinished = 0;
    QObject::connect(&p, &TProcess::finished, [&] { ++finishedCount; });
    p.setLineHandler([&](const QString &line) {
        // The last one may be cut where the kill found the writer.
        EXPECT_TRUE(spewLine.startsWith(line)) << line.toStdString();
        // finishedCount is 0 as long as lines come before the signal, so the sum stays 0 unless a
        // line arrives after it.
        linesAfterFinished += finishedCount;
        // The counter goes up before kill() is called, so a line handed over from within kill()
        // sees a higher count and does not call it again.
        if (++lines == 1)
            p.kill();
    });
    setUp(p, QStringLiteral("spew"));
    ASSERT_TRUE(p.start());
    QElapsedTimer clock;
    clock.start();
    // Nothing but running() is called on p here and no event loop turns, so running() itself has
    // to poll the child and pass lines to the handler.
    while (p.running() && clock.elapsed() < kBound)
        QThread::msleep(1);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(linesAfterFinished, 0);
    EXPECT_EQ(p.result().kind, TProcessResult::Crashed);
    EXPECT_GE(lines, 1);
}

} // namespace
