// The options dialog: the web browser that shows pages and previews, and whether the pages
// open at the last close come back.
#include "app/optionsconf.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Edits the settings default_navigator and reopen_pages. The constructor loads them into the
// fields, the browse button changes only the text field, and done writes both back when the dialog
// is accepted. The dialog deletes itself on closing, so it has to be created with new.
TOptionsConfForm::TOptionsConfForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("options")));
    lblNavigator = new QLabel(Translate(QStringLiteral("default_navigator")), this);
    EdtNavigator = new QLineEdit(ReadSetting(QStringLiteral("default_navigator")), this);
    EdtNavigator->setMinimumWidth(360);
    lblNavigator->setBuddy(EdtNavigator);
    BtnNavigator = new QPushButton(QStringLiteral("..."), this);
    ChkReopen = new QCheckBox(Translate(QStringLiteral("reopen_pages")), this);
    // Anything but "0" counts as on, so the box starts ticked when the setting was never written.
    ChkReopen->setChecked(ReadSetting(QStringLiteral("reopen_pages")) != QLatin1String("0"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(lblNavigator, 0, 0, 1, 2);
    grid->addWidget(EdtNavigator, 1, 0);
    grid->addWidget(BtnNavigator, 1, 1);
    grid->addWidget(ChkReopen, 2, 0, 1, 2);
    auto *buttons = Dialogs::OkCancelRow(this, BtnOK, BtnCancel);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(BtnNavigator, &QPushButton::clicked, this, &TOptionsConfForm::BtnNavigatorClick);
}

void TOptionsConfForm::BtnNavigatorClick()
{
    const QString text = EdtNavigator->text().trimmed();
    // Browsing starts beside the current program: "/usr/bin/firefox" gives "/usr/bin". An empty
    // result leaves the field as it was.
    const QString file = Dialogs::Choose(0, text.isEmpty() ? QString() : QFileInfo(text).path());
    if (!file.isEmpty())
        EdtNavigator->setText(file);
}

// Accepting, Cancel, Esc and the title bar's close all end here, so this one test decides whether
// anything is saved.
void TOptionsConfForm::done(int result)
{
    if (result == QDialog::Accepted)
        Dialogs::Guard([this] {
            WriteSetting(QStringLiteral("default_navigator"), EdtNavigator->text());
            WriteSetting(QStringLiteral("reopen_pages"),
                         QLatin1String(ChkReopen->isChecked() ? "1" : "0"));
        });
    // Comes after the writes because it closes the dialog and so sets off its deletion.
    QDialog::done(result);
}
