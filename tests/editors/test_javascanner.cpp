// The Java declaration scanner of the code browser and the completion word list: what is
// listed, at which level, in which colour, and what Ctrl+Space offers.
#include "editors/codepopup.h"
#include "editors/javascanner.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// An element as a reader checks it: its source text with blanks compacted (comments kept),
// and the attributes the list draws it with.
struct Shown {
    QString text;
    bool bold = false;
    int level = 0;
    int color = CodeMarkColor::Default;
    QString suffix;

    // Compares all fields, so a field added to the struct counts in every expectation without
    // further work.
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this function by its name and argument type and uses it to print elements when
// a comparison fails. Just the attributes that differ from the defaults are printed. std::dec is
// needed because std::hex would otherwise stay set for the numbers that follow.
void PrintTo(const Shown &s, std::ostream *os)
{
    *os << "{\"" << s.text.toStdString() << "\"" << (s.bold ? " bold" : "") << " level " << s.level;
    if (s.color != CodeMarkColor::Default)
        *os << " color 0x" << std::hex << s.color << std::dec;
    if (!s.suffix.isEmpty())
        *os << " suffix \"" << s.suffix.toStdString() << "\"";
    *os << "}";
}

Shown Plain(const QString &text, int level) { return {text, false, level, 0, QString()}; }
Shown Bold(const QString &text, int level) { return {text, true, level, 0, QString()}; }
// The source text of such an element ends at its opening brace; the suffix stands for the body
// that was skipped. An initializer with a body gets "...};" instead, as its statement ends in a
// semicolon.
Shown Method(const QString &text, int level) { return {text, false, level, 0, "...}"}; }
Shown Initializer(const QString &text, int level) { return {text, false, level, 0, "...};"}; }
Shown Annotation(const QString &text, int level, int color)
{
    return {text, false, level, color, QString()};
}

// StartPos is the first character of an element and EndPos is one past its last, so their
// difference is the length. The range may hold line breaks and indentation; simplified() reduces
// these to single blanks, so the expected texts can be written on one line.
std::vector<Shown> Scan(const QString &text)
{
    std::vector<Shown> out;
    for (const TCodeMark &m : ScanJavaDeclarations(text))
        out.push_back({text.mid(m.StartPos, m.EndPos - m.StartPos).simplified(), m.Bold, m.Level,
                       m.Color, m.Suffix});
    return out;
}

} // namespace

TEST(JavaScanner, WorkedExampleGivesExactlyTheListedElements)
{
    const QString text = "package p;\n"
                         "import java.util.List;\n"
                         "\n"
                         "public class A {\n"
                         "    int x = 1;\n"
                         "    void f() { g(); }\n"
                         "}\n";
    // Level -1 is for what comes before the first type, 0 for the type and its closing brace, and
    // 1 for its members. The call g() is missing because the body of f is passed over.
    const std::vector<Shown> expected{
        Plain("package p;", -1),     Plain("import java.util.List;", -1),
        Bold("public class A {", 0), Plain("int x = 1;", 1),
        Method("void f() {", 1),     Bold("}", 0),
    };
    EXPECT_EQ(Scan(text), expected);
    // The method's body is skipped and remembered for the popup.
    const QList<TCodeMark> marks = ScanJavaDeclarations(text);
    ASSERT_EQ(marks.size(), 6);
    // The first "}" followed by a line break and another "}" is the brace that ends f, and adding
    // 1 gives the position just after it. BodyEnd is thus exclusive, like EndPos.
    EXPECT_EQ(marks[4].BodyEnd, text.indexOf("}\n}") + 1);
    EXPECT_EQ(CodeMarkDisplayText(text, marks[3]), "   int x = 1; ");
}

TEST(JavaScanner, EdgeCases)
{
    // An element starts where the one before it ended, so comments in between become part of its
    // text. Two cases need care when changing the scanner: constants without a semicolon run on
    // into the enum's closing brace and form one bold element with it, and "@interface" opens no
    // level, so its member stays at -1 and its closing brace is not listed.
    const struct Case {
        const char *name;
        const char *text;
        std::vector<Shown> expected;
    } cases[] = {
        {"an empty file gives nothing", "", {}},
        {"an annotation line before a method is its own green element",
         "class A {\n"
         "    @Override\n"
         "    public String toString() { return \"\"; }\n"
         "}\n",
         {Bold("class A {", 0), Annotation("@Override", 1, CodeMarkColor::Green),
          Method("public String toString() {", 1), Bold("}", 0)}},
        {"annotations before the first type are lime at level -1",
         "@Deprecated\n"
         "public class A {}\n",
         {Annotation("@Deprecated", -1, CodeMarkColor::Lime), Bold("public class A {", 0),
          Bold("}", 0)}},
        {"a string holding a brace does not close the class",
         "class A {\n"
         "    String s = \"}\";\n"
         "    int y;\n"
         "}\n",
         {Bold("class A {", 0), Plain("String s = \"}\";", 1), Plain("int y;", 1), Bold("}", 0)}},
        {"a nested enum is a bold type; its constants close it one level down",
         "class A {\n"
         "    enum Color { RED, GREEN }\n"
         "    int z;\n"
         "}\n",
         {Bold("class A {", 0), Bold("enum Color {", 1), Bold("RED, GREEN }", 1),
          Plain("int z;", 1), Bold("}", 0)}},
        {"enum constants ended by a semicolon are an element one level deeper",
         "class A {\n"
         "    enum Color { RED, GREEN; }\n"
         "}\n",
         {Bold("class A {", 0), Bold("enum Color {", 1), Plain("RED, GREEN;", 2), Bold("}", 1),
          Bold("}", 0)}},
        {"an anonymous class in a field initializer is one element",
         "class A {\n"
         "    Runnable r = new Runnable() {\n"
         "        public void run() { go(); }\n"
         "    };\n"
         "    int after;\n"
         "}\n",
         {Bold("class A {", 0), Initializer("Runnable r = new Runnable() {", 1),
          Plain("int after;", 1), Bold("}", 0)}},
        {"an abstract method and an interface",
         "interface I {\n"
         "    void run(int a);\n"
         "}\n",
         {Bold("interface I {", 0), Plain("void run(int a);", 1), Bold("}", 0)}},
        {"comments hide braces and keywords",
         "class A {\n"
         "    // class B {\n"
         "    /* } */ int v;\n"
         "}\n",
         {Bold("class A {", 0), Plain("// class B { /* } */ int v;", 1), Bold("}", 0)}},
        {"a top-level annotation type reads as an annotation line",
         "@interface Marker {\n"
         "    String value();\n"
         "}\n",
         {Annotation("@interface Marker {", -1, CodeMarkColor::Lime),
          Plain("String value();", -1)}},
        {"words holding class are no keywords",
         "class A {\n"
         "    int classes; Object subclass;\n"
         "}\n",
         {Bold("class A {", 0), Plain("int classes;", 1), Plain("Object subclass;", 1),
          Bold("}", 0)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Scan(QString::fromUtf8(c.text)), c.expected);
    }
}

TEST(JavaScanner, DocumentationCommentStartsItsSearchAfterTheSecondAsterisk)
{
    // "/**/" is not closed by its own end: the comment runs on to the next "*/".
    const QString text = "class A {\n"
                         "    /**/ int hidden; /* */ int shown;\n"
                         "}\n";
    EXPECT_EQ(Scan(text),
              (std::vector<Shown>{Bold("class A {", 0),
                                  Plain("/**/ int hidden; /* */ int shown;", 1), Bold("}", 0)}));
}

TEST(JavaScanner, UnbalancedTextNeverFails)
{
    // The texts break off within a body, a string, a comment or an annotation, or close more than
    // they open. No particular elements are expected; what counts is that the scan ends and that
    // each range lies in order within the source, since the callers cut text out by these
    // positions.
    for (const char *text : {"}}}}", "class", "class A { void f() {", "class A { String s = \"",
                             "/* open", "@", "class A { @", "{ = new X() {"}) {
        SCOPED_TRACE(text);
        const QString source = QString::fromUtf8(text);
        for (const TCodeMark &m : ScanJavaDeclarations(source)) {
            EXPECT_LE(m.StartPos, m.EndPos);
            EXPECT_LE(m.EndPos, source.size());
        }
    }
}

TEST(JavaCompletion, OffersTheCodesIdentifiersAndKeywordsThatFitTheWordTyped)
{
    const QString text = "class Counter {\n"
                         "    int counted; // countless in a comment\n"
                         "    String s = \"countdown in a string\";\n"
                         "    char q = 'c';\n"
                         "    long n = 0xC0FFEE;\n"
                         "    void f() { cou }\n"
                         "}\n";
    // The caret is put right behind "cou", so the prefix is 3 characters long. Only "counted"
    // fits: "Counter" differs in case, "countless" is in a comment, "countdown" is in a string,
    // and the unfinished "cou" is not offered to itself.
    const int caret = int(text.indexOf("cou }")) + 3;
    const TJavaCompletion c = JavaCompletionItems(text, caret);
    EXPECT_EQ(c.PrefixLength, 3);
    EXPECT_EQ(c.Items, QStringList{"counted"});

    // Nothing typed: every word, sorted, each once.
    const TJavaCompletion all = JavaCompletionItems(text, int(text.indexOf("cou }")));
    EXPECT_EQ(all.PrefixLength, 0);
    EXPECT_TRUE(all.Items.contains("Counter"));
    EXPECT_TRUE(all.Items.contains("while"));
    EXPECT_FALSE(all.Items.contains("countless"));
    // The letters of the number 0xC0FFEE must not be taken for an identifier, neither with the x
    // nor without it.
    EXPECT_FALSE(all.Items.contains("C0FFEE"));
    EXPECT_FALSE(all.Items.contains("xC0FFEE"));
    // Sorting a copy and removing its duplicates changes nothing if the list was already sorted
    // and free of repeats, so one comparison checks both. The sort is case-sensitive and puts
    // capitals before small letters.
    QStringList sorted = all.Items;
    sorted.sort();
    sorted.removeDuplicates();
    EXPECT_EQ(all.Items, sorted);

    // Case matters, as in Java.
    EXPECT_EQ(JavaCompletionItems("Counter x; co", 13).Items, (QStringList{"const", "continue"}));
}
