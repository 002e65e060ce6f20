// The debugger tool bar and the gdb front end against the fake workbench on the offscreen
// platform: real gcc and gdb on a small C program; the fake tool where gdb cannot fail on
// demand. The Run menu's commands in a real main window.
#include "app/uifixture.h"
#include "debuggertools.h"
#include "guifixture.h"

#include "core/errors.h"
#include "core/process.h"
#include "core/translate.h"
#include "debuggers/debuggerbase.h"
#include "debuggers/debuggerwatch.h"
#include "debuggers/gdbdebugger.h"
#include "editors/CppEditor.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <functional>

namespace {

// Stands for a C/C++ page in CppPages(): hands over its breakpoint lines the way the page
// hands over its gutter marks.
class BreakpointPage : public TEditorBaseFrame {
public:
    // Full path and one-based line of each breakpoint to hand over. The list is read when
    // SendBreakpoints is called, so a test fills it before it starts the session.
    QList<QPair<QString, int>> breakpoints;
    void SendBreakpoints(TBreakpointSink *debugger, int lineOffset) override
    {
        for (const auto &[file, line] : breakpoints)
            debugger->AddBreakpoint(file, line + lineOffset, QString());
    }
    void NewFile(const QString &, const QVariant &) override {}
    void LoadFromFile(const QString &) override {}
    void SaveToFile(const QString &) override {}
    void Save() override {}
};

const char kMain[] = "#include <stdio.h>\n" // 1
                     "int twice(int x);\n" // 2
                     "\n" // 3
                     "int main(void)\n" // 4
                     "{\n" // 5
                     "    int total = 0;\n" // 6
                     "    char answer[32];\n" // 7
                     "    printf(\"start\\n\");\n" // 8
                     "    total = twice(3);\n" // 9
                     "    total = total + 1;\n" // 10
                     "    printf(\"total %d\\n\", total);\n" // 11
                     "    if (fgets(answer, sizeof answer, stdin))\n" // 12
                     "        printf(\"read %s\", answer);\n" // 13
                     "    total = twice(total);\n" // 14
                     "    printf(\"again %d\\n\", total);\n" // 15
                     "    return 0;\n" // 16
                     "}\n"; // 17

const char kCalc[] = "int twice(int x)\n" // 1
                     "{\n" // 2
                     "    int r = x * 2;\n" // 3
                     "    return r;\n" // 4
                     "}\n"; // 5

// Never ends and never flushes. It prints its own process id so that a test can later ask the
// system whether it is still alive, and its first argument so that quoting can be checked.
const char kTicker[] =
    "#include <stdio.h>\n"
    "#include <unistd.h>\n"
    "int main(int argc, char **argv)\n"
    "{\n"
    "    printf(\"pid %d arg %s\\n\", (int)getpid(), argc > 1 ? argv[1] : \"-\");\n"
    "    for (int i = 0;; ++i) {\n"
    "        printf(\"tick %d\\n\", i);\n"
    "        usleep(20000);\n"
    "    }\n"
    "}\n";

// Looks both tools up on the PATH. The tests that need them skip instead of failing on a machine
// that lacks either one.
bool haveGccAndGdb()
{
    return !QStandardPaths::findExecutable("gcc").isEmpty()
           && !QStandardPaths::findExecutable("gdb").isEmpty();
}

// Builds the sources (relative names) in Folder into "prog" with debugging information.
testing::AssertionResult buildProgram(const QString &folder, const QStringList &files)
{
    // Start, end and exit code are checked in turn, and each failure carries its own text. For a
    // compile error that is what gcc printed, so a broken test source shows up in the test log.
    TProcess gcc;
    gcc.setProgram("gcc");
    // Without optimisation each statement keeps its own line and each variable stays readable,
    // which the expected carets and watch values depend on. The file names go in relative to the
    // working folder, so gdb reports them as sub/calc.c and not as full paths.
    gcc.setArguments(QStringList{"-g", "-O0", "-o", "prog"} + files);
    gcc.setWorkingFolder(folder);
    if (!gcc.start())
        return testing::AssertionFailure() << gcc.errorText().toStdString();
    if (!gcc.waitFinished(60000))
        return testing::AssertionFailure() << "gcc did not end";
    if (gcc.exitCode() != 0)
        return testing::AssertionFailure() << gcc.readAvailable().toStdString();
    return testing::AssertionSuccess();
}

// Plays the user at the next modal dialog: once one is up, Answer gets it and must close it.
// The poll dies with Owner should no dialog come.
void answerNextModal(QObject *owner, std::function<void(QDialog *)> answer)
{
    // Call this before the click that opens the dialog. A modal dialog holds that click in its own
    // event loop, so code after the click cannot reach it, but a timer still fires inside that
    // loop.
    auto *poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // The poll stops before the answer runs, so one call answers one dialog even if the answer
        // spins the event loop. It is deleted later because this code is still running from its
        // own timeout signal.
        poll->stop();
        poll->deleteLater();
        answer(dialog);
    });
    poll->start(10);
}

// Where a dialog stood when the user saw it.
struct SeenDialog {
    // Copied while the dialog is up, because the checks run after it has closed. The guarded
    // pointer turns null if the parent window is destroyed in between.
    QPointer<QWidget> parent;
    bool onTop = false;
    bool seen = false;
    void record(QDialog *dialog)
    {
        seen = true;
        parent = dialog->parentWidget();
        onTop = dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    }
};

class GdbSession : public PageFixture, protected DebuggerInputs {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // A skip here leaves SetUp at once and the test body does not run, but googletest still
        // calls TearDown. TearDown therefore has to cope with a session that was never prepared.
        if (!haveGccAndGdb())
            GTEST_SKIP() << "gcc and gdb are needed (Debian packages gcc, gdb)";
        answerInputs();
        wb->Output = &output;
    }
    void TearDown() override
    {
        // The page is a member of this fixture while the list it was added to is reached through a
        // global function, so its pointer must leave the list before the fixture is destroyed.
        CppPages().removeAll(&sources);
        // The handler is set through a static function and would otherwise stay in place for the
        // next test, after the inputs it serves are gone.
        TDebuggerBaseFrame::SetInputQueryHandler({});
        PageFixture::TearDown();
    }
    // Builds the sources (relative names) into "prog" with debugging information.
    void build(const QStringList &files) { ASSERT_TRUE(buildProgram(m_files.path(), files)); }
    // Compares full paths and returns null when no page for the file is open, so callers assert on
    // the result before they touch its editor.
    TEditorBaseFrame *pageOf(const QString &rel) const
    {
        for (TEditorBaseFrame *page : wb->Pages)
            if (page->FileName == path(rel))
                return page;
        return nullptr;
    }
    QString transcript(const TGdbDebuggerFrame *frame) const
    {
        return frame->Transcript().Lines().join('\n');
    }
    // The Run button stands for the stopped state: it is enabled while gdb takes commands. A
    // session that has vanished counts as not stopped, so a wait on it times out instead of using
    // a dead frame.
    static bool stopped(const QPointer<TGdbDebuggerFrame> &frame)
    {
        return frame && frame->BtnRun->isEnabled();
    }

    RecordingOutput output;
    BreakpointPage sources;
};

} // namespace

// One long session whose stages build on each other: every expected line and value depends on
// where the stage before left the program. Inserting a step in the middle changes what follows.
TEST_F(GdbSession, BreakpointsStepsWatchesAndValuesUntilTheUserStops)
{
    write("main.c", kMain);
    write("sub/calc.c", kCalc);
    build({"main.c", "sub/calc.c"});
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.c");
    // Only the first of the two lies under the program's root. The other must not reach gdb, so
    // the breakpoint in calc.c is number 1 and the word "outside" is absent from the output at the
    // end.
    sources.breakpoints = {{path("sub/calc.c"), 3}, {outside, 2}};
    CppPages().append(&sources);

    QPointer<TGdbDebuggerFrame> frame = TGdbDebuggerFrame::DebugCppProgram(
        path("prog"), m_files.path(), {}, &output);
    ASSERT_TRUE(frame);
    EXPECT_EQ(wb->ActiveDebugger(), frame.data());
    EXPECT_EQ(frame->parentWidget(), wb->Window());
    EXPECT_EQ(output.starts, 1);
    EXPECT_TRUE(wb->PanelShown);
    EXPECT_TRUE(wb->ReadOnly) << "breakpoint lines must not move under the debugger";
    EXPECT_TRUE(frame->BtnPause->isEnabled());

    // Stop in the second file: its page opened, read-only, caret on the line, watch window up.
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_EQ(wb->Opened, QStringList{path("sub/calc.c")});
    TEditorBaseFrame *calc = pageOf("sub/calc.c");
    ASSERT_NE(calc, nullptr);
    EXPECT_TRUE(wb->IsActivePage(calc));
    EXPECT_EQ(calc->Editor->caretLine(), 3);
    EXPECT_EQ(calc->Editor->executionLine(), 3);
    // The arrow is no gutter mark: it would turn into a breakpoint of the next session.
    EXPECT_TRUE(calc->Editor->marks().isEmpty());
    EXPECT_TRUE(calc->Editor->isReadOnly());
    EXPECT_EQ(frame->CurrentFile, path("sub/calc.c"));
    EXPECT_TRUE(frame->WatchForm->isVisible());
    EXPECT_TRUE(
        frame->WatchForm->mmText->toPlainText().startsWith("#0  twice (x=3) at sub/calc.c:3"))
        << frame->WatchForm->mmText->toPlainText().toStdString();
    // The program's output arrived as it was written, before the stop.
    EXPECT_GE(output.text.indexOf("start\n"), 0);
    EXPECT_LT(output.text.indexOf("start\n"), output.text.indexOf("Breakpoint 1, twice"));
    EXPECT_TRUE(transcript(frame).contains("(gdb) break sub/calc.c:3\n"));

    frame->BtnStepOver->click();
    // Checked straight after the click with no wait in between: the frame must switch to running
    // when it sends the command, not when gdb answers.
    EXPECT_FALSE(frame->BtnRun->isEnabled());
    EXPECT_EQ(calc->Editor->executionLine(), 0) << "the program runs";
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); }));
    EXPECT_EQ(calc->Editor->caretLine(), 4);
    EXPECT_EQ(calc->Editor->executionLine(), 4);

    // finish: back in the caller; its "Value returned is $1" line moves nothing.
    frame->BtnStepOut->click();
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); }));
    TEditorBaseFrame *main = pageOf("main.c");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Editor->caretLine(), 9);
    EXPECT_EQ(main->Editor->executionLine(), 9);
    EXPECT_EQ(calc->Editor->executionLine(), 0) << "one arrow for the one stop";
    // A late reading of that line would move a caret or open a page within a few ticks.
    const qsizetype opened = wb->Opened.size();
    QSignalSpy mainMoved(main->Editor, &QsciScintilla::cursorPositionChanged);
    QSignalSpy calcMoved(calc->Editor, &QsciScintilla::cursorPositionChanged);
    // This wait is meant to run out. It keeps the event loop turning for 600 ms, during which the
    // second spy would also collect any caret move in the other page.
    EXPECT_FALSE(mainMoved.wait(600));
    EXPECT_TRUE(calcMoved.isEmpty());
    EXPECT_EQ(wb->Opened.size(), opened);
    EXPECT_EQ(main->Editor->caretLine(), 9);
    EXPECT_EQ(calc->Editor->caretLine(), 4);
    EXPECT_TRUE(transcript(frame).contains("Value returned is $1 = 6"));

    // A watch: the value, a line break, then the backtrace.
    inputs = {"total"};
    frame->BtnWatch->click();
    EXPECT_EQ(prompts.back(), Translate("watch_value"));
    const QString watched = frame->WatchForm->mmText->toPlainText();
    // The value number is left open because gdb counts every value it shows, and the step out
    // above has already used $1.
    EXPECT_TRUE(QRegularExpression("^\\$\\d+ = 0\n\n#0  0x[0-9a-f]+ in main \\(\\) at main.c:9\n")
                    .match(watched)
                    .hasMatch())
        << watched.toStdString();

    inputs = {"total = 41"};
    frame->BtnSetValue->click();
    EXPECT_TRUE(transcript(frame).contains("(gdb) set var total = 41\n"));
    EXPECT_TRUE(QRegularExpression("^\\$\\d+ = 41\n")
                    .match(frame->WatchForm->mmText->toPlainText())
                    .hasMatch())
        << frame->WatchForm->mmText->toPlainText().toStdString();

    // The program runs on and waits for input: its output is there while it still runs.
    frame->BtnRun->click();
    EXPECT_FALSE(frame->WatchForm->isVisible());
    EXPECT_EQ(main->Editor->executionLine(), 0);
    ASSERT_TRUE(waitUntil([&] { return output.text.contains("total 7\n"); }))
        << output.text.toStdString();
    EXPECT_FALSE(frame->BtnRun->isEnabled());

    // Breakpoints set while it runs wait for the next stop; one outside the root never goes.
    frame->AddBreakpoint(path("main.c"), 15, QString());
    frame->AddBreakpoint(outside, 2, QString());
    // The queue holds the finished gdb command with the path made relative to the root. The
    // breakpoint outside the root leaves no entry at all.
    EXPECT_EQ(frame->PendingCommands, QStringList{"break main.c:15"});
    EXPECT_FALSE(transcript(frame).contains("break main.c:15"));

    // Keys typed into the panel reach the program.
    for (char key : QByteArray("hellp\bo\r"))
        EXPECT_TRUE(frame->SendKey(key));
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_TRUE(output.text.contains("read hello\n"));
    const QString atSecondStop = transcript(frame);
    const qsizetype secondStop = atSecondStop.indexOf("Breakpoint 1, twice (x=7) at sub/calc.c:3");
    ASSERT_GE(secondStop, 0);
    // The queued command has to appear after the second stop in the transcript: gdb reads no
    // commands while the program runs. That stop shows x=7, the total printed before.
    EXPECT_GT(atSecondStop.indexOf("(gdb) break main.c:15\n"), secondStop);
    EXPECT_TRUE(frame->PendingCommands.isEmpty());
    EXPECT_EQ(calc->Editor->caretLine(), 3);
    EXPECT_EQ(calc->Editor->executionLine(), 3);

    // While stopped a removal goes at once.
    frame->RemoveBreakpoint(path("sub/calc.c"), 3);
    EXPECT_TRUE(transcript(frame).contains("(gdb) clear sub/calc.c:3\n"));

    frame->BtnRun->click();
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_EQ(main->Editor->caretLine(), 15);
    EXPECT_TRUE(transcript(frame).contains("Deleted breakpoint 1"));

    // A command gdb refuses leaves the program stopped, not the buttons waiting.
    frame->BtnStepOut->click();
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_TRUE(transcript(frame).contains("\"finish\" not meaningful in the outermost frame."));
    EXPECT_EQ(main->Editor->caretLine(), 15);
    EXPECT_EQ(main->Editor->executionLine(), 15) << "the program has not moved";

    // To the program's end: gdb stays with what the program printed until the user stops it;
    // there is nothing left to continue, step, pause or watch.
    frame->BtnRun->click();
    // The wait also ends when the frame disappears, so a session that closes by itself fails at
    // once on the assertion below instead of using up the whole timeout.
    ASSERT_TRUE(waitUntil([&] { return frame.isNull() || frame->ProgramEnded(); }))
        << output.text.toStdString();
    ASSERT_TRUE(frame) << "the session ended by itself";
    EXPECT_EQ(wb->ActiveDebugger(), frame.data());
    EXPECT_TRUE(wb->PanelShown);
    EXPECT_TRUE(output.text.contains("again 14\n"));
    EXPECT_TRUE(output.text.contains(Translate("program_ended")));
    EXPECT_EQ(main->Editor->executionLine(), 0);
    EXPECT_FALSE(frame->WatchForm->isVisible());
    for (QToolButton *b : {frame->BtnPause, frame->BtnWatch, frame->BtnSetValue, frame->BtnRun,
                           frame->BtnStepOut, frame->BtnStepOver, frame->BtnStepIn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(frame->BtnStop->isEnabled());
    // F9 reaches the handler whatever the button shows.
    const QString beforeRun = transcript(frame);
    // With false as the second argument the handler runs even though its button is disabled, so
    // the handler itself must refuse once the program has ended. An unchanged transcript shows
    // that no command was written.
    frame->Command(TDebugCommand::Run, false);
    EXPECT_EQ(transcript(frame), beforeRun);
    EXPECT_EQ(output.ends, 0);

    // Stop: the workbench gets its pages and tool bar back; the panel keeps the program's
    // output in view.
    frame->BtnStop->click();
    // The frame goes away some time after the click, once gdb has ended. The guarded pointer
    // turning null is the signal that the session is over, and the checks on the workbench only
    // hold from then on.
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); })) << output.text.toStdString();
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_TRUE(wb->PanelShown);
    EXPECT_FALSE(main->Editor->isReadOnly());
    EXPECT_FALSE(calc->Editor->isReadOnly());
    EXPECT_EQ(output.ends, 1);
    EXPECT_TRUE(output.text.contains("again 14\n"));
    EXPECT_TRUE(output.text.contains("exited normally"));
    EXPECT_FALSE(output.text.contains("outside")) << output.text.toStdString();
}

TEST_F(GdbSession, PauseInterruptsARunningProgramAndStopEndsItWithGdb)
{
    write("ticker.c", kTicker);
    build({"ticker.c"});
    // A single argument with a space in it. The program prints argv[1], so "arg one two" shows
    // that it arrived whole and was not split into two.
    QPointer<TGdbDebuggerFrame> frame = TGdbDebuggerFrame::DebugCppProgram(
        path("prog"), m_files.path(), {"one two"}, &output);
    ASSERT_TRUE(frame);
    // A program writing into a pipe would hold these lines back in blocks.
    ASSERT_TRUE(waitUntil([&] { return output.text.contains("tick 3\n"); }))
        << output.text.toStdString();
    const QRegularExpressionMatch started =
        QRegularExpression("pid (\\d+) arg one two\n").match(output.text);
    ASSERT_TRUE(started.hasMatch()) << output.text.toStdString();
    const pid_t program = started.captured(1).toInt();

    frame->BtnPause->click();
    EXPECT_TRUE(frame->BtnRun->isEnabled());
    // Waits for gdb's own report and not for the Run button, which the check above finds enabled
    // right after the click, before gdb has said anything.
    ASSERT_TRUE(
        waitUntil([&] { return transcript(frame).contains("Program received signal SIGINT"); }));

    frame->BtnStop->click();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    // The program does not outlive its debugger.
    EXPECT_TRUE(waitUntil([&] { return ::kill(program, 0) != 0; }, 5000));
}

TEST_F(GdbSession, TheProgramsOwnOutputIsNeverTakenForGdbs)
{
    // What programs print that reads like gdb; spoof.c has the lines they name.
    const char *const spoofs[] = {
        "Breakpoint 1, main () at spoof.c:3", // a breakpoint hit
        "log: parse() at spoof.c:5", // the usual log line
        "#0  main () at spoof.c:4", // a frame
        "7\tint x = 0;", // a source line right before a prompt
        "(gdb) ", // the prompt itself
        "Value returned is $1 = 5", // what "finish" shows
        "[Inferior 1 (process 42) exited with code 07]", // the end of the program
        "Program terminated with signal SIGSEGV, Segmentation fault.",
    };
    QByteArray source = "#include <stdio.h>\n"
                        "int main(void)\n"
                        "{\n"
                        "    char line[8];\n";
    // Each spoof becomes one puts call and so a whole line of output. The tab is written into the
    // source as an escape and comes out of the program as a tab again.
    for (const char *spoof : spoofs)
        source += QByteArray("    puts(\"") + QByteArray(spoof).replace("\t", "\\t") + "\");\n";
    // After "ready" the program blocks in fgets, so the checks below look at a program that is
    // still running but has already printed every spoof.
    source += "    puts(\"ready\");\n"
              "    fflush(stdout);\n"
              "    if (fgets(line, sizeof line, stdin))\n"
              "        puts(\"bye\");\n"
              "    return 0;\n"
              "}\n";
    write("spoof.c", source);
    build({"spoof.c"});
    QPointer<TGdbDebuggerFrame> frame = TGdbDebuggerFrame::DebugCppProgram(
        path("prog"), m_files.path(), {}, &output);
    ASSERT_TRUE(frame);
    // Everything before "ready" has been looked at when it shows.
    ASSERT_TRUE(waitUntil([&] { return frame.isNull() || output.text.contains("ready\n"); }))
        << output.text.toStdString();
    ASSERT_TRUE(frame) << output.text.toStdString();
    for (const char *spoof : spoofs)
        EXPECT_TRUE(output.text.contains(spoof)) << spoof;
    EXPECT_TRUE(wb->Opened.isEmpty());
    EXPECT_FALSE(frame->BtnRun->isEnabled()) << "the program still runs";
    EXPECT_TRUE(frame->BtnPause->isEnabled());
    EXPECT_FALSE(frame->WatchForm->isVisible());
    // gdb cannot take commands while the program runs; none went its way.
    EXPECT_FALSE(output.text.contains("backtrace")) << output.text.toStdString();
    EXPECT_FALSE(output.text.contains("quit")) << output.text.toStdString();
    // The spoofs have to be in the panel's output but not in the transcript of gdb's side. Each
    // text that names a source line contains spoof.c, which makes that name a simple probe for a
    // mix-up.
    for (const QString &line : frame->Transcript().Lines())
        EXPECT_FALSE(line.contains("spoof.c")) << line.toStdString();

    for (char key : QByteArray("go\r"))
        frame->SendKey(key);
    // Waits for the real end message in the transcript. None of the spoofs prints "exited
    // normally", so this cannot be met by the program's own text.
    ASSERT_TRUE(waitUntil([&] {
        return frame.isNull()
               || frame->Transcript().Lines().join('\n').contains("exited normally]");
    })) << output.text.toStdString();
    EXPECT_TRUE(output.text.contains("bye\n"));
    EXPECT_TRUE(frame) << "only the user ends the session";
    EXPECT_TRUE(wb->Opened.isEmpty());
}

TEST_F(GdbSession, GdbWaitsForStopAfterTheProgramAndThePanelKeepsWhatItPrinted)
{
    // The first program also returns 3, so the session must wait for the user after a non-zero
    // exit just as after a clean one. panelStays is the state expected after Stop: the panel stays
    // only if there is program output to read.
    const struct {
        const char *name;
        const char *source;
        bool panelStays;
    } cases[] = {
        {"printing", "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 3; }\n", true},
        {"silent", "int main(void) { return 0; }\n", false},
    };
    // gdb starts the program through a shell, which complains on the program's console about
    // a locale the machine lacks; the silent program would not be silent.
    const QByteArray locale = qgetenv("LC_ALL");
    qputenv("LC_ALL", "C");
    // A guard and not a plain call at the end, because a failing ASSERT returns from the test
    // early and the changed locale would leak into later tests.
    const auto restoreLocale = qScopeGuard([&] { qputenv("LC_ALL", locale); });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset by assignment so that the object keeps its address, which was handed out in SetUp.
        // The counters start from zero, so each round can expect exactly one end.
        output = RecordingOutput();
        write("main.c", c.source);
        build({"main.c"});
        QPointer<TGdbDebuggerFrame> frame = TGdbDebuggerFrame::DebugCppProgram(
            path("prog"), m_files.path(), {}, &output);
        ASSERT_TRUE(frame);
        ASSERT_TRUE(waitUntil([&] { return frame.isNull() || frame->ProgramEnded(); }))
            << output.text.toStdString();
        ASSERT_TRUE(frame) << output.text.toStdString();
        // The program has ended but gdb itself must still be alive, waiting for the user's stop.
        EXPECT_TRUE(frame->Process->running());
        EXPECT_EQ(wb->ActiveDebugger(), frame.data());
        EXPECT_TRUE(wb->ReadOnly);
        EXPECT_TRUE(wb->PanelShown);
        EXPECT_EQ(output.text.contains("hello\n"), c.panelStays);
        EXPECT_FALSE(frame->BtnRun->isEnabled());
        EXPECT_FALSE(frame->BtnPause->isEnabled());
        EXPECT_TRUE(frame->BtnStop->isEnabled());

        frame->Command(TDebugCommand::Stop, true);
        ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
        EXPECT_EQ(wb->ActiveDebugger(), nullptr);
        EXPECT_FALSE(wb->ReadOnly);
        EXPECT_EQ(wb->PanelShown, c.panelStays) << output.text.toStdString();
        EXPECT_EQ(output.ends, 1);
    }
}

TEST_F(GdbSession, ItsPromptsStandOverTheWatchWindow)
{
    write("main.c", kMain);
    write("sub/calc.c", kCalc);
    build({"main.c", "sub/calc.c"});
    sources.breakpoints = {{path("sub/calc.c"), 3}};
    CppPages().append(&sources);
    QPointer<TGdbDebuggerFrame> frame = TGdbDebuggerFrame::DebugCppProgram(
        path("prog"), m_files.path(), {}, &output);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    ASSERT_TRUE(frame->WatchForm->isVisible());
    ASSERT_TRUE(frame->WatchForm->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Removes the canned answers installed in SetUp, so that the prompts below open as real
    // dialogs whose parent and window flags can be looked at.
    TDebuggerBaseFrame::SetInputQueryHandler({});

    const struct {
        QToolButton *button;
        const char *prompt;
        QString typed;
        QString watchStart;
    } prompts[] = {
        {frame->BtnWatch, "watch_value", "x", "$1 = 3\n"},
        {frame->BtnSetValue, "set_value", "x = 5", "$2 = 5\n"},
    };
    for (const auto &p : prompts) {
        SCOPED_TRACE(p.prompt);
        SeenDialog seen;
        QString label;
        answerNextModal(frame, [&](QDialog *dialog) {
            seen.record(dialog);
            auto *input = qobject_cast<QInputDialog *>(dialog);
            if (!input) {
                // A dialog of another kind is closed as well. Left open, it would keep the click
                // below from ever returning; the label check then reports the mismatch.
                dialog->reject();
                return;
            }
            label = input->labelText();
            input->setTextValue(p.typed);
            input->accept();
        });
        p.button->click();
        // The click returns only after the prompt has closed, so what the answer recorded can be
        // checked here without waiting.
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(label, Translate(p.prompt));
        EXPECT_EQ(seen.parent.data(), static_cast<QWidget *>(frame->WatchForm));
        EXPECT_TRUE(seen.onTop);
        EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().contains(p.watchStart))
            << frame->WatchForm->mmText->toPlainText().toStdString();
    }

    // With the watch window hidden the main window takes them.
    frame->WatchForm->hide();
    SeenDialog seen;
    answerNextModal(frame, [&](QDialog *dialog) {
        seen.record(dialog);
        dialog->reject();
    });
    frame->BtnWatch->click();
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.parent.data(), wb->Window());
    EXPECT_FALSE(seen.onTop);
    frame->BtnStop->click();
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
}

TEST_F(GdbSession, AMissingGdbIsReportedAndTheSessionEnds)
{
    write("a.txt", "text");
    TEditorBaseFrame *page = open("a.txt");
    // Points the tool folder at a place that does not exist. The error must name gdb inside that
    // folder, which shows that a gdb elsewhere on the PATH is not used instead.
    WriteSetting("gcc_dir", path("no-tools"));
    try {
        TGdbDebuggerFrame::DebugCppProgram(path("prog"), m_files.path(), {}, &output);
        ADD_FAILURE() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("no-tools/gdb")) << e.message().toStdString();
        EXPECT_TRUE(output.text.contains(e.message()));
    }
    // The exception leaves DebugCppProgram before the session is necessarily taken down, so the
    // end is waited for. Afterwards the open page must be writable again.
    ASSERT_TRUE(waitUntil([&] { return !wb->ActiveDebugger(); }));
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_FALSE(page->Editor->isReadOnly());
    EXPECT_EQ(output.ends, 1);
}

TEST_F(GdbSession, UnderWineNothingIsParsedAndNoRunIsWritten)
{
    // "wine" on the PATH is the fake tool answering each input line.
    QTemporaryDir bin;
    ASSERT_TRUE(QFile::link(FAKETOOL_PATH, bin.filePath("wine")));
    const QByteArray oldPath = qgetenv("PATH");
    // The folder with the link goes in front of the old PATH, so the fake tool is found before any
    // real wine. The old value is put back right after the start, when the lookup is done.
    qputenv("PATH", bin.path().toUtf8() + ":" + oldPath);
    auto *raw = new TGdbDebuggerFrame(wb->Window(), &output);
    wb->SetDebugger(raw);
    QPointer<TGdbDebuggerFrame> frame(raw);
    frame->Start("wine " + path("prog.exe.so"), m_files.path(),
                 {"FAKETOOL_MODE=prompt:Breakpoint 1, main () at main.c:3\n3\tx;\n(gdb) "});
    qputenv("PATH", oldPath);
    ASSERT_TRUE(frame->UnderWine());
    frame->AddBreakpoint(path("main.c"), 3, QString());
    EXPECT_TRUE(frame->PendingCommands.isEmpty());
    frame->Run();

    for (char key : QByteArray("hi\n"))
        frame->SendKey(key);
    // The tool answers its input line by line, so once the reply to "hi" is there, a run or break
    // written earlier would have been answered too. That is what gives the negative checks below
    // their weight.
    ASSERT_TRUE(waitUntil([&] { return output.text.contains("got: hi"); }))
        << output.text.toStdString();
    EXPECT_FALSE(frame->BtnRun->isEnabled());
    EXPECT_FALSE(output.text.contains("got: run"));
    EXPECT_FALSE(output.text.contains("got: break"));

    for (char key : QByteArray("quit\n"))
        frame->SendKey(key);
    EXPECT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
}

namespace {
// Counts the step-in commands that reach it; its stop fails.
class CountingFrame : public TDebuggerBaseFrame {
public:
    using TDebuggerBaseFrame::TDebuggerBaseFrame;
    int stepIns = 0;
    void BtnStepInClick() override { ++stepIns; }
    void BtnStopClick() override { throw VelmoraError("gdb went away"); }
};

// A front end with a window of its own that stays on top; its stop fails.
class WindowedFrame : public TDebuggerBaseFrame {
public:
    explicit WindowedFrame(QWidget *owner) : TDebuggerBaseFrame(owner)
    {
        // A child of the frame, so Qt deletes it together with the frame.
        Watches = new QDialog(this, Qt::Dialog | Qt::WindowStaysOnTopHint);
    }
    QWidget *DialogParent() override
    {
        // Decided anew at each call: a dialog over a hidden window would have no visible parent,
        // so the base class chooses while the window is not shown.
        return Watches->isVisible() ? Watches : TDebuggerBaseFrame::DialogParent();
    }
    void BtnStopClick() override { throw VelmoraError("gdb went away"); }
    QDialog *Watches;
};
} // namespace

TEST_F(PageFixture, AHandlersErrorStandsOverTheDebuggersWindow)
{
    // Without the canned handler the error comes up as a real message box, whose parent can then
    // be compared.
    Dialogs::SetTellHandler({});
    auto frame = std::make_unique<WindowedFrame>(&wb->Window_);
    for (bool watchesShown : {true, false}) {
        SCOPED_TRACE(watchesShown);
        frame->Watches->setVisible(watchesShown);
        SeenDialog seen;
        QString text;
        answerNextModal(frame.get(), [&](QDialog *dialog) {
            seen.record(dialog);
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                text = box->text();
            dialog->accept();
        });
        // The stop handler throws. Command has to catch that and show the text over whatever
        // DialogParent returns at that moment: the watch window in the first round, the main
        // window in the second.
        frame->Command(TDebugCommand::Stop, false);
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(text, "gdb went away");
        EXPECT_EQ(seen.parent.data(),
                  watchesShown ? static_cast<QWidget *>(frame->Watches) : wb->Window());
    }
}

TEST_F(PageFixture, DebuggerToolBarButtonsStatesAndCommands)
{
    auto *frame = new CountingFrame(wb->Window());
    QStringList order;
    // The separator carries its name on the action, the buttons carry theirs on the widget the
    // tool bar made for the action, so the order is read from two places.
    for (QAction *action : frame->TblBase->actions())
        order << (action->isSeparator() ? action->objectName()
                                        : frame->TblBase->widgetForAction(action)->objectName());
    EXPECT_EQ(order, QStringList({"BtnPause", "BtnWatch", "BtnSetValue", "ToolButton2", "BtnRun",
                                  "BtnStepOut", "BtnStepOver", "BtnStepIn", "BtnStop"}));
    EXPECT_EQ(frame->BtnPause->toolTip(), "");
    EXPECT_EQ(frame->BtnStepOver->toolTip(), Translate("step_over"));
    EXPECT_EQ(frame->BtnSetValue->toolTip(), Translate("modify"));

    frame->SetRunning(true);
    EXPECT_TRUE(frame->BtnPause->isEnabled());
    EXPECT_TRUE(frame->BtnStop->isEnabled());
    for (QToolButton *b : {frame->BtnWatch, frame->BtnSetValue, frame->BtnRun, frame->BtnStepOut,
                           frame->BtnStepOver, frame->BtnStepIn})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();

    wb->SetDebugger(frame);
    // The second argument decides whether the button's state counts. While running, step in is
    // disabled: true does nothing and the count stays 0, false runs the handler anyway and makes
    // it 1. Once stopped, true passes as well and makes it 2.
    frame->Command(TDebugCommand::StepIn, true);
    EXPECT_EQ(frame->stepIns, 0);
    frame->Command(TDebugCommand::StepIn, false);
    EXPECT_EQ(frame->stepIns, 1);
    frame->SetRunning(false);
    EXPECT_FALSE(frame->BtnPause->isEnabled());
    EXPECT_TRUE(frame->BtnStop->isEnabled());
    frame->Command(TDebugCommand::StepIn, true);
    EXPECT_EQ(frame->stepIns, 2);
    // A handler's error reaches the user instead of the event loop.
    frame->Command(TDebugCommand::Stop, true);
    EXPECT_EQ(messages, std::vector<QString>{"gdb went away"});

    // Deleting the frame directly must also clear the workbench's pointer to it, or the next
    // command would go to a dead object.
    delete frame;
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
}

TEST_F(UiFixture, TheRunMenuReachesTheDebuggerWhileItsButtonIsEnabled)
{
    createForm();
    auto *frame = new CountingFrame(form.get());
    frame->SetRunning(true);
    form->SetDebugger(frame);
    // The menu item must follow the state of the tool bar button: the same trigger is ignored
    // while the program runs and counted once it has stopped.
    form->itmStepIn->trigger();
    EXPECT_EQ(frame->stepIns, 0);
    frame->SetRunning(false);
    form->itmStepIn->trigger();
    EXPECT_EQ(frame->stepIns, 1);
    // A handler's error reaches the user instead of the event loop.
    form->itmStop->trigger();
    EXPECT_EQ(messages, std::vector<QString>{"gdb went away"});

    delete frame;
    EXPECT_EQ(form->ActiveDebugger(), nullptr);
}

TEST_F(UiFixture, RunKeysReachGdbFromItsWatchWindowAndItsOutputStaysInView)
{
    if (!haveGccAndGdb())
        GTEST_SKIP() << "gcc and gdb are needed (Debian packages gcc, gdb)";
    // The program calls twice two times, so the breakpoint in calc.c is hit first with x=1 and
    // then with x=2, and the line printed at the end is "result 4".
    write("main.c", "#include <stdio.h>\n" // 1
                    "int twice(int x);\n" // 2
                    "int main(void)\n" // 3
                    "{\n" // 4
                    "    int a = twice(1);\n" // 5
                    "    a = twice(a);\n" // 6
                    "    printf(\"result %d\\n\", a);\n" // 7
                    "    return 0;\n" // 8
                    "}\n");
    write("sub/calc.c", kCalc);
    ASSERT_TRUE(buildProgram(m_files.path(), {"main.c", "sub/calc.c"}));
    createForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Reads the size of the splitter's second part. A collapsed panel has size 0, and value() also
    // gives 0 should that part not exist.
    auto panelShown = [this] { return form->SplInternal->sizes().value(1) > 0; };
    TEditorBaseFrame *calc = open("sub/calc.c");
    ASSERT_NE(calc, nullptr);
    calc->Editor->addMark(3, 21);

    form->DebugProgram("cpp", path("prog"), m_files.path(), {});
    QPointer<TGdbDebuggerFrame> frame = qobject_cast<TGdbDebuggerFrame *>(form->ActiveDebugger());
    ASSERT_TRUE(frame);
    // Needs both the enabled button and the arrow on the given line, so an earlier stop elsewhere
    // is not mistaken for the new one. An ended session finishes the wait early, and the last
    // condition turns it into a failure.
    auto stoppedAt = [&](int line) {
        return waitUntil([&] {
                   return frame.isNull()
                          || (frame->BtnRun->isEnabled() && calc->Editor->executionLine() == line);
               })
               && frame;
    };
    auto watchWindowKey = [&](int key) {
        frame->WatchForm->activateWindow();
        if (!QTest::qWaitForWindowActive(frame->WatchForm))
            return false;
        // The key goes to the native window and not to the frame, so it has to find its way from
        // the watch window to the debugger as a real key press would.
        QTest::keyClick(frame->WatchForm->windowHandle(), Qt::Key(key));
        return true;
    };
    // The colour at the far end of a line, where no text is drawn.
    auto lineColour = [](TCodeEditor *editor, int line) {
        const QImage shot = editor->viewport()->grab().toImage();
        // Scintilla counts lines from 0 while the tests count from 1. The point taken is half a
        // line height below the line's top and a few pixels in from the right edge.
        const long start = editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line - 1);
        const long y = editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, start)
                       + editor->textHeight(line - 1) / 2;
        return shot.pixelColor(shot.width() - 4, int(y));
    };
    ASSERT_TRUE(stoppedAt(3));
    // Tinted, not white and not the caret line's pale colour.
    EXPECT_LT(lineColour(calc->Editor, 3).blue(), 200)
        << lineColour(calc->Editor, 3).name().toStdString();
    EXPECT_GT(lineColour(calc->Editor, 1).blue(), 200)
        << lineColour(calc->Editor, 1).name().toStdString();
    ASSERT_TRUE(frame->WatchForm->isVisible());
    ASSERT_TRUE(watchWindowKey(Qt::Key_F8));
    ASSERT_TRUE(stoppedAt(4));
    ASSERT_TRUE(watchWindowKey(Qt::Key_F9));
    ASSERT_TRUE(stoppedAt(3));
    EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().startsWith("#0  twice (x=2)"))
        << frame->WatchForm->mmText->toPlainText().toStdString();

    // The program runs to its end; gdb waits, and the Run menu's stop ends the session.
    ASSERT_TRUE(watchWindowKey(Qt::Key_F9));
    ASSERT_TRUE(waitUntil([&] { return frame.isNull() || frame->ProgramEnded(); }));
    ASSERT_TRUE(frame);
    EXPECT_EQ(calc->Editor->executionLine(), 0);
    // The same point as at the first stop: the tint must be gone from the screen and not just from
    // the editor's record of the line.
    EXPECT_GT(lineColour(calc->Editor, 3).blue(), 200)
        << lineColour(calc->Editor, 3).name().toStdString();
    form->itmStop->trigger();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(form->ActiveDebugger(), nullptr);
    EXPECT_FALSE(calc->Editor->isReadOnly());
    EXPECT_TRUE(panelShown()) << "it shows what the program printed";

    // Closing the panel must not be final: the Run menu's item has to bring it back after the
    // session has ended.
    form->BtnCloseCompiler->trigger();
    EXPECT_FALSE(panelShown());
    form->itmShowOutput->trigger();
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(form->itmShowOutput->text(), Translate("show_output"));
    EXPECT_TRUE(form->mnuRun->actions().contains(form->itmShowOutput));
}
