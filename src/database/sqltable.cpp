/*
 * Lets the user write SQL, run it against a lent database and view or edit the rows. The editor's
 * text takes one of two ways: as a query it is opened into the Query model behind the grid, and as
 * a script or single statement it is executed, committed and followed by a refresh of an open
 * result. Grid edits wait in the model until ApplyEdits writes and commits them, which has to
 * happen before the model is closed or reopened. Errors from running SQL or posting edits with the
 * navigator end in failed, which rolls back.
 */
#include "database/sqltable.h"

#include "core/errors.h"
#include "core/settings.h"
#include "core/translate.h"
#include "database/databases.h"
#include "database/dbprogress.h"
#include "database/tabledata.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"
#include "files/fsopendialog.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QIcon Icon16(int index) { return dataIcons() ? dataIcons()->Icons16x16->Icon(index) : QIcon(); }
} // namespace

// Leaves the result panel and navigator hidden. Setup has to run before the buttons are used,
// because Database is null until then. The window deletes itself on close, so an owner must not
// rely on a plain pointer to it afterwards.
TSqlTableForm::TSqlTableForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetupForm(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PairSplitter1 = new QSplitter(Qt::Vertical, this);
    layout->addWidget(PairSplitter1);

    Panel1 = new QWidget(PairSplitter1);
    auto *top = new QVBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = new QToolBar(Panel1);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolButton1 = ToolBar1->addAction(Icon16(13), QString(), this,
                                      &TSqlTableForm::ToolButton1Click);
    ToolButton2 = ToolBar1->addAction(Icon16(14), QString(), this,
                                      &TSqlTableForm::ToolButton2Click);
    ToolButton3 = ToolBar1->addAction(Icon16(22), QString(), this,
                                      &TSqlTableForm::ToolButton3Click);
    ToolBar1->addSeparator();
    ToolButton5 = ToolBar1->addAction(Icon16(23), QString(), this,
                                      &TSqlTableForm::ToolButton5Click);
    ToolButton6 = ToolBar1->addAction(Icon16(21), QString(), this,
                                      &TSqlTableForm::ToolButton6Click);
    ToolButton3->setShortcut(QKeySequence(Qt::Key_F9));
    top->addWidget(ToolBar1);
    Editor = new TCodeEditor(Panel1);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPointSize(10); // 13 pixels high at 96 dpi
    font.setStyleHint(QFont::Monospace);
    Editor->setEditorFont(font);
    Editor->setHighlighter(THighlighter::Sql);
    top->addWidget(Editor);
    connect(Editor, &QsciScintilla::textChanged, this, &TSqlTableForm::EditorChange);

    Panel2 = new QWidget(PairSplitter1);
    auto *bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    DBNavigator1 = new QToolBar(Panel2);
    DBNavigator1->setOrientation(Qt::Vertical);
    // AppendRow answers -1 on a read-only model; otherwise the new row becomes current, ready for
    // typing.
    NavInsert = DBNavigator1->addAction(QStringLiteral("+"), this, [this] {
        const int row = Query->AppendRow();
        if (row >= 0)
            DBGrd->setCurrentIndex(Query->index(row, 0));
    });
    NavDelete = DBNavigator1->addAction(QStringLiteral("-"), this, [this] {
        if (DBGrd->currentIndex().isValid())
            Query->DeleteRow(DBGrd->currentIndex().row());
    });
    // A failed post rolls back the database but leaves the edits pending in the model, so the user
    // can correct a value and post again.
    NavPost = DBNavigator1->addAction(QStringLiteral("\u2713"), this, [this] {
        try {
            ApplyEdits();
        } catch (const VelmoraError &e) {
            failed(e.message());
        }
    });
    bottom->addWidget(DBNavigator1);
    DBGrd = new QTableView(Panel2);
    Query = new TTableData(this);
    // Told after the view's fetch has returned, not from inside it.
    connect(Query, &TTableData::FetchFailed, this, [this](const QString &message) {
        QTimer::singleShot(0, this, [this, message] { failed(message); });
    });
    DBGrd->setModel(Query);
    DBGrd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrd->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    bottom->addWidget(DBGrd);
    Panel2->hide();
    DBNavigator1->hide();

    stbar = new QStatusBar(this);
    LblDuration = new QLabel(stbar);
    LblDuration->setFixedWidth(100);
    LblDuration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    stbar->addPermanentWidget(LblDuration);
    layout->addWidget(stbar);
    resize(900, 640);
}

TSqlTableForm::~TSqlTableForm() = default;

// A named table has its rows shown only when OpenTableData reports a key and the model agrees that
// it is editable; otherwise the result panel stays hidden until a query is run.
void TSqlTableForm::Setup(TDmDatabase *database, const QString &sql, bool oneCommand,
                          const QString &table, const QString &targetFolder,
                          TFileSystemPlugin *targetFileSystem)
{
    setWindowTitle(Translate(QStringLiteral("view_data")));
    ToolButton1->setToolTip(Translate(QStringLiteral("open")));
    ToolButton2->setToolTip(Translate(QStringLiteral("save")));
    ToolButton3->setToolTip(Translate(QStringLiteral("exec_select")));
    ToolButton5->setToolTip(Translate(QStringLiteral("execsql")));
    ToolButton6->setToolTip(Translate(QStringLiteral("execsql_one")));
    Editor->applyAttr(THighlighter::Sql, TAttrRole::String,
                      ReadSetting(QStringLiteral("string_attr")));
    Editor->applyAttr(THighlighter::Sql, TAttrRole::Keyword,
                      ReadSetting(QStringLiteral("keyword_attr")));
    Editor->applyAttr(THighlighter::Sql, TAttrRole::Comment,
                      ReadSetting(QStringLiteral("comment_attr")));

    Database = database;
    Editor->setText(sql);
    // setText fires textChanged, which sets Modified; clearing it afterwards keeps an untouched
    // text from raising the question on close.
    Modified = false;
    TargetFileSystem = targetFileSystem;
    TargetFolder = targetFolder;
    OneCommand = oneCommand;
    m_table = table;
    if (!table.isEmpty()) {
        // Kept so that ToolButton3Click can recognise the table's own query and make its result
        // editable again.
        m_tableSql = Database->TableSelectSQL(table);
        QElapsedTimer t;
        t.start();
        const bool keyed = Database->OpenTableData(table, *Query, runner());
        showDuration(t.elapsed());
        if (keyed && Query->Editable()) {
            DBGrd->setEditTriggers(QAbstractItemView::DoubleClicked
                                   | QAbstractItemView::EditKeyPressed
                                   | QAbstractItemView::AnyKeyPressed);
            showGrid(true);
        }
    } else {
        PairSplitter1->setSizes({height(), 0});
    }
    setWindowTitle(Translate(QStringLiteral("execsql")));
}

// An exception leaving RunWithProgress skips the duration, so the label keeps its earlier time,
// and goes on to the caller's handler.
template<typename Work>
bool TSqlTableForm::timed(Work work)
{
    QElapsedTimer t;
    t.start();
    RunWithProgress(this, *Database, work);
    showDuration(t.elapsed());
    return true;
}

// The returned function holds this form and reads Database only when called, so it must not
// outlive the window.
TDbRunner TSqlTableForm::runner()
{
    return [this](const std::function<void()> &job) { RunWithProgress(this, *Database, job); };
}

void TSqlTableForm::showDuration(qint64 ms)
{
    LblDuration->setText(QString::number(ms) + QStringLiteral(" ms"));
}

// Sets the splitter only when the panel was hidden, so a height the user dragged is kept. A window
// 640 high asks for 440 and 200; one below 400 counts as 400 and asks for 200 and 200.
void TSqlTableForm::showGrid(bool navigator)
{
    DBNavigator1->setVisible(navigator && Query->Editable());
    // isHidden looks at the panel's own flag, so this also works before the window is shown, when
    // isVisible would still be false.
    if (Panel2->isHidden()) {
        Panel2->show();
        const int total = qMax(height(), 400);
        PairSplitter1->setSizes({total - 200, 200});
    }
}

// The rollback also undoes rows that ApplyChanges wrote before the one that failed; after a failed
// ApplyChanges the model still holds them all as pending.
void TSqlTableForm::failed(const QString &message)
{
    // Rolled back before the box waits for the user, so no lock is held meanwhile.
    Database->RollbackRetaining();
    Dialogs::ShowError(message + QLatin1Char('\n')
                       + TranslateOr("sql_rolled_back", "The transaction was rolled back."));
}

void TSqlTableForm::EditorChange() { Modified = true; }

// The commit follows only after ApplyChanges has written every pending row; an error skips it and
// leaves the rollback to the caller.
void TSqlTableForm::ApplyEdits()
{
    if (!Query->IsOpen())
        return;
    // A cell still being typed in counts as posted: moving the focus commits its editor.
    if (QWidget *w = QApplication::focusWidget();
        w && DBGrd->isAncestorOf(w) && w != DBGrd->viewport())
        DBGrd->setFocus();
    if (Query->HasPendingChanges()) {
        Query->ApplyChanges();
        Database->CommitRetaining();
    }
}

// Once the dialog has returned true, fs must be released whether or not reading works, so the
// error is handled before the Release at the end.
void TSqlTableForm::ToolButton1Click()
{
    TFileSystemPlugin *fs = nullptr;
    QString name;
    if (!TFsOpenDialogForm::Execute(TFsChoice::OpenFile, TargetFileSystem, TargetFolder, fs, name,
                                    this))
        return;
    try {
        auto stream = fs->OpenFile(name, TFileSystemPlugin::fmOpenRead);
        if (!stream)
            throw VelmoraError(TranslateOr("file_nread", "%s could not be read.", {name}));
        Editor->setText(
            ReadText(*stream, TargetFileSystem ? TargetFileSystem->Encoding : fs->Encoding));
        Modified = false;
    } catch (const VelmoraError &e) {
        Dialogs::ShowError(e.message());
    }
    fs->Release();
}

void TSqlTableForm::ToolButton2Click()
{
    TFileSystemPlugin *fs = nullptr;
    QString name;
    if (!TFsOpenDialogForm::Execute(TFsChoice::SaveFile, TargetFileSystem, TargetFolder, fs, name,
                                    this))
        return;
    try {
        auto stream = fs->OpenFile(name, TFileSystemPlugin::fmCreate);
        if (!stream)
            throw VelmoraError(TranslateOr("file_nwritten", "%s could not be written.", {name}));
        WriteText(*stream, Editor->text(),
                  TargetFileSystem ? TargetFileSystem->Encoding : fs->Encoding);
        stream->Commit();
        // Cleared only after the stream is committed. closeEvent tests Modified after calling this
        // method, so clearing it earlier would let the window close over a failed save.
        Modified = false;
    } catch (const VelmoraError &e) {
        Dialogs::ShowError(e.message());
    }
    fs->Release();
}

// Pending edits are written first because Close drops the rows that hold them. If that write
// fails, the handler is reached before Close, and the old result stays open with its edits.
void TSqlTableForm::ToolButton3Click()
{
    try {
        ApplyEdits();
        const QString sql = Editor->text();
        Query->Close();
        QElapsedTimer t;
        t.start();
        Query->Open(Database->Connection(), sql, runner());
        showDuration(t.elapsed());
        // The table's own query stays editable by its key; any other is read-only.
        bool editable = false;
        // Blanks around the editor's text do not matter, but any other difference from the table's
        // query, even in letter case, makes the result read-only.
        if (!m_table.isEmpty() && sql.trimmed() == m_tableSql) {
            QStringList keys;
            Database->GetPrimaryKeyFields(m_table, keys);
            editable = Query->SetKeyFields(Database->QuoteTable(m_table), keys);
        }
        DBGrd->setEditTriggers(editable ? QAbstractItemView::DoubleClicked
                                              | QAbstractItemView::EditKeyPressed
                                              | QAbstractItemView::AnyKeyPressed
                                        : QAbstractItemView::NoEditTriggers);
        DBNavigator1->hide();
        showGrid(false);
    } catch (const VelmoraError &e) {
        failed(e.message());
    }
}

void TSqlTableForm::ToolButton5Click()
{
    runChange([this](const QString &text) { Database->RunScript(text); });
}

void TSqlTableForm::ToolButton6Click()
{
    runChange([this](const QString &text) { Database->Execute(text); });
}

// The editor's text changes the data: committed, and an open result shows the change.
void TSqlTableForm::runChange(const std::function<void(const QString &)> &run)
{
    try {
        // The text is fetched before the work starts, because the work may run on a worker thread,
        // where the editor widget must not be touched.
        const QString text = Editor->text();
        timed([&] { run(text); });
        Database->CommitRetaining();
        if (Query->IsOpen())
            Query->Refresh();
        DBNavigator1->hide();
    } catch (const VelmoraError &e) {
        failed(e.message());
    }
}

// Two things may be unsaved: the SQL text, which the user is asked about, and grid edits, which
// are written without asking. Cancel leaves both as they were.
void TSqlTableForm::closeEvent(QCloseEvent *event)
{
    if (Modified) {
        const auto answer = Dialogs::Ask(
            TranslateFmt(QStringLiteral("ask_filealtered"), {QString()}),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel) {
            event->ignore();
            return;
        }
        if (answer == QMessageBox::Yes) {
            ToolButton2Click();
            // Still set when the save dialog was left without a choice or the write failed; the
            // window then stays open so the text is not lost.
            if (Modified) {
                event->ignore();
                return;
            }
        }
    }
    if (Query->IsOpen()) {
        try {
            ApplyEdits();
        } catch (const VelmoraError &e) {
            Dialogs::ShowError(e.message());
            Database->RollbackRetaining();
        }
        // Has to follow ApplyEdits, since Close discards whatever is still pending.
        Query->Close();
    }
    event->accept();
}
