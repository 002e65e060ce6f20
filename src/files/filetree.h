// The panel inside each workspace tab: a lazily listed tree of the folders and files below one
// root folder of one file system, with the context menu of file operations and folder builds.
#pragma once
#include "core/utils.h"
#include "files/lockfile.h"

#include <QDateTime>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>

class QAction;
class QFileSystemWatcher;
class QMenu;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TFileSystemPlugin;

class TFileTreeFrame : public QFrame {
    Q_OBJECT
public:
    explicit TFileTreeFrame(QWidget *parent = nullptr);
    ~TFileTreeFrame() override;

    TFileSystemPlugin *FileSystem = nullptr; // one reference owned
    QString RootPath;
    QTreeWidget *Dirs;
    // Built by the first UpdateMenu, as the menu first opens: a start with many workspaces
    // would otherwise build all their menus before the window shows.
    QMenu *Menu = nullptr;

    // Context menu, as the window description names its items.
    QAction *mnuOpen = nullptr;
    QMenu *mnuNew = nullptr, *itmNewForm = nullptr;
    QAction *itmNewFolder = nullptr, *itmCpp = nullptr, *itmText = nullptr, *itmWeb = nullptr,
            *itmJava = nullptr;
    QList<QAction *> AddonItems; // one per language add-on
    QMenu *itmDatabase = nullptr;
    QAction *itmImportDAO = nullptr;
    QMenu *mnuJava = nullptr;
    QAction *itmJarBuild = nullptr, *itmWarBuild = nullptr, *mnuMaven = nullptr,
            *itmDelClass = nullptr;
    QMenu *mnuCpp = nullptr;
    QAction *itmMakefile = nullptr, *itmMakeClean = nullptr, *itmMake = nullptr;
    QMenu *mnuWeb = nullptr;
    QAction *mnuVelmoraJS = nullptr;
    QAction *itmCut = nullptr, *itmCopy = nullptr, *itmPaste = nullptr, *itmRename = nullptr,
            *itmDelete = nullptr, *mnuAtualizar = nullptr;

    // The C/C++ builds behind the menu, which the window wires to the tool chain: make for a
    // folder and target, and the workspace's Makefile (returns the report, raises VelmoraError).
    std::function<void(const QString &folder, const QString &target, TFileSystemPlugin *fs)>
        MakeRunner;
    std::function<QString(TFileSystemPlugin *fs, const QString &root)> MakefileWriter;
    // The Java builds, wired the same way: the jar (war) command for a folder of fs and an
    // archive file (raises VelmoraError, nothing to run then), and the Maven command for a
    // folder and goal.
    std::function<TCommand(TFileSystemPlugin *fs, bool isJar, const QString &folder,
                           const QString &target)>
        ArchiveBuilder;
    std::function<TCommand(const QString &folder, const QString &goal)> MavenRunner;

    // Releases the current file system and takes over the caller's reference to fs.
    void SetFileSystem(TFileSystemPlugin *fs);
    // Both at once, as a new workspace needs them.
    void SetFileSystem(TFileSystemPlugin *fs, const QString &root);
    // New root: the tree starts again from it, listed when the file system is connected.
    void SetRoot(const QString &path);
    // Lists everything again, keeping expanded folders and the selection where they still exist.
    void Refresh();
    // The node reached from the root by the "/"-separated captions (exact case), or nullptr.
    QTreeWidgetItem *FindNode(const QString &relativePath) const;
    // Path of the selected node relative to the root; empty for the root node or no selection.
    QString SelectedPath() const;
    QString RelativePath(QTreeWidgetItem *node) const;
    QString FullPath(QTreeWidgetItem *node) const;
    bool IsFolder(QTreeWidgetItem *node) const;
    // The folder the commands work in: the selected folder, a selected file's folder, else
    // the root.
    QString SelectedFolder() const;
    // Enables the items that can act now; called before the menu shows.
    void UpdateMenu();

    // The open folders of a local workspace are watched, nearest the root first, up to
    // WatchLimit of them; a change lists the changed folders again after WatchDelayMs.
    int WatchLimit = 256;
    static constexpr int WatchDelayMs = 150;
    QStringList WatchedFolders() const;

    // Command handlers.
    void mnuOpenClick();
    void NewFileClick(const QString &pageKind);
    void NewAddonFileClick();
    // A new form of the named component set.
    void NewFormClick(const QString &setName);
    void itmNewFolderClick();
    void itmRenameClick();
    void itmDeleteClick();
    void itmCutClick();
    void itmCopyClick();
    void itmPasteClick();
    void mnuVelmoraJSClick();
    void itmMakefileClick();
    void itmMakeCleanClick();
    void itmMakeClick();
    void itmDelClassClick();
    void itmJarBuildClick();
    void itmWarBuildClick();
    void mnuMavenClick();
    // The tree's own keys, which act when released.
    void DirsKeyUp(int key, Qt::KeyboardModifiers modifiers);
    static bool IsTreeKey(int key, Qt::KeyboardModifiers modifiers);

signals:
    // The root node was renamed; the workspace tab shows the new folder.
    void RootRenamed(const QString &newRoot);

private:
    void createMenu();
    void translateCaptions();
    void listChildren(QTreeWidgetItem *node);
    bool listEntries(QTreeWidgetItem *node, TDirList &list);
    QTreeWidgetItem *makeChild(const TDirEntry &entry, QHash<QString, QIcon> &icons);
    void syncChildren(QTreeWidgetItem *node);
    bool isWatchable() const;
    void updateWatches();
    void folderChanged(const QString &path);
    void listChangedFolders();
    bool changedSinceListed(const QString &folder) const;
    QTreeWidgetItem *nodeOfFolder(const QString &folder) const;
    QTreeWidgetItem *makeRoot();
    QTreeWidgetItem *selectedNode() const;
    QList<QTreeWidgetItem *> selectedNodes() const;
    void copySelection(bool cut);
    void showFailures(const QStringList &failures);
    void buildArchive(bool isJar);
    bool onLocalDisk() const;

    QFileSystemWatcher *m_watcher;
    QTimer *m_changeTimer;
    QSet<QString> m_changed;
    bool m_refreshing = false;
    // When each watched folder was listed and the date it had then.
    struct TListed {
        QDateTime Modified, ListedAt;
    };
    QHash<QString, TListed> m_listed;
    TLockVerdicts m_lockVerdicts;
};

// Whether a component set keeps its generated files beside the form ("samedir"); the designer
// answers it, which sits above this layer.
void SetSameDirSetQuery(std::function<bool(const QString &setName)> query);
