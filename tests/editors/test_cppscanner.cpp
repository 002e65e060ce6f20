// The C/C++ declaration scanner and the popup's element logic: what is listed, how an
// element reads in the list, which element is preselected and where a choice jumps.
#include "editors/codepopup.h"
#include "editors/cppscanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// An element as a reader checks it: its source text with blanks compacted (comments kept),
// and the attributes the list draws it with.
struct Shown {
    // Source from StartPos up to EndPos, passed through simplified(): the ends are trimmed and
    // each run of blanks or line feeds becomes one space. A row can therefore expect "// note int
    // x;" where the source has a line break.
    QString text;
    bool bold = false;
    int level = 0;
    int color = CodeMarkColor::Default;
    QString suffix;

    // The defaulted comparison covers all five fields, so a right text with a wrong level, colour
    // or suffix still fails the test.
    bool operator==(const Shown &) const = default;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Shown. Colour and suffix are printed only when they differ from the defaults, which keeps a
// failing list short.
void PrintTo(const Shown &s, std::ostream *os)
{
    *os << "{\"" << s.text.toStdString() << "\"" << (s.bold ? " bold" : "") << " level " << s.level;
    // std::hex sticks to the stream. Without the std::dec after it, the levels of the following
    // elements would be printed in hexadecimal too.
    if (s.color != CodeMarkColor::Default)
        *os << " color 0x" << std::hex << s.color << std::dec;
    if (!s.suffix.isEmpty())
        *os << " suffix \"" << s.suffix.toStdString() << "\"";
    *os << "}";
}

constexpr int Green = CodeMarkColor::Green;

// The kinds of element, as the cases below expect them.
Shown Plain(const QString &text, int level = 0)
{
    return {text, false, level, CodeMarkColor::Default, QString()};
}
Shown Bold(const QString &text, int level)
{
    return {text, true, level, CodeMarkColor::Default, QString()};
}
// A routine is expected to end at its opening brace, and the suffix stands in for the body: "void
// f() { g(); }" is checked as "void f() {" plus "...}".
Shown Routine(const QString &text, int level)
{
    return {text, false, level, CodeMarkColor::Default, QStringLiteral("...}")};
}
// No level parameter, because the cases here have directives only at level 0.
Shown Directive(const QString &text) { return {text, false, 0, Green, QString()}; }

// Turns the scanner's offsets into comparable values. BodyEnd is left out, so the table cases
// can't notice a wrong one; ElementsFollowEachOtherAndRecordRoutineBodies checks it instead.
std::vector<Shown> Scan(const QString &text)
{
    std::vector<Shown> out;
    for (const TCodeMark &m : ScanCppDeclarations(text))
        out.push_back({text.mid(m.StartPos, m.EndPos - m.StartPos).simplified(), m.Bold, m.Level,
                       m.Color, m.Suffix});
    return out;
}

// Shared by the scanner and popup tests, which count on its seven elements, their order and their
// offsets. A change here shifts the indexes and line numbers expected further down.
const QString kExample = QStringLiteral("#include <stdio.h>\n"
                                        "class A {\n"
                                        "public:\n"
                                        "int v;\n"
                                        "void f() { g(); }\n"
                                        "};\n"
                                        "int main() { return 0; }\n");

TEST(ScanCppDeclarations, WorkedExampleListsExactlyTheDeclarations)
{
    // A scope's opening and closing elements share one level, and what lies between is one deeper:
    // "class A {" and "};" are at 0, "public:" and "int v;" at 1. The body of f adds no element,
    // so g() is absent.
    const std::vector<Shown> expected = {
        Directive("#include <stdio.h>"),
        Bold("class A {", 0),
        Bold("public:", 1),
        Plain("int v;", 1),
        Routine("void f() {", 1),
        Bold("};", 0),
        Routine("int main() {", 0),
    };
    EXPECT_EQ(Scan(kExample), expected);
}

// Each element starts where the one before ended, or after the body of a routine, which
// BodyEnd records; so nothing between two elements is lost.
TEST(ScanCppDeclarations, ElementsFollowEachOtherAndRecordRoutineBodies)
{
    const QList<TCodeMark> marks = ScanCppDeclarations(kExample);
    ASSERT_EQ(marks.size(), 7);
    EXPECT_EQ(marks[0].StartPos, 0);
    for (int i = 1; i < marks.size(); ++i) {
        SCOPED_TRACE(i);
        const TCodeMark &before = marks[i - 1];
        // A BodyEnd of 0 means the element has no body, and then its EndPos is where the next one
        // must start.
        EXPECT_EQ(marks[i].StartPos, before.BodyEnd != 0 ? before.BodyEnd : before.EndPos);
    }
    // BodyEnd is the offset just past the closing brace. "g(); }" is 6 characters long and begins
    // at 55, so the body of f ends at 61.
    const int fBodyEnd = int(kExample.indexOf("g(); }") + 6);
    EXPECT_EQ(marks[4].BodyEnd, fBodyEnd);
    EXPECT_EQ(marks[6].BodyEnd, kExample.lastIndexOf('}') + 1);
    // Everything but the two routines, 4 and 6.
    for (int i : {0, 1, 2, 3, 5})
        EXPECT_EQ(marks[i].BodyEnd, 0) << i;
}

// One row of the tables below. The name becomes part of the gtest name, so it may hold only
// letters, digits and underscores and must be unique within its table.
struct ScanCase {
    const char *name;
    QString text;
    std::vector<Shown> expected;
};

// Shows a case by its name; without this overload gtest would fall back to dumping the bytes of
// the struct.
void PrintTo(const ScanCase &c, std::ostream *os) { *os << c.name; }

class ScanCppCases : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanCppCases, ListsTheExpectedElements)
{
    EXPECT_EQ(Scan(GetParam().text), GetParam().expected) << GetParam().text.toStdString();
}

// Expected texts are compacted, so line feeds in the source appear as single spaces. Leading
// comments count as part of the element after them. In "#include <a.h> // note\nint x;\nint y;"
// the line comment swallows the first line feed, so the directive runs to the second one and takes
// "int x;" with it; only "int y;" is left as an element of its own. Braces open a scope for a
// namespace, a type or an extern block, but not for an enum or an initialiser, which stay one
// element up to the semicolon.
const ScanCase kLanguageCases[] = {
    {"EmptyFileListsNothing", "", {}},
    {"BlanksOnlyListNothing", "  \n\t\n", {}},
    {"EmptyNamespaceOpensAndClosesAtLevelZero",
     "namespace a {}",
     {Bold("namespace a {", 0), Bold("}", 0)}},
    {"EscapedQuoteDoesNotEndTheString",
     "const char *q = \"\\\";\";\nint x;",
     {Plain("const char *q = \"\\\";\";", 0), Plain("int x;", 0)}},
    {"BaseClassAccessIsNoLabel",
     "class D : public B {\nint x;\n};",
     {Bold("class D : public B {", 0), Plain("int x;", 1), Bold("};", 0)}},
    {"AllAccessLabelsWithCommentsBeforeTheColon",
     "struct S {\nprotected /* : */ :\nint a;\nprivate:\n};",
     {Bold("struct S {", 0), Bold("protected /* : */ :", 1), Plain("int a;", 1),
      Bold("private:", 1), Bold("};", 0)}},
    {"MultiLineMacroIsListedOnceWithItsFirstLine",
     "#define MAX(a, b) \\\n    ((a) > (b) ? \\\n     (a) : (b))\nint x;\n",
     {Directive("#define MAX(a, b)"), Plain("int x;", 0)}},
    {"ContinuationWithCarriageReturnAndTrailingBlanks",
     "#define ONE \\ \r\n  1\r\nint x;",
     {Directive("#define ONE"), Plain("int x;", 0)}},
    {"LineCommentInDirectiveCarriesItToTheNextLineEnd",
     "#include <a.h> // note\nint x;\nint y;",
     {Directive("#include <a.h> // note int x;"), Plain("int y;", 0)}},
    {"TypeBodyEndsAfterItsDeclarators",
     "struct P { int a; } p1, p2;\nint y;",
     {Bold("struct P {", 0), Plain("int a;", 1), Bold("} p1, p2;", 0), Plain("int y;", 0)}},
    {"EnumAndInitialiserAreOneElementEach",
     "enum E { A, B };\nint t[] = { 1, 2 };",
     {Plain("enum E { A, B };", 0), Plain("int t[] = { 1, 2 };", 0)}},
    {"ExternBlockIsAScope",
     "extern \"C\" {\nvoid f(void);\n}\n",
     {Bold("extern \"C\" {", 0), Plain("void f(void);", 1), Bold("}", 0)}},
    {"NestedScopesRaiseTheLevel",
     "namespace n {\nclass C {\nint m() const;\n};\n}",
     {Bold("namespace n {", 0), Bold("class C {", 1), Plain("int m() const;", 2), Bold("};", 1),
      Bold("}", 0)}},
    {"KeywordsInsideLongerWordsDoNotCount",
     "int subclass { 3 };\nstruct_t v { 1 };",
     {Plain("int subclass { 3 };", 0), Plain("struct_t v { 1 };", 0)}},
    {"TypeKeywordAfterAParenthesisIsAParameter",
     "void f(struct S *s) {\n  s->x = 1;\n}\nint y;",
     {Routine("void f(struct S *s) {", 0), Plain("int y;", 0)}},
    {"BracesInStringsAndCommentsOfABodyAreSkipped",
     "void f() { puts(\"}\"); /* } */ // }\n}\nint y;",
     {Routine("void f() {", 0), Plain("int y;", 0)}},
    {"QuotesAndBracesInCharacterLiteralsAreSkipped",
     "void f() { char q = '\"'; char b = '{'; char e = '\\''; }\nint y;",
     {Routine("void f() {", 0), Plain("int y;", 0)}},
    {"CharacterLiteralsOutsideBodies",
     "char o = '{';\nchar s = ';';\nint y;",
     {Plain("char o = '{';", 0), Plain("char s = ';';", 0), Plain("int y;", 0)}},
    {"DigitSeparatorsAreNoLiterals",
     "int m = 1'000'000;\nint h = 0xFF'FF;\nint y;",
     {Plain("int m = 1'000'000;", 0), Plain("int h = 0xFF'FF;", 0), Plain("int y;", 0)}},
    {"CommentsBelongToTheNextElement",
     "/* class X { */\n// struct Y {\nint x;",
     {Plain("/* class X { */ // struct Y { int x;", 0)}},
    {"TextAfterTheLastElementIsNotListed", "int x;\nint y", {Plain("int x;", 0)}},
};
// The lambda names each test after its row rather than its index, so a row can be inserted without
// renaming the others.
INSTANTIATE_TEST_SUITE_P(Language, ScanCppCases, testing::ValuesIn(kLanguageCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Broken or cut-off text ends the scan cleanly and keeps what was found before.
const ScanCase kBrokenCases[] = {
    {"UnterminatedCommentRunsToTheEnd", "int a; /* never closed\nint b;", {Plain("int a;", 0)}},
    {"UnterminatedStringEndsAtTheLineEnd",
     "char *s = \"abc\nint b;",
     {Plain("char *s = \"abc int b;", 0)}},
    {"BackslashAtTheVeryEndOfAString", "int a; \"abc\\", {Plain("int a;", 0)}},
    {"TextEndsInsideAClassHeader", "class A { int", {Bold("class A {", 0)}},
    {"TextEndsInsideARoutineBody", "void f() { if (x) {", {Routine("void f() {", 0)}},
    {"DirectiveWithoutALineFeedAtTheEnd", "#include <x.h>", {Directive("#include <x.h>")}},
    // The end of the text right after a directive's line feed lists one more, empty, line.
    {"DirectiveLineFeedAtTheEnd", "#pragma once\n", {Directive("#pragma once"), Directive("")}},
    {"ContinuedDirectiveAtTheEnd", "#define A \\\n 1", {Directive("#define A"), Directive("1")}},
    // Only the bottom marker can be popped by a surplus brace: it lists level -1 once.
    {"SurplusClosingBraces",
     "int a; } } int b;",
     {Plain("int a;", 0), Bold("}", -1), Plain("} int b;", -1)}},
    {"NulCharacterEndsTheText", QString("int a;") + QChar(0) + "int b;", {Plain("int a;", 0)}},
};
// Runs the same test body over the second table. The Broken prefix keeps these names apart from
// those of the Language table.
INSTANTIATE_TEST_SUITE_P(Broken, ScanCppCases, testing::ValuesIn(kBrokenCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Display text -------------------------------------------------------------------------

struct DisplayCase {
    const char *name;
    QString source;
    // The range is half open: end is the offset after the last character shown.
    int start, end, level;
    QString suffix;
    QString expected;
};

TEST(CodeMarkDisplayText, CompactsBlanksDropsCommentsAndIndentsByLevel)
{
    // Each level above 0 indents by three blanks, and a closing space is added when the range ends
    // at a blank or at the end of the text. In the first row the range ends after the brace at
    // offset 24. The leading line feed and the comment vanish, level 1 gives three blanks, and the
    // line feed at 25 gives the space before "...}". In "void f(){g();}" the character at 9 is g,
    // so the suffix follows the brace directly.
    const DisplayCase cases[] = {
        {"RoutineHeaderOverSeveralLines", "\nint main() /* entry */\n{\n  return 0;\n}", 0, 25, 1,
         "...}", "   int main() { ...}"},
        {"BlankRunsBecomeOneSpace", "int   a\t=\r\n1;\fx", 0, 13, 0, "", "int a = 1; "},
        {"LineCommentDropped", "int a; // note\nint b;", 0, 21, 0, "", "int a; int b; "},
        {"CommentInsideARunJoinsIt", "f()/*x*/{g", 0, 9, 0, "...}", "f(){...}"},
        {"UnclosedCommentDropsTheRest", "int a; /* open", 0, 14, 0, "", "int a; "},
        {"NoSpaceWhenTheNextCharacterIsNotBlank", "void f(){g();}", 0, 9, 0, "...}",
         "void f(){...}"},
        {"NegativeLevelIsNotIndented", "}", 0, 1, -1, "", "} "},
        {"TwoLevelsSixBlanks", "int x;", 0, 6, 2, "", "      int x; "},
        {"EmptyDocumentationCommentClosesItself", "/**/int x;", 0, 10, 0, "", "int x; "},
        {"RangeOutsideTheTextIsClamped", "int x;", -4, 99, 0, "", "int x; "},
        {"EmptyRangeShowsTheSuffixOnly", "abc", 3, 3, 0, "...}", "...}"},
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand rather than scanned, so that ranges such as -4 to 99 over six characters
        // can be tried. Fields not set here keep their defaults.
        TCodeMark e;
        e.StartPos = c.start;
        e.EndPos = c.end;
        e.Level = c.level;
        e.Suffix = c.suffix;
        EXPECT_EQ(CodeMarkDisplayText(c.source, e), c.expected);
    }
}

// ---- The popup's element list --------------------------------------------------------------

class PopupModel : public testing::Test {
protected:
    // Prepare has to come first, because it empties the element list. Preselect is left to the
    // tests, as its result changes what JumpLine returns.
    void Load(const QString &source, int caretOffset)
    {
        model.Prepare(source, false, caretOffset);
        model.AddElements(ScanCppDeclarations(source));
    }
    // Offset of the first occurrence in the example; a text that isn't there gives -1, so the
    // argument must be copied from kExample exactly.
    static int OffsetOf(const char *what) { return int(kExample.indexOf(what)); }
    TCodePopupModel model;
};

TEST_F(PopupModel, PrepareDropsEarlierElementsAndAddElementKeepsEndInsideTheText)
{
    Load(kExample, 0);
    model.Preselect();
    model.Prepare("int x;", true, 3);
    EXPECT_TRUE(model.Elements().isEmpty());
    EXPECT_EQ(model.Preselected(), -1);
    EXPECT_TRUE(model.DocComments());
    EXPECT_EQ(model.CaretOffset(), 3);

    model.SetLastBodyEnd(4); // nothing to set yet
    // The end of 99 is cut to 6, the length of "int x;". The body end starts unset and is supplied
    // by the SetLastBodyEnd call that follows.
    model.AddElement(0, 99, "...}", true, Green, 2);
    model.SetLastBodyEnd(5);
    TCodeMark expected;
    expected.StartPos = 0;
    expected.EndPos = 6;
    expected.BodyEnd = 5;
    expected.Suffix = "...}";
    expected.Bold = true;
    expected.Color = Green;
    expected.Level = 2;
    ASSERT_EQ(model.Elements().size(), 1);
    EXPECT_EQ(model.Elements()[0], expected);
}

// The scanner's marks must arrive unchanged, BodyEnd included: a caret inside a routine's body is
// matched to that routine, as the preselection cases below show.
TEST_F(PopupModel, AddElementsKeepsTheScannersBodyEnds)
{
    Load(kExample, 0);
    EXPECT_EQ(model.Elements(), ScanCppDeclarations(kExample));
}

// Elements of the example: 0 directive, 1 class A, 2 public:, 3 int v;, 4 void f(),
// 5 };, 6 int main().
TEST_F(PopupModel, PreselectsTheElementHoldingTheCaret)
{
    // An element's end counts as inside it: "v;" is at 41, and a caret at 43, just past the
    // semicolon, still gives the field. A caret in the body of f gives f, but one in the body of
    // main, the last element, gives -1, as does offset 0.
    struct Case {
        const char *name;
        int caret;
        int expected;
    } cases[] = {
        {"AtTheStartOfTheText", 0, -1},
        {"InsideTheDirective", 3, 0},
        {"InsideAField", OffsetOf("v;"), 3},
        {"JustAfterAFieldsSemicolon", OffsetOf("v;") + 2, 3},
        {"InsideARoutineBody", OffsetOf("g()"), 4},
        {"AfterTheLastElementsStart", OffsetOf("return"), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.Prepare(kExample, false, c.caret);
        model.AddElements(ScanCppDeclarations(kExample));
        EXPECT_EQ(model.Preselect(), c.expected);
        // Preselect both returns the index and stores it for Preselected and JumpLine.
        EXPECT_EQ(model.Preselected(), c.expected);
    }
}

TEST_F(PopupModel, JumpGoesToTheLineWhereTheChosenElementBegins)
{
    const QString source = "int a;\n" // 1
                           "\n" // 2
                           "/* The entry point,\n" // 3
                           "   long comment. */\n" // 4
                           "int main()\n" // 5
                           "{\n" // 6
                           "  return 0;\n" // 7
                           "}\n" // 8
                           "// trailing\n" // 9
                           "int last;\n"; // 10
    Load(source, 0);
    ASSERT_EQ(model.Elements().size(), 3);
    // With nothing preselected, no index is held back from jumping, so the lines below depend on
    // the positions alone.
    EXPECT_EQ(model.Preselect(), -1);
    EXPECT_EQ(model.JumpLine(0), 1);
    EXPECT_EQ(model.JumpLine(1), 5) << "the header, not the comment above nor the body's end";
    EXPECT_EQ(model.JumpLine(2), 10) << "the last element as well";
    // An index past either end of the list is accepted and gives 0.
    EXPECT_EQ(model.JumpLine(3), 0);
    EXPECT_EQ(model.JumpLine(-1), 0);
}

TEST_F(PopupModel, ChoosingThePreselectedElementLeavesTheCaret)
{
    Load(kExample, OffsetOf("v;"));
    ASSERT_EQ(model.Preselect(), 3);
    EXPECT_EQ(model.JumpLine(3), 0);
    EXPECT_EQ(model.JumpLine(1), 2);
}

TEST_F(PopupModel, ElementShowingNothingJumpsToItsStart)
{
    Load("int a;\n#pragma once\n", 0);
    // The line feed at the end of the directive yields a third, empty element.
    ASSERT_EQ(model.Elements().size(), 3);
    EXPECT_EQ(model.DisplayText(2), "");
    EXPECT_EQ(model.JumpLine(2), 3);
}

// An empty source is a valid state: the calls return -1, 0 and an empty text, even for index 0,
// which doesn't exist.
TEST_F(PopupModel, NoElementsNothingToPreselectOrJumpTo)
{
    Load("", 0);
    EXPECT_EQ(model.Preselect(), -1);
    EXPECT_EQ(model.JumpLine(0), 0);
    EXPECT_EQ(model.DisplayText(0), "");
}

} // namespace
