// A grid of equal rows for long outputs: a narrow first column and one that takes the rest.
// A table view keeps an item per row in its row header, which a flood of output pays for in
// fresh memory and a walk over every row at each addition; this view keeps nothing per row,
// so rows cost it only when they are on screen.
#pragma once

#include <QAbstractItemView>

class TOutputGrid : public QAbstractItemView {
    Q_OBJECT
public:
    explicit TOutputGrid(QWidget *parent = nullptr);

    void setShowGrid(bool show);
    bool showGrid() const { return m_showGrid; }
    void setRowHeight(int height);
    int rowHeight() const { return m_rowHeight; }
    // The first column's width; the last takes what is left.
    void setFirstColumnWidth(int width);
    void selectRow(int row);
    // The first row on screen.
    int topRow() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void reset() override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &) const override { return false; }
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void paintEvent(QPaintEvent *event) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                     const QList<int> &roles = QList<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;

private:
    int rows() const;
    // Rows that fit whole on the viewport (at least one).
    int pageRows() const;
    int rowAtY(int y) const;
    QRect rowRect(int row) const;
    int columnLeft(int column) const;
    int columnWidth(int column) const;

    int m_rowHeight = 18;
    int m_firstColumnWidth = 25;
    bool m_showGrid = true;
};
