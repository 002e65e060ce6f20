// The component sets and example forms shipped beside the program: every set loads, every
// example reads cleanly, and what each generates is built, compiled, linted or checked with
// the real tool (g++ and make, javac and java, php -l, an HTML well-formedness check).
#include "core/utils.h"
#include "designer/componentsets.h"
#include "designer/formgen.h"
#include "files/FileSystem.h"
#include "testtools.h"
#include "toolchain/makefilegen.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(FIXTURES_DIR "/forms/");

// Looks for the program on the search path, so that a machine without a tool skips the check
// instead of failing it.
bool have(const char *program) { return !QStandardPaths::findExecutable(program).isEmpty(); }

// Runs a program with the given text as its standard input and returns what it printed and its
// exit code. If the program cannot be started, the result is returned as it was constructed.
RunResult runWithInput(const QString &program, const QStringList &args, const QString &folder,
                       const QByteArray &input)
{
    TProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingFolder(folder);
    // Error output lands in the same text, so a failed expectation that prints the output also
    // shows the program's complaints.
    p.setMergeChannels(true);
    RunResult r;
    if (!p.start())
        return r;
    p.write(input);
    // Closing the input makes a program that reads on meet the end of input instead of waiting for
    // more.
    p.closeWrite();
    // The callback never reports a match, so no particular output ends the wait early.
    p.waitForOutput(60000, r.output, [](const QByteArray &) { return false; });
    if (!p.waitFinished(1000))
        p.kill();
    // Picks up what was still unread when the wait ended, also after a kill.
    r.output += p.readAvailable();
    // There is no meaningful exit code after a crash; -1 makes the callers' comparison with 0
    // fail.
    r.code = p.crashed() ? -1 : p.exitCode();
    return r;
}

// Fixture that takes a shipped example from form file to generated code. A test calls open first,
// which fills doc, may then change properties, and calls generate to write the files; after that
// it reads them back and hands them to the real tool. doc is shared by all steps of a test, so a
// property set for one case remains until it is set again.
class ShippedSetTest : public ::testing::Test, public TScratchFolder {
protected:
    // Copies an example's folder and reads its form, as opening it in the designer does.
    void open(const QString &folder, const QString &form)
    {
        const QString from = IncludeSlash(ProgramDir()) + "examples/forms/" + folder + "/" + form;
        QFile f(from);
        // ASSERT returns from the function it stands in, which must return void; that is why open
        // has no result.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << from.toStdString();
        // The form is copied into the scratch folder because the output is written relative to it;
        // the shipped examples stay untouched.
        write(folder + "/" + form, f.readAll());
        // The document needs its file system and name before the read, and generation later uses
        // them to place the output.
        doc.FileSystem = &fs;
        doc.FileName = path(folder + "/" + form);
        ReadFormFile(doc, doc.FileName);
        EXPECT_EQ(doc.MissingReport, "");
        EXPECT_TRUE(doc.Problems.isEmpty()) << doc.Problems.join('\n').toStdString();
    }
    QStringList generate()
    {
        const QStringList names = WriteGeneratedFiles(doc);
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT.
        EXPECT_FALSE(names.isEmpty());
        return names;
    }
    // Searches depth first, starting with the instance itself, and returns null if nothing
    // matches. Only Children are followed, so menu items kept in SubObjects are not found.
    TVisualInstance *find(TVisualInstance *x, const QString &name)
    {
        if (x->DisplayName() == name)
            return x;
        for (TVisualInstance *c : x->Children)
            if (TVisualInstance *found = find(c, name))
                return found;
        return nullptr;
    }
    // Clears or sets "primarykey" on every field of a DAO form.
    void setKeys(const QString &value)
    {
        for (TVisualInstance *field : doc.Root->Children)
            field->SetProperty("primarykey", value);
    }
    static QString output(const RunResult &r) { return QString::fromUtf8(r.output); }

    // Declared before doc, which keeps a pointer to it, so it is destroyed after doc.
    TFilePlugin fs;
    TFormDocument doc;
};

// Checks that the sets are listed, can be loaded, and offer exactly one visible root, the
// component a new form starts from.
TEST_F(ShippedSetTest, EverySetLoadsWithARoot)
{
    QStringList names;
    ListComponentSets(names);
    for (const char *name :
         {"HTML Page", "Java Swing", "C++ Console Form", "Java DAO Class", "PHP DAO Class"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(names.contains(name)) << names.join(", ").toStdString();
        TComponentSet *set = LoadComponentSet(name);
        ASSERT_TRUE(set);
        int roots = 0;
        // The loops over a set start at 1 and leave out entry 0. Invisible roots are not counted.
        for (int i = 1; i < set->Count(); ++i)
            if (set->At(i)->IsRoot && set->At(i)->Visible)
                ++roots;
        EXPECT_EQ(roots, 1);
        // Each successful load in this test is paired with a release.
        ReleaseComponentSet(set);
    }
    TComponentSet *dao = LoadComponentSet("Java DAO Class");
    EXPECT_TRUE(dao->Find("JDBC DAO"));
    EXPECT_TRUE(dao->Find("Field"));
    ReleaseComponentSet(dao);
    TComponentSet *pdo = LoadComponentSet("PHP DAO Class");
    EXPECT_TRUE(pdo->Find("PDO DAO"));
    ReleaseComponentSet(pdo);
    // The palette's help button of the sets that wrap a documented toolkit.
    for (const char *name : {"HTML Page", "Java Swing"}) {
        TComponentSet *set = LoadComponentSet(name);
        for (int i = 1; i < set->Count(); ++i) {
            // The root is left out, as are components that are not visible: neither has to carry a
            // help address.
            if (set->At(i)->Visible && !set->At(i)->IsRoot) {
                EXPECT_TRUE(set->At(i)->HelpUrl.startsWith("https://"))
                    << name << ": " << set->At(i)->Name.toStdString();
            }
        }
        ReleaseComponentSet(set);
    }
}

// A form holding one of every component of a set, with code in every event, each container
// holding a control: the templates of the kinds no example uses are checked by the tool too.
TEST_F(ShippedSetTest, EveryComponentOfASetGeneratesCodeItsToolTakes)
{
    // The paths in the arguments are relative to the form's folder, where the tool is run, and
    // have to agree with the output folder "out/" and the form name Everything. With -Werror a
    // mere warning in generated code fails the test.
    const struct {
        const char *set, *form, *tool;
        QStringList args;
    } cases[] = {
        {"HTML Page",
         "Everything.vform",
         "python3",
         {QStringLiteral(FIXTURES_DIR "/../designer/check_html.py"), "out/Everything.html"}},
        {"Java Swing",
         "Everything.vform",
         "javac",
         {"-Xlint:all", "-Werror", "out/Everything.java"}},
        {"C++ Console Form",
         "Everything.vform",
         "g++",
         {"-std=c++17", "-fsyntax-only", "-Wall", "-Wextra", "-Werror", "out/Everything.cpp"}},
    };
    // Missing tools are collected, not skipped at once: GTEST_SKIP leaves the whole test, and the
    // sets that follow would go unchecked.
    QStringList missing;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.set);
        TFormDocument form;
        form.FileSystem = &fs;
        form.FileName = path(QString(c.set).replace(' ', '_') + "/" + c.form);
        // The form is built in memory and never saved, so its folder has to be made by hand.
        QDir().mkpath(QFileInfo(form.FileName).path());
        form.OutputFolder = "out/";
        // The loaded set is handed to the form, and unlike in the test above it is not released
        // here.
        form.SetComponentSet(LoadComponentSet(c.set), c.set);
        TComponentSet *set = form.Set();
        ASSERT_TRUE(set);
        QList<TVisualComponent *> controls;
        for (int i = 1; i < set->Count(); ++i) {
            TVisualComponent *k = set->At(i);
            // The first visible root component becomes the form. Visible components that are not
            // roots are gathered and placed once the root exists.
            if (k->IsRoot && k->Visible && !form.Root)
                form.Root = std::make_unique<TVisualInstance>(k);
            else if (k->Visible && !k->IsRoot)
                controls << k;
        }
        ASSERT_TRUE(form.Root);
        const auto withCode = [](TVisualInstance *x) {
            // A one-line comment is valid code in JavaScript, Java and C++ alike, so each event
            // template is generated with a body that needs nothing else declared.
            for (const TVisualEvent *e : x->Component->Events)
                x->SetEventCode(e->Name, "// " + e->Name);
            return x;
        };
        withCode(form.Root.get());
        for (TVisualComponent *k : controls) {
            TVisualInstance *x = withCode(new TVisualInstance(k));
            x->SetParent(form.Root.get());
            // A component that takes no children is done at this point.
            if (!k->AllowChildren)
                continue;
            // A container that limits its children gets the first kind it allows, so "A|B" gives
            // "A". One without a limit gets the first control of the set.
            const QString inside = k->AllowedChildren.isEmpty()
                                       ? controls.first()->Name
                                       : k->AllowedChildren.section('|', 0, 0);
            withCode(new TVisualInstance(set->Find(inside)))->SetParent(x);
        }
        // Menus where the root has them: an item, and a menu within the menu.
        for (const TVisualProperty *p : form.Root->Component->Properties) {
            // Sets whose root has no menu property pass through this loop without adding anything.
            if (p->PropType != ptMenu)
                continue;
            // The first class the property accepts is the menu itself; what may go into it is read
            // from its own "items" property below.
            auto *menu = new TVisualInstance(set->Find(p->Classes.section('|', 0, 0)));
            form.Root->GetSubObjects(p->Name).append(menu);
            menu->SetParentLink(form.Root.get());
            const TVisualProperty *items = menu->Component->FindProperty("items");
            ASSERT_TRUE(items);
            // One item of each kind the menu accepts, including a nested menu where that is among
            // them.
            for (const QString &kind : items->Classes.split('|')) {
                TVisualInstance *item = withCode(new TVisualInstance(set->Find(kind)));
                menu->GetSubObjects("items").append(item);
                item->SetParentLink(menu);
            }
        }
        // Generation is checked even when the tool is missing; only the run of the tool depends on
        // it.
        EXPECT_FALSE(WriteGeneratedFiles(form).isEmpty());
        if (!have(c.tool)) {
            missing << c.tool;
            continue;
        }
        const RunResult r = runTool(c.tool, c.args, QFileInfo(form.FileName).path());
        EXPECT_EQ(r.code, 0) << output(r).toStdString();
    }
    // Reached after all sets have had their turn, so a skip here still means that the tools
    // present were run.
    if (!missing.isEmpty())
        GTEST_SKIP() << "not checked, missing: " << missing.join(", ").toStdString();
}

// The text checks come before the search for python3, so they also count on a machine without it.
// The page and its style sheet must come out in this order.
TEST_F(ShippedSetTest, TheHtmlPageIsWellFormedWithItsStyleSheet)
{
    open("html", "Welcome.vform");
    EXPECT_EQ(generate(),
              (QStringList{path("html/out/Welcome.html"), path("html/out/Welcome.css")}));
    const QString page = QString::fromUtf8(read("html/out/Welcome.html"));
    const QString css = QString::fromUtf8(read("html/out/Welcome.css"));
    EXPECT_TRUE(page.contains("<link rel=\"stylesheet\" href=\"Welcome.css\">"));
    EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
    EXPECT_TRUE(page.contains("document.getElementById('greetButton').addEventListener"));
    EXPECT_TRUE(css.contains("#greetButton {\n  position: absolute;\n  left: 232px;"));
    EXPECT_TRUE(css.contains("font-weight: bold;"));
    EXPECT_TRUE(css.contains("background-color: #F0F0F0;"));
    if (!have("python3"))
        GTEST_SKIP() << "python3 is missing";
    const RunResult r = runTool(
        "python3",
        {QStringLiteral(FIXTURES_DIR "/../designer/check_html.py"), path("html/out/Welcome.html")},
        path("html"));
    EXPECT_EQ(r.code, 0) << output(r).toStdString();
}

TEST_F(ShippedSetTest, TheSwingWindowCompilesAndShows)
{
    open("swing", "Greeter.vform");
    EXPECT_EQ(generate(), QStringList{path("swing/out/Greeter.java")});

    // Breakpoints in event code land on the generated lines.
    TNameValueTable files;
    TEventPositions positions;
    const QString text = GenerateForm(doc, &files, &positions);
    const TEventLocation at = LocateEventCode(doc, find(doc.Root.get(), "greetButton"), "onclick",
                                              2, text, files, positions);
    ASSERT_TRUE(at.Found);
    EXPECT_TRUE(at.FileText.split('\n')[at.Line - 1].startsWith("greeting.setText("));

    if (!have("javac") || !have("java"))
        GTEST_SKIP() << "javac or java is missing (default-jdk-headless)";
    // Compiled first, since the helper class below is run with Greeter as its argument from the
    // same folder.
    RunResult r = runTool("javac", {"Greeter.java"}, path("swing/out"));
    ASSERT_EQ(r.code, 0) << output(r).toStdString();
    if (!have("xvfb-run"))
        GTEST_SKIP() << "xvfb-run is missing (xvfb): the window is not shown";
    QFile::copy(kFixtures + "ShowWindow.java", path("swing/out/ShowWindow.java"));
    r = runTool("javac", {"ShowWindow.java"}, path("swing/out"));
    ASSERT_EQ(r.code, 0) << output(r).toStdString();
    // The window needs a display; xvfb-run provides a virtual one, and -a lets it pick a free
    // display number, so parallel runs do not collide.
    r = runTool("xvfb-run", {"-a", "java", "ShowWindow", "Greeter"}, path("swing/out"));
    EXPECT_EQ(r.code, 0) << output(r).toStdString();
    // The helper reports what it saw, which proves that the window opened with its size and not
    // only that the code compiled.
    EXPECT_TRUE(output(r).contains("showing=true size=360x190")) << output(r).toStdString();
}

TEST_F(ShippedSetTest, TheConsoleProgramBuildsWithTheGeneratedMakefileAndRuns)
{
    open("console", "Order.vform");
    EXPECT_EQ(generate(), QStringList{path("console/out/Order.cpp")});
    if (!have("make") || !have("g++"))
        GTEST_SKIP() << "make or g++ is missing";
    // The flags go into the makefile, so a warning in the generated program stops the build.
    GenerateMakefile(&fs, path("console/out"), TCppToolSettings{"", "-Wall -Wextra -Werror", ""});
    RunResult r = runTool("make", {}, path("console/out"));
    ASSERT_EQ(r.code, 0) << output(r).toStdString();
    // Name "Ann", sugar on, order, quit; milk was on from the start.
    r = runWithInput(path("console/out/a_out"), {}, path("console/out"), "1\nAnn\n2\n4\n5\n");
    EXPECT_EQ(r.code, 0) << output(r).toStdString();
    const QString shown = output(r);
    EXPECT_TRUE(shown.startsWith("Choose a number to fill in the order.\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("+- Coffee order ---")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("| Name: [Ann]")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("| | [x] Sugar")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("One coffee for Ann with milk and sugar.\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("[5] Quit  [q] quit")) << shown.toStdString();
}

// The rows change the same document, so the example as shipped has to come first. Without key
// fields there is nothing to load a record by, and with only key fields there is nothing left to
// update.
TEST_F(ShippedSetTest, TheJdbcDaoCompilesWithAndWithoutKeys)
{
    open("jdbc", "Customer.vform");
    const struct {
        const char *keys, *has, *lacks;
    } cases[] = {{nullptr, "public int update(", ""},
                 {"", "public int insert(", "public boolean load("},
                 {"TRUE", "public int delete(", "public int update("}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys ? c.keys : "as generated by the SQL client");
        // The null row leaves the keys of the example as they are; the others overwrite them on
        // all fields.
        if (c.keys)
            setKeys(c.keys);
        EXPECT_EQ(generate(), QStringList{path("jdbc/Customer.java")});
        const QString code = QString::fromUtf8(read("jdbc/Customer.java"));
        EXPECT_TRUE(code.contains(c.has));
        // Only rows that name an unwanted text have one to look for.
        if (*c.lacks) {
            EXPECT_FALSE(code.contains(c.lacks));
        }
        if (!have("javac"))
            GTEST_SKIP() << "javac is missing (default-jdk-headless)";
        const RunResult r = runTool("javac", {"-Xlint:all", "-Werror", "Customer.java"},
                                    path("jdbc"));
        EXPECT_EQ(r.code, 0) << output(r).toStdString() << code.toStdString();
    }
    // Reads the code of the last round, in which all fields are keys: the binary and timestamp
    // columns must still use their own JDBC calls.
    const QString code = QString::fromUtf8(read("jdbc/Customer.java"));
    EXPECT_TRUE(code.contains("s.setBytes(i++, mPhoto);"));
    EXPECT_TRUE(code.contains("mCreated = r.getTimestamp(\"CREATED\");"));
}

// Goes through the same key variants as the JDBC test and adds the abstract class in the last one.
// php -l checks the syntax without running the code, so no database is needed.
TEST_F(ShippedSetTest, ThePdoDaoPassesPhpLint)
{
    open("pdo", "Customer.vform");
    const struct {
        const char *keys, *abstractDao, *has;
    } cases[] = {{nullptr, "", "public function update(): int"},
                 {"", "", "public function insert(): int"},
                 {"TRUE", "TRUE", "abstract class Customer"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keys ? c.keys : "as generated by the SQL client");
        if (c.keys)
            setKeys(c.keys);
        // Set in each round, not just the last, so the value never depends on the round before or
        // on the example.
        doc.Root->SetProperty("abstractDAO", c.abstractDao);
        EXPECT_EQ(generate(), QStringList{path("pdo/Customer.php")});
        const QString code = QString::fromUtf8(read("pdo/Customer.php"));
        EXPECT_TRUE(code.contains(c.has)) << code.toStdString();
        if (!have("php"))
            GTEST_SKIP() << "php is missing (php-cli)";
        const RunResult r = runTool("php", {"-l", "Customer.php"}, path("pdo"));
        EXPECT_EQ(r.code, 0) << output(r).toStdString() << code.toStdString();
    }
}

} // namespace
