// The background checkers: javac and php -l line parsers, the runner against the fake tool, the
// source root and class path, the queue against the real tools, forms, and --check.
#include "testtools.h"
#include "core/settings.h"
#include "toolchain/checkcli.h"
#include "toolchain/javatools.h"
#include "toolchain/syntaxhighlighter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Checks the way from a tool's output line to a stored mark, first in single steps and then as a
// whole. The line parsers run alone on tables of lines, then as parser objects fed whole outputs,
// then behind a TCheckRunner whose process is the fake tool. From CheckerTest on, the global
// checkers work on real files and take their commands from the settings, so the settings are set
// up before the checkers and outlive them. The tests move a queue along themselves, by calling
// Poll or Check in a loop with a time limit. The last group runs the same checkers through
// RunCheckCommand and compares its streams and exit status.
struct MarkCase {
    const char *name;
    QString line;
    bool isMark;
    QString file;
    int lineNo;
    int kind;
};

// Compares one parser result with its table row. For a row that is no mark only the return value
// counts, which is why those rows carry an empty file and zeros. The ASSERT leaves just this
// helper, so the caller's loop goes on with the next row.
void expectParsed(const MarkCase &c, bool parsed, const TMark &m)
{
    SCOPED_TRACE(c.name);
    ASSERT_EQ(parsed, c.isMark);
    if (!c.isMark)
        return;
    EXPECT_EQ(m.FileName, c.file);
    EXPECT_EQ(m.Line, c.lineNo);
    EXPECT_EQ(m.Kind, c.kind);
    // The message is the tool's line as a whole, with its file and line number still in front, not
    // the text after the error word.
    EXPECT_EQ(m.Message, c.line);
}

TEST(JavacLines, FileIsTheTextBeforeTheLineField)
{
    const MarkCase cases[] = {
        {"error", "/src/p/A.java:12: error: ';' expected", true, "/src/p/A.java", 12, 2},
        {"warning",
         "/src/p/A.java:5: warning: [removal] Integer(int) in Integer has been "
         "deprecated and marked for removal",
         true, "/src/p/A.java", 5, 1},
        {"relative file joins the run folder", "p/B.java:3: error: cannot find symbol", true,
         "/src/p/B.java", 3, 2},
        {"colon inside the path", "/src/a:b/A.java:7: error: class X is public", true,
         "/src/a:b/A.java", 7, 2},
        {"number-like folder in the path", "/src/v:2:x y/A.java:4: error: bad", true,
         "/src/v:2:x y/A.java", 4, 2},
        {"javac's German error word", QString::fromUtf8("/src/A.java:4: Fehler: ';' erwartet"),
         true, "/src/A.java", 4, 2},
        {"error count", "1 error", false, {}, 0, 0},
        {"source echo", "        int x = 1", false, {}, 0, 0},
        {"caret", "                 ^", false, {}, 0, 0},
        {"note without place",
         "Note: Some input files use unchecked or unsafe operations.",
         false,
         {},
         0,
         0},
        {"option error", "error: invalid flag: -bogus", false, {}, 0, 0},
        {"line not a number", "/src/A.java:x: error: y", false, {}, 0, 0},
        {"no kind field", "/src/A.java:12", false, {}, 0, 0},
    };
    for (const MarkCase &c : cases) {
        TMark m;
        // The parser fills m through a reference, and expectParsed takes m by reference too, so it
        // sees the filled mark whatever order the arguments are evaluated in.
        expectParsed(c, ParseJavacLine(c.line, "/src", m), m);
    }
}

TEST(PhpLines, KindLineAndFileFromTheMessage)
{
    const QString odd = "/w/a in b on line 3/x.php";
    const MarkCase cases[] = {
        {"parse error",
         "PHP Parse error:  syntax error, unexpected end of file in /w/a.php "
         "on line 7",
         true, "/w/a.php", 7, 2},
        {"fatal error", "PHP Fatal error:  Cannot redeclare A::f() in /w/a.php on line 2", true,
         "/w/a.php", 2, 2},
        {"warning", "PHP Warning:  Unsupported declare 'foo' in /w/a.php on line 2", true,
         "/w/a.php", 2, 1},
        {"notice", "PHP Notice:  Undefined index in /w/a.php on line 9", true, "/w/a.php", 9, 1},
        {"deprecated is notice level",
         "PHP Deprecated:  Optional parameter $a declared before required parameter $b is "
         "implicitly treated as a required parameter in /w/a.php on line 2",
         true, "/w/a.php", 2, 1},
        {"displayed rather than logged", "Parse error: syntax error in /w/a.php on line 3", true,
         "/w/a.php", 3, 2},
        {"path holding ' in ' and ' on line '",
         "PHP Parse error:  syntax error in " + odd + " on line 2", true, odd, 2, 2},
        {"php -l verdict naming such a path",
         "No syntax errors detected in " + odd,
         false,
         {},
         0,
         0},
        {"php -l failure verdict", "Errors parsing " + odd, false, {}, 0, 0},
        {"line not a number", "PHP Warning:  x in /w/a.php on line two", false, {}, 0, 0},
        {"stack trace header", "PHP Stack trace:", false, {}, 0, 0},
    };
    for (const MarkCase &c : cases) {
        TMark m;
        expectParsed(c, ParsePhpLine(c.line, c.file.isEmpty() ? odd : c.file, m), m);
    }
}

// A mark as one line, so that a list of them compares and prints whole.
QString shown(const TMark &m)
{
    return m.FileName + QLatin1Char('|') + QString::number(m.Line) + QLatin1Char('|')
           + QString::number(m.Kind) + QLatin1Char('|') + m.Message;
}

// Keeps the order of the store, so comparing two such lists checks the order of the marks as well
// as their contents.
QStringList shown(const TMarkStore &marks)
{
    QStringList result;
    for (const TMark &m : marks)
        result.append(shown(m));
    return result;
}

// A tool's whole output through the parser of its checker, as the runner hands it over.
TEST(CheckParsers, ToolOutputInMarksOut)
{
    // The parsers differ in type, so each row carries a function that makes its own. The context
    // is the checked file followed by the run folder: with "/r" as the folder, "C.java:2: error:
    // x" is marked in "/r/C.java" although the checked file is B.java.
    const struct {
        const char *name;
        std::function<std::unique_ptr<TLineParser>()> make;
        TCheckContext context;
        QStringList lines;
        QStringList marks;
    } cases[] = {
        {"javac: message, source echo, caret and count give one mark",
         [] { return std::make_unique<TJavacParser>(); },
         {"/src/p/A.java", "/src"},
         {"p/A.java:4: error: ';' expected", "    int x = 1", "             ^", "1 error"},
         {"/src/p/A.java|4|2|p/A.java:4: error: ';' expected"}},
        {"javac: relative names hang from the run's folder",
         [] { return std::make_unique<TJavacParser>(); },
         {"/r/B.java", "/r"},
         {"B.java:1: warning: [serial] no serialVersionUID", "C.java:2: error: x", "2 errors"},
         {"/r/B.java|1|1|B.java:1: warning: [serial] no serialVersionUID",
          "/r/C.java|2|2|C.java:2: error: x"}},
        {"php -l: the logged message gives the mark, the verdict none",
         [] { return std::make_unique<TPhpParser>(); },
         {"/w/a on line 2.php", ""},
         {"PHP Parse error:  syntax error in /w/a on line 2.php on line 3",
          "Errors parsing /w/a on line 2.php"},
         {"/w/a on line 2.php|3|2|PHP Parse error:  syntax error in /w/a on line 2.php on line 3"}},
        {"php -l: a clean file",
         [] { return std::make_unique<TPhpParser>(); },
         {"/w/ok.php", ""},
         {"No syntax errors detected in /w/ok.php"},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TLineParser> parser = c.make();
        // A run before must leave nothing behind: Reset is what sets the context.
        parser->Reset({"/elsewhere/X.java", "/elsewhere"});
        parser->Reset(c.context);
        TMarkStore marks;
        for (const QString &line : c.lines) {
            // A new mark for each line, so nothing filled in for one line can reach the next.
            TMark m;
            if (parser->ParseLine(line, m))
                marks.Add(m);
        }
        EXPECT_EQ(shown(marks), c.marks);
    }
}

// The runner with the fake tool in place of javac: what a pipe does to lines, a crash and a
// failed start.
TEST(CheckRunner, RunsTheQueueThroughTheParserIntoTheStore)
{
    // The file has to exist: a queued file that is gone stays in the queue without a run, as a
    // later test shows for the java checker.
    TScratchFolder folder;
    folder.write("A.java", "");
    const QString file = folder.path("A.java");
    // Another file's mark, which every run leaves alone.
    const QString other = "/s/A.java|1|2|other";
    // In the first row the pieces "exp" and "ected" must join into one line, the repeated line
    // must give one mark, and "warn" plus "ing: odd" must be parsed though no line break follows.
    // The output shows the carriage return gone and a line break added after the last line. The
    // breaks are written here as a backslash and a letter, which the fake tool turns into real
    // ones.
    const struct {
        const char *name;
        QString program; // empty: the fake tool
        QStringList pieces; // written 100 ms apart
        QStringList marks;
        QString output;
        TProcessResult::Kind result;
        QString startErrorPart;
    } cases[] = {
        {"a line split across writes, a repeated line and no final line break",
         {},
         {"/s/A.java:3: error: ';' exp",
          "ected\\r\\n/s/A.java:3: error: ';' expected\\n/s/A.java:9: warn", "ing: odd"},
         {other, "/s/A.java|3|2|/s/A.java:3: error: ';' expected",
          "/s/A.java|9|1|/s/A.java:9: warning: odd"},
         "/s/A.java:3: error: ';' expected\n/s/A.java:3: error: ';' expected\n"
         "/s/A.java:9: warning: odd\n",
         TProcessResult::NormalExit,
         {}},
        {"a crash keeps the marks before it",
         {},
         {"/s/A.java:2: error: x\\n", "!crash"},
         {other, "/s/A.java|2|2|/s/A.java:2: error: x"},
         "/s/A.java:2: error: x\n",
         TProcessResult::Crashed,
         {}},
        {"a failed start leaves the queue without a mark",
         "/nonexistent/javac",
         {},
         {other},
         {},
         TProcessResult::FailedToStart,
         "/nonexistent/javac"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TJavacParser parser;
        TMarkStore marks;
        // The fields go file, line, message, kind, while shown() prints the kind before the
        // message. This mark must survive, because the queued file is the one in the scratch
        // folder. The next one belongs to the queued file and must be gone after the run, even
        // when the tool could not start.
        marks.Add({"/s/A.java", 1, "other", 2});
        marks.Add({file, 5, "from an earlier run", 2});
        // Stands in for a checker's own way of building the command. It captures the row by
        // reference, so the runner must not outlive this turn of the loop.
        TCheckRunner runner(&parser, marks, [&](const QString &fileName) {
            TCheckCommand command;
            command.Program = c.program.isEmpty() ? QStringLiteral(FAKETOOL_PATH) : c.program;
            command.Arguments = c.pieces;
            command.Folder = QFileInfo(fileName).path();
            command.Environment = {"FAKETOOL_MODE=pieces:100"};
            return command;
        });
        runner.AddFile(file);
        bool reported = false;
        QElapsedTimer clock;
        clock.start();
        while (!runner.Idle() && clock.elapsed() < 10000) {
            // Poll stands first in the "or": the other way round it would no longer be called once
            // a report had come, and the runner would never get idle.
            reported = runner.Poll() || reported;
            QThread::msleep(5);
        }
        ASSERT_TRUE(runner.Idle());
        EXPECT_EQ(shown(marks), c.marks);
        // Poll reports new marks, not removed ones. After the failed start the stale mark is gone
        // and only the other file's mark is left, so nothing may have been reported.
        EXPECT_EQ(reported, c.marks.size() > 1);
        EXPECT_EQ(runner.Output(), c.output);
        EXPECT_EQ(runner.Process().result().kind, c.result);
        // An empty part is contained in every string, so for rows that expect no start error this
        // line does the checking and the next one holds anyway.
        EXPECT_EQ(runner.StartError().isEmpty(), c.startErrorPart.isEmpty());
        EXPECT_TRUE(runner.StartError().contains(c.startErrorPart))
            << runner.StartError().toStdString();
        // Lines are parsed once: later polls find nothing.
        EXPECT_FALSE(runner.Poll());
        EXPECT_EQ(shown(marks), c.marks);
    }
}

// A line the tool wrote before Cancel, but nobody read, belongs to no check.
TEST(CheckRunner, CancelStopsTheToolAndDropsWhatItStillWrote)
{
    TScratchFolder folder;
    folder.write("A.java", "");
    const QString file = folder.path("A.java");
    TJavacParser parser;
    TMarkStore marks;
    TCheckRunner runner(&parser, marks, [](const QString &) {
        // Nothing at first, the message 300 ms later, the end 300 ms after that.
        return TCheckCommand{FAKETOOL_PATH,
                             {"", "/s/A.java:1: error: late\\n", ""},
                             {},
                             {"FAKETOOL_MODE=pieces:300"}};
    });
    runner.AddFile(file);
    // The tool's first piece is empty, so there is nothing to report yet; this call only gets the
    // process going for the Busy check below.
    EXPECT_FALSE(runner.Poll());
    ASSERT_TRUE(runner.Busy()) << runner.StartError().toStdString();
    // 450 ms lies between the message at 300 ms and the end at 600 ms: the line is already in the
    // pipe and the tool still runs when Cancel comes.
    QThread::msleep(450);
    runner.Cancel();
    EXPECT_TRUE(runner.Idle());
    EXPECT_FALSE(runner.Process().running());
    // A cancelled tool is stopped by force, so its result reads Crashed rather than NormalExit.
    // Code that looks at the result kind cannot tell a cancel from a crash by it.
    EXPECT_EQ(runner.Process().result().kind, TProcessResult::Crashed);
    EXPECT_EQ(marks.Count(), 0);
    EXPECT_FALSE(runner.Poll());
}

TEST(CheckerMarks, ClearMarksTouchesOnlyThatFile)
{
    // The first mark is added twice and the store keeps it once, so the four calls leave three
    // marks.
    TPHPSyntax php;
    php.AddMark(2, 1, "one", "/w/a.php");
    php.AddMark(2, 1, "one", "/w/a.php");
    php.AddMark(1, 2, "two", "/w/b.php");
    php.AddMark(2, 3, "three", "/w/A.php");
    EXPECT_EQ(php.MarkCount(), 3);
    php.ClearMarks("/w/a.php");
    ASSERT_EQ(php.MarkCount(), 2);
    // Local file names are case-sensitive on this host: A.php is another file.
    EXPECT_EQ(php.MarkAt(0).FileName, "/w/b.php");
    EXPECT_EQ(php.MarkAt(1).FileName, "/w/A.php");
}

TEST(JavaSource, PackageNameSkipsCommentsAndLookalikes)
{
    // The second row hides a complete package statement in each form of comment, so a plain search
    // for the word would answer "wrong.one" instead of "a.b.c". The lookalike rows need the scan
    // to stop at the class, or to know a string and a longer identifier from the keyword.
    const struct {
        const char *name;
        QString source;
        QString package;
    } cases[] = {
        {"plain", "package a.b;\nclass X {}", "a.b"},
        {"after comments",
         "// package wrong.one;\n/* package wrong.two; */\n/** package x; */\npackage a.b.c;",
         "a.b.c"},
        {"blanks inside", "package  a . b ;", "a.b"},
        {"annotated (package-info)", "@Deprecated\npackage a;", "a"},
        {"none", "import java.util.List;\nclass X {}", ""},
        {"identifier starting with package", "class X { int packageCount; }", ""},
        {"text in a class", "class X { String s = \"package p;\"; }", ""},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JavaPackageName(c.source), c.package);
    }
}

TEST(JavaSource, ClassPathKeepsDotFirstAndUsesTheHostSeparator)
{
    EXPECT_EQ(JavaClassPathVariable(""), "CLASSPATH=.");
    // Split at ";" this gives "lib/a.jar", " /opt/b " and two empty entries. The blanks are
    // trimmed, the empty entries dropped, and the rest joined with ":" behind the dot.
    EXPECT_EQ(JavaClassPathVariable("lib/a.jar; /opt/b ;;"), "CLASSPATH=.:lib/a.jar:/opt/b");
    // The settings dialog quotes an entry holding a space or a ";": the quotes are not part of
    // the path the compiler is given.
    EXPECT_EQ(JavaClassPathVariable(R"("/opt/my libs/a;b.jar";lib/c.jar)"),
              "CLASSPATH=.:/opt/my libs/a;b.jar:lib/c.jar");
}

// Settings in a folder of their own and the global checkers, as the program has them.
class CheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitSettings, so that the settings live in the scratch folder and a test run
        // neither reads nor changes the user's own.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        // javac words its messages by the locale, and the tests compare English text. The tools
        // inherit this variable from the test process.
        qputenv("LC_ALL", "en_US.UTF-8");
        InitSettings();
        WriteSetting("encoding", "utf-8");
        CreateCheckers();
    }
    // Undoes SetUp in reverse, the checkers before the settings they read. After a
    // CheckCommandTest the checkers are already gone, so DestroyCheckers has to bear being called
    // with none left.
    void TearDown() override
    {
        DestroyCheckers();
        FinalizeSettings();
        qunsetenv("LC_ALL");
    }
    QString path(const QString &rel) const { return m_files.path() + '/' + rel; }
    // Returns the full path, ready to be queued. The bytes are written as given, which lets a test
    // store text that is not UTF-8. It uses EXPECT because the ASSERT macros work only in
    // functions returning void. The file is closed on return, so a tool started afterwards sees
    // all of it.
    QString write(const QString &rel, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(rel);
    }
    // Polls like the main window's timer, faster; the bound only stops a broken test.
    static void pollUntil(TBaseSyntax *checker, const std::function<bool()> &done)
    {
        QElapsedTimer clock;
        clock.start();
        // The condition is tried before each Check, so the loop stops right at the state asked for
        // and starts nothing further. When the time runs out, the ASSERT leaves only this function
        // and the calling test goes on to its own checks.
        while (!done()) {
            ASSERT_LT(clock.elapsed(), 60000) << "checker never got there";
            checker->Check();
            QThread::msleep(10);
        }
    }
    static void pollUntilIdle(TBaseSyntax *checker)
    {
        pollUntil(checker, [checker] { return checker->Idle(); });
    }
    // Returns copies, so a test can still look at them after a later check has replaced the marks
    // in the store.
    static QList<TMark> marksOf(const TBaseSyntax *checker, const QString &file)
    {
        QList<TMark> result;
        for (const TMark &m : checker->Marks())
            if (m.IsFor(file))
                result.append(m);
        return result;
    }
    static bool havePhp() { return !QStandardPaths::findExecutable("php").isEmpty(); }

    TBaseSyntax *java() const { return CheckerForExtension(".java"); }
    TBaseSyntax *php() const { return CheckerForExtension(".php"); }

    QTemporaryDir m_config;
    QTemporaryDir m_files;
};

TEST_F(CheckerTest, GlobalCheckersByExtensionInOrder)
{
    // An ASSERT, since the lines below index the list up to 2. The order matters too: the table
    // refers to the checkers by their position.
    ASSERT_EQ(Checkers().size(), 3);
    EXPECT_TRUE(dynamic_cast<TJavaSyntax *>(Checkers()[0]));
    EXPECT_TRUE(dynamic_cast<TPHPSyntax *>(Checkers()[1]));
    EXPECT_TRUE(dynamic_cast<TVFormSyntax *>(Checkers()[2]));
    const struct {
        const char *ext;
        TBaseSyntax *checker;
    } cases[] = {
        {".java", Checkers()[0]},
        {".JAVA", Checkers()[0]},
        {".php", Checkers()[1]},
        {".PHP", Checkers()[1]},
        {".php3", Checkers()[1]},
        {".php4", Checkers()[1]},
        {".php5", Checkers()[1]},
        {".vform", Checkers()[2]},
        {".phtml", nullptr},
        {".js", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(CheckerForExtension(c.ext), c.checker);
    }
}

TEST_F(CheckerTest, JavaSourceRootFollowsTheDeclaredPackage)
{
    // The root is the file's folder with one level taken off for each part of the package: r1/a/b
    // with package a.b gives r1. Without a package it is the file's own folder.
    const struct {
        const char *name;
        QString file;
        QByteArray text;
        QString root;
    } cases[] = {
        {"package", "r1/a/b/X.java", "package a.b;\nclass X {}\n", "r1"},
        {"no package", "r2/a/b/X.java", "class X {}\n", "r2/a/b"},
        {"package after comments", "r3/a/X.java",
         "/* Licence: package none; */\n// package no.pe;\npackage a;\nclass X {}\n", "r3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JavaSourceRoot(write(c.file, c.text)), path(c.root));
    }
}

TEST_F(CheckerTest, JavacErrorBecomesAMarkAndAFixClearsIt)
{
    const QString file = write("src/p/A.java", "package p;\n\nclass A {\n    int x = 1\n}\n");
    java()->AddFile(file);
    bool reported = false;
    pollUntil(java(), [&] {
        reported = java()->Check() || reported;
        return java()->Idle();
    });
    EXPECT_TRUE(reported);
    EXPECT_TRUE(java()->StartError().isEmpty()) << java()->StartError().toStdString();
    const QList<TMark> marks = marksOf(java(), file);
    ASSERT_EQ(marks.size(), 1) << java()->Output().toStdString();
    EXPECT_EQ(marks[0].Line, 4);
    EXPECT_EQ(marks[0].Kind, 2);
    // javac is given the full path of the file, so its message begins with that path.
    EXPECT_EQ(marks[0].Message, file + ":4: error: ';' expected");
    // Polls after the run change nothing.
    EXPECT_FALSE(java()->Check());
    EXPECT_EQ(java()->MarkCount(), 1);

    write("src/p/A.java", "package p;\n\nclass A {\n    int x = 1;\n}\n");
    java()->AddFile(file);
    pollUntilIdle(java());
    EXPECT_TRUE(marksOf(java(), file).isEmpty()) << java()->Output().toStdString();
    // An empty list of marks would also come from a run that never started. The class file shows
    // that javac really compiled the corrected source; with no output folder among its arguments
    // it puts the class beside the source.
    EXPECT_TRUE(QFileInfo::exists(path("src/p/A.class")));
}

TEST_F(CheckerTest, TwoSavesRunTwiceAndTheSecondRunsMarksReplaceTheFirsts)
{
    const QString file = write("A.java", "class A {\n  int x = 1\n}\n");
    java()->AddFile(file);
    // The queue does not merge equal names: two saves are two entries and two runs.
    java()->AddFile(file);
    // The first run ends while the second save still waits in the queue.
    pollUntil(java(), [&] { return java()->Files().size() == 1 && !java()->Busy(); });
    ASSERT_EQ(marksOf(java(), file).size(), 1);
    EXPECT_EQ(marksOf(java(), file)[0].Line, 2);

    write("A.java", "class A {\n  int x = 1;\n  int y = 2\n}\n");
    pollUntilIdle(java());
    const QList<TMark> marks = marksOf(java(), file);
    ASSERT_EQ(marks.size(), 1) << java()->Output().toStdString();
    EXPECT_EQ(marks[0].Line, 3);
}

// The run folder and CLASSPATH decide whether javac finds the file's neighbours.
TEST_F(CheckerTest, JavacFindsPackageNeighboursAndTheClassPathSetting)
{
    write("app/p/B.java", "package p;\npublic class B { public static int two() { return 2; } }\n");
    write("lib/q/C.java",
          "package q;\npublic class C { public static int three() { return 3; } }\n");
    // The package p makes app the run folder, where the "." of the class path finds p/B.java. The
    // class in lib stays out of reach until the setting names that folder.
    const QString file = write("app/p/A.java",
                               "// uses a neighbour and a library class\npackage p;\n"
                               "class A { int x = B.two() + q.C.three(); }\n");
    java()->AddFile(file);
    pollUntilIdle(java());
    const QList<TMark> without = marksOf(java(), file);
    ASSERT_FALSE(without.isEmpty());
    // Each complaint must be about q. One about B would mean that the run folder was wrong.
    for (const TMark &m : without)
        EXPECT_TRUE(m.Message.contains("q")) << m.Message.toStdString();

    // Changed after the checkers were made, so the setting has to be read for each run. The folder
    // that does not exist stands first and must not keep the next entry from being used.
    WriteSetting("java_class_path", "/no/such/folder;" + path("lib"));
    java()->AddFile(file);
    pollUntilIdle(java());
    EXPECT_TRUE(marksOf(java(), file).isEmpty()) << java()->Output().toStdString();
}

TEST_F(CheckerTest, JavacReadsTheFileInTheEncodingSetting)
{
    // The byte E9 is a whole letter in ISO 8859-1, but in UTF-8 it opens a longer sequence that
    // the following quote breaks off. The same file must therefore compile under one setting and
    // be marked under the other.
    const QString file = write("E.java", "class E { String s = \"caf\xe9\"; }\n");
    WriteSetting("encoding", "iso-8859-1");
    java()->AddFile(file);
    pollUntilIdle(java());
    EXPECT_TRUE(marksOf(java(), file).isEmpty()) << java()->Output().toStdString();

    WriteSetting("encoding", "utf-8");
    java()->AddFile(file);
    pollUntilIdle(java());
    EXPECT_FALSE(marksOf(java(), file).isEmpty()) << java()->Output().toStdString();
}

// The fake tool in the JDK folder shows what javac would be given.
TEST_F(CheckerTest, JavacCommandComesFromTheSettings)
{
    ASSERT_TRUE(QDir().mkpath(path("jdk/bin")));
    ASSERT_TRUE(QFile::link(FAKETOOL_PATH, path("jdk/bin/javac")));
    WriteSetting("jdk_home", path("jdk"));
    WriteSetting("jdk_opts", "-g -Xlint:all");
    WriteSetting("encoding", "iso-8859-1");
    WriteSetting("java_class_path", "lib/a.jar;/opt/b");
    const QString file = write("my src/p/A.java", "package p;\nclass A {}\n");
    // The blank in the folder name shows that the path reaches the tool as one argument, whereas
    // the JDK options are split at blanks. The package p makes "my src" the run folder, which the
    // pwd row expects.
    const struct {
        const char *mode;
        QString output;
    } cases[] = {
        {"echo", "-g\n-Xlint:all\n-encoding\niso-8859-1\n" + file + "\n"},
        {"env:CLASSPATH", ".:lib/a.jar:/opt/b\n"},
        {"pwd", path("my src") + "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // The checker builds the command here, so the mode can reach the fake tool only through
        // the environment it inherits. It is set before the file is queued and removed once the
        // run is over.
        qputenv("FAKETOOL_MODE", c.mode);
        java()->AddFile(file);
        pollUntilIdle(java());
        qunsetenv("FAKETOOL_MODE");
        EXPECT_EQ(java()->Output(), c.output);
    }

    // A JDK folder without javac leaves the one on the PATH.
    WriteSetting("jdk_home", path("no-jdk"));
    WriteSetting("encoding", "utf-8");
    const QString bad = write("B.java", "class B {\n  int x\n}\n");
    java()->AddFile(bad);
    pollUntilIdle(java());
    ASSERT_EQ(marksOf(java(), bad).size(), 1) << java()->StartError().toStdString();
    EXPECT_EQ(marksOf(java(), bad)[0].Line, 2);
}

TEST_F(CheckerTest, QueuedFileThatIsGoneWaitsWithoutARun)
{
    const QString file = path("Gone.java");
    java()->AddFile(file);
    // A fixed number of polls, because no change is expected that pollUntil could wait for.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(java()->Check());
    EXPECT_EQ(java()->Files(), QStringList{file});
    EXPECT_FALSE(java()->Busy());
    EXPECT_FALSE(java()->Process().running());
}

TEST_F(CheckerTest, PhpLintMarksErrorsAndNoticeLevelMessages)
{
    if (!havePhp())
        GTEST_SKIP() << "php-cli is missing (php not on the PATH)";
    const struct {
        const char *name;
        QString file;
        QByteArray text;
        QList<QPair<int, int>> lineAndKind;
    } cases[] = {
        {"parse error", "bad.php", "<?php\necho \"x\"\n$y = 1;\n", {{3, 2}}},
        {"deprecated and warnings",
         "dep.php",
         "<?php\nfunction f($a = 1, $b) { return $a; }\ndeclare(foo=1);\nuse Foo;\n",
         {{2, 1}, {3, 1}, {4, 1}}},
        {"fatal compile error",
         "fatal.php",
         "<?php\nclass A { function f() {} function f() {} }\n",
         {{2, 2}}},
        {"clean", "ok.php", "<?php\necho 1;\n", {}},
        {"path holding ' on line '", "a in b on line 3/x.php", "<?php\n$x = ;\n", {{2, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(c.file, c.text);
        php()->AddFile(file);
        pollUntilIdle(php());
        QList<QPair<int, int>> got;
        for (const TMark &m : marksOf(php(), file))
            got.append({m.Line, m.Kind});
        EXPECT_EQ(got, c.lineAndKind) << php()->Output().toStdString();
    }
    // The rows give 1 + 3 + 1 + 0 + 1 marks. Those of earlier files stay when another file is
    // checked, and a mark filed under a wrong name would raise the total.
    EXPECT_EQ(php()->MarkCount(), 6) << "every mark belongs to the checked file";
}

// Opening a PHP file must not execute it.
TEST_F(CheckerTest, PhpFileIsLintedNeverRun)
{
    if (!havePhp())
        GTEST_SKIP() << "php-cli is missing (php not on the PATH)";
    // The script leaves two traces if it is executed: a file beside itself, wherever php was
    // started, and a line of output.
    const QString file = write(
        "run.php", "<?php\nfile_put_contents(__DIR__ . '/ran.txt', 'ran');\necho 'ran';\n");
    php()->AddFile(file);
    pollUntilIdle(php());
    EXPECT_FALSE(QFileInfo::exists(path("ran.txt")));
    // The script prints no line break, but the checker's output ends its last line with one, so a
    // run would show up as "ran" followed by a break.
    EXPECT_FALSE(php()->Output().contains("ran\n")) << php()->Output().toStdString();
    EXPECT_EQ(php()->MarkCount(), 0);
}

TEST_F(CheckerTest, MissingPhpExecutableLeavesTheQueueWithoutMarks)
{
    WriteSetting("php_executable", path("no/such/php"));
    const QString file = write("bad.php", "<?php\n$\n");
    php()->AddFile(file);
    // Queued twice to show that each failed start takes its entry off the queue; otherwise the
    // wait below would reach its time limit.
    php()->AddFile(file);
    pollUntilIdle(php());
    EXPECT_EQ(php()->MarkCount(), 0);
    EXPECT_TRUE(php()->StartError().contains(path("no/such/php")))
        << php()->StartError().toStdString();
}

TEST_F(CheckerTest, FormQueuesGeneratedFilesWithTheirCheckers)
{
    auto *form = dynamic_cast<TVFormSyntax *>(CheckerForExtension(".vform"));
    ASSERT_TRUE(form);
    const QString formFile = path("forms/my.form.vform");
    const QString generated = write("out/my.java", "class my {\n  int x\n}\n");
    java()->AddMark(2, 1, "stale", generated);

    // The output folder is relative to the form's folder and may mix both slashes:
    // forms/gen/../../out comes to out. The generated name takes the form's name up to its first
    // dot, so my.form.vform gives my.java. Of the three entries only the first is queued: no
    // checker takes .html, and "bad" has no "=".
    form->QueueGenerated(formFile, "gen\\..\\../out", {"java=.java", "page=.html", "bad"});
    ASSERT_EQ(form->Files(), QStringList{formFile});
    ASSERT_TRUE(form->AggregAt(0));
    ASSERT_EQ(form->AggregAt(0)->Checks.size(), 1);
    EXPECT_EQ(form->AggregAt(0)->Checks[0].Entry, "java:" + generated);
    // The entry refers to the global java checker itself, not to one of its own, so the generated
    // file waits in the same queue as saved Java files.
    EXPECT_EQ(form->AggregAt(0)->Checks[0].Checker, java());
    EXPECT_EQ(java()->Files(), QStringList{generated});
    EXPECT_EQ(java()->MarkCount(), 0) << "old marks of the generated file are cleared";

    // Only the form checker is polled here, so its Check must also move the java checker along.
    // The marks land in the java checker, and the form checker's own count stays 0.
    pollUntil(form, [&] { return form->Idle(); });
    ASSERT_EQ(marksOf(java(), generated).size(), 1) << java()->Output().toStdString();
    EXPECT_EQ(marksOf(java(), generated)[0].Line, 2);
    EXPECT_EQ(form->MarkCount(), 0);
    form->ClearMarks(generated);
    EXPECT_EQ(java()->MarkCount(), 0) << "the form checker forwards by extension";

    // Nothing generated that a checker takes: an empty entry, gone on the next poll.
    form->QueueGenerated(formFile, "", {"page=.html"});
    ASSERT_EQ(form->Files().size(), 1);
    EXPECT_TRUE(form->AggregAt(0)->Checks.isEmpty());
    // Dropping an empty entry is not reported as a change, although the queue gets shorter.
    EXPECT_FALSE(form->Check());
    EXPECT_TRUE(form->Files().isEmpty());
}

// --check from the command line, on real files with the real tools.
class CheckCommandTest : public CheckerTest {
protected:
    // The command line runs before any window made the global checkers.
    void SetUp() override
    {
        CheckerTest::SetUp();
        DestroyCheckers();
    }
    int run(const QStringList &files, int boundSeconds = 120)
    {
        // A test may call this several times, so each run starts with empty texts and its output
        // can be compared whole.
        m_out.clear();
        m_err.clear();
        QTextStream out(&m_out), err(&m_err);
        const int status = RunCheckCommand(files, out, err, boundSeconds);
        EXPECT_TRUE(Checkers().isEmpty()) << "the checkers it made are gone again";
        return status;
    }
    QString m_out, m_err;
};

TEST_F(CheckCommandTest, PrintsMarksGccStyleWithExitStatus)
{
    if (!havePhp())
        GTEST_SKIP() << "php-cli is missing (php not on the PATH)";
    const QString okJava = write("Ok.java", "class Ok {}\n");
    const QString badJava = write("Bad.java", "class Bad {\n  int x = 1\n}\n");
    const QString badPhp = write("bad.php", "<?php\necho \"x\"\n$y = 1;\n");
    const QString depPhp = write("dep.php", "<?php\nfunction f($a = 1, $b) { return $a; }\n");
    const QString text = write("notes.txt", "not checked\n");
    const struct {
        const char *name;
        QStringList files;
        int status;
        QString out;
    } cases[] = {
        {"clean files and one without a checker", {okJava, text}, 0, ""},
        {"javac error", {okJava, badJava}, 1, badJava + ":2: error: ';' expected\n"},
        {"php parse error",
         {badPhp},
         1,
         badPhp
             + ":3: error: Parse error: syntax error, unexpected variable \"$y\", "
               "expecting \",\" or \";\"\n"},
        {"php deprecation is a warning",
         {depPhp},
         0,
         depPhp
             + ":2: warning: Deprecated: Optional parameter $a declared before required "
               "parameter $b is implicitly treated as a required parameter\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.files), c.status);
        EXPECT_EQ(m_out, c.out);
        EXPECT_EQ(m_err, "");
    }
}

TEST_F(CheckCommandTest, KeepsTheNameAsGiven)
{
    const QString bad = write("sub/Bad.java", "class Bad {\n  int x = 1\n}\n");
    // The current folder belongs to the whole process, so it is put back right after the run,
    // before anything is compared, and later tests do not inherit it.
    const QString before = QDir::currentPath();
    QDir::setCurrent(m_files.path());
    const int status = run({"sub/Bad.java"});
    QDir::setCurrent(before);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(m_out, "sub/Bad.java:2: error: ';' expected\n");
}

TEST_F(CheckCommandTest, FilesThatCannotBeCheckedGiveStatusTwo)
{
    const QString php = write("a.php", "<?php\n$\n");
    const QString missing = path("Missing.java");
    // The program is replaced by a path that does not exist, so this test runs the same with or
    // without php installed and needs no skip.
    WriteSetting("php_executable", path("no/such/php"));
    EXPECT_EQ(run({php}), 2);
    EXPECT_EQ(m_out, "");
    EXPECT_TRUE(m_err.contains(path("no/such/php"))) << m_err.toStdString();

    // A Java file, so the php setting above plays no part: status 2 comes from the missing file
    // alone, and the message must name it.
    EXPECT_EQ(run({missing}), 2);
    EXPECT_TRUE(m_err.contains(missing)) << m_err.toStdString();
}

// Faults php will not show on demand: the fake tool stands in for it.
TEST_F(CheckCommandTest, HangingOrCrashingToolGivesStatusTwo)
{
    const QString file = write("a.php", "<?php\n");
    WriteSetting("php_executable", FAKETOOL_PATH);
    for (const char *mode : {"hang", "crash"}) {
        SCOPED_TRACE(mode);
        qputenv("FAKETOOL_MODE", mode);
        // A bound of one second instead of 120, since the hanging tool ends only when the bound
        // runs out.
        EXPECT_EQ(run({file}, 1), 2);
        qunsetenv("FAKETOOL_MODE");
        EXPECT_EQ(m_out, "");
        EXPECT_TRUE(m_err.contains(file)) << m_err.toStdString();
        // Checked for each mode, so a process left running is noted here with the mode that caused
        // it and not only at the end of the whole program.
        EXPECT_EQ(TProcess::liveCount(), 0);
    }
}

TEST_F(CheckCommandTest, ToolFailureWithoutMarksReachesErr)
{
    const QString ok = write("Ok.java", "class Ok {}\n");
    // javac refuses the option with a message that names no file and line, so it yields no mark.
    // The tool did run and fail, hence status 1 rather than 2, and its output goes to the error
    // stream because otherwise nothing would explain the status.
    WriteSetting("jdk_opts", "-no-such-option");
    EXPECT_EQ(run({ok}), 1);
    EXPECT_EQ(m_out, "");
    EXPECT_TRUE(m_err.contains("-no-such-option")) << m_err.toStdString();
}

} // namespace
