// The output grid: rows far down a long output are where the scroll bar, the keys, the mouse
// and the painting say they are.
#include "gui/outputgrid.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>

namespace {

class RowsModel : public QAbstractTableModel {
public:
    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == 1)
            return QStringLiteral("row %1").arg(index.row());
        return {};
    }
    void grow(int rows)
    {
        beginInsertRows({}, m_rows, m_rows + rows - 1);
        m_rows += rows;
        endInsertRows();
    }
    void clear()
    {
        beginResetModel();
        m_rows = 0;
        endResetModel();
    }

private:
    int m_rows = 0;
};

class OutputGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        grid = std::make_unique<TOutputGrid>();
        grid->setModel(&model);
        grid->setRowHeight(20);
        grid->resize(400, 20 * 10 + 2 * grid->frameWidth());
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }
    int rowAt(int screenRow) const { return grid->indexAt(QPoint(100, screenRow * 20 + 10)).row(); }

    RowsModel model;
    std::unique_ptr<TOutputGrid> grid;
};

// Output arrives in pieces while the view follows the end, as the build panel does.
TEST_F(OutputGridTest, FollowingTheEndShowsTheLastRows)
{
    for (int i = 0; i < 10; ++i) {
        model.grow(10000);
        grid->scrollToBottom();
        EXPECT_EQ(rowAt(9), model.rowCount() - 1);
    }
    EXPECT_EQ(grid->topRow(), 100000 - 10);
    EXPECT_EQ(rowAt(10), -1) << "nothing below the last row";
    // A reset leaves no row on screen and no range to scroll.
    model.clear();
    QApplication::processEvents();
    EXPECT_EQ(grid->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(rowAt(0), -1);
}

TEST_F(OutputGridTest, KeysMoveTheCurrentRow)
{
    model.grow(1000);
    const struct {
        int from;
        Qt::Key key;
        int to;
    } cases[] = {
        {5, Qt::Key_Down, 6},         {5, Qt::Key_Up, 4},         {0, Qt::Key_Up, 0},
        {999, Qt::Key_Down, 999},     {20, Qt::Key_PageDown, 30}, {20, Qt::Key_PageUp, 10},
        {995, Qt::Key_PageDown, 999}, {500, Qt::Key_Home, 0},     {500, Qt::Key_End, 999},
    };
    grid->setFocus();
    for (const auto &c : cases) {
        grid->selectRow(c.from);
        QTest::keyClick(grid.get(), c.key);
        EXPECT_EQ(grid->currentIndex().row(), c.to) << c.from << " key " << c.key;
        // The current row is on screen and the whole row is selected.
        EXPECT_TRUE(grid->viewport()->rect().contains(grid->visualRect(grid->currentIndex())));
        EXPECT_TRUE(grid->selectionModel()->isRowSelected(c.to, {}));
    }
}

// Far down the output, a click lands on the row under the mouse, and that row is painted as
// selected while its neighbours are not.
TEST_F(OutputGridTest, ClickAndPaintAgreeFarDown)
{
    model.grow(100000);
    grid->scrollTo(model.index(50000, 1), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(grid->topRow(), 50000);
    QSignalSpy clicked(grid.get(), &QAbstractItemView::clicked);
    const QModelIndex third = model.index(50002, 1);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(third).center());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toModelIndex().row(), 50002);
    EXPECT_EQ(grid->currentIndex().row(), 50002);

    const QImage image = grid->viewport()->grab().toImage();
    // The right end of the text column: no text reaches there.
    const auto colourOfRow = [&](int screenRow) {
        return image.pixelColor(grid->viewport()->width() - 8, screenRow * 20 + 10);
    };
    const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_NE(colourOfRow(1), colourOfRow(2));
    EXPECT_EQ(colourOfRow(1), colourOfRow(3));
    // The style may shade the highlight a little.
    const QColor selected = colourOfRow(2);
    EXPECT_LT(std::abs(selected.red() - highlight.red())
                  + std::abs(selected.green() - highlight.green())
                  + std::abs(selected.blue() - highlight.blue()),
              24);
}

// Screen readers get the rows as a list: the row the user moves to is read as its text.
TEST_F(OutputGridTest, ScreenReadersReadTheRows)
{
    model.grow(1000);
    grid->setFocus();
    grid->selectRow(500);
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(grid.get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->role(), QAccessible::List);
    EXPECT_EQ(view->childCount(), 1000);
    QAccessibleInterface *row = view->focusChild();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), "row 500");
    EXPECT_TRUE(row->state().selected);
    EXPECT_EQ(view->indexOfChild(row), 500);
    EXPECT_EQ(row->parent(), view);
    EXPECT_EQ(view->child(500), row) << "asked again, the same row";
    EXPECT_EQ(view->childAt(row->rect().center().x(), row->rect().center().y()), row);
    EXPECT_TRUE(view->child(0)->state().offscreen);
    model.clear();
    EXPECT_FALSE(row->isValid()) << "no row 500 after the reset";
}

} // namespace
