// The find-and-replace window: one for the program, not modal, working on the editor of the
// page the main window's Find command hands it, through that editor's own search.
#pragma once
#include "editors/codeeditor.h"

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Where a search starts.
enum class TFindStart { Beginning, Caret, Backward };

// The editor options of one search or replace. Starting from the beginning searches the
// whole document forwards.
TSearchOptions FindOptions(bool matchCase, TFindStart start, bool replace, bool replaceAll);

class TFormFind : public QDialog {
    Q_OBJECT
public:
    explicit TFormFind(QWidget *parent = nullptr);
    ~TFormFind() override;

    // The editor searched; cleared by itself when the editor is destroyed.
    QPointer<TCodeEditor> Target;

    QLabel *lblText, *lblSubst;
    QLineEdit *EdtText, *EdtSubst;
    QCheckBox *chkCase, *chkRepAll;
    QRadioButton *rdbStart, *rdbSelecion, *rdbBackward;
    QPushButton *BtnSearch, *BtnSubst, *BtnClose;

    // The main window's Find: work on this editor and show the window.
    void ShowFor(TCodeEditor *editor);
    // The main window closes a page: its editor is no longer searched.
    void ForgetEditor(TCodeEditor *editor);

    void BtnSearchClick();
    void BtnSubstClick();
    void BtnCloseClick();
    void FormShow();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void run(bool replace);
};

// The program's find window, from CreateFormFind until its parent goes.
extern TFormFind *FormFind;
// Makes the find window when it is first asked for, with the main window as parent.
void CreateFormFind(QWidget *mainWindow);
