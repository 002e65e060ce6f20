#include "database/sql.h"

#include "core/errors.h"
#include "core/settings.h"
#include "core/translate.h"
#include "database/daoform.h"
#include "database/databases.h"
#include "database/dbprogress.h"
#include "database/sqltable.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"
#include "files/fsopendialog.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Yields an empty icon when the icon module does not exist, so the window can be built without it.
QIcon Icon16(int index) { return dataIcons() ? dataIcons()->Icons16x16->Icon(index) : QIcon(); }
} // namespace

// Both upper tabs are added before currentChanged is connected, since adding the first tab already
// changes the current index and would call the handler while later widgets do not exist yet.
TSQLForm::TSQLForm(QWidget *owner)
    : QWidget(owner, Qt::Window), DataSql(std::make_unique<TdataSql>())
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(this);
    ToolBar1->setIconSize(QSize(16, 16));
    TBtnSQL = ToolBar1->addAction(Icon16(28), QString(), this, [this] { BtnSQLClick(); });
    TBtnView = ToolBar1->addAction(Icon16(20), QString(), this, [this] { btnViewClick(); });
    TBtnRefresh = ToolBar1->addAction(Icon16(30), QString(), this, &TSQLForm::btnJava1Click);
    TBtnPHP = ToolBar1->addAction(Icon16(36), QString(), this, &TSQLForm::btnPHPClick);
    TBtnJava = ToolBar1->addAction(Icon16(8), QString(), this, &TSQLForm::btnJavaClick);
    ToolBar1->addSeparator();
    // These three need a table; cbxTableClick enables them once one is selected.
    TBtnView->setEnabled(false);
    TBtnPHP->setEnabled(false);
    TBtnJava->setEnabled(false);
    layout->addWidget(ToolBar1);

    PairSplitter1 = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(PairSplitter1, 1);
    Panel1 = new QWidget(PairSplitter1);
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(2, 2, 2, 2);
    auto *topLeft = new QHBoxLayout;
    lblTable = new QLabel(Panel1);
    edtTable = new QLineEdit(Panel1);
    edtTable->setReadOnly(true);
    topLeft->addWidget(lblTable);
    topLeft->addWidget(edtTable, 1);
    left->addLayout(topLeft);
    cbxTable = new QListWidget(Panel1);
    left->addWidget(cbxTable, 1);
    // Selecting a row first updates the buttons and then loads the table's object, so the buttons
    // are right even while the query is still running.
    connect(cbxTable, &QListWidget::itemSelectionChanged, this, [this] {
        cbxTableClick();
        cbxTableSelectionChange();
    });

    auto *right = new QWidget(PairSplitter1);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(2, 2, 2, 2);
    TabControl1 = new QTabBar(right);
    TabControl1->addTab(QString());
    TabControl1->addTab(QString());
    rightLayout->addWidget(TabControl1);
    TabControl2 = new QTabBar(right);
    rightLayout->addWidget(TabControl2);
    lvCells = new QTreeWidget(right);
    lvCells->setRootIsDecorated(false);
    lvCells->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvCells->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvCells->setUniformRowHeights(true);
    rightLayout->addWidget(lvCells, 1);
    auto *bottom = new QHBoxLayout;
    LblAction = new QLabel(right);
    cbxAction = new QComboBox(right);
    cbxAction->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    BtnOK = new QPushButton(right);
    BtnHelpComp = new QToolButton(right);
    BtnHelpComp->setIcon(Icon16(35));
    bottom->addWidget(LblAction);
    bottom->addWidget(cbxAction, 1);
    bottom->addWidget(BtnOK);
    bottom->addWidget(BtnHelpComp);
    rightLayout->addLayout(bottom);
    connect(TabControl1, &QTabBar::currentChanged, this, &TSQLForm::TabControl1Change);
    connect(TabControl2, &QTabBar::currentChanged, this, &TSQLForm::TabControl2Change);
    connect(BtnOK, &QPushButton::clicked, this, [this] { BtnOKClick(); });
    connect(BtnHelpComp, &QToolButton::clicked, this, &TSQLForm::BtnHelpCompClick);

    PnlCaution = new QStatusBar(this);
    layout->addWidget(PnlCaution);

    // FormCreate
    setWindowTitle(Translate(QStringLiteral("sql_client")));
    lblTable->setText(Translate(QStringLiteral("table")));
    TBtnJava->setToolTip(Translate(QStringLiteral("gen_java")));
    TBtnPHP->setToolTip(Translate(QStringLiteral("gen_php")));
    TBtnView->setToolTip(Translate(QStringLiteral("view_data")));
    TBtnSQL->setToolTip(Translate(QStringLiteral("execsql")));
    TBtnRefresh->setToolTip(Translate(QStringLiteral("refresh")));
    PnlCaution->showMessage(Translate(QStringLiteral("gen_sql_warning")));
    BtnOK->setText(Translate(QStringLiteral("ok")));
    LblAction->setText(Translate(QStringLiteral("action")));
    BtnHelpComp->setToolTip(Translate(QStringLiteral("help")));
    TabControl1->setTabText(0, Translate(QStringLiteral("global")));
    TabControl1->setTabText(1, Translate(QStringLiteral("table")));
    bool ok = false;
    const int position = ReadSetting(QStringLiteral("sql_spl")).toInt(&ok);
    // The splitter shares out its real width in proportion to these numbers: without a readable
    // setting, 250 to 750 gives the left side a quarter.
    PairSplitter1->setSizes({ok ? position : 250, 750});
    SetupForm(this);
    if (Workbench())
        TargetFileSystem = Workbench()->LocalFileSystem();
    resize(1000, 700);
}

// Child widgets are otherwise deleted by the base class destructor, which runs after the members,
// Database among them, are destroyed. The explicit loop turns that order round.
TSQLForm::~TSQLForm()
{
    // Editor windows use the connection: they go first.
    for (TSqlTableForm *w : findChildren<TSqlTableForm *>())
        delete w;
}

// A null argument keeps the present connection and reloads from it, which is how refresh works; so
// the first call must bring a database. The table list is emptied before the query, and stays
// empty if GetTables raises.
void TSQLForm::SetDatabase(std::unique_ptr<TDmDatabase> database)
{
    if (database)
        Database = std::move(database);
    cbxTable->clear();
    QStringList tables;
    // Catalog queries wait on the server like any other: the window stays painted meanwhile.
    RunWithProgress(this, *Database, [&] { Database->GetTables(tables); });
    cbxTable->addItems(tables);
    cbxTableClick();
    // setCurrentIndex sends no signal when the index stays the same. Coming from page 1 the signal
    // runs TabControl1Change; already on page 0 it must be called by hand, or the object tabs
    // would not be reloaded.
    const bool same = TabControl1->currentIndex() == 0;
    TabControl1->setCurrentIndex(0);
    if (same)
        TabControl1Change();
}

// Page 0 holds the objects of the whole database, page 1 those of the chosen table.
bool TSQLForm::tablePage() const { return TabControl1->currentIndex() == 1; }

// Returns an empty string when no object tab exists, which showObject takes as nothing to show.
QString TSQLForm::tabCaption() const
{
    return TabControl2->currentIndex() < 0 ? QString()
                                           : TabControl2->tabText(TabControl2->currentIndex());
}

void TSQLForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    cbxTableClick();
}

void TSQLForm::cbxTableClick()
{
    // A list can have a current item that is not selected, so both are checked.
    const bool selected = cbxTable->currentItem() && cbxTable->currentItem()->isSelected();
    TBtnView->setEnabled(selected);
    TBtnSQL->setEnabled(true);
    TBtnPHP->setEnabled(selected);
    TBtnJava->setEnabled(selected);
}

void TSQLForm::cbxTableSelectionChange()
{
    QListWidgetItem *item = cbxTable->currentItem();
    if (!item || !item->isSelected())
        return;
    edtTable->setText(item->text());
    // The caption doubles a '&' of the name; the name itself is the field's.
    TabControl1->setTabText(1, AsShown(item->text()));
    if (tablePage())
        Dialogs::Guard([&] { ShowTableObject(item->text()); });
}

// Rebuilds the object tabs for the new page, then loads the first object and its actions.
// FillActions comes after the tabs are refilled because it asks for the actions of the current
// tab.
void TSQLForm::TabControl1Change()
{
    if (!Database)
        return;
    // Without the blocker, removing and adding tabs would fire TabControl2Change and could run a
    // query for each step. With it, the object is loaded once, below.
    const QSignalBlocker block(TabControl2);
    while (TabControl2->count())
        TabControl2->removeTab(0);
    QStringList tabs;
    Database->ListObjects(tabs, !tablePage());
    for (const QString &t : std::as_const(tabs))
        TabControl2->addTab(t);
    if (!tabs.isEmpty())
        TabControl2->setCurrentIndex(0);
    Dialogs::Guard([&] {
        if (tablePage())
            ShowTableObject(edtTable->text());
        else
            ShowGlobalObject();
    });
    FillActions();
}

void TSQLForm::TabControl2Change()
{
    if (!Database)
        return;
    Dialogs::Guard([&] {
        if (tablePage())
            ShowTableObject(edtTable->text());
        else
            ShowGlobalObject();
    });
    FillActions();
}

// Shows the rows of the current object tab. The list is reset first, so an early return or a
// failed query leaves one blank column instead of the rows of the previous object.
void TSQLForm::showObject(const QString &table, bool global)
{
    lvCells->clear();
    lvCells->setColumnCount(1);
    lvCells->setHeaderLabels({QString()});
    const QString caption = tabCaption();
    // On the table page nothing can be queried until a table is chosen; the global page needs no
    // table.
    if (caption.isEmpty() || (!global && table.isEmpty()))
        return;
    lvCells->setUpdatesEnabled(false);
    try {
        // Only opening the query runs under the progress box. The rows are read into the widget
        // afterwards, in this function.
        RunWithProgress(this, *Database,
                        [&] { Database->OpenObjectQuery(caption, table, global); });
        DataSql->FillColumns(lvCells, Database->Query());
        DataSql->FillRows(lvCells, Database->Query());
        // The result is closed once its rows are copied and before the follow-up queries run on
        // the same connection. If RunPostQueries raises, the handler below calls CloseQuery a
        // second time.
        Database->CloseQuery();
        Database->RunPostQueries(caption, table, global);
    } catch (...) {
        // The cleanup runs for any exception, which is then passed on. Painting has to be switched
        // on again here too, or the list would stay frozen after an error.
        Database->CloseQuery();
        Database->RollbackRetaining();
        lvCells->setUpdatesEnabled(true);
        throw;
    }
    lvCells->setUpdatesEnabled(true);
}

void TSQLForm::ShowTableObject(const QString &table) { showObject(table, false); }

void TSQLForm::ShowGlobalObject() { showObject(QString(), true); }

// With no database or no actions the box stays empty and its index is -1, which makes BtnOKClick
// and BtnHelpCompClick return at once.
void TSQLForm::FillActions()
{
    const QSignalBlocker block(cbxAction);
    cbxAction->clear();
    if (!Database)
        return;
    QStringList actions;
    Database->ListActions(actions, tabCaption(), !tablePage());
    cbxAction->addItems(actions);
    if (!actions.isEmpty())
        cbxAction->setCurrentIndex(0);
}

// Creates an editor as a child of this window, which is how closeEvent and the destructor find it.
// It gets a plain pointer to the database, which stays owned here. If Setup raises, the half-made
// window is deleted and the error goes on to the caller.
TSqlTableForm *TSQLForm::openEditor(const QString &sql, bool oneCommand, const QString &table)
{
    auto *w = new TSqlTableForm(this);
    try {
        w->Setup(Database.get(), sql, oneCommand, table, TargetFolder, TargetFileSystem);
    } catch (...) {
        delete w;
        throw;
    }
    w->showMaximized();
    return w;
}

TSqlTableForm *TSQLForm::BtnOKClick()
{
    if (cbxAction->currentIndex() < 0)
        return nullptr;
    QStringList args;
    QTreeWidgetItem *row = lvCells->currentItem();
    if (!tablePage()) {
        if (!row)
            return nullptr;
        args = TdataSql::RowToList(row);
    } else {
        args = TdataSql::SplitList(edtTable->text(), QStringLiteral("."));
        if (row)
            args += TdataSql::RowToList(row);
    }
    QString sql, help;
    bool oneCommand = false;
    try {
        Database->PrepareAction(tabCaption(), cbxAction->currentText(), true, !tablePage(), args,
                                sql, help, oneCommand);
        return openEditor(sql, oneCommand, QString());
    } catch (const VelmoraError &e) {
        Database->RollbackRetaining();
        Dialogs::ShowError(e.message());
    }
    return nullptr;
}

// Asks PrepareAction for the same action with the third argument false and no arguments, so no row
// has to be selected, and uses just the page address it fills in.
void TSQLForm::BtnHelpCompClick()
{
    if (cbxAction->currentIndex() < 0)
        return;
    QString sql, url;
    bool oneCommand = false;
    try {
        Database->PrepareAction(tabCaption(), cbxAction->currentText(), false, !tablePage(), {},
                                sql, url, oneCommand);
    } catch (const VelmoraError &e) {
        Dialogs::ShowError(e.message());
        return;
    }
    if (url.isEmpty()) {
        Dialogs::ShowError(TranslateOr("sql_help_nfound", "The action %s names no help page.",
                                       {cbxAction->currentText()}));
        return;
    }
    TWorkbench *wb = Workbench();
    // A missing workbench and a browser that fails to start end in the same message, which shows
    // the address so that it can be opened by hand.
    if (!wb || !wb->StartBrowser(url))
        Dialogs::ShowError(TranslateFmt(
            QStringLiteral("navigator_nfound"),
            {ReadSetting(QStringLiteral("default_navigator")) + QLatin1Char(' ') + url}));
}

TSqlTableForm *TSQLForm::BtnSQLClick()
{
    try {
        return openEditor(QString(), false, QString());
    } catch (const VelmoraError &) {
        Database->RollbackRetaining();
    }
    return nullptr;
}

// Passes the table name on to the editor along with its SELECT, while the other two callers of
// openEditor pass an empty one.
TSqlTableForm *TSQLForm::btnViewClick()
{
    if (edtTable->text().isEmpty())
        return nullptr;
    try {
        return openEditor(Database->TableSelectSQL(edtTable->text()), false, edtTable->text());
    } catch (const VelmoraError &e) {
        Dialogs::ShowError(e.message());
        Database->RollbackRetaining();
    }
    return nullptr;
}

// Passing null makes SetDatabase keep the connection and reload the tables; the window returns to
// the global page.
void TSQLForm::btnJava1Click()
{
    Dialogs::Guard([&] { SetDatabase(nullptr); });
}

void TSQLForm::btnJavaClick() { generate(true); }

void TSQLForm::btnPHPClick() { generate(false); }

// Writes a generated form for the chosen table to a file the user picks, then opens it in the
// workbench if there is one. Cancelling the dialog changes nothing.
void TSQLForm::generate(bool java)
{
    const QString table = edtTable->text();
    if (table.isEmpty())
        return;
    TFileSystemPlugin *fs = nullptr;
    QString name;
    // The dialog fills fs and name. The exits below that do not reach OpenPage release fs
    // themselves; otherwise it is handed to OpenPage along with the name.
    if (!TFsOpenDialogForm::Execute(TFsChoice::SaveFile, TargetFileSystem, TargetFolder, fs, name,
                                    this, ToCamelName(table) + QStringLiteral(".vform")))
        return;
    try {
        // The form is generated in full before the file is opened, so an error from the database
        // does not touch the target.
        const QByteArray form = java ? GenerateJavaForm(*Database, table, QString())
                                     : GeneratePHPForm(*Database, table, QString(), false);
        // The stream replaces the file only when complete: a failure leaves the old one whole.
        auto stream = fs->OpenFile(name, TFileSystemPlugin::fmCreate);
        if (!stream)
            throw VelmoraError(TranslateOr("file_nwritten", "%s could not be written.", {name}));
        stream->Write(form.constData(), form.size());
        stream->Commit();
    } catch (const VelmoraError &e) {
        fs->Release();
        Database->RollbackRetaining();
        Dialogs::ShowError(e.message());
        return;
    }
    if (!Workbench()) {
        fs->Release();
        return;
    }
    TOpenOptions options;
    options.SaveAfterCreate = true;
    options.Param = 0;
    options.Create = false;
    Dialogs::Guard([&] { Workbench()->OpenPage(fs, name, options); });
}

// Closing goes in order: the question, the editors, the splitter position, then acceptance, which
// deletes the window. If an editor refuses to close, this window stays open with its connection,
// though editors closed earlier in the loop are not reopened.
void TSQLForm::closeEvent(QCloseEvent *event)
{
    if (!SkipCloseQuestion
        && Dialogs::Ask(Translate(QStringLiteral("ask_closesql")),
                        QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // Editor windows write their pending edits while the connection still stands.
    for (TSqlTableForm *w : findChildren<TSqlTableForm *>())
        if (!w->close()) {
            event->ignore();
            return;
        }
    DataSql->SaveSplitter(PairSplitter1->sizes().value(0));
    event->accept();
}
