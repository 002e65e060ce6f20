// The jdb dialogue without a process: the class map of Java sources (checked against the
// class files real javac writes), breakpoint packages, stop lines recorded from jdb, prompts
// and the search for the source of a reported class.
#include "debuggers/jdbprotocol.h"
#include "testtools.h"

#include <QDirIterator>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <ostream>

// Runs fixed Java texts and recorded jdb output through the parsers and compares the results with
// expected values, mostly from tables whose current row SCOPED_TRACE names in a failure. The class
// list from ParseJavaClasses is the input of ClassAtLine, and FindClassSource ties a reported
// class and line back to a file. The PrintTo overloads let GoogleTest show a wrong range or stop
// as text. Rows are independent of each other except in the last test, where one class cache
// passes through all lookups.
void PrintTo(const TJavaClass &c, std::ostream *os)
{
    *os << "{" << c.Name.toStdString() << " " << c.StartLine << "-" << c.EndLine << " depth "
        << c.Depth << "}";
}

namespace JdbProtocol {
// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stand in the
// namespace of TJdbStop. Elsewhere it would not be found and a failure would print raw bytes.
void PrintTo(const TJdbStop &s, std::ostream *os)
{
    *os << "{thread " << s.ThreadName.toStdString() << ", " << s.ClassName.toStdString()
        << ", line " << s.Line << "}";
}
} // namespace JdbProtocol

namespace {

// FIXTURES_DIR must be a string literal set by the build, because it is joined to the path at
// compile time. The line numbers expected below belong to this file: adding or removing a line in
// it shifts them.
const QString kShapes = QStringLiteral(FIXTURES_DIR "/java/classes/p/Shapes.java");

// EXPECT is used because ASSERT needs a function returning void. If the file can't be opened, the
// failure is recorded and an empty text is returned, so the caller's comparison fails too.
QString readFixture(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(f.readAll());
}

} // namespace

TEST(ParseJavaClasses, TwoTopLevelClassesAnInnerClassAndAnonymousOnes)
{
    const TJavaClassList expected{
        {5, 34, 0, "Shapes"},          {10, 14, 1, "Shapes$1"}, {16, 23, 1, "Shapes$Inner"},
        {17, 21, 2, "Shapes$Inner$1"}, {29, 31, 1, "Shapes$2"}, {36, 41, 0, "Extra"},
        {39, 39, 1, "Extra$1Local"},
    };
    EXPECT_EQ(ParseJavaClasses(readFixture(kShapes)), expected);
}

TEST(ParseJavaClasses, NamesAreTheClassFilesJavacWrites)
{
    if (QStandardPaths::findExecutable("javac").isEmpty())
        GTEST_SKIP() << "javac is needed (Debian package default-jdk-headless)";
    TScratchFolder out;
    // With -d, javac puts the class files in a folder named after the package, hence the search in
    // "p" below.
    const RunResult r = runTool("javac", {"-d", out.m_dir.path(), kShapes}, out.m_dir.path());
    // Stops here on a compile error, as the comparison with an empty folder would only hide the
    // cause.
    ASSERT_EQ(r.code, 0) << r.output.toStdString();
    QStringList written;
    QDirIterator it(out.path("p"), {"*.class"}, QDir::Files);
    // completeBaseName cuts off just the last suffix, so "Shapes$Inner.class" gives
    // "Shapes$Inner", the form the parser uses.
    while (it.hasNext())
        written << QFileInfo(it.next()).completeBaseName();
    // The folder is listed in no dependable order and the parser follows the source, so both lists
    // are sorted. Comparing lists instead of sets also catches a class reported twice.
    written.sort();
    QStringList parsed;
    for (const TJavaClass &c : ParseJavaClasses(readFixture(kShapes)))
        parsed << c.Name;
    parsed.sort();
    EXPECT_EQ(parsed, written);
}

TEST(ParseJavaClasses, ClassAtLineIsTheInnermostClassHoldingTheLine)
{
    const TJavaClassList classes = ParseJavaClasses(readFixture(kShapes));
    const struct {
        int line;
        const char *name;
    } cases[] = {
        {2, ""}, // before every class
        {6, "Shapes"},
        {12, "Shapes$1"}, // in the anonymous class of a field
        {19, "Shapes$Inner$1"}, // anonymous inside the inner class
        {22, "Shapes$Inner"},
        {27, "Shapes"}, // a lambda's code belongs to its class
        {30, "Shapes$2"},
        {35, ""}, // between the classes
        {37, "Extra"},
        {39, "Extra$1Local"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ClassAtLine(classes, c.line), c.name);
    }
}

TEST(ParseJavaClasses, EdgeCases)
{
    const struct Case {
        const char *name;
        const char *text;
        TJavaClassList expected;
    } cases[] = {
        {"Foo.class is no declaration, also before a parenthesis",
         "class A {\n  Object a = Foo.class;\n  void f() { g(Foo.class); }\n}\n",
         {{1, 4, 0, "A"}}},
        {"a string and a text block hold braces and keywords",
         "class A {\n  String s = \"} class X {\";\n  String t = \"\"\"\n    }\n    \"\"\";\n}\n"
         "class B {}\n",
         {{1, 6, 0, "A"}, {7, 7, 0, "B"}}},
        {"an escaped quote does not end a string",
         "class A {\n  String s = \"\\\"}\";\n}\nclass B {}\n",
         {{1, 3, 0, "A"}, {4, 4, 0, "B"}}},
        {"an annotation with code after it on its line",
         "class A {\n  @Override public String toString() {\n    return \"\";\n  }\n}\nclass B "
         "{}\n",
         {{1, 5, 0, "A"}, {6, 6, 0, "B"}}},
        {"an annotation with arguments over lines",
         "@Table(name = \"t\",\n  indexes = {@Index(\"}\")})\nclass A {\n}\n",
         {{3, 4, 0, "A"}}},
        {"interfaces, enums and records are classes too",
         "interface I {\n  enum E { X }\n  record R(int a) { }\n}\n",
         {{1, 4, 0, "I"}, {2, 2, 1, "I$E"}, {3, 3, 1, "I$R"}}},
        {"record as a name declares nothing",
         "class A {\n  void f(Object record) { g(record); record = null; }\n}\n",
         {{1, 3, 0, "A"}}},
        {"anonymous classes are counted per enclosing class",
         "class A {\n  Object a = new Object() {\n    Object b = new Object() { };\n  };\n"
         "  Object c = new Object() { };\n}\n",
         {{1, 6, 0, "A"}, {2, 4, 1, "A$1"}, {3, 3, 2, "A$1$1"}, {5, 5, 1, "A$2"}}},
        {"a lambda body among constructor arguments is no class",
         "class A {\n  Thread t = new Thread(() -> { run(); });\n  Object o = new Object() { "
         "};\n}\n",
         {{1, 4, 0, "A"}, {3, 3, 1, "A$1"}}},
        {"an array with an initializer is no class",
         "class A {\n  int[][] m = new int[][] { {1}, {2} };\n  Object o = new Object() { };\n}\n",
         {{1, 4, 0, "A"}, {3, 3, 1, "A$1"}}},
        {"a comment written /**/ ends where it stands", "/**/ class A {\n}\n", {{1, 2, 0, "A"}}},
        {"an unclosed class runs to the end of the text",
         "class A {\n  void f() {\n",
         {{1, 3, 0, "A"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseJavaClasses(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(JdbProtocol, PackageOfAFileIsItsFolderBelowTheSourceRoot)
{
    // The root is passed with its closing slash, and "/srcx/App.java" checks that a folder merely
    // beginning with the same letters is outside.
    const struct {
        const char *file;
        bool inside;
        const char *package;
    } cases[] = {
        {"/src/p/App.java", true, "p"},
        {"/src/App.java", true, ""}, // directly in the root: no package
        {"/src/com/acme/tool/Main.java", true, "com.acme.tool"},
        {"/elsewhere/p/App.java", false, ""},
        {"/srcx/App.java", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        QString package;
        EXPECT_EQ(JdbProtocol::PackageOfFile(c.file, "/src/", package), c.inside);
        // The package is compared just for files inside the root; what the variable holds after a
        // false result is left open.
        if (c.inside) {
            EXPECT_EQ(package, c.package);
        }
    }
    EXPECT_EQ(JdbProtocol::QualifiedName("p", "App$1"), "p.App$1");
    // Without a package there must be no leading dot.
    EXPECT_EQ(JdbProtocol::QualifiedName("", "App"), "App");
    EXPECT_EQ(JdbProtocol::StopAtCommand("p.App$1", 12), "stop at p.App$1:12");
    EXPECT_EQ(JdbProtocol::ClearCommand("App", 3), "clear App:3");
    // jdb reads one command per line, so a line feed inside the value has to become a blank.
    // Otherwise "exit" would arrive as a command of its own and end the session.
    EXPECT_EQ(JdbProtocol::CommandBytes(JdbProtocol::SetCommand("x = 3\nexit")),
              "set x = 3 exit\n");
}

TEST(JdbProtocol, StopLinesAsJdbWritesThem)
{
    using JdbProtocol::TJdbStop;
    const struct {
        const char *line;
        bool stop;
        TJdbStop expected;
    } cases[] = {
        {R"(Breakpoint hit: "thread=main", p.App.main(), line=12 bci=0)",
         true,
         {"main", "p.App", 12}},
        {R"(Breakpoint hit: "thread=main", p.App$1.greet(), line=11 bci=0)",
         true,
         {"main", "p.App$1", 11}},
        {R"(Step completed: "thread=main", p.Extra.twice(), line=22 bci=0)",
         true,
         {"main", "p.Extra", 22}},
        // jdb groups the digits of long files' line numbers.
        {R"(Breakpoint hit: "thread=main", Big.main(), line=1,100 bci=7,032)",
         true,
         {"main", "Big", 1100}},
        {R"(Breakpoint hit: "thread=pool-1-thread-1", p.Worker.lambda$run$0(), line=7 bci=0)",
         true,
         {"pool-1-thread-1", "p.Worker", 7}},
        {R"(Step completed: "thread=Worker, 2", App.<init>(), line=4 bci=4)",
         true,
         {"Worker, 2", "App", 4}},
        {R"(> Step completed: "thread=main", App.f(), line=n/a bci=0)", true, {"main", "App", 0}},
        {R"(Breakpoint hit: "thread=main")", false, {}},
        {"main[1] > hi x", false, {}},
        {"Set deferred breakpoint p.App:8", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh value for each row, so that fields left from the row before can't make a
        // comparison pass.
        TJdbStop stop;
        EXPECT_EQ(JdbProtocol::ParseStopLine(QString::fromUtf8(c.line), stop), c.stop);
        if (c.stop) {
            EXPECT_EQ(stop, c.expected);
        }
    }
}

TEST(JdbProtocol, PromptOfTheStoppedThread)
{
    // Recorded: "locals" answered at the prompt of thread main.
    const QString answer = "Method arguments:\nargs = instance of java.lang.String[0] (id=416)\n"
                           "Local variables:\ntotal = 3\nmain[1] ";
    EXPECT_TRUE(JdbProtocol::EndsWithPrompt(answer, "main"));
    // The line feed before the prompt is dropped along with it, so the answer ends in "total = 3".
    EXPECT_EQ(JdbProtocol::AnswerBeforePrompt(answer, "main"),
              "Method arguments:\nargs = instance of java.lang.String[0] (id=416)\n"
              "Local variables:\ntotal = 3");
    // A prompt is the thread's name at the start of a line, a number in brackets and a closing
    // blank, with nothing after it. Losing the blank would take an unfinished read for a prompt,
    // and ignoring the line start would accept "mymain[1] ".
    const struct {
        const char *text;
        bool prompt;
    } cases[] = {
        {"main[1] ", true},
        {"x\nmain[12] ", true},
        {"x\nmain[1] y", false}, // the program wrote after it
        {"x\nmain[1]", false},
        {"x\nmymain[1] ", false},
        {"> ", false}, // jdb's prompt without a current thread
        {"x\nworker[1] ", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JdbProtocol::EndsWithPrompt(c.text, "main"), c.prompt);
    }
    // Without a prompt the result is empty, not the whole text.
    EXPECT_EQ(JdbProtocol::AnswerBeforePrompt("no prompt here", "main"), "");
}

TEST(JdbProtocol, SourceOfAReportedClass)
{
    TScratchFolder root;
    root.write("p/App.java", "package p;\npublic class App {\n  Object o = new Object() { };\n}\n"
                             "class Extra {\n  void f() {}\n}\n");
    root.write("p/Other.java", "package p;\nclass Hidden {\n  int x;\n}\n");
    root.write("Top.java", "public class Top {\n}\n");
    // Shared by all rows, so later lookups can use what earlier ones read; the check after the
    // loop depends on this.
    TClassCache cache;
    const QString base = root.m_dir.path();
    const struct {
        const char *className;
        int line;
        const char *file;
    } cases[] = {
        {"p.App", 2, "p/App.java"},
        {"p.App$1", 3, "p/App.java"}, // the part before "$" names the file
        {"p.Extra", 6, "p/App.java"}, // found by the package folder's classes
        {"p.Hidden", 3, "p/Other.java"},
        {"p.Hidden", 9, ""}, // no class of the folder has that line
        {"Top", 1, "Top.java"},
        {"q.Gone", 1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.className);
        const QString found = JdbProtocol::FindClassSource(base + "/", c.className, c.line, cache,
                                                           "utf-8");
        // An empty name in the table means no source was found. It is tested first because
        // root.path("") would name a path instead of nothing.
        EXPECT_EQ(found, *c.file ? root.path(c.file) : QString());
    }
    // Each file of the folder was read once and kept.
    EXPECT_TRUE(cache.Contains(root.path("p/Other.java")));
}
