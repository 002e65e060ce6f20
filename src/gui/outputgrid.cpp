#include "gui/outputgrid.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {
constexpr int kColumns = 2;
// Far-off rows get a rectangle off the screen without overflowing the coordinates.
constexpr qint64 kFarAway = 1 << 28;
} // namespace

TOutputGrid::TOutputGrid(QWidget *parent) : QAbstractItemView(parent)
{
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    setTabKeyNavigation(false);
}

void TOutputGrid::setShowGrid(bool show)
{
    m_showGrid = show;
    viewport()->update();
}

void TOutputGrid::setRowHeight(int height)
{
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
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect
                                                 | QItemSelectionModel::Rows);
    scrollTo(index);
}

int TOutputGrid::rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int TOutputGrid::topRow() const { return verticalScrollBar()->value(); }

int TOutputGrid::pageRows() const { return std::max(1, viewport()->height() / m_rowHeight); }

int TOutputGrid::rowAtY(int y) const
{
    const int offset = y >= 0 ? y / m_rowHeight : -((m_rowHeight - 1 - y) / m_rowHeight);
    return topRow() + offset;
}

QRect TOutputGrid::rowRect(int row) const
{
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
    verticalScrollBar()->setValue(to);
}

QModelIndex TOutputGrid::indexAt(const QPoint &point) const
{
    if (!model() || point.x() < 0 || point.y() < 0 || point.x() >= viewport()->width())
        return {};
    const int row = rowAtY(point.y());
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
    return model()->index(std::clamp(row, 0, count - 1), column, rootIndex());
}

int TOutputGrid::verticalOffset() const { return topRow() * m_rowHeight; }

void TOutputGrid::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const int count = rows();
    if (count == 0)
        return;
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
    const int top = std::max(0, rowAtY(dirty.top()));
    const int last = std::min(rows() - 1, rowAtY(dirty.bottom()));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    for (int row = top; row <= last; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            const QModelIndex index = model()->index(row, column, rootIndex());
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
    updateGeometries();
    if (start <= topRow() + pageRows())
        viewport()->update();
}

void TOutputGrid::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The count drops only after this; the layout follows once it has.
    scheduleDelayedItemsLayout();
}
