// Automatic indentation of the line opened by Enter.
#include "editors/autoindent.h"

#include <gtest/gtest.h>

namespace {

struct IndentCase {
    const char *name;
    QString previous;
    QString current;
    // Width 0 is accepted too: in the last row two spaces become two tabs and the caret lands on
    // 3, so a tab then counts as one column.
    int tabWidth;
    QString expectedLine;
    // One-based. A tab adds the full tabWidth wherever it starts, so two spaces and a tab at width
    // 4 give 2 + 4 + 1 = 7, not the 5 a tab stop would give.
    int expectedColumn;
};

void PrintTo(const IndentCase &c, std::ostream *os) { *os << c.name; }

class AutoIndentTest : public testing::TestWithParam<IndentCase> {};

TEST_P(AutoIndentTest, BuildsLineAndCaretColumn)
{
    const IndentCase &c = GetParam();
    const TAutoIndentResult r = ComputeAutoIndent(c.previous, c.current, c.tabWidth);
    EXPECT_EQ(c.expectedLine.toStdString(), r.newLine.toStdString());
    EXPECT_EQ(c.expectedColumn, r.caretColumn);
}

// A run of tabWidth spaces turns into a tab and the remainder stays: five spaces at width 4 give a
// tab and one space, caret 4 + 1 + 1 = 6.
const IndentCase kCases[] = {
    {"EightSpacesBecomeTwoTabs", "        int x;", "", 4, "\t\t", 9},
    {"TabAndTwoSpacesStay", "\t  foo();", "", 4, "\t  ", 7},
    {"TextAfterCaretIsTrimmed", "    if (a)", "   x  ", 4, "\tx", 5},
    {"EmptyPreviousLineGivesNoIndent", "", "  y", 4, "y", 1},
    {"PreviousLineOfOnlySpaces", "      ", "", 4, "\t  ", 7},
    {"RemainderSpacesAfterTabRun", "     z", "", 4, "\t ", 6},
    {"SpacesBetweenTabsAreGrouped", "\t    \tq", "", 4, "\t\t\t", 13},
    {"ShortSpaceRunBeforeTabStays", "  \tq", "", 4, "  \t", 7},
    {"BackspaceCountsAsIndentation", "\b\tq", "", 4, "\b\t", 6},
    {"OtherTabWidth", "        q", "", 8, "\t", 9},
    {"ControlCharactersTrimmed", "\tq", "\x01 body \t\x02", 4, "\tbody", 5},
    {"UnicodeSpaceIsKeptAsText", "", QString(QChar(0x00A0)) + "w", 4, QString(QChar(0x00A0)) + "w",
     1},
    {"ZeroTabWidthDoesNotHang", "  q", "", 0, "\t\t", 3},
};

INSTANTIATE_TEST_SUITE_P(Cases, AutoIndentTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IndentCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
