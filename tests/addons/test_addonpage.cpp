// The add-on page, its highlighter and parameter dialog, and compiling with the shipped
// add-ons through real compilers.
#include "addons/AddonsLanguage.h"
#include "addons/addoncommand.h"
#include "addons/addonconfig.h"
#include "addons/addoneditor.h"
#include "core/settings.h"
#include "core/utils.h"
#include "editors/codeeditor.h"
#include "app/uifixture.h"
#include "core/translate.h"

#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>

namespace {
// Records what the page hands a debugger.
class RecordingDebugger : public TDebuggerBaseFrame {
public:
    using TDebuggerBaseFrame::TDebuggerBaseFrame;
    void AddBreakpoint(const QString &f, int line, const QString &) override
    {
        calls << QStringLiteral("add %1:%2").arg(f).arg(line);
    }
    void RemoveBreakpoint(const QString &f, int line) override
    {
        calls << QStringLiteral("remove %1:%2").arg(f).arg(line);
    }
    // Entries stay in call order, so comparing the whole list checks the sequence and the number
    // of calls at once.
    QStringList calls;
};

// Fixture that loads four add-on definitions from a temporary folder and answers input questions
// from a queue. Tests fill the queue before the action that asks, then look at the recorded
// prompts.
class AddonPage : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // The shipped definitions and a test language of our own, in one folder.
        const QString shipped = IncludeSlash(ProgramDir()) + "quorvengine/";
        QDir().mkpath(path("defs"));
        for (const char *name : {"pascal.xml", "python.xml"})
            ASSERT_TRUE(QFile::copy(shipped + name, path(QString("defs/") + name))) << name;
        // The parameters' order matters: the dialog test reads p_files, p_file, p_text and p_dirs
        // as ValueControls 0 to 3. Only .tsu has a template question, so opening a .tst file asks
        // nothing.
        write("defs/test.xml", R"(<a language="Test" extensions=".tst|.tsu" casesensitive="false">
            <keywords>While Begin</keywords><comment types="C|Ansi|rem"/>
            <template extensions=".tsu">%cmd.ask('template_key', 'tsu_name', 'main')%</template>
            <parameter name="p_files" description="Files" type="files"/>
            <parameter name="p_file" description="File" type="file" default="/usr/bin/x"/>
            <parameter name="p_text" description="Text" type="string" default="dflt"/>
            <parameter name="p_dirs" description="Folders" type="directories"/>
            </a>)");
        write("defs/strict.xml", R"(<a language="Strict" extensions=".sct" casesensitive="true">
            <keywords>True</keywords><comment types="asm|vb"/></a>)");
        // All definition files must be written by now. The expected four are Pascal, Python, Test
        // and Strict.
        LoadAddonsFrom(path("defs"));
        ASSERT_EQ(AddonList().size(), 4) << AddonLoadErrors().join("\n").toStdString();
        RegisterAddonPages();
        // The prompt is recorded before the queue is looked at, so a cancelled question counts
        // too. An empty queue means Cancel, and otherwise the first answer is consumed.
        Dialogs::SetInputHandler([this](const QString &prompt, QString &value) {
            prompts << prompt + "|" + value;
            if (inputs.isEmpty())
                return false;
            value = inputs.takeFirst();
            return true;
        });
    }
    void TearDown() override
    {
        // Both handlers may hold references to this fixture or to a test's local variables, so
        // they are removed before those could be called again.
        Dialogs::SetInputHandler({});
        TAddonConfigForm::SetBrowseHandler({});
        PageFixture::TearDown();
        // Pages point at their add-on, so the add-ons are freed only after the base fixture has
        // torn down. qDeleteAll leaves the freed pointers in the list, hence the clear before
        // anything registers from it again.
        qDeleteAll(AddonList());
        AddonList().clear();
        RegisterAddonKinds();
    }
    TAddonEditorFrame *page(TEditorBaseFrame *p) { return dynamic_cast<TAddonEditorFrame *>(p); }
    // The highlighter's style at each character of the text.
    static QString styles(TCodeEditor *e)
    {
        // Scintilla styles text lazily. This forces styling from the start to the end of the
        // document (-1), as otherwise the styles read below could be stale.
        e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0, -1);
        QString out;
        const QByteArray bytes = e->text().toUtf8();
        // Scintilla positions count bytes, so the loop walks the UTF-8 bytes and gives one digit
        // for each. Line breaks are copied as they are, which keeps the result aligned with the
        // text.
        for (int i = 0; i < bytes.size(); ++i)
            out += bytes[i] == '\n'
                       ? QChar('\n')
                       : QChar('0' + int(e->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, i)));
        return out;
    }
    // What was asked, as "prompt|preset", and the answers still to give, taken from the front.
    QStringList prompts, inputs;
};

TEST_F(AddonPage, TheDispatchCreatesTheAddonPageWithTheNewFileTemplate)
{
    auto p = newPage(".pas");
    TAddonEditorFrame *a = page(p.get());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(AddonPages().contains(a));
    a->NewFile(path("hello.pas"), {});
    EXPECT_EQ(a->Addon->LanguageName, "Pascal");
    EXPECT_TRUE(a->EditorWidget->text().startsWith("program hello;\n"))
        << a->EditorWidget->text().toStdString();
    EXPECT_EQ(a->EditorWidget->highlighter(), THighlighter::Custom);
    // Destroying the page must also take it out of AddonPages, or the list would keep a dangling
    // pointer.
    p.reset();
    EXPECT_TRUE(AddonPages().isEmpty());

    // A file no add-on claims: an empty page without highlighting.
    TAddonEditorFrame orphan;
    orphan.NewFile(path("x.unknown"), {});
    EXPECT_EQ(orphan.Addon, nullptr);
    EXPECT_EQ(orphan.EditorWidget->text(), "");
}

TEST_F(AddonPage, KeywordsIgnoreCaseAndCommentStylesFollowTheDefinition)
{
    auto p = newPage(".tst");
    TAddonEditorFrame *a = page(p.get());
    a->NewFile(path("x.tst"), {});
    // The definition says C|Ansi|rem, but only two flags are expected: rem adds none, and the word
    // stays in default style below.
    EXPECT_EQ(a->Highlighter->CommentStyles, csCStyle | csAnsiStyle);
    a->EditorWidget->setText("WHILE x // c\n(* a\nb *) 'st' while; rem");
    // 0 default, 1 comment, 2 string, 3 keyword.
    EXPECT_EQ(styles(a->EditorWidget), "333330001111\n1111\n11110222203333300000");

    // Case-sensitive keywords keep their case, and the list still finds any case.
    auto s = newPage(".sct");
    TAddonEditorFrame *b = page(s.get());
    b->NewFile(path("x.sct"), {});
    EXPECT_EQ(b->Addon->Keywords, QStringList{"True"});
    EXPECT_TRUE(b->Highlighter->IsKeyword("true"));
    EXPECT_TRUE(b->Highlighter->IsKeyword("TRUE"));
    EXPECT_FALSE(b->Highlighter->IsKeyword("Tru"));
    b->EditorWidget->setText("true ; c\n'vb comment\n\"s\"");
    // With the asm and vb styles, a semicolon and a single quote both start a comment that runs to
    // the end of the line. Double quotes still make a string.
    EXPECT_EQ(styles(b->EditorWidget), "33330111\n11111111111\n222");
}

TEST_F(AddonPage, ATemplateQuestionComesBeforeTheFileAndItsCancelLeavesTheFile)
{
    write("a.tsu", "file text");
    // One answer for two files: the first open uses it up, so the second finds the queue empty and
    // is cancelled.
    inputs = {"answered"};
    TEditorBaseFrame *p = open("a.tsu");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0], "|main");
    EXPECT_EQ(ReadSetting("tsu_name"), "answered");
    EXPECT_EQ(p->Editor->text(), "file text");
    // Neither the question nor the template may mark a page as changed when its text came from the
    // file.
    EXPECT_FALSE(p->Modified);

    write("b.tsu", "other");
    TEditorBaseFrame *q = open("b.tsu"); // no answer: cancelled
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_TRUE(prompts[1].endsWith("|answered")) << "the stored answer is the preset";
    EXPECT_EQ(q->Editor->text(), "other");
    EXPECT_EQ(ReadSetting("tsu_name"), "answered");
}

TEST_F(AddonPage, GutterClicksToggleAMarkAndReachTheRunningDebugger)
{
    write("g.tst", "a\nb\nc\n");
    auto *p = page(open("g.tst"));
    p->EditorGutterClick(2);
    EXPECT_EQ(p->EditorWidget->marks().size(), 1);
    EXPECT_TRUE(p->EditorWidget->hasMarkAt(2, Img::Breakpoint));
    p->EditorGutterClick(2);
    EXPECT_TRUE(p->EditorWidget->marks().isEmpty());

    RecordingDebugger debugger(&wb->Window_);
    wb->SetDebugger(&debugger);
    p->EditorGutterClick(3);
    p->EditorGutterClick(3);
    EXPECT_EQ(debugger.calls,
              QStringList({"add " + path("g.tst") + ":3", "remove " + path("g.tst") + ":3"}));
    // The debugger is a local object and the workbench outlives it, so it must be detached before
    // the test returns.
    wb->SetDebugger(nullptr);
}

TEST_F(AddonPage, ParameterDialogRowsAndListRoundTrip)
{
    TPrLanguage *addon = FindLanguageAddon(".tst");
    // The empty piece between the two semicolons is dropped: the list shows three items, and OK
    // stores "a;b;c".
    WriteSetting("p_files", "a;b;;c");
    QPointer<TAddonConfigForm> form = new TAddonConfigForm(&wb->Window_);
    form->SetAddon(addon);
    ASSERT_EQ(form->ValueControls.size(), 4);
    auto *files = qobject_cast<QListWidget *>(form->ValueControls[0]);
    auto *file = qobject_cast<QLineEdit *>(form->ValueControls[1]);
    auto *text = qobject_cast<QLineEdit *>(form->ValueControls[2]);
    auto *dirs = qobject_cast<QListWidget *>(form->ValueControls[3]);
    ASSERT_TRUE(files && file && text && dirs);
    EXPECT_EQ(files->count(), 3);
    EXPECT_EQ(file->text(), "") << "a path shows no default";
    EXPECT_EQ(text->text(), "dflt");
    // The list starts at 150 and leaves 60 at the right edge: in a panel 500 wide it would be 290
    // wide and end at 440.
    EXPECT_EQ(files->geometry(), QRect(150, 0, form->PnlClient->width() - 210, 100));

    // Adding through the folder dialog, removing the selected items.
    std::vector<std::pair<int, bool>> asked;
    TAddonConfigForm::SetBrowseHandler([&](int type, bool several) {
        asked.emplace_back(type, several);
        return QStringList{"/d1", "/d2", "/d3"};
    });
    QList<QPushButton *> adds;
    for (QPushButton *b : form->PnlClient->findChildren<QPushButton *>("add_dirs"))
        adds << b;
    // Two buttons share this name although only one parameter takes folders alone. The last one
    // belongs to the last row, p_dirs.
    ASSERT_EQ(adds.size(), 2);
    adds.last()->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(4, true));
    // Two rows that are not neighbours: removal has to cope with row numbers shifting, and the
    // list must allow a multiple selection. Only /d2 remains.
    dirs->item(0)->setSelected(true);
    dirs->item(2)->setSelected(true);
    QList<QPushButton *> removes = form->PnlClient->findChildren<QPushButton *>("remove");
    removes.last()->click();
    ASSERT_EQ(dirs->count(), 1);
    text->setText("typed");

    form->BtnOKClick();
    EXPECT_EQ(ReadSetting("p_files"), "a;b;c");
    EXPECT_EQ(ReadSetting("p_dirs"), "/d2");
    EXPECT_EQ(ReadSetting("p_text"), "typed");
    EXPECT_EQ(ReadSetting("p_file"), "");
    EXPECT_EQ(form->result(), QDialog::Accepted);
    delete form.data();

    // Cancel stores nothing.
    auto *again = new TAddonConfigForm(&wb->Window_);
    again->SetAddon(addon);
    qobject_cast<QLineEdit *>(again->ValueControls[2])->setText("lost");
    again->BtnCancel->click();
    EXPECT_EQ(ReadSetting("p_text"), "typed");
    delete again;
}

// Runs what the page handed the build panel, as the panel does, and returns it.
RunResult runCompile(TFakeWorkbench &wb)
{
    // Without a run there is no command to split, and back() on an empty container would be
    // undefined. The caller then gets a default result.
    if (wb.Runs.empty())
        return {};
    // splitCommand honours double quotes, so a quoted path with a blank stays one argument. The
    // last run is taken, which lets a test compile twice and look at the newer command.
    const QStringList args = QProcess::splitCommand(wb.Runs.back().CommandLine);
    return runTool(args.first(), args.mid(1), wb.Runs.back().Folder, 60000);
}

TEST_F(AddonPage, PascalCompilesWithFreePascal)
{
    if (QStandardPaths::findExecutable("fpc").isEmpty())
        GTEST_SKIP() << "fpc is needed (Debian package fpc)";
    // A name with a blank stays one argument.
    write("my app.pas", "program x;\nbegin\n  writeln('built');\nend.\n");
    open("my app.pas")->Compile();
    ASSERT_EQ(wb->Runs.size(), 1u);
    EXPECT_EQ(wb->Runs[0].Folder, IncludeSlash(m_files.path()));
    const RunResult r = runCompile(*wb);
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    // The executable is named after the source file, not after the "program x" line inside it.
    const RunResult program = runTool(path("my app"), {}, m_files.path(), 10000);
    EXPECT_EQ(program.output, "built\n");

    // A cancelled question or a file of no add-on runs nothing.
    CompileWithAddon(path("x.txt"));
    EXPECT_EQ(wb->Runs.size(), 1u);
}

TEST_F(AddonPage, PythonChecksSyntaxWithoutRunningTheScript)
{
    // Running this script would print "ran" and exit with 3, so code 0 without that output shows
    // it was only checked.
    write("fine.py", "import sys\nprint('ran')\nsys.exit(3)\n");
    write("broken.py", "x = 1\nif x\n    pass\n");
    open("fine.py")->Compile();
    RunResult r = runCompile(*wb);
    EXPECT_EQ(r.code, 0) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains("ran"));
    EXPECT_FALSE(QFileInfo::exists(path("__pycache__")));
    open("broken.py")->Compile();
    r = runCompile(*wb);
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.output.contains(path("broken.py").toUtf8() + ":2: error: "))
        << r.output.toStdString();
}
} // namespace

namespace {
// The window and its pages go first, as they may still use the add-ons freed after them.
class AddonWindow : public UiFixture {
protected:
    void TearDown() override
    {
        UiFixture::TearDown();
        qDeleteAll(AddonList());
        AddonList().clear();
        RegisterAddonKinds();
    }
};

// The window offers each add-on's settings in its Settings menu and opens its files in the
// add-on page.
TEST_F(AddonWindow, SettingsEntriesAndPagesOfTheShippedAddons)
{
    // Loaded before the form is created, so that its Settings menu can list them.
    LoadAddonsFrom(IncludeSlash(ProgramDir()) + "quorvengine");
    createForm();
    QStringList captions;
    QAction *pascal = nullptr;
    for (QAction *a : form->mnuConfig->actions()) {
        captions << a->text();
        if (a->text() == "Pascal")
            pascal = a;
    }
    EXPECT_TRUE(captions.contains("Pascal") && captions.contains("Python"))
        << captions.join(", ").toStdString();
    ASSERT_NE(pascal, nullptr);
    EXPECT_FALSE(pascal->icon().isNull());
    QString shownTitle;
    // Stays -1 if the dialog never appeared, which differs from a dialog without rows.
    int rows = -1;
    // Queued before the trigger because the modal dialog blocks there. The timer fires inside the
    // dialog's own event loop, reads it and rejects it, which lets trigger return.
    QTimer::singleShot(0, [&] {
        if (auto *d = qobject_cast<TAddonConfigForm *>(QApplication::activeModalWidget())) {
            shownTitle = d->windowTitle();
            rows = int(d->ValueControls.size());
            d->reject();
        }
    });
    pascal->trigger();
    EXPECT_EQ(shownTitle, Translate("config"));
    EXPECT_EQ(rows, 2);

    write("w.pas", "program w;\nbegin\nend.\n");
    EXPECT_NE(dynamic_cast<TAddonEditorFrame *>(open("w.pas")), nullptr);
}
} // namespace
