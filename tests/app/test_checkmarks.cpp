// Background checks seen from the main window: real javac and php, marks in the gutter and
// messages in the build panel's syntax tab.
#include "uifixture.h"
#include "toolchain/compiler.h"
#include "toolchain/syntaxhighlighter.h"

#include <QStandardPaths>
#include <QTest>

namespace {
// Fixture that creates the checkers before the form and frees them only after the form is gone, so
// the window never outlives the checkers it works with.
class CheckedPages : public UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        CreateCheckers();
        createForm();
    }
    void TearDown() override
    {
        form.reset();
        DestroyCheckers();
        UiFixture::TearDown();
    }
    // The main window's timer step, driven until Done holds, instead of its half-second
    // period.
    bool tickUntil(const std::function<bool()> &done, int ms = 60000)
    {
        return waitUntil(
            [&] {
                // Each poll first drives one step and then tests the condition, so results
                // delivered by that step are seen at once.
                form->TimerTimer();
                return done();
            },
            ms);
    }
};
} // namespace

TEST_F(CheckedPages, JavaErrorBecomesAGutterMarkAndGoesAwayWhenFixed)
{
    // Either a javac on the search path or a configured JDK folder is enough to run.
    if (QStandardPaths::findExecutable("javac").isEmpty() && ReadSetting("jdk_home").isEmpty())
        GTEST_SKIP() << "javac is needed (Debian package default-jdk-headless)";
    write("src/p/A.java", "package p;\n\npublic class A {\n    int x = 1\n}\n");
    TEditorBaseFrame *page = open("src/p/A.java");
    ASSERT_TRUE(tickUntil([&] { return page->Editor->hasMarkAt(4, Img::Error); }))
        << form->BuildPanel()->LastSyntaxText.toStdString();
    EXPECT_TRUE(form->BuildPanel()->LastSyntaxText.contains("A.java:4: error:"));
    page->Editor->setText("package p;\n\npublic class A {\n    int x = 1;\n}\n");
    form->itmSaveClick();
    // Empty marks alone could be seen while a check is still under way, so the checker must be
    // idle as well.
    ASSERT_TRUE(tickUntil(
        [&] { return page->Editor->marks().isEmpty() && CheckerForExtension(".java")->Idle(); }));
    EXPECT_EQ(form->BuildPanel()->LastSyntaxText, "");
}

TEST_F(CheckedPages, PhpParseErrorIsAnErrorMarkOnItsLine)
{
    if (QStandardPaths::findExecutable("php").isEmpty())
        GTEST_SKIP() << "php is needed (Debian package php-cli)";
    write("www/a.php", "<?php\n$a = 1;\necho $a\n$b = 2;\n");
    TEditorBaseFrame *page = open("www/a.php");
    ASSERT_TRUE(tickUntil([&] { return !page->Editor->marks().isEmpty(); }))
        << form->BuildPanel()->LastSyntaxText.toStdString();
    EXPECT_TRUE(page->Editor->hasMarkAt(4, Img::Error));
    EXPECT_TRUE(form->BuildPanel()->LastSyntaxText.contains("Parse error"));
}
