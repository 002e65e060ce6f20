// Connection, dialect recognition, catalogue and template substitution. Qt SQL stands in for
// the connection components: one QSqlDatabase per module, its transaction kept open.
#include "database/databases.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "database/sqlscript.h"
#include "database/tabledata.h"

#include <QAtomicInt>
#include <QUuid>
#include <QDir>
#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlRecord>

namespace {

// One row of the driver table. A row's position is the driver index itself, so the order of
// kDrivers has to follow TDriverIndex: index 6 is drvPostgreSQL and must find "PostgreSQL" with
// QPSQL. Inserting a row in the middle would shift the meaning of every later index.
struct TDriverEntry {
    const char *Caption;
    const char *QtDriver;
};

// Oracle's client library is closed; Qt's QOCI plugin is not built for Debian.
constexpr TDriverEntry kDrivers[DriverCount] = {
    {"Firebird", "QIBASE"},  {"MySQL 4", "QMYSQL"},   {"MySQL 4.1", "QMYSQL"},
    {"MySQL 5", "QMYSQL"},   {"ODBC", "QODBC"},       {"Oracle", "QOCI"},
    {"PostgreSQL", "QPSQL"}, {"SQLite", "QSQLITE"},   {"MySQL 5.1", "QMYSQL"},
    {"MySQL 5.5", "QMYSQL"}, {"MySQL 5.6", "QMYSQL"},
};

// Takes the first element with this tag at any depth, in document order. Without a match the
// result is a null element, whose text() is empty, so callers that need to tell the two apart test
// isNull().
QDomElement FirstElement(const QDomDocument &doc, const QString &tag)
{
    return doc.elementsByTagName(tag).item(0).toElement();
}

bool IsTrue(const QString &s) { return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0; }

// The record's values in column order, NULL as the empty text.
QStringList RowTexts(const QSqlQuery &q)
{
    // After this step a NULL and an empty text look the same. A row of 1, NULL and x joined with
    // "." gives "1..x", so the column positions survive.
    QStringList row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row << (q.isNull(i) ? QString() : q.value(i).toString());
    return row;
}

} // namespace

QStringList DriverCaptions()
{
    QStringList list;
    for (const TDriverEntry &d : kDrivers)
        list << QString::fromLatin1(d.Caption);
    return list;
}

QString QtDriverName(int driverIndex)
{
    if (driverIndex < 0 || driverIndex >= DriverCount)
        return {};
    return QString::fromLatin1(kDrivers[driverIndex].QtDriver);
}

// An index outside the list gives an empty driver name and therefore false. True for 1 to 3 and 8
// to 10, the entries that share the QMYSQL plugin.
bool IsMySQLDriver(int driverIndex) { return QtDriverName(driverIndex) == QLatin1String("QMYSQL"); }

QString SqlErrorText(const QSqlError &error)
{
    // Puts the driver's text in front of the server's unless the server's text already contains
    // it. "Unable to execute" and "no such table" become "Unable to execute: no such table"; when
    // only one of the two is filled, that one is returned alone.
    QString text = error.databaseText().trimmed();
    const QString driver = error.driverText().trimmed();
    if (text.isEmpty())
        return driver;
    if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text;
}

void ExecOrRaise(QSqlQuery &query, const QString &sql)
{
    if (!query.exec(sql))
        throw VelmoraError(SqlErrorText(query.lastError()));
}

TDmDatabase::TDmDatabase()
{
    // Qt keeps connections in one process-wide registry keyed by name, so two objects with the
    // same name would take over each other's connection. fetchAndAddRelaxed returns the old value:
    // the first object is velmora-db-0, the next velmora-db-1. Only uniqueness matters here, so
    // relaxed ordering is enough.
    static QAtomicInt counter;
    m_connectionName = QStringLiteral("velmora-db-%1").arg(counter.fetchAndAddRelaxed(1));
    DialectFolder = IncludeSlash(ProgramDir()) + QStringLiteral("sql");
}

TDmDatabase::~TDmDatabase()
{
    // The order matters: removeDatabase expects that no query or QSqlDatabase copy still refers to
    // the connection. The shared query goes first, then the open transaction is rolled back, then
    // the member handle is emptied, and only then is the name removed. Work that was not committed
    // is lost here.
    m_query.reset();
    if (m_db.isOpen()) {
        m_db.rollback();
        m_db.close();
    }
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase TDmDatabase::Connection() const { return m_db; }

bool TDmDatabase::Connected() const { return m_db.isValid() && m_db.isOpen(); }

void TDmDatabase::Connect(int driverIndex, const QString &charSet, int port,
                          const QString &password, const QString &userName, const QString &hostName,
                          const QString &databaseName)
{
    DriverIndex = driverIndex;
    CharSet = charSet;
    Port = port;
    Password = password;
    UserName = userName;
    HostName = hostName;
    DatabaseName = databaseName;
    Params.clear();
    // An index outside the list returns without an error. The parameters are stored by then, but
    // nothing is opened.
    if (driverIndex < 0 || driverIndex >= DriverCount)
        return;
    const QString driver = QtDriverName(driverIndex);
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw VelmoraError(TranslateOr(
            "sql_driver_nfound", "The database driver %s for %s is not available on this system.",
            {driver, DriverCaptions().at(driverIndex)}));
    // A repeated Connect reuses the same connection name, so the old query and handle must be
    // released before the name can be removed and added again.
    m_query.reset();
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
    db.setDatabaseName(databaseName);
    db.setHostName(hostName);
    db.setUserName(userName);
    db.setPassword(password);
    // -1 stands for "no port given": the driver then uses its own default and Params gets no
    // "port" entry.
    if (port != -1) {
        Params.insert(QStringLiteral("port"), QString::number(port));
        db.setPort(port);
    }
    // A host that does not answer ends the attempt instead of holding the window.
    QStringList options;
    // Each driver has its own option names, so the options are collected per driver and joined
    // with ";" below. Drivers without a case here, such as Oracle, connect with an empty option
    // string.
    switch (driverIndex) {
    case drvFirebird:
        options << QStringLiteral("ISC_DPB_LC_CTYPE=")
                       + (charSet.trimmed().isEmpty() ? QStringLiteral("UTF8") : charSet.trimmed());
        break;
    case drvPostgreSQL:
        options << QStringLiteral("connect_timeout=10");
        break;
    case drvSQLite:
        options << QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000");
        break;
    case drvODBC:
        options << QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=10");
        break;
    default:
        if (IsMySQLDriver(driverIndex)) {
            options << QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=10");
            // Rows found, not rows changed: an edit that reaches no row must be told apart
            // from one that wrote the values the row already had.
            options << QStringLiteral("CLIENT_FOUND_ROWS");
            // A host given as a path is the server's socket, as PostgreSQL's client reads it.
            if (hostName.startsWith(QLatin1Char('/'))) {
                options << QStringLiteral("UNIX_SOCKET=") + hostName;
                db.setHostName(QStringLiteral("localhost"));
            }
        }
        break;
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    // The message is read before the handle is dropped, because lastError belongs to that handle.
    // The local copy must be emptied before removeDatabase. m_db and m_query were cleared earlier,
    // so after a failure Connected() is false.
    if (!db.open()) {
        const QString message = SqlErrorText(db.lastError());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw VelmoraError(message.isEmpty() ? QStringLiteral("Connection failed") : message);
    }
    m_db = db;
    m_query = std::make_unique<QSqlQuery>(db);
    // The server's number for this session is fetched now, because later, while a statement is
    // running, this connection could not be asked for it. CancelRunning puts it into KILL QUERY.
    if (IsMySQLDriver(driverIndex) && m_query->exec(QStringLiteral("select connection_id()"))
        && m_query->next())
        m_serverConnectionId = m_query->value(0).toString();
    // Ends the result of the id query before the transaction is opened.
    m_query->finish();
    // The transaction comes before the detection, since DetectDialect rolls back and reopens it
    // after every probe.
    BeginTransaction();
    DetectDialect();
}

void TDmDatabase::BeginTransaction()
{
    QSqlDatabase db = Connection();
    if (db.driver()->hasFeature(QSqlDriver::Transactions))
        db.transaction();
}

// Commits and at once begins the next transaction, so statements that follow are again inside one.
// With a closed connection or a driver without transactions it does nothing. A refused commit
// raises the driver's message.
void TDmDatabase::CommitRetaining()
{
    QSqlDatabase db = Connection();
    if (!db.isOpen() || !db.driver()->hasFeature(QSqlDriver::Transactions))
        return;
    if (!db.commit())
        throw VelmoraError(SqlErrorText(db.lastError()));
    db.transaction();
}

void TDmDatabase::RollbackRetaining()
{
    QSqlDatabase db = Connection();
    if (!db.isOpen() || !db.driver()->hasFeature(QSqlDriver::Transactions))
        return;
    // Some databases refuse a rollback while a SELECT is still active, so the shared query is
    // finished first. Whoever reads rows from m_query must therefore have taken them before
    // calling this.
    if (m_query)
        m_query->finish();
    db.rollback();
    db.transaction();
}

void TDmDatabase::CloseQuery()
{
    if (m_query)
        m_query->finish();
}

std::unique_ptr<QSqlQuery> TDmDatabase::NewQuery() const
{
    // The query shares the connection but not the result set of m_query, so both can be used side
    // by side. It has to be destroyed before the connection is removed.
    return std::make_unique<QSqlQuery>(Connection());
}

bool TDmDatabase::DetectDialect()
{
    // A dialect that is already loaded is kept and no probe is sent.
    if (Dialect)
        return true;
    if (!Connected())
        return false;
    QDir dir(DialectFolder);
    // The files are tried in name order and the first whose probe succeeds wins, so a definition
    // with a very general "ondetect" statement hides those that sort after it. Files that cannot
    // be opened or parsed, or that have no "ondetect", are passed over.
    const QStringList files = dir.entryList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QString &name : files) {
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        auto doc = std::make_unique<QDomDocument>();
        if (!doc->setContent(&f))
            continue;
        const QDomElement detect = FirstElement(*doc, QStringLiteral("ondetect"));
        if (detect.isNull())
            continue;
        // The probe counts as a match when the server accepts the statement; its rows are not
        // looked at. The outcome is saved before the rollback, which finishes the query. The
        // rollback is needed after a failure too: PostgreSQL, for one, rejects everything in a
        // transaction after an error until it is rolled back.
        const bool ok = m_query->exec(detect.text());
        RollbackRetaining();
        if (ok) {
            Dialect = std::move(doc);
            DialectDetected = true;
            DialectName = name.section(QLatin1Char('.'), 0, 0);
            return true;
        }
    }
    return false;
}

void TDmDatabase::GetTables(QStringList &list)
{
    if (!Connected())
        return;
    QSqlQuery &q = *m_query;
    // With a dialect, its "ongettables" statement alone decides the list: each row becomes one
    // entry, its columns joined with ".". The built-in statements below are not tried, even when
    // that query fails or the element is absent.
    if (Dialect) {
        const QDomElement e = FirstElement(*Dialect, QStringLiteral("ongettables"));
        if (!e.isNull() && q.exec(e.text()))
            while (q.next())
                list << RowTexts(q).join(QLatin1Char('.'));
        RollbackRetaining();
        return;
    }
    QString sql;
    // Without a dialect the catalogue statement depends on the driver. ODBC has no common
    // catalogue query, so sql stays empty and the list is left as it came.
    switch (DriverIndex) {
    case drvFirebird:
        sql = QStringLiteral(
            "select rdb$relation_name from rdb$relations where rdb$view_blr is null and "
            "(rdb$system_flag is null or rdb$system_flag = 0) order by 1");
        break;
    case drvOracle:
        sql = QStringLiteral("select owner,table_name from all_tables order by owner,table_name");
        break;
    case drvPostgreSQL:
        sql = QStringLiteral(
            "select table_catalog,table_schema,table_name from information_schema.tables order by "
            "table_catalog,table_schema,table_name");
        break;
    case drvSQLite:
        sql = QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' order by name");
        break;
    case drvODBC:
        break;
    default:
        if (IsMySQLDriver(DriverIndex))
            sql = QStringLiteral(
                "select table_catalog, table_schema, table_name from information_schema.tables "
                "order by table_catalog, table_schema, table_name");
    }
    if (!sql.isEmpty() && q.exec(sql)) {
        while (q.next()) {
            const QStringList row = RowTexts(q);
            // Firebird and SQLite return a single name column; Firebird pads its system names with
            // blanks, hence the trimming. On MySQL a NULL catalogue arrives as an empty text and
            // is left out, so the entry reads "shop.orders" and not ".shop.orders".
            if (DriverIndex == drvFirebird || DriverIndex == drvSQLite)
                list << row.value(0).trimmed();
            else if (IsMySQLDriver(DriverIndex) && row.value(0).isEmpty())
                list << row.value(1) + QLatin1Char('.') + row.value(2);
            else
                list << row.join(QLatin1Char('.'));
        }
    }
    RollbackRetaining();
}

void TDmDatabase::GetPrimaryKeyFields(const QString &table, QStringList &list)
{
    if (!Connected())
        return;
    if (!Dialect) {
        // Without a dialect the driver's own catalogue knows the primary key, where it can.
        const QStringList parts = table.split(QLatin1Char('.'), Qt::SkipEmptyParts);
        // PostgreSQL gets schema and table, the other drivers only the table: "db.public.users"
        // becomes "public.users" there and "users" elsewhere. An empty entry gives an empty name,
        // as value() tolerates the index -1.
        const QString name = parts.size() >= 2 && DriverIndex == drvPostgreSQL
                                 ? parts.mid(parts.size() - 2).join(QLatin1Char('.'))
                                 : parts.value(parts.size() - 1);
        const QSqlIndex index = Connection().primaryIndex(name);
        for (int i = 0; i < index.count(); ++i)
            list << index.fieldName(i);
        return;
    }
    const QDomElement e = FirstElement(*Dialect, QStringLiteral("ongetpkfields"));
    if (e.isNull())
        return;
    QSqlQuery &q = *m_query;
    // The name parts fill the placeholders of the "ongetpkfields" statement, and the first column
    // of each row is taken as a field name. Names are trimmed because some catalogues pad them.
    if (q.exec(FormatWords(e.text(), table)))
        while (q.next())
            list << q.value(0).toString().trimmed();
    RollbackRetaining();
}

QString TDmDatabase::TableSelectSQL(const QString &table)
{
    if (!Dialect)
        return QStringLiteral("select * from ") + QuoteTable(table);
    return FormatWords(FirstElement(*Dialect, QStringLiteral("onselect")).text(), table).trimmed();
}

bool TDmDatabase::OpenTableData(const QString &table, TTableData &data,
                                const std::function<void(const std::function<void()> &)> &runner)
{
    // The keys are read first: with a dialect that look-up ends in a rollback, which must not fall
    // between opening the rows and using them on the same connection.
    QStringList keys;
    GetPrimaryKeyFields(table, keys);
    data.Open(Connection(), TableSelectSQL(table), runner);
    data.SetKeyFields(QuoteTable(table), keys);
    return !keys.isEmpty();
}

QString TDmDatabase::QuoteIdentifier(const QString &name) const
{
    QSqlDriver *driver = Connection().driver();
    if (!driver)
        return name;
    // The drivers leave a name that looks quoted alone; a quote inside is doubled here.
    QString n = name;
    // Names containing a quote are handled here rather than by the driver. On PostgreSQL a"b
    // becomes "a""b"; on MySQL a`b becomes `a``b`. Only the quote character in use for that
    // database is doubled, so a"b on MySQL is merely wrapped in backticks.
    if (driver->isIdentifierEscaped(n, QSqlDriver::FieldName) || n.contains(QLatin1Char('"'))
        || n.contains(QLatin1Char('`'))) {
        const QChar q = IsMySQLDriver(DriverIndex) ? QLatin1Char('`') : QLatin1Char('"');
        n.replace(q, QString(q) + q);
        return q + n + q;
    }
    return driver->escapeIdentifier(n, QSqlDriver::FieldName);
}

QString TDmDatabase::QuoteTable(const QString &entry) const
{
    QStringList parts = entry.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Only the last two parts are kept, since the catalogue may come first: "db.public.users"
    // yields "public"."users". Each part is quoted separately, so the dot between them stays a
    // separator.
    if (parts.size() > 2)
        parts = parts.mid(parts.size() - 2);
    for (QString &p : parts)
        p = QuoteIdentifier(p);
    return parts.join(QLatin1Char('.'));
}

QList<QDomElement> TDmDatabase::Objects(const QString &name, bool global) const
{
    QList<QDomElement> found;
    if (!Dialect)
        return found;
    // Objects are found at any depth and returned in document order. Several may share a name, and
    // a missing "global" attribute counts as false.
    const QDomNodeList nodes = Dialect->elementsByTagName(QStringLiteral("object"));
    for (int i = 0; i < nodes.count(); ++i) {
        const QDomElement e = nodes.item(i).toElement();
        if (IsTrue(e.attribute(QStringLiteral("global"))) == global
            && e.attribute(QStringLiteral("name")) == name)
            found << e;
    }
    return found;
}

QDomElement TDmDatabase::FindObject(const QString &name, bool global) const
{
    // When several objects share the name, the first in the document is used; without one the
    // result is a null element.
    const QList<QDomElement> all = Objects(name, global);
    return all.isEmpty() ? QDomElement() : all.first();
}

void TDmDatabase::ListObjects(QStringList &list, bool global)
{
    if (!Dialect)
        return;
    const QDomNodeList nodes = Dialect->elementsByTagName(QStringLiteral("object"));
    for (int i = 0; i < nodes.count(); ++i) {
        const QDomElement e = nodes.item(i).toElement();
        if (IsTrue(e.attribute(QStringLiteral("global"))) == global)
            list << e.attribute(QStringLiteral("name"));
    }
}

void TDmDatabase::Execute(const QString &sql)
{
    // A query of its own, so the rows that m_query holds for OpenObjectQuery's caller are not
    // disturbed.
    QSqlQuery q(Connection());
    ExecOrRaise(q, sql);
}

void TDmDatabase::OpenObjectQuery(const QString &name, const QString &table, bool global)
{
    const QDomElement object = FindObject(name, global);
    if (object.isNull())
        return;
    // The preparing statements run in document order before the main one, and any failure raises
    // and leaves the object's query unopened.
    const QDomNodeList pre = object.elementsByTagName(QStringLiteral("prequery"));
    for (int i = 0; i < pre.count(); ++i)
        Execute(FormatWords(pre.item(i).toElement().text(), table));
    QString sql = object.attribute(QStringLiteral("query"));
    if (!global)
        sql = FormatWords(sql, table);
    // The rows stay in m_query for the caller to read through Query(). The catalogue methods,
    // CloseQuery and both detection and rollback reuse or finish that query, so the rows should be
    // read before calling them.
    ExecOrRaise(*m_query, sql);
}

void TDmDatabase::RunPostQueries(const QString &name, const QString &table, bool global)
{
    // Covers all objects of this name, whereas OpenObjectQuery opens just the first.
    for (const QDomElement &object : Objects(name, global)) {
        const QDomNodeList post = object.elementsByTagName(QStringLiteral("posquery"));
        for (int i = 0; i < post.count(); ++i)
            Execute(FormatWords(post.item(i).toElement().text(), table));
    }
}

void TDmDatabase::ListActions(QStringList &list, const QString &objectName, bool global)
{
    // Only direct children named "action" count, taken from all objects of this name.
    for (const QDomElement &object : Objects(objectName, global))
        for (QDomElement a = object.firstChildElement(QStringLiteral("action")); !a.isNull();
             a = a.nextSiblingElement(QStringLiteral("action")))
            list << a.attribute(QStringLiteral("name"));
}

void TDmDatabase::PrepareAction(const QString &objectName, const QString &actionName, bool withSQL,
                                bool global, const QStringList &args, QString &sql,
                                QString &helpUrl, bool &oneCommand)
{
    const QDomElement object = FindObject(objectName, global);
    // The first child with the wanted name is used. When nothing matches, or the object itself is
    // missing, the loop ends without touching sql, helpUrl or oneCommand, so the caller's initial
    // values stand.
    for (QDomElement a = object.firstChildElement(); !a.isNull(); a = a.nextSiblingElement()) {
        if (a.attribute(QStringLiteral("name")) != actionName)
            continue;
        helpUrl = a.attribute(QStringLiteral("helpurl"));
        oneCommand = IsTrue(a.attribute(QStringLiteral("onecommand")));
        if (withSQL)
            sql = FormatSQL(a.text(), args).trimmed();
        break;
    }
    // FormatSQL may have run sub-queries in the open transaction; this closes it and starts a new
    // one. It also commits whatever else was pending on the connection, and is skipped when
    // FormatSQL raises.
    CommitRetaining();
}

QString TDmDatabase::FormatWords(const QString &templ, const QString &dottedName)
{
    // Parts are numbered from 1: "%1%.%2%" with "app.users" gives "app.users". A placeholder whose
    // number exceeds the parts stays in the text as it is.
    const QStringList words = dottedName.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QString s = templ;
    for (int i = 0; i < words.size(); ++i)
        s.replace(QLatin1Char('%') + QString::number(i + 1) + QLatin1Char('%'), words[i]);
    return s;
}

namespace {

// %N% with 1 <= N <= count at position i: N, and the length in len; else 0.
int PlaceholderAt(const QString &s, int i, int count, int &len)
{
    if (s[i] != QLatin1Char('%'))
        return 0;
    // Collects the digits between two percent signs. For "%12%" with at least 12 arguments n is 12
    // and len is 4. "%%", "%a%" and an unclosed "%1" are no placeholders, and a number too large
    // for an int is read as 0 and so rejected.
    int j = i + 1;
    while (j < s.size() && s[j].isDigit())
        ++j;
    if (j == i + 1 || j >= s.size() || s[j] != QLatin1Char('%'))
        return 0;
    const int n = QStringView(s).mid(i + 1, j - i - 1).toInt();
    if (n < 1 || n > count)
        return 0;
    len = j - i + 1;
    return n;
}

// One pass: an argument's own text is never searched again.
QString SubstituteArgs(const QString &s, const QStringList &args)
{
    QString out;
    // If argument 1 is the text "%2%", it comes out as "%2%": the position moves past the
    // placeholder, and the inserted text is only in the output.
    for (int i = 0; i < s.size();) {
        int len = 0;
        if (const int n = PlaceholderAt(s, i, args.size(), len)) {
            out += args[n - 1];
            i += len;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Firebird types a bare parameter from where it stands: next to a VARCHAR(10) column a longer
// text fails with a truncation error while the rows are fetched, and in a select list it has
// no type at all. A cast to a text as long as the value keeps it a plain text everywhere.
QString ParameterMark(const QString &value, bool typed)
{
    constexpr int kLongestVarchar = 8191; // characters of 4 bytes in Firebird's 32765
    // Longer values get a bare mark because 8192 characters of 4 bytes would exceed the limit.
    // "abc" gives cast(? as varchar(3)), and an empty value gets length 1, since a varchar cannot
    // have length 0.
    if (!typed || value.size() > kLongestVarchar)
        return QStringLiteral("?");
    return QStringLiteral("cast(? as varchar(%1))").arg(qMax<qsizetype>(1, value.size()));
}

// Placeholders of a sub-query become bound parameters ('%N%' with its quotes as well).
QString BindArgs(const QString &s, const QStringList &args, QList<QVariant> &binds, bool typed)
{
    QString out;
    for (int i = 0; i < s.size();) {
        int len = 0;
        // The quoted form is tested first, because a mark left between quotes would be plain text
        // to the database. For '%1%' len is 3 and the position moves on by 5, quotes included.
        // Quotes around anything longer, such as '%1%abc', are copied and only the placeholder
        // inside them is handled.
        if (s[i] == QLatin1Char('\'') && i + 1 < s.size()) {
            if (const int n = PlaceholderAt(s, i + 1, args.size(), len);
                n && i + 1 + len < s.size() && s[i + 1 + len] == QLatin1Char('\'')) {
                out += ParameterMark(args[n - 1], typed);
                binds << args[n - 1];
                i += len + 2;
                continue;
            }
        }
        if (const int n = PlaceholderAt(s, i, args.size(), len)) {
            out += ParameterMark(args[n - 1], typed);
            // A value is added for each mark, not for each argument: the marks are positional, so
            // a placeholder used twice is bound twice, in the order of appearance.
            binds << args[n - 1];
            i += len;
        } else {
            out += s[i++];
        }
    }
    return out;
}

} // namespace

QString TDmDatabase::FormatSQL(const QString &templ, const QStringList &args)
{
    QString out;
    int i = 0;
    while (i < templ.size()) {
        // Looks for "${", two semicolons and "}" in that order. In "${select a,b from t;=;, }" the
        // column separator is "=" and the row separator ", ", so the rows 1,2 and 3,4 become "1=2,
        // 3=4". The first semicolon always ends the query, which therefore cannot contain one
        // itself.
        const int start = templ.indexOf(QLatin1String("${"), i);
        const int querySep = start < 0 ? -1 : templ.indexOf(QLatin1Char(';'), start + 2);
        const int colSep = querySep < 0 ? -1 : templ.indexOf(QLatin1Char(';'), querySep + 1);
        const int end = colSep < 0 ? -1 : templ.indexOf(QLatin1Char('}'), colSep + 1);
        // Without a complete sub-query the rest of the template is ordinary text, including a "${"
        // that is never closed; its arguments are still filled in.
        if (end < 0) {
            out += SubstituteArgs(templ.mid(i), args);
            break;
        }
        // Literal text and sub-query are handled separately, and the rows go straight to the
        // output. Neither an argument nor a fetched value is searched for "${" or placeholders
        // afterwards.
        out += SubstituteArgs(templ.mid(i, start - i), args);
        QList<QVariant> binds;
        const QString sql = BindArgs(templ.mid(start + 2, querySep - start - 2), args, binds,
                                     DriverIndex == drvFirebird);
        const QString columnSeparator = templ.mid(querySep + 1, colSep - querySep - 1);
        const QString rowSeparator = templ.mid(colSep + 1, end - colSep - 1);
        auto q = NewQuery();
        if (!q->prepare(sql))
            throw VelmoraError(SqlErrorText(q->lastError()));
        // addBindValue assigns by position, so this order must be the one in which BindArgs wrote
        // the marks.
        for (const QVariant &v : std::as_const(binds))
            q->addBindValue(v);
        if (!q->exec())
            throw VelmoraError(SqlErrorText(q->lastError()));
        QStringList rows;
        while (q->next())
            rows << RowTexts(*q).join(columnSeparator);
        // Row-wise engines report some errors only while the rows are fetched.
        if (q->lastError().isValid())
            throw VelmoraError(SqlErrorText(q->lastError()));
        out += rows.join(rowSeparator);
        i = end + 1;
    }
    return out;
}

void TDmDatabase::RunScript(const QString &script, const QSet<QString> &defines)
{
    const QList<TScriptStatement> statements = SplitScript(script, defines);
    for (const TScriptStatement &s : statements) {
        // The flag is looked at between statements, so a cancel that arrives too late for one
        // statement still stops the script before the next.
        if (m_cancelRequested)
            throw VelmoraError(TranslateOr("sql_cancelled", "The statement was cancelled."));
        // What was committed here stays even if a later statement fails. A failure raises without
        // rolling back, leaving that decision to the caller.
        if (s.Commit) {
            CommitRetaining();
            continue;
        }
        QSqlQuery q(Connection());
        if (!q.exec(s.Text))
            throw VelmoraError(TranslateOr("sql_script_error", "Line %s: %s",
                                           {QString::number(s.Line), SqlErrorText(q.lastError())}));
    }
}

namespace {
// Qt names the type as the compiler spells it: "pg_conn*" for libpq's PGconn.
void *DriverHandle(const QSqlDatabase &db, std::initializer_list<const char *> typeNames)
{
    // Hands out the client library's own connection pointer, or null when there is no driver, no
    // handle, or a handle of another type than the caller names.
    if (!db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid())
        return nullptr;
    bool known = false;
    // The name is compared because the pointer is passed on as void*, where the compiler can no
    // longer notice a mismatch. Several spellings may be given for the same type.
    for (const char *name : typeNames)
        known = known || qstrcmp(v.typeName(), name) == 0;
    if (!known)
        return nullptr;
    // constData points to the variant's storage, which holds the pointer, so one dereference
    // yields the connection itself.
    return *static_cast<void *const *>(v.constData());
}
} // namespace

namespace {
// Firebird's attachment handle is a number, not a pointer, on 64-bit systems.
bool FirebirdHandle(const QSqlDatabase &db, unsigned int &handle)
{
    if (!db.driver())
        return false;
    const QVariant v = db.driver()->handle();
    // There is no type name to compare here, so the size is checked before the number is read from
    // the variant. Zero means that no attachment is open.
    if (!v.isValid() || v.metaType().sizeOf() != int(sizeof(unsigned int)))
        return false;
    handle = *static_cast<const unsigned int *>(v.constData());
    return handle != 0;
}
} // namespace

bool TDmDatabase::CanCancel() const
{
    // For the first three drivers the question is whether the loaded client library offers the
    // cancel function; for MySQL, whether Connect obtained the session number. ODBC and Oracle end
    // in the default branch with false.
    switch (DriverIndex) {
    case drvFirebird:
        return Platform::LoadedClientSymbol(Platform::TClientLibrary::Firebird,
                                            "fb_cancel_operation")
               != nullptr;
    case drvPostgreSQL:
        return Platform::LoadedClientSymbol(Platform::TClientLibrary::PostgreSQL, "PQcancel")
               != nullptr;
    case drvSQLite:
        return Platform::LoadedClientSymbol(Platform::TClientLibrary::SQLite, "sqlite3_interrupt")
               != nullptr;
    default:
        return IsMySQLDriver(DriverIndex) && !m_serverConnectionId.isEmpty();
    }
}

bool TDmDatabase::CancelRunning()
{
    if (!Connected() || !CanCancel())
        return false;
    // Set before the request is sent and kept even if the server refuses it, so RunScript stops at
    // its next statement and RunWithProgress reports a cancellation. It stays set until
    // ResetCancel. A return above leaves it unchanged.
    m_cancelRequested = true;
    if (DriverIndex == drvPostgreSQL) {
        using GetCancel = void *(*)(void *);
        using Cancel = int (*)(void *, char *, int);
        using FreeCancel = void (*)(void *);
        auto get = reinterpret_cast<GetCancel>(
            Platform::LoadedClientSymbol(Platform::TClientLibrary::PostgreSQL, "PQgetCancel"));
        auto cancel = reinterpret_cast<Cancel>(
            Platform::LoadedClientSymbol(Platform::TClientLibrary::PostgreSQL, "PQcancel"));
        auto release = reinterpret_cast<FreeCancel>(
            Platform::LoadedClientSymbol(Platform::TClientLibrary::PostgreSQL, "PQfreeCancel"));
        void *conn = DriverHandle(m_db, {"PGconn*", "pg_conn*"});
        if (!get || !cancel || !release || !conn)
            return false;
        // libpq's cancel object is separate from the connection and may be used while another
        // thread is waiting on it. It has to be freed on every path once obtained. A result of 1
        // means that the request was sent, not that the statement has stopped.
        void *c = get(conn);
        if (!c)
            return false;
        char error[256] = {};
        const bool ok = cancel(c, error, sizeof error) == 1;
        release(c);
        return ok;
    }
    if (DriverIndex == drvFirebird) {
        using CancelOperation = intptr_t (*)(intptr_t *, unsigned int *, unsigned short);
        constexpr unsigned short kCancelRaise = 3; // fb_cancel_raise
        auto cancel = reinterpret_cast<CancelOperation>(Platform::LoadedClientSymbol(
            Platform::TClientLibrary::Firebird, "fb_cancel_operation"));
        unsigned int handle = 0;
        if (!cancel || !FirebirdHandle(m_db, handle))
            return false;
        // Firebird reports through a status array of 20 entries; a zero in the second one means no
        // error.
        intptr_t status[20] = {};
        cancel(status, &handle, kCancelRaise);
        return status[1] == 0;
    }
    if (DriverIndex == drvSQLite) {
        using Interrupt = void (*)(void *);
        auto interrupt = reinterpret_cast<Interrupt>(
            Platform::LoadedClientSymbol(Platform::TClientLibrary::SQLite, "sqlite3_interrupt"));
        void *conn = DriverHandle(m_db, {"sqlite3*"});
        if (!interrupt || !conn)
            return false;
        // sqlite3_interrupt returns nothing, so true only says that the request was made. SQLite
        // allows this call from another thread as long as the connection stays open.
        interrupt(conn);
        return true;
    }
    if (IsMySQLDriver(DriverIndex) && !m_serverConnectionId.isEmpty()) {
        // A second connection asks the server to end the first one's statement.
        const QString name = m_connectionName + QStringLiteral("-cancel-")
                             + QUuid::createUuid().toString();
        bool ok = false;
        {
            // The inner block ends the life of the query and the cloned handle before
            // removeDatabase is called for their name. The random part of the name keeps repeated
            // cancels from colliding in Qt's registry.
            QSqlDatabase other = QSqlDatabase::cloneDatabase(m_db, name);
            if (other.open()) {
                QSqlQuery q(other);
                // KILL QUERY ends the running statement but leaves the session connected. The id
                // passes through a number, so nothing but digits, with at most a sign, enters the
                // statement.
                ok = q.exec(QStringLiteral("KILL QUERY ")
                            + QString::number(m_serverConnectionId.toLongLong()));
                other.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }
    return false;
}
