// The debugger tool bar and the gdb front end against the fake workbench on the offscreen
// platform: real gcc and gdb on a small C program; the fake tool where gdb cannot fail on
// demand. The Run menu's commands in a real main window.
#include "app/uifixture.h"
#include "guifixture.h"

#include "core/errors.h"
#include "core/process.h"
#include "core/translate.h"
#include "debuggers/debuggerbase.h"
#include "debuggers/debuggerwatch.h"
#include "debuggers/gdbdebugger.h"
#include "editors/CppEditor.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <csignal>
#include <functional>

namespace {

// The output panel's part in a session, recorded.
struct RecordingOutput : TDebugOutput {
    void StartExternal() override { ++starts; }
    void AddOutput(const QString &t) override { text += t; }
    void EndExternal() override { ++ends; }
    int starts = 0;
    int ends = 0;
    QString text;
};

// Stands for a C/C++ page in CppPages(): hands over its breakpoint lines the way the page
// hands over its gutter marks.
class BreakpointPage : public TEditorBaseFrame {
public:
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

class GdbSession : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        if (QStandardPaths::findExecutable("gcc").isEmpty()
            || QStandardPaths::findExecutable("gdb").isEmpty())
            GTEST_SKIP() << "gcc and gdb are needed (Debian packages gcc, gdb)";
        TDebuggerBaseFrame::SetInputQueryHandler(
            [this](const QString &, const QString &prompt, QString &value) {
                prompts.push_back(prompt);
                if (inputs.empty())
                    return false;
                value = inputs.front();
                inputs.pop_front();
                return true;
            });
        wb->Output = &output;
    }
    void TearDown() override
    {
        CppPages().removeAll(&sources);
        TDebuggerBaseFrame::SetInputQueryHandler({});
        PageFixture::TearDown();
    }
    // Builds the sources (relative names) into "prog" with debugging information.
    void build(const QStringList &files)
    {
        TProcess gcc;
        gcc.setProgram("gcc");
        gcc.setArguments(QStringList{"-g", "-O0", "-o", "prog"} + files);
        gcc.setWorkingFolder(m_files.path());
        ASSERT_TRUE(gcc.start()) << gcc.errorText().toStdString();
        ASSERT_TRUE(gcc.waitFinished(60000));
        ASSERT_EQ(gcc.exitCode(), 0) << gcc.readAvailable().toStdString();
    }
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
    static bool stopped(const QPointer<TGdbDebuggerFrame> &frame)
    {
        return frame && frame->BtnRun->isEnabled();
    }

    RecordingOutput output;
    BreakpointPage sources;
    std::deque<QString> inputs;
    std::vector<QString> prompts;
};

} // namespace

TEST_F(GdbSession, BreakpointsStepsWatchesAndValuesUntilTheProgramEnds)
{
    write("main.c", kMain);
    write("sub/calc.c", kCalc);
    build({"main.c", "sub/calc.c"});
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("outside.c");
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
    EXPECT_FALSE(frame->BtnRun->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); }));
    EXPECT_EQ(calc->Editor->caretLine(), 4);

    // finish: back in the caller; its "Value returned is $1" line moves nothing.
    frame->BtnStepOut->click();
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); }));
    TEditorBaseFrame *main = pageOf("main.c");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->Editor->caretLine(), 9);
    // A late reading of that line would move a caret or open a page within a few ticks.
    const qsizetype opened = wb->Opened.size();
    QSignalSpy mainMoved(main->Editor, &QsciScintilla::cursorPositionChanged);
    QSignalSpy calcMoved(calc->Editor, &QsciScintilla::cursorPositionChanged);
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
    ASSERT_TRUE(waitUntil([&] { return output.text.contains("total 7\n"); }))
        << output.text.toStdString();
    EXPECT_FALSE(frame->BtnRun->isEnabled());

    // Breakpoints set while it runs wait for the next stop; one outside the root never goes.
    frame->AddBreakpoint(path("main.c"), 15, QString());
    frame->AddBreakpoint(outside, 2, QString());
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
    EXPECT_GT(atSecondStop.indexOf("(gdb) break main.c:15\n"), secondStop);
    EXPECT_TRUE(frame->PendingCommands.isEmpty());
    EXPECT_EQ(calc->Editor->caretLine(), 3);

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

    // To the end: gdb is left, the workbench gets its pages and tool bar back.
    frame->BtnRun->click();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); })) << output.text.toStdString();
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_FALSE(wb->PanelShown);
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
    ASSERT_TRUE(
        waitUntil([&] { return transcript(frame).contains("Program received signal SIGINT"); }));

    frame->BtnStop->click();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    // The program does not outlive its debugger.
    EXPECT_TRUE(waitUntil([&] { return ::kill(program, 0) != 0; }, 5000));
}

TEST_F(GdbSession, AMissingGdbIsReportedAndTheSessionEnds)
{
    write("a.txt", "text");
    TEditorBaseFrame *page = open("a.txt");
    WriteSetting("gcc_dir", path("no-tools"));
    try {
        TGdbDebuggerFrame::DebugCppProgram(path("prog"), m_files.path(), {}, &output);
        ADD_FAILURE() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("no-tools/gdb")) << e.message().toStdString();
        EXPECT_TRUE(output.text.contains(e.message()));
    }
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
} // namespace

TEST_F(PageFixture, DebuggerToolBarButtonsStatesAndCommands)
{
    auto *frame = new CountingFrame(wb->Window());
    QStringList order;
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

    delete frame;
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
}

TEST_F(UiFixture, TheRunMenuReachesTheDebuggerWhileItsButtonIsEnabled)
{
    createForm();
    auto *frame = new CountingFrame(form.get());
    frame->SetRunning(true);
    form->SetDebugger(frame);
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
