// The jdb front end against the fake workbench on the offscreen platform: real javac and jdb on
// a two-class program in a package, breakpoints set in the gutters of real Java pages.
#include "debuggertools.h"
#include "guifixture.h"

#include "core/errors.h"
#include "core/translate.h"
#include "debuggers/debuggerwatch.h"
#include "debuggers/javadebugger.h"
#include "editors/JavaEditor.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QToolButton>
#include <csignal>

namespace {

const char kApp[] = "package p;\n" // 1
                    "\n" // 2
                    "public class App {\n" // 3
                    "    public static void main(String[] args) {\n" // 4
                    "        int total = 3;\n" // 5
                    "        Runnable r = new Runnable() {\n" // 6
                    "            public void run() {\n" // 7
                    "                System.out.println(\"anon\");\n" // 8
                    "            }\n" // 9
                    "        };\n" // 10
                    "        r.run();\n" // 11
                    "        total = Helper.twice(total);\n" // 12
                    "        System.out.println(\"total \" + total);\n" // 13
                    "    }\n" // 14
                    "}\n"; // 15

const char kHelper[] = "package p;\n" // 1
                       "\n" // 2
                       "public class Helper {\n" // 3
                       "    static int twice(int v) {\n" // 4
                       "        int r = v * 2;\n" // 5
                       "        return r;\n" // 6
                       "    }\n" // 7
                       "}\n"; // 8

// Runs until stopped; prints its process id first.
const char kLoop[] = "public class Loop {\n"
                     "    public static void main(String[] args) throws Exception {\n"
                     "        System.out.println(\"pid \" + ProcessHandle.current().pid());\n"
                     "        for (int i = 0;; ++i) {\n"
                     "            Thread.sleep(20);\n"
                     "        }\n"
                     "    }\n"
                     "}\n";

bool haveJdk()
{
    return !QStandardPaths::findExecutable("javac").isEmpty()
           && !QStandardPaths::findExecutable("jdb").isEmpty();
}

class JdbSession : public PageFixture, protected DebuggerInputs {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        if (!haveJdk())
            GTEST_SKIP() << "javac and jdb are needed (Debian package default-jdk-headless)";
        answerInputs();
        wb->Output = &output;
    }
    void TearDown() override
    {
        if (frame) {
            frame->BtnStopClick();
            EXPECT_TRUE(waitUntil([this] { return frame.isNull(); }, 10000));
        }
        TDebuggerBaseFrame::SetInputQueryHandler({});
        PageFixture::TearDown();
    }
    // Compiles the sources (relative names) with debugging information, next to them.
    void compile(const QStringList &files)
    {
        const RunResult r = runTool("javac", QStringList{"-g"} + files, m_files.path());
        ASSERT_EQ(r.code, 0) << r.output.toStdString();
    }
    TJavaEditorFrame *javaPage(const QString &rel)
    {
        return qobject_cast<TJavaEditorFrame *>(open(rel));
    }
    TEditorBaseFrame *pageOf(const QString &rel) const
    {
        for (TEditorBaseFrame *page : wb->Pages)
            if (page->FileName == path(rel))
                return page;
        return nullptr;
    }
    QString transcript() const
    {
        return frame ? frame->Transcript().Lines().join('\n') : output.text;
    }
    bool stopped() const { return frame && frame->BtnRun->isEnabled(); }
    // Stopped with the page of Rel in front, its caret on Line.
    bool stoppedAt(const QString &rel, int line) const
    {
        TEditorBaseFrame *page = pageOf(rel);
        return stopped() && page && wb->IsActivePage(page) && page->Editor->caretLine() == line;
    }
    QString watch() const { return frame->WatchForm->mmText->toPlainText(); }

    RecordingOutput output;
    QPointer<TJavaDebuggerFrame> frame;
};

} // namespace

TEST_F(JdbSession, BreakpointsStepsWatchesAndValuesToTheProgramsEnd)
{
    write("p/App.java", kApp);
    write("p/Helper.java", kHelper);
    compile({"p/App.java", "p/Helper.java"});
    TJavaEditorFrame *app = javaPage("p/App.java");
    TJavaEditorFrame *helper = javaPage("p/Helper.java");
    ASSERT_TRUE(app && helper);
    app->EditorGutterClick(8); // inside the anonymous class
    helper->EditorGutterClick(5);
    // Outside the source root: never sent.
    QTemporaryDir elsewhere;
    QFile(elsewhere.filePath("Other.java")).open(QIODevice::WriteOnly);

    frame = TJavaDebuggerFrame::DebugJavaProgram("p.App", m_files.path(), &output);
    ASSERT_TRUE(frame);
    EXPECT_EQ(wb->ActiveDebugger(), frame.data());
    EXPECT_EQ(frame->SourceRoot, m_files.path() + "/");
    EXPECT_EQ(output.starts, 1);
    EXPECT_TRUE(wb->ReadOnly) << "breakpoint lines must not move under the debugger";
    frame->AddBreakpoint(elsewhere.filePath("Other.java"), 1, "class Other {\n}\n");
    using Sent = TJavaDebuggerFrame::TSentBreakpoint;
    EXPECT_EQ(frame->SentBreakpoints(), (QList<Sent>{{path("p/App.java"), 8, "p.App$1:8"},
                                                     {path("p/Helper.java"), 5, "p.Helper:5"}}));
    EXPECT_TRUE(transcript().contains("stop at p.App$1:8\n"));
    EXPECT_TRUE(transcript().contains("stop at p.Helper:5\n"));

    // The stop inside the anonymous class: its page in front, read-only, the caret and the
    // execution line on the line, the locals in the watch window.
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("p/App.java", 8); }))
        << transcript().toStdString();
    EXPECT_EQ(frame->ThreadName, "main");
    EXPECT_EQ(app->Editor->executionLine(), 8);
    EXPECT_TRUE(app->Editor->isReadOnly());
    EXPECT_TRUE(frame->WatchForm->isVisible());
    EXPECT_EQ(watch(), "No local variables"); // run() has none
    EXPECT_FALSE(frame->BtnPause->isEnabled());

    frame->BtnStepOver->click();
    EXPECT_FALSE(frame->BtnRun->isEnabled());
    EXPECT_EQ(app->Editor->executionLine(), 0) << "the program runs";
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("p/App.java", 9); }))
        << transcript().toStdString();

    // On to the second class, whose page opens.
    frame->BtnRunClick();
    EXPECT_FALSE(frame->WatchForm->isVisible());
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("p/Helper.java", 5); }))
        << transcript().toStdString();
    EXPECT_EQ(helper->Editor->executionLine(), 5);
    EXPECT_EQ(app->Editor->executionLine(), 0) << "one arrow for the one stop";
    EXPECT_TRUE(output.text.contains("anon\n"));

    // A watch: the dump, a line break, then the locals.
    inputs = {"v"};
    frame->BtnWatch->click();
    EXPECT_EQ(prompts.back(), Translate("watch_value"));
    EXPECT_TRUE(QRegularExpression("^\\s*v = 3\nMethod arguments:\nv = 3\nLocal variables:")
                    .match(watch())
                    .hasMatch())
        << watch().toStdString();

    // A new value: jdb's answer above the refreshed watch.
    inputs = {"v = 20"};
    frame->BtnSetValue->click();
    EXPECT_TRUE(transcript().contains("set v = 20\n"));
    EXPECT_TRUE(QRegularExpression("^v = 20 = 20\n\n\\s*v = 20\n").match(watch()).hasMatch())
        << watch().toStdString();

    // While stopped a removal goes at once, as what was set.
    frame->RemoveBreakpoint(path("p/App.java"), 8);
    EXPECT_TRUE(transcript().contains("clear p.App$1:8\n"));
    EXPECT_EQ(frame->SentBreakpoints().size(), 1);
    // A gutter click of a page under the root reaches jdb through the page's signal.
    frame->PageBreakpointToggled(app, path("p/App.java"), 13, true);
    EXPECT_TRUE(transcript().contains("stop at p.App:13\n"));

    // Back in main, after the call.
    frame->BtnStepOut->click();
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("p/App.java", 12); }))
        << transcript().toStdString();
    frame->BtnRunClick();
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("p/App.java", 13); }))
        << transcript().toStdString();

    // To the end: the value set is the one the program goes on with; jdb ends with the program
    // and the workbench gets its pages and tool bar back.
    frame->BtnRunClick();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); })) << output.text.toStdString();
    EXPECT_TRUE(output.text.contains("total 40\n")) << output.text.toStdString();
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_FALSE(app->Editor->isReadOnly());
    EXPECT_FALSE(helper->Editor->isReadOnly());
    EXPECT_EQ(helper->Editor->executionLine(), 0);
    EXPECT_EQ(output.ends, 1);
    EXPECT_FALSE(output.text.contains("Other"));
}

TEST_F(JdbSession, AClassDirectlyInTheRootHasNoPackageAndStopEndsTheProgram)
{
    write("Loop.java", kLoop);
    compile({"Loop.java"});
    TJavaEditorFrame *loop = javaPage("Loop.java");
    ASSERT_NE(loop, nullptr);
    frame = TJavaDebuggerFrame::DebugJavaProgram("Loop", m_files.path(), &output);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(waitUntil([&] { return output.text.contains(QRegularExpression("pid \\d+\n")); }))
        << output.text.toStdString();
    const pid_t program = QRegularExpression("pid (\\d+)\n").match(output.text).captured(1).toInt();
    // Set while the program runs: jdb takes it at once.
    loop->EditorGutterClick(5);
    frame->PageBreakpointToggled(loop, path("Loop.java"), 5, true);
    EXPECT_TRUE(transcript().contains("stop at Loop:5\n"));
    ASSERT_TRUE(waitUntil([&] { return stoppedAt("Loop.java", 5); })) << transcript().toStdString();
    // Nothing the program is doing outlives the session.
    frame->BtnStop->click();
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(loop->Editor->isReadOnly());
    EXPECT_TRUE(waitUntil([&] { return ::kill(program, 0) != 0; }, 5000));
}

TEST_F(JdbSession, AJdbThatCannotStartIsReportedAndLeaves)
{
    WriteSetting("jdk_home", path("nojdk"));
    const QByteArray oldPath = qgetenv("PATH"), oldJavaHome = qgetenv("JAVA_HOME");
    qputenv("PATH", path("empty").toUtf8());
    qunsetenv("JAVA_HOME");
    EXPECT_THROW(TJavaDebuggerFrame::DebugJavaProgram("p.App", m_files.path(), &output),
                 VelmoraError);
    qputenv("PATH", oldPath);
    if (!oldJavaHome.isEmpty())
        qputenv("JAVA_HOME", oldJavaHome);
    ASSERT_TRUE(wb->ActiveDebugger());
    frame = qobject_cast<TJavaDebuggerFrame *>(wb->ActiveDebugger());
    ASSERT_TRUE(waitUntil([&] { return frame.isNull(); }));
    EXPECT_EQ(wb->ActiveDebugger(), nullptr);
    EXPECT_FALSE(wb->ReadOnly);
    EXPECT_TRUE(output.text.contains("jdb")) << output.text.toStdString();
}
