// The options dialog: the web browser that shows pages and previews.
#pragma once
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TOptionsConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TOptionsConfForm(QWidget *parent = nullptr);

    QLabel *lblNavigator;
    QCheckBox *ChkReopen;
    QLineEdit *EdtNavigator;
    QPushButton *BtnNavigator, *BtnOK, *BtnCancel;

    void BtnNavigatorClick();

protected:
    // OK writes "default_navigator"; any other close writes nothing.
    void done(int result) override;
};
