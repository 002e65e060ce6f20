// Connections, dialects, catalogue, templates, scripts, saved connections, key-field edits and
// data-access forms, against SQLite files and private PostgreSQL and MariaDB servers.
#include "core/errors.h"
#include "core/settings.h"
#include "core/utils.h"
#include "database/daoform.h"
#include "database/databases.h"
#include "database/dmconnect.h"
#include "database/sqlscript.h"
#include "database/tabledata.h"
#include "dbservers.h"
#include "designer/formfile.h"
#include "designer/formgen.h"
#include "files/FileSystem.h"
#include "testtools.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <functional>
#include <iostream>
#include <thread>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

// --- Script splitting -----------------------------------------------------------------------

struct ScriptCase {
    const char *name;
    const char *script;
    QStringList statements; // "COMMIT" marks a commit step
    // Names that count as defined before the first line. Rows that leave it out start with none.
    // The row that passes pg for an IFDEF of PG shows that case does not matter.
    QSet<QString> defines = {};
};

TEST(SplitScript, FindsStatementEndsOutsideTextsCommentsAndBodies)
{
    // In the define row A hides the first select until it is undefined, and b is taken away again
    // as B, so only select 2 is left. In the nested row Y is defined, but the outer X is not, so
    // neither branch of the inner block may come through. In the set term row only ^ ends a
    // statement, so the semicolons in the trigger's body stay in it.
    const ScriptCase cases[] = {
        {"plain",
         "create table t (a int);\ninsert into t values (1) ;",
         {"create table t (a int)", "insert into t values (1)"}},
        {"last without terminator", "select 1;\nselect 2", {"select 1", "select 2"}},
        {"texts and names hold ;",
         "insert into t values ('a;b', \"c;d\");",
         {"insert into t values ('a;b', \"c;d\")"}},
        {"doubled quote", "select 'it''s; here';", {"select 'it''s; here'"}},
        {"comments hold ;",
         "-- one; two\nselect 1; /* x; y */ select 2;",
         {"-- one; two\nselect 1", "/* x; y */ select 2"}},
        {"only comments make nothing", "-- nothing here;\n/* nor; here */", {}},
        {"set term",
         "SET TERM ^ ;\ncreate trigger x begin a; b; end^\nSET TERM ; ^\nselect 1;",
         {"create trigger x begin a; b; end", "select 1"}},
        {"commit",
         "insert into t values (1);\ncommit;\ncommit work;",
         {"insert into t values (1)", "COMMIT", "COMMIT"}},
        {"dollar body",
         "create function f() returns int as $$ begin return 1; end $$ language plpgsql;\nselect "
         "f();",
         {"create function f() returns int as $$ begin return 1; end $$ language plpgsql",
          "select f()"}},
        {"ifdef chosen",
         "#IFDEF PG\nselect 'pg';\n#ELSE\nselect 'other';\n#ENDIF",
         {"select 'pg'"},
         {"pg"}},
        {"ifdef else",
         "#IFDEF PG\nselect 'pg';\n#ELSE\nselect 'other';\n#ENDIF",
         {"select 'other'"}},
        {"define and undef",
         "#DEFINE A\n#IFNDEF A\nselect 1;\n#ENDIF\n#UNDEF A\n#IFNDEF A\nselect 2;\n#ENDIF\n#define "
         "b\n#undefine B\n#ifdef b\nselect 3;\n#endif",
         {"select 2"}},
        {"nested inactive",
         "#IFDEF X\n#IFDEF Y\nselect 1;\n#ELSE\nselect 2;\n#ENDIF\n#ENDIF\nselect 3;",
         {"select 3"},
         {"Y"}},
        {"directive mid statement",
         "select a\n#IFDEF B\n, b\n#ENDIF\nfrom t;",
         {"select a\n, b\nfrom t"},
         {"B"}},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A commit step has no text to compare, so it goes into the list as the word COMMIT. One
        // comparison then covers the statements, the commits and their order.
        QStringList got;
        for (const TScriptStatement &s : SplitScript(QString::fromUtf8(c.script), c.defines))
            got << (s.Commit ? QStringLiteral("COMMIT") : s.Text);
        EXPECT_EQ(got, c.statements);
    }
}

TEST(SplitScript, KnowsTheLineOfEachStatementAndRefusesUnbalancedDirectives)
{
    const auto s = SplitScript("\n-- note\nselect 1;\n\nselect\n 2;");
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].Line, 3);
    EXPECT_EQ(s[1].Line, 5);
    // The three ways to be out of balance: a block left open, an ENDIF without a block and an ELSE
    // without a block. Each has to raise, since guessing which statements are meant could run the
    // wrong ones.
    EXPECT_THROW(SplitScript("#IFDEF A\nselect 1;"), VelmoraError);
    EXPECT_THROW(SplitScript("select 1;\n#ENDIF"), VelmoraError);
    EXPECT_THROW(SplitScript("#ELSE"), VelmoraError);
}

// --- Pure helpers ---------------------------------------------------------------------------

TEST(Catalog, FormatWordsNamesThePartsOfTheTableEntry)
{
    // The entry is split at its dots and the parts count from 1, so db is 1, public is 2 and
    // orders is 3.
    EXPECT_EQ(TDmDatabase::FormatWords("select * from %2%.%3%", "db.public.orders"),
              "select * from public.orders");
    // Here the parts are a, an empty one and b. Number 4 lies past the end and stays in the text
    // as it stands, so a missing part can be told from an empty one.
    EXPECT_EQ(TDmDatabase::FormatWords("%1%.%4%", "a..b"), "a.%4%");
}

TEST(Catalog, DriverListHasElevenEntriesAndOracleSaysItsDriverIsMissing)
{
    // The driver constants serve as indexes into the captions, so a driver added to one and not to
    // the other would shift or cut the list.
    EXPECT_EQ(DriverCaptions().size(), DriverCount);
    EXPECT_EQ(DriverCaptions()[drvPostgreSQL], "PostgreSQL");
    EXPECT_EQ(QtDriverName(drvMySQL56), "QMYSQL");
    EXPECT_EQ(QtDriverName(drvFirebird), "QIBASE");
    TDmDatabase db;
    try {
        db.Connect(drvOracle, "", -1, "", "scott", "localhost", "orcl");
        FAIL() << "connected to Oracle";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("Oracle")) << e.message().toStdString();
    }
    TDmDatabase none;
    // Unlike Oracle, which is in the list and raises, a number outside the list raises nothing.
    // The caller finds out through Connected.
    none.Connect(42, "", -1, "", "", "", ""); // outside the list: nothing
    EXPECT_FALSE(none.Connected());
}

TEST(DaoForm, CamelNamesAndTypeMapping)
{
    // Underscores, blanks, dashes and dots all start a new word. The first letter of each word is
    // made a capital and the rest small, so CUSTOMER_ID becomes CustomerId.
    EXPECT_EQ(ToCamelName("CUSTOMER_ID"), "CustomerId");
    EXPECT_EQ(ToCamelName("order date"), "OrderDate");
    EXPECT_EQ(ToCamelName("a-b.c"), "ABC");
    EXPECT_EQ(JavaTypeForField(QMetaType(QMetaType::Int)), "int");
    EXPECT_EQ(JavaTypeForField(QMetaType(QMetaType::QString)), "String");
    EXPECT_EQ(JavaTypeForField(QMetaType(QMetaType::LongLong)), "long");
    EXPECT_EQ(JavaTypeForField(QMetaType(QMetaType::QDateTime)), "Timestamp");
    EXPECT_EQ(JavaTypeForField(QMetaType(QMetaType::QByteArray)), "byte[]");
    QDomDocument d;
    d.setContent(QStringLiteral("<d><maptypes><m type='NUMERIC' javatype='_check_scale'/>"
                                "<m type='int' javatype='int'/></maptypes></d>"));
    // Type names are compared without regard to case. The entry _check_scale is no Java type but
    // leaves the choice to the scale: 2 decimals give double and 0 give long. A type the map does
    // not list becomes String.
    EXPECT_EQ(JavaTypeForDialect(d, "numeric", 2), "double");
    EXPECT_EQ(JavaTypeForDialect(d, "NUMERIC", 0), "long");
    EXPECT_EQ(JavaTypeForDialect(d, "INT", 0), "int");
    EXPECT_EQ(JavaTypeForDialect(d, "geometry", 0), "String");
}

// --- Saved connections ----------------------------------------------------------------------

class SavedConnections : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before InitSettings, so that the settings are looked for in the temporary
        // folder and not in the user's own configuration.
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        InitSettings();
    }
    // Runs before the members are destroyed, so the settings are closed while their folder still
    // exists.
    void TearDown() override { FinalizeSettings(); }
    QTemporaryDir m_home;
};

TEST_F(SavedConnections, KeepTwentyWithoutPasswordsAndOneEntryPerSpelling)
{
    TdataConnect dc;
    QStringList list, captions;
    dc.LoadConnections(list, captions);
    EXPECT_TRUE(list.isEmpty());
    dc.AddConnection(list, drvPostgreSQL, "UTF8", "alice", "shop", "db.example", "5433");
    // Differs from the first only in case and in blanks around the port, so it counts as the same
    // connection. The list stays at one entry and keeps the spelling of the first.
    dc.AddConnection(list, drvPostgreSQL, "utf8", "ALICE", "Shop", "DB.example", " 5433 ");
    EXPECT_EQ(list.size(), 1);
    // The order is driver, host, database, user, character set and port. The four text fields
    // carry a blank before the bar; the port has been trimmed.
    EXPECT_EQ(list[0], "6|db.example |shop |alice |UTF8 |5433");
    // A port that is not a whole number is refused before anything is added, so the next entries
    // follow directly on the first.
    EXPECT_THROW(dc.AddConnection(list, drvPostgreSQL, "", "a", "b", "c", "54x"), VelmoraError);
    for (int i = 1; i <= 20; ++i)
        dc.AddConnection(list, drvSQLite, "", "", QStringLiteral("/data/db%1.sqlite").arg(i), "",
                         "");
    // The limit of twenty is not applied while adding: 1 + 20 entries are in the list here.
    // Storing drops the last one, list[20], and keeps the first twenty in their order.
    EXPECT_EQ(list.size(), 21); // in memory
    dc.StoreConnections(list);

    QStringList again, captions2;
    dc.LoadConnections(again, captions2);
    EXPECT_EQ(again.size(), 20);
    // The caption is made from the stored fields with their blanks, which explains the blank
    // before the @ and the two before "at".
    EXPECT_EQ(captions2[0], "alice @db.example  at shop ");
    EXPECT_FALSE(again.contains(list[20]));
    QFile ini(SettingsFileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains("secret"));

    int driver = -1;
    QString host, database, user, charset, port;
    // Parsing takes the blanks off again, so the fields come back as they were first given.
    TdataConnect::ParseConnection(again[0], driver, host, database, user, charset, port);
    EXPECT_EQ(driver, drvPostgreSQL);
    EXPECT_EQ(QStringList({host, database, user, charset, port}),
              QStringList({"db.example", "shop", "alice", "UTF8", "5433"}));
    // SQLite: no host, no user, no port; the fields stay in place.
    TdataConnect::ParseConnection(again[1], driver, host, database, user, charset, port);
    EXPECT_EQ(driver, drvSQLite);
    EXPECT_EQ(QStringList({host, database, user, charset, port}),
              QStringList({"", "/data/db1.sqlite", "", "", ""}));
    EXPECT_EQ(TdataConnect::ConnectionCaption("u", "h", "d"), "u@h at d");
}

// --- Against real servers -------------------------------------------------------------------

enum class Server { SQLite, PostgreSQL, MariaDB, Firebird };

// One row per server. The dialect is both the name expected from detection and the suffix of the
// test names, so it must be unique and hold only letters, digits and underscores.
struct ServerCase {
    Server kind;
    const char *dialect;
    const char *table; // the table entry of CUSTOMER_ORDER in dialect mode
};

// Firebird runs embedded in the test: the database file is made with isql-fb.
bool CreateFirebirdDatabase(const QString &file, QString &why)
{
    if (!QSqlDatabase::isDriverAvailable("QIBASE")) {
        why = "Qt's Firebird driver is not installed (scripts/deps installs libqt6sql6-ibase)";
        return false;
    }
    const QString isql = QStandardPaths::findExecutable("isql-fb");
    if (isql.isEmpty()) {
        why = "isql-fb is not installed (scripts/deps test installs firebird3.0-utils)";
        return false;
    }
    TProcess p;
    p.setProgram(isql);
    p.setArguments({"-q"});
    // Error messages then arrive in the same stream as the output and can be shown as the reason.
    p.setMergeChannels(true);
    if (!p.start()) {
        why = "isql-fb did not start";
        return false;
    }
    p.write(QString("create database '%1' user 'SYSDBA' default character set UTF8;\n")
                .arg(file)
                .toUtf8());
    // The end of the input makes isql-fb leave after its one statement; with the channel open it
    // would go on waiting for more.
    p.closeWrite();
    QByteArray out;
    // The function given here accepts no output as complete, so reading does not stop early at a
    // first message. Afterwards a process that has not ended within 5 seconds is killed.
    p.waitForOutput(60000, out, [](const QByteArray &) { return false; });
    if (!p.waitFinished(5000))
        p.kill();
    // Success is judged by the file itself, and the collected output only serves as the reason
    // when it is not there.
    if (!QFileInfo::exists(file)) {
        why = "isql-fb could not make a database: "
              + QString::fromLocal8Bit(out + p.readAvailable());
        return false;
    }
    return true;
}

// isql-fb takes a second per database: one empty database is made per binary and copied.
bool MakeFirebirdDatabase(const QString &file, QString &why)
{
    // All three are set up on the first call only. A failed attempt is remembered with its reason,
    // so later tests skip at once and do not start isql-fb again.
    static QTemporaryDir folder;
    static QString why0;
    static const bool made = CreateFirebirdDatabase(folder.path() + "/empty.fdb", why0);
    why = why0;
    // QFile::copy does not replace an existing file, so the target must not exist yet. Each test
    // passes a path in its own scratch folder.
    return made && QFile::copy(folder.path() + "/empty.fdb", file);
}

std::string ServerName(const ::testing::TestParamInfo<ServerCase> &info)
{
    return info.param.dialect;
}

// Every TEST_P below runs once for each server. SQLite and Firebird get a new file per test, while
// PostgreSQL and MariaDB keep one database for the whole binary, so tables have to be cleared
// before and after each test.
class ServerTest : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        const ServerCase c = GetParam();
        db = std::make_unique<TDmDatabase>();
        switch (c.kind) {
        case Server::SQLite:
            connect(drvSQLite, "", "", scratch.path("test.sqlite"));
            break;
        case Server::PostgreSQL:
            // Starting comes first because the socket and the port are known only afterwards. A
            // skip in SetUp keeps the test's body from running, but TearDown still runs.
            if (!TTestServers::Get().StartPostgres())
                GTEST_SKIP() << TTestServers::Get().PgWhy.toStdString();
            connect(drvPostgreSQL, "velmora", TTestServers::Get().PgSocketFolder, "postgres",
                    TTestServers::Get().PgPort);
            break;
        case Server::MariaDB:
            if (!TTestServers::Get().StartMariaDB())
                GTEST_SKIP() << TTestServers::Get().MariaWhy.toStdString();
            // Connects without naming a database, since velmora may not exist yet. It is made when
            // needed and then chosen with use.
            connect(drvMySQL56, "root", TTestServers::Get().MariaSocket, "");
            db->Execute("create database if not exists velmora");
            db->Execute("use velmora");
            break;
        case Server::Firebird:
            if (!MakeFirebirdDatabase(scratch.path("test.fdb"), firebirdWhy))
                GTEST_SKIP() << firebirdWhy.toStdString();
            connect(drvFirebird, "SYSDBA", "", scratch.path("test.fdb"));
            break;
        }
        // Clears what an earlier test may have left in a shared server; the create statements
        // below would fail on an existing table.
        dropAll();
        // The tables are committed before the inserts because Firebird does not let a transaction
        // use a table that it has only just created.
        db->RunScript(
            "create table CUSTOMER_ORDER (ID integer not null primary key, NOTE varchar(40));\n"
            "create table NOKEY (A integer, B varchar(10));\n"
            "COMMIT;\n"
            "insert into CUSTOMER_ORDER values (1, 'first');\n"
            "insert into CUSTOMER_ORDER values (2, 'second');\n"
            "insert into NOKEY values (1, 'x');\n"
            "COMMIT;");
    }
    void TearDown() override
    {
        // After a skip there is a database object without a connection, hence both checks. The
        // rollback comes first because PostgreSQL refuses every statement in a transaction that
        // has failed until it is rolled back.
        if (db && db->Connected()) {
            db->RollbackRetaining();
            dropAll();
        }
    }
    // A helper with an ASSERT has to return void, and a failed ASSERT leaves only this helper and
    // not SetUp.
    void connect(int driver, const QString &user, const QString &host, const QString &database,
                 int port = -1)
    {
        db->Connect(driver, "", port, "", user, host, database);
        ASSERT_TRUE(db->Connected());
    }
    void dropAll()
    {
        // An error at one table is swallowed so that the others still get their turn. T_LOG is in
        // the list although SetUp does not make it, because some tests do.
        for (const char *t : {"CUSTOMER_ORDER", "NOKEY", "T_LOG"}) {
            try {
                db->Execute(QStringLiteral("drop table if exists %1").arg(t));
            } catch (const VelmoraError &) {
            }
        }
        db->CommitRetaining();
    }
    QString table() const { return QString::fromLatin1(GetParam().table); }
    // The entry as the dialect lists it (PostgreSQL folds unquoted names to lower case).
    QString nokey() const
    {
        // Keeps everything up to and including the last dot: postgres.public.customer_order gives
        // postgres.public.nokey. Without a dot the index is -1, nothing is kept and the bare name
        // is left.
        QString t = table();
        return t.left(t.lastIndexOf(QLatin1Char('.')) + 1)
               + (GetParam().kind == Server::PostgreSQL ? "nokey" : "NOKEY");
    }
    QVariant scalar(const QString &sql)
    {
        // Gives the first column of the first row, or an invalid value when there is no row. A
        // failing statement raises here and does not look like an empty result.
        auto q = db->NewQuery();
        ExecOrRaise(*q, sql);
        return q->next() ? q->value(0) : QVariant();
    }

    // Declared before db, so the connection is closed before the folder with the database file is
    // removed.
    TScratchFolder scratch;
    std::unique_ptr<TDmDatabase> db;
    QString firebirdWhy;
};

TEST_P(ServerTest, TheShippedDialectIsDetectedAndListsTheTables)
{
    EXPECT_TRUE(db->DialectDetected);
    EXPECT_EQ(db->DialectName, GetParam().dialect);
    QStringList tables;
    db->GetTables(tables);
    EXPECT_TRUE(tables.contains(table())) << tables.join(", ").toStdString();
    EXPECT_TRUE(tables.contains(nokey()));
    QStringList keys;
    db->GetPrimaryKeyFields(table(), keys);
    // Compared in capitals because PostgreSQL reports the column as id.
    EXPECT_EQ(keys.join(",").toUpper(), "ID");
    keys.clear();
    db->GetPrimaryKeyFields(nokey(), keys);
    EXPECT_TRUE(keys.isEmpty());
    // Every object of the dialect lists without an error, on both pages.
    for (bool global : {true, false}) {
        QStringList objects;
        db->ListObjects(objects, global);
        EXPECT_FALSE(objects.isEmpty());
        for (const QString &o : objects) {
            SCOPED_TRACE(o.toStdString());
            // The order matters: the query is closed before the post queries run, since these may
            // remove what it was reading.
            EXPECT_NO_THROW({
                db->OpenObjectQuery(o, table(), global);
                db->CloseQuery();
                db->RunPostQueries(o, table(), global);
            });
            // Ends the transaction of each object, so that one that failed or holds locks cannot
            // disturb the next.
            db->RollbackRetaining();
        }
    }
}

TEST_P(ServerTest, WithoutADialectTheBuiltInCatalogueListsTheTables)
{
    auto plain = std::make_unique<TDmDatabase>();
    // A folder that does not exist leaves no dialect file to detect, which forces the built-in
    // catalogue. The second connection sees the tables because SetUp committed them.
    plain->DialectFolder = scratch.path("none");
    const ServerCase c = GetParam();
    if (c.kind == Server::SQLite)
        plain->Connect(drvSQLite, "", -1, "", "", "", scratch.path("test.sqlite"));
    else if (c.kind == Server::PostgreSQL)
        plain->Connect(drvPostgreSQL, "", TTestServers::Get().PgPort, "", "velmora",
                       TTestServers::Get().PgSocketFolder, "postgres");
    else if (c.kind == Server::MariaDB)
        plain->Connect(drvMySQL5, "", -1, "", "root", TTestServers::Get().MariaSocket, "velmora");
    else
        plain->Connect(drvFirebird, "", -1, "", "SYSDBA", "", scratch.path("test.fdb"));
    EXPECT_FALSE(plain->DialectDetected);
    QStringList tables;
    plain->GetTables(tables);
    // The built-in catalogue writes a full entry of catalogue, schema and table for PostgreSQL and
    // MariaDB, where def is MariaDB's catalogue name, and the bare table name for the other two.
    const QString expected = c.kind == Server::PostgreSQL ? "postgres.public.customer_order"
                             : c.kind == Server::MariaDB  ? "def.velmora.CUSTOMER_ORDER"
                                                          : "CUSTOMER_ORDER";
    EXPECT_TRUE(tables.contains(expected)) << tables.join(", ").toStdString();
    QStringList objects;
    // Objects are described by dialect files, so without a dialect there are none to list.
    plain->ListObjects(objects, true);
    EXPECT_TRUE(objects.isEmpty());
}

TEST_P(ServerTest, FormatSqlRunsTemplateSubQueriesButNeverAnArgument)
{
    db->Execute("create table T_LOG (N integer, V varchar(10))");
    // Committed on its own for the same reason as in SetUp: Firebird cannot fill the table in the
    // transaction that made it.
    db->CommitRetaining();
    db->Execute("insert into T_LOG values (1, 'x')");
    db->Execute("insert into T_LOG values (2, 'y')");
    db->CommitRetaining();
    // Outside a sub-query the arguments go in as plain text. There is no third argument, so %3%
    // stays.
    EXPECT_EQ(db->FormatSQL("x=%1% and y=%2% and z=%3%", {"a", "b"}), "x=a and y=b and z=%3%");
    // After the statement come the separator between columns and the one between rows. The rows 1,
    // x and 2, y are thus joined to 1=x,2=y.
    EXPECT_EQ(db->FormatSQL("v in (${select N, V from T_LOG order by N;=;,})", {}),
              "v in (1=x,2=y)");
    // Inside a sub-query an argument is a bound value: a quote cannot end the text.
    EXPECT_EQ(db->FormatSQL("${select N from T_LOG where V = %1%;-;+}", {"y"}), "2");
    // Put in as text, this argument would make the condition true for both rows and the count 2.
    // As a bound value it is compared whole, matches nothing and gives 0, even with quotes around
    // the placeholder.
    EXPECT_EQ(db->FormatSQL("${select count(*) from T_LOG where V = '%1%';-;+}", {"y' or 'a'='a"}),
              "0");
    // A cell holding a sub-query is text: it is neither run nor expanded.
    const QString evil = "${delete from T_LOG;,;,}";
    EXPECT_EQ(db->FormatSQL("select '%1%'", {evil}), "select '" + evil + "'");
    EXPECT_EQ(scalar("select count(*) from T_LOG").toInt(), 2);
    // The failed statement spoils the transaction on PostgreSQL, so the rollback after it is
    // needed before the next check. The rows stay because they were committed.
    EXPECT_THROW(db->FormatSQL("${select nothing from no_such_table;,;,}", {}), VelmoraError);
    db->RollbackRetaining();
    // An argument longer than the column it is compared with is still just a text, also in a
    // select list, where Firebird would not know its type.
    EXPECT_EQ(db->FormatSQL("${select count(*) from T_LOG where V = %1%;-;+}",
                            {"a text longer than ten characters"}),
              "0");
    EXPECT_EQ(db->FormatSQL("${select '<' || %1% || '>' from T_LOG where N = 1;-;+}", {"it's"}),
              GetParam().kind == Server::MariaDB ? "0" : "<it's>"); // || is "or" there
    // An error that comes only with the rows is an error, not an empty text.
    const char *failsOnFetch = GetParam().kind == Server::Firebird     ? "cast(V as integer)"
                               : GetParam().kind == Server::PostgreSQL ? "cast(V as integer)"
                                                                       : nullptr;
    // Turning 'x' into an integer is an error only on Firebird and PostgreSQL. SQLite and MariaDB
    // convert it without one, so there is nothing to check there.
    if (failsOnFetch) {
        EXPECT_THROW(
            db->FormatSQL(QStringLiteral("${select %1 from T_LOG;,;,}").arg(failsOnFetch), {}),
            VelmoraError);
    }
    db->RollbackRetaining();
}

TEST_P(ServerTest, AnErrorOnALaterRowIsRaisedNotShownAsFewerRows)
{
    // The second row overflows; SQLite and Firebird find out only when they reach it.
    const QString sql = "select case when ID = 2 then abs(-9223372036854775807 + 1 - ID) else ID "
                        "end from CUSTOMER_ORDER order by ID";
    // For ID 2 the sum is -9223372036854775807 + 1 - 2 = -9223372036854775808, whose absolute
    // value is one too large for 64 bits. The row with ID 1 is fine and comes first, so a model
    // that kept it and ignored the error would show one row.
    TTableData data;
    EXPECT_THROW(data.Open(db->Connection(), sql), VelmoraError);
    EXPECT_FALSE(data.IsOpen());
    EXPECT_EQ(data.rowCount(), 0);
    db->RollbackRetaining();
    EXPECT_THROW(db->FormatSQL("${" + sql + ";,;,}", {}), VelmoraError);
    db->RollbackRetaining();
}

TEST_P(ServerTest, KeyFieldEditsAreWrittenByTheKeyAndATableWithoutKeysIsReadOnly)
{
    TTableData data;
    // The result says whether the table can be edited, which depends on its primary key. It does
    // not say whether rows were read, as the table without a key shows at the end.
    ASSERT_TRUE(db->OpenTableData(table(), data));
    EXPECT_TRUE(data.Editable());
    data.FetchAll();
    ASSERT_EQ(data.rowCount(), 2);
    const int note = data.ColumnNames().indexOf(GetParam().kind == Server::PostgreSQL ? "note"
                                                                                      : "NOTE");
    ASSERT_GE(note, 0);
    // Values go in as bound values: quotes and ${...} are text.
    const QString typed = "it's ${delete from NOKEY;,;,}";
    // The text has 29 characters, so cutting it to the 40 of the column changes nothing here; it
    // only guards against a longer one.
    ASSERT_TRUE(data.setData(data.index(0, note), typed.left(40)));
    ASSERT_TRUE(data.DeleteRow(1));
    const int row = data.AppendRow();
    data.setData(data.index(row, 0), 3);
    data.setData(data.index(row, note), "third");
    EXPECT_TRUE(data.HasPendingChanges());
    // Until here the edit, the deletion and the new row exist only in the model. Applying writes
    // them to the database and the commit below makes them last, so the later rollbacks return to
    // this state.
    data.ApplyChanges();
    db->CommitRetaining();
    EXPECT_FALSE(data.HasPendingChanges());
    // The select comes from the dialect, with the names written as it needs them, and is used as a
    // sub-query. One row of two was deleted and one added, so the count is 2 again.
    const QString q = db->TableSelectSQL(table());
    EXPECT_EQ(scalar("select count(*) from (" + q + ") x").toInt(), 2);
    EXPECT_EQ(scalar("select NOTE from (" + q + ") x where ID = 1").toString(), typed.left(40));
    EXPECT_EQ(scalar("select NOTE from (" + q + ") x where ID = 3").toString(), "third");
    // Had the typed text been run as a sub-query, the only row of NOKEY would be gone.
    EXPECT_EQ(scalar("select count(*) from NOKEY").toInt(), 1);

    // The row went away under the model: the update reaches nothing and says so.
    data.setData(data.index(0, note), "late");
    db->Execute("delete from CUSTOMER_ORDER where ID = 1");
    EXPECT_THROW(data.ApplyChanges(), VelmoraError);
    // Takes back the deletion made behind the model, so the row with ID 1 is there again for the
    // next part.
    db->RollbackRetaining();
    // Writing the value a row already has is no error (MySQL counts such a row as unchanged).
    TTableData same;
    ASSERT_TRUE(db->OpenTableData(table(), same));
    same.FetchAll();
    ASSERT_TRUE(same.setData(same.index(0, note), "changed"));
    same.ApplyChanges();
    // Going to another value and back leaves the cell edited although its value is already stored.
    // An update that changes nothing must still count as having found its row.
    ASSERT_TRUE(same.setData(same.index(0, note), "changed2"));
    ASSERT_TRUE(same.setData(same.index(0, note), "changed"));
    EXPECT_NO_THROW(same.ApplyChanges());
    db->RollbackRetaining();

    TTableData plain;
    // The rows are loaded all the same, but editing is refused in both places: setData returns
    // false and the flags do not offer the cell for editing.
    EXPECT_FALSE(db->OpenTableData(nokey(), plain));
    EXPECT_FALSE(plain.Editable());
    EXPECT_EQ(plain.rowCount(), 1);
    EXPECT_FALSE(plain.setData(plain.index(0, 0), 5));
    EXPECT_FALSE(plain.flags(plain.index(0, 0)) & Qt::ItemIsEditable);
}

TEST_P(ServerTest, ScriptsHonourSetTermCommitAndDirectivesAndNameTheFailingLine)
{
    QString body;
    // Each server has its own syntax for a trigger, but all of them copy every row put into T_LOG
    // to NOKEY with the text log. The semicolons in the bodies are what SET TERM has to protect.
    // PostgreSQL's function body is itself a quoted text, so its inner quotes are doubled.
    switch (GetParam().kind) {
    case Server::SQLite:
        body = "create trigger T_LOG_AI after insert on T_LOG begin\n"
               "  insert into NOKEY values (new.N, 'log');\n"
               "end^\n";
        break;
    case Server::PostgreSQL:
        body = "create function log_it() returns trigger language plpgsql as '\n"
               "begin insert into nokey values (new.n, ''log''); return new; end'^\n"
               "create trigger t_log_ai after insert on t_log for each row execute function "
               "log_it()^\n";
        break;
    case Server::Firebird:
        body = "create trigger T_LOG_AI for T_LOG after insert as begin\n"
               "  insert into NOKEY values (new.N, 'log');\n"
               "end^\n";
        break;
    case Server::MariaDB:
        body = "create trigger T_LOG_AI after insert on T_LOG for each row begin\n"
               "  insert into NOKEY values (new.N, 'log');\n"
               "end^\n";
        break;
    }
    // The name twice switches on the insert inside the IFDEF, in spite of the different case.
    // Together with the insert after it there are two rows in T_LOG, and through the trigger two
    // in NOKEY.
    db->RunScript("create table T_LOG (N integer, V varchar(10));\nCOMMIT;\n"
                  "SET TERM ^ ;\n"
                      + body
                      + "SET TERM ; ^\nCOMMIT;\n"
                        "#IFDEF TWICE\ninsert into T_LOG values (7, 'a');\n#ENDIF\n"
                        "insert into T_LOG values (8, 'b');\nCOMMIT;\n",
                  {"twice"});
    db->RollbackRetaining(); // the COMMIT kept both rows
    EXPECT_EQ(scalar("select count(*) from T_LOG").toInt(), 2);
    EXPECT_EQ(scalar("select count(*) from NOKEY where B = 'log'").toInt(), 2);
    try {
        db->RunScript("insert into T_LOG values (9, 'c');\n\nselect * from no_such_table;");
        FAIL() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().startsWith("Line 3: ")) << e.message().toStdString();
    }
    // Takes back the insert that ran before the failing line and ends the failed transaction, so
    // that the cleanup below can run.
    db->RollbackRetaining();
    if (GetParam().kind == Server::PostgreSQL) // a trigger function outlives its table
        db->Execute("drop function if exists log_it() cascade");
    db->CommitRetaining();
}

TEST_P(ServerTest, ActionsTakeTheRowCellsAsArgumentsAndRunTheirTemplateSubQueries)
{
    QString sql, help;
    bool one = false;
    // The parts of the table entry become the first arguments: three for
    // postgres.public.customer_order, one for CUSTOMER_ORDER. A cell such as the column name is
    // added after them.
    QStringList args = table().split('.');
    db->PrepareAction("Columns", "Select all columns", true, false, args, sql, help, one);
    EXPECT_FALSE(one);
    EXPECT_TRUE(help.startsWith("https://"));
    EXPECT_TRUE(sql.contains("ID") || sql.contains("id")) << sql.toStdString();
    EXPECT_TRUE(sql.startsWith("select ")) << sql.toStdString();
    auto q = db->NewQuery();
    // Running the statement shows more than its text does: the table has two columns and both must
    // come back.
    ExecOrRaise(*q, sql);
    EXPECT_EQ(q->record().count(), 2);
    // Releases the query before the next action is prepared on the same connection.
    q.reset();
    db->PrepareAction("Columns", "Drop column", true, false, args + QStringList{"NOTE"}, sql, help,
                      one);
    EXPECT_TRUE(one);
    EXPECT_TRUE(sql.contains("NOTE"));
}

TEST_P(ServerTest, DataAccessFormsForBothModesGenerateCodeTheToolsAccept)
{
    // The tools are optional. Without them the forms are still generated and their contents
    // checked; only the compiling or linting is left out.
    const bool haveJavac = !QStandardPaths::findExecutable("javac").isEmpty();
    const bool havePhp = !QStandardPaths::findExecutable("php").isEmpty();
    auto plain = std::make_unique<TDmDatabase>();
    plain->DialectFolder = scratch.path("none");
    const ServerCase c = GetParam();
    QString plainTable;
    if (c.kind == Server::SQLite) {
        plain->Connect(drvSQLite, "", -1, "", "", "", scratch.path("test.sqlite"));
        plainTable = "CUSTOMER_ORDER";
    } else if (c.kind == Server::PostgreSQL) {
        plain->Connect(drvPostgreSQL, "", TTestServers::Get().PgPort, "", "velmora",
                       TTestServers::Get().PgSocketFolder, "postgres");
        plainTable = "postgres.public.customer_order";
    } else if (c.kind == Server::MariaDB) {
        plain->Connect(drvMySQL5, "", -1, "", "root", TTestServers::Get().MariaSocket, "velmora");
        plainTable = "def.velmora.CUSTOMER_ORDER";
    } else {
        plain->Connect(drvFirebird, "", -1, "", "SYSDBA", "", scratch.path("test.fdb"));
        plainTable = "CUSTOMER_ORDER";
    }
    // The same checks run over both sources of table information. The table entry differs between
    // them, since each catalogue has its own way of writing names.
    struct Mode {
        const char *name;
        TDmDatabase *db;
        QString table;
    } modes[] = {{"builtin", plain.get(), plainTable}, {"dialect", db.get(), table()}};
    TFilePlugin fs;
    QStringList javaFiles;
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.name);
        // Both modes produce a class for the same table. The last argument is set for the dialect
        // mode only, which keeps the two classes apart when javac gets them together.
        const QByteArray java = GenerateJavaForm(*m.db, m.table, m.db == db.get() ? "dialect" : "");
        const QByteArray php = GeneratePHPForm(*m.db, m.table, "", false);
        QDomDocument d;
        ASSERT_TRUE(d.setContent(java)) << java.constData();
        EXPECT_EQ(d.documentElement().attribute("componentset"), "Java DAO Class");
        const QDomNodeList fields = d.elementsByTagName("object");
        // The first object stands for the table as a whole and the other two for its columns ID
        // and NOTE, in the order of the table.
        ASSERT_EQ(fields.count(), 3);
        auto prop = [](const QDomNode &o, const char *name) {
            for (QDomElement p = o.firstChildElement("property"); !p.isNull();
                 p = p.nextSiblingElement("property"))
                if (p.attribute("name") == name)
                    return p.text();
            return QString("<none>");
        };
        // Each field takes 20 in height, so two fields make 40 and the second starts at 20.
        EXPECT_EQ(prop(fields.item(0), "displayheight"), "40");
        EXPECT_EQ(prop(fields.item(1), "javaname"), "Id");
        EXPECT_EQ(prop(fields.item(1), "primarykey"), "TRUE");
        EXPECT_EQ(prop(fields.item(2), "javaname"), "Note");
        EXPECT_EQ(prop(fields.item(2), "javatype"), "String");
        EXPECT_EQ(prop(fields.item(2), "primarykey"), "");
        EXPECT_EQ(prop(fields.item(2), "displaytop"), "20");
        if (QString(m.name) == "builtin") {
            // Checked for the built-in mapping only, because a dialect has its own map of types
            // and may choose another one for an integer key.
            EXPECT_EQ(prop(fields.item(1), "javatype"), "int");
        }
        if (QString(m.name) == "dialect") {
            EXPECT_NE(prop(fields.item(0), "sequenceSQL"), "<none>");
        }

        // Through the form designer's generator to code that javac compiles and php lints.
        const QString folder = scratch.path("") + m.name;
        // A folder for each mode, because both write forms and generated files with the same
        // names.
        QDir().mkpath(folder);
        for (const auto &[form, bytes] : {std::pair{QString("CustomerOrder.vform"), java},
                                          std::pair{QString("customer_order.vform"), php}}) {
            QFile f(folder + "/" + form);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            // The form is read back from disk and not taken from memory, so the check covers the
            // whole path: a file the designer can read without problems, from which exactly one
            // source file is written.
            TFormDocument doc;
            doc.FileSystem = &fs;
            doc.FileName = folder + "/" + form;
            ReadFormFile(doc, doc.FileName);
            EXPECT_TRUE(doc.Problems.isEmpty()) << doc.Problems.join('\n').toStdString();
            const QStringList written = WriteGeneratedFiles(doc);
            ASSERT_EQ(written.size(), 1);
            if (written[0].endsWith(".java"))
                javaFiles << written[0];
            if (written[0].endsWith(".php") && havePhp) {
                const RunResult r = runTool("php", {"-l", written[0]}, folder);
                EXPECT_EQ(r.code, 0) << r.output.constData();
            }
        }
    }
    // Both modes in one run of javac: the dialect's class sits in a package of its own.
    ASSERT_EQ(javaFiles.size(), 2);
    // javac costs seconds: two servers cover both type mappings' code paths.
    if (haveJavac && (c.kind == Server::SQLite || c.kind == Server::PostgreSQL)) {
        const RunResult r = runTool("javac", QStringList{"-d", scratch.path("classes")} + javaFiles,
                                    scratch.path(""));
        EXPECT_EQ(r.code, 0) << r.output.constData();
    }
}

TEST_P(ServerTest, ALongStatementOnAnotherThreadIsCancelled)
{
    QString sql;
    switch (GetParam().kind) {
    case Server::SQLite:
        // This recursion has no end, so the statement can finish only by being cancelled. The
        // others would take about half a minute or longer.
        sql = "with recursive n(i) as (select 1 union all select i + 1 from n) select count(*) "
              "from n";
        break;
    case Server::PostgreSQL:
        sql = "select pg_sleep(30)";
        break;
    case Server::MariaDB:
        sql = "select sleep(30)";
        break;
    case Server::Firebird: // minutes of counting
        sql = "select count(*) from rdb$types a, rdb$types b, rdb$types c, rdb$types d";
        break;
    }
    ASSERT_TRUE(db->CanCancel());
    QElapsedTimer timer;
    timer.start();
    std::atomic<bool> done = false;
    // Runs on the same connection as the one that cancels. The result of exec is not checked,
    // since a cancelled statement may well report failure; done is set either way.
    std::thread worker([&] {
        auto q = db->NewQuery();
        if (q->exec(sql))
            q->next(); // Firebird counts while fetching
        done = true;
    });
    // Gives the worker time to reach the server. Cancelling before the statement runs would have
    // nothing to act on.
    QThread::msleep(300);
    EXPECT_TRUE(db->CancelRunning());
    // Waits at most 500 times 20 ms, or 10 seconds, so that a cancel without effect is reported
    // before the join below blocks on the statement.
    for (int i = 0; i < 500 && !done; ++i)
        QThread::msleep(20);
    EXPECT_TRUE(done) << "the statement was not cancelled";
    // Needed before the end of the test: the worker uses local variables by reference, and
    // destroying a thread that was not joined ends the program.
    worker.join();
    // Less than the 30 seconds the sleeping statements ask for, so passing means they were cut
    // short and did not simply finish.
    EXPECT_LT(timer.elapsed(), 15000);
    db->RollbackRetaining();
    EXPECT_EQ(scalar("select count(*) from CUSTOMER_ORDER").toInt(), 2); // the connection goes on
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTest,
    ::testing::Values(ServerCase{Server::SQLite, "sqlite", "CUSTOMER_ORDER"},
                      ServerCase{Server::PostgreSQL, "postgresql",
                                 "postgres.public.customer_order"},
                      ServerCase{Server::MariaDB, "mysql", "def.velmora.CUSTOMER_ORDER"},
                      ServerCase{Server::Firebird, "firebird", "CUSTOMER_ORDER"}),
    ServerName);

// --- Dialect detection order ----------------------------------------------------------------

TEST(Dialects, TheFirstFileInNameOrderWhoseDetectionRunsWins)
{
    // Two files must be passed over before the winner: the detection of the first fails and the
    // second has none. The winner's extension is in capitals, which must not matter. After it come
    // a file that would also match, one with broken XML and one that is no XML file by name; none
    // of them may be chosen or raise an error.
    TScratchFolder folder;
    folder.write("sql/a_fails.xml", "<d><ondetect>select * from no_such_table</ondetect></d>");
    folder.write("sql/b_none.xml", "<d><ongettables>select 1</ongettables></d>");
    folder.write(
        "sql/c_first.XML",
        "<d><ondetect>select 1</ondetect><object name='x' global='TRUE' query='select 1'/></d>");
    folder.write("sql/d_second.xml", "<d><ondetect>select 2</ondetect></d>");
    folder.write("sql/e_broken.xml", "<d><ondetect>select 1");
    folder.write("sql/readme.txt", "<d><ondetect>select 1</ondetect></d>");
    TDmDatabase db;
    db.DialectFolder = folder.path("sql");
    db.Connect(drvSQLite, "", -1, "", "", "", folder.path("x.sqlite"));
    EXPECT_TRUE(db.DialectDetected);
    // The dialect is named after its file without the extension.
    EXPECT_EQ(db.DialectName, "c_first");
    QStringList objects;
    db.ListObjects(objects, true);
    EXPECT_EQ(objects, QStringList{"x"});
    EXPECT_TRUE(db.DetectDialect()); // kept
}

TEST(Connections, AFailedConnectionRaisesTheServersMessageAndLeavesNothingOpen)
{
    TScratchFolder folder;
    // One row per server with a connection that has to fail. The function available starts or
    // looks for the server first and fills why when it is not there.
    struct Case {
        const char *name;
        std::function<bool(QString &why)> available;
        int driver;
        QString user, password, host, database;
        int port;
        const char *says; // part of the server's message
    };
    auto always = [](QString &) { return true; };
    auto postgres = [](QString &why) {
        const bool ok = TTestServers::Get().StartPostgres();
        why = TTestServers::Get().PgWhy;
        return ok;
    };
    auto maria = [](QString &why) {
        const bool ok = TTestServers::Get().StartMariaDB();
        why = TTestServers::Get().MariaWhy;
        return ok;
    };
    auto firebird = [](QString &why) {
        if (!QSqlDatabase::isDriverAvailable("QIBASE"))
            why = "Qt's Firebird driver is not installed";
        // Relies on why being empty on entry, which holds because the loop makes a new one for
        // each case.
        return why.isEmpty();
    };
    const Case cases[] = {
        {"sqlite folder missing", always, drvSQLite, "", "", "", folder.path("none/x.sqlite"), -1,
         "open"},
        {"postgres unknown database", postgres, drvPostgreSQL, "velmora", "",
         TTestServers::Get().PgSocketFolder, "no_such_db", -2, "no_such_db"},
        {"mariadb wrong password", maria, drvMySQL56, "root", "wrong",
         TTestServers::Get().MariaSocket, "", -1, "denied"},
        {"firebird missing file", firebird, drvFirebird, "SYSDBA", "", "", folder.path("none.fdb"),
         -1, "none.fdb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        // Prints a note and goes on with the next case. Skipping the whole test here would leave
        // out servers that are present.
        if (!c.available(why)) {
            std::cout << "not checked: " << c.name << ": " << why.toStdString() << "\n";
            continue;
        }
        // The servers start on first use: their sockets are known only now.
        QString host = c.host;
        if (c.driver == drvPostgreSQL)
            host = TTestServers::Get().PgSocketFolder;
        else if (c.driver == drvMySQL56)
            host = TTestServers::Get().MariaSocket;
        // -2 marks the port chosen when PostgreSQL was started. -1 goes through unchanged and
        // means that no port is given.
        const int port = c.port == -2 ? TTestServers::Get().PgPort : c.port;
        TDmDatabase db;
        try {
            db.Connect(c.driver, "", port, c.password, c.user, host, c.database);
            ADD_FAILURE() << "connected";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains(c.says, Qt::CaseInsensitive))
                << e.message().toStdString();
        }
        // A failed attempt must leave the object as if it had not been connected, so that the
        // caller can try again with other values.
        EXPECT_FALSE(db.Connected());
        EXPECT_FALSE(db.DialectDetected);
    }
}

TEST(Dialects, PreQueriesRunBeforeAnObjectsQueryAndPostQueriesAfterIt)
{
    TScratchFolder folder;
    // The argument serves twice in the second pre-query: in quotes as a text and bare as a table
    // name. For ITEMS it stores the name and the count of its rows, 2, which the object's query
    // then reads.
    folder.write("sql/d.xml",
                 "<d><ondetect>select 1</ondetect>"
                 "<object name='Counts' query=\"select tbl, n from t_pre\">"
                 "<prequery>create temp table t_pre (tbl text, n int)</prequery>"
                 "<prequery>insert into t_pre select '%1%', count(*) from %1%</prequery>"
                 "<posquery>drop table t_pre</posquery></object>"
                 "<object name='Broken' query='select 1'>"
                 "<prequery>insert into no_such_table values (1)</prequery></object></d>");
    TDmDatabase db;
    db.DialectFolder = folder.path("sql");
    db.Connect(drvSQLite, "", -1, "", "", "", folder.path("x.sqlite"));
    db.RunScript("create table ITEMS (ID integer);\ninsert into ITEMS values (1);\n"
                 "insert into ITEMS values (2);\nCOMMIT;");
    // Twice: the second create works only when the post query dropped the table.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        db.OpenObjectQuery("Counts", "ITEMS", false);
        ASSERT_TRUE(db.Query().next());
        EXPECT_EQ(db.Query().value(0).toString(), "ITEMS");
        EXPECT_EQ(db.Query().value(1).toInt(), 2);
        // Closed before the post-query because SQLite does not drop a table while an open
        // statement is still reading from it.
        db.CloseQuery();
        db.RunPostQueries("Counts", "ITEMS", false);
    }
    // An error in a pre-query is raised at opening, although the object's own query, select 1,
    // would have worked.
    EXPECT_THROW(db.OpenObjectQuery("Broken", "ITEMS", false), VelmoraError);
    // The global page has no such objects.
    QStringList objects;
    db.ListObjects(objects, true);
    EXPECT_TRUE(objects.isEmpty());
}

TEST(Dialects, PortIsAParameterOnlyWhenGiven)
{
    TScratchFolder folder;
    TDmDatabase db;
    db.Connect(drvSQLite, "", -1, "", "", "", folder.path("x.sqlite"));
    EXPECT_FALSE(db.Params.contains("port"));
    TDmDatabase other;
    // SQLite has no use for a port, yet it is kept once given, as a text. -1 above stands for none
    // and leaves no entry at all.
    other.Connect(drvSQLite, "", 5433, "", "", "", folder.path("y.sqlite"));
    EXPECT_EQ(other.Params.value("port"), "5433");
}

} // namespace

namespace {

// Schema and rows of an SQLite file, as text to compare.
QStringList DumpSqlite(const QString &file)
{
    QStringList out;
    TDmDatabase db;
    // A folder that does not exist keeps dialects out of it; the statements below are plain
    // SQLite.
    db.DialectFolder = "/nonexistent";
    db.Connect(drvSQLite, "", -1, "", "", "", file);
    auto q = db.NewQuery();
    // Sorted, so that two files made in a different order give the same list.
    ExecOrRaise(*q, "select type, name, sql from sqlite_master order by type, name");
    QStringList tables;
    while (q->next()) {
        out << q->value(0).toString() + " " + q->value(1).toString() + ": "
                   + q->value(2).toString();
        if (q->value(0).toString() == "table")
            tables << q->value(1).toString();
    }
    for (const QString &t : tables) {
        // Rows are sorted by their first two columns, so each table needs at least two, and rows
        // alike in both may come in either order. The values are compared as text, where a null
        // looks like an empty text.
        ExecOrRaise(*q, "select * from \"" + t + "\" order by 1, 2");
        while (q->next()) {
            QStringList row;
            for (int i = 0; i < q->record().count(); ++i)
                row << q->value(i).toString();
            out << t + ": " + row.join("|");
        }
    }
    return out;
}

TEST(SampleDatabase, TheShippedFileIsMadeFromItsScript)
{
    TScratchFolder folder;
    QFile script(IncludeSlash(ProgramDir()) + "examples/sample.sql");
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    {
        // The block closes the connection before the file is copied and read again below.
        TDmDatabase db;
        db.Connect(drvSQLite, "", -1, "", "", "", folder.path("made.sqlite"));
        db.RunScript(QString::fromUtf8(script.readAll()));
        db.CommitRetaining();
        // The triggers keep the totals: 4 x 6.50 + 2 x 8.75.
        auto q = db.NewQuery();
        ExecOrRaise(*q, "select total from orders where order_id = 1");
        ASSERT_TRUE(q->next());
        EXPECT_DOUBLE_EQ(q->value(0).toDouble(), 43.5);
        QStringList tables;
        db.GetTables(tables);
        // The whole list is compared, so a table added to the script or taken out of it has to be
        // changed here as well.
        EXPECT_EQ(tables, QStringList({"customers", "order_lines", "orders", "products"}));
    }
    // VELMORA_WRITE_SAMPLE=path writes the file anew after the script changed.
    if (const QString target = qEnvironmentVariable("VELMORA_WRITE_SAMPLE"); !target.isEmpty()) {
        // QFile::copy does not replace an existing file, so the old one has to go first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(folder.path("made.sqlite"), target));
    }
    // Compares schema and rows and not the bytes, since two SQLite files with the same contents
    // need not be identical.
    EXPECT_EQ(DumpSqlite(folder.path("made.sqlite")),
              DumpSqlite(IncludeSlash(ProgramDir()) + "examples/sample.sqlite"));
}

} // namespace

namespace {

// unixODBC with the SQLite ODBC driver: the SQLite dialect is recognised through ODBC.
TEST(Odbc, ASQLiteFileThroughOdbcSpeaksTheSQLiteDialect)
{
    if (const QString why = OdbcSqliteMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    TScratchFolder folder;
    {
        // Made through SQLite's own driver and closed at the end of the block, so the ODBC
        // connection finds a finished file that nobody else holds open.
        TDmDatabase db;
        db.Connect(drvSQLite, "", -1, "", "", "", folder.path("o.sqlite"));
        db.RunScript("create table ITEMS (ID integer primary key, NAME text);\n"
                     "insert into ITEMS values (1, 'one');\nCOMMIT;");
    }
    TDmDatabase db;
    // For ODBC the whole connection string goes in as the database name. The name in braces has to
    // match the section that OdbcSqliteMissing looks for.
    db.Connect(drvODBC, "", -1, "", "", "", "DRIVER={SQLite3};Database=" + folder.path("o.sqlite"));
    EXPECT_EQ(db.DialectName, "sqlite");
    QStringList tables, keys;
    db.GetTables(tables);
    EXPECT_EQ(tables, QStringList{"ITEMS"});
    db.GetPrimaryKeyFields("ITEMS", keys);
    EXPECT_EQ(keys, QStringList{"ID"});
    TTableData data;
    ASSERT_TRUE(db.OpenTableData("ITEMS", data));
    // Column 1 is NAME; the key ID in column 0 is what the update finds the row by. This shows
    // that the key found through ODBC is good enough for writing and not just for listing.
    ASSERT_TRUE(data.setData(data.index(0, 1), "uno"));
    data.ApplyChanges();
    db.CommitRetaining();
    auto q = db.NewQuery();
    ExecOrRaise(*q, "select NAME from ITEMS where ID = 1");
    ASSERT_TRUE(q->next());
    EXPECT_EQ(q->value(0).toString(), "uno");
}

} // namespace
