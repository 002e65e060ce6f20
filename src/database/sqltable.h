// The SQL editor and table data window: SQL with highlighting, run as a query into a grid, as a
// script or as one statement; a table with key fields is edited in the grid, and the edits are
// written on the next run and when the window closes.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QTableView;
class QToolBar;
class TCodeEditor;
class TDmDatabase;
class TFileSystemPlugin;
class TTableData;

class TSqlTableForm : public QWidget {
    Q_OBJECT
public:
    explicit TSqlTableForm(QWidget *owner = nullptr);
    ~TSqlTableForm() override;

    // Database is lent by the SQL window; an empty Table opens no rows.
    void Setup(TDmDatabase *database, const QString &sql, bool oneCommand, const QString &table,
               const QString &targetFolder, TFileSystemPlugin *targetFileSystem);

    QSplitter *PairSplitter1;
    QWidget *Panel1, *Panel2;
    TCodeEditor *Editor;
    QToolBar *ToolBar1;
    QAction *ToolButton1, *ToolButton2, *ToolButton3, *ToolButton5, *ToolButton6;
    QTableView *DBGrd;
    QToolBar *DBNavigator1;
    QAction *NavInsert, *NavDelete, *NavPost;
    QStatusBar *stbar;
    QLabel *LblDuration;

    TTableData *Query = nullptr; // owned (child)
    TDmDatabase *Database = nullptr;
    bool Modified = false;
    bool OneCommand = false;
    TFileSystemPlugin *TargetFileSystem = nullptr; // lent
    QString TargetFolder;

    void EditorChange();
    void ToolButton1Click(); // open
    void ToolButton2Click(); // save
    void ToolButton3Click(); // run as query
    void ToolButton5Click(); // run as script
    void ToolButton6Click(); // run as one statement
    // Closes the grid's editor, writes pending edits and commits; raises VelmoraError.
    void ApplyEdits();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showGrid(bool navigator);
    void showDuration(qint64 ms);
    void failed(const QString &message);
    void runChange(const std::function<void(const QString &)> &run);
    template<typename Work>
    bool timed(Work work);
    std::function<void(const std::function<void()> &)> runner();

    QString m_table;
    QString m_tableSql;
    bool m_closing = false;
};
