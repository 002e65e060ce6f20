// The connection dialog, the SQL client and the SQL editor window on SQLite files, under the
// offscreen platform with the fake workbench.
#include "core/settings.h"
#include "core/utils.h"
#include "database/connectdb.h"
#include "database/databases.h"
#include "database/sql.h"
#include "database/sqltable.h"
#include "database/tabledata.h"
#include "editors/codeeditor.h"
#include "dbservers.h"
#include "guifixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QListWidget>
#include <QSqlQuery>
#include <QSplitter>
#include <QTabBar>
#include <QTableView>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

class SqlWindows : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        // The tests write to the database, so each works on its own copy. QFile::copy takes the
        // permissions along, and a read-only example would give a read-only copy, so write access
        // is set explicitly.
        QFile::copy(IncludeSlash(ProgramDir()) + "examples/sample.sqlite", path("shop.sqlite"));
        QFile::setPermissions(path("shop.sqlite"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    void TearDown() override
    {
        if (client) {
            // Without this flag close() could ask a question that nobody in the teardown is there
            // to answer.
            client->SkipCloseQuestion = true;
            client->close();
        }
        // A window that deletes itself on closing does so through a deferred event, which no
        // running event loop delivers here. It is sent by hand so that the windows and their
        // connections are gone before the base class takes down what they rest on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PageFixture::TearDown();
    }
    std::unique_ptr<TDmDatabase> shop(const QString &dialects = QString())
    {
        auto db = std::make_unique<TDmDatabase>();
        // The folder has to be set before Connect, so that the test's own dialect files are in
        // place when the connection is made.
        if (!dialects.isEmpty())
            db->DialectFolder = dialects;
        db->Connect(drvSQLite, "", -1, "", "", "", path("shop.sqlite"));
        return db;
    }
    void openClient(const QString &dialects = QString())
    {
        client = new TSQLForm(&wb->Window_);
        client->TargetFolder = path("");
        // SetDatabase takes over the connection from the unique_ptr; from here on the tests reach
        // it through client->Database.
        client->SetDatabase(shop(dialects));
        client->show();
    }
    void selectTable(const QString &name)
    {
        const auto items = client->cbxTable->findItems(name, Qt::MatchExactly);
        // An ASSERT in a helper leaves only the helper. The calling test would go on without a
        // selection and fail at its next check.
        ASSERT_EQ(items.size(), 1);
        client->cbxTable->setCurrentItem(items.first());
    }
    QVariant scalar(const QString &sql)
    {
        auto q = client->Database->NewQuery();
        ExecOrRaise(*q, sql);
        // A statement without rows gives an invalid QVariant, which toInt() turns into 0 and
        // toString() into an empty text.
        return q->next() ? q->value(0) : QVariant();
    }

    // The pointer becomes null by itself when the window is deleted, so TearDown can tell whether
    // there is still something to close.
    QPointer<TSQLForm> client;
};

TEST_F(SqlWindows, TableSelectionEnablesTheTableButtons)
{
    openClient();
    EXPECT_EQ(client->cbxTable->count(), 4);
    EXPECT_FALSE(client->TBtnView->isEnabled());
    EXPECT_FALSE(client->TBtnJava->isEnabled());
    selectTable("orders");
    EXPECT_TRUE(client->TBtnView->isEnabled());
    EXPECT_TRUE(client->TBtnPHP->isEnabled());
    EXPECT_EQ(client->edtTable->text(), "orders");
    EXPECT_EQ(client->TabControl1->tabText(1), "orders");
    // The general page lists the dialect's global objects; the table page the others.
    EXPECT_EQ(client->TabControl2->tabText(0), "Tables");
    EXPECT_EQ(client->lvCells->topLevelItemCount(), 4);
    // The same list serves both pages. On the general page it showed the 4 tables; on the page of
    // orders it is filled again with that table's 5 columns.
    client->TabControl1->setCurrentIndex(1);
    EXPECT_EQ(client->TabControl2->tabText(0), "Columns");
    EXPECT_EQ(client->lvCells->topLevelItemCount(), 5);
    EXPECT_EQ(client->cbxAction->currentText(), "Select all columns");
    client->TabControl2->setCurrentIndex(1); // Indexes
    EXPECT_GE(client->lvCells->topLevelItemCount(), 1);
}

// A tab takes a lone '&' for an Alt key: the caption doubles it, the table page uses the name.
TEST_F(SqlWindows, ATableNameWithAnAmpersandShowsAsItIsAndItsPageLists)
{
    {
        // The block closes this connection before the client opens the file, so the client finds
        // the table already committed.
        auto db = shop();
        db->Execute("create table \"R&D\" (id integer, name text)");
        db->CommitRetaining();
    }
    openClient();
    selectTable("R&D");
    EXPECT_EQ(client->TabControl1->tabText(1), "R&&D");
    client->TabControl1->setCurrentIndex(1);
    EXPECT_EQ(client->TabControl2->tabText(0), "Columns");
    EXPECT_EQ(client->lvCells->topLevelItemCount(), 2);
    // Going to another tab and back makes the page build its list again. If it took the table name
    // from the caption, it would look for R&&D and find no columns.
    client->TabControl2->setCurrentIndex(1);
    client->TabControl2->setCurrentIndex(0);
    EXPECT_EQ(client->lvCells->topLevelItemCount(), 2);
}

TEST_F(SqlWindows, HiddenColumnsAreArgumentsButNotShownAndActionsOpenTheEditor)
{
    // The folder holds a single dialect, whose detection query works on SQLite. Its object gives
    // one row with the columns name and _hidden_id, which the action uses as %1% and %2%.
    write("dialects/only.xml",
          "<d><ondetect>select 1</ondetect>"
          "<object name='Things' global='true' query=\"select 'a' as name, 7 as _hidden_id\">"
          "<action name='Show'>select %2% as id, '%1%' as name, '${select count(*) from "
          "orders;,;,}' as n</action>"
          "</object></d>");
    openClient(path("dialects"));
    ASSERT_EQ(client->lvCells->topLevelItemCount(), 1);
    // Column 1 is hidden and has no heading, but the item still carries its text, because %2%
    // takes its value from there.
    EXPECT_TRUE(client->lvCells->isColumnHidden(1));
    EXPECT_EQ(client->lvCells->topLevelItem(0)->text(1), "7");
    EXPECT_EQ(client->lvCells->headerItem()->text(1), "");
    // No selected row on the general page: nothing happens.
    client->lvCells->setCurrentItem(nullptr);
    EXPECT_EQ(client->BtnOKClick(), nullptr);
    client->lvCells->setCurrentItem(client->lvCells->topLevelItem(0));
    TSqlTableForm *editor = client->BtnOKClick();
    ASSERT_NE(editor, nullptr);
    // %2% becomes 7 and %1% becomes a. The ${...} part is itself run as a query and replaced by
    // its result, the 4 rows of orders, inside the quotes that the action already has.
    EXPECT_EQ(editor->Editor->text(), "select 7 as id, 'a' as name, '4' as n");
    editor->ToolButton3Click();
    EXPECT_TRUE(editor->Panel2->isVisible());
    EXPECT_EQ(editor->Query->rowCount(), 1);
    EXPECT_TRUE(editor->LblDuration->text().endsWith(" ms"));
}

TEST_F(SqlWindows, AnObjectListThatFailsOnALaterRowShowsTheErrorAndNoRows)
{
    // Customer 1 gives a normal row. For customer 2 the sum is -9223372036854775807 + 1 - 2 =
    // -9223372036854775808, whose absolute value does not fit into 64 bits, so SQLite fails on the
    // second row, after the first has already been read.
    write("dialects/only.xml",
          "<d><ondetect>select 1</ondetect>"
          "<object name='Sums' global='true' query=\"select case when customer_id = 2 then "
          "abs(-9223372036854775807 + 1 - customer_id) else customer_id end from customers "
          "order by customer_id\"/></d>");
    openClient(path("dialects"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("overflow")) << messages[0].toStdString();
    EXPECT_EQ(client->lvCells->topLevelItemCount(), 0);
}

TEST_F(SqlWindows, TheHelpButtonOpensTheActionsPageThroughTheWorkbench)
{
    write("dialects/only.xml",
          "<d><ondetect>select 1</ondetect>"
          "<object name='Things' global='true' query=\"select 'a' as name\">"
          "<action name='Show' helpurl='https://example.org/show?a=1&amp;b=2'>select 1</action>"
          "<action name='Bare'>select 2</action>"
          "</object></d>");
    WriteSetting("default_navigator", path("no-such-browser"));
    openClient(path("dialects"));
    ASSERT_EQ(client->cbxAction->currentText(), "Show");
    client->BtnHelpCompClick();
    // The dialect file writes the address with &amp;amp; as XML demands, and the workbench must
    // receive it with a plain &.
    EXPECT_EQ(wb->Browsed, QStringList{"https://example.org/show?a=1&b=2"});
    EXPECT_TRUE(messages.empty());

    // A browser that does not start: the message names the setting and the address.
    wb->BrowserStarts = false;
    client->BtnHelpCompClick();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains(path("no-such-browser") + " https://example.org/show"))
        << messages[0].toStdString();

    // This action has no help address, so the message names the action and no browser is asked
    // for. Browsed stays at 2, since the failed attempt before was recorded too.
    client->cbxAction->setCurrentIndex(1);
    client->BtnHelpCompClick();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_TRUE(messages[1].contains("Bare")) << messages[1].toStdString();
    EXPECT_EQ(wb->Browsed.size(), 2);
}

TEST_F(SqlWindows, ViewDataEditsAKeyedTableAndWritesOnTheNextRunAndOnClose)
{
    openClient();
    selectTable("customers");
    TSqlTableForm *view = client->btnViewClick();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->Panel2->isVisible());
    EXPECT_TRUE(view->DBNavigator1->isVisible());
    TTableData *data = view->Query;
    ASSERT_TRUE(data->Editable());
    const int city = data->ColumnNames().indexOf("city");
    // The value looks like one of the ${...} expressions that actions expand. As data it must be
    // stored character for character and not be run as a query.
    ASSERT_TRUE(data->setData(data->index(0, city), "${select 1;,;,}"));
    view->ToolButton3Click(); // applies, then runs again
    EXPECT_EQ(scalar("select city from customers where customer_id = 1").toString(),
              "${select 1;,;,}");
    EXPECT_TRUE(data->Editable()); // still the table's own query
    // This edit is not applied by a button. Closing the view has to write it, which the query
    // after the deferred delete confirms.
    ASSERT_TRUE(data->setData(data->index(1, city), "Dresden"));
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(scalar("select city from customers where customer_id = 2").toString(), "Dresden");
    EXPECT_TRUE(messages.empty());
}

TEST_F(SqlWindows, AFailedWriteKeepsEveryEditForTheNextTryAndClosingStillCloses)
{
    openClient();
    selectTable("products");
    // The test checks at the end that the closed window is really gone, so it needs a pointer that
    // turns null with the window.
    QPointer<TSqlTableForm> view = client->btnViewClick();
    ASSERT_NE(view, nullptr);
    TTableData *data = view->Query;
    const int stock = data->ColumnNames().indexOf("in_stock");
    const int price = data->ColumnNames().indexOf("unit_price");
    ASSERT_TRUE(data->setData(data->index(0, stock), 41));
    ASSERT_TRUE(data->setData(data->index(1, price), -1)); // the check refuses it
    view->ToolButton3Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("rolled back")) << messages[0].toStdString();
    // The first row's edit was written and rolled back with the second: it is still pending.
    EXPECT_TRUE(data->HasPendingChanges());
    EXPECT_EQ(data->data(data->index(0, stock)).toInt(), 41);
    // With the refused price replaced by a valid one, the next run writes both edits, including
    // the 41 that the user did not have to enter again.
    ASSERT_TRUE(data->setData(data->index(1, price), 2.5));
    view->ToolButton3Click();
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(scalar("select in_stock from products where product_id = 1").toInt(), 41);
    EXPECT_DOUBLE_EQ(scalar("select unit_price from products where product_id = 2").toDouble(),
                     2.5);
    ASSERT_TRUE(data->setData(data->index(1, price), -2));
    // The pending -2 is refused once more. The window reports that with a second message and
    // closes nevertheless, so the table keeps the 2.5 written before.
    view->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(view.isNull());
    EXPECT_EQ(messages.size(), 2u);
    EXPECT_DOUBLE_EQ(scalar("select unit_price from products where product_id = 2").toDouble(),
                     2.5);
}

TEST_F(SqlWindows, ATableWithoutKeysShowsOnlyTheEditorUntilTheQueryRuns)
{
    openClient();
    client->Database->Execute("create table notes (body text)");
    client->Database->Execute("insert into notes values ('hello')");
    client->Database->CommitRetaining();
    // The table was created after the client had filled its list, so the list has to be read again
    // before notes can be selected.
    client->btnJava1Click(); // refresh
    selectTable("notes");
    TSqlTableForm *view = client->btnViewClick();
    ASSERT_NE(view, nullptr);
    // For a table without a key the view opens with the statement only and does not run it.
    // Running it by hand shows the row, but without the navigator and with cells that cannot be
    // edited.
    EXPECT_FALSE(view->Panel2->isVisible());
    EXPECT_FALSE(view->Query->Editable());
    view->ToolButton3Click();
    EXPECT_TRUE(view->Panel2->isVisible());
    EXPECT_FALSE(view->DBNavigator1->isVisible());
    EXPECT_EQ(view->Query->rowCount(), 1);
    EXPECT_FALSE(view->Query->flags(view->Query->index(0, 0)) & Qt::ItemIsEditable);
}

TEST_F(SqlWindows, ErrorsAreShownAndRolledBackWhileScriptsAndStatementsCommit)
{
    openClient();
    TSqlTableForm *editor = client->BtnSQLClick();
    ASSERT_NE(editor, nullptr);
    editor->Editor->setText(
        "insert into products (product_id, sku, name, unit_price) values (9, 'X-9', 'x', 1);\n"
        "select * from no_such_table;");
    // The insert on the first line succeeds and the select on the second fails. The message gives
    // the line, and the count of 0 shows that the script is undone as a whole.
    editor->ToolButton5Click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("Line 2")) << messages[0].toStdString();
    EXPECT_EQ(scalar("select count(*) from products where product_id = 9").toInt(),
              0); // rolled back
    editor->Editor->setText("SET TERM ^ ;\ninsert into products (product_id, sku, name, "
                            "unit_price) values (9, 'X;9', 'x', 1)^\n"
                            "SET TERM ; ^\n");
    // SET TERM makes ^ the end of a statement, so the semicolon in 'X;9' must not cut the insert
    // in two. This time the script commits, and the update below finds the row.
    editor->ToolButton5Click();
    EXPECT_EQ(messages.size(), 1u);
    editor->Editor->setText("update products set in_stock = 7 where product_id = 9");
    editor->ToolButton6Click();
    EXPECT_EQ(scalar("select in_stock from products where sku = 'X;9'").toInt(), 7);
    editor->Editor->setText("select nonsense from products");
    editor->ToolButton3Click();
    EXPECT_EQ(messages.size(), 2u);
    // The editor text stays, and the connection goes on.
    EXPECT_EQ(editor->Editor->text(), "select nonsense from products");
    editor->Editor->setText("select * from products");
    editor->ToolButton3Click();
    // The 6 rows include product 9 from the script, so the failed select in between has undone
    // nothing that was committed before.
    EXPECT_EQ(editor->Query->rowCount(), 6);
    // An error on a row the view reads only when scrolled to is shown then, not dropped.
    editor->Editor->setText(
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 400) "
        "select case when i = 300 then abs(-9223372036854775807 + 299 - i) else i end from n");
    // Only a first batch of rows is read here, so the error is not met yet. At i = 300 the sum is
    // -9223372036854775807 + 299 - 300 = -9223372036854775808, which abs() cannot turn positive,
    // so 299 good rows come before it.
    editor->ToolButton3Click();
    EXPECT_EQ(messages.size(), 2u);
    // This stands in for scrolling to the end. canFetchMore has to turn false at the failing row,
    // or the loop would not stop.
    while (editor->Query->canFetchMore({}))
        editor->Query->fetchMore({});
    QCoreApplication::processEvents();
    EXPECT_EQ(editor->Query->rowCount(), 299);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_TRUE(messages[2].contains("overflow")) << messages[2].toStdString();
}

TEST_F(SqlWindows, OpenSaveAndTheQuestionOnClose)
{
    openClient();
    TSqlTableForm *editor = client->BtnSQLClick();
    ASSERT_NE(editor, nullptr);
    write("q.sql", "select 1;\n");
    chosen = path("q.sql");
    editor->Editor->setText("changed");
    editor->ToolButton1Click(); // replaces without asking
    EXPECT_EQ(editor->Editor->text(), "select 1;\n");
    EXPECT_FALSE(editor->Modified);
    editor->Editor->setText("select 2;\n");
    EXPECT_TRUE(editor->Modified);
    // Cancel keeps the window open, so close() returns false and the text can still be saved by
    // the next attempt.
    answers = {QMessageBox::Cancel};
    EXPECT_FALSE(editor->close());
    // The path has to be set before closing, because answering Yes saves the text there, and not
    // into q.sql from which the editor was loaded.
    chosen = path("out.sql");
    answers = {QMessageBox::Yes};
    EXPECT_TRUE(editor->close());
    EXPECT_EQ(read("out.sql"), "select 2;\n");
}

TEST_F(SqlWindows, GeneratedFormsAreWrittenAndOpenedThroughTheWorkbench)
{
    openClient();
    selectTable("order_lines");
    chosen = path("OrderLines.vform");
    // The generated text goes to the path in chosen, and the same path must then show up among the
    // files the workbench was asked to open.
    client->btnJavaClick();
    ASSERT_TRUE(exists("OrderLines.vform"));
    EXPECT_TRUE(read("OrderLines.vform").contains("JDBC DAO"));
    EXPECT_TRUE(wb->Opened.contains(path("OrderLines.vform")));
    chosen = path("order_lines.vform");
    client->btnPHPClick();
    EXPECT_TRUE(read("order_lines.vform").contains("PDO DAO"));
    EXPECT_TRUE(messages.empty());
}

TEST_F(SqlWindows, TheConnectDialogOffersTheExampleAndKeepsWhatConnected)
{
    auto *dialog = new TConnectForm(&wb->Window_);
    ASSERT_GE(dialog->CbxCache->count(), 1);
    // The example is the last entry of the list, after any recent connections, so its index is
    // found from the count.
    dialog->CbxCacheChange(dialog->CbxCache->count() - 1);
    EXPECT_EQ(dialog->cbxDriver->currentIndex(), int(drvSQLite));
    EXPECT_EQ(dialog->edtDataBaseName->text(), TConnectForm::ExampleDatabase());
    dialog->BtnOKClick();
    ASSERT_NE(dialog->Opened, nullptr);
    // The opened client is handed to the fixture, so TearDown closes it like one from openClient.
    client = dialog->Opened;
    EXPECT_EQ(client->cbxTable->count(), 4);
    EXPECT_TRUE(ReadSetting("sql_conn_0").isEmpty()); // the example is not a recent connection

    auto *second = new TConnectForm(&wb->Window_);
    second->cbxDriver->setCurrentIndex(drvSQLite);
    second->edtDataBaseName->setText(path("shop.sqlite"));
    // A port that is not a number must stop the dialog before it connects, even though a SQLite
    // file needs no port. The dialog stays usable, and clearing the field lets the second click
    // succeed.
    second->edtPort->setText("54x");
    second->BtnOKClick();
    EXPECT_EQ(second->Opened, nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("54x"));
    second->edtPort->clear();
    second->edtPassword->setText("secret");
    second->BtnOKClick();
    ASSERT_NE(second->Opened, nullptr);
    second->Opened->SkipCloseQuestion = true;
    second->Opened->close();
    // Unlike the example, this connection is remembered. Fields left empty are stored as a blank,
    // and the password typed above does not appear in the entry.
    EXPECT_EQ(ReadSetting("sql_conn_0"), "7| |" + path("shop.sqlite") + " | | |");
}

// What the user sees while a statement runs long, taken from inside the running loop.
struct TBoxSeen {
    bool Shown = false;
    bool CancelOffered = false;
    QString Label;
};

// Looks for the editor's progress box every 50 ms while a run blocks the test; Act runs once
// when it is up.
class TBoxWatcher {
public:
    TBoxWatcher(QWidget *window, std::function<void(QProgressDialog *)> act)
    {
        // A timer fires only while an event loop turns. The ticks therefore show that the window
        // stays alive during a run, and the timer is the only way into a test that is blocked in a
        // button's click method.
        QObject::connect(&m_timer, &QTimer::timeout, [this, window, act] {
            ++Ticks;
            auto *box = window->findChild<QProgressDialog *>();
            if (!box || !box->isVisible() || Seen.Shown)
                return;
            // The flag is set before act is called. If act lets further events through, the next
            // tick returns early and act is not run a second time.
            Seen.Shown = true;
            Seen.Label = box->labelText();
            const auto *button = box->findChild<QPushButton *>();
            Seen.CancelOffered = button && button->isVisible();
            if (act)
                act(box);
        });
        m_timer.start(50);
    }
    int Ticks = 0;
    TBoxSeen Seen;

private:
    QTimer m_timer;
};

TEST_F(SqlWindows, ALongQueryShowsTheBoxAndCancelStopsItOnTheServer)
{
    if (!TTestServers::Get().StartPostgres())
        GTEST_SKIP() << TTestServers::Get().PgWhy.toStdString();
    auto connectPg = [] {
        auto db = std::make_unique<TDmDatabase>();
        db->Connect(drvPostgreSQL, "", TTestServers::Get().PgPort, "", "velmora",
                    TTestServers::Get().PgSocketFolder, "postgres");
        return db;
    };
    client = new TSQLForm(&wb->Window_);
    client->SetDatabase(connectPg());
    client->show();
    // The client's connection is busy during the run, so the server has to be watched through a
    // second one.
    auto watcher = connectPg(); // sees the server from outside
    auto running = [&] {
        auto q = watcher->NewQuery();
        // The pattern matches statements that begin with select pg_sleep, so this query, which
        // begins with select count, does not count itself.
        ExecOrRaise(*q, "select count(*) from pg_stat_activity where state = 'active' and query "
                        "like 'select pg_sleep%'");
        q->next();
        const int n = q->value(0).toInt();
        // PostgreSQL keeps its view of the activity for the length of a transaction. Without
        // ending it, the second call would repeat the first number.
        watcher->RollbackRetaining(); // a fresh snapshot each time
        return n;
    };
    TSqlTableForm *editor = client->BtnSQLClick();
    ASSERT_NE(editor, nullptr);
    // Work the transaction holds: cancelling rolls it back.
    editor->Database->Execute("create table pending (a int)");
    for (const char *sql : {"select pg_sleep(30)", "select 1;\nselect pg_sleep(30);\nselect 2;"}) {
        SCOPED_TRACE(sql);
        const bool script = QString(sql).contains('\n');
        int activeWhileShown = -1;
        TBoxWatcher box(editor, [&](QProgressDialog *dialog) {
            // The count is taken before the click, to show that the statement was really running
            // on the server when it was cancelled.
            activeWhileShown = running();
            dialog->findChild<QPushButton *>()->click();
        });
        editor->Editor->setText(sql);
        messages.clear();
        QElapsedTimer t;
        t.start();
        if (script)
            editor->ToolButton5Click();
        else
            editor->ToolButton3Click();
        // The statement sleeps for 30 seconds, so a return within 15 means that it was stopped and
        // did not end by itself.
        EXPECT_LT(t.elapsed(), 15000);
        EXPECT_TRUE(box.Seen.Shown);
        EXPECT_TRUE(box.Seen.CancelOffered);
        EXPECT_GT(box.Ticks, 5); // the loop kept turning
        EXPECT_EQ(activeWhileShown, 1);
        EXPECT_EQ(running(), 0); // the server's statement ended
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].contains("cancelled")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains("rolled back")) << messages[0].toStdString();
    }
    // Rolled back, and the connection takes the next statement.
    messages.clear();
    editor->Editor->setText("select count(*) from information_schema.tables where table_name = "
                            "'pending'");
    editor->ToolButton3Click();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(editor->Query->rowCount(), 1);
    // The table pending was created in the transaction that the first cancel rolled back, so it is
    // no longer found.
    EXPECT_EQ(editor->Query->data(editor->Query->index(0, 0)).toInt(), 0);
    // The status bar tells how long the run took.
    editor->Editor->setText("select pg_sleep(0.3)");
    editor->ToolButton3Click();
    const QString duration = editor->LblDuration->text();
    ASSERT_TRUE(duration.endsWith(" ms")) << duration.toStdString();
    // chopped(3) removes the " ms" at the end, so "312 ms" is read as 312. The sleep of 0.3
    // seconds sets the lower bound of 300.
    EXPECT_GE(duration.chopped(3).toInt(), 300);
    EXPECT_LT(duration.chopped(3).toInt(), 10000);
}

TEST_F(SqlWindows, ADriverThatCannotCancelSaysSoAndTheRunEnds)
{
    if (const QString why = OdbcSqliteMissing(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    auto db = std::make_unique<TDmDatabase>();
    db->Connect(drvODBC, "", -1, "", "", "", "DRIVER={SQLite3};Database=" + path("shop.sqlite"));
    // The test makes sense only for a connection that cannot cancel. The same SQLite file is
    // opened through ODBC for that reason.
    ASSERT_FALSE(db->CanCancel());
    client = new TSQLForm(&wb->Window_);
    client->SetDatabase(std::move(db));
    client->show();
    TSqlTableForm *editor = client->BtnSQLClick();
    ASSERT_NE(editor, nullptr);
    // About two seconds of work in SQLite, long enough for the box.
    editor->Editor->setText("with recursive n(i) as (select 1 union all select i + 1 from n "
                            "where i < 10000000) select count(*) from n");
    TBoxWatcher box(editor, {});
    editor->ToolButton3Click();
    EXPECT_TRUE(box.Seen.Shown);
    EXPECT_FALSE(box.Seen.CancelOffered);
    EXPECT_TRUE(box.Seen.Label.contains("cannot stop")) << box.Seen.Label.toStdString();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(editor->Query->rowCount(), 1);
    // The full count shows that the run went on to its end while the box was up, and that its
    // result still reached the table.
    EXPECT_EQ(editor->Query->data(editor->Query->index(0, 0)).toInt(), 10000000);
}

} // namespace
