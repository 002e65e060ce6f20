// The connection dialog of scripted file systems, and the hooks that make the main program
// open them: the factory behind "sftp://" URLs, the dialog, and the questions of the scripts.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
struct TXmlFsLogin;

class TXmlFsForm : public QDialog {
    Q_OBJECT
public:
    explicit TXmlFsForm(QWidget *parent = nullptr);

    // Fills the edits from Login (the password stays empty) and, after OK, Login from them.
    void SetLogin(const TXmlFsLogin &login);
    void GetLogin(TXmlFsLogin &login) const;

    QLineEdit *EdtHost, *EdtUserName, *EdtPassword, *EdtPort;
    QLabel *LblHost, *LblUserName, *LblPassword, *LblPort;
    QPushButton *BtnOK, *BtnCancel;
};

// Registers the scripted file systems with the dialog above and message-box questions.
void InstallScriptedFileSystems();
