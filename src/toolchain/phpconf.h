// The dialog that chooses the PHP interpreter the PHP checker runs.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TPHPConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TPHPConfForm(QWidget *parent = nullptr);

    QLabel *lblPHP;
    QLineEdit *EdtPHP;
    QPushButton *BtnSearch, *BtnOK, *BtnCancel;

    void BtnSearchClick();

protected:
    void done(int result) override;
};
