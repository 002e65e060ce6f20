// The file dialog's rules without a display: when OK accepts and what, the size texts, the
// rows and places, and turning saved URLs back into file systems.
#include "core/errors.h"
#include "files/fsdialogmodel.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A file system whose answers a test sets: which names exist, what a listing gives or raises.
class TFakeFs : public TFileSystemPlugin {
public:
    TFakeFs(const QString &title = QString(), const QString &url = QString())
        : m_title(title), m_url(url)
    {
        // Starts out connected, so a test that needs an unconnected file system has to clear the
        // flag itself.
        Connected = true;
    }
    // Holds the full names that exist. Folders are entered without their closing separator,
    // because that is how the code under test asks: listing "/w/" succeeds with just "/w" in here.
    QSet<QString> Existing;
    TDirList Listing;
    // A non-empty text makes ListDir raise a VelmoraError that carries it; clearing the text
    // brings Listing back.
    QString ListError;
    // Points at a flag in the test that the destructor sets, which shows when the last reference
    // has gone. The flag has to outlive this object.
    bool *Destroyed = nullptr;
    ~TFakeFs() override
    {
        if (Destroyed)
            *Destroyed = true;
    }
    // Both arguments are ignored, so the same rows or the same error come back for whatever folder
    // is asked.
    TDirList ListDir(const QString &, bool) override
    {
        if (!ListError.isEmpty())
            throw VelmoraError(ListError);
        return Listing;
    }
    // The set compares exactly, whatever CaseSensitive says, so the case rule has to come from the
    // code that matches the rows.
    bool Exists(const QString &name) override { return Existing.contains(name); }
    QString GetTitle() override { return m_title; }
    QString GetURL() override { return m_url; }

private:
    QString m_title, m_url;
};

// The default of 10 bytes serves tests that do not look at sizes. Where whole rows are compared,
// the size of the matching entry has to be passed.
TFsRow fileRow(const QString &name, int64_t size = 10)
{
    TFsRow r;
    r.Name = name;
    r.Size = size;
    return r;
}

TFsRow folderRow(const QString &name)
{
    TFsRow r;
    r.Name = name;
    r.IsDir = true;
    return r;
}

// The way up counts as a folder too: both flags are set, and a row expected from BuildRows has to
// carry both to compare equal.
TFsRow upRow()
{
    TFsRow r;
    r.Name = QStringLiteral("..");
    r.IsUp = true;
    r.IsDir = true;
    return r;
}

// Creates an empty file, which QFile closes on return. A failing ASSERT in this helper leaves just
// the helper, so the calling test runs on with the failure recorded.
void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

// The expected texts are whole kilobytes plus one: 1023 / 1024 + 1 gives 1, 1024 / 1024 + 1 gives
// 2, and 5 MiB give 5120 + 1 = 5121. An exact multiple therefore gains one as well.
TEST(FsDialogSizeText, KilobytesRoundUpSoThatEmptyFilesShowOneKb)
{
    const struct {
        int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "1 Kb"},
        {1, "1 Kb"},
        {1023, "1 Kb"},
        {1024, "2 Kb"},
        {1025, "2 Kb"},
        {5 * 1024 * 1024, "5121 Kb"},
        // past 4 GB: no 32-bit overflow
        {int64_t(6) * 1024 * 1024 * 1024, "6291457 Kb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(SizeText(c.bytes), QString::fromLatin1(c.text));
    }
}

TEST(FsDialogDateText, ShortFormatOfTheLocaleAndEmptyWithoutDate)
{
    // The time travels as a packed 32-bit value, as in a directory entry. The locales are passed
    // in explicitly, so the expected texts do not depend on the machine's settings.
    const uint32_t packed = PackFileTime(QDateTime(QDate(2021, 3, 4), QTime(17, 6, 8)));
    EXPECT_EQ(DateText(packed, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("3/4/21 5:06 PM"));
    EXPECT_EQ(DateText(packed, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("04.03.21 17:06"));
    // Zero stands for "no date" and must not be formatted as if it were a real time.
    EXPECT_EQ(DateText(0, QLocale(QLocale::German, QLocale::Germany)), QString());
}

TEST(FsDialogRows, UpRowFirstThenTheListingInItsOrderWithoutUnsafeNames)
{
    TDirList entries;
    // Entries get no time here, so the expected rows can leave their date at its default too.
    auto add = [&](const char *name, bool dir, int64_t size) {
        TDirEntry e;
        e.Name = QString::fromUtf8(name);
        e.Attr = dir ? TDirEntry::AttrDirectory : 0;
        e.Size = size;
        entries << e;
    };
    add("src", true, 0);
    add("..", true, 0);
    add("../../etc", false, 1); // a remote listing must not lead the dialog elsewhere
    add("b.txt", false, 0);
    add("A.txt", false, 2048);
    // The listing's own ".." is dropped and the up row made by BuildRows stands in for it, so
    // there is one way up and not two. "b.txt" staying ahead of "A.txt" shows that BuildRows does
    // not sort; the order is the listing's.
    EXPECT_EQ(BuildRows(entries), (QList<TFsRow>{upRow(), folderRow("src"), fileRow("b.txt", 0),
                                                 fileRow("A.txt", 2048)}));
}

// A closing separator is set aside before the last part is cut, so "/a/b/" and "/a/b" both lead to
// "/a/". The root is its own parent and keeps its slash, since removing it would leave an empty
// path.
TEST(FsDialogPaths, ParentFolderAndFolderWithoutSlash)
{
    const struct {
        const char *folder, *parent, *withoutSlash;
    } cases[] = {
        {"/a/b/", "/a/", "/a/b"},
        {"/a/", "/", "/a"},
        {"/", "/", "/"},
        {"/a/b", "/a/", "/a/b"}, // half typed: the part after the last separator goes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(ParentFolder(QString::fromLatin1(c.folder)), QString::fromLatin1(c.parent));
        EXPECT_EQ(FolderWithoutSlash(QString::fromLatin1(c.folder)),
                  QString::fromLatin1(c.withoutSlash));
    }
}

// Fixture for DecideOk: a fake file system with the folder "/w", the rows a dialog would show for
// it, and a record of each overwrite question. Tests copy base and change just the fields their
// case is about.
class FsDialogOk : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What exists and what is listed are set separately: DecideOk gets the rows in its input
        // and can ask the file system about names outside them, such as "/other".
        fs.Existing = {"/w", "/w/a.txt", "/w/src", "/other"};
        base.Folder = QStringLiteral("/w/");
        base.Rows = {upRow(), folderRow("src"), fileRow("a.txt")};
    }
    // Runs DecideOk with an overwrite callback that notes the name it is asked about. Without an
    // answer the callback refuses, so an unexpected question shows up both in asked and as an
    // empty result.
    QStringList ok(const TOkInput &in, std::optional<bool> answer = std::nullopt)
    {
        return DecideOk(in, &fs, [this, answer](const QString &name) {
            asked << name;
            return answer.value_or(false);
        });
    }
    TFakeFs fs;
    TOkInput base;
    QStringList asked;
};

// The name is looked up among the rows and has to belong to a file. "a.txt" is such a row, so the
// folder "/w/" and the name join to "/w/a.txt"; "src" and ".." match rows that are folders and
// give nothing, even when selected.
TEST_F(FsDialogOk, ChoosingFiles)
{
    const struct {
        const char *what;
        const char *fileName;
        bool rowSelected;
        QStringList expected;
    } cases[] = {
        {"a listed file", "a.txt", false, {"/w/a.txt"}},
        {"a listed file, selected", "a.txt", true, {"/w/a.txt"}},
        {"nothing typed", "", false, {}},
        {"a folder is no file", "src", true, {}},
        {"a name not listed", "b.txt", false, {}},
        {"the up row", "..", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TOkInput in = base;
        in.FileName = QString::fromUtf8(c.fileName);
        in.RowSelected = c.rowSelected;
        EXPECT_EQ(ok(in), c.expected);
    }
    // Opening an existing file replaces nothing, so no case may have led to the overwrite
    // question.
    EXPECT_TRUE(asked.isEmpty());
}

// A name counts here just when its row is selected: "src" gives "/w/src" with a selection and "/w"
// without. "/gone/" fails because the fake does not know "/gone", and "/w/sr" because it lacks the
// closing separator. The root is accepted although the fake's Existing has no "/".
TEST_F(FsDialogOk, ChoosingFoldersGivesTheFolderWithoutItsSeparator)
{
    const struct {
        const char *what;
        int mode;
        const char *folder;
        const char *fileName;
        bool rowSelected;
        QStringList expected;
    } cases[] = {
        {"no row selected", fdmFolder, "/w/", "", false, {"/w"}},
        {"a typed name without selection counts for nothing",
         fdmFolder,
         "/w/",
         "src",
         false,
         {"/w"}},
        {"the selected folder", fdmFolder, "/w/", "src", true, {"/w/src"}},
        {"a selected file: the folder shown", fdmFolder, "/w/", "a.txt", true, {"/w"}},
        {"the root keeps its separator", fdmFolder, "/", "", false, {"/"}},
        {"a folder that is not there", fdmFolder, "/gone/", "", false, {}},
        {"a half typed path", fdmFolder, "/w/sr", "", false, {}},
        {"files or folders: a file", fdmFilesOrFolders, "/w/", "a.txt", true, {"/w/a.txt"}},
        {"files or folders: a folder", fdmFilesOrFolders, "/w/", "src", true, {"/w/src"}},
        {"files or folders: nothing", fdmFilesOrFolders, "/w/", "", false, {"/w"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TOkInput in = base;
        in.Mode = c.mode;
        in.Folder = QString::fromUtf8(c.folder);
        in.FileName = QString::fromUtf8(c.fileName);
        in.RowSelected = c.rowSelected;
        EXPECT_EQ(ok(in), c.expected);
    }
}

// The question carries the short name, while the result carries the full path. A listed folder
// ends the matter before the question: the answer would be yes, yet asked stays empty.
// "/other/x.txt" is not joined to "/w/", since it is already a full path.
TEST_F(FsDialogOk, SavingTakesTheTypedNameAndAsksOnlyBeforeOverwriting)
{
    const struct {
        const char *what;
        const char *fileName;
        bool confirm;
        std::optional<bool> answer;
        QStringList expected;
        QStringList asked;
    } cases[] = {
        {"a new name", "new.txt", true, std::nullopt, {"/w/new.txt"}, {}},
        {"an existing file, overwrite refused", "a.txt", true, false, {}, {"a.txt"}},
        {"an existing file, overwrite allowed", "a.txt", true, true, {"/w/a.txt"}, {"a.txt"}},
        {"an existing file without confirmation", "a.txt", false, std::nullopt, {"/w/a.txt"}, {}},
        {"a listed folder is never overwritten", "src", true, true, {}, {}},
        {"a full path stands as typed", "/other/x.txt", true, std::nullopt, {"/other/x.txt"}, {}},
        {"nothing typed", "", true, true, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so a question left over from the case before would count
        // against this one.
        asked.clear();
        TOkInput in = base;
        in.SaveMode = true;
        in.ConfirmOverwrite = c.confirm;
        in.FileName = QString::fromUtf8(c.fileName);
        EXPECT_EQ(ok(in, c.answer), c.expected);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(FsDialogOk, NothingIsAcceptedWithoutAFileSystemOrAListedFolder)
{
    TOkInput in = base;
    in.FileName = QStringLiteral("a.txt");
    // The callback says yes and "a.txt" is a listed file, so the missing file system is the one
    // thing left that can refuse.
    EXPECT_EQ(DecideOk(in, nullptr, [](const QString &) { return true; }), QStringList());
    in.SaveMode = true;
    // Without its closing separator the path is still being typed, and a new file must not be
    // saved into a folder that is not listed.
    in.Folder = QStringLiteral("/w/half");
    EXPECT_EQ(ok(in), QStringList());
}

// The result takes the spelling of the row and not the typed one: "A.TXT" gives "/w/a.txt". On a
// case-sensitive file system, which is the fake's default, the same text matches no row.
TEST_F(FsDialogOk, CaseInsensitiveFileSystemsMatchRowsWithoutRegardToCase)
{
    TOkInput in = base;
    in.FileName = QStringLiteral("A.TXT");
    EXPECT_EQ(ok(in), QStringList());
    fs.CaseSensitive = false;
    EXPECT_EQ(ok(in), QStringList{"/w/a.txt"});
}

// ListFolder catches what the plugin raises and returns the text in Error. The up row stays in
// either failure, so the user can still leave the folder.
TEST(FsDialogListFolder, ErrorsComeBackAsMessagesWithTheUpRowKept)
{
    TFakeFs fs;
    fs.Existing = {"/w"};
    fs.ListError = QStringLiteral("connection lost");
    TFolderListing raised = ListFolder(&fs, QStringLiteral("/w/"));
    EXPECT_EQ(raised.Error, "connection lost");
    EXPECT_EQ(raised.Rows, QList<TFsRow>{upRow()});

    fs.ListError.clear();
    // The fake returns an empty listing for a missing folder just as for an empty one. ListFolder
    // can tell them apart through Exists, which knows "/w" but not "/gone".
    TFolderListing missing = ListFolder(&fs, QStringLiteral("/gone/"));
    EXPECT_TRUE(missing.Error.contains("/gone/")) << missing.Error.toStdString();
    EXPECT_EQ(missing.Rows, QList<TFsRow>{upRow()});

    EXPECT_EQ(ListFolder(&fs, QStringLiteral("/w/")).Error, QString()) << "empty but there";
}

// "zeta" comes before the files although its name sorts last, and the hidden file is left out.
// This runs against the real disk plugin, so it covers the listing and the row building together.
TEST(FsDialogListFolder, LocalFolderListsFoldersFirst)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("zeta");
    touch(dir.filePath("b.txt"));
    touch(dir.filePath("A.txt"));
    touch(dir.filePath(".hidden"));
    TFilePlugin local;
    const TFolderListing listing = ListFolder(&local, dir.path() + "/");
    EXPECT_EQ(listing.Error, QString());
    QStringList names;
    for (const TFsRow &r : listing.Rows)
        names << r.Name;
    EXPECT_EQ(names, (QStringList{"..", "zeta", "A.txt", "b.txt"}));
}

TEST(FsDialogListFolder, LocksOfFilesBesideThemAreLeftOut)
{
    QTemporaryDir dir;
    touch(dir.filePath("a.txt"));
    QFile lock(dir.filePath("a.txt.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The explicit length keeps the closing zero byte: 27 characters and the zero make 28. Built
    // from the text alone, the array would stop before it.
    lock.write(QByteArray("ann@box 2024-01-31 09:05:00\0", 28));
    // Closing writes the buffered bytes out, so the listing below finds the whole lock content on
    // the disk.
    lock.close();
    // This one has to stay listed: it is empty and there is no file called "Cargo" beside it,
    // while "a.txt.lock" has "a.txt" next to it and lock content inside.
    touch(dir.filePath("Cargo.lock"));
    touch(dir.filePath("Cargo.toml"));
    TFilePlugin local;
    QStringList names;
    for (const TFsRow &r : ListFolder(&local, dir.path() + "/").Rows)
        names << r.Name;
    EXPECT_EQ(names, (QStringList{"..", "a.txt", "Cargo.lock", "Cargo.toml"}));
}

// A typed text is joined to the folder if it is relative, its "." and ".." parts are worked out,
// and the result is looked up. From "src/deep/", "../../src/./inner.cpp" climbs two levels and
// comes down to "src/inner.cpp". Found folders come back without their closing separator, and
// Missing still carries the path for a message.
TEST(FsDialogTypedPath, AbsoluteAndRelativePathsAreWorkedOutAndLookedUp)
{
    QTemporaryDir dir;
    const QString w = dir.path();
    QDir(w).mkpath("src/deep");
    touch(w + "/src/inner.cpp");
    touch(w + "/.hidden");
    TFilePlugin local;
    const struct {
        const char *what;
        QString folder, typed;
        TTypedPath::TKind kind;
        QString path;
    } cases[] = {
        {"a plain name is the rows' business", w + "/", "inner.cpp", TTypedPath::NotAPath, ""},
        {"an absolute file", "/", w + "/src/inner.cpp", TTypedPath::File, w + "/src/inner.cpp"},
        {"an absolute folder", "/", w + "/src/", TTypedPath::Folder, w + "/src"},
        {"a relative file", w + "/", "src/inner.cpp", TTypedPath::File, w + "/src/inner.cpp"},
        {"up and down again", w + "/src/deep/", "../../src/./inner.cpp", TTypedPath::File,
         w + "/src/inner.cpp"},
        {"up alone", w + "/src/", "..", TTypedPath::Folder, w},
        {"the root", w + "/", "/", TTypedPath::Folder, "/"},
        {"a hidden file is still a file", "/", w + "/.hidden", TTypedPath::File, w + "/.hidden"},
        {"nothing there", w + "/", "src/gone.c", TTypedPath::Missing, w + "/src/gone.c"},
        {"below a missing folder", "/", w + "/no/x.c", TTypedPath::Missing, w + "/no/x.c"},
        {"relative to a half typed folder", w + "/sr", "src/inner.cpp", TTypedPath::NotAPath, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const TTypedPath typed = ResolveTypedPath(&local, c.folder, c.typed);
        EXPECT_EQ(typed.Kind, c.kind);
        // NotAPath promises no path, so there is nothing to compare for it.
        if (c.kind != TTypedPath::NotAPath) {
            EXPECT_EQ(typed.Path, c.path);
        }
    }
    // Even an absolute path to a real folder cannot be looked up without a file system.
    EXPECT_EQ(ResolveTypedPath(nullptr, w + "/", w + "/src").Kind, TTypedPath::NotAPath);
}

// Fixture with a folder of definition files and a second folder that serves as a local root. Of
// the four files just two give a place: ".hidden.xml" and "notes.txt" are passed over.
class FsDialogPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(defs.isValid());
        touch(defs.filePath("sftp.xml"));
        touch(defs.filePath("ftp.old.xml")); // the scheme is the name up to the first dot
        touch(defs.filePath(".hidden.xml"));
        touch(defs.filePath("notes.txt"));
    }
    // The factory is global and the tests set lambdas that capture their local variables, so it
    // must be cleared before another test could call it.
    void TearDown() override { SetScriptedFsFactory({}); }
    QTemporaryDir defs, root;
    TFilePlugin local;
};

TEST_F(FsDialogPlaces, LocalRootsThenConnectedByTitleThenDefinitions)
{
    TFakeFs remote(QStringLiteral("sftp://host"));
    // The same root with and without its slash has to give one place, and a root that does not
    // exist gives none.
    const QStringList roots = {"/", root.path(), root.path() + "/", "/no/such/root"};
    // The local disk appears among the connected ones and must not be listed twice; the null entry
    // has to be skipped.
    const QList<TFsPlace> places = BuildPlaces(&local, roots, {&local, &remote, nullptr},
                                               defs.path());
    QStringList texts;
    for (const TFsPlace &p : places)
        texts << p.Text;
    EXPECT_EQ(texts, (QStringList{"/", root.path() + "/", "sftp://host", "ftp://", "sftp://"}));
    ASSERT_EQ(places.size(), 5);
    EXPECT_EQ(places[1].FileSystem, &local);
    EXPECT_EQ(places[1].Root, root.path() + "/");
    EXPECT_EQ(places[2].FileSystem, &remote);
    EXPECT_EQ(places[2].Root, "/");
    // A definition place has no file system until it is chosen; it carries just the file from
    // which one can be made.
    EXPECT_EQ(places[4].FileSystem, nullptr);
    EXPECT_EQ(places[4].DefinitionFile, defs.filePath("sftp.xml"));
}

TEST_F(FsDialogPlaces, PlaceForAFolderIsTheLongestLocalRootOrTheOneHoldingTheFileSystem)
{
    // The second fake is in no place at all, which is the case that has to give -1.
    TFakeFs remote(QStringLiteral("sftp://host")), other;
    const QList<TFsPlace> places = BuildPlaces(&local, {"/", root.path()}, {&remote}, defs.path());
    // Both "/" and the root folder contain this path; the longer one wins, giving index 1. The
    // next line shows that the root itself matches without its slash.
    EXPECT_EQ(PlaceIndexFor(places, &local, &local, root.path() + "/sub"), 1);
    EXPECT_EQ(PlaceIndexFor(places, &local, &local, root.path()), 1);
    EXPECT_EQ(PlaceIndexFor(places, &local, &local, "/usr/"), 0);
    // For a file system other than the local disk the folder plays no part; the place that holds
    // the plugin is taken.
    EXPECT_EQ(PlaceIndexFor(places, &remote, &local, "/anything/"), 2);
    EXPECT_EQ(PlaceIndexFor(places, &other, &local, "/"), -1);
}

// The scheme is turned to lower case, while user and host keep their spelling. The last "@"
// divides user from host, so "a@b@h:2222" gives "a@b" and "h". A port that is absent or no number
// becomes -1, and text without "://" gives no parts.
TEST(FsDialogUrl, PartsOfFileSystemUrls)
{
    const struct {
        const char *url;
        TFsUrl expected;
    } cases[] = {
        {"sftp://ann@h:22/", {"sftp", "ann", "h", 22}},
        {"SFTP://Ann@Host.Example/home/ann", {"sftp", "Ann", "Host.Example", -1}},
        {"sftp://h", {"sftp", "", "h", -1}},
        {"sftp://h:port/", {"sftp", "", "h", -1}},
        {"sftp://a@b@h:2222/", {"sftp", "a@b", "h", 2222}},
        {"file://", {"file", "", "", -1}},
        {"", {"", "", "", -1}},
        {"noscheme", {"", "", "", -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const TFsUrl got = ParseFsUrl(QString::fromUtf8(c.url));
        EXPECT_EQ(got.Scheme, c.expected.Scheme);
        EXPECT_EQ(got.User, c.expected.User);
        EXPECT_EQ(got.Host, c.expected.Host);
        EXPECT_EQ(got.Port, c.expected.Port);
    }
}

TEST_F(FsDialogPlaces, UrlsNoDefinitionServesGiveTheLocalDiskWithAReference)
{
    // A definition named after the file scheme must not turn the local disk into a scripted file
    // system.
    touch(defs.filePath("file.xml"));
    int made = 0;
    for (const bool engine : {false, true}) {
        SetScriptedFsFactory(engine ? TScriptedFsFactory([&](const QString &, const TFsUrl &) {
            ++made;
            return new TFakeFs;
        })
                                    : TScriptedFsFactory());
        // "sftp" has a definition in the folder, but without "://" the text has no scheme, so it
        // falls back like the others. "ftps" has a scheme and no definition.
        for (const char *url : {"", "file://", "FILE://", "ftps://h/", "sftp"}) {
            SCOPED_TRACE(std::string(url) + (engine ? " with engine" : " without engine"));
            const int before = local.RefCount;
            EXPECT_EQ(PluginFromURL(QString::fromUtf8(url), &local, defs.path()), &local);
            // The caller gets its own reference to the local disk too, so it can release whatever
            // it receives without asking which kind it is.
            EXPECT_EQ(local.RefCount, before + 1);
        }
    }
    EXPECT_EQ(made, 0);
    // A scheme with a definition but no engine to run it.
    SetScriptedFsFactory({});
    EXPECT_EQ(PluginFromURL("sftp://ann@h:22/", &local, defs.path()), &local);
}

TEST_F(FsDialogPlaces, DefinitionOfTheSchemeMakesAnUnconnectedFileSystemFromTheUrl)
{
    QString definition;
    TFsUrl parts;
    TFakeFs *made = nullptr;
    SetScriptedFsFactory([&](const QString &file, const TFsUrl &url) {
        definition = file;
        parts = url;
        made = new TFakeFs;
        // The fake's constructor marks it as connected, which would hide whether PluginFromURL
        // leaves the connecting to its caller.
        made->Connected = false;
        return made;
    });
    TFileSystemPlugin *fs = PluginFromURL("SFTP://Ann@Host:2222/srv", &local, defs.path());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(fs, made);
    // The reference the new object is born with passes to the caller; PluginFromURL adds no second
    // one.
    EXPECT_EQ(fs->RefCount, 1);
    EXPECT_FALSE(fs->Connected);
    EXPECT_EQ(definition, defs.filePath("sftp.xml"));
    // The path "/srv" is not among the parts: the factory learns scheme, user, host and port.
    EXPECT_EQ(parts, (TFsUrl{"sftp", "Ann", "Host", 2222}));
    fs->Release();
}

TEST_F(FsDialogPlaces, ConnectedFileSystemWithTheSameUrlIsReused)
{
    bool destroyed = false;
    auto *connected = new TFakeFs(QStringLiteral("sftp://h"), QStringLiteral("sftp://ann@h:22/"));
    connected->Destroyed = &destroyed;
    ConnectedFileSystems() << connected;
    // Reuse has to be tried before the factory, so reaching this lambda fails the test at once.
    SetScriptedFsFactory([](const QString &, const TFsUrl &) -> TFileSystemPlugin * {
        ADD_FAILURE() << "a new connection was made";
        return nullptr;
    });
    // Scheme, user and host differ from the connected URL in case alone, and that must still count
    // as the same connection.
    TFileSystemPlugin *fs = PluginFromURL("SFTP://ANN@H:22/", &local, defs.path());
    EXPECT_EQ(fs, connected);
    // One reference belongs to this test and one to the caller of PluginFromURL.
    EXPECT_EQ(connected->RefCount, 2);
    fs->Release();
    connected->Release();
    EXPECT_TRUE(destroyed);
    // The object no longer exists here, so just its address is compared. An entry left in the list
    // would dangle.
    EXPECT_FALSE(ConnectedFileSystems().contains(connected));
}
