// The INI store, the tokenizer and the attribute/path helpers.
#include "core/inifile.h"
#include "core/strparser.h"
#include "core/utils.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
    EXPECT_EQ(ini.ReadString("GLOBAL", "Query"), "a=b, c=d %s 100%");
    EXPECT_EQ(ini.ReadString("global", "name"), QStringLiteral("Ünïcødé 日本"));
    EXPECT_EQ(ini.ReadString("global", "absent"), QString());

    ini.WriteString("global", "query", "x,y=z");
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
    TIniFile ini(QStringLiteral("/nonexistent-folder/x.ini"));
    ini.WriteString("global", "k", "v");
    EXPECT_ANY_THROW(ini.Save());
}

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
    EXPECT_FALSE(StartsWith(withNul.constData(), "import"));
}

TEST(Attributes, ParseAndFormat)
{
    int fg = 1, bg = 2;
    bool bold = false, italic = true, under = false;
    ParseAttr("255-536870911-1-0-1", fg, bg, bold, italic, under);
    EXPECT_EQ(fg, 255);
    EXPECT_EQ(bg, NoColour);
    EXPECT_TRUE(bold);
    EXPECT_FALSE(italic);
    EXPECT_TRUE(under);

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
    EXPECT_EQ(IncludeSlash(""), "");
    EXPECT_EQ(IncludeSlash("/a"), "/a/");
    EXPECT_EQ(IncludeSlash("/a/"), "/a/");
    EXPECT_EQ(QuoteName("a b"), "\"a b\"");
}
