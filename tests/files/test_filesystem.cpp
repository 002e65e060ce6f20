// The local disk behind the file-system interface, and the text and path helpers.
#include "testtools.h"
#include "core/errors.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// A scratch folder with helpers to make and read files.
class LocalDisk : public ::testing::Test, public TScratchFolder {
protected:
    // Keeps the listing's order, so a comparison also checks the sorting.
    QStringList names(const TDirList &list) const
    {
        QStringList out;
        for (const TDirEntry &e : list)
            out << e.Name;
        return out;
    }
    TFilePlugin fs;
};
} // namespace

TEST_F(LocalDisk, ListDirSortsFoldersFirstAndHidesDotEntries)
{
    write("b.txt", "b");
    write("a.txt", "aa");
    write(".hidden", "h");
    QDir().mkdir(path("A"));
    QDir().mkdir(path("c"));
    QDir().mkdir(path(".git"));
    EXPECT_EQ(names(fs.ListDir(m_dir.path(), true)), QStringList({"A", "c", "a.txt", "b.txt"}));
    TDirList unsorted = fs.ListDir(m_dir.path(), false);
    // Without sorting the order is up to the disk, so only the count and the single entries are
    // checked.
    EXPECT_EQ(unsorted.size(), 4);
    for (const TDirEntry &e : unsorted) {
        SCOPED_TRACE(e.Name.toStdString());
        // With four entries present, this says that A and c are folders and the two text files are
        // not.
        EXPECT_EQ(e.IsDir(), e.Name == "A" || e.Name == "c");
        if (e.Name == "a.txt") {
            EXPECT_EQ(e.Size, 2);
        }
        EXPECT_NE(e.Time, 0u);
    }
}

TEST_F(LocalDisk, AllEntriesHoldHiddenOnesAndListingsMarkLinks)
{
    write("a.txt", "a");
    write(".env", "secret");
    write(".git/HEAD", "ref");
    QDir().mkdir(path("dir"));
    ASSERT_TRUE(QFile::link("a.txt", path("to-file")));
    ASSERT_TRUE(QFile::link("..", path("up")));
    ASSERT_TRUE(QFile::link("gone", path("dangling")));

    // A link is sorted by what it leads to: "up" stands among the folders, while "dangling", which
    // leads nowhere, stands among the files.
    EXPECT_EQ(names(fs.ListDir(m_dir.path(), true)),
              QStringList({"dir", "up", "a.txt", "dangling", "to-file"}));
    QStringList all = names(fs.ListAllEntries(m_dir.path()));
    // ListAllEntries promises no order, so the names are sorted before comparing.
    all.sort();
    EXPECT_EQ(all, QStringList({".env", ".git", "a.txt", "dangling", "dir", "to-file", "up"}));

    // A link has the size and time of what it points to; a dangling one has neither.
    const uint32_t fileTime = PackFileTime(QFileInfo(path("a.txt")).lastModified());
    ASSERT_NE(fileTime, 0u);
    const struct {
        const char *name;
        bool dir, link;
        QString linkText;
        qint64 size;
        bool dated;
    } cases[] = {
        {"a.txt", false, false, "", 1, true}, {"dir", true, false, "", 0, true},
        {".git", true, false, "", 0, true},   {"to-file", false, true, "a.txt", 1, true},
        {"up", true, true, "..", 0, true},    {"dangling", false, true, "gone", 0, false},
    };
    // An entry absent from the listing would skip its checks in silence; the count at the end
    // makes sure that the table was covered in full.
    int seen = 0;
    for (const TDirEntry &e : fs.ListAllEntries(m_dir.path()))
        for (const auto &c : cases)
            if (e.Name == c.name) {
                SCOPED_TRACE(c.name);
                ++seen;
                EXPECT_EQ(e.IsDir(), c.dir);
                EXPECT_EQ(e.IsSymLink(), c.link);
                EXPECT_EQ(fs.ReadLink(path(c.name)), c.linkText); // as written, not resolved
                EXPECT_EQ(e.Size, c.size);
                EXPECT_EQ(e.Time != 0, c.dated);
                if (c.name == QStringLiteral("a.txt") || c.name == QStringLiteral("to-file")) {
                    EXPECT_EQ(e.Time, fileTime);
                }
            }
    EXPECT_EQ(seen, int(std::size(cases)));

    // The tree's listing of names and kinds, which mostly takes the kind from the folder's
    // own record, agrees with the full one, also for a link and a pipe.
    ASSERT_EQ(mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    const TDirList full = fs.ListDir(m_dir.path(), true);
    const TDirList kinds = fs.ListKinds(m_dir.path(), true);
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(names(kinds), names(full));
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(kinds[i].Name.toStdString());
        EXPECT_EQ(kinds[i].Attr, full[i].Attr);
    }

    // A link made by the plugin holds the text it was given.
    EXPECT_TRUE(fs.CreateLink("..", path("dir/up-again")));
    EXPECT_EQ(fs.ReadLink(path("dir/up-again")), "..");
    EXPECT_FALSE(fs.CreateLink("..", path("dir/up-again"))); // taken
    // The link's ".." is relative to dir, so it leads back to the scratch folder. Both sides are
    // resolved, because the temporary folder may itself be reached through a link.
    EXPECT_EQ(fs.CanonicalPath(path("dir/up-again")), fs.CanonicalPath(m_dir.path()));
}

// The fields are packed from the lowest bit up: 5 bits of half seconds, 6 of minutes, 5 of hours,
// 5 of day, 4 of month and the rest for years since 1980. Ordered like this, a later time is also
// a larger number.
TEST(PackedTime, FieldsAndLimits)
{
    const QDateTime t(QDate(2024, 1, 31), QTime(9, 5, 7));
    const uint32_t packed = PackFileTime(t);
    EXPECT_EQ(packed & 31, 3u); // seconds / 2
    EXPECT_EQ(packed >> 5 & 63, 5u); // minutes
    EXPECT_EQ(packed >> 11 & 31, 9u); // hours
    EXPECT_EQ(packed >> 16 & 31, 31u); // day
    EXPECT_EQ(packed >> 21 & 15, 1u); // month
    EXPECT_EQ(packed >> 25, 44u); // year - 1980
    // Seconds are stored in steps of two: 7 / 2 gives 3, which unpacks to 6.
    EXPECT_EQ(UnpackFileTime(packed), QDateTime(QDate(2024, 1, 31), QTime(9, 5, 6)));
    // Dates out of range give 0, which stands for no date, instead of wrapping round to a wrong
    // year.
    EXPECT_EQ(PackFileTime(QDateTime(QDate(1979, 12, 31), QTime(23, 0))), 0u);
    EXPECT_EQ(PackFileTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0))), 0u);
    // From seconds, the local fields are those the toolkit gives; 0 is no date.
    for (const qint64 secs : {qint64(1706691907), qint64(1719792000), qint64(1743296400)})
        EXPECT_EQ(PackFileTimeSecs(secs), PackFileTime(QDateTime::fromSecsSinceEpoch(secs)))
            << secs;
    EXPECT_EQ(PackFileTimeSecs(0), 0u);
}

// Delete is not recursive: a folder with contents is refused and keeps them. A slash at the end of
// a folder's path is accepted.
TEST_F(LocalDisk, DeleteRemovesFilesAndOnlyEmptyFolders)
{
    QDir().mkdir(path("x"));
    EXPECT_TRUE(fs.Delete(path("x/")));
    EXPECT_FALSE(fs.Exists(path("x")));
    write("full/f.txt", "1");
    EXPECT_FALSE(fs.Delete(path("full")));
    EXPECT_TRUE(fs.Exists(path("full/f.txt")));
    EXPECT_TRUE(fs.Delete(path("full/f.txt")));
    EXPECT_FALSE(fs.Delete(path("nothing-here")));
}

// Levels that exist already count as success, so calling it again returns true, with or without a
// slash at the end.
TEST_F(LocalDisk, ForceDirsCreatesEveryLevelAndStopsAtTheFirstFailure)
{
    EXPECT_TRUE(fs.ForceDirs(path("a/b/c")));
    EXPECT_TRUE(QFileInfo(path("a/b/c")).isDir());
    EXPECT_TRUE(fs.ForceDirs(path("a/b/c/")));
    // "f" is a file, so "f/b" cannot be created and "f/b/c" is never tried.
    write("f", "x");
    EXPECT_FALSE(fs.ForceDirs(path("f/b/c")));
    EXPECT_FALSE(QFileInfo::exists(path("f/b")));
}

TEST_F(LocalDisk, ResolvePathClimbsAndCreatesTheFolders)
{
    QDir().mkpath(path("proj/src"));
    // The blank after the base folder is dropped, ".." climbs from src to proj, and the slash at
    // the end stays in the result. Because a file system is given, gen and ui are created.
    const QString result = ResolvePath(path("proj/src") + " ", "../gen/ui/", &fs);
    EXPECT_EQ(result, path("proj/gen/ui/"));
    EXPECT_TRUE(QFileInfo(path("proj/gen/ui")).isDir());
    // Without a file system nothing is created; backslashes count as separators.
    EXPECT_EQ(ResolvePath(path("proj/src"), "..\\..\\out\\x.c", nullptr), path("out/x.c"));
    EXPECT_FALSE(QFileInfo::exists(path("out")));
    // Climbing stops at the root: from /top the first ".." reaches "/", the second changes
    // nothing, and "a" gives "/a".
    EXPECT_EQ(ResolvePath("/top", "../../a", nullptr), "/a");
}

TEST_F(LocalDisk, DeleteByExtensionWalksSubFoldersIgnoringCase)
{
    write("A.class", "1");
    write("A.java", "2");
    write("p/q/B.CLASS", "3");
    write("p/C.classes", "4");
    DeleteByExtension(&fs, m_dir.path(), ".class");
    EXPECT_FALSE(QFile::exists(path("A.class")));
    EXPECT_FALSE(QFile::exists(path("p/q/B.CLASS")));
    EXPECT_TRUE(QFile::exists(path("A.java")));
    EXPECT_TRUE(QFile::exists(path("p/C.classes")));
}

// Three links that could lead the sweep astray: to a folder outside the tree, back up to the tree
// itself, and to a file whose name has the extension. The last one is kept even as a link.
TEST_F(LocalDisk, DeleteByExtensionNeverFollowsALink)
{
    write("outside/Keep.class", "theirs");
    write("tree/A.class", "1");
    write("tree/pkg/B.class", "2");
    ASSERT_TRUE(QFile::link(path("outside"), path("tree/out")));
    ASSERT_TRUE(QFile::link("..", path("tree/pkg/loop")));
    ASSERT_TRUE(QFile::link(path("outside/Keep.class"), path("tree/Link.class")));

    DeleteByExtension(&fs, path("tree"), ".class");
    EXPECT_FALSE(exists("tree/A.class"));
    EXPECT_FALSE(exists("tree/pkg/B.class"));
    EXPECT_EQ(read("outside/Keep.class"), "theirs");
    EXPECT_TRUE(QFileInfo(path("tree/Link.class")).isSymLink());

    // Nor when the sweep starts at a link.
    DeleteByExtension(&fs, path("tree/out"), ".class");
    EXPECT_EQ(read("outside/Keep.class"), "theirs");
}

// Byte 0x80 is the euro sign in this encoding but a control character in Latin-1, so it shows that
// the right table is used. The carriage return must survive as well, since saving has to give back
// the same bytes.
TEST_F(LocalDisk, Windows1252FileReadsAsTextAndSavesTheSameBytes)
{
    QByteArray bytes("caf\xe9 \x80 na\xefve \x93quoted\x94\r\n");
    write("w.txt", bytes);
    fs.Encoding = "WINDOWS-1252";
    const QString text = LoadTextFile(&fs, path("w.txt"));
    EXPECT_EQ(text, QStringLiteral("café € naïve “quoted”\r\n"));
    SaveTextFile(&fs, path("copy.txt"), text);
    EXPECT_EQ(read("copy.txt"), bytes);
}

TEST_F(LocalDisk, BytesInvalidInTheEncodingRaiseInsteadOfGivingEmptyText)
{
    // 0xff occurs nowhere in valid UTF-8. Opening such a file as empty text would lose its content
    // at the next save.
    write("bad.txt", "ok \xff\xfe bad");
    fs.Encoding = "utf-8";
    try {
        LoadTextFile(&fs, path("bad.txt"));
        FAIL() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("utf-8", Qt::CaseInsensitive))
            << e.message().toStdString();
    }
}

TEST_F(LocalDisk, AFailedSaveLeavesTheOldFileWhole)
{
    write("keep.txt", "old content");
    fs.Encoding = "windows-1252";
    // Not representable: nothing may be written at all.
    EXPECT_THROW(SaveTextFile(&fs, path("keep.txt"), QStringLiteral("new 中文")), VelmoraError);
    EXPECT_EQ(read("keep.txt"), "old content");
    {
        // A writer that stops half-way (an error before Commit) leaves the old file.
        auto stream = fs.OpenFile(path("keep.txt"), TFileSystemPlugin::fmCreate);
        stream->Write("partial", 7);
    }
    EXPECT_EQ(read("keep.txt"), "old content");
    QStringList left = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({"keep.txt"})) << "temporary files left behind";
    auto stream = fs.OpenFile(path("keep.txt"), TFileSystemPlugin::fmCreate);
    stream->Write("new", 3);
    stream->Commit();
    EXPECT_EQ(read("keep.txt"), "new");
}

// Small files are the ones a write buffer hides: the failure shows only when it is flushed.
TEST_F(LocalDisk, ASaveThatDoesNotFitLeavesTheOldFileWhole)
{
    write("keep.txt", "old content");
    // From below to well above the size of a usual write buffer: the small sizes fail at the
    // flush, the large one already while writing.
    for (const int size : {20, 5000, 300000}) {
        SCOPED_TRACE(size);
        TFileSizeLimit limit(10);
        EXPECT_THROW(SaveTextFile(&fs, path("keep.txt"), QString(size, QLatin1Char('n'))),
                     VelmoraError);
    }
    EXPECT_EQ(read("keep.txt"), "old content");
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});

    TSmallDisk disk;
    // The part above has run by now; only the check on a really full disk is skipped where
    // mounting is not allowed.
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // The old file has to be on the small disk before it is filled, or there would be nothing to
    // lose.
    QFile::copy(path("keep.txt"), disk.path("keep.txt"));
    disk.Fill();
    EXPECT_THROW(SaveTextFile(&fs, disk.path("keep.txt"), "abc"), VelmoraError);
    QFile f(disk.path("keep.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old content");
}

TEST_F(LocalDisk, TextWithNulCharactersIsRefusedNotCut)
{
    // The length is given because a plain C string would end at the zero byte. Text cut there
    // would look complete and lose its tail when saved.
    write("nul.txt", QByteArray("line1\0tail\n", 11));
    try {
        LoadTextFile(&fs, path("nul.txt"));
        FAIL() << "a file with a NUL byte opened";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("nul.txt")) << e.message().toStdString();
    }
    // In UTF-16 zero bytes are part of ordinary characters.
    fs.Encoding = "utf-16";
    // Two bytes for each letter, low byte first, so the zeros are halves of "h" and "i" and the
    // check for NUL has to look at the decoded text.
    write("wide.txt", QByteArray("h\0i\0", 4));
    EXPECT_EQ(LoadTextFile(&fs, path("wide.txt")), "hi");
}

// A pipe or a device would block a read for good or never end.
TEST_F(LocalDisk, OnlyRegularFilesOpenForReading)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")), 0600), 0);
    QDir().mkdir(path("folder"));
    // A pipe without a writer would already block in the open call, so the kind has to be checked
    // before opening. The device never ends, and a folder has no bytes to read.
    for (const QString &name : {path("fifo"), QStringLiteral("/dev/zero"), path("folder")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_THROW(fs.CheckOpenable(name), VelmoraError);
        EXPECT_THROW(fs.OpenFile(name, TFileSystemPlugin::fmOpenRead), VelmoraError);
        EXPECT_THROW(LoadTextFile(&fs, name), VelmoraError);
    }
    write("plain.txt", "x");
    EXPECT_NO_THROW(fs.CheckOpenable(path("plain.txt")));
}

TEST_F(LocalDisk, OpenFileErrorsCarryTheHostMessage)
{
    try {
        fs.OpenFile(path("missing.txt"), TFileSystemPlugin::fmOpenRead);
        FAIL() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("missing.txt"));
    }
    // Creating a file does not create its folder, and the error comes from OpenFile itself, before
    // anything is written.
    EXPECT_THROW(fs.OpenFile(path("no/such/folder/x.txt"), TFileSystemPlugin::fmCreate),
                 VelmoraError);
}

TEST_F(LocalDisk, ByteOrderMarkStaysInTheText)
{
    write("bom.txt", "\xef\xbb\xbfhi");
    fs.Encoding = "utf-8";
    const QString text = LoadTextFile(&fs, path("bom.txt"));
    // The mark is kept as the first character of the text, so saving writes the same three bytes
    // and the file does not change without the user's doing.
    EXPECT_EQ(text, QString(QChar(0xFEFF)) + "hi");
    SaveTextFile(&fs, path("bom2.txt"), text);
    EXPECT_EQ(read("bom2.txt"), "\xef\xbb\xbfhi");
}

TEST_F(LocalDisk, RenameRefusesToReplaceAnExistingFile)
{
    write("a", "1");
    write("b", "2");
    // The system's own rename would replace the target in silence, so false here means that both
    // files are still as they were.
    EXPECT_FALSE(fs.Rename(path("a"), path("b")));
    EXPECT_EQ(read("b"), "2");
    EXPECT_TRUE(fs.Rename(path("a"), path("c")));
    EXPECT_EQ(read("c"), "1");
}

TEST(ReferenceCounting, ReleaseFreesAtZeroButNeverTheKeptLocalDisk)
{
    // A subclass that reports its destruction.
    struct Counted : TFilePlugin {
        explicit Counted(int *gone) : m_gone(gone) {}
        ~Counted() override { ++*m_gone; }
        int *m_gone;
    };
    int gone = 0;
    auto *fs = new Counted(&gone);
    fs->AddRef();
    // A new object starts with a count of 1 for its creator, so AddRef makes 2 and it takes two
    // calls of Release to free it.
    EXPECT_EQ(fs->RefCount, 2);
    fs->Release();
    EXPECT_EQ(gone, 0);
    fs->Release();
    EXPECT_EQ(gone, 1);

    auto *local = new Counted(&gone);
    local->KeepAlive = true;
    // The count is used up, but KeepAlive leaves the object to its owner, who deletes it below.
    local->Release();
    EXPECT_EQ(gone, 1);
    delete local;
    EXPECT_EQ(gone, 2);
}

TEST(ConnectedList, AnObjectLeavesTheListWhenDestroyed)
{
    auto *fs = new TFilePlugin;
    ConnectedFileSystems().append(fs);
    // The list holds no reference of its own, so this one Release destroys the object, whose
    // destructor takes it off the list.
    fs->Release();
    // Compares only the pointer's value; the object is gone and must not be used.
    EXPECT_FALSE(ConnectedFileSystems().contains(fs));
    // The marker stands in where no file system is chosen: listing it raises an error, while
    // asking for its address gives empty text.
    EXPECT_THROW(NoFileSystem()->ListDir("/", true), VelmoraError);
    EXPECT_EQ(NoFileSystem()->GetURL(), QString());
}

TEST(PathHelpers, NamesAndExtensions)
{
    EXPECT_EQ(ExtractFileName("/p/my.form.vform"), "my.form.vform");
    // Only the last dot counts, so "my.form.vform" has the extension ".vform".
    EXPECT_EQ(ExtractFileExt("/p/my.form.vform"), ".vform");
    // The dot belongs to the folder; a search through the whole path would give ".d/Makefile".
    EXPECT_EQ(ExtractFileExt("/p.d/Makefile"), "");
    // Exactly one slash joins the parts, whether or not the folder ends in one.
    EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
    EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}
