// The file dialog over file-system plugins on the offscreen platform: browsing, the three
// kinds of choice, Enter, the context menu, the places, and who holds which reference.
#include "app/uifixture.h"
#include "core/errors.h"
#include "core/translate.h"
#include "files/fsopendialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The local disk under another name, standing for a remote file system the dialog did not
// make itself.
class TOtherDisk : public TFilePlugin {
public:
    // Browsing works as on the local disk; title and URL alone differ, so the dialog gives it a
    // place of its own.
    QString GetTitle() override { return QStringLiteral("other://host"); }
    QString GetURL() override { return QStringLiteral("other://ann@host:1/"); }
};

// What the scripted engine would make: its connection succeeds or fails as the test says.
class TScriptedFake : public TFileSystemPlugin {
public:
    // The counter belongs to the test and is raised here and lowered in the destructor, so it
    // tells how many of these exist. It has to outlive each object.
    explicit TScriptedFake(bool connects, int *alive) : m_connects(connects), m_alive(alive)
    {
        ++*m_alive;
    }
    ~TScriptedFake() override { --*m_alive; }
    // Joins the list of connected file systems on success alone; a failed attempt leaves the list
    // and Connected as they were.
    bool Connect() override
    {
        if (!m_connects)
            return false;
        Connected = true;
        ConnectedFileSystems() << this;
        return true;
    }
    // An empty listing together with Exists saying yes makes any folder an empty one and not a
    // missing one, so the dialog can show "/" without an error.
    TDirList ListDir(const QString &, bool) override { return {}; }
    bool Exists(const QString &) override { return true; }
    QString GetTitle() override { return QStringLiteral("sftp://h"); }

private:
    bool m_connects;
    int *m_alive;
};

class FsOpenDialogUi : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The dialog itself is under test here, not a stand-in for it.
        TFsOpenDialogForm::SetExecuteHandler({});
        // The plugin is a member of the fixture and not a heap object, so giving back references
        // must not delete it. This is set before a dialog can take one.
        local.KeepAlive = true;
        write("work/a.txt", "hello");
        write("work/empty.txt", "");
        write("work/src/inner.cpp", "int x;");
        // Stands in for the input box. Each prompt takes the next text from the queue, and an
        // empty queue answers false, which is how a cancelled prompt looks.
        Dialogs::SetInputHandler([this](const QString &, QString &value) {
            if (inputs.empty())
                return false;
            value = inputs.front();
            inputs.pop_front();
            return true;
        });
    }
    void TearDown() override
    {
        // The dialog goes first, while the plugin it refers to and the handlers it may call are
        // still in place.
        dialog.reset();
        Dialogs::SetInputHandler({});
        SetScriptedFsFactory({});
        TFsOpenDialogForm::SetExecuteHandler({});
        UiFixture::TearDown();
    }
    // A dialog on the work folder, shown as the callers show it (without a nested loop).
    TFsOpenDialogForm *open(int mode, bool save = false, TFileSystemPlugin *fs = nullptr)
    {
        // The new dialog is built before the assignment destroys the old one, so a second open()
        // in a test ends the first dialog. Whatever is wanted from that one has to be read
        // earlier.
        dialog = std::make_unique<TFsOpenDialogForm>(nullptr, &local);
        dialog->Mode = mode;
        dialog->SaveMode = save;
        // The question before overwriting is switched on with saving, so the tests that open files
        // run without it.
        dialog->ConfirmOverwrite = save;
        // Mode and flags are set before the start folder, so the first listing is already made
        // under them. Without a file system given, the dialog starts on the local disk.
        dialog->SetStart(fs ? fs : &local, path("work"));
        dialog->show();
        return dialog.get();
    }
    QStringList shownNames() const
    {
        QStringList out;
        for (int i = 0; i < dialog->lvFiles->topLevelItemCount(); ++i)
            out << dialog->lvFiles->topLevelItem(i)->text(0);
        return out;
    }
    // Gives null for a name that is not shown. The rows are made anew when the folder changes, so
    // tests fetch the item each time and do not keep it.
    QTreeWidgetItem *item(const QString &name) const
    {
        const auto found = dialog->lvFiles->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // A failing ASSERT returns from this helper and not from the test, which then goes on with the
    // old selection.
    void select(const QString &name) const
    {
        QTreeWidgetItem *it = item(name);
        ASSERT_NE(it, nullptr) << name.toStdString();
        dialog->lvFiles->setCurrentItem(it);
    }
    // A cancelled dialog is hidden as well, so the result has to be checked together with the
    // visibility.
    bool accepted() const { return dialog->result() == QDialog::Accepted && !dialog->isVisible(); }

    // Declared ahead of the dialog because members are destroyed in reverse order: the dialog must
    // go before the plugin it refers to.
    TFilePlugin local;
    std::unique_ptr<TFsOpenDialogForm> dialog;
    std::deque<QString> inputs;
};

} // namespace

TEST_F(FsOpenDialogUi, BrowsesIntoAFolderAndBackWithTheUpRow)
{
    open(fdmFiles);
    EXPECT_EQ(dialog->EdtPath->text(), path("work") + "/");
    EXPECT_EQ(shownNames(), (QStringList{"..", "src", "a.txt", "empty.txt"}));
    // The file has 0 bytes, and the size text counts whole kilobytes plus one.
    EXPECT_EQ(item("empty.txt")->text(2), "1 Kb");
    EXPECT_EQ(item("src")->text(2), QString()) << "folders show no size";
    EXPECT_FALSE(item("a.txt")->text(1).isEmpty()) << "files show their date";

    dialog->lvFilesDblClick(item("src"));
    EXPECT_EQ(dialog->EdtPath->text(), path("work/src") + "/");
    EXPECT_EQ(shownNames(), (QStringList{"..", "inner.cpp"}));

    // The up row leads to the parent and not into a folder called "..", so the path edit shows the
    // plain parent path again.
    dialog->lvFilesDblClick(item(".."));
    EXPECT_EQ(dialog->EdtPath->text(), path("work") + "/");
    EXPECT_EQ(shownNames(), (QStringList{"..", "src", "a.txt", "empty.txt"}));
    // Moving through folders must keep the box of places in step with DriveIndex.
    EXPECT_EQ(dialog->cbxDrive->currentText(), dialog->Places()[dialog->DriveIndex].Text);
}

TEST_F(FsOpenDialogUi, TypingAPathListsItOnlyOnceItEndsInTheSeparator)
{
    open(fdmFiles);
    // While a name is half typed the old rows are taken away, since they would belong to another
    // folder than the one in the edit.
    dialog->EdtPath->setText(path("work/sr"));
    EXPECT_EQ(shownNames(), QStringList());
    dialog->EdtPath->setText(path("work/src/"));
    EXPECT_EQ(shownNames(), (QStringList{"..", "inner.cpp"}));
    // The closing separator makes this a finished path, so now the missing folder is reported. The
    // up row stays as a way out.
    dialog->EdtPath->setText(path("work/gone/"));
    EXPECT_EQ(shownNames(), QStringList{".."});
    EXPECT_TRUE(dialog->LblStatus->isVisibleTo(dialog.get()));
    EXPECT_TRUE(dialog->LblStatus->text().contains(path("work/gone/")));
}

TEST_F(FsOpenDialogUi, ChoosingAFileByClickThenOkOrByDoubleClick)
{
    open(fdmFiles);
    // With an empty file edit OK has nothing to return in this mode, and the dialog has to stay
    // open.
    dialog->BtnOK->click();
    EXPECT_FALSE(accepted()) << "nothing chosen yet";
    // Selecting a folder while choosing files leaves the file edit empty, so OK could not return
    // the folder by mistake.
    select("src");
    EXPECT_EQ(dialog->EdtFile->text(), QString()) << "a folder is no file";
    select("a.txt");
    EXPECT_EQ(dialog->EdtFile->text(), "a.txt");
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/a.txt")});

    open(fdmFiles);
    // For a file the double click does the work of selecting and OK together; for a folder it
    // would open it.
    dialog->lvFilesDblClick(item("empty.txt"));
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/empty.txt")});
}

TEST_F(FsOpenDialogUi, SavingAsksBeforeOverwritingAndStaysOpenOnNo)
{
    open(fdmFiles, true);
    dialog->SetFileName("a.txt");
    answers = {QMessageBox::No};
    dialog->BtnOK->click();
    EXPECT_FALSE(accepted());
    ASSERT_EQ(questions.size(), 1u);
    // The question names the file as it is in the edit, without its folder.
    EXPECT_EQ(questions[0], TranslateFmt("ask_overwrite", {"a.txt"}));
    EXPECT_TRUE(questions[0].contains("a.txt"));

    answers = {QMessageBox::Yes};
    // The refusal left the name in the edit, so a second OK asks again and can go through.
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/a.txt")});
    EXPECT_EQ(read("work/a.txt"), "hello") << "the dialog only chooses";

    // Drops the questions asked so far, so that the check at the end speaks for the new file
    // alone.
    questions.clear();
    open(fdmFiles, true);
    dialog->SetFileName("new.txt");
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/new.txt")});
    EXPECT_TRUE(questions.empty());
}

TEST_F(FsOpenDialogUi, FolderModeGivesTheFolderShownOrTheSelectedOne)
{
    open(fdmFolder);
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    // The path edit shows the folder with its closing separator; the result comes without it.
    EXPECT_EQ(dialog->Selected, QStringList{path("work")});

    open(fdmFolder);
    // Here a selected folder does fill the file edit, unlike in the mode for files, and OK then
    // returns that folder and not the one shown.
    select("src");
    EXPECT_EQ(dialog->EdtFile->text(), "src");
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/src")});
}

TEST_F(FsOpenDialogUi, EnterInEitherEditActsAsOkAndInTheListOpensTheRow)
{
    open(fdmFiles);
    dialog->EdtFile->setText("a.txt");
    QTest::keyClick(dialog->EdtFile, Qt::Key_Return);
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/a.txt")});

    // Setting the text already lists "src", so Enter accepts the folder now shown. Key_Enter is
    // the key on the number pad and has to act like Key_Return.
    open(fdmFolder);
    dialog->EdtPath->setText(path("work/src/"));
    QTest::keyClick(dialog->EdtPath, Qt::Key_Enter);
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("work/src")});

    open(fdmFiles);
    select("src");
    // In the list Enter belongs to the row: it opens the folder, and the dialog must not take it
    // for OK as well.
    QTest::keyClick(dialog->lvFiles, Qt::Key_Return);
    EXPECT_FALSE(accepted());
    EXPECT_EQ(dialog->EdtPath->text(), path("work/src") + "/");
}

// A typed path to a file is accepted at once, while one to a folder just moves the dialog there
// and empties the file edit. When a folder is wanted, a typed file shows its folder and leaves its
// short name in the edit. A path that is not found changes neither folder nor edit, so it can be
// corrected.
TEST_F(FsOpenDialogUi, ATypedPathShowsItsFolderOrChoosesItsFile)
{
    write("else/hello.c", "int x;");
    const struct {
        const char *what;
        int mode;
        bool save;
        QString typed;
        QStringList selected; // empty: the dialog stays open
        QString shownFolder; // the path edit afterwards
        QString fileEdit; // the file edit afterwards
    } cases[] = {
        {"a full path to a file",
         fdmFiles,
         false,
         path("else/hello.c"),
         {path("else/hello.c")},
         "",
         ""},
        {"a path relative to the folder shown",
         fdmFiles,
         false,
         "src/inner.cpp",
         {path("work/src/inner.cpp")},
         "",
         ""},
        {"up and across", fdmFiles, false, "../else/hello.c", {path("else/hello.c")}, "", ""},
        {"a full path to a folder", fdmFiles, false, path("else"), {}, path("else") + "/", ""},
        {"a relative folder", fdmFolder, false, "src/", {}, path("work/src") + "/", ""},
        {"a file while choosing a folder",
         fdmFolder,
         false,
         path("else/hello.c"),
         {},
         path("else") + "/",
         "hello.c"},
        {"a folder while saving", fdmFiles, true, path("else"), {}, path("else") + "/", ""},
        {"a new file while saving",
         fdmFiles,
         true,
         "src/new.cpp",
         {path("work/src/new.cpp")},
         "",
         ""},
        {"nothing there",
         fdmFiles,
         false,
         path("else/gone.c"),
         {},
         path("work") + "/",
         path("else/gone.c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new dialog on the work folder, which the relative paths count from:
        // "../else/hello.c" goes up from "work" and into "else".
        open(c.mode, c.save);
        dialog->EdtFile->setText(c.typed);
        QTest::keyClick(dialog->EdtFile, Qt::Key_Return);
        // Once the dialog is accepted its edits no longer matter, so just the cases that stay open
        // go on to compare them.
        if (!c.selected.isEmpty()) {
            ASSERT_TRUE(accepted());
            EXPECT_EQ(dialog->Selected, c.selected);
            continue;
        }
        EXPECT_FALSE(accepted());
        EXPECT_EQ(dialog->EdtPath->text(), c.shownFolder);
        EXPECT_EQ(dialog->EdtFile->text(), c.fileEdit);
    }
    // This looks at the dialog the loop left open, so the case that is not found has to remain the
    // last in the table.
    EXPECT_TRUE(dialog->LblStatus->isVisibleTo(dialog.get())) << "the last one was not found";
    EXPECT_TRUE(dialog->LblStatus->text().contains(path("else/gone.c")));
    EXPECT_TRUE(questions.empty());

    // The folder shown is then chosen with OK; a file typed in full asks before it is replaced.
    open(fdmFolder);
    dialog->EdtFile->setText(path("else"));
    // The first click shows the typed folder and empties the file edit; the second accepts the
    // folder now shown.
    dialog->BtnOK->click();
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("else")});

    open(fdmFiles, true);
    dialog->EdtFile->setText(path("else/hello.c"));
    answers = {QMessageBox::Yes};
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    EXPECT_EQ(dialog->Selected, QStringList{path("else/hello.c")});
    // No question had been asked up to this point, so this one came from the full path: typing it
    // does not get round the overwrite question.
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(FsOpenDialogUi, LocksOfOpenFilesAreNotListedButAUsersLockFilesAre)
{
    // The length of 28 keeps the zero byte after the 27 characters. "a.txt" lies beside it, which
    // makes this the lock of a listed file.
    write("work/a.txt.lock", QByteArray("ann@box 2024-01-31 09:05:00\0", 28));
    write("work/Cargo.lock", "version = 3\n");
    open(fdmFiles);
    // "Cargo.lock" stands between "a.txt" and "empty.txt", so the names are sorted without regard
    // to case; by character codes the capital would come first.
    EXPECT_EQ(shownNames(), (QStringList{"..", "src", "a.txt", "Cargo.lock", "empty.txt"}));
}

TEST_F(FsOpenDialogUi, ContextMenuCreatesRenamesAndDeletesWithClearMessagesOnFailure)
{
    open(fdmFiles);
    inputs = {"made"};
    dialog->mnuNewFolderClick();
    EXPECT_TRUE(QFileInfo(path("work/made")).isDir());
    // The folder is on the disk and also in the list, so the dialog has to list again after
    // creating it.
    EXPECT_NE(item("made"), nullptr);

    select("a.txt");
    // A new name with path parts would move the file out of the folder. It has to be refused with
    // one message, and the file stays where it was.
    inputs = {"../escaped.txt"};
    dialog->mnuRenameClick();
    EXPECT_TRUE(exists("work/a.txt"));
    EXPECT_FALSE(exists("escaped.txt"));
    ASSERT_EQ(messages.size(), 1u);

    select("a.txt");
    inputs = {"b.txt"};
    dialog->mnuRenameClick();
    EXPECT_TRUE(exists("work/b.txt"));
    EXPECT_NE(item("b.txt"), nullptr);

    messages.clear();
    // Starts from an empty selection, so that exactly the two items below are deleted.
    dialog->lvFiles->clearSelection();
    item("b.txt")->setSelected(true);
    item("src")->setSelected(true); // not empty: Delete refuses it
    answers = {QMessageBox::Yes};
    dialog->mnuDeleteClick();
    // A folder that cannot be deleted must not stop the others: "b.txt" goes, and "src" gives one
    // message with its full path.
    EXPECT_FALSE(exists("work/b.txt"));
    EXPECT_TRUE(exists("work/src/inner.cpp"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(path("work/src"))) << messages[0].toStdString();
    EXPECT_EQ(item("b.txt"), nullptr) << "listed again";
}

TEST_F(FsOpenDialogUi, ReferencesAfterCancelAndAfterOk)
{
    TOtherDisk other;
    // This object lives on the stack, so the dialog's releases must not delete it.
    other.KeepAlive = true;
    const int localBefore = local.RefCount;
    open(fdmFiles, false, &other);
    // One reference is the test's own; whatever is above it is held by the open dialog.
    EXPECT_GT(other.RefCount, 1);
    EXPECT_EQ(dialog->cbxDrive->currentText(), "other://host");
    dialog->BtnCancel->click();
    dialog.reset();
    // Back to the test's single reference. A cancelled dialog must return what it took, on the
    // local disk as well.
    EXPECT_EQ(other.RefCount, 1);
    EXPECT_EQ(local.RefCount, localBefore);

    open(fdmFiles, false, &other);
    select("a.txt");
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    // Taking the file system passes the dialog's reference to the caller, so destroying the dialog
    // afterwards must not release it again.
    EXPECT_EQ(dialog->TakeFileSystem(), &other);
    dialog.reset();
    EXPECT_EQ(other.RefCount, 2) << "the caller owns the dialog's reference";
    EXPECT_EQ(local.RefCount, localBefore);
    // Gives back the reference taken over above, so that the last part starts from a count of 1
    // again.
    other.Release();

    // OK without taking it: the dialog gives it back itself.
    open(fdmFolder, false, &other);
    dialog->BtnOK->click();
    ASSERT_TRUE(accepted());
    dialog.reset();
    EXPECT_EQ(other.RefCount, 1);
}

TEST_F(FsOpenDialogUi, ExecuteHandsTheChosenFileSystemToTheCallerWithAReference)
{
    TOtherDisk other;
    other.KeepAlive = true;
    // Execute does not return until its dialog closes, so the click is queued beforehand and runs
    // in the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<TFsOpenDialogForm *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->SaveMode);
        EXPECT_EQ(d->EdtFile->text(), "start.txt");
        d->BtnOK->click();
    });
    TFileSystemPlugin *chosen = nullptr;
    QString name;
    // "start.txt" does not exist in the folder, so the click on OK is accepted without an
    // overwrite question.
    ASSERT_TRUE(TFsOpenDialogForm::Execute(TFsChoice::SaveFile, &other, path("work"), chosen, name,
                                           nullptr, "start.txt"));
    EXPECT_EQ(chosen, &other);
    EXPECT_EQ(name, path("work/start.txt"));
    EXPECT_EQ(other.RefCount, 2);
    // The next call writes to the same variable, so this reference has to be released before the
    // pointer is lost.
    chosen->Release();

    QTimer::singleShot(0, [] {
        if (QWidget *d = QApplication::activeModalWidget())
            QTest::keyClick(d, Qt::Key_Escape);
    });
    // Both output values still hold the first result here; a cancelled dialog must clear them and
    // hand out no reference.
    EXPECT_FALSE(
        TFsOpenDialogForm::Execute(TFsChoice::OpenFile, &other, path("work"), chosen, name));
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(name, QString());
    EXPECT_EQ(other.RefCount, 1);
}

TEST_F(FsOpenDialogUi, DefinitionPlaceWithoutTheScriptedEngineSaysSoAndGoesBack)
{
    write("shadow/sftp.xml", "<fs defaultport=\"22\"/>");
    open(fdmFiles);
    dialog->SetDefinitionsFolder(path("shadow"));
    // Read after the definitions folder is set, since that changes the list of places the index
    // refers to.
    const int before = dialog->DriveIndex;
    ASSERT_EQ(dialog->cbxDrive->itemText(dialog->cbxDrive->count() - 1), "sftp://");
    // Changing the index acts like a choice by the user. Nothing can make the file system here, so
    // the dialog returns to the place, plugin and folder it had and gives one message.
    dialog->cbxDrive->setCurrentIndex(dialog->cbxDrive->count() - 1);
    EXPECT_EQ(dialog->cbxDrive->currentIndex(), before);
    EXPECT_EQ(dialog->DriveIndex, before);
    EXPECT_EQ(dialog->FileSystem, &local);
    EXPECT_EQ(dialog->EdtPath->text(), path("work") + "/");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("sftp://"));
    EXPECT_TRUE(messages[0].contains(Translate("not_available")));
}

TEST_F(FsOpenDialogUi, DefinitionPlaceConnectsOncePerSuccessfulChoice)
{
    write("shadow/sftp.xml", "<fs defaultport=\"22\"/>");
    int alive = 0;
    // One outcome for each connection attempt. The factory takes the front one each time, so a
    // surplus attempt would find the queue empty.
    std::deque<bool> connects = {true, false, true};
    SetScriptedFsFactory([&](const QString &, const TFsUrl &) {
        const bool ok = connects.front();
        connects.pop_front();
        return new TScriptedFake(ok, &alive);
    });
    open(fdmFiles);
    dialog->SetDefinitionsFolder(path("shadow"));
    // Taken once and used for all three attempts: places added for new connections must not move
    // the definition's entry.
    const int definition = dialog->cbxDrive->count() - 1;

    dialog->cbxDrive->setCurrentIndex(definition);
    EXPECT_EQ(dialog->cbxDrive->currentText(), "sftp://h");
    EXPECT_EQ(dialog->EdtPath->text(), "/");
    // The connection got a place of its own, which is now the current one. The definition's entry
    // remains and can be chosen again.
    const int firstConnection = dialog->DriveIndex;
    TFileSystemPlugin *first = dialog->FileSystem;

    dialog->cbxDrive->setCurrentIndex(definition); // this connection fails
    // After a failed attempt the dialog returns to the place before it, here the first connection
    // and not the local disk.
    EXPECT_EQ(dialog->DriveIndex, firstConnection);
    EXPECT_EQ(dialog->FileSystem, first);
    EXPECT_EQ(alive, 1) << "the failed one is freed";

    dialog->cbxDrive->setCurrentIndex(definition);
    // The first and third attempts succeeded; the failed one must not be kept among the file
    // systems the dialog has to give back.
    EXPECT_EQ(dialog->CreatedFileSystems.size(), 2);
    EXPECT_EQ(alive, 2);
    EXPECT_EQ(dialog->cbxDrive->itemText(firstConnection), "sftp://h")
        << "the first connection stays selectable";

    // Choosing an existing connection uses it again. The outcomes are used up by now, so a further
    // attempt could not be served.
    dialog->cbxDrive->setCurrentIndex(firstConnection);
    EXPECT_EQ(dialog->FileSystem, first);
    dialog->EdtFile->setText("x");
    dialog->BtnCancel->click();
    // The dialog has to go inside the test: its file systems count down the local variable alive,
    // which no longer exists when TearDown runs.
    dialog.reset();
    EXPECT_EQ(alive, 0) << "closing gives back what the dialog connected";
    EXPECT_TRUE(ConnectedFileSystems().isEmpty());
}
