// The open/save/choose-folder dialog over file-system plugins; its rules live in
// fsdialogmodel, this file only shows them.
#include "files/fsopendialog.h"
#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Runs a file chooser over a file-system plugin, either as the dialog or through the handler in
// g_execute that takes its place. The path edit drives it: writing a new path there fires
// EdtPathChange, which lists the folder into m_rows and rebuilds the tree from them. DriveIndex
// and FileSystem say which place and plugin are shown, and SetStart sets both before it lists. OK
// first resolves a path typed into the file edit, then leaves the decision to DecideOk. Plugins
// are reference counted: the current plugin, the places and the created list hold separate
// references, which the destructor gives back.
TFsOpenDialogForm::ExecuteFn g_execute;

// Gives an empty icon when the shared icon data is not loaded, so the dialog also works without
// it.
QIcon icon16(int index) { return dataIcons() ? dataIcons()->Icons16x16->Icon(index) : QIcon(); }

QString sep() { return QString(Platform::PathSeparator()); }

// The main window's local disk; without a main window (command-line tools, tests) one that
// lives for the whole run, so a reference handed out never outlives its object.
TFileSystemPlugin *mainLocalDisk()
{
    if (Workbench() && Workbench()->LocalFileSystem())
        return Workbench()->LocalFileSystem();
    static TFilePlugin *fallback = [] {
        auto *fs = new TFilePlugin;
        fs->KeepAlive = true;
        return fs;
    }();
    return fallback;
}

// VelmoraError carries its text as a QString; what() of other exceptions is bytes, decoded here in
// the local encoding.
QString errorText(const std::exception &e)
{
    if (const auto *ve = dynamic_cast<const VelmoraError *>(&e))
        return ve->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace

// Builds the controls, then fills captions and places, and connects the signals last, so no
// handler runs on a half-built dialog. Nothing is listed yet: that waits for SetStart, called by
// the user of the dialog or by showEvent.
TFsOpenDialogForm::TFsOpenDialogForm(QWidget *parent, TFileSystemPlugin *localFs)
    : QDialog(parent ? parent : (Workbench() ? Workbench()->Window() : nullptr)),
      m_definitionFolder(DefinitionsFolder())
{
    m_local = localFs ? localFs : mainLocalDisk();
    // The dialog's own reference, on top of whatever the lender holds; the destructor or
    // TakeFileSystem disposes of it.
    FileSystem = m_local->AddRef();

    SetupForm(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(640, 440);

    LblDrive = new QLabel(this);
    cbxDrive = new QComboBox(this);
    cbxDrive->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    LblPath = new QLabel(this);
    EdtPath = new QLineEdit(this);
    BtnUp = new QToolButton(this);
    BtnUp->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));

    lvFiles = new QTreeWidget(this);
    lvFiles->setColumnCount(3);
    lvFiles->setRootIsDecorated(false);
    lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvFiles->setIconSize(QSize(16, 16));
    lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    lvFiles->setSortingEnabled(false); // the listing's order: folders first
    lvFiles->header()->setStretchLastSection(false);
    lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Lets eventFilter see Enter in the list before the tree does.
    lvFiles->installEventFilter(this);

    LblStatus = new QLabel(this);
    LblStatus->setWordWrap(true);
    LblStatus->hide();

    popMenu = new QMenu(this);
    mnuOpen = popMenu->addAction(QString());
    mnuNewFolder = popMenu->addAction(icon16(Img::LocalDisk), QString());
    mnuRename = popMenu->addAction(QString());
    mnuDelete = popMenu->addAction(icon16(Img::Close), QString());

    LblFile = new QLabel(this);
    EdtFile = new QLineEdit(this);
    LblFilter = new QLabel(this);
    cbxFilter = new QComboBox(this);
    BtnOK = new QPushButton(this);
    BtnCancel = new QPushButton(this);
    // Enter belongs to the edits (OK) and the list (open the row), never to a focused button.
    BtnOK->setAutoDefault(false);
    BtnCancel->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(LblDrive);
    top->addWidget(cbxDrive);
    top->addWidget(LblPath);
    top->addWidget(EdtPath, 1);
    top->addWidget(BtnUp);
    auto *bottom = new QGridLayout;
    bottom->addWidget(LblFile, 0, 0);
    bottom->addWidget(EdtFile, 0, 1);
    bottom->addWidget(BtnOK, 0, 2);
    bottom->addWidget(LblFilter, 1, 0);
    bottom->addWidget(cbxFilter, 1, 1);
    bottom->addWidget(BtnCancel, 1, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lvFiles, 1);
    layout->addWidget(LblStatus);
    layout->addLayout(bottom);

    translateCaptions();
    buildPlaces();

    // This signal also fires when code changes the index, so selectPlace, addPlace and buildPlaces
    // block it while they touch the combo box.
    connect(cbxDrive, &QComboBox::currentIndexChanged, this, &TFsOpenDialogForm::cbxDriveChange);
    // textChanged fires for setText too, which is how Up, opening a folder row and a typed folder
    // lead to a new listing. Setting the same text again fires nothing.
    connect(EdtPath, &QLineEdit::textChanged, this, &TFsOpenDialogForm::EdtPathChange);
    connect(EdtPath, &QLineEdit::returnPressed, this, &TFsOpenDialogForm::BtnOKClick);
    connect(EdtFile, &QLineEdit::returnPressed, this, &TFsOpenDialogForm::BtnOKClick);
    connect(BtnUp, &QToolButton::clicked, this, &TFsOpenDialogForm::BtnUpClick);
    connect(BtnOK, &QPushButton::clicked, this, &TFsOpenDialogForm::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvFiles, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item) { lvFilesDblClick(item); });
    connect(lvFiles, &QTreeWidget::itemSelectionChanged, this,
            &TFsOpenDialogForm::updateFileFromSelection);
    // The menu's actions are enabled for the rows as they are at this moment. Open accepts the
    // ".." row; Rename and Delete do not, though Delete stays enabled when ".." is selected along
    // with a real entry.
    connect(lvFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const TFsRow *row = rowOf(currentRowItem());
        // A path without the trailing separator is still being typed and has no listed folder to
        // create something in.
        const bool listed = CurrentFolder().endsWith(Platform::PathSeparator());
        mnuOpen->setEnabled(row != nullptr);
        mnuRename->setEnabled(row && !row->IsUp);
        mnuNewFolder->setEnabled(listed && FileSystem);
        bool deletable = false;
        for (QTreeWidgetItem *item : lvFiles->selectedItems())
            if (const TFsRow *r = rowOf(item); r && !r->IsUp)
                deletable = true;
        mnuDelete->setEnabled(deletable);
        popMenu->popup(lvFiles->viewport()->mapToGlobal(pos));
    });
    connect(mnuOpen, &QAction::triggered, this, &TFsOpenDialogForm::mnuOpenClick);
    connect(mnuNewFolder, &QAction::triggered, this, &TFsOpenDialogForm::mnuNewFolderClick);
    connect(mnuRename, &QAction::triggered, this, &TFsOpenDialogForm::mnuRenameClick);
    connect(mnuDelete, &QAction::triggered, this, &TFsOpenDialogForm::mnuDeleteClick);
}

// A file system connected here can hold three references: one in CreatedFileSystems, one in its
// place and one in FileSystem. All three are given back here, or two when TakeFileSystem has
// handed the third to the caller.
TFsOpenDialogForm::~TFsOpenDialogForm()
{
    // Places first: a created file system may be shown by one.
    for (const TFsPlace &p : m_places)
        if (p.FileSystem)
            p.FileSystem->Release();
    m_places.clear();
    // Null after TakeFileSystem; that reference is then the caller's to release.
    if (FileSystem)
        FileSystem->Release();
    FileSystem = nullptr;
    for (TFileSystemPlugin *fs : CreatedFileSystems)
        fs->Release();
    CreatedFileSystems.clear();
    Selected.clear();
}

void TFsOpenDialogForm::translateCaptions()
{
    setWindowTitle(Translate(QStringLiteral("navigator")));
    lvFiles->setHeaderLabels({Translate(QStringLiteral("name")), Translate(QStringLiteral("date")),
                              Translate(QStringLiteral("size"))});
    mnuOpen->setText(Translate(QStringLiteral("open")));
    mnuNewFolder->setText(Translate(QStringLiteral("new_folder")));
    mnuRename->setText(Translate(QStringLiteral("rename")));
    mnuDelete->setText(Translate(QStringLiteral("delete")));
    LblPath->setText(Translate(QStringLiteral("path")));
    LblDrive->setText(Translate(QStringLiteral("drive")));
    LblFile->setText(Translate(QStringLiteral("file")));
    LblFilter->setText(Translate(QStringLiteral("filter")));
    BtnOK->setText(Translate(QStringLiteral("ok")));
    BtnCancel->setText(Translate(QStringLiteral("cancel")));
}

// Throws the places away and lists them again, then looks for the one that fits the current file
// system and folder. Places that SetStart or chooseDefinition added come back only if BuildPlaces
// returns them; their objects may live on through the other references.
void TFsOpenDialogForm::buildPlaces()
{
    for (const TFsPlace &p : m_places)
        if (p.FileSystem)
            p.FileSystem->Release();
    m_places.clear();
    {
        const QSignalBlocker block(cbxDrive);
        cbxDrive->clear();
    }
    const QList<TFsPlace> places = BuildPlaces(m_local, Platform::FileSystemRoots(),
                                               ConnectedFileSystems(), m_definitionFolder);
    for (const TFsPlace &p : places)
        addPlace(p);
    // Can be -1 when no place fits; listFolder then shows no rows and OK gets no file system.
    DriveIndex = PlaceIndexFor(m_places, FileSystem, m_local, CurrentFolder());
    const QSignalBlocker block(cbxDrive);
    cbxDrive->setCurrentIndex(DriveIndex);
}

// Appends to m_places and to the combo box together, so one index serves both, and returns that
// index. The place takes its own reference, leaving the caller's untouched.
int TFsOpenDialogForm::addPlace(const TFsPlace &place)
{
    if (place.FileSystem)
        place.FileSystem->AddRef();
    m_places.append(place);
    const int image = place.FileSystem == m_local ? Img::LocalDisk : Img::OtherFileSystem;
    // The first item added to an empty combo box becomes current and would otherwise start
    // cbxDriveChange.
    const QSignalBlocker block(cbxDrive);
    cbxDrive->addItem(icon16(image), place.Text);
    return int(m_places.size()) - 1;
}

void TFsOpenDialogForm::SetDefinitionsFolder(const QString &folder)
{
    m_definitionFolder = folder;
    buildPlaces();
}

// Switches file system, place and path in that order and lists once at the end. Both the callers
// of the dialog and the place handlers come through here.
void TFsOpenDialogForm::SetStart(TFileSystemPlugin *fs, const QString &folder)
{
    m_started = true;
    if (!fs)
        fs = m_local;
    if (fs != FileSystem) {
        // The new reference is taken before the old one goes, so FileSystem does not point at a
        // released object in between.
        fs->AddRef();
        if (FileSystem)
            FileSystem->Release();
        FileSystem = fs;
    }
    QString path = folder;
    if (path.isEmpty())
        path = fs == m_local ? Platform::HomeDir() : sep();
    // The separator at the end marks a complete folder; without it listFolder would show no rows.
    path = IncludeSlash(path);
    int place = PlaceIndexFor(m_places, fs, m_local, path);
    if (place < 0) {
        // A file system lent by the caller that no place holds yet.
        QString title = fs->GetTitle();
        if (title.isEmpty())
            title = fs->GetURL();
        place = addPlace({title, fs, sep(), QString()});
    }
    // Must come before listFolder, which checks the place at DriveIndex.
    selectPlace(place);
    {
        // Blocked because the text may be the same on another file system, such as "/" on both,
        // and then no signal would come. The direct call below lists in either case, and just
        // once.
        const QSignalBlocker block(EdtPath);
        EdtPath->setText(path);
    }
    listFolder();
}

void TFsOpenDialogForm::SetFileName(const QString &name) { EdtFile->setText(name); }

QString TFsOpenDialogForm::CurrentFolder() const { return EdtPath->text(); }

TFileSystemPlugin *TFsOpenDialogForm::TakeFileSystem()
{
    TFileSystemPlugin *fs = FileSystem;
    FileSystem = nullptr;
    return fs;
}

// Moves the combo box and DriveIndex together without starting cbxDriveChange, which would list
// again or try to connect.
void TFsOpenDialogForm::selectPlace(int index)
{
    const QSignalBlocker block(cbxDrive);
    cbxDrive->setCurrentIndex(index);
    DriveIndex = index;
}

// DriveIndex still names the previous place when this starts, which lets chooseDefinition go back
// to it after a failure.
void TFsOpenDialogForm::cbxDriveChange(int index)
{
    if (index < 0 || index >= m_places.size())
        return;
    // A copy, since SetStart may append to m_places and move its elements while Root is still in
    // use.
    const TFsPlace place = m_places[index];
    if (!place.FileSystem) {
        chooseDefinition(index);
        return;
    }
    SetStart(place.FileSystem, place.Root);
    // A local root that is also a prefix of another keeps the choice the user made.
    selectPlace(index);
}

// Turns a definition place into a usable file system. DriveIndex is left alone until that has
// worked, so each failure path can put the combo box back on the place shown before.
void TFsOpenDialogForm::chooseDefinition(int index)
{
    // A copy, because addPlace below can reallocate the list.
    const TFsPlace place = m_places[index];
    auto goBack = [this] { selectPlace(DriveIndex); };
    TFileSystemPlugin *fs = nullptr;
    try {
        fs = ScriptedPluginFromURL(place.Text, QFileInfo(place.DefinitionFile).path());
    } catch (const std::exception &e) {
        goBack();
        Dialogs::ShowError(errorText(e));
        return;
    }
    if (!fs) {
        // The engine behind definitions is not there: say so rather than show another disk.
        goBack();
        Dialogs::ShowError(place.Text + QStringLiteral(" ")
                           + FileTreeMessage("not_available", "Not available yet"));
        return;
    }
    // An existing connection was found. Its reference goes to CreatedFileSystems and the
    // definition's place takes a second one, so choosing that place again goes straight to
    // SetStart.
    if (fs->Connected) {
        CreatedFileSystems << fs;
        m_places[index].FileSystem = fs->AddRef();
        SetStart(fs, sep());
        // SetStart may have picked another place holding the same file system; this returns to the
        // one the user chose.
        selectPlace(index);
        return;
    }
    bool connected = false;
    QString error;
    try {
        // Connect can fail in two ways: an exception leaves a text to show, while a plain false
        // leaves the error empty and the dialog goes back without a message.
        connected = fs->Connect();
    } catch (const std::exception &e) {
        error = errorText(e);
    }
    if (!connected) {
        // Gives back the reference from ScriptedPluginFromURL, which has not been stored anywhere
        // yet.
        fs->Release();
        goBack();
        if (!error.isEmpty())
            Dialogs::ShowError(error);
        return;
    }
    CreatedFileSystems << fs;
    QString title = fs->GetTitle();
    if (title.isEmpty())
        title = place.Text;
    // The connection gets a place of its own. The definition's place keeps no file system, so
    // choosing it again runs this method again.
    const int added = addPlace({title, fs, sep(), QString()});
    SetStart(fs, sep());
    selectPlace(added);
}

// Runs on each change of the text. While "/home/us" is being typed the list is empty; the
// separator that makes it "/home/us/" brings the listing.
void TFsOpenDialogForm::EdtPathChange(const QString &text)
{
    if (text.endsWith(Platform::PathSeparator())) {
        listFolder();
        return;
    }
    m_rows.clear();
    LblStatus->clear();
    LblStatus->hide();
    showRows();
}

// Replaces m_rows and shows them. It needs a place with a file system, a current FileSystem and a
// path ending in the separator; otherwise the list is emptied.
void TFsOpenDialogForm::listFolder()
{
    const QString folder = CurrentFolder();
    const bool hasFs = DriveIndex >= 0 && DriveIndex < m_places.size()
                       && m_places[DriveIndex].FileSystem && FileSystem;
    if (!hasFs || !folder.endsWith(Platform::PathSeparator())) {
        m_rows.clear();
        showRows();
        return;
    }
    const TFolderListing listing = ListFolder(FileSystem, folder);
    m_rows = listing.Rows;
    LblStatus->setText(listing.Error);
    LblStatus->setVisible(!listing.Error.isEmpty());
    showRows();
}

// Rebuilds the tree from m_rows and must follow each change of them, because the items refer to
// rows by index.
void TFsOpenDialogForm::showRows()
{
    lvFiles->clear();
    const QLocale locale;
    QList<QTreeWidgetItem *> items;
    items.reserve(m_rows.size());
    for (int i = 0; i < m_rows.size(); ++i) {
        const TFsRow &row = m_rows[i];
        auto *item = new QTreeWidgetItem;
        item->setText(0, row.Name);
        // The link from item to row that rowOf reads back.
        item->setData(0, Qt::UserRole, i);
        if (row.IsUp) {
            item->setIcon(0, icon16(0));
        } else if (row.IsDir) {
            item->setIcon(0, icon16(Img::LocalDisk));
            item->setText(1, DateText(row.Time, locale));
        } else {
            item->setIcon(0, icon16(FileKindIcon(ExtractFileExt(row.Name))));
            item->setText(1, DateText(row.Time, locale));
            item->setText(2, SizeText(row.Size));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        }
        items << item;
    }
    lvFiles->addTopLevelItems(items);
    // The name column stretches over what is left, so just date and size are fitted to their
    // contents.
    lvFiles->resizeColumnToContents(1);
    lvFiles->resizeColumnToContents(2);
}

// The pointer leads into m_rows and is good until the next listing. The range check covers items
// that outlive the rows they were made for.
const TFsRow *TFsOpenDialogForm::rowOf(QTreeWidgetItem *item) const
{
    if (!item)
        return nullptr;
    const int i = item->data(0, Qt::UserRole).toInt();
    return i >= 0 && i < m_rows.size() ? &m_rows[i] : nullptr;
}

// The current item can be unselected, for example after a Ctrl+click on it. Then the first
// selected item counts, and with no selection there is none, which Enter in the list takes as OK.
QTreeWidgetItem *TFsOpenDialogForm::currentRowItem() const
{
    QTreeWidgetItem *item = lvFiles->currentItem();
    if (item && item->isSelected())
        return item;
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TFsOpenDialogForm::updateFileFromSelection()
{
    // A single click on what this dialog can choose fills in the name, as usual dialogs do.
    const QList<QTreeWidgetItem *> selected = lvFiles->selectedItems();
    if (selected.size() != 1)
        return;
    const TFsRow *row = rowOf(selected.first());
    if (!row || row->IsUp)
        return;
    // For fdmFiles the comparison is true for a file, for fdmFolder it is true for a folder. A row
    // that does not fit leaves the edit as it was.
    const bool fits = Mode == fdmFilesOrFolders || (Mode == fdmFiles) != row->IsDir;
    if (fits)
        EdtFile->setText(row->Name);
}

// At the root the parent is the same text, so no signal fires and nothing is listed again.
void TFsOpenDialogForm::BtnUpClick() { EdtPath->setText(ParentFolder(CurrentFolder())); }

// Gathers the state of the dialog into a TOkInput and closes only when something was chosen. Enter
// in either edit ends up here, as does opening a file row.
void TFsOpenDialogForm::BtnOKClick()
{
    TOkInput in;
    in.Mode = Mode;
    in.SaveMode = SaveMode;
    in.ConfirmOverwrite = ConfirmOverwrite;
    in.Folder = CurrentFolder();
    in.FileName = EdtFile->text();
    in.Rows = m_rows;
    for (QTreeWidgetItem *item : lvFiles->selectedItems())
        if (const TFsRow *row = rowOf(item); row && !row->IsUp)
            in.RowSelected = true;
    const bool hasFs = DriveIndex >= 0 && DriveIndex < m_places.size()
                       && m_places[DriveIndex].FileSystem;
    // Goes first because it may finish the job itself, or put a full path into the input for
    // DecideOk.
    if (acceptTypedPath(hasFs ? FileSystem : nullptr, in))
        return;
    const QStringList chosen = DecideOk(in, hasFs ? FileSystem : nullptr, [](const QString &name) {
        return Dialogs::Ask(TranslateFmt(QStringLiteral("ask_overwrite"), {name}),
                            QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    });
    if (chosen.isEmpty())
        return;
    Selected = chosen;
    accept();
}

// True means OK has been dealt with, by moving to a folder, accepting a file or showing a message.
// False sends the input on to DecideOk, with FileName replaced by the full path when saving.
bool TFsOpenDialogForm::acceptTypedPath(TFileSystemPlugin *fs, TOkInput &in)
{
    const TTypedPath typed = ResolveTypedPath(fs, in.Folder, in.FileName);
    switch (typed.Kind) {
    case TTypedPath::NotAPath:
        return false;
    case TTypedPath::Folder:
        // A folder is shown, whatever is being chosen; the next OK takes it or a row of it.
        EdtFile->clear();
        EdtPath->setText(IncludeSlash(typed.Path));
        return true;
    case TTypedPath::File:
        if (Mode == fdmFolder) {
            // The file's folder is shown with the file in the edit, as if clicked there.
            EdtPath->setText(ParentFolder(IncludeSlash(typed.Path)));
            EdtFile->setText(ExtractFileName(typed.Path));
            return true;
        }
        if (!SaveMode) {
            Selected = {typed.Path};
            accept();
            return true;
        }
        break;
    case TTypedPath::Missing:
        if (!SaveMode) {
            LblStatus->setText(FileTreeMessage("path_nfound", "Not found: %s", {typed.Path}));
            LblStatus->show();
            return true;
        }
        break;
    }
    // Saving: the named file, new or replaced after the question.
    in.FileName = typed.Path;
    return false;
}

// Folders are opened through the path edit and files through OK, so a double click follows the
// same rules as typing.
void TFsOpenDialogForm::openRow(const TFsRow &row)
{
    if (row.IsUp) {
        BtnUpClick();
    } else if (row.IsDir) {
        // Opening "b" in "/a/" gives "/a/b/"; without the last separator EdtPathChange would clear
        // the list.
        EdtPath->setText(JoinPath(CurrentFolder(), row.Name) + sep());
    } else {
        EdtFile->setText(row.Name);
        BtnOKClick();
    }
}

void TFsOpenDialogForm::lvFilesDblClick(QTreeWidgetItem *item)
{
    if (const TFsRow *row = rowOf(item)) {
        const TFsRow copy = *row; // opening a folder lists again, which replaces the rows
        openRow(copy);
    }
}

// Without a selected row the item is null, rowOf returns null and nothing happens.
void TFsOpenDialogForm::mnuOpenClick() { lvFilesDblClick(currentRowItem()); }

void TFsOpenDialogForm::mnuNewFolderClick()
{
    const QString folder = CurrentFolder();
    if (!FileSystem || !folder.endsWith(Platform::PathSeparator()))
        return;
    QString name;
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_new_folder")), name) || name.isEmpty())
        return;
    // A separator in the name would create the folder somewhere else.
    if (IsSafeEntryName(name) && FileSystem->CreateDir(JoinPath(folder, name))) {
        listFolder();
        return;
    }
    Dialogs::Inform(FileTreeMessage("folder_ncreated", "Could not create the folder %s.", {name}));
}

void TFsOpenDialogForm::mnuRenameClick()
{
    const TFsRow *row = rowOf(currentRowItem());
    if (!row || row->IsUp || !FileSystem)
        return;
    // Copied before the question is shown, since the row pointer is tied to the current listing.
    const QString oldName = row->Name;
    QString newName = oldName;
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_rename")), newName) || newName.isEmpty()
        || newName == oldName)
        return;
    const QString folder = CurrentFolder();
    if (!IsSafeEntryName(newName)) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("file_nrenamed"), {oldName}));
        return;
    }
    const QString newPath = JoinPath(folder, newName);
    // Without case sensitivity, renaming "readme" to "README" would find the file itself in Exists
    // and be turned down, so that check is skipped for it.
    const bool caseChangeOnly = !FileSystem->CaseSensitive
                                && newName.compare(oldName, Qt::CaseInsensitive) == 0;
    // Some file systems replace an existing target silently.
    if (!caseChangeOnly && FileSystem->Exists(newPath)) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("ask_file_exists"), {newName}));
        return;
    }
    if (!FileSystem->Rename(JoinPath(folder, oldName), newPath)) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("file_nrenamed"), {oldName}));
        return;
    }
    listFolder();
}

// Asks once for the whole selection, then tries each name even if an earlier one failed, and
// reports the failures together.
void TFsOpenDialogForm::mnuDeleteClick()
{
    if (!FileSystem)
        return;
    QStringList names;
    // The names are collected first because listing again replaces both items and rows.
    for (QTreeWidgetItem *item : lvFiles->selectedItems())
        if (const TFsRow *row = rowOf(item); row && !row->IsUp)
            names << row->Name;
    if (names.isEmpty())
        return;
    if (Dialogs::Ask(Translate(QStringLiteral("ask_delete")), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const QString folder = CurrentFolder();
    QStringList failed;
    for (const QString &name : names) {
        const QString path = JoinPath(folder, name);
        if (!FileSystem->Delete(path))
            failed << path;
    }
    // Lists before reporting, so the message appears over what is really left in the folder.
    listFolder();
    if (!failed.isEmpty())
        Dialogs::Inform(TranslateFmt(QStringLiteral("files_ndeleted"),
                                     {QStringLiteral("\n") + failed.join(QLatin1Char('\n'))}));
}

// Enter opens the selected row, or acts as OK when none is selected. Returning true keeps the tree
// from handling the key as well.
bool TFsOpenDialogForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == lvFiles && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (currentRowItem())
                mnuOpenClick();
            else
                BtnOKClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFsOpenDialogForm::showEvent(QShowEvent *event)
{
    // Covers a dialog shown without SetStart. Since SetStart sets m_started, showing the dialog
    // again keeps the folder it was on.
    if (!m_started)
        SetStart(FileSystem, QString());
    QDialog::showEvent(event);
}

TFileSystemPlugin *TFsOpenDialogForm::PluginFromURL(const QString &url)
{
    // The leading :: picks the free function of the same name; without it the static method would
    // be looked up instead.
    return ::PluginFromURL(url, mainLocalDisk(), DefinitionsFolder());
}

// Sets up a dialog for one choice and runs it. The dialog lives on the stack, so returning
// releases what it still holds.
bool TFsOpenDialogForm::Execute(TFsChoice choice, TFileSystemPlugin *startFs,
                                const QString &startFolder, TFileSystemPlugin *&chosenFs,
                                QString &chosenName, QWidget *parent, const QString &fileName,
                                const QString &title)
{
    // Cleared before anything else, so a result of false starts from empty outputs with the
    // handler too.
    chosenFs = nullptr;
    chosenName.clear();
    if (g_execute)
        return g_execute(choice, startFs, startFolder, chosenFs, chosenName);
    TFsOpenDialogForm dialog(parent);
    dialog.Mode = choice == TFsChoice::Folder ? fdmFolder : fdmFiles;
    dialog.SaveMode = choice == TFsChoice::SaveFile;
    dialog.ConfirmOverwrite = dialog.SaveMode;
    // Replaces the title that the constructor set in translateCaptions.
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    dialog.SetStart(startFs, startFolder);
    dialog.SetFileName(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.Selected.isEmpty())
        return false;
    chosenName = dialog.Selected.first();
    // Must happen before the dialog is destroyed: its reference moves to the caller, and the
    // destructor then finds FileSystem null.
    chosenFs = dialog.TakeFileSystem();
    return true;
}

// An empty function brings the real dialog back, because Execute tests g_execute before calling
// it.
void TFsOpenDialogForm::SetExecuteHandler(ExecuteFn fn) { g_execute = std::move(fn); }
