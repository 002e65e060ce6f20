// The QScintilla adapter the editor pages share: marks, change bars, caret, search and
// replace, highlighter attributes, completion and automatic indentation.
#include "editors/codeeditor.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerxml.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <bit>
#include <optional>

// Readable failure output for the values compared below.
void PrintTo(const QColor &c, std::ostream *os) { *os << c.name().toStdString(); }
// googletest finds PrintTo through the namespace of its argument, so this overload has to stand at
// global scope beside the type, outside the unnamed namespace below.
void PrintTo(const TGutterMark &m, std::ostream *os)
{
    *os << "{id " << m.id << ", line " << m.line << ", image " << m.imageIndex
        << (m.visible ? "" : ", hidden") << "}";
}

namespace {

// The lines are joined without a trailing break, so the editor shows exactly count lines; a final
// break would add an empty one and upset the tests that compare a state for every line.
QString NumberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines.join(QLatin1Char('\n'));
}

// googletest prints std::string as readable text, so a failed comparison shows both values.
std::string Str(const QString &s) { return s.toStdString(); }

class CodeEditorTest : public testing::Test {
protected:
    // Scintilla style state as drawn, not as the lexer object claims.
    long styleFore(int style) const
    {
        // Scintilla packs a colour with red in the lowest byte: 255 is pure red and 16711680,
        // which is 255 * 65536, is pure blue.
        return editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, style);
    }
    // QScintilla hands Qt's font weight to Scintilla negated, so SCI_STYLEGETBOLD says no.
    bool styleBold(int style) const
    {
        return -editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETWEIGHT, style) >= QFont::Bold;
    }
    QString styleFont(int style) const
    {
        char buf[256] = {};
        editor.SendScintilla(QsciScintillaBase::SCI_STYLEGETFONT, static_cast<unsigned long>(style),
                             static_cast<void *>(buf));
        return QString::fromLatin1(buf);
    }
    // 0-based character index of the selection start within its line.
    int selectionStartIndex() const
    {
        // QScintilla sets the four values to -1 when nothing is selected, so this helper returns
        // -1 in that case.
        int lineFrom, indexFrom, lineTo, indexTo;
        editor.getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        return indexFrom;
    }

    // googletest builds a new fixture for each test, so no marks, change bars or highlighter carry
    // over from one test to the next.
    TCodeEditor editor;
};

// --- Setup --------------------------------------------------------------------------------

TEST_F(CodeEditorTest, IsConfiguredForLargeFiles)
{
    using B = QsciScintillaBase;
    EXPECT_TRUE(editor.isUtf8());
    EXPECT_EQ(4, editor.tabWidth());
    EXPECT_EQ(QsciScintilla::WrapNone, editor.wrapMode());
    // setWrapMode resets the layout cache; the page cache must survive it.
    EXPECT_EQ(B::SC_CACHE_PAGE, editor.SendScintilla(B::SCI_GETLAYOUTCACHE));
    // Background styling needs a lexer to finish it.
    EXPECT_EQ(B::SC_IDLESTYLING_NONE, editor.SendScintilla(B::SCI_GETIDLESTYLING));
    // Idle styling has to follow the highlighter both ways: on when a lexer is set and off again
    // when it is removed, or the view would keep asking for styling that nothing completes.
    editor.setHighlighter(THighlighter::Cpp);
    EXPECT_EQ(B::SC_IDLESTYLING_ALL, editor.SendScintilla(B::SCI_GETIDLESTYLING));
    editor.setHighlighter(THighlighter::None);
    EXPECT_EQ(B::SC_IDLESTYLING_NONE, editor.SendScintilla(B::SCI_GETIDLESTYLING));
    EXPECT_TRUE(editor.marginSensitivity(TCodeEditor::MarksMargin));
    EXPECT_TRUE(editor.marginSensitivity(TCodeEditor::LineNumberMargin));
    EXPECT_GT(editor.marginWidth(TCodeEditor::FoldMargin), 0);
    EXPECT_EQ(editor.editorFont().family(), styleFont(0));
}

namespace {
// Counts the timer events delivered anywhere: a view that works while idle shows up as
// thousands where an idle one has a caret blink or two.
class TimerCounter : public QObject {
public:
    // A filter on the application object sees events before their receivers do, so timers of the
    // view, its viewport and its child objects are counted without knowing them.
    TimerCounter() { qApp->installEventFilter(this); }
    ~TimerCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        // Returning false passes the event on. Swallowing it would stop the very timers being
        // measured and make a busy editor look idle.
        return false;
    }
};
} // namespace

// Guards against a view that keeps rescheduling idle work. It runs with no lexer and with two
// different ones, since idle styling is switched by the highlighter, and each round uses a fresh
// view.
TEST_F(CodeEditorTest, AnIdleEditorDoesNoWork)
{
    for (THighlighter h : {THighlighter::None, THighlighter::Cpp, THighlighter::Xml}) {
        SCOPED_TRACE(int(h));
        TCodeEditor view;
        view.setHighlighter(h);
        view.resize(400, 300);
        view.show();
        view.setText(NumberedLines(50));
        // Typing and then saving leaves change bars in the margin, so the idle state is measured
        // on an edited document and not just on a freshly loaded one.
        QTest::keyClicks(view.viewport(), "abc");
        view.markSaved();
        QTest::qWait(200); // styling and painting settle
        // The counter is created after the settling wait, so the timers of the first styling and
        // painting are left out. The limit of 50 in half a second leaves room for caret blinks,
        // while a zero-interval timer would pass it many times over.
        TimerCounter timers;
        QTest::qWait(500);
        EXPECT_LT(timers.count, 50);
    }
}

TEST_F(CodeEditorTest, LineNumberMarginGrowsWithLineCountWithoutChangeBars)
{
    editor.setText(NumberedLines(10));
    const int narrow = editor.marginWidth(TCodeEditor::LineNumberMargin);
    // The number of digits goes from two to six, so the margin must widen. Loading text is not an
    // edit, hence a line in the middle has no change bar.
    editor.setText(NumberedLines(100000));
    EXPECT_GT(editor.marginWidth(TCodeEditor::LineNumberMargin), narrow);
    EXPECT_EQ(TLineChange::None, editor.lineChange(50000));
}

// --- Gutter marks -------------------------------------------------------------------------

TEST_F(CodeEditorTest, MarksFollowEditsAndKeepTheirOrder)
{
    editor.setText(NumberedLines(10));
    // addMark returns a positive id on success. The later line is marked first so that the order
    // of marks() can be told apart: it follows the order of adding, not the line numbers.
    const int late = editor.addMark(8, 21);
    const int early = editor.addMark(3, 25);
    ASSERT_GT(late, 0);
    ASSERT_GT(early, 0);

    // Two line bases meet here: insertAt, setSelection and markersAtLine count from 0, while the
    // mark methods count from 1. Two new lines at the top move the marks from 8 to 10 and from 3
    // to 5.
    editor.insertAt(QStringLiteral("a\nb\n"), 0, 0);
    EXPECT_EQ((QList<TGutterMark>{{late, 10, 21, true}, {early, 5, 25, true}}), editor.marks());

    // Replacing the text of a line must not drop its mark, as it would if the line were deleted
    // and inserted again.
    editor.replaceLine(5, QStringLiteral("über"));
    EXPECT_EQ(QList<int>{early}, editor.marksAt(5));
    EXPECT_TRUE(editor.hasMarkAt(10, 21));
    EXPECT_FALSE(editor.hasMarkAt(10, 25));

    editor.setSelection(0, 0, 2, 0); // the two inserted lines
    editor.removeSelectedText();
    EXPECT_EQ((QList<TGutterMark>{{late, 8, 21, true}, {early, 3, 25, true}}), editor.marks());

    // New text drops the marks from the list and the markers from the margin; both are checked
    // because they are held separately.
    editor.setText(NumberedLines(10));
    EXPECT_TRUE(editor.marks().isEmpty());
    EXPECT_EQ(0u, editor.markersAtLine(0));
}

TEST_F(CodeEditorTest, RemoveMarksWithImagesRemovesOnlyThoseImages)
{
    editor.setText(NumberedLines(10));
    const int breakpoint = editor.addMark(2, 21);
    editor.addMark(3, 25);
    editor.addMark(4, 34);
    editor.addMark(6, 25);
    editor.addMark(7, 25, false);

    EXPECT_EQ(4, editor.removeMarksWithImages({25, 34}));
    EXPECT_EQ((QList<TGutterMark>{{breakpoint, 2, 21, true}}), editor.marks());
    for (int line : {3, 4, 6, 7})
        EXPECT_EQ(0u, editor.markersAtLine(line - 1)) << "line " << line;
    EXPECT_NE(0u, editor.markersAtLine(1));

    // The image can be used again after its last mark is gone, so removal must leave its marker
    // ready to be set up anew.
    EXPECT_GT(editor.addMark(3, 25), 0);
    EXPECT_TRUE(editor.hasMarkAt(3, 25));
    EXPECT_NE(0u, editor.markersAtLine(2));
}

TEST_F(CodeEditorTest, SameImageSharesOneMarker)
{
    editor.setText(NumberedLines(5));
    for (int line = 1; line <= 3; ++line)
        editor.addMark(line, 21);
    editor.addMark(4, 25);
    // markersAtLine returns a bit mask with one bit per marker number. One set bit means one
    // marker, and equal masks on three lines mean that they share it.
    const unsigned first = editor.markersAtLine(0);
    EXPECT_EQ(1, std::popcount(first));
    EXPECT_EQ(first, editor.markersAtLine(1));
    EXPECT_EQ(first, editor.markersAtLine(2));
    EXPECT_NE(first, editor.markersAtLine(3));
}

TEST_F(CodeEditorTest, TooManyDistinctImagesFailSoftly)
{
    editor.setText(NumberedLines(5));
    int accepted = 0;
    // Forty distinct images cannot fit, because Scintilla has 32 marker numbers in total. Past the
    // limit addMark gives no positive id, and the size check below shows that a refused call
    // leaves no mark behind.
    for (int image = 100; image < 140; ++image) {
        if (editor.addMark(1 + image % 5, image) > 0)
            ++accepted;
    }
    EXPECT_EQ(TCodeEditor::maxImages(), accepted);
    EXPECT_EQ(accepted, editor.marks().size());

    // A marker whose image lost all its marks serves a new image.
    editor.removeMarksWithImages({100});
    // Image 100 was the first one accepted, so removing its marks frees one marker, and image 200
    // can take it although the table was full a moment ago.
    EXPECT_GT(editor.addMark(2, 200), 0);
    EXPECT_TRUE(editor.hasMarkAt(2, 200));

    // Change bars and folding keep their own markers.
    editor.insertAt(QStringLiteral("x"), 3, 0);
    EXPECT_EQ(TLineChange::Changed, editor.lineChange(4));
}

TEST_F(CodeEditorTest, GutterClickGivesOneBasedLine)
{
    editor.setText(NumberedLines(20));
    editor.resize(400, 300);
    editor.show();
    // The click positions come from the laid out window, so it has to be on screen before they are
    // computed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy spy(&editor, &TCodeEditor::gutterClicked);

    // Line index 2 is the third line, which the signal reports as 3. Half a text height is added
    // so that the click hits the middle of the row and not its border.
    const long lineStart = editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 2);
    const int y = editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0, lineStart)
                  + editor.textHeight(2) / 2;
    // The arithmetic relies on the marks margin being leftmost with the line numbers right after
    // it. Changing the margin order means changing both positions.
    const int marksX = editor.marginWidth(TCodeEditor::MarksMargin) / 2;
    const int numbersX = editor.marginWidth(TCodeEditor::MarksMargin)
                         + editor.marginWidth(TCodeEditor::LineNumberMargin) / 2;

    for (int x : {marksX, numbersX}) {
        // Clearing the spy makes entry 0 belong to the click of this round.
        spy.clear();
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, Qt::ControlModifier, QPoint(x, y));
        ASSERT_EQ(1, spy.count()) << "x " << x;
        EXPECT_EQ(3, spy.at(0).at(0).toInt());
        EXPECT_TRUE(spy.at(0).at(1).value<Qt::KeyboardModifiers>() & Qt::ControlModifier);
    }

    spy.clear();
    // This point lies in the text area to the right of the margins, where a click must place the
    // caret and emit nothing.
    QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, QPoint(numbersX + 150, y));
    EXPECT_EQ(0, spy.count());
}

// --- Change bars --------------------------------------------------------------------------

TEST_F(CodeEditorTest, ChangeBarsTrackEditsAndSaves)
{
    editor.setText(NumberedLines(6));
    // Reads the state of each line from 1 to lineCount(), so the expected lists also check how
    // many lines there are.
    const auto states = [this] {
        QList<TLineChange> all;
        for (int line = 1; line <= editor.lineCount(); ++line)
            all << editor.lineChange(line);
        return all;
    };
    using C = TLineChange;

    editor.insertAt(QStringLiteral("X"), 2, 3);
    EXPECT_EQ((QList<C>{C::None, C::None, C::Changed, C::None, C::None, C::None}), states());

    editor.markSaved();
    EXPECT_EQ((QList<C>{C::None, C::None, C::Saved, C::None, C::None, C::None}), states());

    // Whole lines inserted at a line start leave the line they push down unmarked.
    editor.insertAt(QStringLiteral("new\n"), 0, 0);
    editor.insertAt(QStringLiteral("Y"), 3, 0);
    EXPECT_EQ((QList<C>{C::Changed, C::None, C::None, C::Changed, C::None, C::None, C::None}),
              states());

    // A break typed inside a line changes both halves.
    editor.insertAt(QStringLiteral("\n"), 5, 2);
    EXPECT_EQ((QList<C>{C::Changed, C::None, C::None, C::Changed, C::None, C::Changed, C::Changed,
                        C::None}),
              states());

    // Loading a text starts a new history: neither Changed nor Saved may survive from the old
    // document.
    editor.setText(NumberedLines(3));
    EXPECT_EQ((QList<C>{C::None, C::None, C::None}), states());
}

// --- Caret --------------------------------------------------------------------------------

TEST_F(CodeEditorTest, CaretUsesDisplayColumns)
{
    editor.setText(QStringLiteral("\tab\näx"));
    struct {
        int line, column;
        int index; // character index the caret lands on
        const char *label;
    } cases[] = {
        {1, 1, 0, "1: 1"},
        {1, 6, 2, "1: 6"}, // past a tab to the next stop
        {2, 2, 1, "2: 2"}, // a two-byte character is one column
        {9, 99, 2, "2: 3"}, // clamped to the last line's end
    };
    // The label is compared as well as the index, so the way back from character index to display
    // column is tested with the same rows.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        editor.setCaret(c.line, c.column);
        int line, index;
        editor.getCursorPosition(&line, &index);
        EXPECT_EQ(c.index, index);
        EXPECT_EQ(c.label, Str(editor.caretLabel()));
    }
    editor.setCaret(2, 2);
    EXPECT_EQ("2:2", Str(editor.caretLabel(QStringLiteral(":"))));
}

TEST_F(CodeEditorTest, CaretMovedSignalsCaretChanges)
{
    editor.setText(NumberedLines(5));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    QSignalSpy spy(&editor, &TCodeEditor::caretMoved);
    editor.setCaret(4, 3);
    // The signal may come during setCaret or later from the event loop. wait() looks for a further
    // emission, so it must be skipped when one has already arrived.
    EXPECT_TRUE(spy.count() > 0 || spy.wait(2000));
}

// --- Search and replace -------------------------------------------------------------------

struct SearchCase {
    const char *name;
    QString text;
    int caretColumn; // on line 1; no selection
    QString find;
    QString replacement;
    TSearchOptions options;
    // Without ReplaceAll this is 1 for a hit and 0 for none; with it, the number of replacements
    // made.
    int expectedCount;
    QString expectedText;
    QString expectedSelection;
    int expectedSelectionStart; // character index on line 1, -1 when nothing is selected
    // The default lets the rows leave this field out; ReadOnlyReplacesNothing is the one that sets
    // it.
    bool readOnly = false;
};

void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }

// CodeEditorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base and make the class
// ambiguous.
class SearchReplaceTest : public CodeEditorTest, public testing::WithParamInterface<SearchCase> {};

using O = TSearchOption;

// Text and selection are both checked because a search must leave the text alone but select its
// hit, while a replacement must select the new text and not the old range.
TEST_P(SearchReplaceTest, FindsReplacesAndSelects)
{
    const SearchCase &c = GetParam();
    editor.setText(c.text);
    editor.setCaret(1, c.caretColumn);
    editor.setReadOnly(c.readOnly);

    EXPECT_EQ(c.expectedCount, editor.searchReplace(c.find, c.replacement, c.options));
    EXPECT_EQ(Str(c.expectedText), Str(editor.text()));
    EXPECT_EQ(Str(c.expectedSelection), Str(editor.selectedText()));
    // Rows without a hit give -1 and skip this check; the comparison with an empty selectedText()
    // covers them.
    if (c.expectedSelectionStart >= 0) {
        EXPECT_EQ(c.expectedSelectionStart, selectionStartIndex());
    }
}

// Caret columns count from 1 and selection starts from 0. In ForwardFromCaret column 2 is index 1,
// past the start of the first "abc", so the hit is at 4. In BackwardsFromCaret column 8 is index
// 7, where the second "abc" ends, and a hit that ends at the caret counts. ReplaceAll selects the
// last replacement in search direction: index 10 forward, 0 backwards. It goes on after the
// inserted text, so "aa" with "a" to "aa" stops at "aaaa".
const SearchCase kSearchCases[] = {
    {"ForwardFromCaret", "abc abc abc", 2, "abc", "", {}, 1, "abc abc abc", "abc", 4},
    {"ForwardStopsAtEnd", "abc abc abc", 10, "abc", "", {}, 0, "abc abc abc", "", -1},
    {"BackwardsFromCaret", "abc abc abc", 8, "abc", "", O::Backwards, 1, "abc abc abc", "abc", 4},
    {"EntireScopeStartsAtStart", "abc abc abc", 10, "abc", "", O::EntireScope, 1, "abc abc abc",
     "abc", 0},
    {"EntireScopeBackwardsStartsAtEnd", "abc abc abc", 1, "abc", "", O::EntireScope | O::Backwards,
     1, "abc abc abc", "abc", 8},
    {"IgnoresCaseByDefault", "Abc abc", 1, "abc", "", O::EntireScope, 1, "Abc abc", "Abc", 0},
    {"MatchCase", "Abc abc", 1, "abc", "", O::EntireScope | O::MatchCase, 1, "Abc abc", "abc", 4},
    {"IgnoresCaseBeyondAscii", "ÜBER über", 1, "über", "", O::EntireScope, 1, "ÜBER über", "ÜBER",
     0},
    {"MultibyteSelection", "Grüße, Grüße", 5, "ße", "", {}, 1, "Grüße, Grüße", "ße", 10},
    // Outside the Basic Multilingual Plane one character is two UTF-16 units and four bytes.
    {"AfterSurrogatePair", "😀 ab 😀 ab", 1, "ab", "", O::EntireScope | O::Backwards, 1, "😀 ab 😀 ab",
     "ab", 7},
    {"ReplaceFirstHitOnly", "a.b.c", 1, ".", "--", O::EntireScope | O::Replace, 1, "a--b.c", "--",
     1},
    {"ReplacementIsExact", "HELLO hello", 1, "hello", "Bye", O::EntireScope | O::Replace, 1,
     "Bye hello", "Bye", 0},
    {"ReplaceAllCounts", "x y x y x", 1, "x", "zz", O::EntireScope | O::ReplaceAll, 3,
     "zz y zz y zz", "zz", 10},
    {"ReplaceAllFromCaretOnward", "x y x y x", 4, "x", "zz", O::ReplaceAll, 2, "x y zz y zz", "zz",
     9},
    {"ReplaceAllBackwards", "x y x y x", 6, "x", "zz", O::ReplaceAll | O::Backwards, 2,
     "zz y zz y x", "zz", 0},
    {"ReplaceAllNoHit", "x y x", 1, "q", "zz", O::EntireScope | O::ReplaceAll, 0, "x y x", "", -1},
    {"ReplaceAllReplacementContainsText", "aa", 1, "a", "aa", O::EntireScope | O::ReplaceAll, 2,
     "aaaa", "aa", 2},
    {"ReplaceAllMultibyte", "Grüße über", 1, "ü", "ue", O::EntireScope | O::ReplaceAll, 2,
     "Grueße ueber", "ue", 7},
    {"ReplaceAllAroundSurrogatePairs", "😀a😀a", 1, "a", "bc", O::EntireScope | O::ReplaceAll, 2,
     "😀bc😀bc", "bc", 4},
    {"ReadOnlyReplacesNothing", "x y", 1, "x", "z", O::EntireScope | O::ReplaceAll, 0, "x y", "",
     -1, true},
    {"EmptyTextFindsNothing", "x y", 1, "", "z", O::EntireScope, 0, "x y", "", -1},
};

INSTANTIATE_TEST_SUITE_P(Cases, SearchReplaceTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CodeEditorTest, SecondSearchContinuesAfterFirstHit)
{
    editor.setText(QStringLiteral("find me\nand find\nme find"));
    editor.setCaret(3, 8);
    EXPECT_EQ(1, editor.searchReplace("find", "", O::EntireScope));
    EXPECT_EQ(1, editor.caretLine());
    // In "and find" the hit covers indexes 4 to 7, so the caret stands at column 9; in "me find"
    // it ends at column 8. Standing behind the hit is what keeps the next search from finding it
    // again.
    const int expected[][2] = {{2, 9}, {3, 8}}; // caret after each further hit
    for (const auto &hit : expected) {
        EXPECT_EQ(1, editor.searchReplace("find", "", {}));
        EXPECT_EQ(hit[0], editor.caretLine());
        EXPECT_EQ(hit[1], editor.caretColumn());
    }
    EXPECT_EQ(0, editor.searchReplace("find", "", {}));
}

TEST_F(CodeEditorTest, ReplaceAllIsOneUndoStep)
{
    editor.setText(QStringLiteral("a a a"));
    EXPECT_EQ(3, editor.searchReplace("a", "b", O::EntireScope | O::ReplaceAll));
    // A single undo must bring back the three replacements together, so they have to be grouped
    // into one undo action.
    editor.undo();
    EXPECT_EQ("a a a", Str(editor.text()));
}

// --- Highlighters -------------------------------------------------------------------------

struct AttrCase {
    const char *name;
    QString before; // applied first, empty for none
    // Five fields joined by dashes: foreground, background, bold, italic, underlined. Colours have
    // red in the lowest byte, so 65535 is red plus green, which is yellow.
    QString attr;
    std::optional<QColor> foreground; // nullopt: the lexer's default
    std::optional<QColor> background;
    bool bold, italic, underlined;
};

void PrintTo(const AttrCase &c, std::ostream *os) { *os << c.name; }

class ApplyAttrTest : public testing::TestWithParam<AttrCase> {};

TEST_P(ApplyAttrTest, SetsColoursAndFontStyle)
{
    const AttrCase &c = GetParam();
    QsciLexerCPP lexer;
    const int style = QsciLexerCPP::DoubleQuotedString;
    // Gives the style a known state first, so a row can show whether the second string resets it
    // or leaves it alone.
    if (!c.before.isEmpty())
        TCodeEditor::ApplyAttr(c.before, &lexer, style);
    TCodeEditor::ApplyAttr(c.attr, &lexer, style);

    EXPECT_EQ(c.foreground.value_or(lexer.defaultColor(style)), lexer.color(style));
    EXPECT_EQ(c.background.value_or(lexer.defaultPaper(style)), lexer.paper(style));
    EXPECT_EQ(c.bold, lexer.font(style).bold());
    EXPECT_EQ(c.italic, lexer.font(style).italic());
    EXPECT_EQ(c.underlined, lexer.font(style).underline());
}

// 536870911 stands for no colour and brings back the lexer's default, while 0 is plain black and
// must not be taken for unset. A string of three fields is ignored as a whole: the red, black and
// bold set before remain.
const AttrCase kAttrCases[] = {
    {"RedBoldUnderlinedNoBackground", "", "255-536870911-1-0-1", QColor(255, 0, 0), std::nullopt,
     true, false, true},
    {"BlueOnYellowItalic", "", "16711680-65535-0-1-0", QColor(0, 0, 255), QColor(255, 255, 0),
     false, true, false},
    {"NoColourRestoresDefaults", "255-65535-1-1-1", "536870911-536870911-0-0-0", std::nullopt,
     std::nullopt, false, false, false},
    {"BlackIsAColour", "", "0-0-0-0-0", QColor(0, 0, 0), QColor(0, 0, 0), false, false, false},
    {"TooFewFieldsChangeNothing", "255-0-1-0-0", "65280-65280-0", QColor(255, 0, 0),
     QColor(0, 0, 0), true, false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ApplyAttrTest, testing::ValuesIn(kAttrCases),
                         [](const testing::TestParamInfo<AttrCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(CodeEditorTest, SwitchingHighlightersKeepsAppliedAttributes)
{
    const int stringStyle = QsciLexerCPP::DoubleQuotedString;
    ASSERT_TRUE(TCodeEditor::StringStyles(THighlighter::Cpp).contains(stringStyle));
    // The attribute is applied before the highlighter is first chosen, so it has to be kept until
    // that lexer becomes active.
    editor.applyAttr(THighlighter::Cpp, TAttrRole::String, QStringLiteral("255-536870911-1-0-0"));
    editor.setHighlighter(THighlighter::Cpp);
    QsciLexer *cpp = editor.lexer();
    ASSERT_NE(nullptr, cpp);
    EXPECT_EQ(255, styleFore(stringStyle));
    EXPECT_TRUE(styleBold(stringStyle));

    editor.setHighlighter(THighlighter::Xml);
    EXPECT_NE(nullptr, qobject_cast<QsciLexerXML *>(editor.lexer()));
    // Style numbers are shared between lexers with different meanings, so the colour set for C++
    // strings must not show through at the same number in XML.
    EXPECT_NE(255, styleFore(stringStyle));

    editor.setHighlighter(THighlighter::Cpp);
    // Switching back gives the same lexer object, which is how the attributes last through the
    // change.
    EXPECT_EQ(cpp, editor.lexer());
    EXPECT_EQ(255, styleFore(stringStyle));
    EXPECT_TRUE(styleBold(stringStyle));
    EXPECT_EQ(editor.editorFont().family(), styleFont(stringStyle));
    // No attribute was applied to the comment style, so this shows that the editor font also
    // reaches untouched styles and replaces the lexer's own default font.
    EXPECT_EQ(editor.editorFont().family(), styleFont(QsciLexerCPP::Comment));

    editor.setHighlighter(THighlighter::None);
    EXPECT_EQ(nullptr, editor.lexer());
    EXPECT_EQ(editor.editorFont().family(), styleFont(0));
    // Removing the lexer resets the styles, and the line number margin must get the editor font
    // back as well as the text.
    EXPECT_EQ(editor.editorFont().family(), styleFont(QsciScintillaBase::STYLE_LINENUMBER));
}

TEST_F(CodeEditorTest, ApplyAttrToStylesUsesCurrentLexer)
{
    // applyAttrToStyles takes no highlighter and works on the lexer in use, so the XML lexer must
    // be set before the call.
    editor.setHighlighter(THighlighter::Xml);
    editor.applyAttrToStyles(QStringLiteral("16711680-536870911-0-0-0"),
                             TCodeEditor::TagStyles(THighlighter::Xml));
    for (int style : TCodeEditor::TagStyles(THighlighter::Xml))
        EXPECT_EQ(16711680, styleFore(style)) << "style " << style;
}

TEST(CodeEditorTables, RolesOfOneHighlighterDoNotOverlap)
{
    const TAttrRole roles[] = {TAttrRole::String, TAttrRole::Keyword, TAttrRole::Comment,
                               TAttrRole::Tag, TAttrRole::Script};
    for (THighlighter h : {THighlighter::Cpp, THighlighter::Java, THighlighter::Html,
                           THighlighter::Xml, THighlighter::Css, THighlighter::Sql}) {
        // Starts empty for each highlighter, because a style number has a meaning only within one
        // lexer. A style listed under two roles would take the attributes of whichever role was
        // applied last.
        QList<int> seen;
        for (TAttrRole role : roles) {
            for (int style : TCodeEditor::StylesForRole(h, role)) {
                EXPECT_FALSE(seen.contains(style))
                    << "highlighter " << int(h) << " style " << style << " in two roles";
                seen << style;
            }
        }
        EXPECT_FALSE(TCodeEditor::CommentStyles(h).isEmpty()) << int(h);
    }
    EXPECT_EQ("xmlhtml_attr", Str(TCodeEditor::AttrSettingKey(TAttrRole::Tag)));
}

// --- Completion ---------------------------------------------------------------------------

TEST_F(CodeEditorTest, ChosenCompletionReplacesTypedPrefix)
{
    struct {
        QString text;
        // Characters before the caret that the choice replaces. "grü" is 3 characters but 4 bytes
        // in UTF-8, so removing 3 bytes would cut "ü" in half; 0 replaces nothing and just
        // inserts.
        int prefix;
        QString choice;
        QString expected;
    } cases[] = {
        {"System.out.pri", 3, "println", "System.out.println"},
        {"x = grü", 3, "grüße", "x = grüße"},
        {"call ", 0, "run", "call run"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Str(c.text));
        editor.setText(c.text);
        // The column is past the end and gets clamped, which puts the caret behind the last
        // character.
        editor.setCaret(1, 1000);
        QSignalSpy spy(&editor, &TCodeEditor::completionChosen);
        editor.showCompletion({"print", "grün", "println", "grüße", "run"}, c.prefix);
        ASSERT_TRUE(editor.isListActive());
        // Selects the entry by its text and then accepts it, as choosing it from the list would.
        // The temporary UTF-8 bytes live until the end of this statement, long enough for the
        // call.
        editor.SendScintilla(QsciScintillaBase::SCI_AUTOCSELECT, c.choice.toUtf8().constData());
        editor.SendScintilla(QsciScintillaBase::SCI_AUTOCCOMPLETE);
        EXPECT_EQ(Str(c.expected), Str(editor.text()));
        ASSERT_EQ(1, spy.count());
        EXPECT_EQ(Str(c.choice), Str(spy.at(0).at(0).toString()));
    }
}

// --- Automatic indentation ----------------------------------------------------------------

TEST_F(CodeEditorTest, AutoIndentAfterEnterIsOneUndoStep)
{
    editor.setText(QStringLiteral("        foo();\n   x  \nend"));
    editor.setCaret(2, 1);
    editor.autoIndentAfterEnter();
    EXPECT_EQ("\t\tx", Str(editor.lineText(2)));
    EXPECT_EQ(2, editor.caretLine());
    EXPECT_EQ(9, editor.caretColumn());
    editor.undo();
    EXPECT_EQ("   x  ", Str(editor.lineText(2)));
}

TEST_F(CodeEditorTest, AutoIndentAfterTypedEnter)
{
    editor.setText(QStringLiteral("\t  call();"));
    editor.setCaret(1, 1000);
    // Makes the same break as the Enter key, and the indentation is then computed for the new
    // empty line. Tab plus two spaces gives column 4 + 2 + 1 = 7.
    editor.SendScintilla(QsciScintillaBase::SCI_NEWLINE);
    editor.autoIndentAfterEnter();
    EXPECT_EQ("\t  call();\n\t  ", Str(editor.text()));
    EXPECT_EQ(7, editor.caretColumn());
    // The indentation is an undo step of its own: one undo takes it back and leaves the line break
    // in place.
    editor.undo();
    EXPECT_EQ("\t  call();\n", Str(editor.text()));
}

} // namespace
