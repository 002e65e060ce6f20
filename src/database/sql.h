// The SQL client window of one connection: the tables, the catalogue objects of the dialect as
// tabs with their rows and actions, the SQL editor windows, and data-access form generation.
#pragma once
#include "database/dmsql.h"

#include <QString>
#include <QWidget>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTabBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class TDmDatabase;
class TFileSystemPlugin;
class TSqlTableForm;

class TSQLForm : public QWidget {
    Q_OBJECT
public:
    explicit TSQLForm(QWidget *owner = nullptr);
    ~TSQLForm() override;

    QToolBar *ToolBar1;
    QAction *TBtnSQL, *TBtnView, *TBtnRefresh, *TBtnPHP, *TBtnJava;
    QStatusBar *PnlCaution;
    QSplitter *PairSplitter1;
    QWidget *Panel1;
    QLabel *lblTable;
    QLineEdit *edtTable;
    QListWidget *cbxTable;
    QTabBar *TabControl1, *TabControl2;
    QTreeWidget *lvCells;
    QLabel *LblAction;
    QComboBox *cbxAction;
    QPushButton *BtnOK;
    QToolButton *BtnHelpComp;

    std::unique_ptr<TDmDatabase> Database;
    TFileSystemPlugin *TargetFileSystem = nullptr; // lent
    QString TargetFolder;
    std::unique_ptr<TdataSql> DataSql;

    // Takes over the database.
    void SetDatabase(std::unique_ptr<TDmDatabase> database);
    void ShowTableObject(const QString &table);
    void ShowGlobalObject();
    void FillActions();

    void cbxTableClick();
    void cbxTableSelectionChange();
    void TabControl1Change();
    void TabControl2Change();
    TSqlTableForm *BtnSQLClick();
    TSqlTableForm *btnViewClick();
    void btnJava1Click(); // refresh
    void btnPHPClick();
    void btnJavaClick();
    TSqlTableForm *BtnOKClick();
    void BtnHelpCompClick();
    // Askless close (tests, and the question already answered).
    bool SkipCloseQuestion = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showObject(const QString &table, bool global);
    void generate(bool java);
    TSqlTableForm *openEditor(const QString &sql, bool oneCommand, const QString &table);
    bool tablePage() const;
    QString tabCaption() const;
};
