// The Java settings dialog.
#include "toolchain/JavaConf.h"

#include "core/settings.h"
#include "core/translate.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "toolchain/javatools.h"

#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Shows the stored Java settings in a form and writes them back when the form is accepted. The
// constructor fills the fields and the list from the settings, the buttons then change just those
// widgets, and done() turns the list into two settings that match by position: the entry texts and
// their check states. Rows enter the list through addEntry, so each one carries a check box. The
// chooser function held here is shared by all instances and takes the place of Qt's file dialog
// while it is set.
TJavaConfForm::TChooseFilesFn g_chooseFiles;
} // namespace

TJavaConfForm::TJavaConfForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    // Closing deletes the dialog, so it has to be created with new, and a pointer the caller keeps
    // is dead afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("java")));
    lblPath = new QLabel(Translate(QStringLiteral("path")), this);
    LblOpts = new QLabel(Translate(QStringLiteral("options")), this);
    LblRunOpts = new QLabel(Translate(QStringLiteral("run_options")), this);
    lblClassp = new QLabel(Translate(QStringLiteral("pack_classpath")), this);
    EdtJavaHome = new QLineEdit(ReadSetting(QStringLiteral("jdk_home")), this);
    EdtJavaHome->setMinimumWidth(360);
    EdtOpts = new QLineEdit(ReadSetting(QStringLiteral("jdk_opts")), this);
    EdtRunOpts = new QLineEdit(ReadSetting(QStringLiteral("jdk_run_opts")), this);
    chkJars = new QListWidget(this);
    chkJars->setSelectionMode(QAbstractItemView::ExtendedSelection);
    const QStringList entries = JavaClassPathEntries(
        ReadSetting(QStringLiteral("java_class_path")));
    // The entry count is passed along because the loop below reads packed[i] for each entry; a
    // shorter flag list would be read past its end.
    const QList<bool> packed = JarPackedFlags(ReadSetting(QStringLiteral("jar_packed")),
                                              int(entries.size()));
    for (int i = 0; i < entries.size(); ++i)
        addEntry(entries[i], packed[i]);
    lblPath->setBuddy(EdtJavaHome);
    LblOpts->setBuddy(EdtOpts);
    LblRunOpts->setBuddy(EdtRunOpts);
    lblClassp->setBuddy(chkJars);

    BtnDir = new QPushButton(QStringLiteral("..."), this);
    BtnAddFolder = new QPushButton(Translate(QStringLiteral("add_dirs")), this);
    BtnJarAdd = new QPushButton(Translate(QStringLiteral("add_jars")), this);
    BtnJarRmv = new QPushButton(Translate(QStringLiteral("remove")), this);
    BtnAddFolder->setToolTip(Translate(QStringLiteral("add_dirs")));
    BtnJarAdd->setToolTip(Translate(QStringLiteral("add_jars")));
    BtnJarRmv->setToolTip(Translate(QStringLiteral("remove")));

    // Column 1 holds the folder button and the list's buttons; the other rows span both columns,
    // so their fields reach the full width.
    auto *grid = new QGridLayout(this);
    grid->addWidget(lblPath, 0, 0, 1, 2);
    grid->addWidget(EdtJavaHome, 1, 0);
    grid->addWidget(BtnDir, 1, 1);
    grid->addWidget(LblOpts, 2, 0, 1, 2);
    grid->addWidget(EdtOpts, 3, 0, 1, 2);
    grid->addWidget(LblRunOpts, 4, 0, 1, 2);
    grid->addWidget(EdtRunOpts, 5, 0, 1, 2);
    grid->addWidget(lblClassp, 6, 0, 1, 2);
    grid->addWidget(chkJars, 7, 0);
    auto *listButtons = new QVBoxLayout;
    listButtons->addWidget(BtnAddFolder);
    listButtons->addWidget(BtnJarAdd);
    listButtons->addWidget(BtnJarRmv);
    listButtons->addStretch();
    grid->addLayout(listButtons, 7, 1);
    // BtnOK and BtnCancel are set nowhere else in this constructor, so neither may be used before
    // this call.
    grid->addLayout(Dialogs::OkCancelRow(this, BtnOK, BtnCancel), 8, 0, 1, 2);

    connect(BtnDir, &QPushButton::clicked, this, &TJavaConfForm::BtnDirClick);
    connect(BtnAddFolder, &QPushButton::clicked, this, &TJavaConfForm::BtnAddFolderClick);
    connect(BtnJarAdd, &QPushButton::clicked, this, &TJavaConfForm::BtnJarAddClick);
    connect(BtnJarRmv, &QPushButton::clicked, this, &TJavaConfForm::BtnJarRmvClick);
}

void TJavaConfForm::SetChooseFilesHandler(TChooseFilesFn fn) { g_chooseFiles = std::move(fn); }

void TJavaConfForm::addEntry(const QString &path, bool packed)
{
    // Constructing the item with the list as its parent appends it as the last row and gives the
    // list ownership.
    auto *item = new QListWidgetItem(path, chkJars);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // The state is set for unpacked entries too, since Qt draws no check box for an item that has
    // no check state.
    item->setCheckState(packed ? Qt::Checked : Qt::Unchecked);
}

void TJavaConfForm::BtnDirClick()
{
    const QString folder = Dialogs::Choose(2, EdtJavaHome->text());
    // An empty answer leaves the folder in the field as it was.
    if (!folder.isEmpty())
        EdtJavaHome->setText(folder);
}

void TJavaConfForm::BtnAddFolderClick()
{
    const QString folder = Dialogs::Choose(2, QDir::currentPath());
    if (!folder.isEmpty())
        addEntry(folder, false);
}

void TJavaConfForm::BtnJarAddClick()
{
    const QStringList files = g_chooseFiles ? g_chooseFiles(QDir::currentPath())
                                            : QFileDialog::getOpenFileNames(
                                                this, QString(), QDir::currentPath(),
                                                QStringLiteral("JAR (*.jar *.zip);;* (*)"));
    // An empty list adds nothing. New files start unchecked, so they are on the class path but not
    // packed until the user ticks them.
    for (const QString &file : files)
        addEntry(file, false);
}

void TJavaConfForm::BtnJarRmvClick()
{
    QList<int> rows;
    for (const QListWidgetItem *item : chkJars->selectedItems())
        rows << chkJars->row(item);
    // The selection need not come in row order, and the backward walk relies on sorted rows: with
    // 3 and 1 selected, row 3 goes first and 1 still names the same item.
    std::sort(rows.begin(), rows.end());
    // From the last to the first, so the rows still to go keep their numbers.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        delete chkJars->takeItem(*it);
}

// Walks the rows from top to bottom just as Packed() does, so index i means the same row in both
// lists.
QStringList TJavaConfForm::Entries() const
{
    QStringList entries;
    for (int i = 0; i < chkJars->count(); ++i)
        entries << chkJars->item(i)->text();
    return entries;
}

QList<bool> TJavaConfForm::Packed() const
{
    QList<bool> packed;
    for (int i = 0; i < chkJars->count(); ++i)
        packed << (chkJars->item(i)->checkState() == Qt::Checked);
    return packed;
}

void TJavaConfForm::done(int result)
{
    if (result == QDialog::Accepted) {
        // Both strings are built from the same unchanged list; saving one without the other would
        // attach the check marks to the wrong entries.
        const QString classPath = JavaClassPathSetting(Entries());
        const QString packed = JarPackedSetting(Packed());
        Dialogs::Guard([this, classPath, packed] {
            WriteSetting(QStringLiteral("jdk_home"), EdtJavaHome->text());
            WriteSetting(QStringLiteral("jdk_opts"), EdtOpts->text());
            WriteSetting(QStringLiteral("jdk_run_opts"), EdtRunOpts->text());
            WriteSetting(QStringLiteral("java_class_path"), classPath);
            WriteSetting(QStringLiteral("jar_packed"), packed);
        });
    }
    // Runs for every result, because the base class hides the dialog and records the result. It
    // comes last, as closing also leads to the dialog's deletion.
    QDialog::done(result);
}
