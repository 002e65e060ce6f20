// Small routines of the SQL client: the rows of a query into its list view, a row back into
// arguments, and the splitter position kept in the settings.
#pragma once
#include <QString>
#include <QStringList>

class QSqlQuery;
class QTreeWidget;
class QTreeWidgetItem;

class TdataSql {
public:
    // One column per result column; a column whose name starts with "_hidden" is kept but has
    // no caption and no width.
    void FillColumns(QTreeWidget *columns, const QSqlQuery &query);
    // Raises VelmoraError when reading the rows fails; the list then gets none of them.
    void FillRows(QTreeWidget *items, QSqlQuery &query);
    static QStringList SplitList(const QString &text, const QString &separator);
    // The cells of a row in column order, hidden ones included.
    static QStringList RowToList(const QTreeWidgetItem *row);
    void SaveSplitter(int position);
};
