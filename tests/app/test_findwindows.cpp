// The find-and-replace window on a page's editor and the find-in-files window over the local
// disk, driven as a user would on the offscreen platform.
#include "app/uifixture.h"
#include "guifixture.h"
#include "modeltools.h"
#include "app/FrmFind.h"
#include "app/findinfiles.h"
#include "core/translate.h"
#include "files/fsopendialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

namespace {

// The selection as "from-to" in (line, index) terms of the editor.
QString Selection(TCodeEditor *editor)
{
    int l1, i1, l2, i2;
    editor->getSelection(&l1, &i1, &l2, &i2);
    return QStringLiteral("%1:%2-%3:%4").arg(l1).arg(i1).arg(l2).arg(i2);
}

} // namespace

class FindFixture : public UiFixture {
protected:
    // A page showing text, and the find window on its editor.
    TCodeEditor *openWithFind(const QByteArray &text)
    {
        createForm();
        write("f.txt", text);
        TEditorBaseFrame *page = open("f.txt");
        EXPECT_NE(page, nullptr);
        // As Ctrl+F does: the window is made the first time it is asked for.
        EXPECT_EQ(FormFind, nullptr);
        form->itmFind->trigger();
        EXPECT_TRUE(FormFind && FormFind->isVisible());
        return page->Editor;
    }
};

TEST_F(FindFixture, TheFirstSearchRunsFromTheBeginningAndTheNextGoesOnAfterTheHit)
{
    TCodeEditor *editor = openWithFind("abc x\nabc y abc\n");
    editor->setCaret(2, 8); // past the second hit: the first search must not start here
    FormFind->EdtText->setText("abc");
    ASSERT_TRUE(FormFind->rdbStart->isChecked());

    FormFind->BtnSearch->click();
    EXPECT_EQ(Selection(editor), "0:0-0:3");
    EXPECT_TRUE(FormFind->rdbSelecion->isChecked());
    FormFind->BtnSearch->click();
    EXPECT_EQ(Selection(editor), "1:0-1:3");
    FormFind->BtnSearch->click();
    EXPECT_EQ(Selection(editor), "1:6-1:9");
    EXPECT_TRUE(messages.empty());

    // Showing the window again starts from the beginning once more.
    FormFind->hide();
    FormFind->ShowFor(editor);
    EXPECT_TRUE(FormFind->rdbStart->isChecked());
    FormFind->BtnSearch->click();
    EXPECT_EQ(Selection(editor), "0:0-0:3");
}

TEST_F(FindFixture, EnterInEitherEditSearchesAndNeverReplacesAndEscapeCloses)
{
    TCodeEditor *editor = openWithFind("foo foo\n");
    FormFind->EdtText->setText("foo");
    FormFind->EdtSubst->setText("bar");
    QTest::keyClick(FormFind->EdtSubst, Qt::Key_Return);
    EXPECT_EQ(editor->text(), "foo foo\n");
    EXPECT_EQ(Selection(editor), "0:0-0:3");
    QTest::keyClick(FormFind->EdtText, Qt::Key_Return);
    EXPECT_EQ(Selection(editor), "0:4-0:7");
    EXPECT_EQ(editor->text(), "foo foo\n");
    EXPECT_TRUE(messages.empty());

    QTest::keyClick(FormFind->EdtText, Qt::Key_Escape);
    EXPECT_FALSE(FormFind->isVisible());
}

TEST_F(FindFixture, ReplaceReportsWhatItCannotDo)
{
    TCodeEditor *editor = openWithFind("Foo foo\n");
    FormFind->chkRepAll->setChecked(true);
    FormFind->EdtSubst->setText("bar");

    FormFind->EdtText->setText("zzz");
    FormFind->BtnSubst->click();
    FormFind->EdtText->setText("");
    FormFind->BtnSubst->click();
    ASSERT_FALSE(Translate("text_nfound").isEmpty());
    EXPECT_EQ(messages, (std::vector<QString>{Translate("text_nfound"), Translate("text_empty")}));
    EXPECT_EQ(editor->text(), "Foo foo\n");

    // Ignoring case, from the beginning, every occurrence goes in one step.
    messages.clear();
    FormFind->rdbStart->setChecked(true);
    FormFind->EdtText->setText("foo");
    FormFind->BtnSubst->click();
    EXPECT_EQ(editor->text(), "bar bar\n");
    EXPECT_TRUE(messages.empty());
    editor->undo();
    EXPECT_EQ(editor->text(), "Foo foo\n");

    // Matching case and replacing one hit at a time.
    FormFind->chkRepAll->setChecked(false);
    FormFind->chkCase->setChecked(true);
    FormFind->rdbStart->setChecked(true);
    FormFind->BtnSubst->click();
    EXPECT_EQ(editor->text(), "Foo bar\n");
}

TEST_F(FindFixture, AClosedPagesEditorIsNeverSearched)
{
    openWithFind("abc\n");
    FormFind->EdtText->setText("zzz");
    ASSERT_EQ(form->CloseTab(1, true), TCloseResult::Closed);
    EXPECT_TRUE(FormFind->Target.isNull());
    FormFind->BtnSearch->click();
    FormFind->BtnSubst->click();
    EXPECT_TRUE(messages.empty()); // neither "not found" nor anything else: nothing ran

    write("g.txt", "abc\n");
    TEditorBaseFrame *page = open("g.txt");
    FormFind->ShowFor(page->Editor);
    TCodeEditor other;
    FormFind->ForgetEditor(&other); // another editor: nothing changes
    EXPECT_EQ(FormFind->Target, page->Editor);
    FormFind->ForgetEditor(page->Editor);
    EXPECT_TRUE(FormFind->Target.isNull());
}

class FindInFilesFixture : public UiFixture {
protected:
    void TearDown() override
    {
        DestroyFindInFilesWindows();
        UiFixture::TearDown();
    }
    // Starts the search and lets the timer run the walk to its end.
    void search(TFindInFilesForm *w, const QString &text)
    {
        w->EdtText->setText(text);
        w->BtnFind->click();
        ASSERT_TRUE(QTest::qWaitFor([w] { return w->PnlTop->isEnabled(); }, 5000));
    }
    int rowOf(TFindInFilesForm *w, const QString &caption)
    {
        auto *model = w->DgFiles->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toString() == caption)
                return r;
        return -1;
    }
};

TEST_F(FindInFilesFixture, DoubleClickOnAHitOpensItsFileAtItsLine)
{
    createForm();
    write("src/a.txt", "one\ntwo\n  three needle  \n");
    write("src/sub/b.txt", "needle\n");
    write("src/bad.txt", "needle \xff\n");
    const int refs = form->LocalFileSystem()->RefCount;
    TFindInFilesForm *w = ShowFindInFiles(form.get(), form->LocalFileSystem(), path("src"));
    EXPECT_EQ(form->LocalFileSystem()->RefCount, refs + 1);
    search(w, "needle");

    auto *model = w->DgFiles->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), Translate("file_name"));
    const int hit = rowOf(w, "a.txt:3");
    ASSERT_GE(hit, 0);
    EXPECT_EQ(model->index(hit, 1).data().toString(), "three needle");
    EXPECT_GE(rowOf(w, "b.txt:1"), 0);
    const int bad = rowOf(w, "bad.txt");
    ASSERT_GE(bad, 0);
    EXPECT_FALSE(model->index(bad, 1).data().toString().isEmpty());

    const QRect cell = w->DgFiles->visualRect(model->index(hit, 0));
    QTest::mouseClick(w->DgFiles->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(w->DgFiles->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(form->Pages().size(), 2);
    TEditorBaseFrame *page = form->Pages()[1];
    EXPECT_EQ(page->FileName, path("src/a.txt"));
    EXPECT_EQ(page->FileSystem, form->LocalFileSystem());
    EXPECT_EQ(page->Editor->caretLine(), 3);
    EXPECT_EQ(page->Editor->caretColumn(), 1);

    // The skipped file says why instead of opening.
    w->DgFilesDblClick(bad);
    EXPECT_EQ(form->Pages().size(), 2);
    EXPECT_EQ(messages.size(), 1u);

    // The page keeps its reference; the window gives its own back when it goes.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->LocalFileSystem()->RefCount, refs + 1);
}

TEST_F(FindInFilesFixture, TheExtensionsAreKeptForTheNextWindow)
{
    createForm();
    TFindInFilesForm *w = ShowFindInFiles(form.get(), form->LocalFileSystem(), path(""));
    EXPECT_EQ(w->EdtExt->text(), DefaultFindExtensions());
    write("x/n.MD", "find me\n");
    write("x/n.cpp", "find me\n");
    w->EdtExt->setText("TXT|md");
    search(w, "FIND");
    EXPECT_EQ(w->DgFiles->model()->rowCount(), 1);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ReadSetting("find_extensions"), "TXT|md");

    TFindInFilesForm *next = ShowFindInFiles(form.get(), form->LocalFileSystem(), path(""));
    EXPECT_EQ(next->EdtExt->text(), "TXT|md");
}

namespace {
// The find-in-files window needs no main window: a parent and the local disk.
class FindResultsTest : public PageFixture {
protected:
    void TearDown() override
    {
        DestroyFindInFilesWindows();
        PageFixture::TearDown();
    }
    static void search(TFindInFilesForm *w, const QString &text)
    {
        w->EdtText->setText(text);
        w->BtnFind->click();
        ASSERT_TRUE(waitUntil([w] { return w->PnlTop->isEnabled(); }));
    }
};
} // namespace

// Qt's model tester watches the results while a search fills them file by file and the next
// search replaces them, step-wise on this thread and with workers.
TEST_F(FindResultsTest, TheResultsModelKeepsQtsRulesWhileSearchesFillAndReplaceIt)
{
    for (int workers : {0, TFindEngine::DefaultWorkers()}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        write("src/a.txt", "needle one\nno\n  needle two\n");
        write("src/b/c.txt", "x needle\n");
        write("src/bad.txt", "needle \xff\n");
        write("src/d.txt", "nothing\n");
        write("src/e.txt", "needle\nneedle\nneedle\n");
        TFindInFilesForm *w = ShowFindInFiles(wb->Window(), wb->LocalFileSystem(), path("src"));
        w->Engine().Workers = workers;
        QAbstractItemModel *model = w->DgFiles->model();
        TModelChecker checker(model);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);

        search(w, "needle");
        // With workers, a small tree may well come in one piece.
        if (workers == 0) {
            EXPECT_GT(inserted.count(), 1) << "the rows did not come in several steps";
        }
        QStringList captions = columnTexts(model, 0);
        captions.sort();
        EXPECT_TRUE(
            sameRows({"a.txt:1", "a.txt:3", "bad.txt", "c.txt:1", "e.txt:1", "e.txt:2", "e.txt:3"},
                     captions));
        // A file's hits stay together and in line order.
        const QStringList shown = columnTexts(model, 0);
        EXPECT_EQ(shown.indexOf("a.txt:3"), shown.indexOf("a.txt:1") + 1);
        EXPECT_EQ(shown.indexOf("e.txt:3"), shown.indexOf("e.txt:1") + 2);
        EXPECT_EQ(model->index(int(shown.indexOf("a.txt:3")), 1).data().toString(), "needle two");

        QFile::remove(path("src/bad.txt"));
        search(w, "TWO");
        EXPECT_TRUE(sameRows({"a.txt:3"}, columnTexts(model, 0)));
        search(w, "absent");
        EXPECT_EQ(model->rowCount(), 0);
        search(w, "one");
        EXPECT_TRUE(sameRows({"a.txt:1"}, columnTexts(model, 0)));

        EXPECT_TRUE(checker.KeptTheRules());
        w->close();
    }
}

namespace {
// A tree large enough that its search spans many timer ticks: hits in every tenth file,
// a few files that are skipped between them, and a long file at the end.
class FindLargeTree : public FindResultsTest {
protected:
    void SetUp() override
    {
        FindResultsTest::SetUp();
        const QByteArray filler = QByteArray("some words of filler text\n").repeated(300);
        for (int i = 0; i < 1500; ++i) {
            QByteArray text = filler;
            if (i % 10 == 0)
                text += "the needle " + QByteArray::number(i) + "\n";
            if (i % 300 == 7)
                text += "needle \xff\n";
            write(QStringLiteral("big/d%1/f%2.txt").arg(i % 30).arg(i), text);
        }
        // Last in the walk and long to read, so the search outlasts several ticks of the window
        // however fast the machine is, and the rows before it can show meanwhile.
        write(QStringLiteral("big/zz/tail.txt"), filler.repeated(3000));
    }
    // The grid's captions and texts in row order, as one list.
    static QStringList rows(QAbstractItemModel *model)
    {
        QStringList out;
        for (int r = 0; r < model->rowCount(); ++r)
            out << model->index(r, 0).data().toString() + " "
                       + model->index(r, 1).data().toString();
        return out;
    }
};
} // namespace

TEST_F(FindLargeTree, RowsArriveInWalkOrderWhileTheWindowKeepsHandlingEvents)
{
    TFindInFilesForm *w = ShowFindInFiles(wb->Window(), wb->LocalFileSystem(), path("big"));
    ASSERT_GT(w->Engine().Workers, 0);
    QAbstractItemModel *model = w->DgFiles->model();
    TModelChecker checker(model);
    // Counts the turns of the event loop, and the rows on screen at each, while it runs.
    int turns = 0, turnsWithRows = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (w->PnlTop->isEnabled())
            return;
        ++turns;
        if (model->rowCount() > 0)
            ++turnsWithRows;
    });
    ticker.start(0);
    search(w, "NEEDLE");
    ticker.stop();
    EXPECT_GT(turns, 2) << "the event loop stood still during the search";
    EXPECT_GT(turnsWithRows, 0) << "no row was shown before the search ended";

    // The same rows in the same order as the search without workers.
    TFindEngine stepWise;
    stepWise.Workers = 0;
    ASSERT_TRUE(stepWise.Start(wb->LocalFileSystem(), path("big"), "NEEDLE",
                               ParseExtensions(w->EdtExt->text()), false, true));
    stepWise.Run();
    QStringList expected;
    for (int item : stepWise.Order) {
        if (item >= 0) {
            expected << HitCaption(stepWise.Hits[item]) + " " + HitDisplayText(stepWise.Hits[item]);
        } else {
            const TSkippedFile &skipped = stepWise.Skipped[-1 - item];
            expected << ExtractFileName(skipped.FileName) + " " + skipped.Message;
        }
    }
    EXPECT_EQ(expected.size(), 150 + 5);
    EXPECT_TRUE(sameRows(expected, rows(model)));
    EXPECT_TRUE(checker.KeptTheRules());
}

TEST_F(FindLargeTree, ClosingTheWindowDuringASearchEndsItsWorkers)
{
    TFindInFilesForm *w = ShowFindInFiles(wb->Window(), wb->LocalFileSystem(), path("big"));
    w->EdtText->setText("needle");
    w->BtnFind->click();
    ASSERT_TRUE(w->Engine().Threaded());
    QTest::qWait(20);
    w->close();
    EXPECT_FALSE(w->Engine().Running());
    EXPECT_TRUE(w->PnlTop->isEnabled());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // And when the main window frees its find windows in the middle of a search.
    w = ShowFindInFiles(wb->Window(), wb->LocalFileSystem(), path("big"));
    w->EdtText->setText("needle");
    w->BtnFind->click();
    ASSERT_TRUE(w->Engine().Threaded());
    DestroyFindInFilesWindows();
}

namespace {
// The local disk under another name, standing for the file system of a remote workspace.
class TWorkspaceDisk : public TFilePlugin {
public:
    QString GetURL() override { return QStringLiteral("sftp://ann@host/"); }
};

class FindFolderButton : public FindResultsTest {
protected:
    void SetUp() override
    {
        FindResultsTest::SetUp();
        workspaceFs.KeepAlive = true;
        otherFs.KeepAlive = true;
        Dialogs::SetChooseHandler([this](int, const QString &) {
            ++systemDialogs;
            return path("src");
        });
        TFsOpenDialogForm::SetExecuteHandler([this](TFsChoice choice, TFileSystemPlugin *startFs,
                                                    const QString &startFolder,
                                                    TFileSystemPlugin *&fs, QString &name) {
            asked.push_back({choice, startFs, startFolder});
            if (!answer)
                return false;
            fs = answer->AddRef();
            name = path("src");
            return true;
        });
    }
    void TearDown() override
    {
        // The pages hand their file systems back before these go.
        DestroyFindInFilesWindows();
        wb.reset();
        FindResultsTest::TearDown();
    }
    struct Asked {
        TFsChoice Choice;
        TFileSystemPlugin *StartFs;
        QString StartFolder;
    };
    TWorkspaceDisk workspaceFs, otherFs;
    TFileSystemPlugin *answer = nullptr;
    std::vector<Asked> asked;
    int systemDialogs = 0;
};
} // namespace

TEST_F(FindFolderButton, ChoosesAFolderOnTheWorkspacesFileSystemAndSearchesThere)
{
    write("src/a.txt", "needle\n");
    write("elsewhere/b.txt", "needle\n");
    TFindInFilesForm *w = ShowFindInFiles(wb->Window(), &workspaceFs, path("elsewhere"));

    // Cancel changes nothing.
    w->BtnOpen->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Choice, TFsChoice::Folder);
    EXPECT_EQ(asked[0].StartFs, &workspaceFs);
    EXPECT_EQ(asked[0].StartFolder, path("elsewhere"));
    EXPECT_EQ(w->FileSystem(), &workspaceFs);
    EXPECT_EQ(w->EdtDir->text(), path("elsewhere"));

    // A folder of the same file system stays on it.
    answer = &workspaceFs;
    w->BtnOpen->click();
    EXPECT_EQ(w->FileSystem(), &workspaceFs);
    EXPECT_EQ(w->EdtDir->text(), path("src"));
    EXPECT_EQ(workspaceFs.RefCount, 2) << "the window holds one reference, no more";

    // A folder of another file system: the search runs there.
    answer = &otherFs;
    w->BtnOpen->click();
    EXPECT_EQ(w->FileSystem(), &otherFs);
    EXPECT_EQ(workspaceFs.RefCount, 1);
    EXPECT_EQ(otherFs.RefCount, 2);
    search(w, "needle");
    ASSERT_EQ(w->DgFiles->model()->rowCount(), 1);
    EXPECT_EQ(w->DgFiles->model()->index(0, 0).data().toString(), "a.txt:1");
    w->DgFilesDblClick(0);
    ASSERT_EQ(wb->Pages.size(), 1);
    EXPECT_EQ(wb->Pages[0]->FileSystem, &otherFs);
    EXPECT_EQ(wb->Pages[0]->FileName, path("src/a.txt"));
    EXPECT_EQ(systemDialogs, 0) << "the system's folder dialog knows only the local disk";
}
