// Java packaging and command lines without a window: the manifest merge, the class-path
// settings, zip extraction that refuses to leave its folder, archives staged and packed by the
// real jar tool, and the jdb and Maven command lines.
#include "testtools.h"

#include "core/errors.h"
#include "core/settings.h"
#include "core/ziparchive.h"
#include "files/FileSystem.h"
#include "toolchain/archive.h"
#include "toolchain/javatools.h"

#include <QDir>
#include <QDirIterator>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <zip.h>

namespace {

// Names are raw bytes that makeZip hands on unchanged, so a test can store "../x" or a backslash.
// With link left out, a two-value row such as {"top.txt", "top"} is a regular file.
struct ZipItem {
    QByteArray name;
    QByteArray data;
    bool link = false; // a symbolic link as a Unix zip tool stores it: data is the target
};

// Writes a zip archive with entries named as given, whatever they name.
testing::AssertionResult makeZip(const QString &path, const std::vector<ZipItem> &items)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return testing::AssertionFailure() << "cannot create " << path.toStdString();
    for (const ZipItem &item : items) {
        zip_fileinfo info{};
        // The high byte 3 marks the entry as made on Unix, which is what lets a reader take the
        // upper 16 bits of external_fa as a file mode. Without it the link rows would be plain
        // files holding a path.
        constexpr uLong kUnixMadeBy = (3u << 8) | 20u;
        // The mode sits in the upper half: 0120777 is a symbolic link, 0100644 a regular file. The
        // 1u << 11 flag passed below marks the name as UTF-8.
        info.external_fa = (item.link ? 0120777u : 0100644u) << 16;
        // The three calls must run in this order, and || stops at the first that does not return
        // ZIP_OK. The data goes in with its length, so empty data, as for a folder entry, is fine;
        // the name ends at its first zero byte.
        if (zipOpenNewFileInZip4_64(zip, item.name.constData(), &info, nullptr, 0, nullptr, 0,
                                    nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                    DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, kUnixMadeBy,
                                    1u << 11, 0)
                != ZIP_OK
            || zipWriteInFileInZip(zip, item.data.constData(), unsigned(item.data.size())) != ZIP_OK
            || zipCloseFileInZip(zip) != ZIP_OK) {
            zipClose(zip, nullptr);
            return testing::AssertionFailure() << "cannot write " << item.name.toStdString();
        }
    }
    // Closing writes the central directory at the end of the file, so the archive can be read only
    // after this.
    zipClose(zip, nullptr);
    return testing::AssertionSuccess();
}

// Every file and link below Folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    // System brings in links whose target is missing and Hidden the dot files, so a stray file of
    // either kind shows up in a comparison. Folders themselves are not listed, and links to
    // folders are not followed.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    // The iterator promises no order, and the callers compare whole lists.
    out.sort();
    return out;
}

// Both tools are looked up because makeLibrary needs javac and pack needs jar. Only the PATH
// counts here.
bool haveJdk()
{
    return !QStandardPaths::findExecutable("javac").isEmpty()
           && !QStandardPaths::findExecutable("jar").isEmpty();
}

// Settings on a folder of their own, and a temporary folder of its own so that staging
// folders left behind would show.
class JavaBuild : public ::testing::Test, public TScratchFolder {
protected:
    // The variables must be set before InitSettings, so that the settings start from the empty
    // m_config. The old TMPDIR is saved first for TearDown.
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_tmp.path().toUtf8());
        InitSettings();
    }
    // Google Test calls this after a skipped or failed body too, so the next test in the process
    // gets the old TMPDIR back. The settings are closed while m_config still exists, since members
    // go only after TearDown.
    void TearDown() override
    {
        FinalizeSettings();
        qputenv("TMPDIR", m_oldTmp);
    }
    QStringList stagingFolders() const
    {
        // Matches by the prefix BuildArchive gives its staging folders, so other temporary folders
        // made during a test do not count. An empty list means that nothing was left behind.
        return QDir(m_tmp.path()).entryList({"velmora-jar-*"}, QDir::Dirs | QDir::Hidden);
    }
    // Packs Folder (relative) into Target (relative) as the file tree does and runs the jar
    // tool; the jar's entries are returned sorted.
    QStringList pack(const QString &folder, const QString &target, bool isJar = true,
                     TCommand *made = nullptr)
    {
        TFilePlugin fs;
        // The target is passed as a full path because BuildArchive refuses a relative one. A
        // refusal throws VelmoraError out of pack before anything is run.
        const TCommand command = BuildArchive(&fs, isJar, path(folder) + "/", path(target));
        // Copied before the run, so the caller can look at the command even when the jar tool
        // fails.
        if (made)
            *made = command;
        TProcess jar;
        // The lines already carry the quotes they need, so joining them with blanks gives the
        // complete command line.
        jar.setCommandLine(command.Lines.join(' '));
        jar.setWorkingFolder(command.Folder);
        // EXPECT rather than ASSERT: ASSERT needs a function returning void, and going on after a
        // failure also makes sure that the staging folder is removed below.
        EXPECT_TRUE(jar.start()) << jar.errorText().toStdString();
        EXPECT_TRUE(jar.waitFinished(120000));
        EXPECT_EQ(jar.exitCode(), 0) << jar.readAvailable().toStdString();
        // Must wait until the tool has ended, as the tool runs in the staging folder and reads its
        // files there.
        RemoveStaging(command.CleanupPath);
        QStringList names;
        // The jar tool also stores entries for folders such as p/; they are passed over so that
        // the tests name files only.
        for (const TZipEntry &e : ListZip(path(target)))
            if (!e.IsFolder)
                names << e.Name;
        names.sort();
        return names;
    }
    QString manifestOf(const QString &jar)
    {
        // The scratch folder goes away on return, so the text is read before that. The filter
        // picks the single entry, and the line ends stay as stored, which lets tests look for
        // "\r\n".
        TScratchFolder out;
        ExtractZip(path(jar), out.m_dir.path(),
                   [](const QString &name) { return name == "META-INF/MANIFEST.MF"; });
        return QString::fromUtf8(out.read("META-INF/MANIFEST.MF"));
    }
    // A class compiled into Folder/classes and packed as Jar with its own manifest.
    void makeLibrary(const QString &jar, const QString &className, const QString &manifest)
    {
        // A source folder for each class name keeps two libraries of one test apart; "lib" below
        // it matches the package.
        const QString src = "src-" + className;
        write(src + "/lib/" + className + ".java", ("package lib;\npublic class " + className
                                                    + " { public static String name() { "
                                                      "return \""
                                                    + className + "\"; } }\n")
                                                       .toUtf8());
        write(src + "/META-INF/MANIFEST.MF", manifest.toUtf8());
        QDir().mkpath(QFileInfo(path(jar)).path());
        // Run from the source folder with a relative name, so lib/A.class lands beside lib/A.java.
        // An ASSERT in this helper leaves the helper alone; the calling test goes on.
        RunResult r = runTool("javac", {"lib/" + className + ".java"}, path(src));
        ASSERT_EQ(r.code, 0) << r.output.toStdString();
        // The jar call packs the whole lib folder, so the source has to go first to leave just the
        // class in it.
        QFile::remove(path(src + "/lib/" + className + ".java"));
        // The letters fix the order of the names: m takes the manifest and f the archive that
        // follows it.
        r = runTool("jar", {"cmf", "META-INF/MANIFEST.MF", path(jar), "lib"}, path(src));
        ASSERT_EQ(r.code, 0) << r.output.toStdString();
    }

    // Both are made with the fixture, before SetUp changes TMPDIR, so m_tmp does not end up inside
    // itself. A new fixture object for each test gives fresh folders.
    QTemporaryDir m_config, m_tmp;
    QByteArray m_oldTmp;
};

} // namespace

TEST(Manifest, MergeKeepsTheFirstVersionLineAndDropsBlankLines)
{
    // In the fourth row the blank line and the lower-case "manifest-version: 2.0" go and "X: y"
    // moves up. A blank line would end the main section of a manifest and cut X off from it. A
    // leading blank marks a continuation, so " b.jar" must keep it.
    const struct {
        const char *name;
        const char *in;
        const char *out;
    } cases[] = {
        {"nothing", "", ""},
        {"only blanks", " \t\r\n\n\b\n", ""},
        {"line ends become CR LF, the last one too", "Manifest-Version: 1.0\nMain-Class: p.App",
         "Manifest-Version: 1.0\r\nMain-Class: p.App\r\n"},
        {"a second version line (any case) goes",
         "Manifest-Version: 1.0\r\nMain-Class: p.App\r\n\r\nmanifest-version: 2.0\r\nX: y\r\n",
         "Manifest-Version: 1.0\r\nMain-Class: p.App\r\nX: y\r\n"},
        {"continuation lines stay", "Class-Path: a.jar\n b.jar\n",
         "Class-Path: a.jar\r\n b.jar\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MergeManifest(QString::fromUtf8(c.in)), QString::fromUtf8(c.out));
    }
}

TEST(ClassPathSetting, EntriesFlagsAndTheirRoundTrip)
{
    EXPECT_EQ(JavaClassPathEntries("lib/a.jar;lib/b.jar"), (QStringList{"lib/a.jar", "lib/b.jar"}));
    // The quotes are syntax and are taken off while the blank inside stays; the empty entries
    // after "b" are dropped.
    EXPECT_EQ(JavaClassPathEntries("\"/my libs/a.jar\";b;;"), (QStringList{"/my libs/a.jar", "b"}));
    // A semicolon inside quotes does not split, and a doubled quote stands for one, so "say
    // ""hi""" with its outer quotes reads as say "hi".
    EXPECT_EQ(JavaClassPathEntries("\"odd;name\";\"say \"\"hi\"\"\""),
              (QStringList{"odd;name", "say \"hi\""}));
    // One entry with a blank, one plain and one with the separator itself. Only the value read
    // back is compared, so the way the setting quotes them is left open.
    const QStringList entries{"/my libs/a.jar", "b.jar", "x;y"};
    EXPECT_EQ(JavaClassPathEntries(JavaClassPathSetting(entries)), entries);

    // A separator stands before each flag, and the second argument is the number of class-path
    // entries. Missing flags count as false: "|TRUE" for 3 entries gives true, false, false.
    EXPECT_EQ(JarPackedFlags("|False|True", 2), (QList<bool>{false, true}));
    EXPECT_EQ(JarPackedFlags("|TRUE", 3), (QList<bool>{true, false, false}));
    EXPECT_EQ(JarPackedFlags("", 1), (QList<bool>{false}));
    EXPECT_EQ(JarPackedSetting({true, false}), "|True|False");

    // Flags belong to entries by position: the second flag is True, so lib/b.jar is the packed
    // one.
    const QList<TPackedEntry> packed = PackedClassPath("lib/a.jar;lib/b.jar", "|False|True");
    ASSERT_EQ(packed.size(), 2);
    EXPECT_FALSE(packed[0].Packed);
    EXPECT_TRUE(packed[1].Packed);
    // The variable starts with the current folder, uses colons and drops the quotes, since a colon
    // list has no quoting.
    EXPECT_EQ(JavaClassPathVariable("a.jar;\"/x y/b\""), "CLASSPATH=.:a.jar:/x y/b");
}

TEST_F(JavaBuild, ZipEntriesAreListedAndExtractedWithTheirFolders)
{
    // The order matters, as the checks below use positions: 1 is the folder entry, 2 the class of
    // 5 bytes and 4 the link.
    ASSERT_TRUE(makeZip(path("ok.zip"), {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"},
                                         {"a/", ""},
                                         {"a/b/C.class", "bytes"}, // no entry for a/b/
                                         {"top.txt", "top"},
                                         {"a/link", "b/C.class", true}}));
    const QList<TZipEntry> entries = ListZip(path("ok.zip"));
    ASSERT_EQ(entries.size(), 5);
    EXPECT_TRUE(entries[1].IsFolder);
    EXPECT_TRUE(entries[4].IsLink);
    EXPECT_EQ(entries[2].Size, 5);

    // The filter gets the full entry name and returns false for what to leave out. The folder a/b
    // has no entry of its own, so extraction has to make it.
    ExtractZip(path("ok.zip"), path("out"), [](const QString &n) { return n != "top.txt"; });
    EXPECT_EQ(filesBelow(path("out")),
              (QStringList{"META-INF/MANIFEST.MF", "a/b/C.class", "a/link"}));
    EXPECT_EQ(read("out/a/b/C.class"), "bytes");
    // The stored target "b/C.class" is relative to the link's folder out/a, and Qt reports it as
    // the full path out/a/b/C.class.
    EXPECT_EQ(QFileInfo(path("out/a/link")).symLinkTarget(), path("out/a/b/C.class"));

    // Extracting again replaces what is there.
    write("out/a/b/C.class", "old and longer");
    // The old text is longer than "bytes", so a write that did not truncate would leave a tail.
    // The link a/link is there already as well and must not stop the second run.
    ExtractZip(path("ok.zip"), path("out"));
    EXPECT_EQ(read("out/a/b/C.class"), "bytes");

    write("broken.zip", "not a zip at all");
    EXPECT_THROW(ListZip(path("broken.zip")), VelmoraError);
    EXPECT_THROW(ExtractZip(path("missing.zip"), path("out")), VelmoraError);
}

TEST_F(JavaBuild, ZipEntriesLeadingOutsideRefuseTheWholeArchive)
{
    QDir().mkpath(path("elsewhere"));
    QDir().mkpath(path("stage"));
    // This link leads out of the target folder before any archive is opened; the last case tries
    // to write through it.
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("stage/outlink")));
    // In the row with the archive's own link, lnk points to d inside the target and is harmless
    // alone; what is refused is the entry whose path passes through it. For a bad link the message
    // names the link, not its target.
    const struct {
        const char *name;
        std::vector<ZipItem> items;
        const char *entry; // named in the message
    } cases[] = {
        {"a parent step", {{"ok.class", "x"}, {"../evil.txt", "x"}}, "../evil.txt"},
        {"a parent step inside", {{"a/../../evil.txt", "x"}}, "a/../../evil.txt"},
        {"backslashes", {{"..\\evil.txt", "x"}}, "..\\evil.txt"},
        {"an absolute name", {{"/tmp/evil.txt", "x"}}, "/tmp/evil.txt"},
        {"a drive", {{"C:/evil.txt", "x"}}, "C:/evil.txt"},
        {"a link pointing outside", {{"lnk", "../../elsewhere", true}}, "lnk"},
        {"an absolute link", {{"lnk", "/etc", true}}, "lnk"},
        {"a path through the archive's own link",
         {{"d/", ""}, {"lnk", "d", true}, {"lnk/x.class", "x"}},
         "lnk/x.class"},
        {"a path through a link already there", {{"outlink/x.class", "x"}}, "outlink/x.class"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(makeZip(path("slip.zip"), c.items));
        try {
            // ADD_FAILURE after this call, unlike FAIL, does not leave the test, so the remaining
            // cases still run.
            ExtractZip(path("slip.zip"), path("stage"));
            ADD_FAILURE() << "extracted";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.entry)))
                << e.message().toStdString();
        }
        // Nothing at all was written, not even the harmless entries before.
        EXPECT_EQ(
            QDir(path("stage"))
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
            QStringList{"outlink"});
        // A write through outlink would land here and not show in the listing of stage.
        EXPECT_EQ(filesBelow(path("elsewhere")), QStringList{});
        QFile::remove(path("slip.zip"));
    }
}

TEST_F(JavaBuild, JarWithAndWithoutAManifest)
{
    if (!haveJdk())
        GTEST_SKIP() << "javac and jar are needed (Debian package default-jdk-headless)";
    // The source, the lock file and the form must not reach the jar. App.class need not be real
    // byte code, since it is packed as it is.
    write("app/p/App.java", "package p; public class App {}\n");
    write("app/p/App.class", "cafe");
    write("app/p/App.java.lock", "lock");
    write("app/p/Form.vform", "form");
    write("app/res/notes.txt", "notes");
    // The blank line and the repeated version line check that the merged text, not this file as it
    // stands, is given to the jar tool.
    write("app/META-INF/MANIFEST.MF",
          "Manifest-Version: 1.0\r\nMain-Class: p.App\r\n\r\nManifest-Version: 1.0\r\n");
    TCommand command;
    EXPECT_EQ(pack("app", "with.jar", true, &command),
              (QStringList{"META-INF/MANIFEST.MF", "p/App.class", "res/notes.txt"}));
    // Guards the index below. The second line holds the tool's letters: "cmf" with a manifest,
    // "cf" without.
    ASSERT_GE(command.Lines.size(), 3);
    EXPECT_EQ(command.Lines[1], "cmf");
    // The tool runs inside the staging folder, the same folder that the caller must remove
    // afterwards.
    EXPECT_EQ(command.Folder, command.CleanupPath);
    EXPECT_TRUE(command.Folder.startsWith(m_tmp.path() + "/velmora-jar-"));
    const QString manifest = manifestOf("with.jar");
    EXPECT_EQ(manifest.count("Manifest-Version:"), 1) << manifest.toStdString();
    EXPECT_TRUE(manifest.contains("Main-Class: p.App\r\n"));

    QFile::remove(path("app/META-INF/MANIFEST.MF"));
    // The same three names come back because the jar tool writes a default manifest of its own,
    // which has no Main-Class.
    EXPECT_EQ(pack("app", "without.jar", true, &command),
              (QStringList{"META-INF/MANIFEST.MF", "p/App.class", "res/notes.txt"}));
    EXPECT_EQ(command.Lines[1], "cf");
    EXPECT_FALSE(manifestOf("without.jar").contains("Main-Class"));
    // A war is packed the same way.
    EXPECT_EQ(pack("app", "site.war", false).size(), 3);
    // Covers all three runs: pack removes just CleanupPath, so an empty list shows that this path
    // takes in the whole staging folder.
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(JavaBuild, OnlyPackedClassPathEntriesAreMergedWithoutTheirManifests)
{
    if (!haveJdk())
        GTEST_SKIP() << "javac and jar are needed (Debian package default-jdk-headless)";
    makeLibrary("app/lib/a.jar", "A", "Manifest-Version: 1.0\nMain-Class: lib.A\n");
    // X-From occurs in no other manifest, so finding it in the result would show that this one was
    // merged.
    makeLibrary("app/lib/b.jar", "B", "Manifest-Version: 1.0\nMain-Class: lib.B\nX-From: b\n");
    write("app/META-INF/MANIFEST.MF", "Manifest-Version: 1.0\nMain-Class: p.App\n");
    write("app/p/App.class", "cafe");
    write("shared/extra/Helper.class", "helper");
    // By position a.jar is not packed, while b.jar, the folder shared and the missing jar are.
    // Relative entries are found from the packed folder, a folder entry adds its content without
    // its own name, and the missing jar does not stop the build.
    WriteSetting("java_class_path", "lib/a.jar;lib/b.jar;" + path("shared") + ";/no/such.jar");
    WriteSetting("jar_packed", "|False|True|True|True");
    const QStringList names = pack("app", "out.jar");
    EXPECT_TRUE(names.contains("lib/B.class"));
    EXPECT_FALSE(names.contains("lib/A.class"));
    EXPECT_TRUE(names.contains("extra/Helper.class"));
    // The jars themselves lie in the folder and are packed as files.
    EXPECT_TRUE(names.contains("lib/a.jar"));
    const QString manifest = manifestOf("out.jar");
    EXPECT_TRUE(manifest.contains("Main-Class: p.App\r\n"));
    EXPECT_FALSE(manifest.contains("lib.B"));
    EXPECT_FALSE(manifest.contains("X-From"));
}

TEST_F(JavaBuild, AZipSlipJarOnThePackedClassPathBuildsNothing)
{
    // The harmless entry comes first, so an extraction that checked names one by one would already
    // have written it.
    ASSERT_TRUE(makeZip(path("evil.jar"), {{"fine/A.class", "x"}, {"../../escaped.txt", "x"}}));
    write("app/p/App.class", "cafe");
    WriteSetting("java_class_path", path("evil.jar"));
    WriteSetting("jar_packed", "|True");
    TFilePlugin fs;
    try {
        // Packed entries are extracted while the command is being made, so the error comes before
        // there is a command to run.
        BuildArchive(&fs, true, path("app") + "/", path("out.jar"));
        ADD_FAILURE() << "a command was made";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("../../escaped.txt")) << e.message().toStdString();
    }
    // The caller got no CleanupPath, so BuildArchive has to remove its staging folder itself when
    // it throws.
    EXPECT_TRUE(stagingFolders().isEmpty());
    // Two steps up from a staging folder in m_tmp is the parent of m_tmp.
    EXPECT_FALSE(QFile::exists(QDir(m_tmp.path()).absoluteFilePath("../escaped.txt")));
    EXPECT_FALSE(exists("out.jar"));
    // A war never reads the class path.
    EXPECT_NO_THROW(
        RemoveStaging(BuildArchive(&fs, false, path("app") + "/", path("o.war")).CleanupPath));
}

TEST_F(JavaBuild, TargetsTheCommandLineCannotCarryAreRefused)
{
    TFilePlugin fs;
    write("app/x.class", "x");
    // The jar tool runs in the staging folder, so a relative target would be taken from there and
    // not from where the user is.
    EXPECT_THROW(BuildArchive(&fs, true, path("app") + "/", "relative.jar"), VelmoraError);
    EXPECT_THROW(BuildArchive(&fs, true, path("app") + "/", path("say\"hi.jar")), VelmoraError);
    EXPECT_TRUE(stagingFolders().isEmpty());
}

TEST_F(JavaBuild, JdbCommandCarriesClassPathAndRunOptionsToTheProgram)
{
    WriteSetting("java_class_path", "lib/a.jar");
    // Without run options the class is the sole argument, and the class path travels in the
    // environment.
    TJdbCommand c = JdbCommand("p.App");
    EXPECT_EQ(c.Arguments, QStringList{"p.App"});
    EXPECT_EQ(c.Environment, QStringList{"CLASSPATH=.:lib/a.jar"});

    WriteSetting("jdk_run_opts", "-Xmx64m  -Dname=v");
    c = JdbCommand("p.App");
    // With options the class goes into the launch connector's argument, and the two blanks between
    // the options become one.
    EXPECT_EQ(c.Arguments, (QStringList{"-connect", "com.sun.jdi.CommandLineLaunch:main=p.App,"
                                                    "options=-Xmx64m -Dname=v"}));
    WriteSetting("jdk_run_opts", "-Dlist=a,b");
    // A comma separates the connector's own arguments, so options containing one are put in single
    // quotes.
    EXPECT_EQ(JdbCommand("App").Arguments.value(1),
              "com.sun.jdi.CommandLineLaunch:main=App,options='-Dlist=a,b'");

    // The JDK folder of the settings when it has the tool, else the PATH.
    write("jdk/bin/jdb", "#!/bin/sh\n");
    QFile(path("jdk/bin/jdb")).setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    WriteSetting("jdk_home", path("jdk"));
    EXPECT_EQ(JdbCommand("App").Program, path("jdk/bin/jdb"));
    WriteSetting("jdk_home", path("nojdk"));
    // Unset so that a JDK from the caller's environment cannot decide the result; the bare name
    // leaves the search to the PATH.
    qunsetenv("JAVA_HOME");
    EXPECT_EQ(JdbCommand("App").Program, "jdb");

    EXPECT_TRUE(IsJavaClassName("p.App$1"));
    // The name ends up in the jdb command: "-listen" would read as an option and "App,options=x"
    // as one more connector argument.
    for (const char *bad : {"", "p..App", "1p.App", "-listen", "App,options=x", "p.App x"})
        EXPECT_FALSE(IsJavaClassName(bad)) << bad;
}

TEST_F(JavaBuild, MavenRunsDirectlyFromM2HomeOrThePath)
{
    qunsetenv("M2_HOME");
    TCommand c = MavenCommand("/work/p", "clean install");
    // The goals stay one item, "clean install", and are split only when the lines are joined into
    // a command line. Nothing is staged, so CleanupPath is empty.
    EXPECT_EQ(c.Lines, (QStringList{"mvn", "clean install"}));
    EXPECT_EQ(c.Folder, "/work/p");
    EXPECT_TRUE(c.CleanupPath.isEmpty());
    qputenv("M2_HOME", "/opt/my maven");
    c = MavenCommand("/work/p", "package");
    // The blank in M2_HOME makes the quotes necessary.
    EXPECT_EQ(c.Lines, (QStringList{"\"/opt/my maven/bin/mvn\"", "package"}));
    qunsetenv("M2_HOME");
    EXPECT_EQ(DefaultMainClass("/src/p/App.java", "// x\npackage p;\nclass App {}"), "p.App");
    EXPECT_EQ(DefaultMainClass("/src/App.java", "class App {}"), "App");
    // The folders of the package are taken off the end: /src/a/b without a/b leaves /src.
    EXPECT_EQ(JavaSourceRootOf("/src/a/b/X.java", "package a.b;"), "/src");
}
