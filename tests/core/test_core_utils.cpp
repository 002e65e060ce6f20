// The INI store, the tokenizer, the attribute/path helpers and the host file rules.
#include "core/errors.h"
#include "core/inifile.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/strparser.h"
#include "core/translate.h"
#include "core/utils.h"
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <clocale>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

// Lookups ignore the case of section and key, yet the text keeps the spelling it was loaded with:
// a write to other/unknown lands under [Other] on the Unknown line.
TEST(IniFile, KeepsCommentsOrderAndAwkwardValuesThroughARoundTrip)
{
    const QString text = QStringLiteral("; settings of somebody\n"
                                        "[global]\n"
                                        "tabs=/home/ann;/srv/www\n"
                                        "query=a=b, c=d %s 100%\n"
                                        "name=Ünïcødé 日本\n"
                                        "\n"
                                        "# another comment\n"
                                        "[Other]\n"
                                        "Unknown=kept\n");
    TIniFile ini;
    ini.LoadFromText(text);
    EXPECT_EQ(ini.ToText(), text);
    // The key ends at the first equals sign, so the value keeps its own ones; commas and percent
    // signs are plain characters here.
    EXPECT_EQ(ini.ReadString("GLOBAL", "Query"), "a=b, c=d %s 100%");
    EXPECT_EQ(ini.ReadString("global", "name"), QStringLiteral("Ünïcødé 日本"));
    EXPECT_EQ(ini.ReadString("global", "absent"), QString());

    ini.WriteString("global", "query", "x,y=z");
    // A new key goes after the last key of its section and before the blank line, so the spacing
    // in front of the next comment stays as it was.
    ini.WriteString("global", "new_key", "1%");
    ini.WriteString("other", "unknown", "changed");
    EXPECT_EQ(ini.ToText(), QStringLiteral("; settings of somebody\n"
                                           "[global]\n"
                                           "tabs=/home/ann;/srv/www\n"
                                           "query=x,y=z\n"
                                           "name=Ünïcødé 日本\n"
                                           "new_key=1%\n"
                                           "\n"
                                           "# another comment\n"
                                           "[Other]\n"
                                           "Unknown=changed\n"));
}

TEST(IniFile, SaveWritesTheWholeFileAndLoadReadsItBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s.ini");
    TIniFile a(path);
    EXPECT_TRUE(a.Sections().isEmpty());
    a.WriteString("global", "k", "v; with, commas %d");
    a.WriteString("global", "line", "one\ntwo");
    a.Save();
    TIniFile b(path);
    EXPECT_EQ(b.ReadString("global", "k"), "v; with, commas %d");
    // A line break would start a stray line in the file.
    EXPECT_EQ(b.ReadString("global", "line"), "one two");
    EXPECT_EQ(b.Keys("global"), QStringList({"k", "line"}));
}

TEST(IniFile, SaveIntoAMissingFolderRaises)
{
    // Neither the constructor nor WriteString may raise for a bad path: both stand outside the
    // throwing check, so the failure has to surface in Save.
    TIniFile ini(QStringLiteral("/nonexistent-folder/x.ini"));
    ini.WriteString("global", "k", "v");
    EXPECT_ANY_THROW(ini.Save());
}

// The piece includes its delimiter, so "a;b" gives "a;" and then "b" for the tail, which has no
// delimiter and sets Eof. After that the output argument is left alone: the third call still finds
// "b" in it.
TEST(StrParser, ReadUntilTakesTheDelimiterAndStopsAtTheEnd)
{
    TStrParser p(QStringLiteral("a;b"));
    QString part = QStringLiteral("untouched");
    p.ReadUntil(";", part);
    EXPECT_EQ(part, "a;");
    EXPECT_FALSE(p.Eof);
    p.ReadUntil(";", part);
    EXPECT_EQ(part, "b");
    EXPECT_TRUE(p.Eof);
    p.ReadUntil(";", part);
    EXPECT_EQ(part, "b");
}

TEST(StrParser, FindFirstOfCases)
{
    // The result is an index into the list, and Position ends just behind the match. In "x // c"
    // the // starts at 2, so entry 1 wins with Position 4. In "xab" the first entry, b, is found
    // at 2; ab starts sooner, at 1, but ends at 3 and not before that b, so it loses.
    struct Case {
        const char *name;
        QString text;
        QStringList values;
        int expected;
        int positionAfter; // -1: Eof expected
    } cases[] = {
        {"earliest occurrence wins over list order",
         QStringLiteral("x // c\n/* d */ y"),
         {"/*", "//"},
         1,
         4},
        {"tie goes to the earlier entry even when shorter",
         QStringLiteral("a /** b"),
         {"/*", "/**"},
         0,
         4},
        {"later entry must end before the best occurrence",
         QStringLiteral("xab"),
         {"b", "ab"},
         0,
         3},
        {"nothing found sets Eof", QStringLiteral("plain text"), {"/*", "//"}, -1, -1},
        {"NUL hides the rest",
         QStringLiteral("abc") + QChar(0) + QStringLiteral("//"),
         {"//"},
         -1,
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TStrParser p(c.text);
        EXPECT_EQ(p.FindFirstOf(c.values, true), c.expected);
        if (c.positionAfter < 0)
            EXPECT_TRUE(p.Eof);
        else
            EXPECT_EQ(p.Position, c.positionAfter);
    }
}

// Eof is final: "abc" stands at the start of the text, but the second search still gives -1, and
// neither Skip nor ReadUntil changes Position or the output string.
TEST(StrParser, AfterEofNothingMoves)
{
    TStrParser p(QStringLiteral("abc; def"));
    EXPECT_EQ(p.FindFirstOf({"zz"}, true), -1);
    EXPECT_TRUE(p.Eof);
    const int pos = p.Position;
    p.Skip(";");
    QString part = QStringLiteral("kept");
    p.ReadUntil(";", part);
    EXPECT_EQ(p.FindFirstOf({"abc"}, false), -1);
    EXPECT_EQ(p.Position, pos);
    EXPECT_EQ(part, "kept");
}

TEST(StrParser, FindFirstOfWithoutAdvanceDoesNotMove)
{
    TStrParser p(QStringLiteral("package a.b;"));
    EXPECT_EQ(p.FindFirstOf({"package"}, false), 0);
    EXPECT_EQ(p.Position, 0);
    // Skip moves past the word it is given, so the name read next begins with the blank that
    // followed it.
    p.Skip("package");
    QString name;
    p.ReadUntil(";", name);
    EXPECT_EQ(name, " a.b;");
}

TEST(StrParser, StartsWith)
{
    EXPECT_TRUE(StartsWith(QStringLiteral("imports"), 0, "import"));
    EXPECT_FALSE(StartsWith(QStringLiteral("imp"), 0, "import"));
    EXPECT_TRUE(StartsWith(QStringLiteral("x"), 5, ""));
    EXPECT_FALSE(StartsWith(QStringLiteral("Import"), 0, "import"));
    const QString withNul = QStringLiteral("im") + QChar(0) + QStringLiteral("port");
    // The pointer form gets no length, so a NUL in the text counts as its end: after i and m the
    // prefix wants p and finds the NUL.
    EXPECT_FALSE(StartsWith(withNul.constData(), "import"));
}

TEST(Attributes, ParseAndFormat)
{
    // The starting values differ from the expected ones, so an output that ParseAttr fails to set
    // is noticed.
    int fg = 1, bg = 2;
    bool bold = false, italic = true, under = false;
    ParseAttr("255-536870911-1-0-1", fg, bg, bold, italic, under);
    EXPECT_EQ(fg, 255);
    EXPECT_EQ(bg, NoColour);
    EXPECT_TRUE(bold);
    EXPECT_FALSE(italic);
    EXPECT_TRUE(under);

    // With three fields instead of five the text is refused as a whole, and callers keep the
    // values they passed in.
    int fg2 = 7, bg2 = 8;
    bool b2 = true, i2 = true, u2 = true;
    ParseAttr("255-0-1", fg2, bg2, b2, i2, u2);
    EXPECT_EQ(fg2, 7);
    EXPECT_EQ(bg2, 8);
    EXPECT_TRUE(b2 && i2 && u2);

    EXPECT_EQ(AttrToString(8421504, 536870911, false, true, false), "8421504-536870911-0-1-0");
}

TEST(Paths, IncludeSlashAndQuoteName)
{
    // An empty path stays empty; a slash added to it would turn it into the root folder.
    EXPECT_EQ(IncludeSlash(""), "");
    EXPECT_EQ(IncludeSlash("/a"), "/a/");
    EXPECT_EQ(IncludeSlash("/a/"), "/a/");
    EXPECT_EQ(QuoteName("a b"), "\"a b\"");
}

// Bytes that are not valid UTF-8 have to pass through a QString and come back unchanged, which
// plain UTF-8 decoding cannot do because it replaces them.
TEST(SystemCodePage, BytesComeBackExactlyAndValidUtf8ReadsAsText)
{
    const struct {
        QByteArray bytes;
        QString text; // empty: only the round trip is checked
    } cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9 \xf0\x9f\x98\x80", QStringLiteral("caf\u00e9 \U0001F600")},
        {"caf\xe9", {}},
        {"\xc3", {}}, // cut sequence at the end
        {"\xed\xa0\x80", {}}, // an encoded surrogate is not UTF-8
        {"\xc0\xaf", {}}, // overlong
        {"a\xff\xfe"
         "b\xf0\x9f\x98",
         {}},
        {QByteArray("nul\0x", 5), QString::fromLatin1("nul\0x", 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString text = Platform::FromSystemCodePageKeepingBytes(c.bytes);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(text, c.text);
        }
        EXPECT_EQ(Platform::ToSystemCodePage(text), c.bytes);
    }
    // A real pair whose low half looks like an escaped byte stays a character.
    const QString pair = QStringLiteral("\U000100E9");
    // U+100E9 is the pair D800 DCE9 in UTF-16. The encoder has to take the two units together, or
    // DCE9 would be written as the single byte E9.
    EXPECT_EQ(Platform::ToSystemCodePage(pair), pair.toUtf8());
    // Shown, not kept: tool output reads invalid bytes as the replacement character.
    EXPECT_EQ(Platform::FromSystemCodePage("caf\xe9"), QStringLiteral("caf\uFFFD"));
}

// Opening a FIFO for reading normally waits for a writer, and none comes here, so a blocking open
// would hang the test rather than fail it.
TEST(RegularFiles, OnlyRegularFilesOpenAndNothingBlocks)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo), 0600), 0);
    const QString plain = dir.filePath("plain");
    QFile(plain).open(QIODevice::WriteOnly);
    QFile::link(plain, dir.filePath("link"));
    const struct {
        QString path;
        bool opens;
    } cases[] = {
        {plain, true},        {dir.filePath("link"), true}, {fifo, false},
        {"/dev/zero", false}, {dir.path(), false},          {dir.filePath("missing"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QFile f;
        QString error;
        EXPECT_EQ(Platform::OpenRegularFile(f, c.path, error), c.opens);
        // The error text is set exactly when the open is refused.
        EXPECT_EQ(error.isEmpty(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(error.contains(c.path)) << error.toStdString();
        }
    }
}

TEST(SafeFile, AFailedWriteLeavesTheOldFileWhole)
{
    QTemporaryDir dir;
    const QString name = dir.filePath("old.txt");
    WriteFileAtomically(name, "old contents\n");
    // The three sizes exceed the 50-byte limit, so each write has to fail; a small one may do so
    // as late as the flush, a large one in the middle of writing. The old file is written before
    // the limit applies.
    for (const int size : {100, 10000, 100000}) {
        SCOPED_TRACE(size);
        TFileSizeLimit limit(50);
        EXPECT_THROW(WriteFileAtomically(name, QByteArray(size, 'n')), VelmoraError);
    }
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old contents\n");
    // The listing has to hold the old file alone: a temporary file left by a failed write would
    // show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"old.txt"});
}

TEST(SafeFile, AFullDiskLeavesTheOldFileWhole)
{
    TSmallDisk disk;
    if (!disk.Mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const QString name = disk.path("small.txt");
    // The old file has to be written before the disk is filled, since afterwards there is no room
    // for it.
    WriteFileAtomically(name, "old\n");
    disk.Fill();
    EXPECT_THROW(WriteFileAtomically(name, "new text\n"), VelmoraError);
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old\n");
}

TEST(LineComments, ThePagesLanguageAndAToggleThatRoundTrips)
{
    // The extension is matched regardless of case, and some names count as a whole: Makefile.win
    // is a makefile here, Makefile.dep is not. An empty prefix means there is no line comment for
    // the file.
    const struct {
        const char *file;
        const char *prefix;
    } kinds[] = {{"/p/a.cpp", "//"},    {"B.JAVA", "//"},  {"Makefile", "#"},
                 {"Makefile.win", "#"}, {"s.sql", "--"},   {"x.ini", ";"},
                 {"i.html", "<!--"},    {"notes.txt", ""}, {"Makefile.dep", ""}};
    for (const auto &k : kinds)
        EXPECT_EQ(LineCommentFor(k.file).Prefix, k.prefix) << k.file;

    const TLineComment cpp = LineCommentFor("a.cpp");
    const QStringList code = {"\tif (x) {", "", "\t\ty();", "\t}"};
    const QStringList commented = ToggleLineComments(code, cpp);
    // The marker goes in at the smallest indentation of the block, here one tab, so the line with
    // two tabs keeps its second one behind the marker. The empty line neither gets a marker nor
    // lowers that indentation to zero.
    EXPECT_EQ(commented, QStringList({"\t// if (x) {", "", "\t// \ty();", "\t// }"}));
    EXPECT_EQ(ToggleLineComments(commented, cpp), code);
    // Partly commented: the whole block gets comments, so a second toggle gives it back.
    const QStringList mixed = {"// a", "b"};
    EXPECT_EQ(ToggleLineComments(mixed, cpp), QStringList({"// // a", "// b"}));

    const TLineComment html = LineCommentFor("i.html");
    // HTML needs a closing mark as well, so the toggle has to add and strip both ends.
    EXPECT_EQ(ToggleLineComments({"  <p>x</p>"}, html), QStringList{"  <!-- <p>x</p> -->"});
    EXPECT_EQ(ToggleLineComments({"  <!-- <p>x</p> -->"}, html), QStringList{"  <p>x</p>"});
    EXPECT_EQ(ToggleLineComments({"", " "}, cpp), QStringList({"", " "}));
}

TEST(Mnemonics, EachMenuTakesAFreeLetterOfItsOwnAndKeepsOneItNames)
{
    const struct {
        QStringList captions;
        QStringList expected;
    } cases[] = {
        {{"File", "Edit", "Run", "Database", "Settings", "Help"},
         {"&File", "&Edit", "&Run", "&Database", "&Settings", "&Help"}},
        // Letters already taken move on, without regard to case.
        {{"Datei", "Bearbeiten", "Ausf\u00fchren", "Datenbank", "Einstellungen", "Hilfe"},
         {"&Datei", "&Bearbeiten", "&Ausf\u00fchren", "Da&tenbank", "&Einstellungen",
          "&Hilfe"}},
        // A letter the translation names is kept and no other caption takes it; "&&" is an
        // ampersand, not a letter named.
        {{"Extras", "&Edit", "R&&D", "?!"}, {"E&xtras", "&Edit", "&R&&D", "?!"}},
        {{"A", "a", "1"}, {"&A", "a", "&1"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddMnemonics(c.captions), c.expected) << c.captions.join('|').toStdString();
}

// Loaded ahead only where the toolkit will load the very same files: anything else costs the
// start time and memory for a plugin nobody uses.
TEST(StartWarmUp, WindowSystemPluginsOnlyWhereTheToolkitLoadsThemItself)
{
    // The variables that choose the toolkit's plugins, cleared for the test and put back.
    const TClearedEnvironment choosers{"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY",
                                       "XDG_SESSION_TYPE", "QT_PLUGIN_PATH",
                                       "QT_QPA_PLATFORM_PLUGIN_PATH", "QT_IM_MODULE"};
    using TEnv = std::vector<std::pair<const char *, const char *>>;
    const auto plugins = [](const TEnv &env, std::vector<const char *> args) {
        for (const auto &[name, value] : env)
            qputenv(name, value);
        args.insert(args.begin(), "velmora");
        const std::vector<QByteArray> files =
            Platform::WindowSystemPlugins(int(args.size()), const_cast<char **>(args.data()));
        for (const auto &[name, value] : env)
            qunsetenv(name);
        return files;
    };

    const std::vector<QByteArray> x11 = plugins({{"DISPLAY", ":0"}}, {});
    if (x11.empty())
        GTEST_SKIP() << "the build found no X11 plugin of the toolkit";
    // The files the toolkit will load: a wrong path would only lose the time, unnoticed.
    ASSERT_EQ(x11.size(), 2u);
    for (const QByteArray &file : x11)
        EXPECT_TRUE(QFileInfo::exists(QString::fromLocal8Bit(file))) << file.constData();
    EXPECT_EQ(plugins({{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, {"a.cpp"}), x11);

    const struct {
        const char *what;
        TEnv env;
        std::vector<const char *> args;
        size_t files;
    } cases[] = {
        {"another input", {{"DISPLAY", ":0"}, {"QT_IM_MODULE", "ibus"}}, {}, 1},
        {"no display", {}, {}, 0},
        {"another platform", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}}, {}, 0},
        {"platform argument", {{"DISPLAY", ":0"}}, {"a.cpp", "-platform", "xcb"}, 0},
        {"Wayland display", {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}, {}, 0},
        {"Wayland session", {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}}, {}, 0},
        {"plugin folder", {{"DISPLAY", ":0"}, {"QT_PLUGIN_PATH", "/opt/qt"}}, {}, 0},
        {"plugin folder argument", {{"DISPLAY", ":0"}}, {"--platformpluginpath", "/opt"}, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(plugins(c.env, c.args).size(), c.files) << c.what;

    // A file that is not there is passed over.
    Platform::LoadLibraries({QByteArrayLiteral("/nonexistent/libqxcb.so")});
}

TEST(SessionBus, ItsSearchIsSkippedOnlyWhereItCanOnlyFail)
{
    // The variables the rule reads.
    const TClearedEnvironment variables{"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR",
                                        "PATH"};
    QTemporaryDir runtime, runtimeWithBus, emptyBin, launcherBin;
    ASSERT_TRUE(runtime.isValid() && runtimeWithBus.isValid() && emptyBin.isValid()
                && launcherBin.isValid());
    WriteFileAtomically(runtimeWithBus.filePath("bus"), "");
    const QString launcher = launcherBin.filePath("dbus-launch");
    WriteFileAtomically(launcher, "#!/bin/sh\n");
    QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool installed = false;
    for (const char *folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const QFileInfo entry(QLatin1String(folder) + "/dbus-launch");
        installed = installed || entry.exists() || entry.isSymLink();
    }

    const QByteArray bare = emptyBin.path().toLocal8Bit();
    const QByteArray withLauncher = launcherBin.path().toLocal8Bit();
    const QByteArray rt = runtime.path().toLocal8Bit();
    const QString oldFolder = QDir::currentPath();
    const struct {
        const char *what;
        const char *address, *display;
        QByteArray runtimeFolder, path;
        QString workingFolder;
        bool onlyFails;
    } cases[] = {
        {"a bus address is set", "unix:path=/run/user/1/bus", ":0", rt, bare, {}, false},
        {"no display to launch one for", nullptr, nullptr, rt, bare, {}, false},
        {"a bus socket in the runtime folder", nullptr, ":0",
         runtimeWithBus.path().toLocal8Bit(), bare, {}, false},
        {"dbus-launch on the path", nullptr, ":0", rt, "/nonexistent:" + withLauncher, {}, false},
        {"dbus-launch in the working folder, an empty entry of the path", nullptr, ":0", rt,
         bare + ":", launcherBin.path(), false},
        {"nothing that could give a bus", nullptr, ":0", rt, bare, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.onlyFails && installed)
            continue; // this machine has dbus-launch where the library runs it first
        c.address ? qputenv("DBUS_SESSION_BUS_ADDRESS", c.address)
                  : qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        c.display ? qputenv("DISPLAY", c.display) : qunsetenv("DISPLAY");
        qputenv("XDG_RUNTIME_DIR", c.runtimeFolder);
        qputenv("PATH", c.path);
        QDir::setCurrent(c.workingFolder.isEmpty() ? oldFolder : c.workingFolder);
        EXPECT_EQ(Platform::SessionBusSearchCanOnlyFail(), c.onlyFails);
        EXPECT_EQ(Platform::SkipSessionBusSearch(), c.onlyFails);
        // A user's own address stays, for this process and for children; the one given here
        // fails at once and children never see it.
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(address.isEmpty(), !c.address && !c.onlyFails);
        if (c.address) {
            EXPECT_EQ(address, QByteArray(c.address));
        }
        EXPECT_EQ(Platform::ChildEnvironment().contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")),
                  c.address != nullptr);
    }
    QDir::setCurrent(oldFolder);
}

// The pictures drawn ahead are of no use once the program ends: the end must not wait for them.
TEST(StartWarmUp, WorkGivenToThenHearsOfTheEndAndTheEndWaitsOnlyForItToStop)
{
    Platform::TStartWarmUp warmUp;
    warmUp.WaitFirst();
    EXPECT_FALSE(warmUp.Ending());
    std::atomic<bool> started{false};
    bool heard = false;
    warmUp.Then([&] {
        started = true;
        // Bounded, so that a fault shows as a failure and not as a hung test.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!warmUp.Ending() && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        heard = warmUp.Ending();
    });
    while (!started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    warmUp.Finish();
    EXPECT_TRUE(heard);
}

// The window's thread must not reach its first text while the configuration is half loaded:
// it would build a second one of its own. The thread loads it after First, so a wait that
// returns early shows as First not yet done.
TEST(StartWarmUp, TheWindowWaitsForTheFontConfigurationTheThreadLoads)
{
    std::atomic<bool> firstDone{false};
    {
        Platform::TStartWarmUp warmUp([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            firstDone = true;
        });
        Platform::WaitStartFonts();
        EXPECT_TRUE(firstDone);
    }
    // The warm-up is gone: nothing to wait for, and nothing left to touch.
    Platform::WaitStartFonts();
}

// The toolkit's plugins are in by the time the first work is waited for; a file that will not
// load is passed over.
TEST(StartWarmUp, TheLibrariesAreInOnceTheFirstWorkIsDone)
{
    const char *library = "libXau.so.6";
    if (void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD)) {
        dlclose(loaded);
        GTEST_SKIP() << library << " is loaded already";
    }
    Platform::TStartWarmUp warmUp([] {}, {"/nonexistent/libnothing.so", library});
    warmUp.WaitFirst();
    void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(loaded, nullptr);
    if (loaded)
        dlclose(loaded);
}

// The thread beside waits from the start for its work: work given while First still runs is
// neither lost nor held behind First.
TEST(StartWarmUp, WorkBesideStartsWhileFirstStillRuns)
{
    std::promise<void> besideRan;
    std::future<void> heard = besideRan.get_future();
    std::atomic<bool> firstSawIt{false};
    Platform::TStartWarmUp warmUp([&] {
        firstSawIt = heard.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    warmUp.Beside([&] { besideRan.set_value(); });
    warmUp.WaitFirst();
    EXPECT_TRUE(firstSawIt);
    warmUp.Finish();
}

TEST(StartWarmUp, TheFirstWorkRunsApartInTheUsersLocaleAndItsErrorReachesTheWaiter)
{
    // The process's own locale says ASCII, the user's says UTF-8: the work must see the latter,
    // as the program sets it for itself, whatever the toolkit does to the process meanwhile.
    const QByteArray oldLcAll = qgetenv("LC_ALL");
    const std::string oldLocale = std::setlocale(LC_ALL, nullptr);
    qputenv("LC_ALL", "C.UTF-8");
    std::setlocale(LC_ALL, "C");
    std::thread::id firstThread, thenThread, besideThread;
    QString codeset;
    {
        Platform::TStartWarmUp warmUp([&] {
            firstThread = std::this_thread::get_id();
            codeset = Platform::SystemCodeset();
        });
        warmUp.WaitFirst();
        EXPECT_NE(firstThread, std::this_thread::get_id());
        EXPECT_EQ(codeset, "utf-8");
        // The work beside does not wait for Then's, and Finish waits for both.
        std::promise<void> besideRan;
        warmUp.Beside([&] {
            besideThread = std::this_thread::get_id();
            besideRan.set_value();
        });
        warmUp.Then([&] {
            besideRan.get_future().wait_for(std::chrono::seconds(10));
            thenThread = std::this_thread::get_id();
        });
        warmUp.Finish();
        EXPECT_EQ(thenThread, firstThread);
        EXPECT_NE(besideThread, std::thread::id()) << "the work beside never ran";
        EXPECT_NE(besideThread, firstThread);
        EXPECT_NE(besideThread, std::this_thread::get_id());
    }
    std::setlocale(LC_ALL, oldLocale.c_str());
    if (oldLcAll.isNull())
        qunsetenv("LC_ALL");
    else
        qputenv("LC_ALL", oldLcAll);

    Platform::TStartWarmUp failing([] { throw VelmoraError(QStringLiteral("settings unreadable")); });
    try {
        failing.WaitFirst();
        ADD_FAILURE() << "the error was lost";
    } catch (const VelmoraError &e) {
        EXPECT_EQ(e.message(), "settings unreadable");
    }
}

// What a finished thread freed stays with the allocator until it is given back.
TEST(FreedMemory, WhatThreadsFreedGoesBackToTheSystem)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
    GTEST_SKIP() << "only glibc's allocator keeps memory per thread";
#else
    auto residentMb = [] {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1.0;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
    };
    // Small blocks in a thread's own arena, as a search makes its hits and lines; a few stay,
    // as the hits do, and keep the allocator from giving back the rest by itself.
    std::vector<std::unique_ptr<char[]>> staying;
    std::thread([&staying] {
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 96 * 1024; ++i) {
            blocks.emplace_back(new char[1000]);
            std::memset(blocks.back().get(), 1, 1000);
            if (i % 64 == 63)
                staying.push_back(std::move(blocks.back()));
        }
    }).join();
    const double kept = residentMb();
    Platform::ReturnFreedMemory();
    const double after = residentMb();
    EXPECT_GT(kept - after, 48.0) << kept << " MB before, " << after << " MB after";
#endif
}
