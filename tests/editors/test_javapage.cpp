// The Java page against the fake workbench (template, snippets, caret label, gutter
// breakpoints, code browser, completion, event mode, checks and Run), the file tree's Java
// items, the Java settings dialog, and the whole Java path in a real main window: a jar and a
// Maven goal run in the build panel, Run debugging under jdb from a gutter breakpoint.
#include "app/uifixture.h"
#include "guifixture.h"

#include "core/translate.h"
#include "debuggers/javadebugger.h"
#include "editors/FrmCodePopup.h"
#include "editors/JavaEditor.h"
#include "files/filetree.h"
#include "toolchain/JavaConf.h"
#include "toolchain/archive.h"
#include "toolchain/compiler.h"
#include "toolchain/javabuild.h"
#include "toolchain/syntaxhighlighter.h"
#include "core/ziparchive.h"

#include <Qsci/qscilexercpp.h>
#include <QApplication>
#include <QPointer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// Records every breakpoint a page hands over, as "file:line" and the text it came with.
class RecordingSink : public TBreakpointSink {
public:
    // Keeps just the file name with the line, so the expected lists stay the same whatever
    // temporary folder the test files are in. The text goes into a second list at the same index,
    // so texts[0] belongs to added[0].
    void AddBreakpoint(const QString &file, int line, const QString &text) override
    {
        added << QStringLiteral("%1:%2").arg(ExtractFileName(file)).arg(line);
        texts << text;
    }
    void RemoveBreakpoint(const QString &file, int line) override
    {
        removed << QStringLiteral("%1:%2").arg(ExtractFileName(file)).arg(line);
    }
    QStringList added, removed, texts;
};

// Gives null when the page is of another class or is itself null, which is why the tests assert on
// the result before they use it.
TJavaEditorFrame *javaPage(TEditorBaseFrame *page)
{
    return qobject_cast<TJavaEditorFrame *>(page);
}

// BreakpointToggled signals as "line+" (set) and "line-" (removed).
QStringList toggles(const QSignalSpy &spy)
{
    QStringList out;
    // Argument 1 of the signal is the line and argument 2 tells set from removed. The order of
    // emission is kept, so a test can check the sequence as well as the set of lines.
    for (const QList<QVariant> &args : spy)
        out << QString::number(args.at(1).toInt()) + (args.at(2).toBool() ? "+" : "-");
    return out;
}

// Answers the next one-line question with Answer (false: cancels), and records the prompt and
// the value offered.
struct InputScript {
    // The handler captures this object and the destructor takes it away again, so an InputScript
    // has to live in the test's scope for as long as questions may be asked. Two at once would not
    // work: the later one replaces the handler, and the first to go clears it.
    InputScript()
    {
        Dialogs::SetInputHandler([this](const QString &prompt, QString &value) {
            prompts << prompt;
            offered << value;
            // The prompt and the offered value are recorded before this check, so a cancelled
            // question still shows up in both lists. Each answer is used once; a test that
            // supplies one answer and asks twice cancels the second time.
            if (answers.isEmpty())
                return false;
            value = answers.takeFirst();
            return true;
        });
    }
    ~InputScript() { Dialogs::SetInputHandler({}); }
    QStringList answers, prompts, offered;
};

// Looks each program up in PATH and gives false at the first one missing, so callers can skip a
// test instead of failing it on a machine without the tools.
bool haveTools(std::initializer_list<const char *> tools)
{
    for (const char *tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

} // namespace

TEST_F(PageFixture, JavaFilesOpenInTheJavaPage)
{
    // Red comments, documentation comments too; blue keywords.
    WriteSetting("comment_attr", "255-536870911-0-1-0");
    // Both settings are written before the page is opened, so its lexer is set up from them. The
    // first number is the colour with red in its low byte: 16711680 is 0xFF0000 and is expected as
    // QColor(0, 0, 255), while 255 is pure red.
    WriteSetting("keyword_attr", "16711680-536870911-1-0-0");
    write("p/App.java", "package p;\npublic class App {\n}\n");
    TJavaEditorFrame *page = javaPage(open("p/App.java"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(JavaPages().contains(page));
    EXPECT_EQ(page->Editor->highlighter(), THighlighter::Java);
    QsciLexer *lexer = page->Editor->lexer();
    ASSERT_NE(lexer, nullptr);
    // The lexer has separate styles for block, line and documentation comments, but there is one
    // comment setting. It has to reach all three, or part of the comments would keep another look.
    for (int style : {int(QsciLexerCPP::Comment), int(QsciLexerCPP::CommentLine),
                      int(QsciLexerCPP::CommentDoc)}) {
        EXPECT_EQ(lexer->color(style), QColor(255, 0, 0)) << style;
        EXPECT_TRUE(lexer->font(style).italic()) << style;
    }
    EXPECT_EQ(lexer->color(QsciLexerCPP::Keyword), QColor(0, 0, 255));
    EXPECT_EQ(page->BtnCode->text(), Translate("code_browser"));
    EXPECT_FALSE(page->Modified);
    QStringList menu;
    for (QAction *a : page->Popup->actions())
        menu << a->objectName() + "=" + a->text();
    // Object names and captions are compared together and in order, so adding, renaming or moving
    // an item of this menu means changing this list too.
    EXPECT_EQ(menu, (QStringList{"mnuTryCatch=" + Translate("code_try_catch"),
                                 "mnuTryFinally=" + Translate("code_try_finally"),
                                 "mnuMain=" + Translate("code_java_main")}));
}

TEST_F(PageFixture, NewClassTemplateAndSnippetsAboveTheCaretLine)
{
    std::unique_ptr<TEditorBaseFrame> fresh = newPage(".java");
    // The class takes its name from the file name without the extension, so Shape.java gives
    // "class Shape". The path only feeds the template: FileName stays empty and the page counts as
    // unmodified, as nothing has been saved yet.
    fresh->NewFile(path("Shape.java"), 0);
    EXPECT_EQ(fresh->Editor->text(), "\npublic class Shape {\n\n}\n");
    EXPECT_FALSE(fresh->Modified);
    EXPECT_TRUE(fresh->FileName.isEmpty());

    const struct {
        const char *name;
        // A pointer to the click method lets one loop run all three snippets, each on a new page
        // with its own undo history.
        void (TJavaEditorFrame::*click)();
        const char *inserted;
    } cases[] = {
        {"main", &TJavaEditorFrame::mnuMainClick,
         "\tpublic static void main(String []args) {\n\t\n\t}\n"},
        {"try/catch", &TJavaEditorFrame::mnuTryCatchClick,
         "\ttry {\n\t\n\t} catch(Exception ex) {\n\t\n\t}\n"},
        {"try/finally", &TJavaEditorFrame::mnuTryFinallyClick,
         "\ttry {\n\t\n\t} finally {\n\t\n\t}\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TEditorBaseFrame> base = newPage(".java");
        auto *page = javaPage(base.get());
        ASSERT_NE(page, nullptr);
        page->Editor->setText("class A {\n}\n");
        page->Editor->setCaret(2, 1);
        (page->*c.click)();
        EXPECT_EQ(page->Editor->text(), QString("class A {\n") + c.inserted + "}\n");
        EXPECT_TRUE(page->Modified);
        // A single undo must bring back the starting text. Inserting the snippet as several
        // separate edits would leave part of it behind here.
        page->Editor->undo();
        EXPECT_EQ(page->Editor->text(), "class A {\n}\n") << "one undo step";
    }
}

TEST_F(PageFixture, CaretLabelHasABlankAfterTheColonOutsideEventMode)
{
    QString text;
    for (int i = 1; i <= 14; ++i)
        text += QString("line %1\n").arg(i);
    write("A.java", text.toUtf8());
    TJavaEditorFrame *page = javaPage(open("A.java"));
    ASSERT_NE(page, nullptr);
    show(page);
    // The caret is set to column 4 and then moved by a real key press, so the label is updated the
    // way a user's typing updates it. Right takes it to column 5, hence "12: 5".
    page->Editor->setCaret(12, 4);
    QTest::keyClick(page->Editor, Qt::Key_Right);
    EXPECT_EQ(page->Lblbottom->text(), "12: 5");

    QObject component;
    // A component switches the page to event mode: the top panel grows from 26 to 50, the prefix
    // label appears and the button's caption changes. Passing null further down has to undo all
    // three.
    page->SetEventComponent(&component);
    EXPECT_EQ(page->PnlTop->height(), 50);
    EXPECT_TRUE(page->lblPrefix->isVisibleTo(page));
    EXPECT_EQ(page->BtnCode->text(), Translate("event_browser"));
    // The text is a marker. Left moves the caret back to column 4, so a key handler that still
    // wrote the position would replace "footer" with "12: 4".
    page->Lblbottom->setText("footer");
    QTest::keyClick(page->Editor, Qt::Key_Left);
    EXPECT_EQ(page->Lblbottom->text(), "footer");
    page->SetEventComponent(nullptr);
    EXPECT_EQ(page->PnlTop->height(), 26);
    EXPECT_FALSE(page->lblPrefix->isVisibleTo(page));
    EXPECT_EQ(page->BtnCode->text(), Translate("code_browser"));
}

TEST_F(PageFixture, GutterClicksToggleBreakpointsAndCheckerMarksCountAsMarks)
{
    write("A.java", "class A {\n  int a;\n  int b;\n  int c;\n}\n");
    TJavaEditorFrame *page = javaPage(open("A.java"));
    ASSERT_NE(page, nullptr);
    QSignalSpy toggled(page, &TEditorBaseFrame::BreakpointToggled);
    page->EditorGutterClick(4);
    page->EditorGutterClick(2);
    page->EditorGutterClick(4);
    page->Editor->addMark(3, Img::Error); // a javac message on line 3
    page->EditorGutterClick(3);
    EXPECT_EQ(toggles(toggled), QStringList({"4+", "2+", "4-", "3-"}));
    EXPECT_TRUE(page->Editor->hasMarkAt(2, Img::Breakpoint));
    EXPECT_FALSE(page->Editor->hasMarkAt(3, Img::Error));

    page->Editor->addMark(5, Img::Warning);
    RecordingSink sink;
    page->SendBreakpoints(&sink, 10);
    EXPECT_EQ(sink.added, QStringList({"A.java:12", "A.java:15"}));
    EXPECT_EQ(sink.texts.value(0), page->Editor->text()) << "jdb's class map needs the text";

    toggled.clear();
    // The page leaves the workbench's list before it is deleted, so no dangling pointer stays
    // there. The destructor must still report each remaining mark as removed, and the spy keeps
    // those signals after the page is gone.
    wb->Pages.removeAll(page);
    delete page;
    EXPECT_EQ(toggles(toggled), QStringList({"2-", "5-"}));
    EXPECT_FALSE(JavaPages().contains(page));
}

TEST_F(PageFixture, CodeBrowserListsTheClassAndItsMembers)
{
    write("A.java", "package p;\n\npublic class A {\n    /** Doc. */\n    int x = 1;\n"
                    "    void f() { g(); }\n}\n");
    TJavaEditorFrame *page = javaPage(open("A.java"));
    ASSERT_NE(page, nullptr);
    show(page);
    page->Editor->setCaret(6, 8);
    QStringList shown;
    bool docComments = false;
    // Starts at a value the test does not expect, so a callback that never ran cannot pass for a
    // result.
    int preselected = -2;
    // CbxCodeDropDown does not return until its modal popup is closed, so the look into the popup
    // is queued beforehand. The zero timer fires inside the popup's own event loop, and reject()
    // ends that loop and lets the test go on.
    QTimer::singleShot(0, page, [&] {
        auto *popup = qobject_cast<TPopupForm *>(QApplication::activeModalWidget());
        ASSERT_NE(popup, nullptr);
        for (int i = 0; i < popup->Model().Elements().size(); ++i)
            shown << popup->Model().DisplayText(i).trimmed();
        docComments = popup->Model().DocComments();
        preselected = popup->Model().Preselected();
        popup->reject();
    });
    page->CbxCodeDropDown();
    EXPECT_EQ(shown, (QStringList{"package p;", "public class A {", "int x = 1;", "void f() { ...}",
                                  "}"}));
    EXPECT_TRUE(docComments);
    EXPECT_EQ(preselected, 3);
}

TEST_F(PageFixture, CtrlSpaceOffersThePagesWordsAndKeywords)
{
    write("A.java", "class A {\n  int counter;\n  void f() { cou }\n}\n");
    TJavaEditorFrame *page = javaPage(open("A.java"));
    ASSERT_NE(page, nullptr);
    show(page);
    page->Editor->setFocus();
    // Columns count from 1, so column 17 of "  void f() { cou }" is right behind "cou", the word
    // to be completed.
    page->Editor->setCaret(3, 17);
    QTest::keyClick(page->Editor, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(page->Editor->SendScintilla(QsciScintillaBase::SCI_AUTOCACTIVE));
    // Sends the editor component its accept command directly, which takes the selected entry of
    // the open list. The typed "cou" has to be replaced and not merely followed by the entry, or
    // the line would read "coucounter".
    page->Editor->SendScintilla(QsciScintillaBase::SCI_AUTOCCOMPLETE);
    EXPECT_EQ(page->Editor->lineText(3), "  void f() { counter }");
}

TEST_F(PageFixture, LoadQueuesTheCheckAndRunAsksForTheMainClass)
{
    // The checkers must exist before the page is opened, because the page picks its checker by
    // extension and queues its file while loading.
    CreateCheckers();
    write("src/p/App.java", "// the app\npackage p;\npublic class App {}\n");
    TJavaEditorFrame *page = javaPage(open("src/p/App.java"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(wb->PanelShown);
    EXPECT_EQ(page->Syntax, CheckerForExtension(".java"));
    EXPECT_EQ(page->Syntax->Files().count(path("src/p/App.java")), 1);
    // Each save is checked again.
    page->Editor->append("// more\n");
    page->Save();
    // Every request adds the path once more and duplicates are kept, so the count is the number of
    // checks asked for: one from loading and one from saving.
    EXPECT_EQ(page->Syntax->Files().count(path("src/p/App.java")), 2);

    InputScript input;
    // The offered name joins the package to the class App. The package statement has to be found
    // even though a comment line stands before it.
    input.answers = {"p.App"};
    page->Run();
    EXPECT_EQ(input.prompts, QStringList{Translate("ask_main_class")});
    EXPECT_EQ(input.offered, QStringList{"p.App"}) << "the package-qualified name of the file";
    EXPECT_EQ(wb->Debugged, QStringList{"java:p.App"});
    EXPECT_EQ(ReadSetting("java_main_class"), "p.App");

    // The last choice comes back; a name jdb would read as an option is refused.
    input.answers = {"-listen 8000"};
    page->Run();
    EXPECT_EQ(input.offered.last(), "p.App");
    EXPECT_EQ(wb->Debugged.size(), 1);
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages.back().contains("-listen 8000"));
    // The previous Run used up the last answer, so the script now cancels the question. The count
    // of debugged programs stays at 1.
    page->Run(); // cancelled
    EXPECT_EQ(wb->Debugged.size(), 1);
    // Not on the local disk: nothing runs.
    TJavaEditorFrame *remote = javaPage(wb->OpenPage(new TFilePlugin, path("src/p/App.java")));
    ASSERT_NE(remote, nullptr);
    input.answers = {"p.App"};
    remote->Run();
    EXPECT_EQ(wb->Debugged.size(), 1);

    // The pages hold pointers to the checkers in Syntax, so they are deleted before
    // DestroyCheckers. The list is then cleared so that it holds no deleted pages.
    for (TEditorBaseFrame *p : std::as_const(wb->Pages))
        delete p;
    wb->Pages.clear();
    DestroyCheckers();
}

namespace {

// The fake workbench, recording the commands the file tree hands to the window.
class CommandWorkbench : public TFakeWorkbench {
public:
    // Records the command and runs nothing, so a test can examine both the command and the staging
    // folder it would have worked in.
    void ExecuteCommand(const TCommand &command) override { Commands.push_back(command); }
    std::vector<TCommand> Commands;
};

class JavaTree : public GuiFixture {
protected:
    void SetUp() override
    {
        GuiFixture::SetUp();
        wb = std::make_unique<CommandWorkbench>();
        panel = std::make_unique<TFileTreeFrame>();
        // The panel is handed a counted reference of its own, separate from the one the workbench
        // holds. The workbench therefore has to be made first and, in TearDown, be reset after the
        // panel.
        panel->SetFileSystem(wb->LocalFileSystem()->AddRef(), m_files.path());
        panel->ArchiveBuilder = BuildArchive;
        panel->MavenRunner = RunMaven;
    }
    void TearDown() override
    {
        // The recorded commands are never run, so nothing has cleaned up the folders prepared for
        // them. This has to happen while the workbench with its command list still exists.
        for (const TCommand &c : wb->Commands)
            RemoveStaging(c.CleanupPath);
        panel.reset();
        wb.reset();
        GuiFixture::TearDown();
    }
    std::unique_ptr<CommandWorkbench> wb;
    std::unique_ptr<TFileTreeFrame> panel;
};

} // namespace

TEST_F(JavaTree, JarWarAndMavenItemsHandTheirCommandsToTheWindow)
{
    write("app/p/App.class", "cafe");
    panel->Dirs->setCurrentItem(panel->Dirs->topLevelItem(0));
    panel->UpdateMenu();
    for (QAction *a : {panel->itmJarBuild, panel->itmWarBuild, panel->mnuMaven, panel->itmDelClass})
        EXPECT_TRUE(a->isEnabled() && a->isVisible()) << a->text().toStdString();

    chosen = path("out.jar");
    panel->itmJarBuildClick();
    ASSERT_EQ(wb->Commands.size(), 1u);
    // The first entry is the program, which depends on the machine, so it is left out of the
    // comparison. The "." packs the folder the command runs in; that is why the class file is then
    // looked for under the command's Folder.
    EXPECT_EQ(wb->Commands[0].Lines.mid(1),
              (QStringList{"cf", "\"" + path("out.jar") + "\"", "."}));
    EXPECT_TRUE(QFile::exists(wb->Commands[0].Folder + "/app/p/App.class"));
    EXPECT_TRUE(questions.empty());

    // An existing target: asked by name; No builds nothing.
    write("old.war", "x");
    chosen = path("old.war");
    panel->itmWarBuildClick();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], TranslateFmt("ask_overwrite", {"old.war"}));
    EXPECT_EQ(wb->Commands.size(), 1u);
    answers = {QMessageBox::Yes};
    panel->itmWarBuildClick();
    EXPECT_EQ(wb->Commands.size(), 2u);
    chosen.clear();
    panel->itmJarBuildClick(); // the dialog cancelled
    EXPECT_EQ(wb->Commands.size(), 2u);

    // Maven: the goal asked for, preset with the last one, run directly in the folder.
    WriteSetting("maven_target", "package");
    InputScript input;
    input.answers = {"--version"};
    panel->mnuMavenClick();
    EXPECT_EQ(input.prompts, QStringList{Translate("ask_maven")});
    EXPECT_EQ(input.offered, QStringList{"package"});
    ASSERT_EQ(wb->Commands.size(), 3u);
    // Entry 0 is again the program, so the goal is entry 1. Unlike the jar, Maven works in the
    // chosen folder itself and not in a staged copy, and the goal typed becomes the next preset.
    EXPECT_EQ(wb->Commands[2].Lines.value(1), "--version");
    EXPECT_EQ(wb->Commands[2].Folder, m_files.path());
    EXPECT_EQ(ReadSetting("maven_target"), "--version");
}

TEST_F(GuiFixture, JavaSettingsDialogKeepsEntriesAndPackingFlags)
{
    WriteSetting("jdk_home", "/opt/jdk");
    WriteSetting("java_class_path", "lib/a.jar;\"/my libs/b.jar\";lib/c.jar");
    // There is one flag for each class path entry, in the same order, each with a bar before it.
    // Here the second entry, the quoted one with a blank in its path, is the packed one. The list
    // shows that path without its quotes.
    WriteSetting("jar_packed", "|False|True|False");
    // The form deletes itself once closed, and the QPointer turns null when that happens. It is
    // read again below to prove the deletion.
    QPointer<TJavaConfForm> form = new TJavaConfForm;
    EXPECT_EQ(form->windowTitle(), Translate("java"));
    EXPECT_EQ(form->EdtJavaHome->text(), "/opt/jdk");
    EXPECT_EQ(form->Entries(), (QStringList{"lib/a.jar", "/my libs/b.jar", "lib/c.jar"}));
    EXPECT_EQ(form->Packed(), (QList<bool>{false, true, false}));
    EXPECT_EQ(form->BtnJarAdd->toolTip(), Translate("add_jars"));

    TJavaConfForm::SetChooseFilesHandler([this](const QString &) {
        return QStringList{path("x.jar"), path("y.jar")};
    });
    form->BtnJarAddClick();
    // The handler captures this test, so it is taken away as soon as the files have been chosen.
    TJavaConfForm::SetChooseFilesHandler({});
    chosen = path("classes");
    form->BtnAddFolderClick();
    // The list now holds a, b, c, x, y and the classes folder. Rows 0 and 2 are a.jar and c.jar as
    // counted before the removal; taking out row 0 first must not make row 2 mean x.jar.
    form->chkJars->item(0)->setSelected(true);
    form->chkJars->item(2)->setSelected(true);
    form->BtnJarRmvClick();
    EXPECT_EQ(form->Entries(),
              (QStringList{"/my libs/b.jar", path("x.jar"), path("y.jar"), path("classes")}));
    form->chkJars->item(2)->setCheckState(Qt::Checked);
    form->EdtRunOpts->setText("-Xmx64m");
    form->reject();
    EXPECT_EQ(ReadSetting("jdk_run_opts"), "") << "Cancel saves nothing";
    EXPECT_TRUE(waitUntil([&] { return form.isNull(); }, 2000)) << "deleted on close";

    // A new form reads the settings again and, as Cancel stored nothing, shows the three original
    // entries. Ticking row 0 turns "|False|True|False" into "|True|True|False", and the class path
    // is written back with quotes around the path that holds a blank.
    auto *again = new TJavaConfForm;
    again->EdtRunOpts->setText("-Xmx64m");
    again->chkJars->item(0)->setCheckState(Qt::Checked);
    again->accept();
    EXPECT_EQ(ReadSetting("jdk_run_opts"), "-Xmx64m");
    EXPECT_EQ(ReadSetting("jar_packed"), "|True|True|False");
    EXPECT_EQ(ReadSetting("java_class_path"), "lib/a.jar;\"/my libs/b.jar\";lib/c.jar");
}

namespace {

// A Java project as the workspace of a real main window.
class JavaProject : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        if (!haveTools({"javac", "jar", "jdb"}))
            GTEST_SKIP() << "javac, jar and jdb are needed (Debian package default-jdk-headless)";
        m_oldTmp = qgetenv("TMPDIR");
        // Temporary folders now go to a directory of this test's own, so a leftover staging folder
        // can be searched for without meeting those of other programs. The old value is put back
        // in TearDown.
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        WriteSetting("tabs", path("proj"));
        write("proj/p/App.java", "package p;\n"
                                 "public class App {\n"
                                 "    public static void main(String[] args) {\n"
                                 "        int n = 6 * 7;\n"
                                 "        System.out.println(\"n=\" + n);\n"
                                 "    }\n"
                                 "}\n");
        // The class file lands beside its source, where both the jar test and jdb find it. The -g
        // option adds the names of local variables to the debugging data.
        const RunResult r = runTool("javac", {"-g", "p/App.java"}, path("proj"));
        ASSERT_EQ(r.code, 0) << r.output.toStdString();
        createForm();
        ASSERT_FALSE(form->Workspaces().isEmpty());
        tree = form->Workspaces().constFirst();
        tree->Dirs->setCurrentItem(tree->Dirs->topLevelItem(0));
    }
    void TearDown() override
    {
        // TearDown also runs after SetUp was skipped or failed, when there may be no form yet. A
        // debugger still running is stopped and waited for before the window is taken down.
        if (form && form->ActiveDebugger()) {
            form->ActiveDebugger()->BtnStopClick();
            EXPECT_TRUE(waitUntil([this] { return !form->ActiveDebugger(); }, 10000));
        }
        UiFixture::TearDown();
        qputenv("TMPDIR", m_oldTmp);
    }
    // Asks for both the end of the process and the closing line in the panel, so that the tests
    // read the output only once it is complete.
    bool buildShown() const
    {
        return !form->BuildPanel()->Running()
               && form->BuildPanel()->OutputLines.last() == FinishedLine();
    }
    QString panelText() const { return form->BuildPanel()->OutputLines.toStringList().join('\n'); }

    TFileTreeFrame *tree = nullptr;
    QTemporaryDir m_tmp;
    QByteArray m_oldTmp;
};

} // namespace

TEST_F(JavaProject, TheTreesJarIsBuiltInTheBuildPanelAndItsStagingGoes)
{
    chosen = path("app.jar");
    tree->UpdateMenu();
    tree->itmJarBuild->trigger();
    ASSERT_TRUE(waitUntil([this] { return buildShown(); })) << panelText().toStdString();
    EXPECT_EQ(form->BuildPanel()->ExitStatus(), 0) << panelText().toStdString();
    QStringList names;
    for (const TZipEntry &e : ListZip(path("app.jar")))
        names << e.Name;
    // The names start at the selected folder, so they read p/App.class without "proj". App.java
    // lies in the same folder, and its absence shows that sources are left out.
    EXPECT_TRUE(names.contains("p/App.class"));
    EXPECT_FALSE(names.contains("p/App.java"));
    EXPECT_TRUE(QDir(m_tmp.path()).entryList({"velmora-jar-*"}, QDir::Dirs).isEmpty());
}

TEST_F(JavaProject, TheTreesMavenGoalShowsItsOutputAndItsEnd)
{
    if (!haveTools({"mvn"}))
        GTEST_SKIP() << "mvn is needed (Debian package maven)";
    InputScript input;
    // This goal needs neither a project file nor a download, so it works in the plain Java project
    // and ends with status 0.
    input.answers = {"--version"};
    tree->UpdateMenu();
    tree->mnuMaven->trigger();
    ASSERT_TRUE(waitUntil([this] { return buildShown(); }, 120000)) << panelText().toStdString();
    EXPECT_TRUE(panelText().contains("Apache Maven")) << panelText().toStdString();
    EXPECT_EQ(form->BuildPanel()->ExitStatus(), 0);
}

TEST_F(JavaProject, RunDebugsFromAGutterBreakpointAndEndsWritable)
{
    TJavaEditorFrame *page = javaPage(open("proj/p/App.java"));
    ASSERT_NE(page, nullptr);
    page->EditorGutterClick(5);
    InputScript input;
    input.answers = {"p.App"};
    form->BtnRunClick();
    auto *jdb = qobject_cast<TJavaDebuggerFrame *>(form->ActiveDebugger());
    ASSERT_NE(jdb, nullptr);
    // The source root is the folder above the package folder: proj/p/App.java in package p gives
    // proj/, from which jdb can resolve p.App to its source file.
    EXPECT_EQ(jdb->SourceRoot, path("proj") + "/");
    EXPECT_TRUE(page->Editor->isReadOnly());
    ASSERT_TRUE(waitUntil([&] {
        return jdb->BtnRun->isEnabled() && page->Editor->caretLine() == 5;
    })) << jdb->Transcript().Lines().join('\n').toStdString();
    // During a debugging session this button continues the program. It prints 6 * 7 as "n=42" in
    // the build panel and ends, after which the debugger goes away and the page can be edited
    // again.
    jdb->BtnRunClick();
    ASSERT_TRUE(waitUntil([this] { return !form->ActiveDebugger(); }));
    EXPECT_FALSE(page->Editor->isReadOnly());
    EXPECT_TRUE(panelText().contains("n=42")) << panelText().toStdString();
}
