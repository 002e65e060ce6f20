// The code browser popup over a real editor: what the list shows, which row is preselected,
// and where Enter, a click or Escape leave the editor's caret.
#include "editors/FrmCodePopup.h"
#include "editors/codeeditor.h"
#include "editors/cppscanner.h"
#include "modeltools.h"

#include <QApplication>
#include <QFont>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The rows and caret positions in the tests below rely on these line numbers, so adding or
// removing a line here means changing them too.
const QString kSource = QStringLiteral("#include <stdio.h>\n" // 1
                                       "class A {\n" // 2
                                       "public:\n" // 3
                                       "int v;\n" // 4
                                       "void f()\n" // 5
                                       "{\n" // 6
                                       "  g();\n" // 7
                                       "}\n" // 8
                                       "};\n" // 9
                                       "// the entry\n" // 10
                                       "int main()\n" // 11
                                       "{\n" // 12
                                       "  return 0;\n" // 13
                                       "}\n"); // 14
// Rows: 0 directive, 1 class A, 2 public:, 3 int v;, 4 void f(), 5 };, 6 int main().
constexpr int kRows = 7;

class CodePopupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Place derives the popup's geometry from this window, so the rectangle expected in the
        // first test depends on these numbers.
        window.setGeometry(100, 80, 900, 700);
        // The window is the parent of both widgets and deletes them when the fixture goes; the raw
        // pointers do not own them.
        button = new QPushButton(&window);
        editor = new TCodeEditor(&window);
        editor->move(0, 30);
        window.show();
    }

    // As the C/C++ page opens it, with the caret at line:column.
    TPopupForm *Open(const QString &text, int line, int column)
    {
        editor->setText(text);
        editor->setCaret(line, column);
        // Created without a parent. After a modal run it deletes itself, so tests watch it through
        // a QPointer; a test that doesn't run it holds it in a unique_ptr instead.
        auto *popup = new TPopupForm;
        // The order matters: Prepare clears the list and takes the text and caret offset,
        // AddElements hands over the scanned declarations, and the rows appear in the view when
        // Place is called.
        popup->Prepare(editor->text(), editor, false, TPopupForm::CaretOffsetOf(editor));
        popup->AddElements(ScanCppDeclarations(editor->text()));
        popup->Place(button);
        return popup;
    }

    // Shows the popup modally, as the page does, and acts on it once it is open. A popup
    // still open after five seconds is rejected, so a broken key path fails instead of hanging.
    static void RunModal(TPopupForm *popup, const std::function<void(TPopupForm *)> &act)
    {
        // exec() blocks, so the action is queued beforehand and runs once the popup's event loop
        // starts. With the popup as context, Qt drops a pending timer when the popup is destroyed,
        // so the five-second one cannot reach a dead object.
        QTimer::singleShot(0, popup, [popup, act] { act(popup); });
        QTimer::singleShot(5000, popup, [popup] { popup->reject(); });
        popup->exec();
    }

    static void Choose(TPopupForm *popup, int row)
    {
        // Moves the current row without accepting it; the jump needs a key press or a click
        // afterwards.
        popup->dgElements->setCurrentIndex(popup->dgElements->model()->index(row, 0));
    }

    std::pair<int, int> Caret() const { return {editor->caretLine(), editor->caretColumn()}; }

    QWidget window;
    QPushButton *button = nullptr;
    TCodeEditor *editor = nullptr;
};

TEST_F(CodePopupTest, PlaceFillsTheListOverTheAnchorsWindowAndPreselectsTheCaretsElement)
{
    std::unique_ptr<TPopupForm> popup(Open(kSource, 4, 3)); // inside "int v;"
    // The window is at 100, 80 with size 900 by 700. The popup sits 50 further right and 40
    // further down, 100 narrower and 60 less high.
    EXPECT_EQ(popup->geometry(), QRect(150, 120, 800, 640));

    const QAbstractItemModel *list = popup->dgElements->model();
    ASSERT_EQ(list->rowCount(), kRows);
    for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(row);
        const QModelIndex index = list->index(row, 0);
        const TCodeMark &e = popup->Model().Elements()[row];
        EXPECT_EQ(index.data().toString(), popup->Model().DisplayText(row));
        EXPECT_EQ(index.data(Qt::FontRole).value<QFont>().bold(), e.Bold);
    }
    // A routine's body is folded to dots, and members of the class are indented by three spaces
    // although the source has none.
    EXPECT_EQ(list->index(6, 0).data().toString(), "int main() { ...}");
    EXPECT_EQ(list->index(2, 0).data().toString(), "   public: ");
    EXPECT_EQ(list->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0x80, 0));
    EXPECT_FALSE(list->index(3, 0).data(Qt::ForegroundRole).isValid()) << "the palette's colour";

    EXPECT_EQ(popup->Model().Preselected(), 3);
    EXPECT_EQ(popup->dgElements->currentIndex().row(), 3);
}

TEST_F(CodePopupTest, EnterJumpsToTheChosenRoutinesHeaderAndThePopupGoesAway)
{
    // A QPointer turns null when its object is deleted, which is how the test sees that the popup
    // is gone once the modal run ends.
    QPointer<TPopupForm> popup = Open(kSource, 1, 1);
    RunModal(popup, [](TPopupForm *p) {
        EXPECT_TRUE(p->isVisible());
        Choose(p, 4);
        QTest::keyClick(p->dgElements, Qt::Key_Return);
    });
    EXPECT_EQ(Caret(), std::make_pair(5, 1)) << "void f(), not its body's end";
    EXPECT_TRUE(popup.isNull());

    popup = Open(kSource, 1, 1);
    RunModal(popup, [](TPopupForm *p) {
        Choose(p, kRows - 1);
        // Key_Enter is the key on the numeric keypad and Key_Return the main one; both have to
        // accept the row.
        QTest::keyClick(p->dgElements, Qt::Key_Enter);
    });
    EXPECT_EQ(Caret(), std::make_pair(11, 1)) << "the last row: below its comment";
}

TEST_F(CodePopupTest, ClickOnARowJumpsToIt)
{
    QPointer<TPopupForm> popup = Open(kSource, 14, 1);
    RunModal(popup, [](TPopupForm *p) {
        // visualRect gives viewport coordinates, so the click has to be sent to the viewport and
        // not to the list widget itself.
        const QRect row = p->dgElements->visualRect(p->dgElements->model()->index(1, 0));
        QTest::mouseClick(p->dgElements->viewport(), Qt::LeftButton, {}, row.center());
    });
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    EXPECT_TRUE(popup.isNull());
}

TEST_F(CodePopupTest, EscapeLeavesTheCaretEvenAfterTheSelectionMoved)
{
    QPointer<TPopupForm> popup = Open(kSource, 7, 3);
    RunModal(popup, [](TPopupForm *p) {
        QTest::keyClick(p->dgElements, Qt::Key_Down);
        QTest::keyClick(p->dgElements, Qt::Key_Down);
        QTest::keyClick(p->dgElements, Qt::Key_Escape);
    });
    EXPECT_EQ(Caret(), std::make_pair(7, 3));
    EXPECT_TRUE(popup.isNull());
}

TEST_F(CodePopupTest, ChoosingThePreselectedRowLeavesTheCaret)
{
    RunModal(Open(kSource, 7, 3), [](TPopupForm *p) {
        ASSERT_EQ(p->dgElements->currentIndex().row(), 4);
        QTest::keyClick(p->dgElements, Qt::Key_Return);
    });
    EXPECT_EQ(Caret(), std::make_pair(7, 3));
}

TEST_F(CodePopupTest, CaretInTheLastElementPreselectsNothingAndEnterThenMovesNothing)
{
    RunModal(Open(kSource, 13, 5), [](TPopupForm *p) {
        EXPECT_FALSE(p->dgElements->currentIndex().isValid());
        QTest::keyClick(p->dgElements, Qt::Key_Return);
    });
    EXPECT_EQ(Caret(), std::make_pair(13, 5));
}

TEST_F(CodePopupTest, EmptyTextShowsAnEmptyList)
{
    RunModal(Open("", 1, 1), [](TPopupForm *p) {
        EXPECT_EQ(p->dgElements->model()->rowCount(), 0);
        // With no rows there is nothing to accept, but the key must still end the modal run before
        // the timeout does.
        QTest::keyClick(p->dgElements, Qt::Key_Return);
    });
    EXPECT_EQ(Caret(), std::make_pair(1, 1));
}

// Scintilla counts UTF-8 bytes; the popup counts characters of the editor's text.
TEST_F(CodePopupTest, CaretOffsetCountsCharactersOfTheEditorsText)
{
    editor->setText(QStringLiteral("\u00e4\u20ac\U0001F600 x\r\nab|c\nd"));
    // In the literal above the bar is at index 10, the emoji taking two QChars and the line break
    // two. Counted in UTF-8 bytes it would be 15.
    const int bar = int(editor->text().indexOf('|'));
    editor->setCaret(2, 3);
    EXPECT_EQ(TPopupForm::CaretOffsetOf(editor), bar);
    // A selection made backwards still starts at its first character.
    editor->setSelection(2, 1, 0, 2);
    EXPECT_EQ(TPopupForm::CaretOffsetOf(editor), 2);
    EXPECT_EQ(TPopupForm::CaretOffsetOf(nullptr), 0);
}

// Qt's model tester watches the list while the popup is prepared, filled and filled again
// for another text, as a page reuses nothing but a popup may be prepared twice.
TEST_F(CodePopupTest, TheListModelKeepsQtsRulesWhenPreparedFilledAndRefilled)
{
    std::unique_ptr<TPopupForm> popup(new TPopupForm);
    QAbstractItemModel *list = popup->dgElements->model();
    // Declared after the popup, so it is destroyed first and does not outlive the model it
    // watches.
    TModelChecker checker(list);
    auto fill = [&](const QString &text, int line, int column) {
        editor->setText(text);
        editor->setCaret(line, column);
        popup->Prepare(editor->text(), editor, false, TPopupForm::CaretOffsetOf(editor));
        // On a second fill this also shows that Prepare removes the rows of the previous text
        // instead of leaving them until Place.
        EXPECT_EQ(list->rowCount(), 0) << "rows before Place";
        popup->AddElements(ScanCppDeclarations(editor->text()));
        EXPECT_EQ(list->rowCount(), 0) << "rows before Place";
        popup->Place(button);
    };

    fill(kSource, 4, 3);
    EXPECT_TRUE(sameRows({"#include <stdio.h> ", "class A { ", "   public: ", "   int v; ",
                          "   void f() { ...}", "}; ", "int main() { ...}"},
                         columnTexts(list)));
    EXPECT_EQ(popup->dgElements->currentIndex().row(), 3);
    // The new text has fewer rows than the old current row, so a selection kept from before would
    // point past the end.
    fill("int a;\nvoid f()\n{\n}\n", 1, 1);
    EXPECT_TRUE(sameRows({"int a; ", "void f() { ...}"}, columnTexts(list)));
    EXPECT_FALSE(popup->dgElements->currentIndex().isValid()) << "no row of the old text";
    fill("", 1, 1);
    EXPECT_EQ(list->rowCount(), 0);

    // Asked last, so that it covers the changes of all three fills, including the one that empties
    // the list.
    EXPECT_TRUE(checker.KeptTheRules());
}

} // namespace
