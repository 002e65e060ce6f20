// Project templates: the listing, the copy into a project folder on any file system, and the
// shipped templates built or checked with the real tools.
#include "testtools.h"
#include "core/errors.h"
#include "core/process.h"
#include "files/templatestore.h"
#include "toolchain/makefilegen.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A scratch folder with helpers to make and read files.
class Scratch : public ::testing::Test, public TScratchFolder {
public: // the planting functions of the refusal table use them too
    // Every file and folder below Rel, "/"-joined and sorted; folders end in "/".
    QStringList tree(const QString &rel) const
    {
        QStringList out;
        const QString root = path(rel);
        QDir dir(root);
        // Hidden brings in names such as .gitignore, and System brings in pipes and broken links,
        // which QDir leaves out otherwise. The refusal test relies on seeing them.
        for (const QFileInfo &fi : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                     QDir::Name)) {
            const QString name = rel + QLatin1Char('/') + fi.fileName();
            // A link to a folder is listed as a plain name and not entered, so the walk stays
            // below its root and cannot run in circles.
            if (fi.isDir() && !fi.isSymLink()) {
                out << fi.fileName() + QLatin1Char('/');
                // The inner call returns names relative to the subfolder, so each gets this
                // folder's name in front: "er/" below "deep" becomes "deep/er/", and one level up
                // "img/deep/er/".
                for (const QString &sub : tree(name))
                    out << fi.fileName() + QLatin1Char('/') + sub;
            } else {
                out << fi.fileName();
            }
        }
        return out;
    }
    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The fixed seed gives the same bytes in each run, so a failure can be repeated.
        QRandomGenerator gen(1234);
        for (char &c : bytes)
            c = char(gen.bounded(256));
        return bytes;
    }
    TFilePlugin fs;
};

// A file system that keeps everything in memory and records how it was used, standing in for
// a remote one: the copy must reach it only through the plugin interface.
class TMemoryPlugin : public TFileSystemPlugin {
public:
    QStringList Dirs; // created, in order
    QMap<QString, QByteArray> Files; // committed files
    QStringList Events; // "mkdir x", "open x", "commit x" in order
    qint64 LargestWrite = 0;
    QString FailOn; // opening this file raises

    // The event is recorded even when the folder exists and the call is refused, so a needless
    // attempt to create a folder shows up in Events.
    bool CreateDir(const QString &p) override
    {
        Events << "mkdir " + p;
        if (Dirs.contains(p))
            return false;
        Dirs << p;
        return true;
    }
    bool Exists(const QString &p) override { return Dirs.contains(p) || Files.contains(p); }
    std::unique_ptr<TStream> OpenFile(const QString &name, int mode) override
    {
        // Recorded before the check, so an attempt that raises is visible too.
        Events << "open " + name;
        // This file system can only be written to: a mode other than fmCreate raises, and a copy
        // that tried to read from the target would fail.
        if (mode != fmCreate || name == FailOn)
            throw VelmoraError("cannot write " + name);
        return std::make_unique<Writer>(this, name);
    }

private:
    // Collects the written bytes and puts them into Files only on Commit. A stream dropped before
    // that leaves nothing but its open event. It keeps a plain pointer to the plugin, which
    // therefore has to outlive it.
    struct Writer : TStream {
        Writer(TMemoryPlugin *fs, QString name) : fs(fs), name(std::move(name)) {}
        qint64 Read(char *, qint64) override { return -1; }
        void Write(const char *data, qint64 size) override
        {
            // Keeps the largest single write, so a test can tell whether a file was passed in
            // blocks or in one piece.
            fs->LargestWrite = std::max(fs->LargestWrite, size);
            bytes.append(data, size);
        }
        qint64 Size() override { return bytes.size(); }
        void Commit() override
        {
            fs->Events << "commit " + name;
            fs->Files[name] = bytes;
        }
        TMemoryPlugin *fs;
        QString name;
        QByteArray bytes;
    };
};

} // namespace

TEST_F(Scratch, ListingShowsEveryTemplateFolderByNameWithItsIconIfAny)
{
    write("templates/Web_Project/icon.png", "png");
    write("templates/Web_Project/files/index.html", "<p>");
    write("templates/console/files/main.c", "int main(void){return 0;}");
    // A hidden folder is not a template even though it has a files folder, and neither is the
    // plain README.md beside it.
    QDir().mkpath(path("templates/.cache/files"));
    write("templates/README.md", "not a template");

    const QList<TProjectTemplate> list = ListTemplates(path("templates"));
    ASSERT_EQ(list.size(), 2);
    // "console" comes before "Web Project", so the order ignores case; by character code the
    // capital W would come first.
    EXPECT_EQ(list[0].Name, "console");
    EXPECT_EQ(list[0].Folder, path("templates/console"));
    EXPECT_EQ(list[0].IconFile, "");
    // The underscore is shown as a space in Name, while Folder and IconFile keep the real name on
    // disk.
    EXPECT_EQ(list[1].Name, "Web Project");
    EXPECT_EQ(list[1].Folder, path("templates/Web_Project"));
    EXPECT_EQ(list[1].IconFile, path("templates/Web_Project/icon.png"));
    EXPECT_TRUE(ListTemplates(path("nowhere")).isEmpty());
}

TEST_F(Scratch, ProjectIsCopiedWholeIntoANewFolderOnTheLocalDisk)
{
    // More than two blocks, and random, so a block that is lost, repeated or out of order changes
    // the result.
    const QByteArray big = randomBytes(int(CopyBlockSize * 2 + 12345));
    write("t/Web_Project/files/index.html", "<p>\r\nno text is changed\n");
    write("t/Web_Project/files/img/deep/er/logo.bin", big);
    write("t/Web_Project/files/.gitignore", "*.o\n");
    // A file without bytes and, below it, a folder without files: a copy that acts only when there
    // is data to write would miss both.
    write("t/Web_Project/files/empty.txt", "");
    QDir().mkpath(path("t/Web_Project/files/logs"));
    write("project/keep.txt", "left alone");

    const TProjectTemplate web = ListTemplates(path("t")).first();
    // Neither new nor site exists yet, so the copy has to make more than one level of the target.
    CreateProjectFromTemplate(web, &fs, path("project/new/site"));

    EXPECT_EQ(tree("project/new/site"),
              QStringList({".gitignore", "empty.txt", "img/", "img/deep/", "img/deep/er/",
                           "img/deep/er/logo.bin", "index.html", "logs/"}));
    EXPECT_EQ(read("project/new/site/index.html"), "<p>\r\nno text is changed\n");
    EXPECT_TRUE(read("project/new/site/img/deep/er/logo.bin") == big)
        << "the file of more than one block differs";
    EXPECT_EQ(read("project/new/site/empty.txt"), "");
    EXPECT_EQ(read("project/keep.txt"), "left alone");

    // Copying again over the project replaces the files and keeps the folders.
    write("project/new/site/index.html", "edited");
    // No question function is passed here, and the edited file is replaced without one.
    CreateProjectFromTemplate(web, &fs, path("project/new/site"));
    EXPECT_EQ(read("project/new/site/index.html"), "<p>\r\nno text is changed\n");
}

TEST_F(Scratch, FilesAProjectWouldReplaceAreNamedAndKeptUnlessConfirmed)
{
    write("t/Console/files/main.cpp", "template main");
    write("t/Console/files/Makefile", "all:");
    write("t/Console/files/src/util.cpp", "template util");
    write("t/Console/files/src/new.h", "new");
    write("project/main.cpp", "my main");
    write("project/src/util.cpp", "my util");
    write("project/notes.txt", "mine");
    const TProjectTemplate console = ListTemplates(path("t")).first();
    // Names are relative to the project. Makefile and src/new.h are absent because the project
    // does not have them, and src is absent because a folder on both sides is merged, not
    // replaced.
    const QStringList clashes = {"main.cpp", "src/util.cpp"};

    EXPECT_EQ(TemplateClashes(path("t/Console/files"), &fs, path("project")), clashes);
    EXPECT_EQ(TemplateClashes(path("t/Console/files"), &fs, path("fresh")), QStringList());

    // Each call of the question adds its list here, so the size also counts how often the user was
    // asked.
    std::vector<QStringList> asked;
    auto answer = [&](bool yes) {
        return [&asked, yes](const QStringList &names) {
            asked.push_back(names);
            return yes;
        };
    };
    const QStringList before = tree("project");
    EXPECT_FALSE(CreateProjectFromTemplate(console, &fs, path("project"), answer(false)));
    EXPECT_EQ(asked, std::vector<QStringList>({clashes}));
    // The tree compares names only, so the next check looks at the content as well.
    EXPECT_EQ(tree("project"), before) << "a refused copy wrote something";
    EXPECT_EQ(read("project/main.cpp"), "my main");

    EXPECT_TRUE(CreateProjectFromTemplate(console, &fs, path("project"), answer(true)));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(read("project/main.cpp"), "template main");
    EXPECT_EQ(read("project/src/util.cpp"), "template util");
    EXPECT_EQ(read("project/notes.txt"), "mine");

    // Nothing to replace: no question.
    EXPECT_TRUE(CreateProjectFromTemplate(console, &fs, path("fresh"), answer(false)));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(read("fresh/src/new.h"), "new");
}

TEST_F(Scratch, OtherFileSystemsGetFoldersAndCommittedFilesThroughThePluginInBlocks)
{
    // One byte more than a block, the smallest size that needs a second write.
    const QByteArray big = randomBytes(int(CopyBlockSize + 1));
    write("files/a.txt", "a");
    write("files/sub/big.bin", big);
    write("files/sub/inner/b.txt", "b");
    TMemoryPlugin remote;
    // The target already exists, so no mkdir for it is expected in the events.
    remote.Dirs << "/remote"
                << "/remote/p";

    CopyTemplateTree(path("files"), &remote, "/remote/p");

    // Each folder is created before anything goes into it, and each file is committed before the
    // next one is opened.
    EXPECT_EQ(remote.Events,
              QStringList({"open /remote/p/a.txt", "commit /remote/p/a.txt", "mkdir /remote/p/sub",
                           "open /remote/p/sub/big.bin", "commit /remote/p/sub/big.bin",
                           "mkdir /remote/p/sub/inner", "open /remote/p/sub/inner/b.txt",
                           "commit /remote/p/sub/inner/b.txt"}));
    EXPECT_TRUE(remote.Files.value("/remote/p/sub/big.bin") == big);
    EXPECT_EQ(remote.Files.value("/remote/p/sub/inner/b.txt"), "b");
    // Equality checks both sides: no write is larger than a block, and full blocks are used
    // instead of many small writes.
    EXPECT_EQ(remote.LargestWrite, CopyBlockSize);
}

TEST_F(Scratch, AFileThatCannotBeWrittenStopsTheCopyAndReachesTheCaller)
{
    write("files/a.txt", "a");
    write("files/b.txt", "b");
    write("files/c.txt", "c");
    TMemoryPlugin remote;
    remote.FailOn = "/p/b.txt";
    EXPECT_THROW(CopyTemplateTree(path("files"), &remote, "/p"), VelmoraError);
    // Only committed files appear in Files, so b.txt is not there, and c.txt was never opened.
    // Files are taken in name order, which is why a.txt had already been finished.
    EXPECT_EQ(remote.Files.keys(), QStringList({"/p/a.txt"})); // what was copied before stays
    EXPECT_FALSE(remote.Events.contains("open /p/c.txt"));
}

TEST_F(Scratch, TemplateWithoutFilesFolderRaises)
{
    QDir().mkpath(path("t/Broken"));
    // The folder is listed as a template all the same; the lack of a files folder only shows when
    // a project is created from it.
    EXPECT_THROW(CreateProjectFromTemplate(ListTemplates(path("t")).first(), &fs, path("p")),
                 VelmoraError);
    // The check has to come before the target folder is made, or a failed attempt would leave an
    // empty project.
    EXPECT_FALSE(QFileInfo::exists(path("p")));
}

TEST(EntryName, OnlyPlainNamesAreSafe)
{
    // Only the exact names "." and ".." are refused, so "..hidden" passes. A backslash is refused
    // although it is legal in a Linux name, because another file system may read it as a
    // separator. Control characters are refused as well, 0x7f included.
    const struct {
        const char *name;
        bool safe;
    } cases[] = {
        {"main.cpp", true}, {".gitignore", true}, {"..hidden", true},   {"ação é.txt", true},
        {"", false},        {".", false},         {"..", false},        {"a/b", false},
        {"..\\up", false},  {"a\nb", false},      {"tab\there", false}, {"del\x7f", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSafeTemplateName(QString::fromUtf8(c.name)), c.safe);
    }
}

// Whatever a template holds, the copy never writes outside the project folder; a template with
// an entry it cannot copy safely is refused before anything is written.
TEST_F(Scratch, EntriesThatCouldLeaveTheProjectFolderRefuseTheWholeTemplate)
{
    struct Case {
        const char *what;
        std::function<void(Scratch &)> plant;
    };
    // Each bad entry lies in sub or its name, below valid files. A copy that checked entries only
    // as it reached them would already have written a.txt.
    const Case cases[] = {
        {"backslash name that reads as a parent path",
         [](Scratch &s) { s.write("tpl/files/sub/..\\..\\..\\escape.txt", "x"); }},
        {"line break in a name", [](Scratch &s) { s.write("tpl/files/sub/a\nb.txt", "x"); }},
        {"link to a folder outside the template",
         [](Scratch &s) {
             QDir().mkpath(s.path("outside"));
             QFile::link(s.path("outside"), s.path("tpl/files/sub/out"));
         }},
        {"link to a file",
         [](Scratch &s) { QFile::link(s.path("tpl/files/a.txt"), s.path("tpl/files/sub/l")); }},
        {"named pipe",
         [](Scratch &s) {
             ::mkfifo(QFile::encodeName(s.path("tpl/files/sub/pipe")).constData(), 0600);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Both trees are rebuilt for each case, so an entry planted by one case cannot cause the
        // refusal in the next.
        QDir(path("tpl")).removeRecursively();
        QDir(path("project")).removeRecursively();
        write("tpl/files/a.txt", "a");
        write("tpl/files/sub/b.txt", "b");
        c.plant(*this);
        // Taken over the whole scratch folder and not just the project, so a file that escaped to
        // a place beside it would be noticed too. Not even the project folder may appear.
        const QStringList before = tree(".");
        EXPECT_THROW(CopyTemplateTree(path("tpl/files"), &fs, path("project/p")), VelmoraError);
        EXPECT_EQ(tree("."), before);
    }
}

// ---------------------------------------------------------------------------------------------
// The shipped templates, copied as the New command does and built with the real tools

namespace {
class ShippedTemplate : public ::testing::Test {
protected:
    // Copies the template shown under Name into a fresh project folder.
    void create(const QString &name)
    {
        const QList<TProjectTemplate> list = ListTemplates(TemplatesFolder());
        for (const TProjectTemplate &t : list)
            if (t.Name == name) {
                CreateProjectFromTemplate(t, &fs, project());
                return;
            }
        FAIL() << "no shipped template " << name.toStdString();
    }
    // A folder below the temporary one that does not exist until the copy makes it. This leaves
    // room beside it for output that should not land in the project.
    QString project() const { return m_dir.path() + QStringLiteral("/project"); }
    QString in(const QString &rel) const { return project() + QLatin1Char('/') + rel; }
    void needTools(std::initializer_list<const char *> tools)
    {
        for (const char *tool : tools)
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }
    QTemporaryDir m_dir;
    TFilePlugin fs;
};
} // namespace

TEST_F(ShippedTemplate, EveryOneIsListedWithItsIconAndHasFiles)
{
    const QList<TProjectTemplate> list = ListTemplates(TemplatesFolder());
    QStringList names;
    for (const TProjectTemplate &t : list) {
        names << t.Name;
        SCOPED_TRACE(t.Name.toStdString());
        EXPECT_FALSE(t.IconFile.isEmpty());
        EXPECT_FALSE(QDir(t.Folder + "/files").isEmpty());
    }
    // These have to be there; further templates are allowed and go through the checks in the loop
    // above.
    for (const char *expected : {"C++ Console Program", "Java Application", "PHP Site", "Web Page"})
        EXPECT_TRUE(names.contains(expected))
            << expected << " missing from " << names.join(", ").toStdString();
}

TEST_F(ShippedTemplate, CppConsoleProgramBuildsWithMakeRunsAndSurvivesARegeneratedMakefileDep)
{
    needTools({"make", "g++"});
    create("C++ Console Program");

    // make as the IDE runs it for the project's main file.
    TMakeCommand cmd = MakeCommand(project(), in("main.cpp"), "all", &fs, QString());
    RunResult built = runTool(cmd.Program, cmd.Arguments, cmd.Folder);
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_FALSE(built.output.contains("warning")) << built.output.constData();
    // The name is read from the template's Makefile, as that is what decides which file the build
    // produces.
    const QString program = in(ReadExecutableName(in("Makefile"), &fs));
    // The empty second argument must arrive as an argument of its own: it is greeted as "stranger"
    // and counted, which gives 2.
    RunResult ran = runTool(program, {"Ana", ""}, project());
    EXPECT_EQ(ran.output, "Hello, Ana!\nHello, stranger!\nNames greeted: 2\n");

    // Generate Makefile of the file tree: the template's Makefile stays, the dependency file
    // is rewritten, and the project still builds from clean.
    const QByteArray makefile = [&] {
        // Read in a lambda so the bytes can be const. They are compared after the generation to
        // show that the Makefile was not touched.
        QFile f(in("Makefile"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const TMakefileResult generated = GenerateMakefile(&fs, project(), {"", "-O2 -g", ""});
    EXPECT_FALSE(generated.MakefileWritten);
    EXPECT_EQ(generated.Sources, 2);
    QFile f(in("Makefile"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), makefile);
    cmd = MakeCommand(project(), project(), "clean", &fs, QString());
    ASSERT_EQ(runTool(cmd.Program, cmd.Arguments, cmd.Folder).code, 0);
    // Whatever clean left behind, the program is gone now, so the run at the end proves that the
    // second build made it again.
    QFile::remove(program);
    cmd = MakeCommand(project(), project(), "all", &fs, QString());
    built = runTool(cmd.Program, cmd.Arguments, cmd.Folder);
    ASSERT_EQ(built.code, 0) << built.output.constData();
    // Without arguments the program greets the world and prints no count.
    EXPECT_EQ(runTool(program, {}, project()).output, "Hello, world!\n");
}

TEST_F(ShippedTemplate, JavaApplicationCompilesRunsAndPacksIntoARunnableJar)
{
    needTools({"javac", "java", "jar"});
    create("Java Application");

    // Each file on its own in the source root, as the Java checker compiles on save.
    for (const char *file : {"app/Main.java", "app/Greeter.java"}) {
        SCOPED_TRACE(file);
        // With all lint checks on, a warning appears in the output, which is why the output must
        // be empty and not just the exit code zero. The paths are relative to the project, which
        // is the source root for the package app.
        const RunResult compiled = runTool("javac", {"-encoding", "utf-8", "-Xlint:all", file},
                                           project());
        ASSERT_EQ(compiled.code, 0) << compiled.output.constData();
        EXPECT_EQ(compiled.output, "");
    }
    EXPECT_EQ(runTool("java", {"-cp", ".", "app.Main", "Ana"}, project()).output,
              "Hello, Ana!\nNames greeted: 1\n");

    // In "cmf" the m stands before the f, so the manifest has to be named before the jar file. The
    // jar is put beside the project, not in it.
    const RunResult packed = runTool(
        "jar", {"cmf", "META-INF/MANIFEST.MF", m_dir.path() + "/app.jar", "app"}, project());
    ASSERT_EQ(packed.code, 0) << packed.output.constData();
    // Started outside the project, so the classes and the main class can only come from the jar.
    EXPECT_EQ(runTool("java", {"-jar", m_dir.path() + "/app.jar"}, m_dir.path()).output,
              "Hello, world!\n");
}

TEST_F(ShippedTemplate, PhpSitePassesLintAndRendersWithoutWarnings)
{
    needTools({"php"});
    create("PHP Site");

    int checked = 0;
    for (const QString &file :
         {QStringLiteral("index.php"), QStringLiteral("about.php"),
          QStringLiteral("includes/config.php"), QStringLiteral("includes/layout.php")}) {
        SCOPED_TRACE(file.toStdString());
        // The -l option only parses the file without running it, so the included files can be
        // checked on their own too.
        const RunResult lint = runTool("php", {"-l", file}, project());
        EXPECT_EQ(lint.code, 0) << lint.output.constData();
        EXPECT_TRUE(lint.output.startsWith("No syntax errors detected")) << lint.output.constData();
        ++checked;
    }
    EXPECT_EQ(checked, 4);

    for (const char *page : {"index.php", "about.php"}) {
        SCOPED_TRACE(page);
        // All levels of message are switched on and sent to the output, where the pattern below
        // can find them whatever the machine's own php.ini says.
        const RunResult rendered = runTool(
            "php", {"-d", "error_reporting=-1", "-d", "display_errors=1", page}, project());
        EXPECT_EQ(rendered.code, 0);
        // The closing tag shows that the page was rendered to its end; a fatal error would have
        // cut it off earlier.
        EXPECT_TRUE(rendered.output.contains("</html>")) << rendered.output.constData();
        EXPECT_FALSE(QString::fromUtf8(rendered.output)
                         .contains(QRegularExpression("Warning|Notice|Deprecated|Fatal")))
            << rendered.output.constData();
    }
}

TEST_F(ShippedTemplate, WebPageLinksOnlyToFilesItShips)
{
    create("Web Page");
    QFile html(in("index.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(html.readAll());
    EXPECT_TRUE(text.startsWith("<!DOCTYPE html>"));

    QStringList local;
    // A value with "#" or ":" does not match, which leaves out anchors and addresses with a scheme
    // such as "https:". What remains are paths within the page's own folder. The raw string needs
    // its own delimiter because the pattern contains a parenthesis followed by a quote.
    QRegularExpression attr(R"re((?:href|src)="([^"#:]+)")re");
    for (auto it = attr.globalMatch(text); it.hasNext();)
        local << it.next().captured(1);
    // The exact list, in the order of the page, also guards the pattern: if it stopped matching,
    // the loop below would have nothing to check and would pass.
    EXPECT_EQ(local, QStringList({"css/style.css", "js/main.js"}));
    for (const QString &file : local)
        EXPECT_TRUE(QFileInfo(in(file)).isFile()) << file.toStdString();
}
