// The workspace panel's tree of folders and files, listed on expand.
#include "files/filetree.h"
#include "app/dialogs.h"
#include "app/dmIcons.h"
#include "app/errors.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
enum Role { IsFolderRole = Qt::UserRole + 1, ListedRole };

class TTreeKeys : public QObject {
public:
    TTreeKeys(TFileTreeFrame *frame, std::function<void(int)> onKey)
        : QObject(frame), m_onKey(std::move(onKey)) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Keys act when released, as the tree's commands do.
        if (event->type() == QEvent::KeyRelease) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (!key->isAutoRepeat())
                m_onKey(key->key());
        }
        return false;
    }

private:
    std::function<void(int)> m_onKey;
};
} // namespace

TFileTreeFrame::TFileTreeFrame(QWidget *parent) : QFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Dirs = new QTreeWidget(this);
    Dirs->setHeaderHidden(true);
    Dirs->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Dirs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Dirs->setIconSize(QSize(16, 16));
    layout->addWidget(Dirs);
    connect(Dirs, &QTreeWidget::itemExpanded, this, &TFileTreeFrame::listChildren);
    connect(Dirs, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *node, int) { openNode(node); });
    Dirs->installEventFilter(new TTreeKeys(this, [this](int key) {
        if (key == Qt::Key_F5)
            Refresh();
    }));
}

TFileTreeFrame::~TFileTreeFrame()
{
    if (FileSystem)
        FileSystem->Release();
}

void TFileTreeFrame::SetFileSystem(TFileSystemPlugin *fs, const QString &root)
{
    if (FileSystem && FileSystem != fs)
        FileSystem->Release();
    FileSystem = fs;
    RootPath = root;
    Refresh();
}

static QTreeWidgetItem *makeNode(const QString &caption, bool folder)
{
    auto *node = new QTreeWidgetItem(QStringList{caption});
    node->setData(0, IsFolderRole, folder);
    node->setIcon(0, dataIcons()->Icons16x16->Icon(
                         folder ? Img::LocalDisk : GetFileIcon(ExtractFileExt(caption))));
    if (folder)
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return node;
}

void TFileTreeFrame::Refresh()
{
    Dirs->clear();
    if (!FileSystem)
        return;
    QString caption = ExtractFileName(RootPath);
    if (caption.isEmpty())
        caption = RootPath;
    QTreeWidgetItem *root = makeNode(caption, true);
    root->setToolTip(0, RootPath);
    Dirs->addTopLevelItem(root);
    root->setExpanded(true);
}

void TFileTreeFrame::listChildren(QTreeWidgetItem *node)
{
    if (node->data(0, ListedRole).toBool() || !FileSystem)
        return;
    node->setData(0, ListedRole, true);
    TDirList list;
    try {
        list = FileSystem->ListDir(FullPath(node), true);
    } catch (const VelmoraError &e) {
        node->setToolTip(0, e.message());
        return;
    }
    QList<QTreeWidgetItem *> children;
    children.reserve(list.size());
    for (const TDirEntry &e : list)
        children.append(makeNode(e.Name, e.IsDir()));
    node->addChildren(children);
    if (children.isEmpty())
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    FileSystem->FreeList(list);
}

QString TFileTreeFrame::relativePath(QTreeWidgetItem *node) const
{
    QStringList parts;
    for (QTreeWidgetItem *n = node; n && n->parent(); n = n->parent())
        parts.prepend(n->text(0));
    return parts.join(QLatin1Char('/'));
}

QString TFileTreeFrame::FullPath(QTreeWidgetItem *node) const
{
    const QString rel = relativePath(node);
    return rel.isEmpty() ? RootPath : JoinPath(RootPath, rel);
}

QString TFileTreeFrame::SelectedPath() const
{
    QTreeWidgetItem *node = Dirs->currentItem();
    return node ? relativePath(node) : QString();
}

void TFileTreeFrame::openNode(QTreeWidgetItem *node)
{
    if (!node)
        return;
    if (node->data(0, IsFolderRole).toBool()) {
        node->setExpanded(!node->isExpanded());
        return;
    }
    emit OpenFileRequested(FileSystem, FullPath(node));
}
