// The C/C++ page against the fake workbench: templates, snippets, the gutter's breakpoints,
// the caret label and the make and debug requests it hands to the workbench. Then the whole
// C/C++ path in a real main window: Makefile generation, make with message jumps, breakpoints
// in the gutter and a gdb session started by Run.
#include "app/uifixture.h"
#include "guifixture.h"
#include "toolchain/compiler.h"
#include "toolchain/makefilegen.h"
#include "debuggers/debuggerbase.h"
#include "debuggers/gdbdebugger.h"
#include "editors/CppEditor.h"

#include "core/translate.h"

#include <QAction>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>

namespace {
// Records every breakpoint a page hands over, as "file:line".
class RecordingSink : public TBreakpointSink {
public:
    void AddBreakpoint(const QString &file, int line, const QString &) override
    {
        added << QStringLiteral("%1:%2").arg(ExtractFileName(file)).arg(line);
    }
    void RemoveBreakpoint(const QString &file, int line) override
    {
        removed << QStringLiteral("%1:%2").arg(ExtractFileName(file)).arg(line);
    }
    QStringList added, removed;
};

TCppEditorFrame *cppPage(TEditorBaseFrame *page) { return qobject_cast<TCppEditorFrame *>(page); }

// BreakpointToggled signals as "line+" (set) and "line-" (removed), of the page's own file.
QStringList toggles(const QSignalSpy &spy, const QString &fileName)
{
    QStringList out;
    for (const QList<QVariant> &args : spy) {
        EXPECT_EQ(args.at(0).toString(), fileName);
        out << QString::number(args.at(1).toInt()) + (args.at(2).toBool() ? "+" : "-");
    }
    return out;
}
} // namespace

TEST_F(PageFixture, HeaderGuardTemplateByName)
{
    struct Case {
        const char *name;
        const char *text;
    } cases[] = {
        {"Util.hpp", "#ifndef __UTIL__\n#define __UTIL__\n\n\n\n#endif"},
        {"x.h", "#ifndef __X__\n#define __X__\n\n\n\n#endif"},
        {"main.c", ""},
        {"noext", "kept"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TEditorBaseFrame> page = newPage(".cpp");
        page->Editor->setText("kept");
        page->NewFile(path(c.name), 0);
        EXPECT_EQ(page->Editor->text(), c.text);
        EXPECT_FALSE(page->Modified);
    }
}

TEST_F(PageFixture, TryCatchSnippetGoesAboveTheCaretLine)
{
    write("a.cpp", "int a;\nint b;\n");
    TCppEditorFrame *page = cppPage(open("a.cpp"));
    ASSERT_NE(page, nullptr);
    page->Editor->setCaret(2, 3);
    page->mnuTryCatchClick();
    EXPECT_EQ(page->Editor->text(), "int a;\n\ttry {\n\t\n\t} catch( ) {\n\t\n\t}\nint b;\n");
    EXPECT_TRUE(page->Modified);
    page->Editor->undo();
    EXPECT_EQ(page->Editor->text(), "int a;\nint b;\n");
}

TEST_F(PageFixture, GutterClicksToggleBreakpointsHandedOverInOrder)
{
    write("a.c", "1\n2\n3\n4\n5\n");
    TCppEditorFrame *page = cppPage(open("a.c"));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(CppPages().contains(page));
    QSignalSpy toggled(page, &TEditorBaseFrame::BreakpointToggled);
    page->EditorGutterClick(4);
    page->EditorGutterClick(2);
    page->EditorGutterClick(5);
    page->EditorGutterClick(5);
    EXPECT_EQ(toggles(toggled, path("a.c")), QStringList({"4+", "2+", "5+", "5-"}));
    EXPECT_TRUE(page->Editor->hasMarkAt(4, Img::Breakpoint));
    EXPECT_TRUE(page->Editor->hasMarkAt(2, Img::Breakpoint));
    EXPECT_FALSE(page->Editor->hasMarkAt(5, Img::Breakpoint));

    RecordingSink sink;
    page->SendBreakpoints(&sink, 10);
    EXPECT_EQ(sink.added, QStringList({"a.c:14", "a.c:12"}));
    EXPECT_TRUE(sink.removed.isEmpty());

    // A page that goes takes its breakpoints away from a running debugger.
    toggled.clear();
    wb->Pages.removeAll(page);
    delete page;
    EXPECT_EQ(toggles(toggled, path("a.c")), QStringList({"4-", "2-"}));
    EXPECT_FALSE(CppPages().contains(page));
}

TEST_F(PageFixture, CaretLabelIsLineColonColumnOutsideEventMode)
{
    write("a.c", "int x;\nint y;\n");
    TCppEditorFrame *page = cppPage(open("a.c"));
    ASSERT_NE(page, nullptr);
    show(page);
    page->Editor->setCaret(2, 3);
    QTest::keyClick(page->Editor, Qt::Key_Right);
    EXPECT_EQ(page->LblLine->text(), "2:4");
    QObject component;
    page->SetEventComponent(&component);
    EXPECT_EQ(page->BtnCode->text(), Translate("event_browser"));
    page->LblLine->setText("footer");
    QTest::keyClick(page->Editor, Qt::Key_Left);
    EXPECT_EQ(page->LblLine->text(), "footer");
    page->SetEventComponent(nullptr);
    EXPECT_EQ(page->BtnCode->text(), Translate("code_browser"));
}

// The areas the editor's viewport and the tab widget paint while typing.
class PaintRecorder : public QObject {
public:
    QList<QRect> viewport, tabs;
    QWidget *view = nullptr, *tabWidget = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            const QRect r = static_cast<QPaintEvent *>(event)->rect();
            if (watched == view)
                viewport << r;
            else if (watched == tabWidget)
                tabs << r;
        }
        return false;
    }
};

// A key used to repaint the whole view (styles and fold levels found during the paint, outside
// its lines) and the whole tab (the caret label asking every parent to lay out again).
TEST_F(PageFixture, TypingRepaintsOnlyTheChangedLines)
{
    QByteArray text;
    for (int i = 0; i < 300; ++i)
        text += "int f" + QByteArray::number(i) + "(int a) { return a; } // note\n";
    write("big.cpp", text);
    QTabWidget tabs;
    tabs.resize(1000, 700);
    std::unique_ptr<TEditorBaseFrame> owned = newPage(".cpp");
    owned->LoadFromFile(path("big.cpp"));
    TEditorBaseFrame *page = owned.release(); // the tab widget owns it
    tabs.addTab(page, "big.cpp");
    tabs.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tabs));
    page->Editor->setFocus();
    page->Editor->setCaret(150, 1);
    QTest::keyClick(page->Editor, Qt::Key_X); // the first change may repaint the tab caption
    QTest::qWait(200);

    PaintRecorder recorder;
    recorder.view = page->Editor->viewport();
    recorder.tabWidget = &tabs;
    qApp->installEventFilter(&recorder);
    const QRect whole = recorder.view->rect();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C}) {
        QTest::keyClick(page->Editor, key);
        QTest::qWait(100);
    }
    qApp->removeEventFilter(&recorder);

    // The caret label is drawn over its parents, in its own strip only.
    for (const QRect &r : std::as_const(recorder.tabs))
        EXPECT_LT(r.height(), tabs.height() / 4) << r.height() << " of " << tabs.height();
    ASSERT_FALSE(recorder.viewport.isEmpty());
    for (const QRect &r : std::as_const(recorder.viewport))
        EXPECT_LT(r.height(), whole.height() / 4) << r.height() << " of " << whole.height();
    EXPECT_EQ(page->Editor->text(149).left(4), "xabc");
}

TEST_F(PageFixture, CompileMakesTheWorkspaceAndRunDebugsItsProgramOnlyOnTheLocalDisk)
{
    write("proj/main.c", "int main(void) { return 0; }\n");
    GenerateMakefile(wb->LocalFileSystem(), path("proj"));
    wb->Folder = path("proj");
    TCppEditorFrame *page = cppPage(open("proj/main.c"));
    ASSERT_NE(page, nullptr);
    page->Compile();
    page->Run();
    ASSERT_EQ(wb->Runs.size(), 1u);
    EXPECT_EQ(wb->Runs[0].CommandLine, "make all");
    EXPECT_EQ(wb->Runs[0].Folder, path("proj"));
    EXPECT_EQ(wb->Debugged, QStringList{"cpp:" + path("proj/a_out")});

    // The same file through another file system object: neither builds nor runs.
    TCppEditorFrame *elsewhere = cppPage(wb->OpenPage(new TFilePlugin, path("proj/main.c")));
    ASSERT_NE(elsewhere, nullptr);
    ASSERT_NE(elsewhere, page);
    elsewhere->Compile();
    elsewhere->Run();
    EXPECT_EQ(wb->Runs.size(), 1u);
    EXPECT_EQ(wb->Debugged.size(), 1);
}

namespace {
const char kMain[] = "#include <stdio.h>\n" // 1
                     "#include \"util/util.h\"\n" // 2
                     "\n" // 3
                     "int main(void)\n" // 4
                     "{\n" // 5
                     "    int v = twice(21)\n" // 6  (missing semicolon at first)
                     "    printf(\"v=%d\\n\", v);\n" // 7
                     "    return 0;\n" // 8
                     "}\n"; // 9
const char kUtilH[] = "#ifndef UTIL_H\n#define UTIL_H\nint twice(int x);\n#endif\n";
const char kUtilC[] = "#include \"util.h\"\n" // 1
                      "int twice(int x)\n" // 2
                      "{\n" // 3
                      "    int r = x * 2;\n" // 4
                      "    return r;\n" // 5
                      "}\n"; // 6

// A C project as a workspace of its own, its Makefile generated as the file tree does it.
class CppProject : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        for (const char *tool : {"gcc", "g++", "make", "gdb"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is needed (Debian packages gcc, g++, make, gdb)";
        write("proj/main.c", kMain);
        write("proj/util/util.h", kUtilH);
        write("proj/util/util.c", kUtilC);
        WriteSetting("tabs", path("proj"));
        // Unoptimised, so every line has its own code and stops land where they were set.
        WriteSetting("gcc_flags", "-O0 -g");
        createForm();
        GenerateMakefile(form->LocalFileSystem(), path("proj"));
    }
    // The build ended and the panel has shown all of its output.
    bool buildShown() const
    {
        return !form->BuildPanel()->Running()
               && form->BuildPanel()->OutputLines.last() == FinishedLine();
    }
    void TearDown() override
    {
        if (form && form->ActiveDebugger())
            if (auto *d = qobject_cast<TDebuggerBaseFrame *>(form->ActiveDebugger())) {
                d->BtnStopClick();
                EXPECT_TRUE(waitUntil([this] { return !form->ActiveDebugger(); }, 10000));
            }
        UiFixture::TearDown();
    }
};
} // namespace

TEST_F(CppProject, CompileShowsTheErrorAsAJumpAndBuildsOnceFixed)
{
    TCppEditorFrame *page = cppPage(open("proj/main.c"));
    ASSERT_NE(page, nullptr);
    form->BtnCompileClick();
    ASSERT_TRUE(waitUntil([this] { return buildShown(); }));
    EXPECT_NE(form->BuildPanel()->ExitStatus(), 0);
    int errorRow = -1;
    for (int i = 0; i < form->BuildPanel()->OutputLines.count(); ++i)
        if (form->BuildPanel()->OutputLines.at(i).contains(QStringLiteral("main.c:7")))
            errorRow = i;
    ASSERT_GE(errorRow, 0)
        << form->BuildPanel()->OutputLines.toStringList().join('\n').toStdString();
    page->Editor->setCaret(1, 1);
    form->BuildPanel()->dgDataSelectCell(errorRow);
    EXPECT_EQ(form->ActiveIndex(), 1);
    EXPECT_EQ(page->Editor->caretLine(), 7);

    page->Editor->setText(QString::fromLatin1(kMain).replace("twice(21)\n", "twice(21);\n"));
    form->BtnCompileClick();
    ASSERT_TRUE(waitUntil([this] { return buildShown(); }));
    EXPECT_EQ(form->BuildPanel()->ExitStatus(), 0)
        << form->BuildPanel()->OutputLines.toStringList().join('\n').toStdString();
    EXPECT_EQ(read("proj/main.c"),
              QString::fromLatin1(kMain).replace("twice(21)\n", "twice(21);\n").toUtf8());
    EXPECT_TRUE(exists("proj/a_out"));
}

TEST_F(CppProject, RunStopsAtAGutterBreakpointInTheSecondFileAndEndsWritable)
{
    write("proj/main.c", QByteArray(kMain).replace("twice(21)\n", "twice(21);\n"));
    TCppEditorFrame *util = cppPage(open("proj/util/util.c"));
    TCppEditorFrame *main = cppPage(open("proj/main.c"));
    ASSERT_TRUE(util && main);
    util->EditorGutterClick(4);
    form->BtnRunClick();
    // The program starts under the debugger once the build has ended well.
    ASSERT_TRUE(waitUntil([this] { return form->ActiveDebugger() != nullptr; }))
        << form->BuildPanel()->OutputLines.toStringList().join('\n').toStdString();
    auto *gdb = qobject_cast<TGdbDebuggerFrame *>(form->ActiveDebugger());
    ASSERT_NE(gdb, nullptr);
    EXPECT_TRUE(main->Editor->isReadOnly());
    ASSERT_TRUE(waitUntil([&] {
        return form->IsActivePage(util) && util->Editor->caretLine() == 4;
    })) << gdb->Transcript().Lines().join(QLatin1Char(10)).toStdString();
    // A breakpoint set while the program stands still goes to gdb at once.
    main->EditorGutterClick(7);
    gdb->BtnRunClick();
    ASSERT_TRUE(waitUntil([&] {
        return form->IsActivePage(main) && main->Editor->caretLine() == 7;
    })) << gdb->Transcript().Lines().join(QLatin1Char(10)).toStdString();
    gdb->BtnRunClick();
    // gdb stays after the program's end until the user stops it.
    ASSERT_TRUE(waitUntil([&] { return gdb->ProgramEnded(); }));
    EXPECT_TRUE(main->Editor->isReadOnly());
    form->itmStop->trigger();
    ASSERT_TRUE(waitUntil([this] { return !form->ActiveDebugger(); }));
    EXPECT_FALSE(main->Editor->isReadOnly());
    EXPECT_FALSE(util->Editor->isReadOnly());
    EXPECT_TRUE(form->BuildPanel()->OutputLines.toStringList().join('\n').contains("v=42"));
}
