/*
 * Moves query results into a tree widget and rows back into text lists, and stores the splitter
 * position. FillColumns has to run before FillRows, which puts cells into the columns by index and
 * asks which of them are hidden.
 */
#include "database/dmsql.h"

#include "core/errors.h"
#include "core/settings.h"
#include "database/databases.h"

#include <QHeaderView>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>

void TdataSql::FillColumns(QTreeWidget *columns, const QSqlQuery &query)
{
    const QSqlRecord rec = query.record();
    QStringList labels;
    for (int i = 0; i < rec.count(); ++i)
        labels << (rec.fieldName(i).startsWith(QLatin1String("_hidden"), Qt::CaseInsensitive)
                       ? QString()
                       : rec.fieldName(i));
    columns->setColumnCount(qMax(1, int(labels.size())));
    columns->setHeaderLabels(labels);
    for (int i = 0; i < labels.size(); ++i) {
        // An unnamed result column also has an empty label but stays visible. The flag is set both
        // ways, so a column hidden for an earlier result shows again.
        const bool hidden = labels[i].isEmpty() && !rec.fieldName(i).isEmpty();
        columns->setColumnHidden(i, hidden);
    }
}

void TdataSql::FillRows(QTreeWidget *items, QSqlQuery &query)
{
    const int count = query.record().count();
    QList<QTreeWidgetItem *> rows;
    while (query.next()) {
        auto *item = new QTreeWidgetItem;
        for (int i = 0; i < count; ++i)
            item->setText(i, query.isNull(i) ? QString() : query.value(i).toString());
        rows << item;
    }
    // next() returns false at the end and on an error alike; only lastError tells them apart. The
    // tree does not own the items yet, so they are deleted here.
    if (query.lastError().isValid()) {
        qDeleteAll(rows);
        throw VelmoraError(SqlErrorText(query.lastError()));
    }
    items->addTopLevelItems(rows);
    for (int i = 0; i < count; ++i)
        if (!items->isColumnHidden(i))
            items->resizeColumnToContents(i);
}

QStringList TdataSql::SplitList(const QString &text, const QString &separator)
{
    return text.split(separator, Qt::SkipEmptyParts);
}

QStringList TdataSql::RowToList(const QTreeWidgetItem *row)
{
    QStringList cells;
    if (!row)
        return cells;
    for (int i = 0; i < row->columnCount(); ++i)
        cells << row->text(i);
    return cells;
}

void TdataSql::SaveSplitter(int position)
{
    WriteSetting(QStringLiteral("sql_spl"), QString::number(position));
}
