// One database connection: the driver chosen by its place in the connection dialog's list, the
// SQL dialect recognised from the definitions in data/sql, and the catalogue operations and
// template substitution built on them. Widget-free: the windows and the tests share it.
#pragma once
#include <QDomDocument>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class TTableData;

// Places in the driver list; the number is what is stored and passed around.
enum TDriverIndex {
    drvFirebird = 0,
    drvMySQL4 = 1,
    drvMySQL41 = 2,
    drvMySQL5 = 3,
    drvODBC = 4,
    drvOracle = 5,
    drvPostgreSQL = 6,
    drvSQLite = 7,
    drvMySQL51 = 8,
    drvMySQL55 = 9,
    drvMySQL56 = 10,
};
constexpr int DriverCount = 11;

// "Firebird", "MySQL 4", ... in list order.
QStringList DriverCaptions();
// The Qt SQL driver of a list entry ("QIBASE", "QMYSQL", ...); empty outside the list.
QString QtDriverName(int driverIndex);
bool IsMySQLDriver(int driverIndex);

class TDmDatabase {
public:
    TDmDatabase();
    ~TDmDatabase();
    TDmDatabase(const TDmDatabase &) = delete;
    TDmDatabase &operator=(const TDmDatabase &) = delete;

    int DriverIndex = -1;
    std::unique_ptr<QDomDocument> Dialect; // the definition that matched
    bool DialectDetected = false;
    QString CharSet, DatabaseName, HostName, UserName, Password;
    int Port = -1;
    QString DialectName; // file name of the definition up to its first "."
    // Connection parameters besides the usual ones ("port" when a port was given).
    QMap<QString, QString> Params;
    // Where DetectDialect looks; ProgramDir()/sql unless set before.
    QString DialectFolder;

    // Raises VelmoraError with the driver's message when the connection fails (also when the
    // driver's plugin or client library is missing). Detects the dialect afterwards.
    void Connect(int driverIndex, const QString &charSet, int port, const QString &password,
                 const QString &userName, const QString &hostName, const QString &databaseName);
    bool Connected() const;
    QSqlDatabase Connection() const;

    bool DetectDialect();

    // Catalogue: errors are swallowed, lists keep what was found.
    void GetTables(QStringList &list);
    void GetPrimaryKeyFields(const QString &table, QStringList &list);
    QString TableSelectSQL(const QString &table);
    // Loads the table's "onselect" rows into Data, editable through its key fields; true when
    // the table has key fields. Raises VelmoraError when the query fails.
    bool OpenTableData(const QString &table, TTableData &data,
                       const std::function<void(const std::function<void()> &)> &runner = {});

    // A new query on this connection (and its transaction); the caller owns it.
    std::unique_ptr<QSqlQuery> NewQuery() const;
    // The shared query that object queries open.
    QSqlQuery &Query() { return *m_query; }
    void CloseQuery();

    void ListObjects(QStringList &list, bool global);
    void OpenObjectQuery(const QString &name, const QString &table, bool global);
    void RunPostQueries(const QString &name, const QString &table, bool global);
    void ListActions(QStringList &list, const QString &objectName, bool global);
    void PrepareAction(const QString &objectName, const QString &actionName, bool withSQL,
                       bool global, const QStringList &args, QString &sql, QString &helpUrl,
                       bool &oneCommand);

    // %1%, %2% ... replaced by the parts of a dotted name.
    static QString FormatWords(const QString &templ, const QString &dottedName);
    // Sub-queries ${QUERY;COLSEP;ROWSEP} of the template are run and replaced by their rows;
    // then %1%, %2% ... take the arguments. Arguments are never read as sub-queries; inside a
    // sub-query a placeholder becomes a bound parameter.
    QString FormatSQL(const QString &templ, const QStringList &args);

    // The transaction stays open across these.
    void CommitRetaining();
    void RollbackRetaining();
    // Runs a script (see SplitScript) statement by statement; COMMIT commits and keeps the
    // transaction open. Raises VelmoraError naming the line of the failing statement.
    void RunScript(const QString &script, const QSet<QString> &defines = {});
    // Runs one statement; raises VelmoraError with the driver's message.
    void Execute(const QString &sql);

    // Asks the server to stop the statement this connection runs on another thread; false
    // where the driver offers no way (then the statement runs to its end).
    bool CanCancel() const;
    // True when the server took the request. A script stops before its next statement.
    bool CancelRunning();
    void ResetCancel() { m_cancelRequested = false; }
    bool CancelRequested() const { return m_cancelRequested; }

    // The table entry as SQL: its last two dotted parts (schema and name), each quoted as an
    // identifier by the driver.
    QString QuoteTable(const QString &entry) const;
    QString QuoteIdentifier(const QString &name) const;

private:
    QDomElement FindObject(const QString &name, bool global) const;
    QList<QDomElement> Objects(const QString &name, bool global) const;
    void BeginTransaction();

    QString m_connectionName;
    QSqlDatabase m_db; // kept, so work on another thread needs no look-up by name
    QString m_serverConnectionId; // MySQL: what KILL QUERY names
    std::unique_ptr<QSqlQuery> m_query;
    std::atomic<bool> m_cancelRequested = false;
};

// Runs SQL on a query; raises VelmoraError with the driver's message when it fails.
void ExecOrRaise(QSqlQuery &query, const QString &sql);
// The text an error of the database library reaches the user with.
QString SqlErrorText(const QSqlError &error);
