/*
 * Paints a two-column grid of equal-height rows straight from the model and keeps no object per
 * row. Position is plain arithmetic: the scroll bar's value is the number of the first row on
 * screen, rowAtY and rowRect convert between pixels and rows, and painting, hit testing and
 * selection build on them. Whatever alters the row count, the row height or the viewport must
 * reach updateGeometries, which sets the bar's range anew. For screen readers, an accessible list
 * hands out row objects on request and keeps their ids until a reset or its own end.
 */
#include "gui/outputgrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPaintEvent>
#include <QPointer>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kColumns = 2;
// Far-off rows get a rectangle off the screen without overflowing the coordinates.
constexpr qint64 kFarAway = 1 << 28;

// Screen readers see the grid as a list of rows, each read as its text. Rows are made for them
// as they ask, as the grid itself makes nothing per row.
class TOutputRowAccessible : public QAccessibleInterface {
public:
    // Keeps a row number instead of a model index, so the object survives model changes; isValid
    // decides at each call whether that row still exists.
    TOutputRowAccessible(TOutputGrid *grid, int row) : m_grid(grid), m_row(row) {}
    bool isValid() const override
    {
        return m_grid && m_grid->model() && m_row < m_grid->model()->rowCount(m_grid->rootIndex());
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation) const override
    {
        return {};
    }
    QAccessibleInterface *focusChild() const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override
    {
        return QAccessible::queryAccessibleInterface(m_grid);
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        return index().data(Qt::DisplayRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Both cells of the row joined in viewport coordinates, then moved to screen coordinates,
        // which accessibility clients work in.
        const QRect cells = m_grid->visualRect(index()).united(
            m_grid->visualRect(m_grid->model()->index(m_row, 0, m_grid->rootIndex())));
        return QRect(m_grid->viewport()->mapToGlobal(cells.topLeft()), cells.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State st;
        // Must come before the lines below, which use the grid and its model unchecked.
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        st.selectable = true;
        st.focusable = true;
        st.selected = m_grid->selectionModel()->isRowSelected(m_row, m_grid->rootIndex());
        st.focused = m_grid->hasFocus() && m_grid->currentIndex().row() == m_row;
        st.offscreen = !m_grid->viewport()->rect().intersects(m_grid->visualRect(index()));
        return st;
    }
    int row() const { return m_row; }

private:
    // Column 1 stands for the whole row, as its text is the name read aloud. Callers test isValid
    // first.
    QModelIndex index() const { return m_grid->model()->index(m_row, 1, m_grid->rootIndex()); }

    // Becomes null when the grid is destroyed, so a row object still held by a screen reader turns
    // invalid instead of reaching a dead widget.
    QPointer<TOutputGrid> m_grid;
    int m_row;
};

class TOutputGridAccessible : public QAccessibleWidget {
public:
    explicit TOutputGridAccessible(TOutputGrid *grid) : QAccessibleWidget(grid, QAccessible::List)
    {
    }
    // The row objects are registered with Qt on their own and would otherwise outlive this list.
    ~TOutputGridAccessible() override { forgetRows(); }
    int childCount() const override
    {
        return grid()->model() ? grid()->model()->rowCount(grid()->rootIndex()) : 0;
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // A row asked for twice must give the same object. A row not yet made yields id 0 and
        // falls through to the creation below.
        if (const auto id = m_rows.value(index))
            return QAccessible::accessibleInterface(id);
        auto *row = new TOutputRowAccessible(grid(), index);
        // Registering hands the object over to Qt's accessibility cache; the id kept here is what
        // later has it deleted.
        m_rows.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The role and parent tests guard the cast: other interfaces may be passed in, and they
        // give -1.
        return child && child->role() == QAccessible::ListItem && child->parent() == this
                   ? static_cast<const TOutputRowAccessible *>(child)->row()
                   : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Clients give screen coordinates, while indexAt expects viewport ones.
        const QPoint at = grid()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = grid()->indexAt(at);
        return index.isValid() ? child(index.row()) : nullptr;
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = grid()->currentIndex();
        return grid()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }
    // After a reset the rows are others: those asked for before are let go.
    void forgetRows()
    {
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
        m_rows.clear();
    }

private:
    TOutputGrid *grid() const { return static_cast<TOutputGrid *>(widget()); }

    // Row number to id of its registered object. Mutable because child() is const yet adds to it.
    mutable QHash<int, QAccessible::Id> m_rows;
};

QAccessibleInterface *outputGridAccessible(const QString &className, QObject *object)
{
    // Qt tries the object's own class name first and then those of its bases, so a subclass is
    // served as well. A null answer lets other factories try.
    if (className == QLatin1String("TOutputGrid") && object && object->isWidgetType())
        return new TOutputGridAccessible(static_cast<TOutputGrid *>(object));
    return nullptr;
}
} // namespace

TOutputGrid::TOutputGrid(QWidget *parent) : QAbstractItemView(parent)
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    setTabKeyNavigation(false);
    // A static initialiser runs once per process, so later grids do not install the factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(outputGridAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
}

void TOutputGrid::setShowGrid(bool show)
{
    m_showGrid = show;
    viewport()->update();
}

void TOutputGrid::setRowHeight(int height)
{
    // The height divides in pageRows and rowAtY, so it must not be 0. It also changes how many
    // rows fit, hence the new scroll range.
    m_rowHeight = std::max(1, height);
    updateGeometries();
    viewport()->update();
}

void TOutputGrid::setFirstColumnWidth(int width)
{
    m_firstColumnWidth = std::max(0, width);
    viewport()->update();
}

void TOutputGrid::selectRow(int row)
{
    if (!model() || row < 0 || row >= rows())
        return;
    const QModelIndex index = model()->index(row, kColumns - 1, rootIndex());
    // The Rows flag widens the selection from the one cell to its whole row, and ClearAndSelect
    // drops the row selected before.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
    scrollTo(index);
}

// Giving 0 without a model lets callers that stop at an empty count use model() afterwards without
// a test of their own.
int TOutputGrid::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int TOutputGrid::topRow() const { return verticalScrollBar()->value(); }

// A viewport of 100 pixels with 18-pixel rows gives 5; the 10 pixels left show part of a sixth.
// Code that needs the cut-off row too therefore counts up to topRow() + pageRows() inclusive.
int TOutputGrid::pageRows() const { return std::max(1, viewport()->height() / m_rowHeight); }

int TOutputGrid::rowAtY(int y) const
{
    // Integer division rounds towards zero, so negative positions need their own formula to round
    // down. With 18-pixel rows, y = -1 and y = -18 both give -1, and y = -19 gives -2. The result
    // is not limited to existing rows; callers do that.
    const int offset = y >= 0 ? y / m_rowHeight : -((m_rowHeight - 1 - y) / m_rowHeight);
    return topRow() + offset;
}

QRect TOutputGrid::rowRect(int row) const
{
    // Multiplied in 64 bits, then clamped: a row 20,000,000 below the top would lie at 360,000,000
    // and is put at 268,435,456 instead. Rows beyond the limit share one rectangle.
    const qint64 y = std::clamp(qint64(row - topRow()) * m_rowHeight, -kFarAway, kFarAway);
    return {0, int(y), viewport()->width(), m_rowHeight};
}

int TOutputGrid::columnLeft(int column) const { return column == 0 ? 0 : m_firstColumnWidth; }

int TOutputGrid::columnWidth(int column) const
{
    return column == 0 ? m_firstColumnWidth : std::max(0, viewport()->width() - m_firstColumnWidth);
}

QRect TOutputGrid::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.parent() != rootIndex() || index.column() >= kColumns)
        return {};
    // As a table does: the grid line belongs to no cell.
    const int line = m_showGrid ? 1 : 0;
    // With the default sizes and grid lines on, row 5 under a top row of 3 starts at y = 36, and
    // its first cell is 24 by 17 pixels.
    const QRect row = rowRect(index.row());
    return {columnLeft(index.column()), row.top(), columnWidth(index.column()) - line,
            m_rowHeight - line};
}

void TOutputGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = topRow();
    const int page = pageRows();
    int to = top;
    switch (hint) {
    case EnsureVisible:
        // Scrolls as little as possible. With top 10 and a page of 5, rows 10 to 14 stay put,
        // while row 17 gives 17 - 5 + 1 = 13, making it the last whole row.
        if (row < top)
            to = row;
        else if (row >= top + page)
            to = row - page + 1;
        break;
    case PositionAtTop:
        to = row;
        break;
    case PositionAtBottom:
        to = row - page + 1;
        break;
    case PositionAtCenter:
        to = row - page / 2;
        break;
    }
    // The bar clamps the value to its range, so a target before the first row, such as row 1
    // centred on a page of 5 (-1), ends at 0.
    verticalScrollBar()->setValue(to);
}

QModelIndex TOutputGrid::indexAt(const QPoint &point) const
{
    if (!model() || point.x() < 0 || point.y() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAtY(point.y());
    // A short output leaves empty space under its last row, which belongs to no index.
    if (row >= rows())
        return {};
    return model()->index(row, point.x() < m_firstColumnWidth ? 0 : 1, rootIndex());
}

QModelIndex TOutputGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rows();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    const int column = current.isValid() ? current.column() : kColumns - 1;
    int row = current.isValid() ? current.row() : -1;
    if (row < 0) {
        // Without a current row, End goes to the last row and every other action to the first.
        row = action == MoveEnd ? count - 1 : 0;
    } else {
        switch (action) {
        case MoveUp:
        case MovePrevious:
            --row;
            break;
        case MoveDown:
        case MoveNext:
            ++row;
            break;
        case MovePageUp:
            row -= pageRows();
            break;
        case MovePageDown:
            row += pageRows();
            break;
        case MoveHome:
            row = 0;
            break;
        case MoveEnd:
            row = count - 1;
            break;
        case MoveLeft:
        case MoveRight:
            break;
        }
    }
    // Moves past either end stop there: with 100 rows, a page of 5 down from row 97 gives 102 and
    // lands on 99.
    return model()->index(std::clamp(row, 0, count - 1), column, rootIndex());
}

// In pixels, unlike the bar's value: 3 rows of 18 scrolled away give 54.
int TOutputGrid::verticalOffset() const { return topRow() * m_rowHeight; }

void TOutputGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const int count = rows();
    if (count == 0)
        return;
    // A drag upwards or to the left gives a rectangle of negative size. Its columns are ignored,
    // as both cells of a row are selected together.
    const QRect r = rect.normalized();
    const int first = std::clamp(rowAtY(r.top()), 0, count - 1);
    const int last = std::clamp(rowAtY(r.bottom()), 0, count - 1);
    selectionModel()->select(QItemSelection(model()->index(first, 0, rootIndex()),
                                            model()->index(last, kColumns - 1, rootIndex())),
                             command);
}

QRegion TOutputGrid::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int top = topRow();
    const int bottom = top + pageRows();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex())
            continue;
        // Cuts the range to the rows on screen, the partly visible last one included, so a huge
        // selection costs no more than a small one.
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += rowRect(first).united(rowRect(last));
    }
    return region;
}

void TOutputGrid::paintEvent(QPaintEvent *event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Only rows touching the dirty area are visited. In an empty model last becomes -1, so the
    // loop does not run.
    const int top = std::max(0, rowAtY(dirty.top()));
    const int last = std::min(rows() - 1, rowAtY(dirty.bottom()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    for (int row = top; row <= last; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
            // A fresh copy per cell keeps one cell's selection, focus or disabled state from
            // carrying over to the next.
            QStyleOptionViewItem cell = option;
            cell.rect = visualRect(index);
            if (selectionModel() && selectionModel()->isSelected(index))
                cell.state |= QStyle::State_Selected;
            if (cell.state & QStyle::State_Enabled) {
                const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
                if (!enabled)
                    cell.state &= ~QStyle::State_Enabled;
                cell.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
            }
            if (focus && index == current)
                cell.state |= QStyle::State_HasFocus;
            // The row background goes first, as the delegate paints on top of it.
            style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &cell, &painter, this);
            itemDelegateForIndex(index)->paint(&painter, cell, index);
        }
    }
    if (!m_showGrid || last < top)
        return;
    const auto color = QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this));
    painter.setPen(QPen(QColor::fromRgba(color), 0));
    const int bottom = rowRect(last).bottom();
    for (int row = top; row <= last; ++row) {
        // The line falls on the pixel row that visualRect leaves out: a row at y = 36 with height
        // 18 has cells down to 52 and its line at 53.
        const int y = rowRect(row).bottom();
        painter.drawLine(dirty.left(), y, dirty.right(), y);
    }
    for (int column = 0; column < kColumns; ++column) {
        const int x = columnLeft(column) + columnWidth(column) - 1;
        painter.drawLine(x, rowRect(top).top(), x, bottom);
    }
}

void TOutputGrid::updateGeometries()
{
    const int page = pageRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    // The highest value puts the last row at the bottom of a full page: 100 rows and a page of 5
    // give 0 to 95. When the range shrinks, Qt pulls the value back into it, so topRow stays
    // valid.
    bar->setRange(0, std::max(0, rows() - page));
    QAbstractItemView::updateGeometries();
}

// Rows are painted from the scroll bar's value, a row per step.
void TOutputGrid::scrollContentsBy(int, int) { viewport()->update(); }

// Only rows on screen are painted again: output grows at the end, mostly out of sight.
void TOutputGrid::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                              const QList<int> &)
{
    if (topLeft.parent() == rootIndex() && bottomRight.row() >= topRow()
        && topLeft.row() <= topRow() + pageRows())
        viewport()->update();
}

void TOutputGrid::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    if (parent != rootIndex())
        return;
    // The range must grow even when the new rows are out of sight. Rows inserted above the screen
    // do need a repaint: the bar keeps its value, so other rows come into view.
    updateGeometries();
    if (start <= topRow() + pageRows())
        viewport()->update();
}

void TOutputGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    // The base class moves the current index off the doomed rows while their indices still hold.
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The count drops only after this; the layout follows once it has.
    scheduleDelayedItemsLayout();
}

void TOutputGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The list has no header among its children, so the child number is the row number, and Qt
        // gets the row object through child().
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
}

void TOutputGrid::reset()
{
    QAbstractItemView::reset();
    // Without a screen reader the query below would create an accessible object for nothing.
    if (QAccessible::isActive()) {
        if (auto *view = dynamic_cast<TOutputGridAccessible *>(
                QAccessible::queryAccessibleInterface(this)))
            view->forgetRows();
    }
}
