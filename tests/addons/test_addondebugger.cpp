// The add-on debugger with the shipped add-ons: a Pascal program under gdb through the
// add-on's own dialogue settings, and a Python script run to its end.
#include "addons/AddonsLanguage.h"
#include "addons/addondebugger.h"
#include "addons/addoneditor.h"
#include "core/errors.h"
#include "core/utils.h"
#include "debuggers/debuggerwatch.h"
#include "editors/codeeditor.h"
#include "debuggertools.h"
#include "guifixture.h"

#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QToolButton>

namespace {
// Runs debugging sessions the way a user would: through an editor page, the debugger frame's
// buttons and the watch window, with the program's text caught in a recording output. The fixture
// loads the add-ons and answers input queries; the tests then start a session and poll with
// waitUntil, because the debugged programs reply in their own time. A session's end shows as its
// frame being deleted, so the tests hold the frame in a QPointer and wait for it to turn null.
const char kCalc[] = R"(program calc;
var
  total: integer;

procedure add(n: integer);
var
  square: integer;
begin
  square := n * n;
  total := total + square;
end;

begin
  total := 0;
  add(3);
  add(4);
  writeln('total ', total);
end.
)";

class AddonDebugger : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        LoadAddonsFrom(IncludeSlash(ProgramDir()) + "quorvengine");
        ASSERT_TRUE(FindLanguageAddon(".pas") && FindLanguageAddon(".py"));
        RegisterAddonPages();
        wb->Output = &output;
        TDebuggerBaseFrame::SetInputQueryHandler(
            [this](const QString &, const QString &, QString &value) {
                // With no answer left the query counts as cancelled, so an unexpected one ends at
                // once instead of waiting for a user.
                if (inputs.isEmpty())
                    return false;
                value = inputs.takeFirst();
                return true;
            });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it has to go before the fixture does.
        TDebuggerBaseFrame::SetInputQueryHandler({});
        // A test that failed midway can leave its frame alive; it must go before the live
        // processes are counted below.
        if (wb && wb->Debugger)
            delete wb->Debugger.data();
        PageFixture::TearDown();
        qDeleteAll(AddonList());
        AddonList().clear();
        RegisterAddonKinds();
        EXPECT_EQ(TProcess::liveCount(), 0) << "a debugger outlived its session";
    }
    static bool stopped(const QPointer<TAddonDebuggerFrame> &f)
    {
        // Run is enabled while the debugged program stands; a null frame means the session has
        // ended, which is no stop.
        return f && f->BtnRun->isEnabled();
    }

    RecordingOutput output;
    QStringList inputs;
};

TEST_F(AddonDebugger, PascalUnderGdbStopsStepsShowsLocalsAndEndsWithTheProgram)
{
    if (QStandardPaths::findExecutable("fpc").isEmpty()
        || QStandardPaths::findExecutable("gdb").isEmpty())
        GTEST_SKIP() << "fpc and gdb are needed (Debian packages fpc, gdb)";
    write("calc.pas", kCalc);
    auto *page = dynamic_cast<TAddonEditorFrame *>(open("calc.pas"));
    ASSERT_NE(page, nullptr);
    page->Compile();
    ASSERT_EQ(wb->Runs.size(), 1u);
    const QStringList compile = QProcess::splitCommand(wb->Runs[0].CommandLine);
    // The workbench holds the compile command as recorded text, so the test runs it itself to get
    // the program gdb will load.
    const RunResult built = runTool(compile.first(), compile.mid(1), m_files.path(), 60000);
    ASSERT_EQ(built.code, 0) << built.output.toStdString();

    page->EditorGutterClick(9);
    page->Run();
    QPointer<TAddonDebuggerFrame> frame = qobject_cast<TAddonDebuggerFrame *>(wb->Debugger.data());
    ASSERT_TRUE(frame);
    EXPECT_EQ(output.starts, 1);
    EXPECT_TRUE(frame->Started);
    EXPECT_EQ(frame->SourceRoot, IncludeSlash(m_files.path()));

    // The breakpoint: the file opened read-only at the line, the locals in the watch window.
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_EQ(frame->CurrentFile, path("calc.pas"));
    EXPECT_EQ(page->Editor->caretLine(), 9);
    EXPECT_TRUE(page->Editor->isReadOnly());
    EXPECT_TRUE(frame->WatchForm->isVisible());
    EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().contains("SQUARE = "))
        << frame->WatchForm->mmText->toPlainText().toStdString();
    EXPECT_TRUE(output.text.contains("Breakpoint 1 at ")) << output.text.toStdString();

    // A step inside the file: gdb prints the line number and the source before its prompt.
    frame->BtnStepOver->click();
    // Checked right after the click: with Run disabled, the wait below cannot take the previous
    // stop for the new one.
    EXPECT_FALSE(frame->BtnRun->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return stopped(frame); })) << output.text.toStdString();
    EXPECT_EQ(page->Editor->caretLine(), 10);
    EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().contains("SQUARE = 9"))
        << frame->WatchForm->mmText->toPlainText().toStdString();

    // A watch shows its answer before the locals; a changed value shows in both.
    inputs = {"n"};
    frame->BtnWatch->click();
    EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().startsWith("$1 = 3\n"))
        << frame->WatchForm->mmText->toPlainText().toStdString();
    inputs = {"square := 100"};
    frame->BtnSetValue->click();
    EXPECT_TRUE(frame->WatchForm->mmText->toPlainText().contains("SQUARE = 100"))
        << frame->WatchForm->mmText->toPlainText().toStdString();

    // The breakpoint goes at once while the program stands; the program then runs to its end,
    // and the exit text ends the session.
    page->EditorGutterClick(9);
    EXPECT_TRUE(page->EditorWidget->marks().isEmpty());
    frame->BtnRun->click();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); })) << output.text.toStdString();
    // 100 from the changed square plus 16 from add(4); without the change it would be 9 + 16 = 25.
    EXPECT_TRUE(output.text.contains("total 116")) << output.text.toStdString();
    EXPECT_EQ(wb->Debugger, nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_EQ(output.ends, 1);
    EXPECT_EQ(page->Editor->caretLine(), 10) << "the end of the program moves no caret";
}

TEST_F(AddonDebugger, APythonScriptRunsToItsEndInThePanel)
{
    // The last line prints the script's arguments; the expected [] shows that the run command
    // passes none.
    write("hello.py", "import sys\nprint('hello from python')\nprint(sys.argv[1:])\n");
    open("hello.py")->Run();
    QPointer<TAddonDebuggerFrame> frame = qobject_cast<TAddonDebuggerFrame *>(wb->Debugger.data());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); })) << output.text.toStdString();
    EXPECT_TRUE(output.text.contains("hello from python\n[]")) << output.text.toStdString();
    EXPECT_EQ(wb->Debugger, nullptr);
}

TEST_F(AddonDebugger, NoAddonOrAMissingDebuggerStartsNoSession)
{
    StartAddonDebugger(path("x.pas"), nullptr);
    EXPECT_EQ(wb->Debugger, nullptr);
    // A debugger program that does not exist: a message, and the frame leaves the window.
    write(
        "defs/missing.xml",
        R"(<a language="M" extensions=".mm"><runcommand command="no-such-debugger-velmora %global.fullname%"/></a>)");
    LoadAddonsFrom(path("defs"));
    EXPECT_THROW(StartAddonDebugger(path("x.mm"), FindLanguageAddon(".mm")), VelmoraError);
    EXPECT_EQ(wb->Debugger, nullptr);
    // Carries out pending deleteLater calls now, before TearDown counts the live processes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace
