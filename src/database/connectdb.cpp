/*
 * Builds the connection dialog, fills it from the stored connections and turns OK into an open SQL
 * client window. Choosing a recent connection only fills in the fields; OK reads nothing but the
 * fields, so a chosen entry can be edited first. The rows of the list and Connections are tied
 * together by index, with the example database as an extra row after them. A successful OK hands
 * the connected database to the new window and closes the dialog, while a failed one shows the
 * error and leaves the dialog open with its input.
 */
#include "database/connectdb.h"

#include "core/errors.h"
#include "core/translate.h"
#include "core/utils.h"
#include "database/databases.h"
#include "database/sql.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TConnectForm::TConnectForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint),
      DataConnect(std::make_unique<TdataConnect>())
{
    // The dialog deletes itself once closed, so it has to be created with new, and a pointer to it
    // must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    SetupForm(this);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Takes the label by reference to its pointer, so the call also sets the member; the texts
    // follow below.
    auto row = [&](QLabel *&label, QWidget *field) {
        label = new QLabel(this);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    CbxCache = new QComboBox(this);
    row(LblCache, CbxCache);
    // The row number is used directly as the driver number, so the captions must stay in the order
    // of the drv constants.
    cbxDriver = new QComboBox(this);
    cbxDriver->addItems(DriverCaptions());
    row(LblDriver, cbxDriver);
    edtHostName = new QLineEdit(this);
    row(LblHostName, edtHostName);
    edtPort = new QLineEdit(this);
    row(LblPort, edtPort);
    edtDataBaseName = new QLineEdit(this);
    row(LblDataBaseName, edtDataBaseName);
    edtUserName = new QLineEdit(this);
    row(LblUserName, edtUserName);
    edtPassword = new QLineEdit(this);
    edtPassword->setEchoMode(QLineEdit::Password);
    row(LblPassword, edtPassword);
    edtCharset = new QLineEdit(this);
    row(LblCharset, edtCharset);
    layout->addLayout(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    BtnOK = new QPushButton(this);
    BtnOK->setDefault(true);
    buttons->addWidget(BtnOK);
    layout->addLayout(buttons);
    connect(BtnOK, &QPushButton::clicked, this, &TConnectForm::BtnOKClick);

    setWindowTitle(Translate(QStringLiteral("connect")));
    BtnOK->setText(Translate(QStringLiteral("ok")));
    LblCache->setText(Translate(QStringLiteral("connection")));
    LblDriver->setText(Translate(QStringLiteral("driver")));
    LblCharset->setText(Translate(QStringLiteral("charset")));
    LblDataBaseName->setText(Translate(QStringLiteral("databasename")));
    LblPort->setText(Translate(QStringLiteral("port")));
    LblHostName->setText(Translate(QStringLiteral("hostname")));
    LblUserName->setText(Translate(QStringLiteral("username")));
    LblPassword->setText(Translate(QStringLiteral("password")));

    QStringList captions;
    DataConnect->LoadConnections(Connections, captions);
    CbxCache->addItems(captions);
    // The shipped example comes last and is never stored among the recent connections.
    if (QFileInfo::exists(IncludeSlash(ProgramDir()) + QStringLiteral("examples/sample.sqlite"))) {
        // The count before adding is the new row's index: with three saved connections, rows 0 to
        // 2 are theirs and the example gets 3.
        m_exampleIndex = CbxCache->count();
        CbxCache->addItem(TranslateOr("sql_example", "Example: shop database (SQLite)"));
    }
    CbxCache->setCurrentIndex(-1);
    // activated comes only from a choice by the user, also when the same row is chosen again,
    // which refills the fields.
    connect(CbxCache, &QComboBox::activated, this, &TConnectForm::CbxCacheChange);
    cbxDriver->setCurrentIndex(drvSQLite);
    resize(460, sizeHint().height());
    if (parent)
        move(parent->geometry().center() - rect().center());
}

TConnectForm::~TConnectForm() = default;

// Also the mark by which BtnOKClick recognises the example, so both places must build the path
// here.
QString TConnectForm::ExampleDatabase()
{
    return IncludeSlash(ConfigDir()) + QStringLiteral("examples/sample.sqlite");
}

void TConnectForm::CbxCacheChange(int index)
{
    if (index < 0)
        return;
    // Has to come before the bounds check below: the example's index lies just past the saved
    // connections and would be dropped there. Without an example the index is -1 and never
    // matches.
    if (index == m_exampleIndex) {
        // A copy the user may change; the shipped file stays as it came.
        const QString copy = ExampleDatabase();
        // Copied only once, so the user's changes survive a later choice of the example.
        if (!QFileInfo::exists(copy)) {
            QDir().mkpath(QFileInfo(copy).path());
            if (QFile::copy(IncludeSlash(ProgramDir()) + QStringLiteral("examples/sample.sqlite"),
                            copy))
                QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        cbxDriver->setCurrentIndex(drvSQLite);
        edtHostName->clear();
        edtDataBaseName->setText(copy);
        edtUserName->clear();
        edtCharset->clear();
        edtPort->clear();
        edtPassword->clear();
        BtnOK->setFocus();
        return;
    }
    if (index >= Connections.size())
        return;
    int driver = 0;
    QString host, database, user, charset, port;
    TdataConnect::ParseConnection(Connections[index], driver, host, database, user, charset, port);
    cbxDriver->setCurrentIndex(driver);
    edtHostName->setText(host);
    edtDataBaseName->setText(database);
    edtUserName->setText(user);
    edtCharset->setText(charset);
    edtPort->setText(port);
    // ParseConnection yields no password, so that is what the user has to type next.
    edtPassword->setFocus();
}

void TConnectForm::BtnOKClick()
{
    // The dialog is not the owner: it deletes itself after closing and would take a child window
    // with it.
    QWidget *owner = Workbench() ? Workbench()->Window() : parentWidget();
    auto database = std::make_unique<TDmDatabase>();
    TSQLForm *window = nullptr;
    try {
        // -1 stands for an empty port field. Text such as "abc", or a number too large for int,
        // raises the error below.
        int port = -1;
        const QString portText = edtPort->text().trimmed();
        if (!portText.isEmpty()) {
            bool ok = false;
            port = portText.toInt(&ok);
            if (!ok)
                throw VelmoraError(
                    TranslateOr("port_invalid", "The port %s is not a number.", {portText}));
        }
        // Connecting comes before the window is created, so a refused connection leaves only the
        // database object, which unique_ptr frees.
        database->Connect(cbxDriver->currentIndex(), edtCharset->text(), port, edtPassword->text(),
                          edtUserName->text(), edtHostName->text(), edtDataBaseName->text());
        window = new TSQLForm(owner);
        window->TargetFileSystem = TargetFileSystem ? TargetFileSystem : window->TargetFileSystem;
        window->TargetFolder = TargetFolder;
        window->SetDatabase(std::move(database));
        window->setWindowTitle(TdataConnect::ConnectionCaption(
            edtUserName->text(), edtHostName->text(), edtDataBaseName->text()));
        window->showMaximized();
        if (edtDataBaseName->text() != ExampleDatabase()) {
            DataConnect->AddConnection(Connections, cbxDriver->currentIndex(), edtCharset->text(),
                                       edtUserName->text(), edtDataBaseName->text(),
                                       edtHostName->text(), edtPort->text());
            DataConnect->StoreConnections(Connections);
        }
    } catch (const VelmoraError &e) {
        // Set only when the error came after connecting; the half-prepared window goes and the
        // dialog stays.
        if (window) {
            window->SkipCloseQuestion = true;
            delete window;
        }
        Dialogs::ShowError(e.message());
        return;
    }
    // Stored before accept(), whose signals may lead a listener to read it.
    Opened = window;
    accept();
}
