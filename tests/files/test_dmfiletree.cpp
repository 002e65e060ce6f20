// The file tree's clipboard, paste, delete and library placement across file systems.
#include "core/errors.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A file system in memory whose faults are chosen per name: files that cannot be opened
// for reading, entries that refuse to be deleted, and names a listing hands out although
// no such entry exists (as a broken remote listing would).
class TMemoryFileSystem : public TFileSystemPlugin {
public:
    TMemoryFileSystem()
    {
        // Starts connected and with a root, since CreateDir and OpenFile refuse a path whose
        // parent is not in Dirs.
        Connected = true;
        Dirs.insert(QStringLiteral("/"));
    }

    // Files and Dirs are keyed by full path without a trailing slash. A folder exists only if it
    // is in Dirs; a file's path alone does not imply its folders, which is why put calls mkdir
    // first.
    QMap<QString, QByteArray> Files;
    QSet<QString> Dirs;
    QSet<QString> Unreadable;
    QSet<QString> Undeletable;
    QMap<QString, QStringList> ExtraNames; // folder -> names listed in it
    // A folder that lists itself again below itself, as a link to its parent does.
    QString LoopRoot;
    // The loop's folders are one folder (a bind mount): CanonicalPath says so.
    bool LoopResolves = false;
    // The slash in the prefix keeps a neighbour out: with LoopRoot "/loop", "/loop/again" is
    // inside but "/loopy" is not.
    bool inLoop(const QString &path) const
    {
        return !LoopRoot.isEmpty() && (path == LoopRoot || path.startsWith(LoopRoot + "/"));
    }

    // Adds the folder and its ancestors: "/p/empty" adds "/p/empty", then "/p", and stops at the
    // root, which the constructor added.
    void mkdir(const QString &path)
    {
        for (QString p = path; p != "/" && !p.isEmpty(); p = parent(p))
            Dirs.insert(p);
    }
    void put(const QString &path, const QByteArray &bytes)
    {
        mkdir(parent(path));
        Files[path] = bytes;
    }
    static QString parent(const QString &path)
    {
        // "/a/b" has its last slash at 2 and gives "/a"; "/a" has it at 0 and gives "/". The root
        // is therefore its own parent, which loops over Dirs must allow for.
        const int i = path.lastIndexOf('/');
        return i <= 0 ? QStringLiteral("/") : path.left(i);
    }

    TDirList ListDir(const QString &path, bool sorted) override
    {
        // Answered before the look into Dirs, because the loop's folders are not stored: "/loop",
        // "/loop/again" and so on without end give the same single entry.
        if (inLoop(path)) {
            TDirEntry e;
            e.Name = "again";
            e.Attr = TDirEntry::AttrDirectory;
            return {e};
        }
        if (!Dirs.contains(path))
            throw VelmoraError(path + ": No such folder");
        TDirList list;
        auto add = [&](const QString &name, bool dir) {
            TDirEntry e;
            e.Name = name;
            e.Attr = dir ? TDirEntry::AttrDirectory : 0;
            list << e;
        };
        for (const QString &d : Dirs)
            if (d != "/" && parent(d) == path)
                add(ExtractFileName(d), true);
        for (auto it = Files.cbegin(); it != Files.cend(); ++it)
            if (parent(it.key()) == path)
                add(ExtractFileName(it.key()), false);
        // These are listed as folders but stay absent from Dirs, so listing or deleting one of
        // them fails.
        for (const QString &name : ExtraNames.value(path))
            add(name, true);
        // Dirs is a hash set with no fixed order, so only a sorted listing has folders in a
        // predictable order.
        if (sorted)
            SortDirList(list);
        return list;
    }

    std::unique_ptr<TStream> OpenFile(const QString &name, int mode) override
    {
        if (mode == fmCreate) {
            // The parent must exist already, so a copy has to create its folders before the files
            // in them.
            if (!Dirs.contains(parent(name)) || Dirs.contains(name))
                throw VelmoraError(name + ": Cannot create");
            Files[name].clear(); // created or truncated at once, as a plain file stream does
            return std::make_unique<Writer>(this, name);
        }
        if (Unreadable.contains(name))
            throw VelmoraError(name + ": Permission denied");
        if (!Files.contains(name))
            throw VelmoraError(name + ": No such file");
        // The reader holds its own copy of the bytes, so changing or deleting the entry during a
        // read does not disturb it.
        return std::make_unique<Reader>(Files.value(name));
    }
    void CreateFile(const QString &name) override { OpenFile(name, fmCreate)->Commit(); }
    // Makes one level only. A name already taken, even by a folder, gives false as a missing
    // parent does, so callers that accept an existing folder must ask Exists.
    bool CreateDir(const QString &path) override
    {
        if (Dirs.contains(path) || Files.contains(path) || !Dirs.contains(parent(path)))
            return false;
        Dirs.insert(path);
        return true;
    }
    bool Delete(const QString &name) override
    {
        // A loop folder can never be deleted, so a walk that tries to empty it gets no further
        // however often it tries.
        if (Undeletable.contains(name) || inLoop(name))
            return false;
        if (Files.remove(name))
            return true;
        if (!Dirs.contains(name))
            return false;
        // A folder that still has a child is refused, as rmdir does. One undeletable file thus
        // keeps its whole chain of parents.
        for (const QString &d : Dirs)
            if (parent(d) == name && d != "/")
                return false;
        for (auto it = Files.cbegin(); it != Files.cend(); ++it)
            if (parent(it.key()) == name)
                return false;
        Dirs.remove(name);
        return true;
    }
    bool Exists(const QString &name) override
    {
        return Files.contains(name) || Dirs.contains(name) || inLoop(name);
    }
    QString CanonicalPath(const QString &path) override
    {
        return LoopResolves && inLoop(path) ? LoopRoot : path;
    }

private:
    class Reader : public TStream {
    public:
        explicit Reader(QByteArray bytes) : m_bytes(std::move(bytes)) {}
        qint64 Read(char *data, qint64 maxSize) override
        {
            // Limits the count to what is left, so a read at the end returns 0, the sign that the
            // stream is finished.
            const qint64 n = std::min(maxSize, qint64(m_bytes.size()) - m_pos);
            memcpy(data, m_bytes.constData() + m_pos, size_t(n));
            m_pos += n;
            return n;
        }
        void Write(const char *, qint64) override { throw VelmoraError("read only"); }
        qint64 Size() override { return m_bytes.size(); }

    private:
        QByteArray m_bytes;
        qint64 m_pos = 0;
    };
    // Collects the bytes and stores them only in Commit. Since OpenFile has already emptied the
    // entry, a writer dropped without Commit leaves an empty file, so a test can see whether a
    // destination was opened too early.
    class Writer : public TStream {
    public:
        Writer(TMemoryFileSystem *fs, QString name) : m_fs(fs), m_name(std::move(name)) {}
        qint64 Read(char *, qint64) override { return -1; }
        void Write(const char *data, qint64 size) override { m_bytes.append(data, size); }
        qint64 Size() override { return m_bytes.size(); }
        void Commit() override { m_fs->Files[m_name] = m_bytes; }

    private:
        TMemoryFileSystem *m_fs;
        QString m_name;
        QByteArray m_bytes;
    };
};

// Bytes of every size class CopyStream meets: empty, small, and several of its blocks.
QByteArray bigBytes()
{
    QByteArray b;
    // The term i / 256 makes neighbouring runs of 256 bytes differ: byte 0 is 0 and byte 256 is 1,
    // where i * 7 alone would give 0 again. A lost or shifted run then shows in the comparison.
    for (int i = 0; i < 600000; ++i)
        b.append(char(i * 7 + i / 256));
    return b;
}

// Gives each test a clipboard, two file systems in memory, the local disk and a temporary folder.
// A test fills a source, calls copy to load the clipboard, pastes, and then looks at both sides as
// well as at the list of failures.
class Clipboard : public ::testing::Test {
protected:
    // The clipboard is declared first and so destroyed last, after the file systems it may point
    // to; clearing it here drops that pointer while they still exist.
    void TearDown() override { clip.Clear(); }
    void copy(TFileSystemPlugin *fs, bool cut, const QList<std::pair<QString, bool>> &entries)
    {
        // Empties the clipboard first, so that entries of an earlier copy in the same test do not
        // join these.
        clip.Clear();
        clip.Cut = cut;
        clip.SourceFileSystem = fs;
        for (const auto &[path, folder] : entries)
            clip.Add(path, folder);
    }
    QString local(const QString &rel) const { return m_dir.path() + '/' + rel; }
    void writeLocal(const QString &rel, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(local(rel)).path());
        QFile f(local(rel));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readLocal(const QString &rel) const
    {
        QFile f(local(rel));
        // The marker tells a file that is not there from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Every entry below Rel, hidden ones too, "/"-joined and sorted; a link shows as
    // "name -> text" and is not entered.
    QStringList treeLocal(const QString &rel)
    {
        QStringList out;
        const QFileInfoList infos = QDir(local(rel))
                                        .entryInfoList(QDir::AllEntries | QDir::Hidden
                                                           | QDir::System | QDir::NoDotAndDotDot,
                                                       QDir::Name);
        for (const QFileInfo &fi : infos) {
            // Asked before isDir, which looks through a link: a link to a folder would otherwise
            // be entered, and one to "." would never end.
            if (fi.isSymLink()) {
                out << fi.fileName() + " -> " + disk.ReadLink(fi.filePath());
            } else if (fi.isDir()) {
                out << fi.fileName() + "/";
                for (const QString &sub : treeLocal(rel + "/" + fi.fileName()))
                    out << fi.fileName() + "/" + sub;
            } else {
                out << fi.fileName();
            }
        }
        return out;
    }

    TCopyContext clip;
    TMemoryFileSystem mem, other;
    TFilePlugin disk;
    QTemporaryDir m_dir;
};

} // namespace

// DeleteTree goes on after a failure and returns the paths that remain, children before parents.
// Here locked.txt refuses, which leaves keep non-empty, which in turn leaves /p; a.txt, b.txt and
// the empty folder still go.
TEST_F(Clipboard, DeleteTreeReportsWhatStayedInTheOrderMet)
{
    mem.put("/p/keep/locked.txt", "l");
    mem.put("/p/keep/a.txt", "a");
    mem.put("/p/b.txt", "b");
    mem.mkdir("/p/empty");
    mem.Undeletable.insert("/p/keep/locked.txt");

    EXPECT_EQ(DeleteTree(&mem, "/p", true), QStringList({"/p/keep/locked.txt", "/p/keep", "/p"}));
    EXPECT_EQ(mem.Files.keys(), QStringList({"/p/keep/locked.txt"}));
    EXPECT_FALSE(mem.Exists("/p/empty"));

    EXPECT_EQ(DeleteTree(&mem, "/p/keep/locked.txt", false), QStringList({"/p/keep/locked.txt"}));
    // A path that does not exist leaves nothing behind, so it counts as deleted.
    EXPECT_TRUE(DeleteTree(&mem, "/nothing/here", true).isEmpty());
}

// The link is passed as part of a folder to be emptied. Walking through it would delete
// precious.txt, which lies outside the tree.
TEST_F(Clipboard, DeleteTreeRemovesALinkToAFolderWithoutEmptyingItsTarget)
{
    writeLocal("target/precious.txt", "keep me");
    writeLocal("tree/file.txt", "x");
    // QFile::link takes the target first and the name of the new link second.
    ASSERT_TRUE(QFile::link(local("target"), local("tree/link")));

    EXPECT_TRUE(DeleteTree(&disk, local("tree"), true).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(local("tree")));
    EXPECT_EQ(readLocal("target/precious.txt"), "keep me");
}

// LoopResolves stays false, so the folders look different from one another and cannot be
// recognised as met before. Only a limit on the depth can end these walks.
TEST_F(Clipboard, AFolderThatListsItselfEndsTheWalkInsteadOfTheProgram)
{
    mem.LoopRoot = "/loop";
    mem.mkdir("/d");
    copy(&mem, true, {{"/loop", true}});
    const QStringList failures = Paste(clip, &other, "/");
    // One failure from deep inside the loop, not one for each level on the way back.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].contains("/again/again/")) << failures[0].toStdString();

    const QStringList kept = DeleteTree(&mem, "/loop", true);
    EXPECT_GT(kept.size(), 10);
    // The innermost folder is reported first and the starting folder last, as the walk returns
    // upwards.
    EXPECT_EQ(kept.last(), "/loop");
}

// A move must recreate links with their own text and then delete only the links. Following one
// would copy the target's files and, because this is a cut, delete them from the target.
TEST_F(Clipboard, LinksAreMovedAsLinksAndWhatTheyPointToStays)
{
    writeLocal("target/precious.txt", "keep me");
    writeLocal("proj/a.txt", "a");
    ASSERT_TRUE(QFile::link(local("target"), local("proj/abs")));
    ASSERT_TRUE(QFile::link("../target", local("proj/rel")));
    ASSERT_TRUE(QFile::link("a.txt", local("proj/to-file")));
    ASSERT_TRUE(QFile::link(local("target"), local("top-link")));
    QDir().mkpath(local("dest"));

    // The folder, and a link selected on its own, shown as a folder as the tree shows it.
    copy(&disk, true, {{local("proj"), true}, {local("top-link"), true}});
    EXPECT_EQ(Paste(clip, &disk, local("dest")), QStringList());

    // The text is kept as written: proj/rel still says ../target, although from dest/proj that
    // names a different place.
    EXPECT_EQ(treeLocal("dest"),
              QStringList({"proj/", "proj/a.txt", "proj/abs -> " + local("target"),
                           "proj/rel -> ../target", "proj/to-file -> a.txt",
                           "top-link -> " + local("target")}));
    EXPECT_FALSE(QFileInfo::exists(local("proj")));
    // isSymLink looks at the link itself, whereas exists would answer for its target.
    EXPECT_FALSE(QFileInfo(local("top-link")).isSymLink());
    EXPECT_EQ(treeLocal("target"), QStringList({"precious.txt"}));
    EXPECT_EQ(readLocal("target/precious.txt"), "keep me");

    // Deleting the moved folder, or a link selected as a folder, removes only links.
    EXPECT_EQ(DeleteTree(&disk, local("dest/top-link"), true), QStringList());
    EXPECT_EQ(DeleteTree(&disk, local("dest/proj"), true), QStringList());
    EXPECT_EQ(treeLocal("dest"), QStringList());
    EXPECT_EQ(readLocal("target/precious.txt"), "keep me");
}

// One link leads to its own folder and the other to the parent, so a copy that followed either
// would come back to loop again and again.
TEST_F(Clipboard, ACopyOfAFolderThatLinksToItselfEndsWithTheLinksAsLinks)
{
    writeLocal("loop/f.txt", "f");
    ASSERT_TRUE(QFile::link(".", local("loop/a")));
    ASSERT_TRUE(QFile::link("..", local("loop/b")));
    QDir().mkpath(local("dest"));

    copy(&disk, false, {{local("loop"), true}});
    EXPECT_EQ(Paste(clip, &disk, local("dest")), QStringList());
    EXPECT_EQ(treeLocal("dest"),
              QStringList({"loop/", "loop/a -> .", "loop/b -> ..", "loop/f.txt"}));

    // Where the destination cannot hold a link, the link is reported and nothing follows it.
    copy(&disk, true, {{local("loop"), true}});
    const QStringList failures = Paste(clip, &mem, "/");
    // Two failures, for the links alone. The source folder also stays, because it still holds
    // them, but that is not reported a third time.
    EXPECT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
    for (const QString &f : failures)
        EXPECT_TRUE(f.startsWith("/loop/a=") || f.startsWith("/loop/b=")) << f.toStdString();
    EXPECT_EQ(mem.Files, (QMap<QString, QByteArray>{{"/loop/f.txt", "f"}}));
    EXPECT_EQ(treeLocal("loop"), QStringList({"a -> .", "b -> .."})); // the move kept them
}

// CanonicalPath now answers /loop for the nested folder too, so the copy can tell at the first
// step that it has been there. It stops at /loop/again, before making that folder in the
// destination.
TEST_F(Clipboard, AFolderMetAgainUnderAnotherNameIsNotCopiedTwice)
{
    mem.LoopRoot = "/loop";
    mem.LoopResolves = true;
    copy(&mem, false, {{"/loop", true}});
    const QStringList failures = Paste(clip, &other, "/");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("/loop/again=")) << failures[0].toStdString();
    EXPECT_EQ(other.Dirs, (QSet<QString>{"/", "/loop"}));
}

// The paths differ as text but name the same place: p/to-src/f.txt is p/src/f.txt. Comparing them
// as text would let a cut copy the file over itself and then delete the only copy.
TEST_F(Clipboard, ADestinationReachedThroughALinkIsKnownForWhatItIs)
{
    writeLocal("p/src/f.txt", "only copy");
    writeLocal("p/dir/g.txt", "g");
    ASSERT_TRUE(QFile::link("src", local("p/to-src")));
    ASSERT_TRUE(QFile::link("dir", local("p/to-dir")));

    copy(&disk, true, {{local("p/src/f.txt"), false}});
    EXPECT_EQ(Paste(clip, &disk, local("p/to-src")), QStringList()); // onto itself
    EXPECT_EQ(readLocal("p/src/f.txt"), "only copy");

    copy(&disk, false, {{local("p/dir"), true}});
    // The same check for folders gives one failure, since copying p/dir into itself would feed the
    // walk with its own output.
    EXPECT_EQ(Paste(clip, &disk, local("p/to-dir")).size(), 1); // into itself
    EXPECT_EQ(treeLocal("p/dir"), QStringList({"g.txt"}));
}

// An ordinary listing leaves out names with a leading dot. If the walks used it, a copy would lose
// .env and .git without a word, and a delete would find the folder not empty.
TEST_F(Clipboard, HiddenEntriesAreCopiedMovedAndDeletedWithTheirFolder)
{
    writeLocal("proj/.git/HEAD", "ref: main");
    writeLocal("proj/.gitignore", "*.o");
    writeLocal("proj/.env", "KEY=1");
    writeLocal("proj/src/main.c", "int main;");
    const QStringList whole = {".env", ".git/", ".git/HEAD", ".gitignore", "src/", "src/main.c"};
    QDir().mkpath(local("copied"));
    QDir().mkpath(local("moved"));

    copy(&disk, false, {{local("proj"), true}});
    EXPECT_EQ(Paste(clip, &disk, local("copied")), QStringList());
    EXPECT_EQ(treeLocal("copied/proj"), whole);

    copy(&disk, true, {{local("proj"), true}});
    EXPECT_EQ(Paste(clip, &disk, local("moved")), QStringList());
    EXPECT_EQ(treeLocal("moved/proj"), whole);
    EXPECT_FALSE(QFileInfo::exists(local("proj")));

    EXPECT_EQ(DeleteTree(&disk, local("copied/proj"), true), QStringList());
    EXPECT_FALSE(QFileInfo::exists(local("copied/proj")));
}

// The contents move and only the empty source folder refuses to go. Nothing else failed here, so
// the folder itself must be reported, or the user would not learn that it stayed.
TEST_F(Clipboard, AMovedFolderThatCannotBeRemovedIsReported)
{
    mem.put("/s/dir/a.txt", "a");
    mem.mkdir("/d");
    mem.Undeletable.insert("/s/dir");
    copy(&mem, true, {{"/s/dir", true}});
    const QStringList failures = Paste(clip, &mem, "/d");
    ASSERT_EQ(failures.size(), 1);
    // A failure has the form path=message. When the source could not be removed the path is the
    // source's; when the copy failed it is the destination's.
    EXPECT_TRUE(failures[0].startsWith("/s/dir=")) << failures[0].toStdString();
    EXPECT_EQ(mem.Files, (QMap<QString, QByteArray>{{"/d/dir/a.txt", "a"}}));
}

// One bad file must not stop the rest: a.txt and sub/c.txt move, while secret.txt stays and keeps
// /src/dir alive. The source's sub is empty after the move and goes.
TEST_F(Clipboard, CutOfAFolderLeavesTheUnreadableFileWithItsFolder)
{
    mem.put("/src/dir/a.txt", "A");
    mem.put("/src/dir/secret.txt", "S");
    mem.put("/src/dir/sub/c.txt", "C");
    mem.Unreadable.insert("/src/dir/secret.txt");
    other.mkdir("/dst");
    copy(&mem, true, {{"/src/dir", true}});

    const QStringList failures = Paste(clip, &other, "/dst");

    // The single failure is for the file; that its folder stayed follows from it and is not
    // listed.
    EXPECT_EQ(failures,
              QStringList({"/dst/dir/secret.txt=/src/dir/secret.txt: Permission denied"}));
    EXPECT_EQ(other.Files,
              (QMap<QString, QByteArray>{{"/dst/dir/a.txt", "A"}, {"/dst/dir/sub/c.txt", "C"}}));
    EXPECT_EQ(mem.Files.keys(), QStringList({"/src/dir/secret.txt"}));
    EXPECT_TRUE(mem.Exists("/src/dir"));
    EXPECT_FALSE(mem.Exists("/src/dir/sub"));
}

// Paste empties the clipboard, for a copy as well as for a cut. The second paste thus has no
// entries, reports no failure and puts nothing into /b.
TEST_F(Clipboard, AClipboardPastesOnce)
{
    mem.put("/s/one.txt", "1");
    mem.put("/s/two.txt", "2");
    mem.mkdir("/a");
    mem.mkdir("/b");
    copy(&mem, false, {{"/s/one.txt", false}, {"/s/two.txt", false}});

    EXPECT_TRUE(Paste(clip, &mem, "/a").isEmpty());
    EXPECT_FALSE(clip.HasEntries());
    EXPECT_EQ(clip.SourceFileSystem, nullptr);
    EXPECT_TRUE(clip.Names.isEmpty() && clip.IsFolder.isEmpty());
    EXPECT_TRUE(Paste(clip, &mem, "/b").isEmpty());

    EXPECT_EQ(mem.Files.value("/a/one.txt"), "1");
    EXPECT_EQ(mem.Files.value("/a/two.txt"), "2");
    EXPECT_TRUE(mem.Files.contains("/s/one.txt")); // a copy keeps its source
    EXPECT_FALSE(mem.Files.contains("/b/one.txt"));
}

TEST_F(Clipboard, PasteCopiesBytesExactlyBetweenTheLocalDiskAndAnotherFileSystem)
{
    const QByteArray big = bigBytes();
    writeLocal("proj/big.bin", big);
    writeLocal("proj/src/empty.txt", "");
    writeLocal("proj/src/main.c", "int main() {}\n");
    mem.mkdir("/remote");
    // Longer than the file that replaces it, so leftover bytes at the end would show.
    mem.put("/remote/proj/src/main.c", "old text that is longer than the new one\n");

    copy(&disk, false, {{local("proj"), true}});
    EXPECT_TRUE(Paste(clip, &mem, "/remote").isEmpty());
    EXPECT_EQ(mem.Files.value("/remote/proj/big.bin"), big);
    EXPECT_EQ(mem.Files.value("/remote/proj/src/main.c"), "int main() {}\n"); // overwritten
    // value() also gives empty bytes for a missing key, so the entry's existence is checked on its
    // own.
    ASSERT_TRUE(mem.Files.contains("/remote/proj/src/empty.txt"));
    EXPECT_EQ(mem.Files.value("/remote/proj/src/empty.txt"), "");

    // And back, moving: the remote copy goes, the disk gets it under another folder.
    QDir().mkpath(local("back"));
    copy(&mem, true, {{"/remote/proj/big.bin", false}});
    EXPECT_TRUE(Paste(clip, &disk, local("back")).isEmpty());
    EXPECT_EQ(readLocal("back/big.bin"), big);
    EXPECT_FALSE(mem.Files.contains("/remote/proj/big.bin"));
}

// The source has to be opened before the destination. This file system empties a file as soon as
// it is opened for writing, so the other order would turn "old" into nothing.
TEST_F(Clipboard, AFileThatCannotBeReadLeavesTheDestinationAsItWas)
{
    mem.put("/s/report.txt", "new");
    mem.Unreadable.insert("/s/report.txt");
    other.put("/d/report.txt", "old");
    copy(&mem, true, {{"/s/report.txt", false}});

    const QStringList failures = Paste(clip, &other, "/d");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("/d/report.txt=")) << failures[0].toStdString();
    // The path in front names the destination, the message behind it comes from the source.
    EXPECT_TRUE(failures[0].endsWith("/s/report.txt: Permission denied"))
        << failures[0].toStdString();
    EXPECT_EQ(other.Files.value("/d/report.txt"), "old");
    EXPECT_TRUE(mem.Files.contains("/s/report.txt")); // not moved, so not deleted
}

// The folder carries a.txt along. Handled again on its own, the file would be missing from the
// source by then, or land a second time as /d/a.txt.
TEST_F(Clipboard, AnEntrySelectedWithItsFolderMovesOnceWithIt)
{
    mem.put("/s/dir/a.txt", "a");
    mem.mkdir("/d");
    copy(&mem, true, {{"/s/dir", true}, {"/s/dir/a.txt", false}});
    EXPECT_TRUE(Paste(clip, &mem, "/d").isEmpty());
    EXPECT_EQ(mem.Files, (QMap<QString, QByteArray>{{"/d/dir/a.txt", "a"}}));
}

// The copy succeeded, so the file now exists twice. The failure tells the user that the move was
// only half done.
TEST_F(Clipboard, AMovedFileWhoseSourceStaysIsReported)
{
    mem.put("/s/f.txt", "f");
    mem.Undeletable.insert("/s/f.txt");
    mem.mkdir("/d");
    copy(&mem, true, {{"/s/f.txt", false}});
    const QStringList failures = Paste(clip, &mem, "/d");
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures[0].startsWith("/s/f.txt=")) << failures[0].toStdString();
    EXPECT_EQ(mem.Files.value("/d/f.txt"), "f");
}

// A listing may come from a faulty server, so its names are checked before being joined to the
// destination: /d/dir/.. would be /d itself, and a/b would reach into another folder.
TEST_F(Clipboard, NamesThatWouldLeaveTheDestinationAreRefused)
{
    mem.put("/s/dir/ok.txt", "ok");
    mem.ExtraNames["/s/dir"] = QStringList{"..", ".", "a/b", ""};
    mem.mkdir("/d");
    copy(&mem, false, {{"/s/dir", true}});

    const QStringList failures = Paste(clip, &mem, "/d");
    // One failure for each of the four names, while ok.txt beside them is still copied.
    EXPECT_EQ(failures.size(), 4) << failures.join('\n').toStdString();
    for (const QString &f : failures)
        EXPECT_TRUE(f.startsWith("/d/dir/")) << f.toStdString();
    EXPECT_EQ(mem.Files.value("/d/dir/ok.txt"), "ok");
    // Nothing appeared beside or above the destination.
    EXPECT_EQ(mem.Dirs, (QSet<QString>{"/", "/s", "/s/dir", "/d", "/d/dir"}));
    // The source file and its copy.
    EXPECT_EQ(mem.Files.size(), 2);
}

// Each case is a cut, the harder form, because an entry wrongly taken as pasted would then be
// deleted from the source. "/s/.." ends in a name that cannot be used, and "/" has no last name at
// all.
TEST_F(Clipboard, TopLevelEntriesThatCannotBePastedAreReportedAndKept)
{
    const struct {
        const char *what;
        QString path;
        QString dest;
    } cases[] = {
        {"a dot-dot name", "/s/..", "/d/sub"},
        {"the root of the file system", "/", "/d/sub"},
        {"a folder into itself", "/d/sub", "/d/sub"},
        {"a folder into its own sub-folder", "/d", "/d/sub"},
    };
    mem.put("/d/sub/x.txt", "x");
    mem.mkdir("/s");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The whole state is compared afterwards, so a folder half made before the refusal would
        // be noticed.
        const auto filesBefore = mem.Files;
        const auto dirsBefore = mem.Dirs;
        copy(&mem, true, {{c.path, true}});
        EXPECT_EQ(Paste(clip, &mem, c.dest).size(), 1);
        EXPECT_EQ(mem.Files, filesBefore);
        EXPECT_EQ(mem.Dirs, dirsBefore);
    }
}

// Here the destination is the entries' own folder, so /d/f.txt would be written to /d/f.txt. That
// is no failure, but nothing may be copied or deleted: opening the target would empty the file,
// and the cut would then remove it.
TEST_F(Clipboard, PastingAnEntryOntoItselfKeepsIt)
{
    mem.put("/d/f.txt", "content");
    mem.put("/d/sub/g.txt", "g");
    copy(&mem, true, {{"/d/f.txt", false}, {"/d/sub", true}});
    EXPECT_TRUE(Paste(clip, &mem, "/d").isEmpty());
    EXPECT_EQ(mem.Files.value("/d/f.txt"), "content");
    EXPECT_EQ(mem.Files.value("/d/sub/g.txt"), "g");
}

// Forget drops the entries only when they come from the file system given, so closing one
// connection does not empty a clipboard filled from another.
TEST_F(Clipboard, TheClipboardForgetsOnlyItsOwnFileSystem)
{
    copy(&mem, false, {{"/x", false}});
    clip.Forget(&other);
    clip.Forget(NoFileSystem());
    EXPECT_TRUE(clip.HasEntries());
    clip.Forget(&mem);
    EXPECT_FALSE(clip.HasEntries());
    EXPECT_EQ(clip.SourceFileSystem, nullptr);

    copy(NoFileSystem(), false, {{"/x", false}});
    EXPECT_FALSE(clip.HasEntries()); // the empty marker never holds entries
}

// PlaceVelmoraJS puts the library in a velmorajs folder below the one it is given, sub-folders
// included, and returns failures as Paste does.
TEST_F(Clipboard, TheScriptLibraryIsCopiedWithItsSubFolders)
{
    writeLocal("lib/velmorajs/a.js", "a()");
    writeLocal("lib/velmorajs/css/b.css", "b{}");
    mem.mkdir("/web");
    EXPECT_TRUE(PlaceVelmoraJS(&mem, "/web", &disk, local("lib/velmorajs")).isEmpty());
    EXPECT_EQ(mem.Files, (QMap<QString, QByteArray>{{"/web/velmorajs/a.js", "a()"},
                                                    {"/web/velmorajs/css/b.css", "b{}"}}));

    // Placing again replaces the files; a missing library is reported, nothing is made.
    EXPECT_TRUE(PlaceVelmoraJS(&mem, "/web", &disk, local("lib/velmorajs")).isEmpty());
    const auto before = mem.Dirs;
    EXPECT_EQ(PlaceVelmoraJS(&mem, "/other", &disk, local("nowhere")).size(), 1);
    // Not even /other was made, so the source is checked before the destination is touched.
    EXPECT_EQ(mem.Dirs, before);
}

TEST_F(Clipboard, TheShippedScriptLibraryHasItsFilesAndReadme)
{
    mem.mkdir("/site");
    // Called without a source, it takes the library from its default place; the message prints
    // VelmoraJSFolder() to show where that is.
    ASSERT_TRUE(PlaceVelmoraJS(&mem, "/site").isEmpty()) << VelmoraJSFolder().toStdString();
    for (const char *name : {"README.md", "velmora-dom.js", "velmora-net.js"}) {
        SCOPED_TRACE(name);
        // A missing file has size 0 here, so this catches absent files as well as nearly empty
        // ones.
        EXPECT_GT(mem.Files.value(QStringLiteral("/site/velmorajs/") + name).size(), 500);
    }
}

// A set is a sub-folder, shown with blanks for underscores, so web_forms becomes "web forms". The
// file beside the folders is left out, and a missing folder gives an empty list, not an error.
TEST(ComponentSets, SubFoldersWithBlanksForUnderscores)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("web_forms");
    QDir(dir.path()).mkpath("Cpp");
    QFile f(dir.path() + "/notaset.xml");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    EXPECT_EQ(ListComponentSets(dir.path()), QStringList({"Cpp", "web forms"}));
    EXPECT_TRUE(ListComponentSets(dir.path() + "/missing").isEmpty());
}
