// The Makefile generator (include scan, Makefile and Makefile.dep texts, writing rules), the
// build-folder helpers, the --makefile command, and generated projects built with real make.
#include "testtools.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/strparser.h"
#include "toolchain/makefilecli.h"
#include "toolchain/makefilegen.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include <sys/stat.h>

// Readable failures when whole dependency lists are compared.
void PrintTo(const TDependency &d, std::ostream *os)
{
    *os << '{' << d.Name.toStdString() << ':';
    // A header a.h that includes b.h prints as {a.h: b.h}.
    for (const QString &i : d.Includes)
        *os << ' ' << i.toStdString();
    *os << '}';
}

namespace {

// An in-memory file system whose listing order is the order files were added, so tests can
// pin the scan order and see exactly which writes happened.
class MemoryFs : public TFileSystemPlugin {
public:
    // Paths must be absolute and clean, as lookups compare them as stored. Nothing checks for
    // duplicates: of two entries with one path, readers find the first.
    void add(const QString &path, const QByteArray &bytes = {}) { m_files.append({path, bytes}); }
    // The marker text tells a file that was not written from one that is empty, and shows up
    // readably in a failed comparison.
    QByteArray bytes(const QString &path) const
    {
        for (const auto &f : m_files)
            if (f.first == path)
                return f.second;
        return "<missing>";
    }
    // Counts commits, not openings, so a writer that is dropped without Commit leaves it
    // unchanged.
    int writes = 0;

    // Folders are not stored but follow from the file paths. An unknown folder gives an empty
    // list, not an error, so the generator has to notice a missing folder by other means.
    TDirList ListDir(const QString &path, bool) override
    {
        const QString dir = path.endsWith('/') ? path : path + '/';
        TDirList list;
        QStringList seen;
        for (const auto &f : m_files) {
            if (!f.first.startsWith(dir))
                continue;
            // For the folder /p/ and the file /p/sub/x.c the rest is "sub/x.c"; the slash shows
            // that the entry is the folder "sub". Without a slash the rest is a file name.
            const QString rest = f.first.mid(dir.size());
            const int slash = rest.indexOf('/');
            const QString name = slash < 0 ? rest : rest.left(slash);
            // Several files in one folder give a single entry, at the place of the first of them.
            if (seen.contains(name))
                continue;
            seen << name;
            TDirEntry e;
            e.Name = name;
            e.Attr = slash < 0 ? 0 : TDirEntry::AttrDirectory;
            list.append(e);
        }
        return list;
    }
    // Modes other than fmCreate read. Creating changes nothing yet: the file appears or is
    // replaced at Commit, so a failure in between leaves the old content.
    std::unique_ptr<TStream> OpenFile(const QString &fileName, int mode) override
    {
        if (mode == fmCreate)
            return std::make_unique<Writer>(this, fileName);
        for (const auto &f : m_files)
            if (f.first == fileName)
                return std::make_unique<Reader>(f.second);
        throw VelmoraError(fileName + ": not found");
    }
    bool Exists(const QString &fileName) override
    {
        // Cleaning drops a trailing slash, so "/p/" asks the same as "/p".
        const QString name = QDir::cleanPath(fileName);
        // A folder exists when some file lies below it. The added slash keeps /p/Make from
        // matching /p/Makefile, and the root already ends in one.
        for (const auto &f : m_files)
            if (f.first == name || f.first.startsWith(name == "/" ? name : name + '/'))
                return true;
        return false;
    }

private:
    // Holds the bytes by value, so a later write to the same file does not change what an open
    // reader returns.
    struct Reader : TStream {
        explicit Reader(QByteArray b) : data(std::move(b)) {}
        qint64 Read(char *out, qint64 max) override
        {
            // Limited to what is left, so the end of the data gives 0 and not a read past the
            // buffer.
            const qint64 n = std::min(max, qint64(data.size()) - pos);
            memcpy(out, data.constData() + pos, size_t(n));
            pos += n;
            return n;
        }
        void Write(const char *, qint64) override {}
        qint64 Size() override { return data.size(); }
        QByteArray data;
        qint64 pos = 0;
    };
    // Collects the bytes in memory and touches the file list only in Commit.
    struct Writer : TStream {
        Writer(MemoryFs *fs, QString name) : fs(fs), name(std::move(name)) {}
        qint64 Read(char *, qint64) override { return -1; }
        void Write(const char *d, qint64 n) override { data.append(d, n); }
        qint64 Size() override { return data.size(); }
        void Commit() override
        {
            ++fs->writes;
            // An existing file is replaced in place, which keeps its position in the listing
            // order; a new one goes to the end.
            for (auto &f : fs->m_files)
                if (f.first == name) {
                    f.second = data;
                    return;
                }
            fs->add(name, data);
        }
        // Not owned; the file system must outlive its writers.
        MemoryFs *fs;
        QString name;
        QByteArray data;
    };
    QList<QPair<QString, QByteArray>> m_files;
};

// A scratch folder on the local disk with helpers to make and read files.
class LocalTree : public ::testing::Test, public TScratchFolder {
protected:
    TFilePlugin fs;
};

// The fields are the compiler folder, the flags and the include folders, in this order.
TCppToolSettings plainSettings() { return {QString(), "-O2 -g", QString()}; }

QStringList names(const TDependencyList &deps)
{
    QStringList out;
    for (const TDependency &d : deps)
        out << d.Name;
    return out;
}

// A line of a CR LF text by number (1-based).
QString lineOf(const QString &text, int n) { return text.split("\r\n").value(n - 1); }

} // namespace

// ---------------------------------------------------------------------------------------------
// The generated texts

TEST(GenerateMakefile, ThreeFileExampleGivesTheseExactBytes)
{
    MemoryFs fs;
    // The order of these calls is the listing order and so decides the order of the objects and
    // rules in the expected text. The include in sub/x.c is relative to its own folder and must
    // come out as util.h.
    fs.add("/p/main.cpp", "#include \"util.h\"\nint main() { return f(); }\n");
    fs.add("/p/util.h", "int f();\n");
    fs.add("/p/sub/x.c", "#include \"../util.h\"\nint f() { return 0; }\n");

    GenerateMakefile(&fs, "/p", plainSettings());

    // The bytes matter down to the blank after "INCLUDE_DIRS =" and the CR LF ends. The first line
    // includes Makefile.dep, which makes its "all" the target of a plain make.
    EXPECT_EQ(fs.bytes("/p/Makefile"), "include Makefile.dep\r\n"
                                       "#You can change these parameters, if needed\r\n"
                                       "\r\n"
                                       "#If using winelib, use wineg++\r\n"
                                       "GCC = g++\r\n"
                                       "#CFLAGS must have -g if debugging\r\n"
                                       "CFLAGS = -O2 -g\r\n"
                                       "DEL = rm -f\r\n"
                                       "INCLUDE_DIRS = \r\n"
                                       "LDFLAGS = \r\n"
                                       "CC = gcc\r\n"
                                       "\r\n"
                                       "EXECUTABLE_NAME = a_out\r\n"
                                       "\r\n"
                                       "#You can add your own targets after here\r\n");
    // A .cpp file is compiled by $(GCC) and a .c file by $(CC), but linking goes through $(GCC).
    // The empty rule for util.h lets make go on when the header is later deleted, instead of
    // stopping with no rule to make it.
    EXPECT_EQ(fs.bytes("/p/Makefile.dep"),
              "#Do not change this file, it will be overwritten\r\n"
              "\r\n"
              "OBJS =  main.o sub/x.o\r\n"
              "\r\n"
              "all: $(OBJS)\r\n"
              "\t$(GCC) $(LDFLAGS) $(OBJS) -o $(EXECUTABLE_NAME)\r\n"
              "clean: \r\n"
              "\t$(DEL) $(OBJS)\r\n"
              "\r\n"
              "main.o: main.cpp  util.h\r\n"
              "\t$(GCC) -c main.cpp $(CFLAGS) $(INCLUDE_DIRS)  -o main.o\r\n"
              "util.h: \r\n"
              "sub/x.o: sub/x.c  util.h\r\n"
              "\t$(CC) -c sub/x.c $(CFLAGS) $(INCLUDE_DIRS)  -o sub/x.o\r\n");
}

TEST(MakefileText, CompilerAndIncludeFolderLines)
{
    // Include folders come out reversed: "C:\a;C:\b" gives C:/b, then C:/a. The same reversal
    // shows in the row with empty entries, where /usr/x precedes "/opt/my inc".
    struct Case {
        const char *what;
        TCppToolSettings settings;
        const char *gccLine;
        const char *includeLine;
    } cases[] = {
        {"no settings", {}, "GCC = g++", "INCLUDE_DIRS = "},
        {"includes from the last to the first, backslashes turned",
         {"", "", "C:\\a;C:\\b"},
         "GCC = g++",
         "INCLUDE_DIRS =  -I\"C:/b\" -I\"C:/a\""},
        {"empty entries dropped, blanks kept inside quotes",
         {"", "", ";/opt/my inc;;/usr/x;"},
         "GCC = g++",
         "INCLUDE_DIRS =  -I\"/usr/x\" -I\"/opt/my inc\""},
        {"compiler folder quoted, g++ so that C++ links",
         {"C:\\mingw\\bin", "", ""},
         "GCC = \"C:/mingw/bin/g++\"",
         "INCLUDE_DIRS = "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString text = MakefileText(c.settings);
        EXPECT_EQ(lineOf(text, 5), c.gccLine);
        EXPECT_EQ(lineOf(text, 9), c.includeLine);
    }
    // Backslashes are turned in the flags as well, not just in the folder settings.
    EXPECT_EQ(lineOf(MakefileText({"", "-O0 -I..\\inc", ""}), 7), "CFLAGS = -O0 -I../inc");
}

TEST(MakefileDepText, SourceWithoutIncludesBackslashesAndUpperCaseExtensions)
{
    // B.CPP shows that the upper-case extension is compiled as C++. The second argument of the
    // call holds includes that are no file of the project; they get an empty rule after the
    // others.
    const TDependencyList deps = {{"B.CPP", {}}, {"w\\y.c", {"w\\z.h"}}, {"w\\z.h", {}}};
    const QString text = MakefileDepText(deps, {"config.h"});
    EXPECT_EQ(lineOf(text, 3), "OBJS =  B.o w/y.o");
    // Blank lines split the text into the notice, the object list, the all and clean rules, and
    // the rest; part 3 onwards is the rules for the files. A source without includes ends in one
    // blank, while its first include follows two.
    EXPECT_EQ(text.section("\r\n\r\n", 3),
              QString("B.o: B.CPP \r\n"
                      "\t$(GCC) -c B.CPP $(CFLAGS) $(INCLUDE_DIRS)  -o B.o\r\n"
                      "w/y.o: w/y.c  w/z.h\r\n"
                      "\t$(CC) -c w/y.c $(CFLAGS) $(INCLUDE_DIRS)  -o w/y.o\r\n"
                      "w/z.h: \r\n"
                      "config.h: \r\n"));
}

TEST(ObjectName, UpToTheLastDotThenO)
{
    EXPECT_EQ(ObjectName("sub/x.cpp"), "sub/x.o");
    // Dots in the folder or earlier in the name do not count: c.d.cc becomes c.d.o.
    EXPECT_EQ(ObjectName("a.b/c.d.cc"), "a.b/c.d.o");
    // A source is what gets an object, while a scanned file may also be a header. The extension
    // counts in either case, and .cxx is not on the list.
    EXPECT_TRUE(IsCppSource("X.CPP"));
    EXPECT_FALSE(IsCppSource("x.hpp"));
    EXPECT_TRUE(IsCppScanned("x.HH"));
    EXPECT_FALSE(IsCppScanned("x.cxx"));
}

TEST(MakefileWord, EscapesWhatMakeAndTheShellReadAlikeAndRefusesTheRest)
{
    // An empty result means that the caller must leave the name out. A name starting with "-", "@"
    // or "#" gets "./" in front and is kept. Make drops a leading "./", so "./.PHONY" is still its
    // special target and is refused, while "sub/.PHONY" is an ordinary name.
    struct Case {
        const char *name;
        const char *expected; // "" when the name is left out
    } cases[] = {
        {"sub/x_1+y,z@w~.cpp", "sub/x_1+y,z@w~.cpp"},
        {"f\u00fcr/\u00e9t\u00e9.h", "f\u00fcr/\u00e9t\u00e9.h"},
        {"a b.o", "a\\ b.o"},
        {" lead.h", "\\ lead.h"},
        {"x:y.o", "x\\:y.o"},
        {"h#.o", "h\\#.o"},
        // Neither a compiler option or response file nor a shell comment.
        {"-o.o", "./-o.o"},
        {"@opts.o", "./@opts.o"},
        {"#x.o", "./\\#x.o"},
        {"-d/a b.o", "./-d/a\\ b.o"},
        {".hidden/.x.h", ".hidden/.x.h"},
        {"sub/.PHONY", "sub/.PHONY"},
        {".SECONDEXPANSION", ""},
        {"./.PHONY", ""},
        {".//./.SILENT", ""},
        {"~/x.h", ""},
        {"~x.o", ""},
        {"trailing.h ", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MakefileWord(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected));
    }
    // Each of these is make or shell syntax in some place a name goes, whatever its escape.
    for (QChar bad : QStringLiteral("$%*?[];=|'\"`()&<>!^{}\\\t\r\n\x01\x7f")) {
        // Shown as hex because control characters would not be readable in the failure text.
        SCOPED_TRACE(QString(bad).toUtf8().toHex().toStdString());
        EXPECT_EQ(MakefileWord(QString("a") + bad + "b.o"), "");
    }
    // Built with QChar(0), as a C string would end at the zero.
    EXPECT_EQ(MakefileWord(QString("a") + QChar(0) + "b.o"), "");

    // Beyond ASCII only where the file's encoding writes such characters above ASCII.
    struct Encoded {
        const char *name;
        const char *encoding;
        const char *expected;
    } encoded[] = {
        {"\u00e9t\u00e9.h", "iso-8859-1", "\u00e9t\u00e9.h"},
        {"\u30bd.h", "shift_jis", ""}, // 0x83 0x5C: a backslash to make
        {"\u3041.h", "hz-gb-2312", ""}, // "~{$!~}": a variable to make
        {"\u00e9t\u00e9.h", "us-ascii", ""}, // cannot be written at all
    };
    for (const Encoded &c : encoded) {
        SCOPED_TRACE(c.encoding);
        // In iso-8859-1 the letter é is the single byte 0xE9, above ASCII, so the name passes; the
        // other rows give an ASCII byte or cannot be encoded.
        EXPECT_EQ(MakefileWord(QString::fromUtf8(c.name), c.encoding),
                  QString::fromUtf8(c.expected));
    }
}

TEST(MakefileDepText, UnwritableNamesGetNoRuleNoObjectAndNoPrerequisite)
{
    // Bad names stand here in each role: as an include of a good source, as a source, as a header
    // with its own entry, and as an include of a header. "a b.c" is unusual but can be escaped, so
    // it stays.
    const TDependencyList deps = {
        {"main.c", {"$(shell id > PWNED).h", "ok.h", "s;t.h"}},
        {"$(shell touch X).c", {"ok.h"}},
        {"a b.c", {}},
        {"ok.h", {"q%.h"}},
        {"s;t.h", {}},
    };
    // Of these three only gone.h can be written, so it is the one that gets an empty rule at the
    // end.
    const QStringList missing = {"q%.h", "gone.h", "$(shell id > PWNED).h"};
    EXPECT_EQ(MakefileDepText(deps, missing),
              QString("#Do not change this file, it will be overwritten\r\n"
                      "\r\n"
                      "OBJS =  main.o a\\ b.o\r\n"
                      "\r\n"
                      "all: $(OBJS)\r\n"
                      "\t$(GCC) $(LDFLAGS) $(OBJS) -o $(EXECUTABLE_NAME)\r\n"
                      "clean: \r\n"
                      "\t$(DEL) $(OBJS)\r\n"
                      "\r\n"
                      "main.o: main.c  ok.h\r\n"
                      "\t$(CC) -c main.c $(CFLAGS) $(INCLUDE_DIRS)  -o main.o\r\n"
                      "a\\ b.o: a\\ b.c \r\n"
                      "\t$(CC) -c a\\ b.c $(CFLAGS) $(INCLUDE_DIRS)  -o a\\ b.o\r\n"
                      "ok.h: \r\n"
                      "gone.h: \r\n"));
    // Each once, in order of first mention; the includes of a left-out file do not count.
    EXPECT_EQ(UnwritableNames(deps, missing),
              QStringList({"$(shell id > PWNED).h", "s;t.h", "$(shell touch X).c", "q%.h"}));
}

// ---------------------------------------------------------------------------------------------
// The include scan

TEST(ScanIncludes, QuotedIncludesOutsideCommentsAndStrings)
{
    struct Case {
        const char *what;
        const char *text;
        QStringList expected;
    } cases[] = {
        {"quoted names in order, repeats kept",
         "#include \"a.h\"\n#include \"b/c.h\"\n#include \"a.h\"",
         {"a.h", "b/c.h", "a.h"}},
        {"angle brackets ignored", "#include <stdio.h>\n#include \"a.h\"", {"a.h"}},
        {"line comment", "// #include \"no.h\"\n#include \"yes.h\"", {"yes.h"}},
        {"block comment over lines", "/* x\n#include \"no.h\"\n*/#include \"yes.h\"", {"yes.h"}},
        {"block opener inside a line comment", "// /*\n#include \"yes.h\"", {"yes.h"}},
        {"inside a string", "s = \"#include \\\"no.h\\\"\";\n#include \"yes.h\"", {"yes.h"}},
        {"an escaped quote does not end the string",
         "s = \"1 \\\" 2\";\n#include \"yes.h\"",
         {"yes.h"}},
        {"an escaped backslash ends before the quote",
         "s = \"a\\\\\";\n#include \"yes.h\"",
         {"yes.h"}},
        {"comment markers inside a string", "s = \"/* //\";\n#include \"yes.h\"", {"yes.h"}},
        {"only the exact lower-case word", "#INCLUDE \"no.h\"\n# include \"no2.h\"", {}},
        {"no normalisation", "#include \"../x/./y.h\"", {"../x/./y.h"}},
        {"unterminated name", "#include \"broken.h", {}},
        {"name across lines", "#include \"a\nb.h\"", {}},
        {"unclosed comment hides the rest", "/* \n#include \"no.h\"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanIncludes(QString::fromUtf8(c.text), "top.c"), c.expected);
    }
}

namespace {
// The scan written plainly with the tokenizer's own searches, as the oracle for the
// generator's remembering search.
QStringList plainTokenizerScan(const QString &text, const QString &folderPart)
{
    QStringList deps;
    TStrParser p(text);
    while (!p.Eof) {
        // The result is the index of the pattern found first, and the search moves past it: 0 an
        // include, 1 a line comment, 2 a block comment, 3 a string. Looking for the four together
        // is what keeps an include inside a comment or string from counting.
        const int i = p.FindFirstOf({"#include", "//", "/*", "\""}, true);
        // Whichever of the quote and "<" comes first decides. For "<" no branch is entered, and
        // the loop goes on behind it.
        if (i == 0 && p.FindFirstOf({"\"", "<"}, true) == 0) {
            QString part;
            p.ReadUntil("\"", part);
            // The part still ends in the closing quote: a.h" has 4 characters and is cut to a.h.
            // An empty name leaves just the quote and is dropped, as is one with no closing quote
            // or with a line break in it.
            if (!p.Eof && part.size() > 1 && !part.contains('\n') && !part.contains('\r'))
                deps << folderPart + part.chopped(1);
        } else if (i == 1) {
            p.Skip("\n");
        } else if (i == 2) {
            // Without a closing mark this runs to the end of the text, which ends the loop.
            p.Skip("*/");
        } else if (i == 3) {
            int k;
            // Escaped pairs are consumed whole, so in a\\" the two backslashes go together and the
            // quote after them closes the string. The loop ends at a bare quote or when nothing
            // more is found.
            do
                k = p.FindFirstOf({"\\\\", "\\\"", "\""}, true);
            while (k == 0 || k == 1);
        }
    }
    return deps;
}
} // namespace

TEST(ScanIncludes, AgreesWithThePlainTokenizerOnRandomText)
{
    // The pieces are chosen to run into each other: a lone "*" and "/" can form a comment mark
    // across a joint, and a backslash can escape the next quote.
    const char *pieces[] = {"#include", " ",   "\"", "\\", "/*", "*/", "//", "\n",
                            "<",        "a.h", "*",  "/",  "#",  "\r", "x"};
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 5000; ++round) {
        QString text;
        // From 0 to 39 pieces, so the empty text comes up too.
        const int n = int(rng() % 40);
        for (int i = 0; i < n; ++i)
            text += pieces[rng() % std::size(pieces)];
        SCOPED_TRACE(text.toStdString());
        // ASSERT stops at the first text where the two differ; the trace above prints it.
        ASSERT_EQ(ScanIncludes(text, "d/x.c"), plainTokenizerScan(text, "d/"));
    }
}

TEST(ScanIncludes, NamesArePrefixedWithTheFilesFolder)
{
    // The folder is simply put in front. Resolving "sub/../util.h" to util.h is left to
    // ReachedDependencies, and this list must not be compared with file names before that.
    EXPECT_EQ(ScanIncludes("#include \"../util.h\"", "sub/x.c"), QStringList{"sub/../util.h"});
    EXPECT_EQ(ScanIncludes("#include \"u.h\"", "a/b/x.c"), QStringList{"a/b/u.h"});
}

TEST(ScanFolderIncludes, ListingOrderWithFoldersScannedWhereListed)
{
    MemoryFs fs;
    // The folder sub is listed between z.c and a.c because its first file was added there, so its
    // sources must come out in the middle. The text file is passed over.
    fs.add("/p/z.c");
    fs.add("/p/sub/m.c", "#include \"m.h\"");
    fs.add("/p/sub/readme.txt");
    fs.add("/p/a.c");
    const TDependencyList deps = ScanFolderIncludes(&fs, "/p/");
    EXPECT_EQ(deps, (TDependencyList{{"z.c", {}}, {"sub/m.c", {"sub/m.h"}}, {"a.c", {}}}));
}

TEST_F(LocalTree, ScanTakesSourceExtensionsInAnyCaseAndEachFolderOnce)
{
    // Left out are notes.txt and Makefile for their type and .hidden/g.c for its hidden folder.
    for (const char *name : {"a.c", "B.CPP", "c.Hpp", "notes.txt", "Makefile", "lib/d.cc",
                             "lib/e.hh", "lib/deep/f.h", ".hidden/g.c"})
        write(name, "int x;\n");
    // A link back to the top must not make the scan go round forever nor list files twice.
    ASSERT_TRUE(QFile::link(m_dir.path(), path("lib/loop")));
    // A disk lists in no fixed order, so the names are sorted; capitals sort first, which puts
    // B.CPP at the front.
    QStringList found = names(ScanFolderIncludes(&fs, m_dir.path()));
    found.sort();
    EXPECT_EQ(found,
              QStringList({"B.CPP", "a.c", "c.Hpp", "lib/d.cc", "lib/deep/f.h", "lib/e.hh"}));
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(LocalTree, MakefileIsWrittenOnceAndMakefileDepEveryTime)
{
    write("a.c", "int main(void) { return 0; }\n");
    TMakefileResult first = GenerateMakefile(&fs, m_dir.path(), plainSettings());
    EXPECT_TRUE(first.MakefileWritten);
    EXPECT_EQ(first.Sources, 1);
    EXPECT_EQ(first.MakefileName, path("Makefile"));

    // A rule added by hand stands for the user's changes, which a second run must keep byte for
    // byte.
    const QByteArray edited = read("Makefile") + "mine:\r\n\techo mine\r\n";
    write("Makefile", edited);
    write("b.h", "");
    write("a.c", "#include \"b.h\"\nint main(void) { return 0; }\n");
    // These settings differ in each field from the first run, so rewriting the Makefile would show
    // in its text. The new include must reach Makefile.dep all the same.
    TMakefileResult second = GenerateMakefile(&fs, m_dir.path(), {"/x", "-O3", "/y"});
    EXPECT_FALSE(second.MakefileWritten);
    EXPECT_EQ(second.Headers, 1);
    EXPECT_EQ(read("Makefile"), edited);
    EXPECT_TRUE(read("Makefile.dep").contains("a.o: a.c  b.h\r\n"))
        << read("Makefile.dep").constData();
}

TEST_F(LocalTree, UnreadableSourceStopsBeforeAnythingIsWritten)
{
    // The old text is the witness: it must still be there after the failed run.
    write("Makefile.dep", "old");
    write("good.c", "int x;\n");
    // Bytes in another encoding are still scanned; a source that cannot be read stops it.
    write("latin1.c", "int \xff\xfe y;\n");
    // A FIFO with a source extension fails for root too, which missing read permission would not.
    // Opening one for reading waits for a writer, so a scan that simply opened it would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("bad.c")), 0600), 0);
    try {
        GenerateMakefile(&fs, m_dir.path(), plainSettings());
        FAIL() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("bad.c")) << qPrintable(e.message());
    }
    // good.c could be read, yet no file was made: the whole scan has to end before the first
    // write.
    EXPECT_FALSE(QFileInfo::exists(path("Makefile")));
    EXPECT_EQ(read("Makefile.dep"), "old");
}

TEST(GenerateMakefile, MissingFolderIsReportedAndNothingWritten)
{
    MemoryFs fs;
    fs.add("/p/a.c");
    // MemoryFs lists an unknown folder as empty, so without a check of its own the generator would
    // write two files for a project with no sources.
    EXPECT_THROW(GenerateMakefile(&fs, "/nowhere", plainSettings()), VelmoraError);
    EXPECT_EQ(fs.writes, 0);
}

TEST(GenerateMakefile, IncludesThatAreNoFileGetEmptyRulesOnce)
{
    MemoryFs fs;
    // Both sources name conf.h, and the second writes here.h as "./here.h". After normalising,
    // here.h is a real file and gets its rule as such, while conf.h and stdio.h follow once each
    // in order of first mention.
    fs.add("/p/a.c", "#include \"conf.h\"\n#include \"here.h\"\n#include \"stdio.h\"");
    fs.add("/p/b.c", "#include \"conf.h\"\n#include \"./here.h\"");
    fs.add("/p/here.h");
    GenerateMakefile(&fs, "/p", plainSettings());
    const QString dep = QString::fromUtf8(fs.bytes("/p/Makefile.dep"));
    EXPECT_TRUE(dep.endsWith("here.h: \r\nconf.h: \r\nstdio.h: \r\n")) << qPrintable(dep);
}

TEST_F(LocalTree, LeftOutNamesAreReportedAndNotCounted)
{
    // The header sub/u.h can be written and x;y.h cannot, although both exist and are included by
    // the same source.
    write("main.c", "#include \"sub/u.h\"\n#include \"x;y.h\"\n");
    write("sub/u.h", "");
    write("x;y.h", "");
    // A backslash is a real character here but a separator to the program: "a/b.h", "we/ird"
    // would be other files.
    write("a\\b.h", "");
    write("we\\ird/z.c", "");
    write("we\\ird.txt", "");
    const TMakefileResult r = GenerateMakefile(&fs, m_dir.path(), plainSettings());
    QStringList leftOut = r.LeftOut;
    leftOut.sort();
    // The folder is reported once, with a slash at its end, instead of its files. The text file
    // with a backslash is not reported, as it would not have been scanned anyway.
    EXPECT_EQ(leftOut, QStringList({"a\\b.h", "we\\ird/", "x;y.h"}));
    // Only main.c and sub/u.h count; names left out are in neither number.
    EXPECT_EQ(r.Sources, 1);
    EXPECT_EQ(r.Headers, 1);
    const QByteArray dep = read("Makefile.dep");
    EXPECT_TRUE(dep.contains("main.o: main.c  sub/u.h\r\n")) << dep.constData();
    // A left-out name must not appear in part either: "b.h" would be the rest of "a\b.h" with the
    // backslash turned into a slash.
    EXPECT_FALSE(dep.contains("x;y")) << dep.constData();
    EXPECT_FALSE(dep.contains("b.h")) << dep.constData();
    EXPECT_FALSE(dep.contains("ird")) << dep.constData();
}

TEST(GenerateMakefile, FolderNamedMakefileIsAnErrorAndNothingWritten)
{
    MemoryFs fs;
    fs.add("/p/a.c");
    // This file makes /p/Makefile a folder, for which Exists is true. Taken for a Makefile to
    // keep, it would leave the project with Makefile.dep alone.
    fs.add("/p/Makefile/notes.txt");
    try {
        GenerateMakefile(&fs, "/p", plainSettings());
        FAIL() << "no error raised";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("/p/Makefile")) << qPrintable(e.message());
    }
    // Makefile.dep must not be written before the trouble with the Makefile is found.
    EXPECT_EQ(fs.writes, 0);
}

// ---------------------------------------------------------------------------------------------
// Build-folder helpers

TEST(FindMakefileFolder, NearestFolderUpwardsHoldingAMakefile)
{
    // From /p/src/deep/x.c the search goes through /p/src/deep and /p/src up to /p. /p/lib has a
    // Makefile of its own, which wins for the files in it.
    MemoryFs fs;
    fs.add("/p/Makefile");
    fs.add("/p/src/deep/x.c");
    fs.add("/p/lib/Makefile");
    fs.add("/p/lib/y.c");
    fs.add("/q/z.c");
    struct Case {
        const char *fileName;
        const char *expected;
    } cases[] = {
        {"/p/src/deep/x.c", "/p"},
        {"/p/lib/y.c", "/p/lib"},
        {"/p/Makefile", "/p"},
        {"/q/z.c", ""},
        {"z.c", ""},
        {"/", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(FindMakefileFolder(c.fileName, &fs), c.expected);
    }
    // Added only now, because with it /q/z.c in the table would no longer give an empty result.
    // The root is searched too and keeps its slash.
    fs.add("/Makefile");
    EXPECT_EQ(FindMakefileFolder("/q/z.c", &fs), "/");
}

TEST(ReadExecutableName, FirstAssignmentOutsideComments)
{
    // The comment is cut off before the name is looked for, so a name behind "#" does not count.
    // Blanks and the CR around the value go as well: " prog.exe " gives prog.exe.
    struct Case {
        const char *what;
        const char *text;
        const char *expected;
    } cases[] = {
        {"comment after the value", "EXECUTABLE_NAME = prog.exe # built\r\n", "prog.exe"},
        {"commented line skipped", "#EXECUTABLE_NAME = no\r\nEXECUTABLE_NAME=yes\r\n", "yes"},
        {"name only in a comment", "X = 1 # EXECUTABLE_NAME = no\n", ""},
        {"first line wins", "EXECUTABLE_NAME = one\nEXECUTABLE_NAME = two\n", "one"},
        {"name without =", "EXECUTABLE_NAME\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFs fs;
        fs.add("/w/Makefile", c.text);
        EXPECT_EQ(ReadExecutableName("/w/Makefile", &fs), c.expected);
    }
    MemoryFs fs;
    // A missing file gives an empty name and no exception.
    EXPECT_EQ(ReadExecutableName("/w/Makefile", &fs), "");
    // Ties the reader to the generator: the name in a freshly generated Makefile must be the
    // default one.
    fs.add("/w/Makefile", MakefileText({}).toUtf8());
    EXPECT_EQ(ReadExecutableName("/w/Makefile", &fs), DefaultExecutableName());
}

TEST(IsMakefileName, NameUpToTheFirstDotIsMakefileInAnyCase)
{
    for (const char *yes : {"Makefile", "/p/makefile", "Makefile.win", "MAKEFILE.dep"})
        EXPECT_TRUE(IsMakefileName(yes)) << yes;
    // The last part of the path decides, so a folder makefile.d does not make x.c a Makefile, and
    // the part before the dot must match in full, which rules out Makefiles.
    for (const char *no : {"GNUmakefile", "mymakefile", "/makefile.d/x.c", "Makefiles"})
        EXPECT_FALSE(IsMakefileName(no)) << no;
}

TEST(MakeCommand, FolderAndArgumentsForEachCaller)
{
    // /ws and /p have a Makefile and /q has none, which gives each way of choosing the folder.
    MemoryFs fs;
    fs.add("/ws/Makefile");
    fs.add("/p/Makefile");
    fs.add("/p/Makefile.win");
    fs.add("/p/src/deep/x.c");
    fs.add("/p/sub/z.c");
    fs.add("/q/y.c");
    // The second row has a workspace without a Makefile, so the search starts from the page and
    // inWorkspace is false. A target of several words is split into arguments: "clean all" gives
    // two. An empty target gives none, and make then takes its first rule.
    struct Case {
        const char *what;
        const char *workspace;
        const char *path;
        const char *target;
        const char *folder;
        QStringList args;
        bool inWorkspace;
    } cases[] = {
        {"workspace Makefile wins", "/ws", "/p/src/deep/x.c", "all", "/ws", {"all"}, true},
        {"page: nearest Makefile above", "/q", "/p/src/deep/x.c", "all", "/p", {"all"}, false},
        {"tree folder without one: the one above", "", "/p/sub", "clean", "/p", {"clean"}, false},
        {"makefile page make finds", "", "/p/Makefile", "", "/p", {}, false},
        {"other makefile page gets -f",
         "",
         "/p/Makefile.win",
         "",
         "/p",
         {"-f", "Makefile.win"},
         false},
        {"no Makefile anywhere: the file's folder",
         "",
         "/q/y.c",
         "clean all",
         "/q",
         {"clean", "all"},
         false},
        {"no Makefile anywhere: the folder", "", "/q", "", "/q", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The empty last argument means no compiler folder, so the program is plain "make".
        const TMakeCommand cmd = MakeCommand(c.workspace, c.path, c.target, &fs, "");
        EXPECT_EQ(cmd.Program, "make");
        EXPECT_EQ(cmd.Folder, c.folder);
        EXPECT_EQ(cmd.Arguments, c.args);
        EXPECT_EQ(cmd.InWorkspace, c.inWorkspace);
    }
}

TEST_F(LocalTree, MakeComesFromTheCompilerFolderWhenThere)
{
    // The execute permission has to be set by hand, as the file is written as ordinary text.
    auto tool = [&](const char *name) {
        write(QString("tools dir/") + name, "#!/bin/sh\n");
        QFile::setPermissions(path(QString("tools dir/") + name),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QString tools = path("tools dir");
    QDir().mkpath(tools);
    EXPECT_EQ(MakeProgram(""), "make");
    // The folder exists but holds no tool yet, so the name is left to the PATH.
    EXPECT_EQ(MakeProgram(tools), "make");
    tool("make");
    EXPECT_EQ(MakeProgram(tools), tools + "/make");
    // The tools are added from the least to the most preferred, so each new one must take over
    // from the one before: make, then mingw64-make, then mingw32-make.
    tool("mingw64-make");
    EXPECT_EQ(MakeProgram(tools), tools + "/mingw64-make");
    tool("mingw32-make");
    EXPECT_EQ(MakeProgram(tools), tools + "/mingw32-make");

    // The blank in "tools dir" forces quotes around the program; the argument needs none.
    TMakeCommand cmd{tools + "/make", {"all"}, "/p", false};
    EXPECT_EQ(cmd.CommandLine(), "\"" + tools + "/make\" all");
}

// ---------------------------------------------------------------------------------------------
// The --makefile command

class MakefileCommand : public LocalTree {
protected:
    int run(const QString &folder)
    {
        // Both texts are emptied first, so what a test reads afterwards comes from its latest run
        // alone.
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        return RunMakefileCommand(folder, o, e);
    }
    QString out, err;
};

TEST_F(MakefileCommand, WritesBothFilesThenKeepsTheMakefile)
{
    write("main.c", "#include \"u.h\"\n");
    write("u.h", "");
    EXPECT_EQ(run(m_dir.path()), 0) << qPrintable(err);
    EXPECT_TRUE(out.contains(path("Makefile") + "\n")) << qPrintable(out);
    EXPECT_TRUE(out.contains(path("Makefile.dep"))) << qPrintable(out);
    EXPECT_TRUE(err.isEmpty()) << qPrintable(err);
    EXPECT_TRUE(read("Makefile.dep").contains("main.o: main.c  u.h\r\n"));

    // Kept for comparison, since the first line is where the report says what became of the
    // Makefile.
    const QString firstReport = out.section('\n', 0, 0);
    write("Makefile", "mine\n");
    // The slash at the end checks that the folder may be given either way.
    EXPECT_EQ(run(m_dir.path() + "/"), 0) << qPrintable(err);
    EXPECT_EQ(read("Makefile"), "mine\n");
    // The report says the Makefile was kept, not written.
    EXPECT_TRUE(out.section('\n', 0, 0).contains(path("Makefile"))) << qPrintable(out);
    EXPECT_NE(out.section('\n', 0, 0), firstReport);
}

TEST_F(MakefileCommand, ErrorsGiveAMessageAndANonZeroExit)
{
    write("a.c", "");
    // A missing folder argument gives 2, while a run that fails gives 1, so a script can tell them
    // apart.
    EXPECT_EQ(run(""), 2);
    EXPECT_FALSE(err.isEmpty());

    EXPECT_EQ(run(path("missing")), 1);
    EXPECT_TRUE(err.contains(path("missing"))) << qPrintable(err);
    // An existing path that is a file and not a folder is an error as well, and the message has to
    // name it.
    EXPECT_EQ(run(path("a.c")), 1);
    EXPECT_TRUE(err.contains(path("a.c"))) << qPrintable(err);

    // Makefile.dep cannot be written where a folder of that name stands (root ignores modes).
    QDir().mkpath(path("Makefile.dep/x"));
    EXPECT_EQ(run(m_dir.path()), 1);
    EXPECT_TRUE(err.contains("Makefile.dep")) << qPrintable(err);
    // The report must not announce files when the run has failed.
    EXPECT_TRUE(out.isEmpty()) << qPrintable(out);
}

TEST_F(MakefileCommand, NamesWhatItLeftOutWithoutControlCharacters)
{
    write("main.c", "");
    write("a;b.c", "");
    // The name starts with an escape character and holds a bell. Sent to a terminal as they are,
    // they would be obeyed as a command to change the title.
    write("\x1b]0;title\x07.c", "");
    EXPECT_EQ(run(m_dir.path()), 0) << qPrintable(err);
    EXPECT_TRUE(err.contains("a;b.c")) << qPrintable(err);
    // Control characters are shown as \x and two hex digits, and the rest of the name stays
    // readable.
    EXPECT_TRUE(err.contains("\\x1b]0;title\\x07.c")) << qPrintable(err);
    EXPECT_FALSE(err.contains(QChar(0x1b))) << qPrintable(err);
    // main.c is the one source left, as the other two cannot be written.
    EXPECT_TRUE(out.contains("(1 sources, 0 headers)")) << qPrintable(out);
}

TEST_F(MakefileCommand, UsesTheCompilerSettings)
{
    // qgetenv returns an empty value both for an unset and for an empty variable, so the
    // difference has to be noted separately to restore it exactly.
    const bool hadHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    // Comes after the variable is set, so that the settings below go into the temporary folder and
    // not into the user's own.
    InitSettings();
    WriteSetting("gcc_dir", "/opt/cc");
    WriteSetting("gcc_flags", "-O0 -DCLI");
    WriteSetting("gcc_includes", "/i1;/i2");
    write("a.c", "");
    const int code = run(m_dir.path());
    // Settings and environment are put back before the checks, so no check can leave them changed
    // for later tests.
    FinalizeSettings();
    if (hadHome)
        qputenv("XDG_CONFIG_HOME", oldHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(code, 0) << qPrintable(err);
    const QString text = QString::fromUtf8(read("Makefile"));
    EXPECT_EQ(lineOf(text, 5), "GCC = \"/opt/cc/g++\"");
    EXPECT_EQ(lineOf(text, 7), "CFLAGS = -O0 -DCLI");
    // The folders come in reverse, as in MakefileText: /i2 before /i1.
    EXPECT_EQ(lineOf(text, 9), "INCLUDE_DIRS =  -I\"/i2\" -I\"/i1\"");
}

// ---------------------------------------------------------------------------------------------
// Generated projects built with the real make and compiler

namespace {
class RealBuild : public LocalTree {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, so none of the tests below needs to check
        // for the tools.
        for (const char *tool : {"make", "g++"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
    }
    // make with the command the IDE would run for this file, in the folder it would pick.
    RunResult make(const QString &fileName, const QString &target, const QString &gccDir = {})
    {
        // The empty workspace makes the search start at the file, so the nearest Makefile above it
        // decides the folder.
        const TMakeCommand cmd = MakeCommand("", fileName, target, &fs, gccDir);
        return runTool(cmd.Program, cmd.Arguments, cmd.Folder);
    }
    // Later than any write of this test, so make sees the file as changed.
    void touchLater(const QString &rel)
    {
        // Qt sets the time only on an open file, and ReadWrite opens it without cutting its
        // content.
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // A minute ahead, because a header written right after the build could carry the same time
        // stamp as the object, and make would then see nothing to do.
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    }
};
} // namespace

TEST_F(RealBuild, CProjectWithSubFolderBuildsRebuildsOnHeaderChangeAndCleans)
{
    write("main.c", "#include <stdio.h>\n#include \"util/util.h\"\n"
                    "int main(void) { printf(\"%s %d\\n\", greeting(), twice(21)); return 0; }\n");
    write("util/util.h", "#ifndef UTIL_H\n#define UTIL_H\n#define FACTOR 2\n"
                         "const char *greeting(void);\nint twice(int x);\n#endif\n");
    write("util/util.c", "#include \"util.h\"\n"
                         "const char *greeting(void) { return \"hello from util\"; }\n"
                         "int twice(int x) { return x * FACTOR; }\n");
    GenerateMakefile(&fs, m_dir.path(), plainSettings());

    RunResult built = make(path("main.c"), "all");
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_TRUE(QFileInfo::exists(path("util/util.o")));
    // The name is read from the generated Makefile, as the IDE's helper does, and not assumed.
    RunResult ran = runTool(path(ReadExecutableName(path("Makefile"), &fs)), {}, m_dir.path());
    EXPECT_EQ(ran.output, "hello from util 42\n");

    // The factor is used in util.c alone, so 21 * 3 = 63 comes out only if util.o was rebuilt for
    // the changed header.
    write("util/util.h", read("util/util.h").replace("FACTOR 2", "FACTOR 3"));
    touchLater("util/util.h");
    // util has no Makefile, so the command for this file runs in the project folder above it.
    built = make(path("util/util.c"), "all");
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_EQ(runTool(path("a_out"), {}, m_dir.path()).output, "hello from util 63\n");

    // Here a folder is passed and not a file; it has the Makefile itself.
    built = make(m_dir.path(), "clean");
    EXPECT_EQ(built.code, 0) << built.output.constData();
    EXPECT_FALSE(QFileInfo::exists(path("main.o")));
    EXPECT_FALSE(QFileInfo::exists(path("util/util.o")));
}

// A header reached only through another header, or through "../", rebuilds the object; C
// compiles as C (valid C that C++ rejects builds); a source in another encoding is scanned.
TEST_F(RealBuild, DeepHeadersRebuildAndCSourcesCompileAsC)
{
    // The result of malloc goes to an int pointer without a cast, which C allows and C++ rejects,
    // so a build shows that $(CC) compiled it.
    write("main.c", "#include <stdlib.h>\n#include <stdio.h>\n#include \"outer.h\"\n"
                    "int main(void) { int *p = malloc(sizeof *p); *p = VALUE; "
                    "printf(\"%d\\n\", *p); free(p); return 0; }\n");
    write("outer.h", "#include \"inc/inner.h\"\n");
    write("inc/inner.h", "#include \"../deep.h\"\n");
    write("deep.h", "#define VALUE 1\n");
    // The byte 0xE9 is not valid UTF-8 here. The include after it must be found all the same.
    write("latin1.c", "/* caf\xe9 */\n#include \"deep.h\"\nint latin1(void) { return VALUE; }\n");
    const TMakefileResult r = GenerateMakefile(&fs, m_dir.path(), plainSettings());
    EXPECT_EQ(r.Sources, 2);
    const QByteArray dep = read("Makefile.dep");
    // main.c names outer.h alone. The rest is reached from there: outer.h to inc/inner.h, whose
    // "../deep.h" is resolved to deep.h.
    EXPECT_TRUE(dep.contains("main.o: main.c  outer.h inc/inner.h deep.h\r\n")) << dep.constData();
    EXPECT_TRUE(dep.contains("latin1.o: latin1.c  deep.h\r\n")) << dep.constData();
    // Headers carry their own includes, but with no command. The object is rebuilt because its own
    // rule names deep.h.
    EXPECT_TRUE(dep.contains("inc/inner.h:  deep.h\r\n")) << dep.constData();

    RunResult built = make(path("main.c"), "all");
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_EQ(runTool(path("a_out"), {}, m_dir.path()).output, "1\n");
    // Only the header at the end of the chain changes, so printing 2 shows that main.o depends on
    // it.
    write("deep.h", "#define VALUE 2\n");
    touchLater("deep.h");
    built = make(path("main.c"), "all");
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_EQ(runTool(path("a_out"), {}, m_dir.path()).output, "2\n");
}

TEST(ReachedDependencies, NormalisedOnceEachAndCyclesEnd)
{
    // The headers a.h and b.h include each other, so a walk without a record of visited files
    // would not end. For a.cpp, "sub/../b.h" becomes b.h, the second a.h is dropped and missing.h
    // is reached through b.h.
    const TDependencyList deps = {{"a.cpp", {"a.h", "sub/../b.h", "a.h"}},
                                  {"a.h", {"b.h"}},
                                  {"b.h", {"a.h", "missing.h"}},
                                  {"sub/c.c", {"sub/../a.h"}}};
    // Sources get what they reach, headers just their own includes: a.h lists b.h but not
    // missing.h, which b.h brings in. Names that are no file of the project stay in the lists.
    const TDependencyList want = {{"a.cpp", {"a.h", "b.h", "missing.h"}},
                                  {"a.h", {"b.h"}},
                                  {"b.h", {"a.h", "missing.h"}},
                                  {"sub/c.c", {"a.h", "b.h", "missing.h"}}};
    EXPECT_EQ(ReachedDependencies(deps), want);
}

TEST_F(RealBuild, CppProjectWithCompilerFolderAndIncludeFolderBuildsAndRuns)
{
    // Lies outside the project, so config.hpp can be found only through the include folder from
    // the settings.
    QTemporaryDir includes;
    QDir().mkpath(includes.path());
    QFile conf(includes.path() + "/config.hpp");
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("#define GREETING \"squares:\"\n");
    // Closed here so that the text is on disk before the compiler reads it.
    conf.close();

    write("main.cpp",
          "#include <iostream>\n#include \"config.hpp\"\n#include \"shapes/square.hpp\"\n"
          "int main() { std::cout << GREETING << ' ' << Square(7).area() << std::endl; }\n");
    write("shapes/square.hpp",
          "struct Square { int side; explicit Square(int s); int area() const; };\n");
    write("shapes/square.cpp", "#include \"square.hpp\"\nSquare::Square(int s) : side(s) {}\n"
                               "int Square::area() const { return side * side; }\n");
    // The folder of the g++ found on the PATH, so the quoted compiler path in the Makefile is a
    // real one.
    const QString gccDir = QFileInfo(QStandardPaths::findExecutable("g++")).path();
    // The include folder that does not exist must not stop the build; the compiler passes over it.
    GenerateMakefile(&fs, m_dir.path(), {gccDir, "-O0 -g", "/nonexistent;" + includes.path()});

    // make is taken from the compiler folder if it is there, else from the PATH. Square(7) then
    // prints 7 * 7 = 49.
    const RunResult built = make(path("main.cpp"), "all", gccDir);
    ASSERT_EQ(built.code, 0) << built.output.constData();
    EXPECT_EQ(runTool(path("a_out"), {}, m_dir.path()).output, "squares: 49\n");
}

// Include text and file names that would run commands if make or the shell read them as
// such: nothing runs on make -n, make or make clean; what can be built is built.
TEST_F(RealBuild, HostileNamesRunNothingAndTheOthersBuild)
{
    // "#if 0" does not stop the scan: it takes every quoted include.
    write("main.cpp",
          "#include <cstdio>\n"
          "#if 0\n#include \"$(shell id > PWNED)\"\n#include \"`touch Y2`\"\n#endif\n"
          "#include \"cost$(touch X3).h\"\n"
          "int spaced(); int coloned(); int hashed(); int led(); int dashed(); int at();\n"
          "int main() { std::printf(\"%d\\n\", spaced() + coloned() + hashed() + led()"
          " + dashed() + at() + COST); }\n");
    // The header exists and the compiler reads its name literally, so main.cpp builds with it.
    // Only the dependency is missing from Makefile.dep.
    write("cost$(touch X3).h", "#define COST 100\n");
    // From here to "@evil.cpp" the names can be escaped or prefixed, so they must be built. Each
    // function returns a different number, so the sum shows that all six were linked.
    write("a b.cpp", "int spaced() { return 1; }\n");
    write("x:y.cpp", "int coloned() { return 2; }\n");
    write("h#.cpp", "int hashed() { return 3; }\n");
    write("#lead.cpp", "int led() { return 4; }\n");
    write("-dash.cpp", "int dashed() { return 5; }\n");
    // g++ reads "@evil.o" as options from the file evil.o, which could run a command.
    write("@evil.cpp", "int at() { return 6; }\n");
    write("evil.o", "out.o -wrapper sh,-c,touch\\ Z\n");
    // These three cannot be written. Each command would leave a file X, X2 or Y behind, and
    // main.cpp does not use what they define.
    write("$(shell touch X).cpp", "int x1;\n");
    write("$(touch X2).cpp", "int x2;\n");
    write("s;touch Y.cpp", "int y1;\n");
    const TMakefileResult r = GenerateMakefile(&fs, m_dir.path(), plainSettings());
    QStringList leftOut = r.LeftOut;
    leftOut.sort();
    // Holds the three sources and the three includes of main.cpp, whether or not there is a file
    // of that name.
    EXPECT_EQ(leftOut,
              QStringList({"$(shell id > PWNED)", "$(shell touch X).cpp", "$(touch X2).cpp",
                           "`touch Y2`", "cost$(touch X3).h", "s;touch Y.cpp"}));

    const auto nothingRan = [&](const char *step) {
        // One name for each command planted in the names and in evil.o; if a command had run, its
        // file would be in the project folder.
        for (const char *planted : {"PWNED", "X", "X2", "X3", "Y", "Y2", "Z"})
            EXPECT_FALSE(exists(planted)) << planted << " after " << step;
    };
    // Tried first because make evaluates $(shell ...) while reading the Makefile, even when -n
    // keeps it from running the rules.
    RunResult ran = make(m_dir.path(), "-n");
    EXPECT_EQ(ran.code, 0) << ran.output.constData();
    nothingRan("make -n");

    ran = make(m_dir.path(), "");
    // ASSERT, as the program run below exists only after a successful build. The empty target runs
    // the first rule, "all".
    ASSERT_EQ(ran.code, 0) << ran.output.constData();
    nothingRan("make");
    const QStringList objects = {"main.o",  "a b.o",   "x:y.o",  "h#.o",
                                 "#lead.o", "-dash.o", "@evil.o"};
    for (const QString &obj : objects)
        EXPECT_TRUE(exists(obj)) << qPrintable(obj);
    // 1 + 2 + 3 + 4 + 5 + 6 from the functions and 100 from COST make 121.
    EXPECT_EQ(runTool(path("a_out"), {}, m_dir.path()).output, "121\n");

    ran = make(m_dir.path(), "clean");
    EXPECT_EQ(ran.code, 0) << ran.output.constData();
    nothingRan("make clean");
    for (const QString &obj : objects)
        EXPECT_FALSE(exists(obj)) << qPrintable(obj);
    // clean may take the objects only. Escaping a name badly could delete something else, such as
    // "a" and "b.o" in place of "a b.o".
    for (const char *kept : {"a b.cpp", "h#.cpp", "-dash.cpp", "s;touch Y.cpp", "Makefile"})
        EXPECT_TRUE(exists(kept)) << kept;
}
