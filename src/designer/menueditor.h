// The menu editor: the items of a "menu" or "popupmenu" property as a drawn menu, with the
// item's properties and events in a grid.
#pragma once
#include "core/visualinstance.h"

#include <QDialog>
#include <QRect>

class QComboBox;
class QPushButton;
class QTabBar;
class QTableWidget;
class TFileSystemPlugin;
class TVisualEditorFrame;

// A menu item with its place in the drawing.
class TVisualInstanceI : public TVisualInstance {
public:
    using TVisualInstance::TVisualInstance;
    int ItemLeft = 0, ItemTop = 0, ItemWidth = 0, ItemHeight = 0;
    QRect ItemRect() const { return QRect(ItemLeft, ItemTop, ItemWidth, ItemHeight); }
};

class TMenuEditorForm : public QDialog {
    Q_OBJECT
public:
    explicit TMenuEditorForm(QWidget *parent = nullptr);
    ~TMenuEditorForm() override;

    void SetIsPopup(bool popup) { IsPopup = popup; }
    void SetClasses(const QString &text);

    // Takes the stored items into WorkRoot, and gives them back (on show and on close).
    void LoadItems();
    void StoreItems();
    // Clicking in the drawing at (X, Y).
    void ShapeClick(int x, int y);
    void BtnNewItemClick();
    void BtnSubItemClick();
    void BtnUpClick();
    void BtnDownClick();
    void BtnDeleteClick();
    void SelectTab(int tab);
    void SelectRow(int row);
    void CommitItemEditor();
    // Lays the items out (also done before every paint).
    void Layout();

    TVisualEditorFrame *Page = nullptr;
    QString Property; // the edited property's name
    TComponentSet *FormSet = nullptr;
    QString Classes;
    bool IsPopup = false;
    std::unique_ptr<TVisualInstanceI> WorkRoot;
    TVisualInstanceI *SelectedItem = nullptr;
    TVisualInstanceI *OpenItem = nullptr;
    QWidget *ItemEditor = nullptr;
    int ItemRow = 1;
    int ItemTab = 0;
    TFileSystemPlugin *FileSystem = nullptr;
    QString Folder;

    QWidget *Shape;
    QTabBar *TabEvents;
    QTableWidget *dgEvents;
    QComboBox *CbxClasses;
    QPushButton *BtnNewItem, *BtnSubItem, *BtnUp, *BtnDown, *BtnDelete;

    // Closing: commits the grid and stores the items back.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TVisualInstanceI *newItem();
    TVisualInstanceI *copyItem(TVisualInstance *stored, TVisualInstance *newParent);
    void paintShape();
    void fillGrid();
    void rebuildEditor();
    bool shown(const TVisualInstanceI *item) const;
    bool m_loaded = false;
    bool m_filling = false;
};
