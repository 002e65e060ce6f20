// Rows are read in pieces of kPiece; edits wait in memory until ApplyChanges.
#include "database/tabledata.h"

#include "core/errors.h"
#include "core/translate.h"
#include "database/databases.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>

namespace {
// With 600 rows, Open reads 256, the first fetchMore 256 and the second 88, where the end is
// found. With exactly 256 rows the end is noticed only by one more fetch, which adds nothing.
constexpr int kPiece = 256;
}

TTableData::TTableData(QObject *parent) : QAbstractTableModel(parent) {}

TTableData::~TTableData() = default;

// Collects all that the job in Open produces, so that no member of the model changes until the job
// is over. AtEnd starts true, so a query that fails to execute leaves nothing to fetch.
struct TTableData::TLoad {
    std::unique_ptr<QSqlQuery> Query;
    QSqlRecord Record;
    QList<TRow> Rows;
    bool AtEnd = true;
    QString Error;
};

void TTableData::Open(const QSqlDatabase &db, const QString &sql, const TDbRunner &runner)
{
    // The query and its first rows are read without touching the model, so a worker thread
    // may do it while views of the model paint.
    TLoad load;
    // Captures load, db and sql by reference, so a runner has to finish the job before it returns.
    auto job = [&] {
        load.Query = std::make_unique<QSqlQuery>(db);
        // Must be set before exec. Going back in the query is not needed, as rows already read are
        // kept in m_rows.
        load.Query->setForwardOnly(true);
        if (!load.Query->exec(sql)) {
            load.Error = SqlErrorText(load.Query->lastError());
            load.Query.reset();
            return;
        }
        load.Record = load.Query->record();
        // A statement without a result set starts at its end, so readRowsInto does not call next
        // on it.
        load.AtEnd = !load.Query->isSelect();
        load.Error = readRowsInto(*load.Query, load.Record.count(), kPiece, load.Rows, load.AtEnd);
        if (!load.Error.isEmpty())
            load.Query.reset();
    };
    try {
        if (runner)
            runner(job);
        else
            job();
    } catch (...) {
        // An exception out of the runner closes the model, so the rows of the previous query do
        // not stay on show.
        Close();
        throw;
    }
    // Everything is exchanged within one reset, so views do not see new rows with old columns. The
    // key is forgotten too, which makes the result read-only until SetKeyFields is called.
    beginResetModel();
    m_rows.clear();
    m_deleted.clear();
    m_keyColumns.clear();
    m_table.clear();
    m_editable = false;
    m_db = db;
    m_sql = sql;
    m_fetchError.clear();
    m_query = std::move(load.Query);
    m_open = load.Error.isEmpty();
    m_record = m_open ? load.Record : QSqlRecord();
    if (m_open)
        m_rows = std::move(load.Rows);
    m_atEnd = load.AtEnd;
    endResetModel();
    // Thrown after endResetModel, so the views already see a closed, empty model when the caller
    // handles the error.
    if (!load.Error.isEmpty())
        throw VelmoraError(load.Error);
}

// For key fields A and B, a result with columns a, C and B gives key columns 0 and 2 and is
// editable; a result with only A and C is not. An empty key list also means read-only.
bool TTableData::SetKeyFields(const QString &quotedTable, const QStringList &keyFields)
{
    m_keyColumns.clear();
    m_table = quotedTable;
    bool all = !keyFields.isEmpty();
    for (const QString &key : keyFields) {
        int found = -1;
        for (int c = 0; c < m_record.count(); ++c)
            if (m_record.fieldName(c).compare(key.trimmed(), Qt::CaseInsensitive) == 0)
                found = c;
        if (found < 0)
            all = false;
        else if (!m_keyColumns.contains(found))
            m_keyColumns << found;
    }
    // A key the result lacks would make an update reach more than its row.
    m_editable = m_open && all;
    if (!m_editable)
        m_keyColumns.clear();
    return m_editable;
}

void TTableData::Close()
{
    beginResetModel();
    m_query.reset();
    m_rows.clear();
    m_deleted.clear();
    m_record = QSqlRecord();
    m_open = false;
    m_atEnd = true;
    m_editable = false;
    endResetModel();
}

// Open clears the table and key columns, so both are copied first, the columns as names to be
// looked up again in the new record. No runner is passed, so the query runs in place.
void TTableData::Refresh()
{
    if (!m_open)
        return;
    const QString table = m_table;
    QStringList keys;
    for (int c : std::as_const(m_keyColumns))
        keys << m_record.fieldName(c);
    const bool editable = m_editable;
    Open(m_db, m_sql);
    if (editable)
        SetKeyFields(table, keys);
}

QStringList TTableData::ColumnNames() const
{
    QStringList names;
    for (int c = 0; c < m_record.count(); ++c)
        names << m_record.fieldName(c);
    return names;
}

// Static, so it cannot touch the model and may run on a worker thread. Rows read before an error
// stay in the list: a later fetch keeps them, while Open discards them.
QString TTableData::readRowsInto(QSqlQuery &query, int columns, int count, QList<TRow> &rows,
                                 bool &atEnd)
{
    for (int n = 0; n < count && !atEnd; ++n) {
        if (!query.next()) {
            atEnd = true;
            // Row-wise engines (SQLite, Firebird) may fail on a later row.
            if (query.lastError().isValid())
                return SqlErrorText(query.lastError());
            break;
        }
        TRow row;
        for (int c = 0; c < columns; ++c)
            row.Values << query.value(c);
        row.Original = row.Values;
        row.Changed = QList<bool>(columns, false);
        rows << row;
    }
    return {};
}

// FetchFailed is emitted while m_rows may already hold rows that fetchMore has not announced, so a
// slot should not use the model before control is back in the event loop.
void TTableData::readRows(int count)
{
    if (m_query && !m_atEnd) {
        const QString error = readRowsInto(*m_query, m_record.count(), count, m_rows, m_atEnd);
        if (!error.isEmpty()) {
            m_fetchError = error;
            emit FetchFailed(error);
        }
    }
}

// The loop ends because each fetchMore either adds rows or reaches the end, and a read error
// counts as the end.
void TTableData::FetchAll()
{
    while (canFetchMore({}))
        fetchMore({});
    if (!m_fetchError.isEmpty())
        throw VelmoraError(m_fetchError);
}

bool TTableData::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_open && !m_atEnd;
}

void TTableData::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    const int before = m_rows.size();
    QList<TRow> saved;
    readRows(kPiece);
    if (m_rows.size() > before) {
        // The rows are already in m_rows; announce them after the fact.
        saved = m_rows.mid(before);
        // beginInsertRows must be called while rowCount still gives the old number, so the new
        // rows are taken out and put back. With 256 rows before and 88 new ones, rows 256 to 343
        // are announced.
        m_rows.resize(before);
        beginInsertRows({}, before, before + saved.size() - 1);
        m_rows += saved;
        endInsertRows();
    }
}

int TTableData::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int TTableData::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_record.count();
}

QVariant TTableData::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_record.count())
        return {};
    const QVariant &v = m_rows[index.row()].Values[index.column()];
    if (role == Qt::DisplayRole) {
        // NULL shows as an empty cell and binary data only as its size; EditRole hands out the
        // stored value itself.
        if (v.isNull())
            return QVariant();
        if (v.typeId() == QMetaType::QByteArray)
            return QStringLiteral("(%1 bytes)").arg(v.toByteArray().size());
        return v;
    }
    if (role == Qt::EditRole)
        return v;
    return {};
}

QVariant TTableData::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section < m_record.count() ? m_record.fieldName(section) : QString();
    return section + 1;
}

Qt::ItemFlags TTableData::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (m_editable && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}

bool TTableData::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!m_editable || role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    TRow &row = m_rows[index.row()];
    const int c = index.column();
    // A NULL and an empty text can compare equal as variants, so nullness is compared as well;
    // otherwise changing one into the other would be lost.
    if (row.Values[c] == value && row.Values[c].isNull() == value.isNull())
        return true;
    row.Values[c] = value;
    row.Changed[c] = true;
    // An inserted row keeps its state when edited, so that it is written with INSERT and not with
    // an UPDATE that would find no row.
    if (row.State == TRowState::Unchanged)
        row.State = TRowState::Modified;
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

int TTableData::AppendRow()
{
    if (!m_editable)
        return -1;
    // Fetched rows are added at the end of m_rows, so all must be there before the new row can
    // stay last.
    while (canFetchMore({}))
        fetchMore({});
    const int n = m_rows.size();
    beginInsertRows({}, n, n);
    TRow row;
    row.Values = QList<QVariant>(m_record.count());
    row.Original = row.Values;
    row.Changed = QList<bool>(m_record.count(), false);
    row.State = TRowState::Inserted;
    m_rows << row;
    endInsertRows();
    return n;
}

bool TTableData::DeleteRow(int row)
{
    if (!m_editable || row < 0 || row >= m_rows.size())
        return false;
    beginRemoveRows({}, row, row);
    const TRow r = m_rows.takeAt(row);
    // A row that was not yet written just disappears. For others the values as read are kept,
    // because the key may have been edited since.
    if (r.State != TRowState::Inserted)
        m_deleted << r.Original;
    endRemoveRows();
    return true;
}

bool TTableData::HasPendingChanges() const
{
    if (!m_deleted.isEmpty())
        return true;
    for (const TRow &r : m_rows)
        if (r.State != TRowState::Unchanged)
            return true;
    return false;
}

// Drops the edits by running the query again, so changes made in the database meanwhile show up
// too.
void TTableData::DiscardChanges()
{
    if (HasPendingChanges())
        Refresh();
}

// Adds its values behind those already in binds, in the order of the question marks. A key of 7
// and NULL gives "first = ? AND second IS NULL" with only 7 bound, because "= NULL" matches no row
// in SQL.
QString TTableData::whereByKey(const QList<QVariant> &original, QList<QVariant> &binds) const
{
    QStringList parts;
    QSqlDriver *driver = m_db.driver();
    for (int c : m_keyColumns) {
        const QString name = driver->escapeIdentifier(m_record.fieldName(c), QSqlDriver::FieldName);
        if (original[c].isNull()) {
            parts << name + QStringLiteral(" IS NULL");
        } else {
            parts << name + QStringLiteral(" = ?");
            binds << original[c];
        }
    }
    return parts.join(QStringLiteral(" AND "));
}

// With oneRow, only a count of 0 is an error; a driver that cannot tell the number reports -1,
// which passes.
void TTableData::exec(const QString &sql, const QList<QVariant> &binds, bool oneRow)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        throw VelmoraError(SqlErrorText(q.lastError()));
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw VelmoraError(SqlErrorText(q.lastError()));
    // MySQL connections count rows found (CLIENT_FOUND_ROWS), as the others do.
    if (oneRow && q.numRowsAffected() == 0)
        throw VelmoraError(TranslateOr(
            "sql_row_gone",
            "The row was changed or removed by someone else; nothing was written to it."));
}

// Deletions go first, so a new or changed row can take over the key of a deleted one. Row states
// are left alone until all statements have succeeded, so after an error the whole set can be
// applied again.
void TTableData::ApplyChanges()
{
    if (!m_editable || !HasPendingChanges())
        return;
    QSqlDriver *driver = m_db.driver();
    auto column = [&](int c) {
        return driver->escapeIdentifier(m_record.fieldName(c), QSqlDriver::FieldName);
    };
    // The rows count as written only when all of them were: a failure is rolled back by the
    // caller, which would otherwise lose the edits that went before it.
    for (const QList<QVariant> &original : std::as_const(m_deleted)) {
        QList<QVariant> binds;
        const QString where = whereByKey(original, binds);
        // This form of arg fills both places in one pass, so a percent sign with a digit inside a
        // table name is not taken for a place.
        exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_table, where), binds, true);
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        const TRow &row = m_rows[r];
        if (row.State == TRowState::Modified) {
            QStringList sets;
            QList<QVariant> binds;
            for (int c = 0; c < row.Values.size(); ++c)
                if (row.Changed[c]) {
                    sets << column(c) + QStringLiteral(" = ?");
                    binds << row.Values[c];
                }
            // Called after the SET values are bound, to match the order of the question marks.
            // When a key is edited from 7 to 8, the new 8 is bound first and the old 7 finds the
            // row.
            const QString where = whereByKey(row.Original, binds);
            exec(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                     .arg(m_table, sets.join(QStringLiteral(", ")), where),
                 binds, true);
        } else if (row.State == TRowState::Inserted) {
            QStringList names, marks;
            QList<QVariant> binds;
            for (int c = 0; c < row.Values.size(); ++c)
                if (row.Changed[c]) {
                    names << column(c);
                    marks << QStringLiteral("?");
                    binds << row.Values[c];
                }
            // Only columns that were set are named, so the database fills in its defaults for the
            // rest; an untouched new row has none to name.
            if (names.isEmpty())
                exec(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(m_table), {}, false);
            else
                exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                         .arg(m_table, names.join(QStringLiteral(", ")),
                              marks.join(QStringLiteral(", "))),
                     binds, false);
        }
    }
    m_deleted.clear();
    for (TRow &row : m_rows) {
        if (row.State == TRowState::Unchanged)
            continue;
        // The written values become the ones the row is found by, so after a key went from 7 to 8
        // the next update looks for 8.
        row.Original = row.Values;
        row.Changed.fill(false);
        row.State = TRowState::Unchanged;
    }
}
