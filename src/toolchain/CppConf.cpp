// The C/C++ settings dialog: the tool folder, the compiler flags and the include folders that
// generated Makefiles and the make and gdb command lines use.
#include "toolchain/CppConf.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

// Fills the fields from the stored settings. Nothing is written back before done() gets Accepted,
// so cancelling leaves the settings as they were.
TCppConfForm::TCppConfForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    // Closing deletes the form, so it must be created with new, and its opener must not use the
    // pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("cpp")));
    Lblgccdir = new QLabel(Translate(QStringLiteral("gcc_dir")), this);
    LblGccFlags = new QLabel(Translate(QStringLiteral("gcc_flags")), this);
    LblGccIncludes = new QLabel(Translate(QStringLiteral("includes_dirs")), this);
    EdtGccDir = new QLineEdit(ReadSetting(QStringLiteral("gcc_dir")), this);
    EdtGccDir->setMinimumWidth(360);
    EdtGccFlags = new QLineEdit(ReadSetting(QStringLiteral("gcc_flags")), this);
    lsbGccIncludes = new QListWidget(this);
    lsbGccIncludes->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Skipping empty parts turns "a;;b" into two entries and an empty setting into an empty list
    // instead of one blank line.
    lsbGccIncludes->addItems(
        ReadSetting(QStringLiteral("gcc_includes")).split(QLatin1Char(';'), Qt::SkipEmptyParts));
    Lblgccdir->setBuddy(EdtGccDir);
    LblGccFlags->setBuddy(EdtGccFlags);
    LblGccIncludes->setBuddy(lsbGccIncludes);
    BtnGccFolder = new QPushButton(QStringLiteral("..."), this);
    BtnAdd = new QPushButton(Translate(QStringLiteral("add_dirs")), this);
    BtnRmv = new QPushButton(Translate(QStringLiteral("remove")), this);

    auto *grid = new QGridLayout(this);
    grid->addWidget(Lblgccdir, 0, 0, 1, 2);
    grid->addWidget(EdtGccDir, 1, 0);
    grid->addWidget(BtnGccFolder, 1, 1);
    grid->addWidget(LblGccFlags, 2, 0, 1, 2);
    grid->addWidget(EdtGccFlags, 3, 0, 1, 2);
    grid->addWidget(LblGccIncludes, 4, 0, 1, 2);
    grid->addWidget(lsbGccIncludes, 5, 0);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(BtnAdd);
    listButtons->addWidget(BtnRmv);
    listButtons->addStretch();
    grid->addLayout(listButtons, 5, 1);
    auto *buttons = Dialogs::OkCancelRow(this, BtnOk, BtnCancel);
    grid->addLayout(buttons, 6, 0, 1, 2);

    connect(BtnGccFolder, &QPushButton::clicked, this, &TCppConfForm::BtnGccFolderClick);
    connect(BtnAdd, &QPushButton::clicked, this, &TCppConfForm::BtnAddClick);
    connect(BtnRmv, &QPushButton::clicked, this, &TCppConfForm::BtnRmvClick);
}

void TCppConfForm::BtnGccFolderClick()
{
    const QString folder = Dialogs::Choose(2, QDir::currentPath());
    // An empty answer keeps the folder that is already in the field.
    if (!folder.isEmpty())
        EdtGccDir->setText(folder);
}

void TCppConfForm::BtnAddClick()
{
    const QString folder = Dialogs::Choose(2, QDir::currentPath());
    // A new folder goes to the end with no check for duplicates; done() stores the folders in list
    // order.
    if (!folder.isEmpty())
        lsbGccIncludes->addItem(folder);
}

void TCppConfForm::BtnRmvClick()
{
    QList<int> rows;
    for (const QListWidgetItem *item : lsbGccIncludes->selectedItems())
        rows << lsbGccIncludes->row(item);
    // The selection comes in no promised order, so it is sorted first. With rows 1 and 3 selected,
    // 3 goes and then 1; the other way round, the old row 3 would have moved to 2. The list gives
    // up ownership of a taken item, hence the delete.
    std::sort(rows.begin(), rows.end());
    // From the last to the first, so the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete lsbGccIncludes->takeItem(*it);
}

// Both OK and Cancel end here, with only the result telling them apart.
void TCppConfForm::done(int result)
{
    if (result == QDialog::Accepted) {
        // Quotes typed around a folder are dropped from the joined text: "/opt/my inc" in quotes
        // followed by /usr/inc is stored as /opt/my inc;/usr/inc.
        QStringList folders;
        for (int i = 0; i < lsbGccIncludes->count(); ++i)
            folders << lsbGccIncludes->item(i)->text();
        // The Makefile puts every folder in double quotes of its own.
        const QString includes = folders.join(QLatin1Char(';')).remove(QLatin1Char('"'));
        Dialogs::Guard([this, includes] {
            WriteSetting(QStringLiteral("gcc_dir"), EdtGccDir->text());
            WriteSetting(QStringLiteral("gcc_flags"), EdtGccFlags->text());
            WriteSetting(QStringLiteral("gcc_includes"), includes);
        });
    }
    // Comes last because it hides the form and, with WA_DeleteOnClose set, leads to its deletion;
    // the fields have been read by then.
    QDialog::done(result);
}
