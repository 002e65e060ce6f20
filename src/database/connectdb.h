// The connection dialog: driver, character set, database, port, host, user and password, the
// recent connections and the example database; OK connects and opens the SQL client.
#pragma once
#include "database/dmconnect.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFileSystemPlugin;
class TSQLForm;

class TConnectForm : public QDialog {
    Q_OBJECT
public:
    explicit TConnectForm(QWidget *parent = nullptr);
    ~TConnectForm() override;

    QComboBox *cbxDriver, *CbxCache;
    QLineEdit *edtCharset, *edtDataBaseName, *edtPort, *edtHostName, *edtUserName, *edtPassword;
    QLabel *LblDriver, *LblCharset, *LblDataBaseName, *LblPort, *LblHostName, *LblUserName,
        *LblPassword, *LblCache;
    QPushButton *BtnOK;

    TFileSystemPlugin *TargetFileSystem = nullptr; // lent
    QString TargetFolder;
    QStringList Connections; // the saved entries, parallel to the first items of CbxCache
    std::unique_ptr<TdataConnect> DataConnect;
    // The SQL client the last successful OK opened (tests).
    TSQLForm *Opened = nullptr;

    void CbxCacheChange(int index);
    void BtnOKClick();

    // Where the example database is copied for the user to change: the settings folder.
    static QString ExampleDatabase();

private:
    int m_exampleIndex = -1;
};
