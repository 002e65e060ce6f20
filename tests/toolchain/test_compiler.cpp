// The build output panel on the offscreen platform: commands run through real tools (make,
// gcc) and the fake tool for the timing faults, rows, jumps, the syntax tab and debugger mode.
#include "toolchain/compiler.h"
#include "gui/dmIcons.h"
#include "gui/outputgrid.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/translate.h"
#include "modeltools.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

namespace {

// FAKETOOL_PATH has to be defined by the build as a plain string literal, because QStringLiteral
// adds its prefix to it at compile time.
const QString kTool = QStringLiteral(FAKETOOL_PATH);
// Only keeps a broken test from hanging.
constexpr int kBound = 15000;
// Long enough for several ticks of the panel's timer, and for the fake tool to start and end:
// what has not come by then would not come.
constexpr int kQuietMs = 400;

// One recorded call of the jump handler. The defaulted comparison covers the three fields, so a
// test that compares whole lists also notices a wrong read-only flag or an extra jump.
struct Jump {
    QString file;
    int line;
    bool readOnly;
    bool operator==(const Jump &) const = default;
};

// GoogleTest finds this through the namespace of Jump, so a failed comparison prints "main.c:12
// read-only" instead of the raw bytes of the struct.
void PrintTo(const Jump &j, std::ostream *os)
{
    *os << j.file.toStdString() << ':' << j.line << (j.readOnly ? " read-only" : "");
}

// Gives each test its own configuration folder, working folder and visible panel. The jump handler
// fills jumps and the run callback counts in finishedCalls, so tests read what happened from these
// instead of hooking in themselves.
class CompilerFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The translations give the "running" and "finished" rows their text.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // Both variables are set before InitSettings, so that whatever it takes from the
        // environment is already the test's and not that of the user's session.
        qputenv("LC_ALL", "en_US.UTF-8");
        InitSettings();
        CreateDataIcons();
        frame = std::make_unique<TCompilerFrame>();
        frame->resize(900, 300);
        frame->show();
        // The handler writes into the fixture, which outlives the panel because TearDown destroys
        // the panel first.
        frame->setJumpHandler([this](const QString &file, int line, bool readOnly) {
            jumps.push_back({file, line, readOnly});
        });
        // Counts the signal, while finishedCalls counts the callback handed to RunCommand. They
        // are separate channels, and tests check both to see that a run ends exactly once.
        finished = std::make_unique<QSignalSpy>(frame.get(), &TCompilerFrame::RunFinished);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the spy before the panel it watches, then the panel before the
        // icons and settings that were set up ahead of it.
        finished.reset();
        frame.reset();
        DestroyDataIcons();
        FinalizeSettings();
    }

    // The quotes keep a tool path with blanks in it one word. Without arguments the line still
    // ends in a blank, and the "running" row is expected to show that blank too, so expected texts
    // are built with this same function.
    QString toolLine(const QString &arguments = {}) const
    {
        return QLatin1Char('"') + kTool + QStringLiteral("\" ") + arguments;
    }
    // Starts a command and counts its OnFinished calls.
    void run(const QString &commandLine, const QStringList &env = {}, bool messageJumps = true,
             const QString &folder = {}, bool jumpReadOnly = false)
    {
        // An empty folder stands for the test's working folder. The callback adds to one counter
        // for the whole test, so a second run is awaited with waitFinished(2), not with a fresh
        // count.
        frame->RunCommand(
            commandLine, folder.isEmpty() ? m_work.path() : folder, messageJumps, env,
            [this](TCompilerFrame *sender) {
                EXPECT_EQ(sender, frame.get());
                ++finishedCalls;
            },
            jumpReadOnly);
    }
    void runFake(const QString &mode, const QString &arguments = {}, const QStringList &env = {})
    {
        // The mode travels in the environment rather than on the command line, which leaves the
        // arguments free to be the tool's output or data.
        run(toolLine(arguments), QStringList{QStringLiteral("FAKETOOL_MODE=") + mode} + env);
    }
    // The event loop turns until the run's OnFinished was called.
    bool waitFinished(int calls = 1)
    {
        // The number is the total since the test began. If that many calls have already come, this
        // returns at once; false means that kBound passed first.
        return QTest::qWaitFor([&] { return finishedCalls >= calls; }, kBound);
    }
    QStringList rows() const { return frame->OutputLines.toStringList(); }
    // Matches a whole row exactly and gives -1 when there is none. Row 0 is the "running" row, so
    // output found by this is at 1 or later.
    int rowOf(const QString &text) const { return int(rows().indexOf(text)); }
    QString work(const QString &rel) const { return m_work.filePath(rel); }
    void write(const QString &rel, const QByteArray &bytes) const
    {
        // Parent folders are made first, since opening a file for writing does not create them.
        QDir().mkpath(QFileInfo(work(rel)).path());
        QFile f(work(rel));
        // A fatal failure in a helper leaves only the helper: the test is marked failed but goes
        // on without the file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir m_config;
    QTemporaryDir m_work;
    std::unique_ptr<TCompilerFrame> frame;
    std::unique_ptr<QSignalSpy> finished; // RunFinished
    std::vector<Jump> jumps;
    int finishedCalls = 0;
};

// A finished run has a fixed frame: the "running" row, the output, an empty row and the "finished"
// row. Output therefore starts at row 1, which other tests rely on when they read rows().value(1).
// The second read begins a row of its own, so "first li" and "ne" stay apart.
TEST_F(CompilerFrameTest, ALineCutBetweenTwoReadsShowsAsTwoRows)
{
    runFake("split");
    ASSERT_TRUE(waitFinished());
    const QString folder = m_work.path() + QLatin1Char('/');
    EXPECT_EQ(frame->RunFolder, folder);
    EXPECT_EQ(rows(), QStringList({TranslateFmt("running", {toolLine(), folder}), "first li", "ne",
                                   "second line", "", Translate("finished")}));
    // An empty translation would equal itself in the comparison above, so the text is checked on
    // its own.
    EXPECT_FALSE(Translate("finished").isEmpty());
    EXPECT_EQ(frame->dgData->model()->rowCount(), rows().size());
    EXPECT_EQ(frame->pc->currentWidget(), frame->TabCompiler);
}

TEST_F(CompilerFrameTest, TheLastOutputIsShownBeforeFinishedAndOnFinishedComesOnce)
{
    // The smallest row count is n + 3 = 20003: the lines plus the "running", empty and "finished"
    // rows. More are allowed, because a line cut between two reads takes two rows.
    const int n = 20000;
    runFake(QStringLiteral("lines:%1").arg(n));
    ASSERT_TRUE(waitFinished());
    const QStringList all = rows();
    ASSERT_GE(all.size(), n + 3);
    EXPECT_EQ(all.last(), Translate("finished"));
    EXPECT_EQ(all[all.size() - 2], QString());
    // Reads may cut the last line, but its end is the row just before.
    const QString lastLine = QStringLiteral("src/f.c:%1:1: warning: message %1").arg(n);
    // If the last line is cut after "mess", the row holds "age 20000", with which the full line
    // ends. The check for an empty row is needed because every string ends with the empty one.
    EXPECT_TRUE(lastLine.endsWith(all[all.size() - 3]) && !all[all.size() - 3].isEmpty())
        << all[all.size() - 3].toStdString();
    EXPECT_EQ(frame->ExitStatus(), 0);
    EXPECT_FALSE(frame->Running());
    EXPECT_FALSE(frame->Timer->isActive());
    // Further ticks, stray or not, neither add rows nor call back again.
    frame->TimerTimer();
    // The spy's wait returns true only when another signal comes, so false means that the whole
    // quiet time passed without one. The counts that follow then have had time to go wrong.
    EXPECT_FALSE(finished->wait(kQuietMs));
    EXPECT_EQ(finished->count(), 1);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_EQ(rows().size(), all.size());
    EXPECT_EQ(frame->dgData->model()->rowCount(), all.size());
}

TEST_F(CompilerFrameTest, ASecondCommandWhileOneRunsIsIgnored)
{
    runFake("slow:400");
    int secondCalls = 0;
    // This call comes while the first command is still running. It has to be dropped, not queued:
    // after the quiet time neither its callback nor its output may have appeared.
    frame->RunCommand(
        toolLine("ignored"), m_work.path(), true, {"FAKETOOL_MODE=echo"},
        [&](TCompilerFrame *) { ++secondCalls; }, false);
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(finished->wait(kQuietMs));
    EXPECT_EQ(secondCalls, 0);
    EXPECT_EQ(finishedCalls, 1);
    EXPECT_TRUE(rows().contains("done"));
    EXPECT_FALSE(rows().contains("ignored"));
}

TEST_F(CompilerFrameTest, TheCommandGetsItsFolderAndEnvironmentWithoutAShell)
{
    // The empty file is there only so that write creates the folder, whose name has a blank to
    // test that it reaches the process whole.
    write("sub dir/keep", "");
    run(toolLine(), {"FAKETOOL_MODE=pwd"}, true, work("sub dir"));
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(frame->RunFolder, work("sub dir") + QLatin1Char('/'));
    EXPECT_EQ(rows().value(1), work("sub dir"));

    // A shell would end the command at the semicolon and replace $HOME. The value has to come back
    // character for character.
    run(toolLine(), {"FAKETOOL_MODE=env:VELMORA_PANEL", "VELMORA_PANEL=a b;$HOME"});
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(rows().value(1), "a b;$HOME");

    // Only double quotes group words. The single quotes are ordinary characters and stay, the
    // double ones are taken off, and a|b is one argument rather than a pipe, which makes three
    // rows.
    run(toolLine("'$HOME' \"two words\" a|b"), {"FAKETOOL_MODE=echo"});
    ASSERT_TRUE(waitFinished(3));
    EXPECT_EQ(rows().mid(1, 3), QStringList({"'$HOME'", "two words", "a|b"}));
}

TEST_F(CompilerFrameTest, AProgramThatCannotStartRaisesAndNeverFinishes)
{
    // The error is caught by hand because its message is compared with the rows. FAIL leaves the
    // test, so the checks below the block run only after the expected error.
    try {
        run(QStringLiteral("no-such-tool-velmora --version"));
        FAIL() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("no-such-tool-velmora")) << e.message().toStdString();
        EXPECT_TRUE(rows().contains(e.message())) << "the reason stays visible in the panel";
    }
    EXPECT_FALSE(frame->Running());
    EXPECT_NE(frame->ExitStatus(), 0);
    EXPECT_FALSE(finished->wait(kQuietMs));
    // A command that never started has no end: its caller learns of the failure from the exception
    // alone, not from the callback as well.
    EXPECT_EQ(finishedCalls, 0);
    // The panel is not stuck: the next command runs.
    runFake("exit:0");
    // Waiting for one call is right here, since the failed start added nothing to the counter.
    ASSERT_TRUE(waitFinished());
    EXPECT_EQ(frame->ExitStatus(), 0);
}

TEST_F(CompilerFrameTest, StopEndsAHangingCommand)
{
    runFake("hang");
    // Still running after some ticks of the panel: it hangs rather than ends.
    EXPECT_FALSE(finished->wait(kQuietMs));
    // Fatal, because stopping a command that has already ended would prove nothing about
    // StopProcess.
    ASSERT_TRUE(frame->Running());
    frame->StopProcess();
    // A stopped run closes the same way as one that ends by itself, with its callback and the
    // "finished" row; only the exit status tells them apart.
    ASSERT_TRUE(waitFinished());
    EXPECT_FALSE(frame->Running());
    EXPECT_NE(frame->ExitStatus(), 0);
    EXPECT_EQ(rows().last(), Translate("finished"));
}

TEST_F(CompilerFrameTest, CrashAndExitCodesReachTheExitStatus)
{
    // A crash is reported as -1. The success comes last, so a status left over from the runs
    // before it would show.
    const struct {
        const char *mode;
        int status;
    } cases[] = {{"exit:3", 3}, {"crash", -1}, {"exit:0", 0}};
    // Raised before each wait, because finishedCalls keeps counting over the runs of the loop.
    int calls = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        runFake(c.mode);
        ASSERT_TRUE(waitFinished(++calls));
        EXPECT_EQ(frame->ExitStatus(), c.status);
    }
}

// A caller that waits for the end without the event loop, then runs the next command in the
// panel at once.
TEST_F(CompilerFrameTest, AWaitWithoutTheEventLoopSeesTheEndAndTheNextRunClosesTheLast)
{
    runFake("exit:3");
    // This blocks on the process itself, so no timer event is handled. The exit status is already
    // known while the callback is still due.
    ASSERT_TRUE(frame->Process->waitFinished(kBound));
    EXPECT_FALSE(frame->Running());
    EXPECT_EQ(frame->ExitStatus(), 3);
    EXPECT_EQ(finishedCalls, 0) << "the timer has not closed the run yet";
    // RunCommand has to close the old run itself, calling its OnFinished before it returns. The
    // count is checked right after the call, with no event loop in between.
    runFake("echo", "next");
    EXPECT_EQ(finishedCalls, 1) << "the first run is closed before the next starts";
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(rows().value(1), "next");
    EXPECT_EQ(frame->ExitStatus(), 0);
}

TEST_F(CompilerFrameTest, OnFinishedMayStartTheNextCommand)
{
    // The next command is started from inside the callback of the first. The panel must already
    // count as idle at that moment and have written its "finished" row, or the nested RunCommand
    // would be ignored like one during a run.
    int chained = 0;
    frame->RunCommand(
        toolLine("one"), m_work.path(), false, {"FAKETOOL_MODE=echo"},
        [&](TCompilerFrame *sender) {
            EXPECT_EQ(sender->OutputLines.last(), Translate("finished"));
            sender->RunCommand(
                toolLine("two"), m_work.path(), false, {"FAKETOOL_MODE=echo"},
                [&](TCompilerFrame *) { ++chained; }, false);
        },
        false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chained == 1; }, kBound));
    // The second run replaces the rows of the first, so "two" stands directly after the "running"
    // row.
    EXPECT_EQ(rows().value(1), "two");
    EXPECT_EQ(rows().last(), Translate("finished"));
}

TEST_F(CompilerFrameTest, MessagesShowIconsAndJumpWhenTheirFileExists)
{
    write("main.c", "int main() {}\n");
    write("src/a.c", "\n");
    write("Makefile", "all:\n");
    QTemporaryDir elsewhere;
    const QString lib = elsewhere.filePath("lib.c");
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(lib).open(QIODevice::WriteOnly);
    // The fourth message names a Makefile that does exist and still must not jump, while the fifth
    // has the right form but names no existing file.
    const QStringList messages = {
        "main.c:12:5: error: x undeclared",     "src/a.c(7)",           lib + ":3:1: warning: w",
        "make: *** [Makefile:12: all] Error 1", "gone.c:4:1: error: y", "Nothing to be done."};
    // Each message is put in double quotes so that the tool gets it as one argument and prints it
    // as one row. This works only as long as no message contains a double quote.
    QString args;
    for (const QString &m : messages)
        args += QLatin1Char('"') + m + QStringLiteral("\" ");
    run(toolLine(args), {"FAKETOOL_MODE=echo"}, true, {}, true);
    ASSERT_TRUE(waitFinished());
    ASSERT_EQ(rows().mid(1, messages.size()), messages);

    // Row numbers are one higher than the positions in messages because of the "running" row. The
    // jumps expect read-only because the run was started with jumpReadOnly set.
    const struct {
        int row;
        std::optional<Jump> jump;
    } cases[] = {
        {1, Jump{work("main.c"), 12, true}},
        {2, Jump{work("src/a.c"), 7, true}},
        {3, Jump{lib, 3, true}},
        {4, std::nullopt},
        {5, std::nullopt},
        {6, std::nullopt},
    };
    // The "running" row has icon 10, a row that can jump has 9, and -1 stands for no icon.
    EXPECT_EQ(frame->dgDataDrawCell(0), 10);
    const QAbstractItemModel *model = frame->dgData->model();
    for (const auto &c : cases) {
        SCOPED_TRACE(rows()[c.row].toStdString());
        jumps.clear();
        frame->dgDataSelectCell(c.row);
        EXPECT_EQ(frame->dgDataDrawCell(c.row), c.jump ? 9 : -1);
        // The icon that the view paints comes from the model's column 0, so it has to agree with
        // the number from dgDataDrawCell.
        EXPECT_EQ(model->index(c.row, 0).data(Qt::DecorationRole).isValid(), c.jump.has_value());
        if (c.jump)
            EXPECT_EQ(jumps, std::vector<Jump>{*c.jump});
        else
            EXPECT_TRUE(jumps.empty());
    }

    // A handler that fails does not disturb the panel.
    frame->setJumpHandler([](const QString &, int, bool) { throw VelmoraError("cannot open"); });
    // Row 1 is one that jumps, so the throwing handler really is called and its exception has to
    // stop inside the panel.
    EXPECT_NO_THROW(frame->dgDataSelectCell(1));
}

TEST_F(CompilerFrameTest, OutputWithoutMessageJumpsNeitherJumpsNorShowsIcons)
{
    // The file exists, so the missing jump can only come from messageJumps being false.
    write("main.c", "\n");
    run(toolLine("main.c:1:1: error: e"), {"FAKETOOL_MODE=echo"}, false);
    ASSERT_TRUE(waitFinished());
    frame->dgDataSelectCell(1);
    EXPECT_TRUE(jumps.empty());
    EXPECT_EQ(frame->dgDataDrawCell(1), -1);
    EXPECT_EQ(frame->dgDataDrawCell(0), 10);
}

// The view follows the end of a flood and shows the last rows when it ends; once the user has
// scrolled away, more output no longer moves it.
TEST_F(CompilerFrameTest, TheViewFollowsTheEndUntilTheUserScrollsAway)
{
    QScrollBar *bar = frame->dgData->verticalScrollBar();
    runFake("lines:50000");
    ASSERT_TRUE(waitFinished());
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    QString first, second;
    for (int i = 0; i < 40; ++i) {
        // The doubled backslash leaves a backslash and an n in the argument. The tool turns them
        // into a line break, so one argument gives forty rows.
        first += QStringLiteral("first %1\\n").arg(i);
        second += QStringLiteral("second %1\\n").arg(i);
    }
    runFake("pieces:500",
            QLatin1Char('"') + first + QStringLiteral("\" \"") + second + QLatin1Char('"'));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("first 39") > 0; }, kBound));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() == bar->maximum(); }, kBound));
    // Makes sure that the bar is away from the top, since setting it to 0 would otherwise move
    // nothing and not count as scrolling away.
    EXPECT_GT(bar->value(), 0);
    bar->setValue(0);
    ASSERT_TRUE(waitFinished(2));
    // Row 0 is "running", "first 0" to "first 39" take rows 1 to 40 and "second 0" to "second 39"
    // take 41 to 80. This shows that the second half arrived while the view stayed at the top.
    EXPECT_EQ(rowOf("second 39"), 80);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(CompilerFrameTest, ClickingAMessageJumpsAndClickingItAgainJumpsAgain)
{
    write("main.c", "\n");
    run(toolLine("plain \"main.c:3:1: error: e\""), {"FAKETOOL_MODE=echo"});
    ASSERT_TRUE(waitFinished());
    TOutputGrid *grid = frame->dgData;
    // The message is the second argument and so row 2; column 1 holds the text, column 0 the icon.
    const QPoint at = grid->visualRect(grid->model()->index(2, 1)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(jumps, (std::vector<Jump>{{work("main.c"), 3, false}}));
    // The current row does not change with this click, so a jump tied only to a change of row
    // would be missed here.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(jumps.size(), 2u);
    // Moving with the keyboard onto a message jumps too.
    QTest::keyClick(grid, Qt::Key_Up);
    // Up lands on "plain", which jumps nowhere, and Down returns to the message, so the two keys
    // together add one jump.
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(jumps.size(), 3u);
}

// gcc and make as they are: the error row jumps to the file and line of the mistake, make's
// own summary row jumps nowhere.
TEST_F(CompilerFrameTest, ARealMakeRunJumpsToTheFaultyLine)
{
    write("Makefile", "all:\n\tgcc -c src/bad.c -o bad.o\n");
    write("src/bad.c", "int main(void)\n{\n    return undeclared_name;\n}\n");
    // Keeps the tools' messages untranslated, because the loop below looks for the words "error"
    // and "make: ***".
    run(QStringLiteral("make"), {"LC_ALL=C"});
    ASSERT_TRUE(waitFinished());
    EXPECT_NE(frame->ExitStatus(), 0);
    const QStringList all = rows();
    // A value of -1 means not found; the fatal checks after the loop stop the test before it is
    // used as a row.
    qsizetype error = -1, summary = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].startsWith("src/bad.c:3:") && all[i].contains("error"))
            error = i;
        if (all[i].startsWith("make: ***"))
            summary = i;
    }
    ASSERT_GE(error, 0) << all.join('\n').toStdString();
    ASSERT_GE(summary, 0) << all.join('\n').toStdString();
    EXPECT_EQ(frame->dgDataDrawCell(int(error)), 9);
    EXPECT_EQ(frame->dgDataDrawCell(int(summary)), -1);
    frame->dgDataSelectCell(int(summary));
    EXPECT_TRUE(jumps.empty());
    frame->dgDataSelectCell(int(error));
    EXPECT_EQ(jumps, (std::vector<Jump>{{work("src/bad.c"), 3, false}}));
}

TEST_F(CompilerFrameTest, DebuggerOutputJoinsIntoRowsAndKeysGoToTheDebugger)
{
    // Outside StartExternal and EndExternal the text is dropped, not kept for later.
    frame->AddOutput("not while no debugger owns the panel");
    EXPECT_TRUE(frame->OutputText.isEmpty());

    runFake("hang");
    // Taking over for a debugger stops the running command, calls its OnFinished before returning
    // and empties the rows.
    frame->StartExternal();
    EXPECT_FALSE(frame->Running()) << "the command is stopped";
    EXPECT_EQ(finishedCalls, 1) << "and its OnFinished still comes, once";
    EXPECT_TRUE(frame->OutputLines.isEmpty());
    EXPECT_EQ(frame->dgData->model()->rowCount(), 0);

    frame->AddOutput("Running: gdb\r\n(gdb) br");
    // This piece ends in CR and the next begins with LF. Together they are one break, so no empty
    // row may appear after "break main".
    frame->AddOutput("eak main\r");
    frame->AddOutput("\nBreakpoint 1 at 0x1139: file m.c, line 5.\r\n(gdb) ");
    EXPECT_EQ(rows(), QStringList({"Running: gdb", "(gdb) break main",
                                   "Breakpoint 1 at 0x1139: file m.c, line 5.", "(gdb) "}));
    // The rows lose their line ends, while OutputText keeps the debugger's bytes as they came, CR
    // LF included.
    EXPECT_EQ(frame->OutputText,
              "Running: gdb\r\n(gdb) break main\r\nBreakpoint 1 at 0x1139: file m.c, "
              "line 5.\r\n(gdb) ");
    EXPECT_EQ(frame->dgData->model()->rowCount(), 4);

    // Messages are not jumps while a debugger talks, even with a file of that name.
    write("m.c", "\n");
    // The leading break closes the open prompt in row 3, which puts the message in row 4. The
    // break at its end makes whatever follows start row 5.
    frame->AddOutput("\nm.c:5:1: here\n");
    frame->dgDataSelectCell(4);
    EXPECT_TRUE(jumps.empty());
    EXPECT_EQ(frame->dgDataDrawCell(4), -1);

    // No command starts while the debugger owns the panel.
    int ignored = 0;
    frame->RunCommand(
        toolLine(), m_work.path(), true, {"FAKETOOL_MODE=echo"},
        [&](TCompilerFrame *) { ++ignored; }, false);
    EXPECT_FALSE(frame->Running());

    QByteArray taken;
    // Returning true says that the key was taken. The panel then also shows it, and Return reaches
    // the sink as a line feed.
    frame->setKeySink([&](char byte) {
        taken += byte;
        return true;
    });
    frame->dgData->setFocus();
    QTest::keyClicks(frame->dgData, "n");
    QTest::keyClick(frame->dgData, Qt::Key_Return);
    EXPECT_EQ(taken, "n\n");
    EXPECT_EQ(rows().value(5), "n");
    EXPECT_TRUE(frame->OutputText.endsWith("n\n"));

    // Remembered before EndExternal, so that a command held back and started afterwards would show
    // as a higher number.
    const int started = frame->StartedRuns();
    frame->EndExternal();
    EXPECT_FALSE(finished->wait(kQuietMs));
    EXPECT_EQ(frame->StartedRuns(), started) << "the ignored command does not start later";
    EXPECT_EQ(ignored, 0);
    runFake("echo", "after");
    // The second call in this test: the first came from the hanging command that StartExternal
    // stopped.
    ASSERT_TRUE(waitFinished(2));
    EXPECT_EQ(rows().value(1), "after");
}

TEST_F(CompilerFrameTest, TypingWithoutADebuggerDoesNothing)
{
    run(toolLine("one two three"), {"FAKETOOL_MODE=echo"});
    ASSERT_TRUE(waitFinished());
    const QStringList before = rows();
    // The text column, as after a click on a row: there the grid's type-ahead search would
    // move to "two" or "three".
    frame->dgData->setCurrentIndex(frame->dgData->model()->index(1, 1));
    frame->dgData->setFocus();
    QTest::keyClicks(frame->dgData, "tx");
    QTest::keyClick(frame->dgData, Qt::Key_Return);
    EXPECT_EQ(rows(), before);
    // Output of a command goes into the rows only; OutputText belongs to the debugger's text.
    EXPECT_TRUE(frame->OutputText.isEmpty());
    EXPECT_EQ(frame->dgData->currentIndex().row(), 1) << "no type-ahead search moved the row";

    // A key sink that takes nothing (no debugger running) leaves everything as it was too.
    frame->setKeySink([](char) { return false; });
    QTest::keyClicks(frame->dgData, "x");
    EXPECT_EQ(rows(), before);
}

TEST_F(CompilerFrameTest, TheSameSyntaxTextTwiceDoesNotBringItsTabForward)
{
    write("a.c", "\n");
    write("b.c", "\n");
    // CR LF ends each line, and the rows are expected without either character.
    const QString text = work("a.c") + ":1: error: e\r\n" + work("b.c") + ":2: warning: w\r\n";
    frame->SetSyntaxText(text);
    EXPECT_EQ(frame->pc->currentWidget(), frame->TabSyntax);
    EXPECT_EQ(frame->SyntaxLines.toStringList(),
              QStringList({work("a.c") + ":1: error: e", work("b.c") + ":2: warning: w"}));
    EXPECT_EQ(frame->dgSyntaxDrawCell(1), 9);

    // Selecting a row is enough to jump in this grid, which is why the checks below watch that a
    // restored selection adds no jump.
    frame->dgSyntax->selectRow(1);
    EXPECT_EQ(jumps, (std::vector<Jump>{{work("b.c"), 2, false}}));
    frame->pc->setCurrentWidget(frame->TabCompiler);
    // The user has moved to the other tab, and unchanged text is no reason to pull them back.
    frame->SetSyntaxText(text);
    EXPECT_EQ(frame->pc->currentWidget(), frame->TabCompiler);

    // New text: the selected row stays selected, and restoring it jumps nowhere.
    frame->SetSyntaxText(text + "c.c:3: x\r\n");
    EXPECT_EQ(frame->pc->currentWidget(), frame->TabSyntax);
    EXPECT_EQ(frame->dgSyntax->currentIndex().row(), 1);
    EXPECT_EQ(jumps.size(), 1u);
    // Fewer rows than the selected one: nothing is selected.
    frame->SetSyntaxText(work("a.c") + ":1: e");
    EXPECT_EQ(frame->dgSyntax->model()->rowCount(), 1);
    EXPECT_EQ(frame->dgSyntax->currentIndex().row(), -1);
    EXPECT_EQ(jumps.size(), 1u);
}

// Qt's model tester watches the output grid's model through runs and a debugger's dialogue:
// rows in bursts, a last row that grows, resets to fewer rows.
TEST_F(CompilerFrameTest, TheOutputGridModelKeepsQtsRulesWhileRowsArriveGrowAndGo)
{
    QAbstractItemModel *data = frame->dgData->model();
    // Attached before the first run, so that the checker sees each change from the empty model on.
    TModelChecker checker(data);
    QSignalSpy inserted(data, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(data, &QAbstractItemModel::dataChanged);

    runFake("lines:3000");
    ASSERT_TRUE(waitFinished());
    EXPECT_GT(inserted.count(), 1) << "the rows did not come in several steps";
    EXPECT_GE(data->rowCount(), 3003);
    EXPECT_TRUE(sameRows(rows(), columnTexts(data, 1)));

    run(toolLine("one \"two words\""), {"FAKETOOL_MODE=echo"});
    ASSERT_TRUE(waitFinished(2));
    const QString running = TranslateFmt(
        "running", {toolLine("one \"two words\""), m_work.path() + QLatin1Char('/')});
    EXPECT_TRUE(
        sameRows({running, "one", "two words", "", Translate("finished")}, columnTexts(data, 1)));

    // A debugger's pieces: the open last row grows in place, then rows follow.
    frame->StartExternal();
    EXPECT_EQ(data->rowCount(), 0);
    frame->AddOutput("(gdb) br");
    // Forgets earlier signals, so that the check below can be met only by the piece that follows.
    changed.clear();
    frame->AddOutput("eak main\r\nBreakpoint 1 at 0x1139\r\n(gdb) ");
    // The first argument of dataChanged is the top left index. Row 0 held "(gdb) br" and has to be
    // announced when it grows to "(gdb) break main".
    EXPECT_TRUE(std::any_of(changed.begin(), changed.end(), [](const QList<QVariant> &args) {
        return args.at(0).toModelIndex().row() == 0;
    })) << "the grown row was not announced";
    EXPECT_TRUE(
        sameRows({"(gdb) break main", "Breakpoint 1 at 0x1139", "(gdb) "}, columnTexts(data, 1)));
    frame->EndExternal();
    EXPECT_TRUE(checker.KeptTheRules());
}

// The syntax tab's model through new texts, longer and shorter, with a row selected.
TEST_F(CompilerFrameTest, TheSyntaxGridModelKeepsQtsRulesWhenItsTextChanges)
{
    QAbstractItemModel *syntax = frame->dgSyntax->model();
    TModelChecker checker(syntax);
    const QString text = "a.c:1: error: e\r\nb.c:2: warning: w\r\nc.c:3: x\r\n";
    frame->SetSyntaxText(text);
    EXPECT_TRUE(
        sameRows({"a.c:1: error: e", "b.c:2: warning: w", "c.c:3: x"}, columnTexts(syntax, 1)));
    // Row 2 will be past the end of the one-row text that follows, so the reset has to cope with a
    // selection it cannot restore.
    frame->dgSyntax->selectRow(2);
    frame->SetSyntaxText("d.c:4: y");
    EXPECT_TRUE(sameRows({"d.c:4: y"}, columnTexts(syntax, 1)));
    frame->SetSyntaxText("");
    EXPECT_EQ(syntax->rowCount(), 0);
    EXPECT_TRUE(checker.KeptTheRules());
}

// A view that reads while a reset is announced still gets the rows it has shown.
TEST_F(CompilerFrameTest, BothGridsKeepTheirOldRowsUntilTheResetIsAnnounced)
{
    frame->SetSyntaxText("a.c:1: old\r\n");
    QStringList seen;
    for (TOutputGrid *grid : {frame->dgSyntax, frame->dgData}) {
        QAbstractItemModel *model = grid->model();
        // Reads the rows inside the announcement itself. Had the panel changed its lines before
        // announcing the reset, the new text or nothing would be recorded here.
        QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, frame.get(),
                         [&seen, model] { seen << columnTexts(model, 1).join('|'); });
    }
    frame->SetSyntaxText("b.c:2: new\r\n");
    frame->StartExternal();
    // The output grid had no rows yet, so its entry is the empty string that joining no rows
    // gives.
    EXPECT_EQ(seen, QStringList({"a.c:1: old", QString()}));
    frame->AddOutput("(gdb) ");
    // Starting again while a debugger owns the panel resets the rows once more, and the prompt
    // must still be readable during the announcement.
    frame->StartExternal();
    EXPECT_EQ(seen, QStringList({"a.c:1: old", QString(), "(gdb) "}));
    frame->EndExternal();
}

} // namespace
