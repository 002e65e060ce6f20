// The rows of one query as a table model: read in pieces as a view scrolls, and, for a table
// whose key fields are all among the columns, edited in memory and written back on
// ApplyChanges by the key alone (bound values, quoted names): never by all columns.
#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// Runs a piece of database work, perhaps on a worker thread while the window waits (see
// RunWithProgress); an empty runner runs it in place.
using TDbRunner = std::function<void(const std::function<void()> &)>;

class TTableData : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTableData(QObject *parent = nullptr);
    ~TTableData() override;

    // Runs the query and reads its first rows; read-only until SetKeyFields. Raises
    // VelmoraError with the driver's message; the model is then closed.
    // The query runs through Runner; the model changes afterwards, on the caller's thread.
    void Open(const QSqlDatabase &db, const QString &sql, const TDbRunner &runner = {});
    // The table that edits go to (an SQL name, already quoted) and its key fields; editing is
    // possible when every key field is a column of the result. Returns that.
    bool SetKeyFields(const QString &quotedTable, const QStringList &keyFields);
    void Close();
    bool IsOpen() const { return m_open; }
    // Runs the same SQL again (pending changes are dropped: apply them first).
    void Refresh();
    QString SQL() const { return m_sql; }

    bool Editable() const { return m_editable; }
    QStringList ColumnNames() const;
    bool IsKeyColumn(int column) const { return m_keyColumns.contains(column); }
    QSqlRecord Record() const { return m_record; }
    // Reads every row that is left (tests, and views that must know the end). Raises
    // VelmoraError when reading failed, also when it failed earlier while a view scrolled.
    void FetchAll();
    // Why the rows ended early while a view scrolled; empty when they did not.
    QString FetchError() const { return m_fetchError; }

    // Edits: only on an editable model.
    int AppendRow(); // a new row, inserted on ApplyChanges; returns its number
    bool DeleteRow(int row);
    bool HasPendingChanges() const;
    // Writes deletions, updates and insertions; raises VelmoraError (nothing pending is lost
    // then, so the user can mend the value and try again). Does not commit.
    void ApplyChanges();
    void DiscardChanges();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // Reading more rows for a view failed; the rows read so far stay.
    void FetchFailed(const QString &message);

private:
    enum class TRowState { Unchanged, Modified, Inserted };
    struct TRow {
        QList<QVariant> Values;
        QList<QVariant> Original; // as read: the key the row is found by
        QList<bool> Changed;
        TRowState State = TRowState::Unchanged;
    };
    struct TLoad;
    void readRows(int count);
    // An error of the driver while reading ends the rows and is returned.
    static QString readRowsInto(QSqlQuery &query, int columns, int count, QList<TRow> &rows,
                                bool &atEnd);
    QString whereByKey(const QList<QVariant> &original, QList<QVariant> &binds) const;
    void exec(const QString &sql, const QList<QVariant> &binds, bool oneRow);

    QSqlDatabase m_db;
    std::unique_ptr<QSqlQuery> m_query;
    QString m_sql;
    QSqlRecord m_record;
    QList<TRow> m_rows;
    QList<QList<QVariant>> m_deleted; // originals of rows to delete
    QList<int> m_keyColumns;
    QString m_table;
    QString m_fetchError;
    bool m_open = false;
    bool m_atEnd = true;
    bool m_editable = false;
};
