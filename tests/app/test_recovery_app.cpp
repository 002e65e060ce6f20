// Unsaved edits across an end by signal, a kill and a crash: the real program ended by real
// signals, then the next start in this process (offer, restore, stale locks); the window's
// copies while pages are edited, saved and closed; the offer dialog itself.
#include "uifixture.h"
#include "app/recoverydialog.h"
#include "core/errors.h"
#include "core/settings.h"
#include "designer/celleditors.h"
#include "designer/componentsets.h"
#include "designer/visualeditor.h"
#include "files/recovery.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <csignal>
#include <sys/stat.h>

namespace {
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class RecoveryUi : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        m_oldState = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", m_state.path().toUtf8());
        // The offer answers with Choices (Restore for each when empty) and records what it saw.
        TRecoveryDialog::SetExecuteHandler(
            [this](const QList<TRecoveryOffer> &o, QList<TRecoveryChoice> &c) {
                offers = o;
                c = choices;
                while (c.size() < o.size())
                    c << TRecoveryChoice::Restore;
                return true;
            });
    }
    void TearDown() override
    {
        TRecoveryDialog::SetExecuteHandler({});
        UiFixture::TearDown();
        qputenv("XDG_STATE_HOME", m_oldState);
    }
    QString folder() const { return m_state.path() + "/velmora/recovery"; }
    // A run that ended before this one, though it had this process's id.
    static TInstanceIdentity earlierRun()
    {
        TInstanceIdentity earlier = TInstanceIdentity::Current();
        earlier.Id = QStringLiteral("earlier");
        earlier.Start = QStringLiteral("another-boot:1");
        return earlier;
    }
    QStringList filesIn(const char *pattern) const
    {
        return QDir(folder()).entryList({QString::fromLatin1(pattern)}, QDir::Files);
    }
    // The copies in the folder, by the file they are for.
    QMap<QString, QString> copiedTexts() const
    {
        QMap<QString, QString> texts;
        for (const TRecoveryCopy &c : TRecoveryStore(folder()).ListCopies())
            texts.insert(QFileInfo(c.Info.FileName).fileName(),
                         TRecoveryStore::ReadCopyText(c.Path));
        return texts;
    }

    // The real program on this test's settings and state folders; Typed goes into the page in
    // front, and "typed" comes on its output once it is there.
    std::unique_ptr<TProcess> startProgram(const QStringList &files, const QString &typed = {})
    {
        auto p = std::make_unique<TProcess>();
        p->setProgram(QStringLiteral(VELMORA_PATH));
        p->setArguments(files);
        p->setMergeChannels(false);
        QStringList env{"QT_QPA_PLATFORM=offscreen", "LC_ALL=en_US.UTF-8",
                        "XDG_CONFIG_HOME=" + m_config.path(), "XDG_STATE_HOME=" + m_state.path()};
        if (!typed.isEmpty())
            env << "VELMORA_TEST_TYPE=" + typed;
        p->setEnvironment(env);
        EXPECT_TRUE(p->start()) << p->errorText().toStdString();
        if (!typed.isEmpty()) {
            QByteArray out;
            EXPECT_TRUE(p->waitForOutput(kWaitBoundMs, out,
                                         [](const QByteArray &b) { return b.contains("typed"); }))
                << out.toStdString() << p->readAvailableError().toStdString();
        }
        return p;
    }

    QTemporaryDir m_state;
    QByteArray m_oldState;
    QList<TRecoveryOffer> offers;
    QList<TRecoveryChoice> choices;
};
} // namespace

TEST_F(RecoveryUi, AnEndRequestKeepsTheTypedTextLeavesNoLockAndTheNextStartRestoresIt)
{
    const struct {
        int signal;
        const char *file;
    } requests[] = {{SIGTERM, "term.txt"}, {SIGHUP, "hup.txt"}, {SIGINT, "int.txt"}};
    write("plain.txt", "never touched\n");
    // From the second run on, the copies of the runs before are offered at start: the request
    // then comes while that question is open, as a logout may.
    for (const auto &r : requests) {
        SCOPED_TRACE(r.file);
        const QString file = QString::fromLatin1(r.file);
        write(file, "on disk\n");
        auto program = startProgram({path("plain.txt"), path(file)}, "typed ");
        ASSERT_TRUE(exists(file + ".lock"));
        ::kill(pid_t(program->pid()), r.signal);
        ASSERT_TRUE(program->waitFinished(kWaitBoundMs));
        EXPECT_EQ(program->result().kind, TProcessResult::NormalExit)
            << program->result().errorText.toStdString();
        EXPECT_EQ(program->exitCode(), 0) << program->readAvailableError().toStdString();
        EXPECT_FALSE(exists(file + ".lock"));
        EXPECT_FALSE(exists("plain.txt.lock"));
        EXPECT_TRUE(filesIn("*.instance").isEmpty()) << "every lock was given back";
        EXPECT_EQ(read(file), "on disk\n") << "the user's file is never written by itself";
        // The settings were written as at a close: the pages come back next time.
        QFile settings(SettingsFileName());
        ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
        EXPECT_TRUE(settings.readAll().contains(QFile::encodeName(path(file))));
    }
    // One copy per typed page, none of the page nobody typed into, for the user's eyes only.
    const QMap<QString, QString> texts = copiedTexts();
    EXPECT_EQ(texts, (QMap<QString, QString>{{"term.txt", "typed on disk\n"},
                                             {"hup.txt", "typed on disk\n"},
                                             {"int.txt", "typed on disk\n"}}));
    EXPECT_EQ(modeOf(folder()), 0700);
    for (const QString &copy : filesIn("*.copy"))
        EXPECT_EQ(modeOf(folder() + "/" + copy), 0600) << copy.toStdString();

    // The next start offers the three, oldest first, and restores them as modified pages.
    createForm();
    form->OfferRecovery();
    ASSERT_EQ(offers.size(), 3);
    EXPECT_EQ(offers[0].FileName, path("term.txt"));
    EXPECT_EQ(offers[0].Size, QByteArray("typed on disk\n").size());
    EXPECT_EQ(offers[0].Note, "");
    EXPECT_TRUE(questions.empty()) << "no lock of the ended runs is left to ask about";
    for (const auto &r : requests) {
        SCOPED_TRACE(r.file);
        int index = -1;
        for (int i = 1; i < form->Pages().size(); ++i)
            if (form->Pages()[i]->FileName == path(r.file))
                index = i;
        ASSERT_GE(index, 1);
        EXPECT_EQ(form->Pages()[index]->Editor->text(), "typed on disk\n");
        EXPECT_TRUE(form->Pages()[index]->Modified);
        EXPECT_EQ(read(r.file), "on disk\n");
    }
    // The copies now belong to this run; saving one or closing it unsaved lets it go.
    form->Recovery()->WaitForWrites();
    EXPECT_EQ(copiedTexts().size(), 3);
    for (const TRecoveryCopy &c : TRecoveryStore(folder()).ListCopies())
        EXPECT_EQ(c.Info.Writer.Id, form->Recovery()->Self().Id);
    form->SavePage(1);
    EXPECT_EQ(read("term.txt"), "typed on disk\n");
    answers.push_back(QMessageBox::No);
    EXPECT_EQ(form->CloseTab(2, true), TCloseResult::ClosedUnsaved);
    form->Recovery()->WaitForWrites();
    EXPECT_EQ(copiedTexts().keys(), QStringList{"int.txt"});
    EXPECT_EQ(read("hup.txt"), "on disk\n");
}

TEST_F(RecoveryUi, AfterAKillTheNextStartRemovesOnlyThatRunsLocksAndOffersOnlyItsCopies)
{
    for (const char *name : {"a.txt", "b.txt", "c.txt"})
        write(name, "on disk\n");
    auto killed = startProgram({path("b.txt"), path("a.txt")}, "lost ");
    // The copy comes a pause after the typing; the registry of locks before it.
    ASSERT_TRUE(waitUntil([&] { return copiedTexts().contains("a.txt"); }));
    auto running = startProgram({path("c.txt")}, "live ");
    ASSERT_TRUE(waitUntil([&] { return copiedTexts().contains("c.txt"); }));
    // Someone else's lock where the killed run's was.
    const QByteArray foreign("bob@far 2024-01-31 09:05:00\0", 28);
    write("b.txt.lock", foreign);
    killed->kill();
    ASSERT_TRUE(killed->waitFinished(kWaitBoundMs));
    EXPECT_TRUE(exists("a.txt.lock"));

    choices = {TRecoveryChoice::Discard};
    createForm();
    EXPECT_FALSE(exists("a.txt.lock")) << "the killed run's own lock";
    EXPECT_EQ(read("b.txt.lock"), foreign);
    EXPECT_TRUE(exists("c.txt.lock")) << "the lock of a run that still runs";
    EXPECT_EQ(filesIn("*.instance").size(), 1) << "the killed run's registry is gone";
    form->OfferRecovery();
    ASSERT_EQ(offers.size(), 1);
    EXPECT_EQ(offers[0].FileName, path("a.txt"));
    EXPECT_EQ(copiedTexts(), (QMap<QString, QString>{{"c.txt", "live on disk\n"}}));
    EXPECT_EQ(form->Pages().size(), 1) << "a discarded copy opens nothing";

    ::kill(pid_t(running->pid()), SIGTERM);
    ASSERT_TRUE(running->waitFinished(kWaitBoundMs));
    EXPECT_FALSE(exists("c.txt.lock"));
}

TEST_F(RecoveryUi, TheOfferSaysWhatBecameOfEachFileAndRestoresIntoAGoneOne)
{
    // Copies of an earlier process that had this process's id.
    const TInstanceIdentity earlier = earlierRun();
    const TRecoveryStore store(folder());
    const struct {
        const char *file;
        bool changedSince;
        bool gone;
        const char *note;
    } cases[] = {
        {"same.txt", false, false, ""},
        {"changed.txt", true, false, "The file changed on disk since these edits began."},
        {"gone.txt", false, true,
         "The file no longer exists; restoring opens the kept text, which reaches the disk when "
         "you save."},
    };
    int serial = 0;
    for (const auto &c : cases) {
        write(c.file, "on disk\n");
        const QFileInfo file(path(c.file));
        TCopyInfo info;
        info.Writer = earlier;
        info.Url = QStringLiteral("file://");
        info.FileName = path(c.file);
        info.Encoding = QStringLiteral("utf-8");
        info.Time = QDateTime::currentDateTimeUtc().addSecs(++serial);
        info.DiskTime = file.lastModified().toMSecsSinceEpoch() - (c.changedSince ? 5000 : 0);
        info.DiskSize = file.size();
        store.WriteCopy(store.CopyPath(earlier.Id, serial), info,
                        QByteArray("kept text of ") + c.file);
        if (c.gone)
            QFile::remove(path(c.file));
    }
    createForm();
    form->OfferRecovery();
    ASSERT_EQ(offers.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(offers[i].FileName, path(cases[i].file));
        EXPECT_EQ(offers[i].Note, cases[i].note);
        EXPECT_TRUE(form->Pages()[i + 1]->Modified);
        EXPECT_EQ(form->Pages()[i + 1]->Editor->text(),
                  QStringLiteral("kept text of ") + cases[i].file);
    }
    EXPECT_EQ(read("gone.txt"), "") << "made anew, empty: the kept text waits for a save";
    EXPECT_EQ(read("changed.txt"), "on disk\n");
}

TEST_F(RecoveryUi, ACopyFollowsThePageUntilItIsSavedOrClosedWithoutSaving)
{
    createForm();
    form->Recovery()->SetDelays(10, 200);
    write("a.txt", "alpha\n");
    write("b.txt", "beta\n");
    TEditorBaseFrame *a = open("a.txt");
    TEditorBaseFrame *b = open("b.txt");
    ASSERT_TRUE(a && b);
    const QString copyA = form->Recovery()->CopyPathOf(a);
    const QString copyB = form->Recovery()->CopyPathOf(b);
    auto holds = [&](const QString &copy, const QString &text) {
        return waitUntil([&] {
            form->Recovery()->WaitForWrites();
            return QFileInfo::exists(copy) && TRecoveryStore::ReadCopyText(copy) == text;
        });
    };
    auto gone = [&](const QString &copy) {
        form->Recovery()->WaitForWrites();
        return !QFileInfo::exists(copy);
    };

    a->Editor->insert("1");
    ASSERT_TRUE(holds(copyA, "1alpha\n"));
    form->Recovery()->WriteNow();
    EXPECT_TRUE(gone(copyB)) << "an unmodified page has no copy";
    // Undone back to the file's text, the page needs no copy any more.
    a->Editor->undo();
    EXPECT_FALSE(a->Modified);
    EXPECT_TRUE(gone(copyA));
    a->Editor->insert("2");
    ASSERT_TRUE(holds(copyA, "2alpha\n"));
    form->SavePage(1);
    EXPECT_TRUE(gone(copyA));

    // Closing the window and cancelling keeps the copies; closing without saving drops them.
    a->Editor->insert("3");
    b->Editor->insert("4");
    ASSERT_TRUE(holds(copyA, "32alpha\n"));
    ASSERT_TRUE(holds(copyB, "4beta\n"));
    answers = {QMessageBox::No, QMessageBox::Cancel};
    form->show();
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(gone(copyA)) << "answered No, but the closing was cancelled";
    EXPECT_FALSE(gone(copyB));
    answers = {QMessageBox::No, QMessageBox::No};
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(gone(copyA));
    EXPECT_TRUE(gone(copyB));
    EXPECT_EQ(read("a.txt"), "2alpha\n");
}

TEST_F(RecoveryUi, ACopyThatCannotBeWrittenIsToldOnceWhileTypingGoesOn)
{
    createForm();
    form->Recovery()->SetDelays(10, 200);
    write("a.txt", QByteArray(8000, 'x'));
    TEditorBaseFrame *a = open("a.txt");
    ASSERT_TRUE(a);
    {
        TFileSizeLimit limit(4096);
        a->Editor->insert("1");
        ASSERT_TRUE(waitUntil([&] { return !messages.empty(); }));
        a->Editor->insert("2");
        form->Recovery()->WriteNow();
        QTest::qWait(50);
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(form->Recovery()->CopyPathOf(a))) << messages[0].toStdString();
    EXPECT_EQ(a->Editor->text().left(2), "21");
    form->Recovery()->WriteNow();
    EXPECT_EQ(TRecoveryStore::ReadCopyText(form->Recovery()->CopyPathOf(a)), a->Editor->text());
}

TEST_F(RecoveryUi, TheDialogShowsEachCopyAndGivesBackTheChoices)
{
    const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 0));
    TRecoveryDialog dialog({{path("a.txt"), when, 2048, ""},
                            {path("b.txt"), when, 10, "The file changed on disk since."}});
    ASSERT_EQ(dialog.LstCopies->topLevelItemCount(), 2);
    QTreeWidgetItem *row = dialog.LstCopies->topLevelItem(1);
    EXPECT_EQ(row->text(0), path("b.txt"));
    EXPECT_EQ(row->text(1), "2024-01-31 09:05:00");
    EXPECT_EQ(row->text(2), QLocale().formattedDataSize(10));
    EXPECT_EQ(row->text(3), "The file changed on disk since.");
    EXPECT_EQ(dialog.Choices(),
              (QList<TRecoveryChoice>{TRecoveryChoice::Restore, TRecoveryChoice::Restore}));
    auto *combo = qobject_cast<QComboBox *>(dialog.LstCopies->itemWidget(row, 4));
    ASSERT_TRUE(combo);
    combo->setCurrentIndex(combo->findText("Discard"));
    dialog.SetChoice(0, TRecoveryChoice::Later);
    dialog.open();
    dialog.BtnOk->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Choices(),
              (QList<TRecoveryChoice>{TRecoveryChoice::Later, TRecoveryChoice::Discard}));
}

// A designed form has no editor text: its copy is the form file's text, written as the form
// changes and dropped when it is saved; the next start puts the kept form back, modified.
TEST_F(RecoveryUi, ADesignedFormIsCopiedAsItsFormTextAndRestored)
{
    RegisterDesignerPage();
    SetComponentSetsFolder(QStringLiteral(FIXTURES_DIR "/../../data/componentsets"));
    createForm();
    form->Recovery()->SetDelays(10, 200);
    auto *designer = qobject_cast<TVisualEditorFrame *>(
        form->OpenPage(form->LocalFileSystem()->AddRef(), path("Shop.vform"),
                       TOpenOptions{true, QStringLiteral("Java Swing"), ".vform", true}));
    ASSERT_TRUE(designer);
    ASSERT_FALSE(designer->Modified);
    const QByteArray empty = read("Shop.vform");
    const QString copy = form->Recovery()->CopyPathOf(designer);
    auto holds = [&](const char *part) {
        return waitUntil([&] {
            form->Recovery()->WaitForWrites();
            return QFileInfo::exists(copy) && TRecoveryStore::ReadCopyText(copy).contains(part);
        });
    };
    TVisualInstance *button = designer->AddInstance(designer->CurrentSet()->Find("JButton"),
                                                    designer->Root(), 20, 20);
    // The caption typed into its cell, as the user does.
    const int captionRow =
        int(button->Component->Properties.indexOf(button->Component->FindProperty("caption"))) + 1;
    designer->SelectGridRow(captionRow);
    auto *cell = qobject_cast<TCellEditor *>(designer->CellEditor);
    ASSERT_TRUE(cell && cell->Edit());
    cell->Edit()->setText("Pay now");
    designer->CommitCellEditor();
    ASSERT_EQ(button->GetProperty("caption"), "Pay now");
    ASSERT_TRUE(holds("JButton"));
    // A later change of the still modified form reaches the copy too.
    designer->AddInstance(designer->CurrentSet()->Find("JLabel"), designer->Root(), 20, 80);
    ASSERT_TRUE(holds("JLabel"));
    EXPECT_TRUE(TRecoveryStore::ReadCopyText(copy).contains("Pay now"));
    const QString kept = TRecoveryStore::ReadCopyText(copy);
    EXPECT_FALSE(read("Shop.vform").contains("JButton")) << "the file itself is not written";

    // Saved, the copy goes; changed again, it comes back.
    form->SavePage(1);
    form->Recovery()->WaitForWrites();
    EXPECT_FALSE(QFileInfo::exists(copy));

    // Kept by a run that ended: the next start opens the form with the kept instances, from
    // the copy alone when the file went away meanwhile. A copy that is no form is told and
    // stays for another start.
    const TInstanceIdentity earlier = earlierRun();
    const TRecoveryStore store(folder());
    const struct {
        const char *file;
        bool onDisk;
        QByteArray copied;
    } cases[] = {
        {"Old.vform", true, kept.toUtf8()},
        {"Gone.vform", false, kept.toUtf8()},
        {"Broken.vform", false, "<objects componentset=\"Java Swing\"><object"},
    };
    int serial = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        TCopyInfo info;
        info.Writer = earlier;
        info.Url = QStringLiteral("file://");
        info.FileName = path(c.file);
        info.Encoding = QStringLiteral("utf-8");
        info.Time = QDateTime::currentDateTimeUtc();
        if (c.onDisk)
            write(c.file, empty);
        const QString copyPath = store.CopyPath(earlier.Id, ++serial);
        store.WriteCopy(copyPath, info, c.copied);
        form.reset();
        messages.clear();
        createForm();
        form->OfferRecovery();
        ASSERT_EQ(offers.size(), 1);
        if (c.copied != kept.toUtf8()) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(messages[0].contains(path(c.file))) << messages[0].toStdString();
            EXPECT_TRUE(messages[0].contains("kept")) << messages[0].toStdString();
            EXPECT_EQ(form->Pages().size(), 1) << "no page stands for a form that is not there";
            EXPECT_FALSE(QFileInfo::exists(path(c.file))) << "no empty form is left behind";
            EXPECT_EQ(TRecoveryStore::ReadCopyText(copyPath).toUtf8(), c.copied);
            TRecoveryStore::Remove(copyPath);
            continue;
        }
        EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
        ASSERT_EQ(form->Pages().size(), 2);
        auto *restored = qobject_cast<TVisualEditorFrame *>(form->Pages()[1]);
        ASSERT_TRUE(restored);
        EXPECT_TRUE(restored->Modified);
        ASSERT_EQ(restored->Root()->ChildCount(), 2);
        EXPECT_EQ(restored->Root()->Children[0]->GetProperty("caption"), "Pay now");
        EXPECT_TRUE(restored->ControlOf(restored->Root()->Children[1]));
        if (c.onDisk)
            EXPECT_EQ(read(c.file), empty) << "restored into the page, not the file";
        else
            EXPECT_FALSE(QFileInfo::exists(path(c.file))) << "the file waits for a save";
        // The page now keeps that copy as its own: saving writes the form and lets it go.
        form->SavePage(1);
        form->Recovery()->WaitForWrites();
        EXPECT_TRUE(read(c.file).contains("Pay now"));
        EXPECT_FALSE(restored->Modified);
        EXPECT_TRUE(TRecoveryStore(folder()).ListCopies().isEmpty());
    }
    form.reset();
    SetComponentSetsFolder(QString());
}
