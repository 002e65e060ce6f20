// The about window: the program's name and version, who wrote it, the libraries it is built
// on, and where to report problems.
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// "The Velmora 1.7".
QString ProgramTitle();
// Where problem reports go (shown in the about window).
QString ProblemReportAddress();

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget *parent = nullptr);

    QLabel *Img; // the program's icon
    QLabel *Image1; // the kinds of files it edits
    QLabel *lblTitle, *lblAuthor, *lblemail;
    QPushButton *BtnOK;
};
