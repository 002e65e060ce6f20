// The panel inside each workspace tab: a lazily listed tree of the folders and files below
// one root folder of one file system.
#pragma once
#include <QFrame>
#include <QString>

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

    // Takes over the caller's reference and lists the root.
    void SetFileSystem(TFileSystemPlugin *fs, const QString &root);
    // Path of the selected node relative to the root; empty for the root node.
    QString SelectedPath() const;
    QString FullPath(QTreeWidgetItem *node) const;
    void Refresh();

signals:
    void OpenFileRequested(TFileSystemPlugin *fs, const QString &fileName);

private:
    void listChildren(QTreeWidgetItem *node);
    void openNode(QTreeWidgetItem *node);
    QString relativePath(QTreeWidgetItem *node) const;
};
