// The main window: opening with locks, reuse, closing, captions, workspaces, menus.
#include "uifixture.h"
#include "core/errors.h"
#include "core/settings.h"
#include "toolchain/syntaxhighlighter.h"
#include "files/filetree.h"
#include "toolchain/compiler.h"
#include "debuggers/debuggerbase.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QSignalSpy>

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QClipboard>
#include <QMimeData>
#include <QTabBar>
#include <QTabWidget>
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

TEST_F(UiFixture, OpeningTakesALockAndClosingRemovesIt)
{
    qputenv("USER", "ann");
    // Of the three space-separated fields here, just the first, the client's host, reaches the
    // lock text, followed by "(SSH)"; the two port numbers are dropped.
    qputenv("SSH_CLIENT", "10.0.0.5 51234 22");
    createForm();
    write("a.txt", "hello\n");
    TEditorBaseFrame *page = open("a.txt");
    // Unset before the first ASSERT: a failed one returns from the test at once and would leave
    // the variable set for the tests that follow in the same process.
    qunsetenv("SSH_CLIENT");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Editor->text(), "hello\n");
    EXPECT_FALSE(page->Modified);
    // Index 0 is the fixed first tab, present before any file is opened, so the first file gets
    // index 1 in both Files and Pages().
    EXPECT_EQ(form->Files->tabText(1), "a.txt");
    EXPECT_EQ(form->Files->tabToolTip(1), path("a.txt"));
    const QByteArray lock = read("a.txt.lock");
    // The last byte is cut off for the match and checked on its own below, since the lock's text
    // ends with a NUL that the pattern does not cover.
    EXPECT_TRUE(QRegularExpression(
                    "^ann@10\\.0\\.0\\.5 \\(SSH\\) \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromUtf8(lock.left(lock.size() - 1)))
                    .hasMatch())
        << lock.toStdString();
    EXPECT_EQ(lock.back(), '\0');
    EXPECT_EQ(form->CloseTab(1, true), TCloseResult::Closed);
    EXPECT_FALSE(exists("a.txt.lock"));
    EXPECT_EQ(form->Pages().size(), 1);
    EXPECT_TRUE(questions.empty());
}

TEST_F(UiFixture, OpeningAnOpenFileSwitchesToItsTabWithoutTouchingTheLock)
{
    createForm();
    write("a.txt", "a");
    write("b.txt", "b");
    TEditorBaseFrame *a = open("a.txt");
    open("b.txt");
    // Replaces the lock text behind the window's back. A second locking would write the text anew
    // or ask about the stranger's lock, and either would show in the checks below.
    write("a.txt.lock", "changed by someone");
    // Taken while both pages are open, so the count already includes their references and must
    // come out the same after the reuse.
    const int refs = form->LocalFileSystem()->RefCount;
    EXPECT_EQ(open("a.txt"), a);
    EXPECT_EQ(form->ActiveIndex(), 1);
    EXPECT_EQ(read("a.txt.lock"), "changed by someone");
    EXPECT_TRUE(questions.empty());
    // The caller's reference was released on reuse.
    EXPECT_EQ(form->LocalFileSystem()->RefCount, refs);
}

TEST_F(UiFixture, TheSamePathThroughTwoFileSystemObjectsGivesTwoPages)
{
    createForm();
    write("a.txt", "a");
    TEditorBaseFrame *first = open("a.txt");
    // A second object over the same local disk. An open page is recognised by the file system
    // object together with the path, so this one does not match the page already there.
    auto *other = new TFilePlugin;
    answers = {QMessageBox::Yes}; // the first open's lock is there
    TEditorBaseFrame *second = form->OpenPage(other, path("a.txt"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(form->Pages().size(), 3);
    EXPECT_EQ(second->FileSystem, other);
    // Case matters on a case-sensitive file system: another name, another file.
    write("A.TXT", "upper");
    // The first page's path differs from this one in letter case alone, so a comparison ignoring
    // case would hand back that page instead of a new one.
    TEditorBaseFrame *third = open("A.TXT");
    EXPECT_NE(third, first);
}

TEST_F(UiFixture, AForeignLockAsksWithItsTextAndIsDeletedOnClose)
{
    createForm();
    write("a.txt", "a");
    // The explicit length keeps the NUL and the bytes behind it: 27 characters of lock text, 1 NUL
    // and 7 of "garbage" make 35. Without it the array would end at the NUL.
    write("a.txt.lock", QByteArray("bob@far 2024-01-31 09:05:00\0garbage", 35));
    answers = {QMessageBox::No};
    const int refs = form->LocalFileSystem()->RefCount;
    EXPECT_EQ(open("a.txt"), nullptr);
    EXPECT_EQ(form->LocalFileSystem()->RefCount, refs); // the handed-over reference is not leaked
    ASSERT_EQ(questions.size(), 1u);
    // The lock text stands on a line of its own in the question and ends at the NUL, so the bytes
    // after it are not shown.
    EXPECT_TRUE(questions[0].contains("\nbob@far 2024-01-31 09:05:00\n"))
        << questions[0].toStdString();
    EXPECT_FALSE(questions[0].contains("garbage"));
    EXPECT_EQ(form->Pages().size(), 1);

    answers = {QMessageBox::Yes};
    TEditorBaseFrame *page = open("a.txt");
    ASSERT_NE(page, nullptr);
    // Opening in spite of the lock leaves the other holder's text in it; closing the page deletes
    // the file all the same.
    EXPECT_EQ(read("a.txt.lock").left(7), "bob@far");
    form->CloseTab(1, true);
    EXPECT_FALSE(exists("a.txt.lock"));
}

TEST_F(UiFixture, AFailedOpenAddsNoPageAndRemovesTheLockItTook)
{
    createForm();
    // The byte 0xFF cannot occur in UTF-8, so decoding fails after the open has begun. This
    // reaches the path that has to undo what was already done.
    write("bad.txt", "not \xff utf-8");
    EXPECT_THROW(open("bad.txt"), VelmoraError);
    // The one entry left is the first tab. Pages() and the tab widget are checked separately
    // because they run in parallel by index and a half-undone open could leave them out of step.
    EXPECT_EQ(form->Pages().size(), 1);
    EXPECT_EQ(form->Files->count(), 1);
    EXPECT_FALSE(exists("bad.txt.lock"));
    EXPECT_THROW(open("missing.txt"), VelmoraError);
    EXPECT_FALSE(exists("missing.txt.lock"));
    // A NUL byte would cut the text at the first one, and a save would write back the rest.
    write("nul.txt", QByteArray("line1\0tail\n", 11));
    EXPECT_THROW(open("nul.txt"), VelmoraError);
    // The length of 11 counts 5 characters, the NUL, 4 characters and the line end. A comparison
    // with a plain string would stop at the NUL and miss a lost tail.
    EXPECT_EQ(read("nul.txt"), QByteArray("line1\0tail\n", 11));
    EXPECT_FALSE(exists("nul.txt.lock"));
    // A pipe would block the window for good; it is refused before any lock is taken.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")), 0600), 0);
    EXPECT_THROW(open("fifo"), VelmoraError);
    EXPECT_FALSE(exists("fifo.lock"));
    // A character device opens without waiting, unlike the pipe, but reading it has no end, so it
    // too must be refused before it is read.
    EXPECT_THROW(form->OpenPage(form->LocalFileSystem()->AddRef(), "/dev/zero"), VelmoraError);
    EXPECT_FALSE(QFile::exists("/dev/zero.lock"));
    EXPECT_EQ(form->Pages().size(), 1);
    // The failed opens may give back the references handed to them but not the window's own, so at
    // least one is left.
    EXPECT_GE(form->LocalFileSystem()->RefCount, 1);
}

// Closing the window with a page whose save fails keeps the window, the page, its text and its
// lock: the user can still save elsewhere.
TEST_F(UiFixture, AFailedSaveWhileClosingTheWindowKeepsItOpen)
{
    createForm();
    write("a.txt", "a");
    TEditorBaseFrame *a = open("a.txt");
    ASSERT_NE(a, nullptr);
    // Changed after the file was loaded, so the load worked in the old encoding and the save is
    // the first to meet the character that does not fit.
    a->FileSystem->Encoding = "windows-1252";
    a->Editor->append(QStringLiteral(" \u4e2d")); // not in the page's encoding
    answers = {QMessageBox::Yes};
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->Pages().size(), 2);
    EXPECT_TRUE(form->Pages()[1]->Modified);
    // The old content must survive a failed save: the text has to be encoded before the file on
    // disk is emptied or replaced.
    EXPECT_EQ(read("a.txt"), "a");
    EXPECT_TRUE(exists("a.txt.lock"));

    // A full disk the same way.
    a->FileSystem->Encoding = "utf-8";
    answers = {QMessageBox::Yes};
    {
        // The inner block ends the limit's life before the last close of this test, which has to
        // be able to write again.
        TFileSizeLimit limit(0);
        EXPECT_FALSE(form->close());
    }
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_EQ(read("a.txt"), "a");
    EXPECT_TRUE(exists("a.txt.lock"));

    // Every attempt to close asks anew because the page is still modified, so each one needs its
    // own queued answer.
    answers = {QMessageBox::Yes};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(read("a.txt"), QStringLiteral("a \u4e2d").toUtf8());
    EXPECT_FALSE(exists("a.txt.lock"));
}

TEST_F(UiFixture, CreatingOverAnExistingFileAsksFirst)
{
    createForm();
    write("n.xml", "old");
    TOpenOptions create{true, 0, QString(), true};
    answers = {QMessageBox::No};
    EXPECT_EQ(form->OpenPage(form->LocalFileSystem(), path("n.xml"), create), nullptr);
    EXPECT_EQ(read("n.xml"), "old");
    // Refusing to overwrite leaves no trace: no page, no changed file and no lock that would make
    // the next open ask.
    EXPECT_FALSE(exists("n.xml.lock"));
    answers = {QMessageBox::Yes};
    TEditorBaseFrame *page = form->OpenPage(form->LocalFileSystem(), path("n.xml"), create);
    ASSERT_NE(page, nullptr);
    // After Yes the old text is replaced by the declaration a new XML file starts with; nothing of
    // "old" is kept.
    EXPECT_EQ(read("n.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    EXPECT_EQ(page->FileName, path("n.xml"));
}

TEST_F(UiFixture, CancelWhileClosingTheWindowKeepsEverythingOpen)
{
    createForm();
    write("a.txt", "a");
    write("b.txt", "b");
    write("c.txt", "c");
    TEditorBaseFrame *a = open("a.txt");
    TEditorBaseFrame *b = open("b.txt");
    open("c.txt");
    a->Editor->append("x");
    b->Editor->append("y");
    // The answers are used up in page order: No for a.txt, then Cancel for b.txt. The page of
    // c.txt is unmodified and asks nothing, which gives the two questions counted below.
    answers = {QMessageBox::No, QMessageBox::Cancel};
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_EQ(questions.size(), 2u);
    // The first tab and the three files. The No given for a.txt must not close its page at once,
    // since the later Cancel calls off the whole close.
    EXPECT_EQ(form->Pages().size(), 4);
    // Every page is still open, so each keeps its lock.
    EXPECT_TRUE(exists("a.txt.lock"));
    EXPECT_TRUE(exists("b.txt.lock"));
    EXPECT_TRUE(exists("c.txt.lock"));
    // No means the change is not written; the page itself still holds the edited text.
    EXPECT_EQ(read("a.txt"), "a");
    EXPECT_TRUE(form->isVisible());
}

TEST_F(UiFixture, ClosingAModifiedTabCanSaveIt)
{
    createForm();
    write("a.txt", "a");
    TEditorBaseFrame *page = open("a.txt");
    page->Editor->append("b");
    answers = {QMessageBox::Yes};
    EXPECT_EQ(form->CloseTab(1, true), TCloseResult::Closed);
    EXPECT_EQ(read("a.txt"), "ab");
}

TEST_F(UiFixture, TimerMarksModifiedTabsAndSaveClearsTheMark)
{
    createForm();
    write("a.txt", "a");
    TEditorBaseFrame *page = open("a.txt");
    page->Editor->append("!");
    // An edit sets Modified at once, while the tab's text waits for the next timer tick. The test
    // calls TimerTimer itself, so it does not depend on real time.
    EXPECT_TRUE(page->Modified);
    form->TimerTimer();
    EXPECT_EQ(form->Files->tabText(1), "a.txt *");
    // A second tick on a page that is still modified must not append another star.
    form->TimerTimer();
    EXPECT_EQ(form->Files->tabText(1), "a.txt *");
    form->itmSaveClick();
    EXPECT_EQ(read("a.txt"), "a!");
    EXPECT_FALSE(page->Modified);
    // Saving clears Modified right away, and the star goes with the tick after it.
    form->TimerTimer();
    EXPECT_EQ(form->Files->tabText(1), "a.txt");
}

TEST_F(UiFixture, TheFirstTabIsNeverSavedClosedOrRun)
{
    createForm();
    // The first tab is the active one here, so each of these commands finds no page to work on and
    // must return without a dialog or an exception.
    form->itmSaveClick();
    form->BtnSaveAllClick();
    form->BtnCloseClick();
    form->BtnCompileClick();
    form->BtnRunClick();
    form->BtnBrowserClick();
    form->itmSaveAsClick();
    EXPECT_EQ(form->Files->count(), 1);
    EXPECT_EQ(form->CloseTab(0, true), TCloseResult::NoPage);
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(messages.empty());
}

TEST_F(UiFixture, SaveAsWritesTheNewFileAndRenamesTheTab)
{
    createForm();
    write("a.txt", "text");
    open("a.txt");
    // The answer the next file dialog gives in place of the user.
    chosen = path("b.xml");
    form->itmSaveAsClick();
    EXPECT_EQ(read("b.xml"), "text");
    EXPECT_EQ(form->Files->tabText(1), "b.xml");
    EXPECT_EQ(form->Pages()[1]->FileName, path("b.xml"));
    // The page edits b.xml now: a.txt is free again, and b.xml is locked while it is open.
    EXPECT_FALSE(exists("a.txt.lock"));
    EXPECT_TRUE(exists("b.xml.lock"));
    form->CloseTab(1, true);
    EXPECT_FALSE(exists("b.xml.lock"));
    ASSERT_NE(open("a.txt"), nullptr);
    EXPECT_TRUE(questions.empty()); // no "locked by you" about the old name
    // A Save as that fails changes nothing: name, lock and the file system stay.
    chosen = path("no/such/folder/x.txt");
    EXPECT_THROW(form->itmSaveAsClick(), VelmoraError);
    // The name, the lock and the tab change after the new file has been written, so an exception
    // from the write leaves all three on a.txt.
    EXPECT_EQ(form->Pages()[1]->FileName, path("a.txt"));
    EXPECT_TRUE(exists("a.txt.lock"));
    EXPECT_EQ(form->Files->tabText(1), "a.txt");
    // Over an existing file only after Yes.
    write("c.txt", "keep");
    chosen = path("c.txt");
    form->itmSaveAsClick();
    // No Yes is queued for the overwrite question, so the existing file is left as it was.
    EXPECT_EQ(read("c.txt"), "keep");
}

TEST_F(UiFixture, WorkspacesRestoreWithFewerUrlsAndAreWrittenBack)
{
    QDir().mkpath(path("one"));
    QDir().mkpath(path("two"));
    // Empty entries are skipped: this list splits into one, an empty entry, two and another empty
    // entry, and yields two workspaces.
    WriteSetting("tabs", path("one") + ";;" + path("two") + ";");
    // One URL for two folders. The second workspace has none of its own and falls back to the
    // local file system.
    WriteSetting("urls", "file://");
    createForm();
    ASSERT_EQ(form->Workspaces().size(), 2);
    EXPECT_EQ(form->Trees->tabText(0), "one");
    EXPECT_EQ(form->Trees->tabToolTip(1), path("two"));
    EXPECT_EQ(form->Workspaces()[1]->FileSystem, form->LocalFileSystem());
    // The lists are written back when the window is destroyed; reading the settings earlier would
    // show the values set above.
    form.reset();
    EXPECT_EQ(ReadSetting("tabs"), path("one") + ";" + path("two"));
    // Written with one URL per folder, so the two lists match in length again at the next start.
    EXPECT_EQ(ReadSetting("urls"), "file://;file://");
    bool ok = false;
    ReadSetting("main_spl").toInt(&ok);
    EXPECT_TRUE(ok);
}

TEST_F(UiFixture, TheLastWorkspaceIsNeverRemoved)
{
    WriteSetting("tabs", path(""));
    createForm();
    ASSERT_EQ(form->Trees->count(), 1);
    // With a single workspace the command returns before it asks. With two, as below, it asks and
    // removes one after Yes.
    form->RmvTabClick();
    EXPECT_EQ(form->Trees->count(), 1);
    EXPECT_TRUE(questions.empty());
    chosen = path("");
    form->AddTabClick();
    EXPECT_EQ(form->Trees->count(), 2);
    answers = {QMessageBox::Yes};
    form->RmvTabClick();
    EXPECT_EQ(form->Trees->count(), 1);
}

TEST_F(UiFixture, EncodingMenuChecksTheEncodingBeforeTakingIt)
{
    createForm();
    // Emitted by hand as opening the menu would, so that the entries are up to date before they
    // are read.
    emit form->itmEncoding->aboutToShow();
    QAction *mac = nullptr, *w1252 = nullptr;
    for (QAction *a : form->itmEncoding->actions()) {
        if (a->text() == "X-MAC-JAPANESE")
            mac = a;
        if (a->text() == "WINDOWS-1252")
            w1252 = a;
    }
    ASSERT_TRUE(mac && w1252);
    mac->trigger();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("X-MAC-JAPANESE"));
    // An encoding that cannot be used is refused before the setting is written, so the old value
    // stays in force.
    EXPECT_EQ(ReadSetting("encoding"), "utf-8");
    // Triggering a checkable action turns its check on before the handler runs, so a refusal has
    // to take the check back.
    EXPECT_FALSE(mac->isChecked());

    w1252->trigger();
    EXPECT_EQ(ReadSetting("encoding"), "WINDOWS-1252");
    // The choice reaches the local file system at once, without a restart, so the next file opened
    // is decoded with it.
    EXPECT_EQ(form->LocalFileSystem()->Encoding, "WINDOWS-1252");
    EXPECT_TRUE(w1252->isChecked());
    // Counts the checks over the whole menu, because the entry that was current before must lose
    // its own when the new one gets it.
    int checked = 0;
    for (QAction *a : form->itmEncoding->actions())
        checked += a->isChecked();
    EXPECT_EQ(checked, 1);
    // A lone 0xE9 at the end is broken UTF-8 but the letter é in windows-1252, so this file opens
    // correctly just when the new encoding is used.
    write("w.txt", "caf\xe9");
    EXPECT_EQ(open("w.txt")->Editor->text(), QStringLiteral("café"));
}

TEST_F(UiFixture, LanguageMenuAsksAndLoadsTheChosenFile)
{
    createForm();
    QAction *german = nullptr;
    for (QAction *a : form->itmLanguage->actions())
        if (a->text() == "de_DE.ini")
            german = a;
    ASSERT_NE(german, nullptr);
    // No answer is queued for this first try, so the question is not confirmed: the setting stays
    // and the check the click put on the entry is removed.
    german->trigger();
    EXPECT_EQ(ReadSetting("language"), "en.ini");
    EXPECT_FALSE(german->isChecked());
    answers = {QMessageBox::Yes};
    german->trigger();
    EXPECT_EQ(ReadSetting("language"), "de_DE.ini");
    EXPECT_TRUE(german->isChecked());
}

TEST_F(UiFixture, CommandLineFilesOpenAtStart)
{
    write("x.txt", "x");
    write("y.xml", "<y/>");
    createForm({path("x.txt"), path("y.xml")});
    ASSERT_EQ(form->Pages().size(), 3);
    EXPECT_EQ(form->Files->tabText(2), "y.xml");
    // Keys typed once the window is up go into the last file, and into each page opened later.
    form->show();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Focus goes to the editor of the last file given, at index 2 after the first tab and x.txt.
    EXPECT_EQ(QApplication::focusWidget(), form->Pages()[2]->Editor);
    write("z.txt", "z");
    TEditorBaseFrame *z = open("z.txt");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), z->Editor);
}

// Tabs and menus take a lone '&' for an Alt key; a name with one shows as it is and takes none.
TEST_F(UiFixture, NamesWithAnAmpersandShowAsTheyAre)
{
    createForm();
    ASSERT_TRUE(QDir().mkpath(path("R&D")));
    form->AddWorkspace(form->LocalFileSystem()->AddRef(), path("R&D"));
    // A doubled ampersand is Qt's way to show one and set no mnemonic, so "R&D" must be stored as
    // "R&&D" in tab texts.
    EXPECT_EQ(form->Trees->tabText(form->Trees->count() - 1), "R&&D");
    write("R&D/a&b.txt", "x");
    TEditorBaseFrame *page = open("R&D/a&b.txt");
    ASSERT_NE(page, nullptr);
    const int tab = form->Pages().indexOf(page);
    EXPECT_EQ(form->Files->tabText(tab), "a&&b.txt");
    page->Editor->insert("y");
    form->TimerTimer();
    EXPECT_EQ(form->Files->tabText(tab), "a&&b.txt *");
    // QKeySequence::mnemonic finds the Alt key Qt would take from a text; an empty result for each
    // tab shows that every ampersand was doubled.
    for (int i = 0; i < form->Files->count(); ++i)
        EXPECT_TRUE(QKeySequence::mnemonic(form->Files->tabText(i)).isEmpty()) << i;

    // Undoing the one edit makes the page unmodified again, so closing it asks nothing.
    page->Editor->undo();
    ASSERT_EQ(form->CloseTab(tab, true), TCloseResult::Closed);
    emit form->mnuFile->aboutToShow();
    ASSERT_FALSE(form->mnuRecent->actions().isEmpty());
    QAction *recent = form->mnuRecent->actions()[0];
    EXPECT_EQ(recent->text(), path("R&&D/a&&b.txt"));
    recent->trigger();
    // The doubled text is for display. Opening by the menu text instead of the stored path would
    // look for a folder named "R&&D".
    EXPECT_EQ(form->Pages().last()->FileName, path("R&D/a&b.txt"));
}

TEST_F(UiFixture, BrowserThatCannotStartIsReported)
{
    createForm();
    write("a.html", "<p>");
    open("a.html");
    WriteSetting("default_navigator", path("no-such-browser"));
    form->BtnBrowserClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("no-such-browser"));
    WriteSetting("default_navigator", FAKETOOL_PATH);
    form->BtnBrowserClick();
    // A successful start adds no message, so the count still stands at the one from the failed
    // start.
    EXPECT_EQ(messages.size(), 1u);
    // The start the window lends to other modules (the designer's help) tells the same.
    EXPECT_TRUE(form->StartBrowser("https://example.org/a b"));
    WriteSetting("default_navigator", path("no-such-browser"));
    EXPECT_FALSE(form->StartBrowser("https://example.org/"));
    WriteSetting("default_navigator", "");
    EXPECT_FALSE(form->StartBrowser("https://example.org/"));
    EXPECT_EQ(messages.size(), 1u) << "the caller words the message";
}

namespace {
// A checker that reports fixed marks once asked.
class FakeChecker : public TBaseSyntax {
public:
    // Stands in for a polling step: it adds no marks itself but returns what the test has put in
    // reported, and counts how often it was asked.
    bool Check() override
    {
        ++calls;
        return reported;
    }
    int calls = 0;
    bool reported = false;
};
} // namespace

TEST_F(UiFixture, UpdateMarksShowsOnlyTheOwnCheckersMarksOfTheOwnFile)
{
    FakeChecker txt, other;
    // Registered before the file is opened, so that the page finds a checker for its extension.
    RegisterChecker(&txt, {".txt"});
    RegisterChecker(&other, {".other"});
    createForm();
    write("a.txt", "1\n2\n3\n4\n");
    TEditorBaseFrame *page = open("a.txt");
    // Kind 2 is shown as an error and kind 1 as a warning, as the icons checked below tell.
    txt.AddMark(2, 2, "a.txt:2: error: broken", path("a.txt"));
    txt.AddMark(1, 3, "a.txt:3: warning: odd", path("a.txt"));
    txt.AddMark(2, 1, "b.txt:1: error: elsewhere", path("b.txt"));
    other.AddMark(2, 4, "other checker", path("a.txt"));
    txt.reported = true;
    page->UpdateMarks();
    EXPECT_EQ(txt.calls, 1);
    // Polled although its marks are not shown: one update steps the registered checkers, not just
    // the page's own.
    EXPECT_EQ(other.calls, 1);
    EXPECT_TRUE(page->Editor->hasMarkAt(2, Img::Error));
    EXPECT_TRUE(page->Editor->hasMarkAt(3, Img::Warning));
    EXPECT_FALSE(page->Editor->hasMarkAt(1, Img::Error));
    EXPECT_FALSE(page->Editor->hasMarkAt(4, Img::Error));
    // The panel's text is wider than the editor's marks: it lists everything the page's checker
    // holds, in the order added, even the entry for b.txt. The other checker's mark is left out.
    EXPECT_EQ(form->BuildPanel()->LastSyntaxText,
              "a.txt:2: error: broken\r\na.txt:3: warning: odd\r\nb.txt:1: error: elsewhere\r\n");
    // A second round replaces the marks instead of piling them up.
    page->UpdateMarks();
    EXPECT_EQ(page->Editor->marks().size(), 2);
    form.reset(); // pages hold their checker until they go
    // The checkers are local variables, while the registry is global and keeps pointers. They must
    // be taken out before the test returns, or the next polling step would reach destroyed
    // objects.
    UnregisterChecker(&txt);
    UnregisterChecker(&other);
}

namespace {
// A page whose Compile starts nothing and which counts its Runs.
class CountingPage : public TEditorBaseFrame {
public:
    void NewFile(const QString &, const QVariant &) override {}
    void LoadFromFile(const QString &) override {}
    void SaveToFile(const QString &) override {}
    void Save() override {}
    void Run() override { ++runs; }
    int runs = 0;
};
} // namespace

TEST_F(UiFixture, CompileAndRunIgnoresTheStatusOfAnEarlierBuild)
{
    createForm();
    QSignalSpy finished(form->BuildPanel(), &TCompilerFrame::RunFinished);
    // The fake tool gets its mode through the environment it is started with, so the variable can
    // be removed as soon as the start has been made.
    qputenv("FAKETOOL_MODE", "exit:3");
    form->RunInBuildPanel(QStringLiteral(FAKETOOL_PATH), m_files.path(), false, {}, nullptr, false);
    qunsetenv("FAKETOOL_MODE");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 3);
    EXPECT_EQ(form->BuildPanel()->ExitStatus(), 3);
    auto *page = new CountingPage;
    form->AddPage(page, "p");
    // This page's compile starts nothing, so no build of its own can fail. The 3 left in the panel
    // belongs to the earlier run and must not hold back Run.
    form->BtnRunClick();
    EXPECT_EQ(page->runs, 1);
}

namespace {
// Its Compile runs the fake tool in the build panel, which ends with the given mode.
class BuildingPage : public CountingPage {
public:
    explicit BuildingPage(const char *mode) : m_mode(mode) {}
    // The mode is set just around the start, so it does not leak into other tools started later.
    void Compile() override
    {
        qputenv("FAKETOOL_MODE", m_mode);
        Workbench()->RunInBuildPanel(QStringLiteral(FAKETOOL_PATH), QDir::tempPath(), false, {},
                                     nullptr, false);
        qunsetenv("FAKETOOL_MODE");
    }

private:
    QByteArray m_mode;
};
} // namespace

TEST_F(UiFixture, CompileAndRunRunsWhenTheBuildEndedWellWithoutBlockingMeanwhile)
{
    createForm();
    // Each row pairs how the tool ends with the number of runs expected afterwards: an exit status
    // of 0 gives one, while status 2 and a crash give none.
    const struct {
        const char *mode;
        int runs;
    } cases[] = {{"exit:0", 1}, {"exit:2", 0}, {"crash", 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        auto *page = new BuildingPage(c.mode);
        form->AddPage(page, "p");
        // Connected before the click, so the end of even a very short build is recorded.
        QSignalSpy ended(form->BuildPanel(), &TCompilerFrame::RunFinished);
        form->BtnRunClick();
        EXPECT_EQ(page->runs, 0); // the build still runs: the window went on
        // The wait turns the event loop, which delivers the end of the build; the page is run from
        // there and not from the click itself.
        ASSERT_TRUE(ended.wait(20000));
        EXPECT_EQ(page->runs, c.runs);
        form->ClosePage(page);
    }
    // A page closed while its build runs is not run afterwards.
    auto *page = new BuildingPage("exit:0");
    form->AddPage(page, "p");
    QSignalSpy ended(form->BuildPanel(), &TCompilerFrame::RunFinished);
    form->BtnRunClick();
    // The build goes on without its page. Waiting for its end shows that the pending run is
    // dropped; the page's counter is not read after the close.
    form->ClosePage(page);
    ASSERT_TRUE(ended.wait(20000));
}

namespace {
// Counts its step commands; the watches stand for a debugger's own window.
class StepCountingDebugger : public TDebuggerBaseFrame {
public:
    // The dialog is a window of its own, but as a child of this frame it is deleted with it.
    StepCountingDebugger() : TDebuggerBaseFrame(nullptr) { Watches = new QDialog(this); }
    void BtnStepOverClick() override { ++Steps; }
    QDialog *Watches;
    int Steps = 0;
};
} // namespace

TEST_F(UiFixture, RunMenuCommandsReachTheDebuggerAlsoFromItsOwnWindow)
{
    createForm();
    form->show();
    auto *debugger = new StepCountingDebugger;
    form->SetDebugger(debugger);
    debugger->SetRunning(false);
    form->itmStepOver->trigger();
    EXPECT_EQ(debugger->Steps, 1);
    debugger->SetRunning(true); // its step button is off while the program runs
    form->itmStepOver->trigger();
    // Still one: the menu command follows the state of the debugger's step button and does not
    // call the step behind its back.
    EXPECT_EQ(debugger->Steps, 1);
    debugger->SetRunning(false);
    debugger->Watches->show();
    debugger->Watches->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(debugger->Watches));
    // The key goes to the debugger's window, not the main one, so the menu's shortcut has to work
    // there as well. Together with the menu command above that makes two steps.
    QTest::keyClick(debugger->Watches->windowHandle(), Qt::Key_F8);
    EXPECT_EQ(debugger->Steps, 2);
    // The window lets go of the debugger before it is deleted, so no later menu command can reach
    // a freed object.
    form->SetDebugger(nullptr);
    delete debugger;
}

// Page tabs close from their own button or a middle click; the first tab has neither. Files
// dropped from the desktop open as pages.
TEST_F(UiFixture, TabsCloseFromTheirButtonOrAMiddleClickAndDroppedFilesOpen)
{
    createForm();
    write("a.txt", "a");
    write("b.txt", "b");
    write("c.txt", "c");
    open("a.txt");
    open("b.txt");
    form->show();
    QTabBar *bar = form->Files->tabBar();
    EXPECT_EQ(bar->tabButton(0, QTabBar::RightSide), nullptr);
    QWidget *close = bar->tabButton(1, QTabBar::RightSide);
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_EQ(form->Pages().size(), 2);
    // Closing a.txt moves b.txt down from index 2 to 1, which is why the middle click below aims
    // at tab 1.
    EXPECT_EQ(form->Pages()[1]->FileName, path("b.txt"));
    EXPECT_FALSE(exists("a.txt.lock"));

    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(1).center());
    EXPECT_EQ(form->Pages().size(), 1);
    QTest::mouseClick(bar, Qt::MiddleButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(form->Files->count(), 1);

    QMimeData data;
    // One file and one folder in the same drop: the file becomes a page, and the folder is passed
    // over without a message.
    data.setUrls({QUrl::fromLocalFile(path("c.txt")), QUrl::fromLocalFile(m_dir.path())});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    // The events are sent by hand in the order a real drag has: the window accepts the enter event
    // first, then receives the drop.
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(form.get(), &drop);
    ASSERT_EQ(form->Pages().size(), 2);
    EXPECT_EQ(form->Pages()[1]->FileName, path("c.txt"));
    EXPECT_TRUE(messages.empty());
}

// The Edit menu acts on the active page and is enabled where it applies.
TEST_F(UiFixture, EditMenuActsOnTheActivePage)
{
    createForm();
    // The states are brought up to date when the menu is about to show, so the signal is sent
    // before the action is read.
    auto enabledAfterShowing = [this](QAction *a) {
        emit form->mnuEdit->aboutToShow();
        return a->isEnabled();
    };
    EXPECT_FALSE(enabledAfterShowing(form->itmCopy)); // no page
    write("a.cpp", "int a;\nint b;\nint c;\n");
    TEditorBaseFrame *page = open("a.cpp");
    TCodeEditor *editor = page->Editor;
    EXPECT_FALSE(enabledAfterShowing(form->itmCopy)); // nothing selected
    EXPECT_TRUE(enabledAfterShowing(form->itmToggleComment));

    editor->setSelection(0, 0, 2, 0); // the first two lines
    form->itmToggleComment->trigger();
    EXPECT_EQ(editor->text(), "// int a;\n// int b;\nint c;\n");
    EXPECT_TRUE(page->Modified);
    EXPECT_TRUE(enabledAfterShowing(form->itmUndo));
    form->itmUndo->trigger(); // one step
    EXPECT_EQ(editor->text(), "int a;\nint b;\nint c;\n");
    // Undo brings back the text as loaded, and Modified goes off with it; the page compares with
    // its saved state and does not merely note that an edit took place.
    EXPECT_FALSE(page->Modified);
    EXPECT_TRUE(enabledAfterShowing(form->itmRedo));
    form->itmRedo->trigger();
    EXPECT_EQ(editor->text(), "// int a;\n// int b;\nint c;\n");

    EXPECT_FALSE(enabledAfterShowing(form->itmRedo));
    form->itmSelectAll->trigger();
    EXPECT_TRUE(enabledAfterShowing(form->itmCut));
    form->itmCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), editor->text());

    Dialogs::SetInputHandler([](const QString &, QString &value) {
        value = "3";
        return true;
    });
    form->itmGoToLine->trigger();
    // The handler is shared by the whole process, so it is removed again or later tests would get
    // "3" as their input.
    Dialogs::SetInputHandler({});
    EXPECT_EQ(editor->caretLine(), 3);

    // Text has no comments; a read-only page takes no edits. The keys follow the active page
    // without the menu being opened.
    write("n.txt", "x");
    open("n.txt");
    // Read without sending aboutToShow: switching pages alone must update this action, since its
    // key works while the menu stays closed.
    EXPECT_FALSE(form->itmToggleComment->isEnabled());
    form->Files->setCurrentIndex(1);
    EXPECT_TRUE(form->itmToggleComment->isEnabled());
    // The key reaches the window's action from inside the editor.
    form->show();
    form->activateWindow();
    editor->setFocus();
    // setCaret counts lines and columns from 1, unlike setSelection, so this is the start of "int
    // c;", the line left uncommented above.
    editor->setCaret(3, 1);
    QTest::keyClick(editor, Qt::Key_Slash, Qt::ControlModifier);
    EXPECT_EQ(editor->lineText(3), "// int c;");
    form->Files->setCurrentIndex(2);
    EXPECT_FALSE(enabledAfterShowing(form->itmToggleComment));
    form->Pages().last()->Editor->setReadOnly(true);
    EXPECT_FALSE(enabledAfterShowing(form->itmPaste));
}

// The last ten files come back from the File menu, and the pages open at a close come back at
// the next start unless the option is off.
TEST_F(UiFixture, RecentFilesAndThePagesOfTheLastCloseComeBack)
{
    createForm();
    for (int i = 0; i < 12; ++i)
        write(QString("f%1.txt").arg(i), "x");
    for (int i = 0; i < 12; ++i)
        open(QString("f%1.txt").arg(i));
    QStringList recent = ReadSetting("recent_files").split(';');
    // Twelve files were opened and ten are kept, newest first, so f0 and f1 have dropped out and
    // f2 is the last.
    ASSERT_EQ(recent.size(), 10);
    EXPECT_EQ(recent.first(), path("f11.txt"));
    EXPECT_EQ(recent.last(), path("f2.txt"));
    open("f5.txt"); // already open: it moves to the front
    emit form->mnuFile->aboutToShow();
    ASSERT_EQ(form->mnuRecent->actions().size(), 10);
    EXPECT_EQ(form->mnuRecent->actions()[0]->text(), path("f11.txt"));
    while (form->Pages().size() > 3)
        form->CloseTab(1, true);
    form->mnuRecent->actions()[9]->trigger(); // f2.txt, closed before
    EXPECT_EQ(form->Pages().last()->FileName, path("f2.txt"));

    // From here on this name means the list and hides the fixture's function for opening a file.
    const QStringList open = {form->Pages()[1]->FileName, form->Pages()[2]->FileName,
                              path("f2.txt")};
    EXPECT_TRUE(form->close());
    form.reset();
    QFile::remove(path("f2.txt")); // gone since: skipped without a message
    createForm();
    // The first tab, f10 and f11. The file deleted above leaves no empty page behind.
    ASSERT_EQ(form->Pages().size(), 3);
    EXPECT_EQ(form->Pages()[1]->FileName, open[0]);
    EXPECT_EQ(form->Pages()[2]->FileName, open[1]);
    EXPECT_TRUE(messages.empty());
    // Closed with two files open, so the next start would have pages to bring back; with the
    // option off it must show the first tab alone.
    EXPECT_TRUE(form->close());
    form.reset();

    WriteSetting("reopen_pages", "0");
    createForm();
    EXPECT_EQ(form->Pages().size(), 1);
}
