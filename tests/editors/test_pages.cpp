// The extension tables, the page contract and the text and web pages, against the fake
// workbench.
#include "guifixture.h"
#include "editors/TextEditor.h"
#include "editors/HTMLEditor.h"
#include "toolchain/phpconf.h"
#include "toolchain/syntaxhighlighter.h"

#include <QLineEdit>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

TEST(Dispatch, PageKindAndIconByExtension)
{
    // Case is ignored, as .HPP and .Java show, and a file without an extension is a text page.
    // Page kind and icon are separate choices: .css opens as a web page but has icon 6 like .txt,
    // while .js is a text page with icon 2 like the web pages.
    struct Case {
        const char *ext;
        TPageKind kind;
        int icon;
    } cases[] = {
        {".HPP", TPageKind::Cpp, 3},    {".c", TPageKind::Cpp, 3},
        {".cc", TPageKind::Cpp, 3},     {".hh", TPageKind::Cpp, 3},
        {".Java", TPageKind::Java, 8},  {".php", TPageKind::Web, 2},
        {".jsp", TPageKind::Web, 2},    {".asp", TPageKind::Web, 2},
        {".htm", TPageKind::Web, 2},    {".css", TPageKind::Web, 6},
        {".js", TPageKind::Text, 2},    {".vform", TPageKind::Form, 26},
        {".lock", TPageKind::Text, 27}, {".txt", TPageKind::Text, 6},
        {".xml", TPageKind::Text, 6},   {".ini", TPageKind::Text, 6},
        {".md", TPageKind::Text, 7},    {"", TPageKind::Text, 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(PageKindForExtension(c.ext), c.kind);
        EXPECT_EQ(GetFileIcon(c.ext), c.icon);
    }
}

TEST_F(PageFixture, GetVariablesCutsTheNameAtItsFirstDot)
{
    // The name has two dots so that cutting at the first one differs from removing the extension:
    // the variable is "my", not "my.form". The name for the browser remains the full path.
    write("my.form.vform", "");
    TEditorBaseFrame *page = open("my.form.vform");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetVariables(), QStringList({"encoding=utf-8", "filename=my"}));
    EXPECT_EQ(page->GetBrowserFileName(), path("my.form.vform"));
}

TEST_F(PageFixture, NewXmlFileGetsTheDeclarationAndNoHighlighterUntilSaved)
{
    std::unique_ptr<TEditorBaseFrame> owner = newPage(".XML");
    auto *page = qobject_cast<TTextEditorFrame *>(owner.get());
    ASSERT_NE(page, nullptr);
    // Set before NewFile, because the declaration takes its encoding from the page's file system
    // at that moment.
    page->FileSystem->Encoding = "windows-1252";
    page->NewFile(path("data.XML"), 0);
    EXPECT_EQ(page->Editor->text(), "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>\n");
    EXPECT_EQ(page->Editor->lineCount(), 2);
    EXPECT_TRUE(page->FileName.isEmpty());
    EXPECT_FALSE(page->Modified);
    EXPECT_EQ(page->Editor->highlighter(), THighlighter::None);
    // The new page had no file name and so no highlighter. Saving gives it the name, and the
    // highlighter is then chosen by the extension, here in capitals.
    page->SaveToFile(path("data.XML"));
    EXPECT_EQ(page->Editor->highlighter(), THighlighter::Xml);
    EXPECT_EQ(read("data.XML"), "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>\n");
    page->FileSystem->Encoding = "utf-8";
}

TEST_F(PageFixture, HighlighterFollowsTheExtensionOnLoadAndOnlyAMakefileBuilds)
{
    write("a.xml", "<a/>");
    write("b.xsd", "<b/>");
    write("Makefile", "all:\n");
    TEditorBaseFrame *xml = open("a.xml");
    EXPECT_EQ(xml->Editor->highlighter(), THighlighter::Xml);
    EXPECT_EQ(open("b.xsd")->Editor->highlighter(), THighlighter::None);
    TEditorBaseFrame *make = open("Makefile");
    EXPECT_EQ(make->Editor->highlighter(), THighlighter::None);
    // A page that is no Makefile must ignore Compile, so this comes first, while the list of runs
    // is still empty.
    xml->Compile();
    EXPECT_TRUE(wb->Runs.empty());
    // A Makefile page runs make on itself in its folder, its default target.
    make->Compile();
    ASSERT_EQ(wb->Runs.size(), 1u);
    EXPECT_EQ(wb->Runs[0].CommandLine, "make");
    EXPECT_EQ(wb->Runs[0].Folder, m_files.path());
    EXPECT_EQ(make->Editor->text(), "all:\n");
}

// The modified mark follows the text, not the history: undoing to what was loaded or saved
// clears it, undoing past a save sets it again.
TEST_F(PageFixture, TheModifiedMarkFollowsTheSavedText)
{
    // One text, one C++ and one web page go through the same steps, so the rule has to hold for
    // each of these page classes.
    for (const char *name : {"a.txt", "b.cpp", "c.html"}) {
        SCOPED_TRACE(name);
        write(name, "one\n");
        TEditorBaseFrame *page = open(name);
        ASSERT_NE(page, nullptr);
        QSignalSpy changes(page, &TEditorBaseFrame::ModifiedChanged);
        TCodeEditor *editor = page->Editor;
        EXPECT_FALSE(page->Modified);
        // As typed: append would empty the undo history.
        editor->insertAt("two", 0, 0);
        EXPECT_TRUE(page->Modified);
        editor->undo();
        EXPECT_FALSE(page->Modified);
        editor->redo();
        EXPECT_TRUE(page->Modified);
        page->Save();
        EXPECT_FALSE(page->Modified);
        editor->insertAt("three", 0, 0);
        editor->undo();
        EXPECT_FALSE(page->Modified);
        // The first undo removed "three" and reached the saved text. This one also removes "two",
        // which is part of the saved file, so the page differs from the disk again.
        editor->undo(); // before the save
        EXPECT_TRUE(page->Modified);
        // The mark changes at each of the seven steps: insert, undo, redo, save, insert, undo,
        // undo. A higher count would mean signals sent without a change.
        EXPECT_EQ(changes.size(), 7);
    }
}

TEST_F(PageFixture, EnterIndentsLikeTheLineAboveAndTheStatusLineShowsTheCaret)
{
    write("a.txt", "");
    auto *page = qobject_cast<TTextEditorFrame *>(open("a.txt"));
    ASSERT_NE(page, nullptr);
    show(page);
    TCodeEditor *editor = page->Editor;
    editor->setText("        start");
    // Eight blanks and "start" make 13 characters, so column 14 is the end of the line. Enter
    // copies the indentation as two tabs, and the caret column counts them as 8 blanks, giving 9.
    // The typed x then moves it to 10.
    editor->setCaret(1, 14);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(editor->lineText(2), "\t\t");
    EXPECT_EQ(editor->caretLine(), 2);
    EXPECT_EQ(editor->caretColumn(), 9);
    EXPECT_TRUE(page->Modified);
    QTest::keyClick(editor, Qt::Key_X);
    EXPECT_EQ(page->lblbottom->text(), "2: 10");
}

TEST_F(PageFixture, SetFileSystemKeepsTheSameObjectWithoutReleasingIt)
{
    // The object starts with one reference, which the page takes over. Setting the same object
    // again must leave the count at 1, since releasing it first would delete it.
    auto *fs = new TFilePlugin;
    std::unique_ptr<TEditorBaseFrame> page(CreatePage(".txt", nullptr));
    page->SetFileSystem(fs);
    page->SetFileSystem(fs);
    EXPECT_EQ(fs->RefCount, 1);
    auto *other = new TFilePlugin;
    // The test takes a reference of its own before the switch. The page drops its reference when
    // it gets the other object, and without this one fs would be deleted before its count is read.
    // The test gives it back at the end.
    fs->AddRef();
    page->SetFileSystem(other);
    EXPECT_EQ(fs->RefCount, 1);
    fs->Release();
}

TEST_F(PageFixture, NewWebFilesGetTheSkeleton)
{
    std::unique_ptr<TEditorBaseFrame> jsp = newPage(".jsp");
    jsp->NewFile(path("a.JSP"), 0);
    const QStringList lines = jsp->Editor->text().split('\n');
    EXPECT_EQ(lines.value(0), "<%@page contentType=\"text/html\" pageEncoding=\"utf-8\"%>");
    // The two quoted parts follow each other without a blank, and the comparison is exact, so the
    // template has to keep them that way.
    EXPECT_EQ(lines.value(1), "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""
                              "\"http://www.w3.org/TR/html4/loose.dtd\">");
    EXPECT_EQ(lines.value(4),
              "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    EXPECT_TRUE(jsp->FileName.isEmpty());
    EXPECT_FALSE(jsp->Modified);

    std::unique_ptr<TEditorBaseFrame> html = newPage(".html");
    html->NewFile(path("b.html"), 0);
    EXPECT_TRUE(html->Editor->text().startsWith("<!DOCTYPE HTML"));
    EXPECT_TRUE(html->Editor->text().endsWith("<body>\n\n</body>\n</html>\n"));
}

namespace {
// Does no checking, so queued files stay in Files() where the test can read them, and the only
// marks are those the test adds.
class IdleChecker : public TBaseSyntax {
public:
    bool Check() override { return false; }
};
} // namespace

TEST_F(PageFixture, SavingAWebPageUnderAnotherExtensionMovesItsCheckerAndHighlighter)
{
    IdleChecker php;
    // The list leaves out .phtml and .css. Saving as .php4 therefore keeps the same checker, while
    // saving as .phtml leaves the page with none and turns its language to HTML.
    RegisterChecker(&php, {".php", ".php3", ".php4", ".php5"});
    write("a.php", "<?php echo 1; ?>");
    auto *page = qobject_cast<THTMLEditorFrame *>(open("a.php"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Syntax, &php);
    EXPECT_EQ(page->Language(), THTMLEditorFrame::TWebLanguage::Php);
    EXPECT_EQ(php.Files(), QStringList({path("a.php")}));

    page->SaveToFile(path("a.php4"));
    EXPECT_EQ(page->Syntax, &php);
    EXPECT_EQ(page->Language(), THTMLEditorFrame::TWebLanguage::Php);

    php.AddMark(2, 1, "old mark", path("a.php4"));
    page->SaveToFile(path("a.phtml"));
    EXPECT_EQ(page->Syntax, nullptr);
    EXPECT_EQ(page->Language(), THTMLEditorFrame::TWebLanguage::Html);
    EXPECT_EQ(page->Editor->highlighter(), THighlighter::Html);
    EXPECT_EQ(php.MarkCount(), 1); // the old name's marks stay with the PHP checker

    page->SaveToFile(path("a.css"));
    EXPECT_EQ(page->Editor->highlighter(), THighlighter::Css);
    // The checker is a local object, so the registry must drop its pointer before the test
    // returns.
    UnregisterChecker(&php);
}

TEST_F(PageFixture, PhpSettingsOkStoresEvenAnEmptyValueAndCancelNothing)
{
    WriteSetting("php_executable", "/opt/php/bin/php");
    auto *dialog = new TPHPConfForm;
    EXPECT_EQ(dialog->EdtPHP->text(), "/opt/php/bin/php");
    dialog->EdtPHP->setText("/elsewhere/php");
    dialog->reject();
    EXPECT_EQ(ReadSetting("php_executable"), "/opt/php/bin/php");
    dialog = new TPHPConfForm;
    // An emptied field has to be stored as an empty value. If OK skipped empty fields, the old
    // path would come back and could not be removed through the dialog.
    dialog->EdtPHP->clear();
    dialog->accept();
    EXPECT_EQ(ReadSetting("php_executable"), "");
}
