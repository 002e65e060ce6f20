// The workspace panel: the tree of folders and files, listed on expand, and its commands.
#include "files/filetree.h"
#include "core/filetypes.h"
#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/translate.h"
#include "files/FileSystem.h"
#include "files/dmfiletree.h"
#include "files/fsopendialog.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The file system is destroyed when its holder lets go of it.
bool goesWithRelease(const TFileSystemPlugin *fs) { return fs->RefCount == 1 && !fs->KeepAlive; }

// Kept in column 0 of each node: true for a folder. makeRoot and makeChild set it and IsFolder
// reads it; syncChildren compares it with a new listing to notice a file that became a folder of
// the same name.
enum Role { IsFolderRole = Qt::UserRole + 1 };

// A negative index stands for "no image": the menu passes -1 for its plain entries. An empty icon
// also comes back while dataIcons() is null, so tree and menu work without the icon data.
QIcon icon16(int index)
{
    return dataIcons() && index >= 0 ? dataIcons()->Icons16x16->Icon(index) : QIcon();
}

// Stops at one character, so the root "/" stays "/" while "/a/b//" becomes "/a/b". Paths are
// compared as plain strings by the watcher, m_listed and nodeOfFolder, so each of them needs this
// one form.
QString withoutTrailingSeparator(QString path)
{
    while (path.size() > 1 && path.endsWith(Platform::PathSeparator()))
        path.chop(1);
    return path;
}

// The folder holding Path ("/" for an entry of the root); empty when Path is a root itself.
QString parentFolder(const QString &path)
{
    const QString p = withoutTrailingSeparator(path);
    const int last = p.lastIndexOf(Platform::PathSeparator());
    if (last < 0 || p == QString(Platform::PathSeparator()))
        return QString();
    // With "/home/x/" the trimmed path is "/home/x", last is 5 and the result "/home". For "/x"
    // last is 0, and left(0) would give an empty string, which a caller takes for a root, so the
    // separator itself is returned.
    return last == 0 ? QString(Platform::PathSeparator()) : p.left(last);
}

// A name the user typed for a new or renamed entry: the rule of every name a file operation
// takes, so that none creates or moves anything outside its folder. Says why when it refuses.
bool acceptTypedName(const QString &name)
{
    if (IsSafeEntryName(name))
        return true;
    Dialogs::Inform(FileTreeMessage("name_invalid",
                                    "This name cannot be used: a name must not be empty, . or "
                                    ".., nor contain a folder separator (%s).",
                                    {QString(Platform::PathSeparator())}));
    return false;
}

// The make target of the last make of this run, offered again.
QString g_lastMakeTarget;

// The tree's keys act on release; their presses are kept from the view, which would
// otherwise act on some of them (Enter activates, Ctrl+C copies captions).
class TTreeKeys : public QObject {
public:
    explicit TTreeKeys(TFileTreeFrame *frame) : QObject(frame), m_frame(frame) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Keys that are not the tree's go on to the view, so arrow keys and typing a name to find
        // it still work.
        if (!TFileTreeFrame::IsTreeKey(key->key(), key->modifiers()))
            return false;
        // Releases that the keyboard repeat generates are swallowed without acting, so holding
        // Delete down brings up one question and not a series of them.
        if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat())
            m_frame->DirsKeyUp(key->key(), key->modifiers());
        return true;
    }

private:
    TFileTreeFrame *m_frame;
};
} // namespace

// The child objects get this frame as parent and go with it. No menu is made here: UpdateMenu
// builds it on first use. The tree also stays empty until SetRoot gives it a top node.
TFileTreeFrame::TFileTreeFrame(QWidget *parent) : QFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Dirs = new QTreeWidget(this);
    Dirs->setHeaderHidden(true);
    Dirs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Dirs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A double click goes to mnuOpenClick, which expands folders itself; the view's own toggle
    // would work against that and close the folder again.
    Dirs->setExpandsOnDoubleClick(false);
    Dirs->setIconSize(QSize(16, 16));
    Dirs->setUniformRowHeights(true);
    Dirs->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(Dirs);
    // Expanding is what lists a folder: the rest of the class calls setExpanded(true) and relies
    // on this slot. A node that is open already emits nothing and so is not listed again.
    // Collapsing keeps the children but gives up their watches.
    connect(Dirs, &QTreeWidget::itemExpanded, this, &TFileTreeFrame::listChildren);
    connect(Dirs, &QTreeWidget::itemCollapsed, this, [this] { updateWatches(); });
    connect(Dirs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *node, int) {
        Dialogs::Guard([&] {
            // mnuOpenClick works on the selection, so the node that was clicked is made the
            // current one first.
            Dirs->setCurrentItem(node);
            mnuOpenClick();
        });
    });
    Dirs->installEventFilter(new TTreeKeys(this));

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &TFileTreeFrame::folderChanged);
    // A build writes many files at once: one listing per burst, not one per file.
    m_changeTimer = new QTimer(this);
    m_changeTimer->setSingleShot(true);
    // Single shot: folderChanged starts it, and changes that arrive before it fires are gathered
    // in m_changed and handled together.
    m_changeTimer->setInterval(WatchDelayMs);
    connect(m_changeTimer, &QTimer::timeout, this, &TFileTreeFrame::listChangedFolders);

    connect(Dirs, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        UpdateMenu();
        Menu->popup(Dirs->viewport()->mapToGlobal(pos));
    });
}

TFileTreeFrame::~TFileTreeFrame()
{
    // The clipboard holds no reference: it forgets a file system that goes with this panel,
    // and only then (another workspace may show the same one).
    if (FileSystem) {
        // The reference count is looked at before Release, because afterwards the object may no
        // longer exist. With a count of 2 another holder keeps it alive, and what was cut or
        // copied from it can still be pasted.
        if (goesWithRelease(FileSystem))
            CopyContext().Forget(FileSystem);
        FileSystem->Release();
    }
}

// Makes the actions without text; translateCaptions fills them in, so the two run together. Add-on
// kinds and component sets are the exception, as they bring their own names.
void TFileTreeFrame::createMenu()
{
    Menu = new QMenu(this);
    Menu->setToolTipsVisible(true);
    auto add = [this](QMenu *menu, int image, void (TFileTreeFrame::*handler)(),
                      const QKeySequence &key = {}) {
        QAction *a = menu->addAction(icon16(image), QString());
        if (!key.isEmpty()) {
            a->setShortcut(key);
            // Shown in the menu; the tree's own keys act on release (DirsKeyUp).
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        // Entries given a null handler are connected separately, or stay without one, as the
        // new-file entries and itmImportDAO show.
        if (handler)
            connect(a, &QAction::triggered, this,
                    [this, handler] { Dialogs::Guard([&] { (this->*handler)(); }); });
        return a;
    };
    // Features that come with later parts of the program: present, translated, off.
    auto later = [](QAction *a) {
        a->setEnabled(false);
        a->setToolTip(FileTreeMessage("not_available", "Not available yet"));
    };

    mnuOpen = add(Menu, -1, &TFileTreeFrame::mnuOpenClick, QKeySequence(Qt::Key_Return));

    mnuNew = Menu->addMenu(QString());
    mnuNew->setToolTipsVisible(true);
    itmNewForm = mnuNew->addMenu(icon16(Img::Form), QString());
    itmNewForm->setToolTipsVisible(true);
    // The sets are read once, when the menu is built; a change to the list afterwards does not
    // reach this submenu. The name is captured by value because the lambda outlives the loop.
    for (const QString &set : CopyContext().ComponentSets)
        connect(itmNewForm->addAction(set), &QAction::triggered, this,
                [this, set] { Dialogs::Guard([&] { NewFormClick(set); }); });
    itmNewFolder = add(mnuNew, Img::LocalDisk, &TFileTreeFrame::itmNewFolderClick);
    itmCpp = add(mnuNew, Img::Cpp, nullptr);
    itmText = add(mnuNew, Img::Text, nullptr);
    itmWeb = add(mnuNew, Img::Web, nullptr);
    itmJava = add(mnuNew, Img::Java, nullptr);
    const struct {
        QAction *item;
        const char *kind;
    } kinds[] = {{itmCpp, ".cpp"}, {itmText, ".txt"}, {itmWeb, ".html"}, {itmJava, ".java"}};
    // These four hand a fixed page kind to NewFileClick, so "Text" gives a text page whatever
    // extension the user types. The add-on entries below pass no kind and leave the choice to the
    // typed extension.
    for (const auto &k : kinds) {
        const QString kind = QString::fromLatin1(k.kind);
        connect(k.item, &QAction::triggered, this,
                [this, kind] { Dialogs::Guard([&] { NewFileClick(kind); }); });
    }
    // Kinds without an add-on are skipped. The others are collected in AddonItems and show the
    // name the kind carries, which translateCaptions leaves alone.
    for (const TFileKind &kind : FileKinds().Kinds()) {
        if (kind.Addon.isEmpty())
            continue;
        QAction *a = add(mnuNew, kind.IconIndex, &TFileTreeFrame::NewAddonFileClick);
        a->setText(kind.Name);
        AddonItems << a;
    }

    itmDatabase = Menu->addMenu(QString());
    itmDatabase->setToolTipsVisible(true);
    itmImportDAO = add(itmDatabase, Img::Database, nullptr);
    later(itmImportDAO);

    mnuJava = Menu->addMenu(QString());
    mnuJava->setToolTipsVisible(true);
    itmJarBuild = add(mnuJava, -1, &TFileTreeFrame::itmJarBuildClick);
    itmWarBuild = add(mnuJava, -1, &TFileTreeFrame::itmWarBuildClick);
    mnuMaven = add(mnuJava, -1, &TFileTreeFrame::mnuMavenClick);
    itmDelClass = add(mnuJava, -1, &TFileTreeFrame::itmDelClassClick);

    mnuCpp = Menu->addMenu(QString());
    itmMakefile = add(mnuCpp, -1, &TFileTreeFrame::itmMakefileClick);
    itmMakeClean = add(mnuCpp, -1, &TFileTreeFrame::itmMakeCleanClick);
    itmMake = add(mnuCpp, -1, &TFileTreeFrame::itmMakeClick);

    mnuWeb = Menu->addMenu(QString());
    mnuVelmoraJS = add(mnuWeb, -1, &TFileTreeFrame::mnuVelmoraJSClick);

    Menu->addSeparator();
    itmCut = add(Menu, -1, &TFileTreeFrame::itmCutClick, QKeySequence(Qt::CTRL | Qt::Key_X));
    itmCopy = add(Menu, -1, &TFileTreeFrame::itmCopyClick, QKeySequence(Qt::CTRL | Qt::Key_C));
    itmPaste = add(Menu, -1, &TFileTreeFrame::itmPasteClick, QKeySequence(Qt::CTRL | Qt::Key_V));
    itmRename = add(Menu, -1, &TFileTreeFrame::itmRenameClick, QKeySequence(Qt::Key_F2));
    itmDelete = add(Menu, -1, &TFileTreeFrame::itmDeleteClick, QKeySequence(Qt::Key_Delete));
    mnuAtualizar = add(Menu, -1, &TFileTreeFrame::Refresh, QKeySequence(Qt::Key_F5));
}

// Needs the actions that createMenu makes. A submenu is captioned through its menuAction(), the
// action that stands for it in the parent menu.
void TFileTreeFrame::translateCaptions()
{
    const struct {
        QAction *item;
        const char *key;
    } captions[] = {
        {mnuOpen, "open"},
        {mnuNew->menuAction(), "new"},
        {itmNewForm->menuAction(), "new_form"},
        {itmNewFolder, "folder"},
        {itmCpp, "cpp"},
        {itmText, "text_file"},
        {itmWeb, "web_doc"},
        {itmJava, "java_class"},
        {itmDatabase->menuAction(), "database"},
        {itmImportDAO, "connect_sql"},
        {mnuJava->menuAction(), "java"},
        {itmJarBuild, "create_jar"},
        {itmWarBuild, "create_war"},
        {mnuMaven, "call_maven"},
        {itmDelClass, "clear_classes"},
        {mnuCpp->menuAction(), "cpp"},
        {itmMakefile, "create_makefile"},
        {itmMakeClean, "call_make_clean"},
        {itmMake, "call_make"},
        {mnuWeb->menuAction(), "web"},
        {mnuVelmoraJS, "place_velmorajs"},
        {itmCut, "cut"},
        {itmCopy, "copy"},
        {itmPaste, "paste"},
        {itmRename, "rename"},
        {itmDelete, "delete"},
        {mnuAtualizar, "update"},
    };
    for (const auto &c : captions)
        c.item->setText(Translate(QString::fromLatin1(c.key)));
}

// Runs before each popup, since selection, clipboard and file system may have changed since the
// last one. The tree's keys do not pass through these enabled states, which is why the handlers
// check their preconditions again.
void TFileTreeFrame::UpdateMenu()
{
    if (!Menu) {
        createMenu();
        translateCaptions();
    }
    const bool ready = FileSystem != nullptr;
    const bool selection = ready && !selectedNodes().isEmpty();
    for (QAction *a : {mnuOpen, itmCut, itmCopy, itmRename, itmDelete})
        a->setEnabled(selection);
    itmPaste->setEnabled(ready && CopyContext().HasEntries());
    // Without component sets the submenu would open empty, so it is switched off as a whole.
    itmNewForm->menuAction()->setEnabled(ready && !itmNewForm->actions().isEmpty());
    for (QAction *a : {mnuNew->menuAction(), mnuCpp->menuAction(), mnuWeb->menuAction(),
                       mnuJava->menuAction(), itmDelClass, mnuAtualizar})
        a->setEnabled(ready);
    // ArchiveBuilder, like MavenRunner below, is a hook that may be unset; its entries are then
    // shown but disabled.
    itmJarBuild->setEnabled(ready && ArchiveBuilder);
    itmWarBuild->setEnabled(ready && ArchiveBuilder);
    // mvn works in a folder of this computer.
    mnuMaven->setEnabled(ready && MavenRunner && onLocalDisk());
}

// Takes over the caller's reference: there is no AddRef here, and the panel releases it in its
// destructor or when another file system is set. Null is accepted and leaves the panel without
// one. The nodes are not touched; SetRoot rebuilds them.
void TFileTreeFrame::SetFileSystem(TFileSystemPlugin *fs)
{
    TFileSystemPlugin *old = FileSystem;
    FileSystem = fs;
    // Tested before the Release below, while the old object still exists and its count still
    // includes this panel.
    if (old && old != fs && goesWithRelease(old))
        CopyContext().Forget(old);
    // The same object handed again brings another reference: one of the two goes back.
    if (old)
        old->Release();
    // The new file system may not be watchable, in which case the watches left from the old one
    // are dropped here.
    updateWatches();
}

void TFileTreeFrame::SetFileSystem(TFileSystemPlugin *fs, const QString &root)
{
    // The file system comes first, because SetRoot expands the root and so lists it through the
    // object that is set at that moment.
    SetFileSystem(fs);
    SetRoot(root);
}

// Clearing the tree deletes every node, so pointers to nodes are invalid afterwards; Refresh
// therefore keeps paths. The new root is collapsed and has no children until it is expanded.
QTreeWidgetItem *TFileTreeFrame::makeRoot()
{
    Dirs->clear();
    // A root such as "/" has no name part to show, so the whole path serves as its caption.
    QString caption = ExtractFileName(withoutTrailingSeparator(RootPath));
    if (caption.isEmpty())
        caption = RootPath;
    auto *root = new QTreeWidgetItem(QStringList{caption});
    root->setData(0, IsFolderRole, true);
    root->setIcon(0, icon16(Img::LocalDisk));
    root->setToolTip(0, RootPath);
    // Shows the arrow although nothing is listed yet; without it the user could not tell that the
    // folder can be opened. listChildren takes it away when there is nothing below.
    root->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    Dirs->addTopLevelItem(root);
    return root;
}

void TFileTreeFrame::SetRoot(const QString &path)
{
    RootPath = path;
    QTreeWidgetItem *root = makeRoot();
    // With a file system that is not connected the root stays collapsed, and listing waits until
    // someone expands it.
    if (FileSystem && FileSystem->Connected)
        root->setExpanded(true);
    updateWatches();
}

// Rebuilds the tree from new listings and restores what was open, selected and current. All of
// that is remembered as relative paths, since makeRoot deletes the nodes.
void TFileTreeFrame::Refresh()
{
    QStringList expanded;
    std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *node) {
        for (int i = 0; i < node->childCount(); ++i) {
            QTreeWidgetItem *child = node->child(i);
            // Only open folders are entered, so one left open below a collapsed folder is not
            // reopened.
            if (child->isExpanded()) {
                expanded << RelativePath(child);
                walk(child);
            }
        }
    };
    if (QTreeWidgetItem *root = Dirs->topLevelItem(0))
        walk(root);
    QStringList selected;
    for (QTreeWidgetItem *node : Dirs->selectedItems())
        selected << RelativePath(node);
    QTreeWidgetItem *current = Dirs->currentItem();
    const QString currentPath = current ? RelativePath(current) : QString();
    const bool hadCurrent = current != nullptr;

    // Each expansion below ends in updateWatches. While this flag is set it returns at once;
    // otherwise it would drop the watches and listing dates of folders that are still waiting to
    // be reopened.
    m_refreshing = true;
    // The signal is handled directly, so the root's children exist when the next line runs. A root
    // that was collapsed is open after a refresh.
    makeRoot()->setExpanded(true);
    // Parents sort before their sub-folders, so each is listed before it is searched.
    expanded.sort();
    for (const QString &path : std::as_const(expanded))
        if (QTreeWidgetItem *node = FindNode(path))
            node->setExpanded(true);
    // Must be cleared before the call that follows, which would do nothing while it is set.
    m_refreshing = false;
    updateWatches();
    // The root's relative path is empty, just like the path kept when there was no current node;
    // hadCurrent tells the two apart.
    if (hadCurrent)
        if (QTreeWidgetItem *node = FindNode(currentPath))
            Dirs->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
    // The selection is rebuilt from the remembered paths alone. An entry that has gone finds no
    // node and drops out.
    Dirs->clearSelection();
    for (const QString &path : std::as_const(selected))
        if (QTreeWidgetItem *node = FindNode(path))
            node->setSelected(true);
}

// Shared by listChildren and syncChildren. Returns false without a file system or when the listing
// raises an exception; the callers then neither read the list nor free it.
bool TFileTreeFrame::listEntries(QTreeWidgetItem *node, TDirList &list)
{
    if (!FileSystem)
        return false;
    // The same trimmed form that updateWatches uses, as both work on the keys of m_listed.
    const QString folder = withoutTrailingSeparator(FullPath(node));
    // The date first: a change during the listing then still counts as one.
    if (isWatchable())
        m_listed.insert(folder, {QFileInfo(folder).lastModified(), QDateTime::currentDateTime()});
    try {
        list = FileSystem->ListKinds(folder, true);
    } catch (const std::exception &) {
        return false;
    }
    LeaveOutLockFiles(FileSystem, folder, list, &m_lockVerdicts);
    // A name met twice is shown once.
    QSet<QString> present;
    // A name already in the set leaves its size unchanged, which marks the entry as a repeat: for
    // a, b, a the sizes are 1, 2, 2 and the third goes. syncChildren and FindNode tell siblings
    // apart by name, so a repeat would confuse them.
    present.reserve(list.size());
    list.removeIf([&](const TDirEntry &e) {
        const qsizetype before = present.size();
        present.insert(e.Name);
        return present.size() == before;
    });
    return true;
}

// Returns a node without a parent, which the caller must insert. The icon table belongs to the
// caller and lasts for one listing, so a thousand .cpp files look up their icon once.
QTreeWidgetItem *TFileTreeFrame::makeChild(const TDirEntry &entry, QHash<QString, QIcon> &icons)
{
    auto *child = new QTreeWidgetItem;
    child->setText(0, entry.Name);
    const bool folder = entry.IsDir();
    child->setData(0, IsFolderRole, folder);
    // By extension ("/" for folders, which no extension is): each icon is made once.
    const QString key = folder ? QString(Platform::PathSeparator()) : ExtractFileExt(entry.Name);
    auto it = icons.find(key);
    if (it == icons.end())
        it = icons.insert(key, icon16(folder ? int(Img::LocalDisk) : FileKindIcon(key)));
    child->setIcon(0, *it);
    // A folder gets its arrow unseen, as looking inside each one would cost a listing per folder.
    if (folder)
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return child;
}

// Answers the expansion of a node. Everything below is deleted and made anew, so pointers to nodes
// further down are invalid afterwards and sub-folders come back collapsed. syncChildren is the
// gentler way for a folder that is already open.
void TFileTreeFrame::listChildren(QTreeWidgetItem *node)
{
    qDeleteAll(node->takeChildren());
    TDirList list;
    if (!listEntries(node, list)) {
        // A folder that cannot be listed shows no children.
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        updateWatches();
        return;
    }
    QList<QTreeWidgetItem *> children;
    children.reserve(list.size());
    QHash<QString, QIcon> icons;
    for (const TDirEntry &e : std::as_const(list))
        children.append(makeChild(e, icons));
    // The nodes have taken name and kind from the entries by now; the list must not be freed
    // before that.
    FileSystem->FreeList(list);
    // Added in one call, so the view handles one insertion for a large folder instead of one per
    // entry.
    node->addChildren(children);
    if (children.isEmpty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    updateWatches();
}

// Brings an open folder in line with a new listing by removing, inserting and moving single nodes.
// It leaves the watches alone; listChangedFolders updates them once after all its folders are
// done.
void TFileTreeFrame::syncChildren(QTreeWidgetItem *node)
{
    TDirList list;
    if (!listEntries(node, list)) {
        // Gone: its parent's listing takes the node away, if that parent is open.
        qDeleteAll(node->takeChildren());
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    // Nodes that stay are kept as they are, with what is open and selected below them.
    QHash<QString, bool> wanted;
    for (const TDirEntry &e : std::as_const(list))
        wanted.insert(e.Name, e.IsDir());
    // Runs backwards, because deleting a child shifts the index of those after it. A name that is
    // still there but changed between file and folder is deleted too and gets a fresh node below.
    for (int i = node->childCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *child = node->child(i);
        const auto it = wanted.constFind(child->text(0));
        if (it == wanted.constEnd() || *it != IsFolder(child))
            delete child;
    }
    QHash<QString, QIcon> icons;
    // Before step i, the first i nodes match the first i entries. With nodes a, c and entries a,
    // b, c: a matches, b is found nowhere and is inserted at 1, and c then stands at 2, where it
    // belongs.
    for (int i = 0; i < list.size(); ++i) {
        const TDirEntry &e = list[i];
        QTreeWidgetItem *at = node->child(i);
        if (at && at->text(0) == e.Name)
            continue;
        int later = -1;
        // Positions before i are settled and position i was just compared, so the search starts
        // behind it. If later stays -1 the entry is new.
        for (int j = i + 1; j < node->childCount() && later < 0; ++j)
            if (node->child(j)->text(0) == e.Name)
                later = j;
        if (later < 0) {
            node->insertChild(i, makeChild(e, icons));
            continue;
        }
        // Only a listing in another order moves a node.
        QTreeWidgetItem *moved = node->takeChild(later);
        const bool open = moved->isExpanded();
        node->insertChild(i, moved);
        moved->setExpanded(open);
    }
    FileSystem->FreeList(list);
    // The arrow goes when the folder has become empty and returns when entries appear.
    node->setChildIndicatorPolicy(node->childCount()
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TFileTreeFrame::isWatchable() const
{
    // Only the local disk tells of changes; remote file systems are listed on request.
    return FileSystem && dynamic_cast<TFilePlugin *>(FileSystem)
           && FileSystem->GetURL() == QLatin1String("file://");
}

QStringList TFileTreeFrame::WatchedFolders() const { return m_watcher->directories(); }

// Works out which folders should be watched, namely the open ones that can be reached through open
// folders, and gives the watcher only the difference. Folders watched before and still wanted are
// not registered again.
void TFileTreeFrame::updateWatches()
{
    if (m_refreshing)
        return;
    QStringList wanted;
    if (isWatchable()) {
        // Breadth first, so that the limit leaves out the deepest folders.
        QList<QTreeWidgetItem *> queue;
        // A collapsed root hides everything, so nothing is watched then. The queue holds open
        // folders only.
        if (QTreeWidgetItem *root = Dirs->topLevelItem(0); root && root->isExpanded())
            queue << root;
        while (!queue.isEmpty() && wanted.size() < WatchLimit) {
            QTreeWidgetItem *node = queue.takeFirst();
            wanted << withoutTrailingSeparator(FullPath(node));
            // Asking a file whether it is open costs a search among its siblings: a folder of
            // many thousand files would take a second.
            for (int i = 0; i < node->childCount(); ++i)
                if (QTreeWidgetItem *child = node->child(i); IsFolder(child) && child->isExpanded())
                    queue << child;
        }
    }
    const QStringList watched = m_watcher->directories();
    QStringList gone, added;
    for (const QString &path : watched)
        if (!wanted.contains(path))
            gone << path;
    for (const QString &path : std::as_const(wanted))
        if (!watched.contains(path))
            added << path;
    // Qt prints a warning when it is given an empty list, hence the tests here and before
    // addPaths.
    if (!gone.isEmpty())
        m_watcher->removePaths(gone);
    if (!added.isEmpty())
        m_watcher->addPaths(added);
    // Listing dates are kept for wanted folders only. Without a date changedSinceListed answers
    // true, so forgetting one costs a listing at most.
    for (auto it = m_listed.begin(); it != m_listed.end();)
        it = wanted.contains(it.key()) ? std::next(it) : m_listed.erase(it);
}

void TFileTreeFrame::folderChanged(const QString &path)
{
    // Only noted here; listChangedFolders does the work when the timer fires, and a folder
    // reported many times in between is listed once.
    m_changed.insert(path);
    // Not restarted: a long build still shows its files as it goes.
    if (!m_changeTimer->isActive())
        m_changeTimer->start();
}

bool TFileTreeFrame::changedSinceListed(const QString &folder) const
{
    const auto it = m_listed.constFind(folder);
    if (it == m_listed.constEnd())
        return true;
    // Listed at 10:00:05 with a date of 10:00:00, the distance is 5000 ms and an unchanged date
    // means no change. With a date of 10:00:04 it is 1000 ms, below the limit, and the folder is
    // listed again. The distance counts in both directions, as a file's date may lie ahead of the
    // clock.
    const QDateTime modified = QFileInfo(folder).lastModified();
    if (modified != it->Modified)
        return true;
    // The folder's own date also moves when it is only read (its access time), which must
    // not list it again and again. A change in the clock tick of the last listing, though,
    // leaves the date as it was: a listing that near to the date is taken again.
    return qAbs(modified.msecsTo(it->ListedAt)) < 2000;
}

// Turns a full path back into its node. Null means that the folder lies outside the root or that
// its node has not been listed.
QTreeWidgetItem *TFileTreeFrame::nodeOfFolder(const QString &folder) const
{
    const QString root = withoutTrailingSeparator(RootPath);
    if (folder == root)
        return Dirs->topLevelItem(0);
    // The separator is part of the prefix so that the root "/a/b" does not claim "/a/bc". A root
    // "/" already ends in one. For "/a/b/c/d" the rest "c/d" goes to FindNode.
    const QString prefix = root.endsWith(Platform::PathSeparator())
                               ? root
                               : root + Platform::PathSeparator();
    return folder.startsWith(prefix) ? FindNode(folder.mid(prefix.size())) : nullptr;
}

void TFileTreeFrame::listChangedFolders()
{
    QStringList changed(m_changed.begin(), m_changed.end());
    // Copied and emptied first, so a change reported later starts a new round.
    m_changed.clear();
    // Parents first: a folder that went away takes its nodes along before they are looked at.
    changed.sort();
    // The node is looked up for each path in turn, since the folder before it may have deleted it.
    // Collapsed folders are passed over: they are listed when they are next expanded.
    for (const QString &folder : std::as_const(changed))
        if (QTreeWidgetItem *node = nodeOfFolder(folder);
            node && node->isExpanded() && changedSinceListed(folder))
            syncChildren(node);
    updateWatches();
}

// Follows the captions down from the root and lists nothing itself, so an entry below a folder
// that was never expanded is not found. An empty path gives the root, or null while the tree is
// empty.
QTreeWidgetItem *TFileTreeFrame::FindNode(const QString &relativePath) const
{
    QTreeWidgetItem *node = Dirs->topLevelItem(0);
    const QStringList parts = relativePath.split(Platform::PathSeparator(), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (!node)
            return nullptr;
        QTreeWidgetItem *next = nullptr;
        for (int i = 0; i < node->childCount() && !next; ++i)
            if (node->child(i)->text(0) == part)
                next = node->child(i);
        node = next;
    }
    return node;
}

QString TFileTreeFrame::RelativePath(QTreeWidgetItem *node) const
{
    QStringList parts;
    // Stops at the node without a parent, leaving out the root's caption; the root itself gives an
    // empty string.
    for (QTreeWidgetItem *n = node; n && n->parent(); n = n->parent())
        parts.prepend(n->text(0));
    return parts.join(Platform::PathSeparator());
}

QString TFileTreeFrame::FullPath(QTreeWidgetItem *node) const
{
    const QString rel = RelativePath(node);
    // The root returns RootPath exactly as it was set, perhaps with a trailing separator, which is
    // why callers trim the result before comparing it.
    return rel.isEmpty() ? RootPath : JoinPath(RootPath, rel);
}

bool TFileTreeFrame::IsFolder(QTreeWidgetItem *node) const
{
    return node && node->data(0, IsFolderRole).toBool();
}

QTreeWidgetItem *TFileTreeFrame::selectedNode() const
{
    // The current node need not be selected: Ctrl+click can deselect it, and Refresh sets it
    // without selecting. It counts only while it is selected, otherwise the first selected node is
    // taken.
    QTreeWidgetItem *current = Dirs->currentItem();
    if (current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> nodes = Dirs->selectedItems();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

QList<QTreeWidgetItem *> TFileTreeFrame::selectedNodes() const { return Dirs->selectedItems(); }

QString TFileTreeFrame::SelectedPath() const
{
    QTreeWidgetItem *node = selectedNode();
    // Empty both for the root and for no selection.
    return node ? RelativePath(node) : QString();
}

// The folder in which commands create, paste or build: the root without a selection, a selected
// folder itself, or the folder that holds a selected file.
QString TFileTreeFrame::SelectedFolder() const
{
    QTreeWidgetItem *node = selectedNode();
    if (!node)
        return RootPath;
    if (IsFolder(node))
        return FullPath(node);
    // The parent exists, because the one node without a parent is the root, and makeRoot marks
    // that as a folder.
    return FullPath(node->parent());
}

bool TFileTreeFrame::IsTreeKey(int key, Qt::KeyboardModifiers modifiers)
{
    // Only these four modifiers count. Enter on the numeric keypad also carries a keypad flag,
    // which would otherwise make the comparison with NoModifier fail.
    const Qt::KeyboardModifiers mods =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_F2:
    case Qt::Key_F5:
        return mods == Qt::NoModifier;
    case Qt::Key_X:
    case Qt::Key_C:
    case Qt::Key_V:
        return mods == Qt::ControlModifier;
    default:
        return false;
    }
}

void TFileTreeFrame::DirsKeyUp(int key, Qt::KeyboardModifiers modifiers)
{
    if (!IsTreeKey(key, modifiers))
        return;
    Dialogs::Guard([&] {
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            mnuOpenClick();
            break;
        case Qt::Key_Delete:
            itmDeleteClick();
            break;
        case Qt::Key_F2:
            itmRenameClick();
            break;
        case Qt::Key_F5:
            Refresh();
            break;
        case Qt::Key_X:
            itmCutClick();
            break;
        case Qt::Key_C:
            itmCopyClick();
            break;
        case Qt::Key_V:
            if (CopyContext().HasEntries())
                itmPasteClick();
            break;
        }
    });
}

void TFileTreeFrame::mnuOpenClick()
{
    if (!FileSystem)
        return;
    // Paths first: expanding a folder lists it again, which replaces the nodes below it.
    QStringList files, folders;
    for (QTreeWidgetItem *node : selectedNodes())
        (IsFolder(node) ? folders : files) << RelativePath(node);
    // Every page gets a reference of its own through AddRef, so it does not depend on this panel
    // keeping the file system. Without a workbench files are skipped, but folders still open.
    if (TWorkbench *workbench = Workbench())
        for (const QString &file : std::as_const(files))
            workbench->OpenPage(FileSystem->AddRef(), JoinPath(RootPath, file));
    // Sorted so that "a" opens before "a/b", whose node exists only once "a" has been listed.
    folders.sort();
    for (const QString &folder : std::as_const(folders))
        if (QTreeWidgetItem *node = FindNode(folder))
            node->setExpanded(true);
}

void TFileTreeFrame::NewFileClick(const QString &pageKind)
{
    QString name;
    if (!FileSystem || !Dialogs::InputQuery(Translate(QStringLiteral("ask_file_new")), name)
        || name.isEmpty() || !Workbench() || !acceptTypedName(name))
        return;
    TOpenOptions options;
    // An empty kind comes from the add-on entries: a typed name "x.abc" then asks for the page of
    // ".abc".
    options.PageKind = pageKind.isEmpty() ? ExtractFileExt(name) : pageKind;
    options.Create = true;
    const QString folder = SelectedFolder();
    Workbench()->OpenPage(FileSystem->AddRef(), JoinPath(folder, name), options);
    // Shown at once, also where no watch tells of it.
    if (QTreeWidgetItem *node = nodeOfFolder(withoutTrailingSeparator(folder));
        node && node->isExpanded())
        syncChildren(node);
}

namespace {
// A static inside a function is created on first use, so the query can be set before other globals
// of this file are ready.
std::function<bool(const QString &)> &sameDirSetQuery()
{
    static std::function<bool(const QString &)> query;
    return query;
}
} // namespace

void SetSameDirSetQuery(std::function<bool(const QString &setName)> query)
{
    sameDirSetQuery() = std::move(query);
}

void TFileTreeFrame::NewFormClick(const QString &setName)
{
    if (!FileSystem || !Workbench())
        return;
    // Without a query the answer is no, and the user picks the place in the save dialog.
    const bool sameDir = sameDirSetQuery() && sameDirSetQuery()(setName);
    const QString folder = SelectedFolder();
    TFileSystemPlugin *fs = nullptr;
    QString formFile, outputFolder;
    if (sameDir) {
        // Here the form goes into the selected folder, and outputFolder stays empty. The reference
        // is taken after the last way out, so cancelling leaves none behind.
        QString name = QStringLiteral("new.vform");
        if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_file_new")), name) || name.isEmpty()
            || !acceptTypedName(name))
            return;
        formFile = JoinPath(folder, name);
        fs = FileSystem->AddRef();
    } else {
        if (!TFsOpenDialogForm::Execute(TFsChoice::SaveFile, FileSystem, folder, fs, formFile, this,
                                        QStringLiteral("new.vform")))
            return;
        // The generated code goes to the chosen folder, unless that lies above the form's.
        const QString formFolder = QFileInfo(formFile).path();
        // With the form in "/p/forms" and the selected folder "/p/forms/gen" this gives "gen/".
        // The folder "/p/src" gives "../src" and the form's own folder gives ".", and both end up
        // empty. An absolute result appears on Windows when the two lie on different drives.
        QString rel = QDir(formFolder).relativeFilePath(withoutTrailingSeparator(folder));
        if (rel == QLatin1String(".") || rel.startsWith(QLatin1String(".."))
            || QDir::isAbsolutePath(rel))
            rel.clear();
        else
            rel += QLatin1Char('/');
        outputFolder = rel;
    }
    // The page takes the set and its output folder, and saves the new form at once.
    TOpenOptions options;
    options.SaveAfterCreate = true;
    // The order counts: the set's name first, then the output folder.
    options.Param = QStringList{setName, outputFolder};
    options.PageKind = QStringLiteral(".vform");
    options.Create = true;
    Workbench()->OpenPage(fs, formFile, options);
    if (QTreeWidgetItem *node = nodeOfFolder(withoutTrailingSeparator(folder));
        node && node->isExpanded())
        syncChildren(node);
}

void TFileTreeFrame::NewAddonFileClick()
{
    // The add-on that claims the typed name's extension provides the page.
    NewFileClick(QString());
}

void TFileTreeFrame::itmNewFolderClick()
{
    QString name;
    if (!FileSystem || !Dialogs::InputQuery(Translate(QStringLiteral("ask_new_folder")), name)
        || name.isEmpty() || !acceptTypedName(name))
        return;
    if (FileSystem->CreateDir(JoinPath(SelectedFolder(), name)))
        Refresh();
}

void TFileTreeFrame::itmRenameClick()
{
    QTreeWidgetItem *node = selectedNode();
    if (!node || !FileSystem)
        return;
    const bool isRoot = node->parent() == nullptr;
    const QString oldPath = withoutTrailingSeparator(FullPath(node));
    // The root's caption can be a whole path, so its name is taken from the path instead.
    const QString oldCaption = isRoot ? ExtractFileName(oldPath) : node->text(0);
    const QString folder = parentFolder(oldPath);
    QString newName = oldCaption;
    // Cancelling and leaving the name as it was both end here, before anything is checked or
    // reported.
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_rename")), newName)
        || newName == oldCaption)
        return;
    // A root has no name to change.
    if (folder.isEmpty()) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("file_nrenamed"), {oldCaption}));
        return;
    }
    // A name with a separator would move the entry elsewhere.
    if (!acceptTypedName(newName))
        return;
    const QString newPath = JoinPath(folder, newName);
    // Where case does not matter, renaming "readme" to "README" would find the entry itself under
    // the new name and be refused as already existing, so that test is skipped.
    const bool caseChangeOnly = !FileSystem->CaseSensitive
                                && newName.compare(oldCaption, Qt::CaseInsensitive) == 0;
    if (!caseChangeOnly && FileSystem->Exists(newPath)) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("ask_file_exists"), {newName}));
        return;
    }
    if (!FileSystem->Rename(oldPath, newPath)) {
        Dialogs::Inform(TranslateFmt(QStringLiteral("file_nrenamed"), {oldCaption}));
        return;
    }
    if (isRoot) {
        // Paths of the nodes below are relative to the root, so they stay valid and Refresh
        // reopens them under the new path.
        RootPath = newPath;
        emit RootRenamed(newPath);
    } else {
        // The refresh then keeps the renamed node (and what was open below it) in view.
        node->setText(0, newName);
    }
    Refresh();
}

void TFileTreeFrame::itmDeleteClick()
{
    const QList<QTreeWidgetItem *> nodes = selectedNodes();
    if (nodes.isEmpty() || !FileSystem)
        return;
    if (Dialogs::Ask(Translate(QStringLiteral("ask_delete")), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QStringList failed;
    for (QTreeWidgetItem *node : nodes)
        failed += DeleteTree(FileSystem, FullPath(node), IsFolder(node));
    // The tree is brought up to date before the message, so the user sees what is left while
    // reading which paths failed.
    Refresh();
    if (!failed.isEmpty())
        Dialogs::Inform(TranslateFmt(QStringLiteral("files_ndeleted"),
                                     {QStringLiteral("\n") + failed.join(QLatin1Char('\n'))}));
}

// Touches no file: it only records paths, and entries that were cut stay where they are until
// Paste moves them. With nothing selected the earlier clipboard is kept.
void TFileTreeFrame::copySelection(bool cut)
{
    const QList<QTreeWidgetItem *> nodes = selectedNodes();
    if (nodes.isEmpty() || !FileSystem)
        return;
    TCopyContext &clipboard = CopyContext();
    // Emptied first, so that entries of an earlier copy, perhaps from another file system, do not
    // mix with these.
    clipboard.Clear();
    clipboard.Cut = cut;
    // Stored without AddRef. The destructor and SetFileSystem make the clipboard forget this
    // pointer when the object goes with its release.
    clipboard.SourceFileSystem = FileSystem;
    for (QTreeWidgetItem *node : nodes)
        clipboard.Add(FullPath(node), IsFolder(node));
}

void TFileTreeFrame::itmCutClick() { copySelection(true); }

void TFileTreeFrame::itmCopyClick() { copySelection(false); }

void TFileTreeFrame::itmPasteClick()
{
    TCopyContext &clipboard = CopyContext();
    if (!FileSystem || !clipboard.HasEntries())
        return;
    // Source and mode are read beforehand, because Paste empties the clipboard.
    TFileSystemPlugin *source = clipboard.SourceFileSystem;
    const bool cut = clipboard.Cut;
    const QStringList failures = Paste(clipboard, FileSystem, SelectedFolder());
    Refresh();
    // A move also changed the panels that show its source.
    if (cut && Workbench())
        for (TFileTreeFrame *panel : Workbench()->Workspaces())
            if (panel != this && panel->FileSystem == source)
                panel->Refresh();
    showFailures(failures);
}

void TFileTreeFrame::showFailures(const QStringList &failures)
{
    if (!failures.isEmpty())
        Dialogs::Inform(failures.join(QLatin1Char('\n')));
}

void TFileTreeFrame::mnuVelmoraJSClick()
{
    if (!FileSystem)
        return;
    const QStringList failures = PlaceVelmoraJS(FileSystem, SelectedFolder());
    // Refreshed even after failures, as part of the library may have arrived.
    Refresh();
    showFailures(failures);
}

void TFileTreeFrame::itmMakefileClick()
{
    if (!FileSystem || !MakefileWriter)
        return;
    // The writer gets the file system and the root folder, not the open pages, so unsaved text
    // would be missing from what it can read.
    if (Workbench())
        Workbench()->SaveAll();
    QString report;
    // Only a VelmoraError becomes this message; other exceptions leave the method. After a failure
    // neither the refresh nor the report follows.
    try {
        report = MakefileWriter(FileSystem, RootPath);
    } catch (const VelmoraError &e) {
        Dialogs::ShowError(FileTreeMessage(
            "makefile_nwritten", "The Makefile could not be generated: %s", {e.message()}));
        return;
    }
    Refresh();
    Dialogs::Inform(report);
}

// Uses a fixed target without asking and leaves the remembered make target as it is.
void TFileTreeFrame::itmMakeCleanClick()
{
    if (FileSystem && MakeRunner)
        MakeRunner(SelectedFolder(), QStringLiteral("clean"), FileSystem);
}

void TFileTreeFrame::itmMakeClick()
{
    if (!FileSystem || !MakeRunner)
        return;
    QString target = g_lastMakeTarget;
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_make")), target))
        return;
    // Remembered only after the user confirmed, so cancelling keeps the earlier target. The
    // variable is shared by the panels of the program.
    g_lastMakeTarget = target;
    MakeRunner(SelectedFolder(), target, FileSystem);
}

void TFileTreeFrame::itmDelClassClick()
{
    if (!FileSystem)
        return;
    const auto answer = Dialogs::Ask(Translate(QStringLiteral("ask_clean_class")),
                                     QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::No)
        return;
    DeleteByExtension(FileSystem, SelectedFolder(), QStringLiteral(".class"));
    Refresh();
}

bool TFileTreeFrame::onLocalDisk() const
{
    // Compares object identity: the panel must show the workbench's own local file system. Another
    // object does not count, even when it shows the same disk.
    return FileSystem && Workbench()
           && FileSystem == static_cast<TFileSystemPlugin *>(Workbench()->LocalFileSystem());
}

void TFileTreeFrame::buildArchive(bool isJar)
{
    if (!FileSystem || !ArchiveBuilder || !Workbench())
        return;
    const QString folder = SelectedFolder();
    const QString target = Dialogs::Choose(1, folder);
    if (target.isEmpty())
        return;
    // The check looks at the disk of this computer and asks before an existing archive is named as
    // the target. Any answer but Yes ends the build.
    if (QFileInfo::exists(target)
        && Dialogs::Ask(TranslateFmt(QStringLiteral("ask_overwrite"), {ExtractFileName(target)}),
                        QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // The builder returns a command and the workbench runs it. JAR and WAR differ only in the flag
    // passed along.
    const TCommand command = ArchiveBuilder(FileSystem, isJar, IncludeSlash(folder), target);
    Workbench()->ExecuteCommand(command);
}

void TFileTreeFrame::itmJarBuildClick() { buildArchive(true); }

void TFileTreeFrame::itmWarBuildClick() { buildArchive(false); }

void TFileTreeFrame::mnuMavenClick()
{
    if (!FileSystem || !MavenRunner || !Workbench())
        return;
    // The goal from the settings is a proposal that the user can change; cancelling runs nothing.
    QString goal = ReadSetting(QStringLiteral("maven_target"));
    if (!Dialogs::InputQuery(Translate(QStringLiteral("ask_maven")), goal))
        return;
    Workbench()->ExecuteCommand(MavenRunner(SelectedFolder(), goal));
}
