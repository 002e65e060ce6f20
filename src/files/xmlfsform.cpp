/*
 * Builds the login dialog and registers it, together with a yes/no question box, as callbacks of
 * TXMLFilePlugin. A login request fills a new form through SetLogin, the dialog runs modally, and
 * GetLogin writes the fields back only when it was accepted.
 */
#include "files/xmlfsform.h"

#include "core/translate.h"
#include "files/xmlfs.h"
#include "gui/dialogs.h"

#include <QApplication>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TXmlFsForm::TXmlFsForm(QWidget *parent) : QDialog(parent ? parent : QApplication::activeWindow())
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowTitle(Translate(QStringLiteral("connect")));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    EdtHost = new QLineEdit(this);
    EdtUserName = new QLineEdit(this);
    EdtPassword = new QLineEdit(this);
    EdtPassword->setEchoMode(QLineEdit::Password);
    EdtPort = new QLineEdit(this);
    LblHost = new QLabel(Translate(QStringLiteral("hostname")), this);
    LblUserName = new QLabel(Translate(QStringLiteral("username")), this);
    LblPassword = new QLabel(Translate(QStringLiteral("password")), this);
    LblPort = new QLabel(Translate(QStringLiteral("port")), this);
    form->addRow(LblHost, EdtHost);
    form->addRow(LblUserName, EdtUserName);
    form->addRow(LblPassword, EdtPassword);
    form->addRow(LblPort, EdtPort);
    layout->addLayout(form);
    // OkCancelRow takes both button pointers by reference, so BtnOK and BtnCancel are unset until
    // this call.
    layout->addLayout(Dialogs::OkCancelRow(this, BtnOK, BtnCancel));
}

void TXmlFsForm::SetLogin(const TXmlFsLogin &login)
{
    EdtHost->setText(login.Host);
    EdtUserName->setText(login.User);
    // The password has to be typed each time, so it gets the focus below unless the host is
    // missing too.
    EdtPassword->clear();
    EdtPort->setText(login.Port);
    (login.Host.isEmpty() ? EdtHost : EdtPassword)->setFocus();
}

void TXmlFsForm::GetLogin(TXmlFsLogin &login) const
{
    login.Host = EdtHost->text().trimmed();
    login.User = EdtUserName->text().trimmed();
    // Unlike host and user, the password is not trimmed, since blanks at its ends may belong to
    // it.
    login.Password = EdtPassword->text();
    login.Port = EdtPort->text();
}

void InstallScriptedFileSystems()
{
    TXMLFilePlugin::Register();
    TXMLFilePlugin::SetLoginHandler([](TXmlFsLogin &login) {
        TXmlFsForm form;
        form.SetLogin(login);
        const bool ok = form.exec() == QDialog::Accepted;
        if (ok)
            form.GetLogin(login);
        // Runs after a cancel too, and must come after GetLogin, which still reads the edit.
        form.EdtPassword->clear();
        return ok;
    });
    TXMLFilePlugin::SetQuestionHandler([](const QString &text) {
        return Dialogs::Ask(text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
}
