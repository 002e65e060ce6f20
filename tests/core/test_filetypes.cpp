// The file-kind table: the shipped file, its errors and the kinds add-ons put in front.
#include "core/filetypes.h"
#include "core/utils.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// Small table for the tests below: .c stands in two kinds, .CPP is in capitals, and the last kind
// has no extensions, so it takes whatever the others leave.
const char *const kSmall = R"(
; a comment
[cpp]
extensions = .c .CPP
page = cpp
icon = cpp
highlighter = cpp
makefile = source

[again]
extensions = .c .x
page = text
icon = text

[other]
extensions =
page = text
icon = other
)";

// Joining the fields lets one comparison cover them and print both sides on a mismatch.
QString describe(const TFileKind &k)
{
    return QStringList{k.Name, k.Page, k.Icon, k.Highlighter, k.Checker, k.Makefile}.join('|');
}
} // namespace

TEST(FileKinds, TheShippedFileIsValidAndTheBuiltInCopyIsTheSame)
{
    QFile shipped(IncludeSlash(ProgramDir()) + "filetypes.ini");
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << shipped.fileName().toStdString();
    TFileKinds fromFile, builtIn;
    ASSERT_TRUE(fromFile.LoadFromText(QString::fromUtf8(shipped.readAll())))
        << fromFile.Error().toStdString();
    ASSERT_TRUE(builtIn.LoadFromText(BuiltInFileKindsText())) << builtIn.Error().toStdString();
    // Equal sizes have to be sure first, since the loop indexes both lists with the same counter.
    ASSERT_EQ(fromFile.Kinds().size(), builtIn.Kinds().size());
    for (qsizetype i = 0; i < fromFile.Kinds().size(); ++i)
        EXPECT_EQ(describe(fromFile.Kinds()[i]), describe(builtIn.Kinds()[i]));
    EXPECT_EQ(FileKindsError(), "");
}

TEST(FileKinds, WhatTheShippedTableSaysOfEachExtension)
{
    // The columns are independent: .php5 opens on the text page but keeps the php highlighter and
    // checker. The lookup ignores case, as .C shows, and an empty extension gets an answer as
    // well.
    const struct {
        const char *ext, *page, *icon, *highlighter, *checker, *makefile;
    } cases[] = {
        {".C", "cpp", "cpp", "cpp", "", "source"},
        {".hpp", "cpp", "cpp", "cpp", "", "header"},
        {".java", "java", "java", "java", "java", ""},
        {".php", "web", "web", "php", "php", ""},
        {".php5", "text", "other", "php", "php", ""},
        {".css", "web", "text", "css", "", ""},
        {".js", "text", "web", "none", "", ""},
        {".xml", "text", "text", "xml", "", ""},
        {".vform", "form", "form", "none", "vform", ""},
        {".lock", "text", "lock", "none", "", ""},
        {".md", "text", "other", "none", "", ""},
        {"", "text", "other", "none", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ext);
        const TFileKind &k = FileKinds().ForExtension(c.ext);
        EXPECT_EQ(QStringList({k.Page, k.Icon, k.Highlighter, k.Checker, k.Makefile}),
                  QStringList({c.page, c.icon, c.highlighter, c.checker, c.makefile}));
    }
}

TEST(FileKinds, AnExtensionBelongsToTheFirstKindThatNamesIt)
{
    TFileKinds kinds;
    ASSERT_TRUE(kinds.LoadFromText(kSmall)) << kinds.Error().toStdString();
    EXPECT_EQ(kinds.ForExtension(".c").Name, "cpp");
    EXPECT_EQ(kinds.ForExtension(".cpp").Name, "cpp"); // written in capitals in the file
    EXPECT_EQ(kinds.ForExtension(".x").Name, "again");
    // No kind names .y, so it falls to the one without extensions.
    EXPECT_EQ(kinds.ForExtension(".y").Name, "other");
}

TEST(FileKinds, ABrokenTableIsRefusedWithItsPlaceAndTheOldOneStays)
{
    // The texts break one rule at a time: an unknown page, icon or checker, an extension without
    // its dot, or no kind without extensions to catch the rest. For a bad value the message has to
    // give section, key and value.
    const struct {
        const char *text, *error;
    } cases[] = {
        {"[a]\nextensions=.a\npage=wiki\nicon=text\n[o]\npage=text\nicon=other\n",
         "[a] page = wiki"},
        {"[a]\nextensions=.a\npage=text\nicon=smile\n[o]\npage=text\nicon=other\n",
         "[a] icon = smile"},
        {"[a]\nextensions=a\npage=text\nicon=text\n[o]\npage=text\nicon=other\n",
         "[a] extensions = a"},
        {"[a]\nextensions=.a\npage=text\nicon=text\nchecker=lint\n[o]\npage=text\nicon=other\n",
         "[a] checker = lint"},
        {"[a]\nextensions=.a\npage=text\nicon=text\n", "no kind without extensions"},
        {"not an ini file at all", "no kind without extensions"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TFileKinds kinds;
        // A good table goes in first, so the last check can tell that a refused text leaves it in
        // place and does not empty it.
        ASSERT_TRUE(kinds.LoadFromText(kSmall));
        EXPECT_FALSE(kinds.LoadFromText(c.text));
        EXPECT_TRUE(kinds.Error().contains(c.error)) << kinds.Error().toStdString();
        EXPECT_EQ(kinds.ForExtension(".c").Name, "cpp");
    }
}

TEST(FileKinds, AddonKindsComeFirstAndStayWhenTheTableIsReadAgain)
{
    TFileKinds kinds;
    ASSERT_TRUE(kinds.LoadFromText(kSmall));
    TFileKind addon;
    addon.Name = addon.Addon = "Pascal";
    // Written in capitals here and looked up as .x below. In the small table .x belongs to the
    // kind again, so the add-on has to take it over.
    addon.Extensions = {".X", ".pas"};
    addon.Page = "addon";
    kinds.AddInFront(addon);
    EXPECT_EQ(kinds.ForExtension(".x").Addon, "Pascal");
    EXPECT_EQ(kinds.ForExtension(".PAS").Addon, "Pascal");
    // Reading the table again must put the file's kinds behind the add-on's, not replace the whole
    // list.
    ASSERT_TRUE(kinds.LoadFromText(kSmall));
    EXPECT_EQ(kinds.ForExtension(".x").Addon, "Pascal");
    EXPECT_EQ(kinds.ForExtension(".c").Name, "cpp");
}

TEST(FileKinds, CheckersGetOnlyTheExtensionsTheirKindStillOwns)
{
    TFileKinds kinds;
    ASSERT_TRUE(
        kinds.LoadFromText("[p]\nextensions=.php "
                           ".php3\npage=web\nicon=web\nchecker=php\n[o]\npage=text\nicon=other\n"));
    EXPECT_EQ(kinds.ExtensionsWithChecker("php"), QStringList({".php", ".php3"}));
    TFileKind addon;
    addon.Name = addon.Addon = "Old PHP";
    addon.Extensions = {".php3"};
    kinds.AddInFront(addon);
    // The add-on's kind sets no checker and now owns .php3, so the php checker loses that
    // extension although the table text still lists it.
    EXPECT_EQ(kinds.ExtensionsWithChecker("php"), QStringList({".php"}));
}
