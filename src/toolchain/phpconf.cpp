// The dialog that chooses the PHP interpreter the PHP checker runs.
#include "toolchain/phpconf.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Edits one setting, php_executable: the constructor shows its stored value, the "..." button can
// replace the text with a chosen file, and done writes the text back only when the dialog ends as
// accepted.
TPHPConfForm::TPHPConfForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("php_conf")));
    lblPHP = new QLabel(Translate(QStringLiteral("php_location")), this);
    EdtPHP = new QLineEdit(ReadSetting(QStringLiteral("php_executable")), this);
    EdtPHP->setMinimumWidth(360);
    BtnSearch = new QPushButton(QStringLiteral("..."), this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(lblPHP, 0, 0, 1, 2);
    grid->addWidget(EdtPHP, 1, 0);
    grid->addWidget(BtnSearch, 1, 1);
    auto *buttons = Dialogs::OkCancelRow(this, BtnOK, BtnCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);

    connect(BtnSearch, &QPushButton::clicked, this, &TPHPConfForm::BtnSearchClick);
}

void TPHPConfForm::BtnSearchClick()
{
    const QString file = Dialogs::Choose(0, QFileInfo(EdtPHP->text()).path());
    // A cancelled choice or a path that is no existing file leaves the field as it was.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        EdtPHP->setText(file);
}

void TPHPConfForm::done(int result)
{
    // Accepting and cancelling both come through here; the setting is written before the base
    // call, after which WA_DeleteOnClose may dispose of the dialog.
    if (result == QDialog::Accepted)
        Dialogs::Guard([this] { WriteSetting(QStringLiteral("php_executable"), EdtPHP->text()); });
    QDialog::done(result);
}
