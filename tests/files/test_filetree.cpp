// The workspace file tree: listing, refresh, keys, menu and commands against the fake
// workbench; the window's own part (the workspace tabs) in a real main window.
#include "app/uifixture.h"
#include "guifixture.h"
#include "addons/AddonsLanguage.h"
#include "core/errors.h"
#include "core/translate.h"
#include "files/dmfiletree.h"
#include "files/filetree.h"
#include "files/lockfile.h"
#include "toolchain/cppbuild.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <optional>

namespace {

using Prompt = std::pair<QString, QString>; // the prompt and the default of an input box

// The local disk with entries that refuse to be deleted or read, for the failures a root
// user's disk will not produce.
class TStubbornDisk : public TFilePlugin {
public:
    // Both lists hold full paths and are looked up on each call, so a test may still add to them
    // after the panel has taken the disk, as the Makefile test does.
    QStringList Undeletable, Unreadable;
    bool Delete(const QString &name) override
    {
        // A listed name reports failure before the base class is asked, so the file stays on the
        // disk. Names outside the list are really deleted.
        return !Undeletable.contains(name) && TFilePlugin::Delete(name);
    }
    std::unique_ptr<TStream> OpenFile(const QString &name, int mode) override
    {
        // The mode must equal fmOpenRead, so opening a listed file in another mode still goes to
        // the base class. The text after the name is matched word for word by the cut and paste
        // test.
        if (mode == fmOpenRead && Unreadable.contains(name))
            throw VelmoraError(name + ": Permission denied");
        return TFilePlugin::OpenFile(name, mode);
    }
};

// The local disk under another name, standing for a remote file system.
class TRemoteLike : public TFilePlugin {
public:
    // Nothing but the URL differs: the files still lie in the scratch folder, so the fixture's
    // write, read and exists work on them as on a local workspace.
    QString GetURL() override { return QStringLiteral("sftp://ann@host/"); }
};

// The local disk naming every entry twice, the second time as the other kind, as a server's
// listing can; in the listing the tree asks for.
class TRepeatingDisk : public TFilePlugin {
public:
    TDirList ListKinds(const QString &path, bool sorted) override
    {
        // With a folder d and a file a.txt the result is d as folder, a.txt as file, d as file,
        // a.txt as folder. The true kinds come first, so a tree that took the later entry would
        // show both kinds swapped.
        TDirList list = TFilePlugin::ListKinds(path, sorted);
        TDirList again = list;
        for (TDirEntry &e : again)
            e.Attr ^= TDirEntry::AttrDirectory;
        return list + again;
    }
};

// Bytes of a lock as this program writes it.
QByteArray lockBytes(const char *user = "ann")
{
    // The time is the present one, so the lock looks freshly taken. The single zero byte after the
    // text belongs to the file's contents, and the tests rely on the tree knowing a lock by its
    // contents and not by its name.
    return LockText(QString::fromLatin1(user), "box", "", QDateTime::currentDateTime()).toUtf8()
           + '\0';
}

// Answers to input boxes, in order; nullopt cancels (so does an empty queue).
struct ScriptedInputs {
    // An empty optional and an empty string are different answers: the first cancels the box, the
    // second confirms it with no text. Answers are used up from the front.
    std::deque<std::optional<QString>> inputs;
    // Boxes that were cancelled are recorded too, so the size counts each time a command asked.
    std::vector<Prompt> prompts;

    // Must run before a command can ask for input. The handler keeps a pointer to this object,
    // which is why the destructor takes it out again.
    void installInputs()
    {
        Dialogs::SetInputHandler([this](const QString &prompt, QString &value) {
            // Recorded before value is overwritten, so the second part of the pair is the default
            // the box offered and not the answer.
            prompts.push_back({prompt, value});
            // The queue is tested for emptiness first because front() on an empty deque is
            // undefined. A scripted cancel is used up, while an empty queue goes on cancelling
            // later boxes.
            if (inputs.empty() || !inputs.front()) {
                if (!inputs.empty())
                    inputs.pop_front();
                return false;
            }
            // Copied before the pop, which destroys the element the reference points to.
            value = *inputs.front();
            inputs.pop_front();
            return true;
        });
    }
    // The handler is global and captures this, so leaving it installed would let a later input box
    // write into a destroyed object.
    ~ScriptedInputs() { Dialogs::SetInputHandler({}); }
};

// Lists the direct children in the order shown. A null node gives an empty list, so the result of
// FindNode can be passed in unchecked while a test waits for a folder to appear.
QStringList captions(QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// Replaces the selection with the given paths, relative to the workspace root, where "" is the
// root itself. A path whose folder has not been opened yet has no node, so tests expand the
// parents first. A failed ASSERT leaves this helper but not the test that called it.
void select(TFileTreeFrame *panel, const QStringList &rels)
{
    panel->Dirs->clearSelection();
    for (const QString &rel : rels) {
        QTreeWidgetItem *node = panel->FindNode(rel);
        ASSERT_NE(node, nullptr) << rel.toStdString();
        // The first path becomes the current item, which is what SelectedPath reports in the
        // refresh tests. NoUpdate keeps setCurrentItem from changing the selection, so the
        // selection is built by setSelected alone.
        if (rel == rels.first())
            panel->Dirs->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
        node->setSelected(true);
    }
}

// Sorted, so that the result can be compared without regard to the order in which the items were
// selected.
QStringList selectedPaths(TFileTreeFrame *panel)
{
    QStringList out;
    for (QTreeWidgetItem *node : panel->Dirs->selectedItems())
        out << panel->RelativePath(node);
    out.sort();
    return out;
}

// Icons have no comparison by content, so tests compare the pixels drawn at 16 by 16, the size of
// the image list they are checked against.
QImage image(const QIcon &icon) { return icon.pixmap(16, 16).toImage(); }

// Tree panels side by side in a window of their own, against the fake workbench.
class FileTreeTest : public PageFixture, public ScriptedInputs {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        installInputs();
        host = std::make_unique<QWidget>();
        // A layout constructed with a parent installs itself on that widget and is owned by it.
        // The workspace helper finds it again through host->layout().
        new QHBoxLayout(host.get());
        host->resize(900, 600);
    }
    void TearDown() override
    {
        // The panels hand back their file systems before the workbench's local disk goes.
        host.reset();
        // The list holds plain pointers to panels that were destroyed along with host, so it is
        // emptied before the base fixture goes on.
        wb->Trees.clear();
        // The clipboard is shared by the whole program and outlives a test. Entries left in it
        // would enable Paste in the next one.
        CopyContext().Clear();
        PageFixture::TearDown();
    }
    // A workspace panel on Rel, wired to the tool chain as the window wires it; the
    // workspace in front.
    TFileTreeFrame *workspace(const QString &rel, TFileSystemPlugin *fs = nullptr)
    {
        // Creates the folder when a test has written nothing into it, and leaves an existing one
        // as it is. Files written before this call are there for the first listing.
        QDir().mkpath(path(rel));
        // The host is the parent and deletes the panel, so tests keep plain pointers that stay
        // valid until TearDown.
        auto *panel = new TFileTreeFrame(host.get());
        host->layout()->addWidget(panel);
        panel->MakeRunner = [](const QString &folder, const QString &target,
                               TFileSystemPlugin *fs) { RunMake(folder, target, fs, false); };
        panel->MakefileWriter = WriteWorkspaceMakefile;
        // The panel hands its file system back when it goes, so it must receive a reference of its
        // own: a newly created object from the caller, or the shared local disk with one reference
        // added.
        panel->SetFileSystem(fs ? fs : wb->LocalFileSystem()->AddRef(), path(rel));
        wb->Trees << panel;
        // Read back after SetFileSystem, which sets RootPath. With several panels the one made
        // last is the workspace in front.
        wb->Folder = panel->RootPath;
        host->show();
        // The tests pick menu items as a user does, from a menu that has opened once.
        panel->UpdateMenu();
        return panel;
    }

    std::unique_ptr<QWidget> host;
};

} // namespace

TEST_F(FileTreeTest, FoldersComeFirstAndAreListedWhenExpanded)
{
    write("proj/b.txt", "b");
    write("proj/a.cpp", "a");
    write("proj/c/deep/x.txt", "x");
    QDir().mkpath(path("proj/A"));
    write("proj/.hidden", "h");
    TFileTreeFrame *panel = workspace("proj");

    QTreeWidgetItem *root = panel->Dirs->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), "proj");
    EXPECT_TRUE(root->isExpanded());
    // Four entries for five names on the disk: .hidden is left out. Folders come before files
    // although a.cpp sorts before c by name.
    EXPECT_EQ(captions(root), QStringList({"A", "c", "a.cpp", "b.txt"}));

    QTreeWidgetItem *c = panel->FindNode("c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->childCount(), 0); // not listed before it is opened
    // By default an item without children gets no expander. The forced indicator is what lets a
    // user open a folder that has not been listed yet.
    EXPECT_EQ(c->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    c->setExpanded(true);
    EXPECT_EQ(captions(c), QStringList({"deep"}));
    // The full path is put together from the root and the node's ancestors, and deep itself need
    // not have been opened for it.
    EXPECT_EQ(panel->FullPath(panel->FindNode("c/deep")), path("proj/c/deep"));
    EXPECT_EQ(panel->FindNode("C"), nullptr); // captions compare exactly

    TImageList *icons = dataIcons()->Icons16x16;
    EXPECT_EQ(image(panel->FindNode("a.cpp")->icon(0)), icons->Pixmap(Img::Cpp).toImage());
    EXPECT_EQ(image(panel->FindNode("b.txt")->icon(0)), icons->Pixmap(Img::Text).toImage());
    EXPECT_EQ(image(c->icon(0)), icons->Pixmap(Img::LocalDisk).toImage());
}

TEST_F(FileTreeTest, ANameListedTwiceShowsOnceAsItCameFirst)
{
    write("proj/a.txt", "a");
    write("proj/d/x.txt", "x");
    TFileTreeFrame *panel = workspace("proj", new TRepeatingDisk);

    QTreeWidgetItem *root = panel->Dirs->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    // The disk delivers four entries for these two names. The kinds are checked below as well,
    // because a tree that dropped the first of each pair would show the same two captions.
    EXPECT_EQ(captions(root), QStringList({"d", "a.txt"}));
    EXPECT_TRUE(panel->IsFolder(panel->FindNode("d")));
    EXPECT_FALSE(panel->IsFolder(panel->FindNode("a.txt")));
}

TEST_F(FileTreeTest, RefreshKeepsExpandedFoldersAndTheSelection)
{
    write("proj/b.txt", "b");
    write("proj/gone.txt", "g");
    write("proj/c/deep/x.txt", "x");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("c")->setExpanded(true);
    panel->FindNode("c/deep")->setExpanded(true);
    select(panel, {"c/deep/x.txt", "b.txt", "gone.txt"});

    // One file appears in an open folder and a selected one disappears, so a single refresh has to
    // add, remove and restore at once.
    write("proj/c/new.txt", "n");
    QFile::remove(path("proj/gone.txt"));
    QTest::keyClick(panel->Dirs, Qt::Key_F5);

    EXPECT_EQ(captions(panel->Dirs->topLevelItem(0)), QStringList({"c", "b.txt"}));
    // Stops here if the folder was lost, since the lines below use the node without a check.
    ASSERT_NE(panel->FindNode("c/deep"), nullptr);
    EXPECT_TRUE(panel->FindNode("c")->isExpanded());
    EXPECT_TRUE(panel->FindNode("c/deep")->isExpanded());
    EXPECT_EQ(captions(panel->FindNode("c")), QStringList({"deep", "new.txt"}));
    EXPECT_EQ(selectedPaths(panel), QStringList({"b.txt", "c/deep/x.txt"}));
    // c/deep/x.txt was the first path given to select and so the current item. It must stay
    // current although b.txt comes earlier in the tree's sorted selection.
    EXPECT_EQ(panel->SelectedPath(), "c/deep/x.txt");
}

TEST_F(FileTreeTest, ChangesOnDiskShowInOpenFoldersKeepingWhatIsOpenAndSelected)
{
    write("proj/b.txt", "b");
    write("proj/gone.txt", "g");
    write("proj/c/deep/x.txt", "x");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("c")->setExpanded(true);
    panel->FindNode("c/deep")->setExpanded(true);
    select(panel, {"c/deep/x.txt", "b.txt"});
    // Kept to compare addresses later: updating in place must not replace the node of a folder
    // that still exists.
    QTreeWidgetItem *c = panel->FindNode("c");

    // As make or a terminal would: new files, a removed one, a new folder.
    write("proj/c/deep/x.o", "o");
    write("proj/a.out", "a");
    QFile::remove(path("proj/gone.txt"));
    QDir().mkpath(path("proj/c/build"));
    QTreeWidgetItem *root = panel->Dirs->topLevelItem(0);
    // Change notices arrive through the event loop, folder by folder and in no fixed order. The
    // three listings are therefore awaited together, and captions copes with a folder that has no
    // node at that moment.
    ASSERT_TRUE(waitUntil([&] {
        return captions(root) == QStringList({"c", "a.out", "b.txt"})
               && captions(panel->FindNode("c")) == QStringList({"build", "deep"})
               && captions(panel->FindNode("c/deep")) == QStringList({"x.o", "x.txt"});
    })) << captions(root).join(' ').toStdString();

    EXPECT_EQ(panel->FindNode("c"), c) << "the folder's node is kept, not made again";
    EXPECT_TRUE(panel->FindNode("c")->isExpanded());
    EXPECT_TRUE(panel->FindNode("c/deep")->isExpanded());
    // A folder that was not there before comes in closed, even inside an open parent.
    EXPECT_FALSE(panel->FindNode("c/build")->isExpanded());
    EXPECT_EQ(selectedPaths(panel), QStringList({"b.txt", "c/deep/x.txt"}));
    EXPECT_EQ(panel->SelectedPath(), "c/deep/x.txt");

    // The selected file going away leaves the rest selected.
    QFile::remove(path("proj/b.txt"));
    ASSERT_TRUE(waitUntil([&] { return panel->FindNode("b.txt") == nullptr; }));
    EXPECT_EQ(selectedPaths(panel), QStringList({"c/deep/x.txt"}));
}

TEST_F(FileTreeTest, OnlyOpenFoldersOfLocalWorkspacesAreWatchedUpToTheLimit)
{
    write("proj/a/a1/x.txt", "x");
    write("proj/b/y.txt", "y");
    TFileTreeFrame *panel = workspace("proj");
    // Sorted because the order in which folders are watched is of no interest here. The list is
    // read anew on each call.
    auto watched = [panel] {
        QStringList w = panel->WatchedFolders();
        w.sort();
        return w;
    };
    EXPECT_EQ(watched(), QStringList{path("proj")});
    panel->FindNode("a")->setExpanded(true);
    panel->FindNode("a/a1")->setExpanded(true);
    panel->FindNode("b")->setExpanded(true);
    EXPECT_EQ(watched(),
              QStringList({path("proj"), path("proj/a"), path("proj/a/a1"), path("proj/b")}));

    // Closing a folder stops watching it and what is open below it.
    panel->FindNode("a")->setExpanded(false);
    // a/a1 was still open when its parent was closed, yet it leaves the list too, as nobody can
    // see it.
    EXPECT_EQ(watched(), QStringList({path("proj"), path("proj/b")}));
    panel->FindNode("a")->setExpanded(true);
    panel->FindNode("a/a1")->setExpanded(true);

    // The limit keeps the folders nearest the root; a refresh keeps the watch.
    panel->WatchLimit = 3;
    panel->Refresh();
    // Four folders are open: the root at depth 0, a and b at depth 1, a/a1 at depth 2. With a
    // limit of 3 the deepest one drops out, although a/a1 sorts before b by name.
    EXPECT_EQ(watched(), QStringList({path("proj"), path("proj/a"), path("proj/b")}));

    // A remote workspace is listed on request only.
    TFileTreeFrame *remote = workspace("remote", new TRemoteLike);
    EXPECT_TRUE(remote->WatchedFolders().isEmpty());
    // The same panel moves from a local to a remote file system, so watches set up earlier must
    // end with the change.
    panel->SetFileSystem(new TRemoteLike);
    EXPECT_TRUE(panel->WatchedFolders().isEmpty());
}

TEST_F(FileTreeTest, LocksOfOpenFilesAreLeftOutButAUsersLockFilesStay)
{
    write("proj/a.txt", "a");
    write("proj/a.txt.lock", lockBytes());
    write("proj/Cargo.toml", "[package]\n");
    write("proj/Cargo.lock", "# generated by Cargo\nversion = 3\n");
    write("proj/b.txt", "b");
    write("proj/b.txt.lock", "mine, not a lock of the IDE\n");
    write("proj/orphan.txt.lock", lockBytes()); // nothing beside it: shown
    TFileTreeFrame *panel = workspace("proj");
    QTreeWidgetItem *root = panel->Dirs->topLevelItem(0);
    // Seven files give six captions: a.txt.lock alone is hidden, because it has a lock's contents
    // and its file stands beside it. b.txt.lock fails the first condition and orphan.txt.lock the
    // second. The order also shows that sorting ignores case, with b before Cargo.
    EXPECT_EQ(captions(root), QStringList({"a.txt", "b.txt", "b.txt.lock", "Cargo.lock",
                                           "Cargo.toml", "orphan.txt.lock"}));

    // A page opened later locks its file: the lock stays out of sight as the tree follows.
    write("proj/c.txt", "c");
    write("proj/c.txt.lock", lockBytes("bob"));
    ASSERT_TRUE(waitUntil([&] { return panel->FindNode("c.txt") != nullptr; }));
    EXPECT_EQ(panel->FindNode("c.txt.lock"), nullptr);
    // Checks the lock again after a full listing, since the first look came from the update that
    // follows the disk.
    panel->Refresh();
    EXPECT_EQ(panel->FindNode("c.txt.lock"), nullptr);
    EXPECT_EQ(panel->FindNode("a.txt.lock"), nullptr);

    // A lock's name taken over by a file of the user's shows, though the tree lists no sizes
    // or times to tell the two files apart by.
    write("proj/a.txt.lock", "my own notes\n");
    panel->Refresh();
    // The name was hidden by the earlier listings. An answer remembered for it must not be used
    // again once the contents are different.
    EXPECT_NE(panel->FindNode("a.txt.lock"), nullptr);
}

TEST_F(FileTreeTest, OpeningAFolderTogetherWithAFileInsideItOpensBoth)
{
    write("proj/c/x.txt", "x");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("c")->setExpanded(true);
    select(panel, {"c", "c/x.txt"});
    panel->FindNode("c")->setExpanded(false); // listed again when opened
    // Opening c lists it anew, which can replace the node of x.txt while the command is still
    // working through the selection. The file has to open all the same.
    panel->mnuOpenClick();
    EXPECT_TRUE(panel->FindNode("c")->isExpanded());
    EXPECT_EQ(wb->Opened, QStringList{path("proj/c/x.txt")});
    ASSERT_EQ(wb->Pages.size(), 1);
    // The page must read and save through the workspace's own file system object, which matters as
    // soon as that is not the local disk.
    EXPECT_EQ(wb->Pages[0]->FileSystem, panel->FileSystem);
}

TEST_F(FileTreeTest, TreeKeysActWhenReleased)
{
    write("proj/a.txt", "a");
    write("proj/dir/b.txt", "b");
    TFileTreeFrame *panel = workspace("proj");
    const struct {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        // Evaluated twice in each round: false after the key press and true after the release.
        std::function<bool()> acted;
    } cases[] = {
        {"Delete asks first", Qt::Key_Delete, Qt::NoModifier,
         [&] { return !questions.empty() && questions.back() == Translate("ask_delete"); }},
        {"F2 asks for the new name", Qt::Key_F2, Qt::NoModifier,
         [&] {
             // The box offers the present name as its default. No answer is queued, so the rename
             // is cancelled and a.txt is still there for the next case.
             return !prompts.empty() && prompts.back() == Prompt(Translate("ask_rename"), "a.txt");
         }},
        {"Enter opens the file", Qt::Key_Return, Qt::NoModifier,
         [&] { return wb->Opened == QStringList{path("proj/a.txt")}; }},
        {"Ctrl+C copies", Qt::Key_C, Qt::ControlModifier,
         [&] { return CopyContext().HasEntries() && !CopyContext().Cut; }},
        {"Ctrl+X cuts", Qt::Key_X, Qt::ControlModifier,
         [&] { return CopyContext().HasEntries() && CopyContext().Cut; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // What an earlier case left behind would make the check after the press fail. wb->Opened
        // is not cleared, which works because a single case looks at it.
        CopyContext().Clear();
        questions.clear();
        prompts.clear();
        select(panel, {"a.txt"});
        panel->Dirs->setFocus();
        QTest::keyPress(panel->Dirs, c.key, c.mods);
        EXPECT_FALSE(c.acted()) << "acted on the press";
        QTest::keyRelease(panel->Dirs, c.key, c.mods);
        EXPECT_TRUE(c.acted()) << "did not act on the release";
    }
    EXPECT_TRUE(exists("proj/a.txt")); // the delete question was answered No

    // Ctrl+V pastes only what is on the clipboard, once, into the selected folder.
    select(panel, {"a.txt"});
    QTest::keyClick(panel->Dirs, Qt::Key_C, Qt::ControlModifier);
    // b.txt has no node until its folder has been listed, so dir is opened before the selection.
    panel->FindNode("dir")->setExpanded(true);
    select(panel, {"dir/b.txt"}); // a file: its folder receives
    QTest::keyClick(panel->Dirs, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(read("proj/dir/a.txt"), "a");
    EXPECT_NE(panel->FindNode("dir/a.txt"), nullptr);
    QFile::remove(path("proj/dir/a.txt"));
    // The first paste used up the copied entry. With the pasted file removed, a second paste that
    // still had it would bring the file back.
    QTest::keyClick(panel->Dirs, Qt::Key_V, Qt::ControlModifier);
    EXPECT_FALSE(exists("proj/dir/a.txt"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileTreeTest, RenamingTheRootKeepsTheWorkspaceWorking)
{
    write("proj/main.c", "int main(void) { return 0; }\n");
    TFileTreeFrame *panel = workspace("proj");
    QString announced;
    QObject::connect(panel, &TFileTreeFrame::RootRenamed, [&](const QString &r) { announced = r; });
    select(panel, {""});
    // One answer is queued, as the command asks once. The assignment replaces whatever the queue
    // still held.
    inputs = {QString("renamed")};
    panel->itmRenameClick();

    EXPECT_EQ(prompts.back().second, "proj");
    EXPECT_TRUE(exists("renamed/main.c"));
    // Paths of entries are built on RootPath, so with the old value the open command further down
    // would look for proj/main.c, which is gone.
    EXPECT_EQ(panel->RootPath, path("renamed"));
    EXPECT_EQ(announced, path("renamed"));
    EXPECT_EQ(panel->Dirs->topLevelItem(0)->text(0), "renamed");
    EXPECT_EQ(panel->Dirs->topLevelItem(0)->toolTip(0), path("renamed"));

    select(panel, {"main.c"});
    panel->mnuOpenClick();
    EXPECT_EQ(wb->Opened, QStringList{path("renamed/main.c")});
    // The page is indexed next, so the test stops here if none was opened.
    ASSERT_EQ(wb->Pages.size(), 1);
    EXPECT_EQ(wb->Pages[0]->Editor->text(), "int main(void) { return 0; }\n");
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileTreeTest, RenameRefusesTakenAndMisleadingNames)
{
    write("proj/a.txt", "a");
    write("proj/b.txt", "b");
    write("proj/sub/keep", "k");
    TFileTreeFrame *panel = workspace("proj");
    const struct {
        const char *what;
        QString name;
        QString message;
    } cases[] = {
        {"a name that is taken", "b.txt", TranslateFmt("ask_file_exists", {"b.txt"})},
        {"a name with a separator", "sub/a.txt", TranslateFmt("name_invalid", {"/"})},
        {"the parent folder's name", "..", TranslateFmt("name_invalid", {"/"})},
        {"an empty name", "", TranslateFmt("name_invalid", {"/"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        select(panel, {"a.txt"});
        inputs = {c.name};
        panel->itmRenameClick();
        // Compares the whole list, so a refusal must give exactly one message and not a second one
        // from the file system.
        EXPECT_EQ(messages, std::vector<QString>({c.message}));
        EXPECT_EQ(read("proj/a.txt"), "a");
        EXPECT_EQ(read("proj/b.txt"), "b");
        // Were the separator accepted, sub/a.txt would move the file into the existing folder sub
        // and not rename it.
        EXPECT_FALSE(exists("proj/sub/a.txt"));
    }
    select(panel, {"a.txt"});
    inputs = {QString("c.txt")};
    panel->itmRenameClick();
    EXPECT_TRUE(exists("proj/c.txt"));
    EXPECT_EQ(panel->SelectedPath(), "c.txt"); // the renamed entry stays selected
}

TEST_F(FileTreeTest, DeleteListsWhatCouldNotBeDeleted)
{
    write("proj/dir/locked.txt", "l");
    write("proj/dir/free.txt", "f");
    write("proj/other.txt", "o");
    auto *disk = new TStubbornDisk;
    // The list is filled before the panel gets the disk. The plain pointer stays usable while the
    // panel holds the object.
    disk->Undeletable << path("proj/dir/locked.txt");
    TFileTreeFrame *panel = workspace("proj", disk);
    select(panel, {"dir", "other.txt"});

    answers = {QMessageBox::Yes};
    panel->itmDeleteClick();

    // The file that refuses comes first, then its folder, which cannot go while the file is in it.
    // Each path starts on a new line and both are put into one message.
    const QString kept = "\n" + path("proj/dir/locked.txt") + "\n" + path("proj/dir");
    EXPECT_EQ(messages, std::vector<QString>({TranslateFmt("files_ndeleted", {kept})}));
    EXPECT_TRUE(exists("proj/dir/locked.txt"));
    // A failure does not end the command: the other file in the folder and the next selected entry
    // are still deleted.
    EXPECT_FALSE(exists("proj/dir/free.txt"));
    EXPECT_FALSE(exists("proj/other.txt"));
    EXPECT_EQ(captions(panel->Dirs->topLevelItem(0)), QStringList({"dir"}));
}

TEST_F(FileTreeTest, CutAndPasteBetweenWorkspacesOfTwoFileSystems)
{
    write("one/dir/a.txt", "A");
    write("one/dir/secret.txt", "S");
    QDir().mkpath(path("two"));
    auto *disk = new TStubbornDisk;
    // Stands in the source disk's list, so the copy fails when the file is opened for reading,
    // before there is anything to write in the other workspace.
    disk->Unreadable << path("one/dir/secret.txt");
    TFileTreeFrame *one = workspace("one", disk);
    TFileTreeFrame *two = workspace("two");
    select(one, {"dir"});
    one->itmCutClick();
    // The menu items take their enabled state from UpdateMenu. The cut in the other panel does not
    // show here until it runs.
    two->UpdateMenu();
    EXPECT_TRUE(two->itmPaste->isEnabled());
    two->itmPasteClick();

    EXPECT_EQ(read("two/dir/a.txt"), "A");
    // A file that could not be read must not leave an empty copy behind at the target.
    EXPECT_FALSE(exists("two/dir/secret.txt"));
    // The source is removed file by file: a.txt, which arrived, is gone, while secret.txt and
    // therefore its folder remain.
    EXPECT_TRUE(exists("one/dir/secret.txt"));
    EXPECT_FALSE(exists("one/dir/a.txt"));
    ASSERT_EQ(messages.size(), 1u);
    // The message has the form target=source: reason, here two/dir/secret.txt, then
    // one/dir/secret.txt, then the text the disk threw.
    EXPECT_EQ(messages[0], path("two/dir/secret.txt") + "=" + path("one/dir/secret.txt")
                               + ": Permission denied");
    // Both panels show the move; the clipboard is spent.
    EXPECT_NE(two->FindNode("dir"), nullptr);
    one->FindNode("dir")->setExpanded(true);
    EXPECT_EQ(captions(one->FindNode("dir")), QStringList({"secret.txt"}));
    two->UpdateMenu();
    EXPECT_FALSE(two->itmPaste->isEnabled());
}

TEST_F(FileTreeTest, MenuItemsAreTranslatedAndEnabledAsTheyCanAct)
{
    auto *pascal = new TPrLanguage;
    pascal->LanguageName = "Pascal";
    pascal->TypeName = "Pascal program";
    pascal->Extensions = {".pas"};
    // The list is global and holds a plain pointer. The panel is built while the language is
    // registered, then the language is taken out and deleted before the first check, so a failed
    // check cannot leave it there for other tests.
    AddonList().append(pascal);
    RegisterAddonKinds();
    write("proj/a.txt", "a");
    TFileTreeFrame *panel = workspace("proj");
    delete AddonList().takeLast();
    // Run a second time so that the registered kinds match the list again. The panel's menu item
    // was made earlier and keeps its text.
    RegisterAddonKinds();

    panel->Dirs->clearSelection();
    panel->UpdateMenu();
    EXPECT_EQ(panel->mnuOpen->text(), Translate("open"));
    EXPECT_EQ(panel->itmDelete->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(panel->mnuAtualizar->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_FALSE(panel->itmCpp->icon().isNull());
    ASSERT_EQ(panel->AddonItems.size(), 1);
    EXPECT_EQ(panel->AddonItems[0]->text(), "Pascal program");
    // Paste belongs here because the clipboard is still empty and there is no selection.
    for (QAction *a : {panel->mnuOpen, panel->itmCut, panel->itmCopy, panel->itmRename,
                       panel->itmDelete, panel->itmPaste})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString() << " without a selection";
    // These commands stay on without a selection, unlike the ones above that act on chosen
    // entries.
    for (QAction *a : {panel->itmMakefile, panel->itmMake, panel->itmMakeClean, panel->mnuVelmoraJS,
                       panel->itmDelClass, panel->mnuAtualizar, panel->itmNewFolder})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
    // Features of later parts, and builds the window has not wired to the tool chain, are
    // present, translated and off.
    for (QAction *a :
         {panel->itmJarBuild, panel->itmWarBuild, panel->mnuMaven, panel->itmImportDAO}) {
        EXPECT_FALSE(a->text().isEmpty());
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    }
    EXPECT_EQ(panel->itmNewForm->actions().size(), CopyContext().ComponentSets.size());
    EXPECT_EQ(panel->itmNewForm->menuAction()->isEnabled(), !CopyContext().ComponentSets.isEmpty());

    select(panel, {"a.txt"});
    // Puts an entry on the clipboard, without which Paste would still be off in the check below.
    panel->itmCopyClick();
    panel->UpdateMenu();
    for (QAction *a : {panel->mnuOpen, panel->itmCut, panel->itmCopy, panel->itmRename,
                       panel->itmDelete, panel->itmPaste})
        EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
}

TEST_F(FileTreeTest, NewFileCommandsWriteAPageOfTheirKindInTheSelectedFolder)
{
    QDir().mkpath(path("proj/src"));
    write("proj/src/other.c", "");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("src")->setExpanded(true);
    const struct {
        QAction *item;
        QString name;
        const char *pageClass;
    } cases[] = {
        {panel->itmCpp, "util.h", "TCppEditorFrame"},
        {panel->itmText, "notes", "TTextEditorFrame"},
        {panel->itmWeb, "index.php", "THTMLEditorFrame"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Set again in each round, so that the target folder does not depend on what the command
        // before it left selected.
        select(panel, {"src/other.c"}); // a file: the new one goes beside it
        inputs = {c.name};
        // QAction ignores trigger() while it is disabled, so this also needs the UpdateMenu call
        // made in the workspace helper.
        c.item->trigger();
        EXPECT_EQ(prompts.back(), Prompt(Translate("ask_file_new"), ""));
        ASSERT_TRUE(exists("proj/src/" + c.name));
        EXPECT_EQ(wb->Opened.last(), path("proj/src/" + c.name));
        ASSERT_FALSE(wb->Pages.isEmpty());
        // Asks for the name of the page's actual class, which a cast would not tell apart from a
        // derived one. The kind follows from the menu item, as with notes, which has no extension
        // to go by.
        EXPECT_STREQ(wb->Pages.last()->metaObject()->className(), c.pageClass);
        EXPECT_EQ(wb->Pages.last()->FileName, path("proj/src/" + c.name));
    }
    // The guard comes from the page's template for header names, util.h giving __UTIL__, and was
    // written to the disk together with the new file.
    EXPECT_TRUE(read("proj/src/util.h").startsWith("#ifndef __UTIL__"));
    const qsizetype pages = wb->Pages.size();
    inputs = {std::nullopt};
    panel->itmJava->trigger();
    // A confirmed box without text ends the command as quietly as a cancel. Renaming differs:
    // there an empty name is reported as invalid.
    inputs = {QString()};
    panel->itmJava->trigger();
    EXPECT_EQ(wb->Pages.size(), pages);
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileTreeTest, ANewFileShowsAtOnceAlsoWhereNothingIsWatched)
{
    write("proj/src/other.c", "");
    // This file system is not watched, so no change notice can add the new file and the command
    // has to bring the listing up to date itself.
    TFileTreeFrame *panel = workspace("proj", new TRemoteLike);
    panel->FindNode("src")->setExpanded(true);
    select(panel, {"src/other.c"});
    inputs = {QString("notes.txt")};
    panel->itmText->trigger();
    ASSERT_TRUE(exists("proj/src/notes.txt"));
    EXPECT_EQ(captions(panel->FindNode("src")), QStringList({"notes.txt", "other.c"}));
    // The new file is shown but not selected, and the update keeps the selection the user had.
    EXPECT_EQ(selectedPaths(panel), QStringList{"src/other.c"});
}

TEST_F(FileTreeTest, NewEntriesRefuseNamesThatLeaveTheSelectedFolder)
{
    QDir().mkpath(path("proj/sub"));
    TFileTreeFrame *panel = workspace("proj");
    const QString invalid = TranslateFmt("name_invalid", {"/"});
    const struct {
        const char *what;
        QAction *item;
    } commands[] = {
        {"new folder", panel->itmNewFolder}, {"new C/C++ file", panel->itmCpp},
        {"new text file", panel->itmText},   {"new web file", panel->itmWeb},
        {"new Java file", panel->itmJava},
    };
    // Five commands with four names each make twenty rounds. Each command has to refuse by itself,
    // and the trace names the pair that failed.
    for (const auto &c : commands)
        for (const QString name : {"../outside", "deeper/name", ".", ".."}) {
            SCOPED_TRACE(c.what + (": " + name).toStdString());
            messages.clear();
            select(panel, {"sub"});
            inputs = {name};
            c.item->trigger();
            EXPECT_EQ(messages, std::vector<QString>({invalid}));
            EXPECT_TRUE(wb->Opened.isEmpty());
            // This is where ../outside would land when resolved from the selected folder sub.
            EXPECT_FALSE(exists("proj/outside"));
            EXPECT_FALSE(exists("proj/sub/deeper"));
        }
    EXPECT_EQ(QDir(path("proj/sub")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(QDir(path("proj")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"sub"}));
}

TEST_F(FileTreeTest, NewFolderAndScriptLibraryAppearInTheTree)
{
    TFileTreeFrame *panel = workspace("site");
    select(panel, {""});
    inputs = {QString("js")};
    panel->itmNewFolderClick();
    // Ends the test when the folder did not show, since the next lines open and select its node.
    ASSERT_NE(panel->FindNode("js"), nullptr);

    panel->FindNode("js")->setExpanded(true);
    select(panel, {"js"});
    panel->mnuVelmoraJSClick();
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    EXPECT_TRUE(exists("site/js/velmorajs/README.md"));
    EXPECT_TRUE(exists("site/js/velmorajs/velmora-dom.js"));
    EXPECT_NE(panel->FindNode("js/velmorajs"), nullptr);
}

TEST_F(FileTreeTest, MakeAsksForTheTargetAndOffersTheLastOne)
{
    write("proj/sub/x.c", "");
    TFileTreeFrame *panel = workspace("proj");
    std::vector<std::pair<QString, QString>> runs;
    // Takes the place of the runner set by the helper, so no Makefile is needed and the folder and
    // target arrive exactly as the panel passes them on.
    panel->MakeRunner = [&](const QString &folder, const QString &target, TFileSystemPlugin *fs) {
        EXPECT_EQ(fs, panel->FileSystem);
        runs.push_back({folder, target});
    };
    select(panel, {"sub"});
    inputs = {QString("all install")};
    panel->itmMakeClick();
    inputs = {std::nullopt};
    panel->itmMakeClick();
    inputs = {QString("test")};
    panel->itmMakeClick();
    panel->itmMakeCleanClick();

    // Four commands but three prompts: the clean command runs without asking.
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts[0].first, Translate("ask_make"));
    EXPECT_EQ(prompts[1].second, "all install");
    EXPECT_EQ(prompts[2].second, "all install"); // a cancel does not change what is remembered
    const QString sub = path("proj/sub");
    using Runs = std::vector<std::pair<QString, QString>>;
    // Three runs, as the cancelled box started none. The clean target does not come from the
    // remembered answer.
    EXPECT_EQ(runs, Runs({{sub, "all install"}, {sub, "test"}, {sub, "clean"}}));
}

TEST_F(FileTreeTest, MakefileGenerationSaysWhatItWroteOrWhyNot)
{
    write("proj/main.c", "#include \"util.h\"\nint main(void) { return 0; }\n");
    write("proj/util.h", "");
    auto *disk = new TStubbornDisk;
    TFileTreeFrame *panel = workspace("proj", disk);

    panel->itmMakefileClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              TranslateFmt("makefile_written", {path("proj/Makefile")}) + "\n"
                  + TranslateFmt("makefile_dep_written", {path("proj/Makefile.dep"), "1", "1"}));
    EXPECT_TRUE(exists("proj/Makefile"));
    EXPECT_TRUE(read("proj/Makefile.dep").contains("util.h"));
    // The generated file was written by the program and not through the tree, yet it must be shown
    // when the command ends.
    EXPECT_NE(panel->FindNode("Makefile"), nullptr);

    // A name make would read as a command is left out, and the message says so.
    write("proj/$(shell id).c", "");
    messages.clear();
    panel->itmMakefileClick();
    ASSERT_EQ(messages.size(), 1u);
    // Compares the end alone, because the lines about the written files come before this one.
    EXPECT_TRUE(messages[0].endsWith(TranslateFmt("makefile_left_out", {"$(shell id).c"})))
        << messages[0].toStdString();

    write("proj/Makefile", "# mine\n");
    // Takes effect at once, as the panel holds this same disk object. Reading the header is part
    // of working out the dependencies, so generation now fails.
    disk->Unreadable << path("proj/util.h");
    messages.clear();
    panel->itmMakefileClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("Permission denied")) << messages[0].toStdString();
    // The failure must come before the Makefile is opened for writing, otherwise the text already
    // there would be lost.
    EXPECT_EQ(read("proj/Makefile"), "# mine\n");
}

TEST_F(FileTreeTest, ClearClassesAsksAndDeletesOnlyClassFiles)
{
    write("proj/A.class", "");
    // The capital letters check that the extension is compared without regard to case, and the
    // subfolder that the search goes below the selected one.
    write("proj/pkg/B.CLASS", "");
    write("proj/pkg/B.java", "");
    TFileTreeFrame *panel = workspace("proj");
    select(panel, {""});
    answers = {QMessageBox::No};
    panel->itmDelClassClick();
    EXPECT_TRUE(exists("proj/A.class"));
    answers = {QMessageBox::Yes};
    panel->itmDelClassClick();
    // The question came once per command, also for the one that was refused and deleted nothing.
    EXPECT_EQ(questions, std::vector<QString>(2, Translate("ask_clean_class")));
    EXPECT_FALSE(exists("proj/A.class"));
    EXPECT_FALSE(exists("proj/pkg/B.CLASS"));
    EXPECT_TRUE(exists("proj/pkg/B.java"));
}

TEST_F(FileTreeTest, MakeAndCleanRunInTheBuildPanelWhereTheMakefileIs)
{
    write("proj/sub/Makefile", "all:\n");
    write("proj/sub/deep/x.c", "");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("sub")->setExpanded(true);
    // This folder has no Makefile of its own, so the search has to go up to sub, where the first
    // two runs take place.
    select(panel, {"sub/deep"});
    inputs = {QString("all install")};
    panel->itmMakeClick();
    panel->itmMakeCleanClick();

    // A Makefile in the workspace folder wins over the one found above the selection.
    write("proj/Makefile", "all:\n");
    // The selection is unchanged, so the different folder of this run comes from the new Makefile
    // alone.
    panel->itmMakeCleanClick();
    using Runs = std::vector<std::pair<QString, QString>>;
    Runs runs;
    // The fake workbench records the command line and folder of each run, so the paths can be
    // compared without starting make.
    for (const auto &run : wb->Runs)
        runs.push_back({run.CommandLine, run.Folder});
    EXPECT_EQ(runs, Runs({{"make all install", path("proj/sub")},
                          {"make clean", path("proj/sub")},
                          {"make clean", path("proj")}}));
}

namespace {
// Workspace tabs of a real main window, restored at start-up on the scratch folder.
class FileTreeInWindow : public UiFixture, public ScriptedInputs {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        installInputs();
        // Written before createForm, because the window restores its tabs from this setting while
        // it is being made. The scratch folder thus becomes the first tab.
        WriteSetting("tabs", m_files.path());
        createForm();
        form->show();
    }
    void TearDown() override
    {
        // The window goes first, while the clipboard entries it may still look at exist, and the
        // shared clipboard is emptied after that.
        form.reset();
        CopyContext().Clear();
        UiFixture::TearDown();
    }
    // A workspace tab on Rel, made the active one, as the Add tab command makes it.
    TFileTreeFrame *workspace(const QString &rel, TFileSystemPlugin *fs = nullptr)
    {
        QDir().mkpath(path(rel));
        // The same rule as in the other fixture: the window takes over one reference, either a new
        // object or one added to the shared local disk.
        form->AddWorkspace(fs ? fs : form->LocalFileSystem()->AddRef(), path(rel));
        // The new tab is the last one. Making it current matters to the tests that remove the
        // active tab.
        form->Trees->setCurrentIndex(form->Trees->count() - 1);
        form->Workspaces().last()->UpdateMenu(); // its menu opened once, as a user's would
        return form->Workspaces().last();
    }
};
} // namespace

TEST_F(FileTreeInWindow, RenamingTheRootRenamesItsTabAndTheCurrentFolder)
{
    write("proj/main.c", "int main(void) { return 0; }\n");
    TFileTreeFrame *panel = workspace("proj");
    select(panel, {""});
    inputs = {QString("renamed")};
    panel->itmRenameClick();

    // The window has to follow the panel's rename, or commands that use the current folder would
    // still go to the old path.
    EXPECT_EQ(form->CurrentFolder(), path("renamed"));
    const int tab = form->Trees->indexOf(panel);
    EXPECT_EQ(form->Trees->tabText(tab), "renamed");
    EXPECT_EQ(form->Trees->tabToolTip(tab), path("renamed"));
    select(panel, {"main.c"});
    panel->mnuOpenClick();
    // Two pages, because the window already had one open before this file. The opened file is
    // therefore at index 1.
    ASSERT_EQ(form->Pages().size(), 2);
    EXPECT_EQ(form->Pages()[1]->FileName, path("renamed/main.c"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(FileTreeInWindow, TheClipboardEmptiesWhenItsWorkspaceGoes)
{
    write("one/a.txt", "a");
    workspace("two");
    // Has a file system object of its own, which no other tab shows. It is also added last and is
    // therefore the active tab.
    TFileTreeFrame *one = workspace("one", new TFilePlugin);
    select(one, {"a.txt"});
    one->itmCopyClick();
    ASSERT_TRUE(CopyContext().HasEntries());
    answers = {QMessageBox::Yes};
    form->RmvTabClick(); // the active tab: "one"
    EXPECT_EQ(questions, std::vector<QString>{Translate("ask_removetab")});
    // The entries refer to a file system that goes with its last workspace, so keeping them would
    // leave Paste with nothing to read from.
    EXPECT_FALSE(CopyContext().HasEntries());
}

TEST_F(FileTreeInWindow, TheClipboardStaysWhileAnotherWorkspaceShowsItsFileSystem)
{
    write("one/a.txt", "a");
    write("one/sub/b.txt", "b");
    TFileTreeFrame *one = workspace("one");
    workspace("two"); // the same local disk
    select(one, {"a.txt"});
    one->itmCopyClick();
    answers = {QMessageBox::Yes};
    form->RmvTabClick(); // the active tab: "two"
    // The removed tab shared its file system with the one that remains, so the entries still have
    // a source. The paste below shows that they work and are not merely present.
    ASSERT_TRUE(CopyContext().HasEntries());
    select(one, {"sub"});
    one->itmPasteClick();
    EXPECT_EQ(read("one/sub/a.txt"), "a");
}

TEST_F(FileTreeInWindow, ANewTextFileShowsAtOnceWithoutItsLock)
{
    write("proj/sub/keep.txt", "k");
    TFileTreeFrame *panel = workspace("proj");
    panel->FindNode("sub")->setExpanded(true);
    select(panel, {"sub"});
    inputs = {QString("notes.txt")};
    panel->itmText->trigger();
    // Asserted first, because without a lock on the disk the next check would pass without showing
    // that the tree hides it.
    ASSERT_TRUE(exists("proj/sub/notes.txt.lock")) << "the page took its lock";
    EXPECT_EQ(captions(panel->FindNode("sub")), QStringList({"keep.txt", "notes.txt"}));
    // The folder the file was created in stays selected, so a further new file would go to the
    // same place.
    EXPECT_EQ(selectedPaths(panel), QStringList{"sub"});
    EXPECT_TRUE(messages.empty());
}
