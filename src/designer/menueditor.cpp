// The menu editor window.
#include "designer/menueditor.h"

#include "core/translate.h"
#include "designer/celleditors.h"
#include "designer/eventview.h"
#include "designer/visualeditor.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

// Edits the items of one menu property as a drawn menu, beside a grid of the selected item's
// properties or events. SetClasses makes WorkRoot, showing the dialog moves the stored items under
// it through LoadItems, and done puts clones back through StoreItems, so the page's own list
// stands empty in between. Layout gives the items their rectangles, which paintShape draws and
// ShapeClick tests, while OpenItem and SelectedItem decide which columns show. A click, a new item
// or a change of tab or row commits the open editor before another is made.
TMenuEditorForm::TMenuEditorForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("menu_editor")));
    resize(740, 453);
    auto *row = new QHBoxLayout(this);
    Shape = new QWidget(this);
    // Shape is a plain QWidget with no class of its own: its paint and mouse press events are
    // handled in eventFilter.
    Shape->installEventFilter(this);
    row->addWidget(Shape, 1);
    auto *side = new QWidget(this);
    side->setFixedWidth(266);
    auto *sv = new QVBoxLayout(side);
    sv->setContentsMargins(0, 0, 0, 0);
    TabEvents = new QTabBar(side);
    TabEvents->addTab(Translate(QStringLiteral("properties")));
    TabEvents->addTab(Translate(QStringLiteral("events")));
    // SelectTab sets the tab itself when called from code; m_filling keeps that change from coming
    // back here as a second call.
    connect(TabEvents, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_filling)
            SelectTab(tab);
    });
    dgEvents = new QTableWidget(0, 2, side);
    dgEvents->horizontalHeader()->hide();
    dgEvents->verticalHeader()->hide();
    dgEvents->verticalHeader()->setDefaultSectionSize(26);
    dgEvents->horizontalHeader()->setStretchLastSection(true);
    dgEvents->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgEvents->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Row 0 has no property or event behind it, so it gets no editor. While fillGrid sets the
    // current cell m_filling is true, as fillGrid rebuilds the editor itself at its end.
    connect(dgEvents, &QTableWidget::currentCellChanged, this, [this](int r) {
        if (!m_filling && r >= 1)
            Dialogs::Guard([&] { SelectRow(r); });
    });
    CbxClasses = new QComboBox(side);
    BtnNewItem = new QPushButton(Translate(QStringLiteral("newitem")), side);
    BtnSubItem = new QPushButton(Translate(QStringLiteral("newsubitem")), side);
    BtnUp = new QPushButton(QStringLiteral("\u25B2"), side);
    BtnDown = new QPushButton(QStringLiteral("\u25BC"), side);
    BtnDelete = new QPushButton(Translate(QStringLiteral("delete")), side);
    connect(BtnNewItem, &QPushButton::clicked, this, [this] { BtnNewItemClick(); });
    connect(BtnSubItem, &QPushButton::clicked, this, [this] { BtnSubItemClick(); });
    connect(BtnUp, &QPushButton::clicked, this, [this] { BtnUpClick(); });
    connect(BtnDown, &QPushButton::clicked, this, [this] { BtnDownClick(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    sv->addWidget(TabEvents);
    sv->addWidget(dgEvents, 1);
    sv->addWidget(CbxClasses);
    auto *b1 = new QHBoxLayout;
    b1->addWidget(BtnNewItem);
    b1->addWidget(BtnSubItem);
    auto *b2 = new QHBoxLayout;
    b2->addWidget(BtnUp);
    b2->addWidget(BtnDown);
    b2->addWidget(BtnDelete);
    sv->addLayout(b1);
    sv->addLayout(b2);
    row->addWidget(side);
    SetupForm(this);
}

TMenuEditorForm::~TMenuEditorForm()
{
    // Qt would free the editor with the grid, after the WorkRoot member and its items are gone.
    // Freed here, it goes before the item its callbacks hold.
    delete ItemEditor;
    ItemEditor = nullptr;
}

// Needs FormSet to be set first, as names that the set lacks are dropped. For "A|B|C" with B
// unknown the combo box holds A and C, and WorkRoot is made of A. With no known name WorkRoot
// stays null, and loading, storing, layout and clicks then do nothing.
void TMenuEditorForm::SetClasses(const QString &text)
{
    if (text == Classes && WorkRoot)
        return;
    Classes = text;
    CbxClasses->clear();
    for (const QString &name : text.split(QLatin1Char('|'), Qt::SkipEmptyParts))
        if (FormSet && FormSet->Find(name))
            CbxClasses->addItem(name);
    WorkRoot.reset();
    if (CbxClasses->count() > 0) {
        CbxClasses->setCurrentIndex(0);
        // This root only holds the top items together: StoreItems writes back its children and not
        // the root itself.
        WorkRoot = std::make_unique<TVisualInstanceI>(FormSet->Find(CbxClasses->itemText(0)));
    }
}

TVisualInstanceI *TMenuEditorForm::newItem()
{
    TVisualComponent *c = FormSet ? FormSet->Find(CbxClasses->currentText()) : nullptr;
    return c ? new TVisualInstanceI(c) : nullptr;
}

// Rebuilds a stored item as a TVisualInstanceI, which has room for a place in the drawing. The
// stored item is emptied of its children but not freed: LoadItems deletes the top entries after
// their copy is made.
TVisualInstanceI *TMenuEditorForm::copyItem(TVisualInstance *stored, TVisualInstance *newParent)
{
    auto *copy = new TVisualInstanceI(stored->Component);
    stored->SetParent(nullptr);
    // Breakpoints refer to an instance by its address, so they must be moved to the copy before
    // the stored item is deleted.
    Page->MoveBreakpoints(stored, copy);
    for (int i = stored->Values.Count() - 1; i >= 0; --i)
        copy->SetProperty(stored->Values.At(i).Name, stored->Values.At(i).Value);
    for (int i = stored->EventCode.Count() - 1; i >= 0; --i)
        copy->SetEventCode(stored->EventCode.At(i).Name, stored->EventCode.At(i).Value);
    // A copy of the list, because each recursive call takes its child out of the stored item's own
    // list while the loop runs.
    const QList<TVisualInstance *> children = stored->Children;
    for (TVisualInstance *child : children)
        copyItem(child, copy);
    copy->SetParent(newParent);
    return copy;
}

// Moves the property's items out of the page's selected instance into WorkRoot. From here until
// StoreItems the page's list is empty, so the two calls belong together; m_loaded records that the
// items are out.
void TMenuEditorForm::LoadItems()
{
    if (!WorkRoot || !Page || !Page->Selected)
        return;
    // A second use of the dialog finds the items of the last one still here, since StoreItems
    // hands back clones and leaves the originals.
    while (!WorkRoot->Children.isEmpty())
        delete WorkRoot->Children.last();
    // Cleared because the items they may point to were just deleted; fillGrid below then shows an
    // empty grid.
    OpenItem = SelectedItem = nullptr;
    TVisualInstance *owner = Page->Selected;
    WorkRoot->SetParentLink(owner);
    QList<TVisualInstance *> &list = owner->GetSubObjects(Property);
    // A popup has one top item as its container. The first stored entry becomes it, and further
    // entries go inside it: stored P, Q, R load as P with Q and R after its own children.
    if (IsPopup) {
        if (!list.isEmpty()) {
            TVisualInstance *first = list.takeFirst();
            TVisualInstanceI *container = copyItem(first, WorkRoot.get());
            delete first;
            while (!list.isEmpty()) {
                TVisualInstance *entry = list.takeFirst();
                copyItem(entry, container);
                delete entry;
            }
        }
    } else {
        while (!list.isEmpty()) {
            TVisualInstance *entry = list.takeFirst();
            copyItem(entry, WorkRoot.get());
            delete entry;
        }
    }
    m_loaded = true;
    fillGrid();
    Shape->update();
}

// Replaces the stored list by clones of the top items. It does nothing unless LoadItems ran
// before, so a dialog that was not loaded can't wipe the stored items with an empty tree.
void TMenuEditorForm::StoreItems()
{
    if (!WorkRoot || !Page || !Page->Selected || !m_loaded)
        return;
    TVisualInstance *owner = Page->Selected;
    QList<TVisualInstance *> &list = owner->GetSubObjects(Property);
    while (!list.isEmpty())
        delete list.takeLast();
    WorkRoot->SetParentLink(owner);
    for (TVisualInstance *child : std::as_const(WorkRoot->Children)) {
        std::unique_ptr<TVisualInstance> clone = child->Clone();
        // The clone leaves any item tree and is linked to the owner instead: it goes into the
        // owner's list for this property, not among its children.
        clone->SetParent(nullptr);
        clone->SetParentLink(owner);
        // Breakpoints follow their items into the stored copies.
        std::function<void(TVisualInstance *, TVisualInstance *)> follow =
            [&](TVisualInstance *from, TVisualInstance *to) {
                Page->MoveBreakpoints(from, to);
                for (int i = 0; i < from->ChildCount() && i < to->ChildCount(); ++i)
                    follow(from->Children[i], to->Children[i]);
            };
        follow(child, clone.get());
        owner->GetSubObjects(Property).append(clone.release());
    }
    m_loaded = false;
}

void TMenuEditorForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog may be hidden and shown again while open; loading then would throw away the edits
    // in WorkRoot, as the stored list is already empty.
    if (!m_loaded)
        LoadItems();
}

// Escape and the window's close button arrive here too, through QDialog's reject, so edits are
// kept whatever the result is. The editor is committed before the items are cloned, else the last
// typed value would be missing from the clones.
void TMenuEditorForm::done(int result)
{
    CommitItemEditor();
    delete ItemEditor;
    ItemEditor = nullptr;
    StoreItems();
    if (Page)
        Page->SetModified(true);
    QDialog::done(result);
}

bool TMenuEditorForm::shown(const TVisualInstanceI *item) const
{
    // Children of an item show when it is the selection or one of its ancestors.
    for (const TVisualInstance *i = SelectedItem; i; i = i->Parent)
        if (i == item)
            return true;
    return false;
}

// Places the top items in a row and each submenu in a column, closed ones included: what is
// visible is decided when drawing and clicking. Captions 30 and 45 pixels wide give items 40 and
// 55 wide, at x 0 and 41.
void TMenuEditorForm::Layout()
{
    if (!WorkRoot)
        return;
    const QFontMetrics fm(Shape->font());
    int x = 0;
    // Every caption has the font's height: the tallest is any of them.
    const int height = fm.height() + 10;
    for (TVisualInstance *c : std::as_const(WorkRoot->Children)) {
        auto *item = static_cast<TVisualInstanceI *>(c);
        item->ItemLeft = x;
        item->ItemTop = 0;
        item->ItemWidth = fm.horizontalAdvance(item->LabelValue()) + 10;
        item->ItemHeight = height;
        x += item->ItemWidth + 1;
    }
    std::function<void(TVisualInstanceI *, bool)> column = [&](TVisualInstanceI *parent,
                                                               bool topLevel) {
        if (parent->Children.isEmpty())
            return;
        int width = 0;
        // A column is as wide as its widest caption. An item with children asks for 10 pixels more
        // than a plain one, which is the room of the block paintShape draws at its right end.
        for (TVisualInstance *c : std::as_const(parent->Children))
            width = qMax(width,
                         fm.horizontalAdvance(c->LabelValue()) + (c->Children.isEmpty() ? 10 : 20));
        // A top item's column hangs below it; a deeper column starts at its parent's right edge,
        // level with the parent's top.
        int y = topLevel ? parent->ItemTop + parent->ItemHeight : parent->ItemTop;
        const int left = topLevel ? parent->ItemLeft : parent->ItemLeft + parent->ItemWidth;
        for (TVisualInstance *c : std::as_const(parent->Children)) {
            auto *item = static_cast<TVisualInstanceI *>(c);
            item->ItemLeft = left;
            item->ItemTop = y;
            item->ItemWidth = width;
            item->ItemHeight = fm.height() + 10;
            y += item->ItemHeight;
            column(item, false);
        }
    };
    for (TVisualInstance *c : std::as_const(WorkRoot->Children))
        column(static_cast<TVisualInstanceI *>(c), true);
}

// Runs inside Shape's paint event, where Qt allows a painter on the widget. The layout is redone
// each time, so callers that change a caption or the order need no more than an update of Shape.
void TMenuEditorForm::paintShape()
{
    Layout();
    QPainter p(Shape);
    p.fillRect(Shape->rect(), Shape->palette().color(QPalette::Button));
    if (!WorkRoot)
        return;
    auto draw = [&](const TVisualInstanceI *item) {
        p.setPen(Shape->palette().color(QPalette::WindowText));
        p.drawRect(item->ItemRect());
        // The selected item gets a second frame one pixel inside the first.
        if (item == SelectedItem)
            p.drawRect(item->ItemRect().adjusted(1, 1, -1, -1));
        p.drawText(item->ItemLeft + 5, item->ItemTop + 5 + p.fontMetrics().ascent(),
                   item->LabelValue());
    };
    std::function<void(const TVisualInstanceI *)> children = [&](const TVisualInstanceI *parent) {
        for (const TVisualInstance *c : parent->Children) {
            auto *item = static_cast<const TVisualInstanceI *>(c);
            p.fillRect(item->ItemRect(), Shape->palette().color(QPalette::Base));
            draw(item);
            if (!item->Children.isEmpty())
                p.fillRect(QRect(QPoint(item->ItemLeft + item->ItemWidth - 10,
                                        item->ItemTop + item->ItemHeight / 2 - 5),
                                 QPoint(item->ItemLeft + item->ItemWidth - 1,
                                        item->ItemTop + item->ItemHeight / 2 + 5)),
                           Shape->palette().color(QPalette::WindowText));
        }
        // Runs after the whole column is drawn, so that a deeper column lies over its parents'
        // column where the two overlap.
        for (const TVisualInstance *c : parent->Children)
            if (shown(static_cast<const TVisualInstanceI *>(c)))
                children(static_cast<const TVisualInstanceI *>(c));
    };
    for (const TVisualInstance *c : std::as_const(WorkRoot->Children))
        draw(static_cast<const TVisualInstanceI *>(c));
    if (OpenItem)
        children(OpenItem);
}

bool TMenuEditorForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Shape && event->type() == QEvent::Paint) {
        paintShape();
        return true;
    }
    if (watched == Shape && event->type() == QEvent::MouseButtonPress) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        Dialogs::Guard([&] { ShapeClick(pos.x(), pos.y()); });
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Finds the item at the point and makes it the selection; a click beside the items changes
// nothing. The top row is tested first, then the columns under OpenItem.
void TMenuEditorForm::ShapeClick(int x, int y)
{
    if (!WorkRoot)
        return;
    Layout();
    // Both edges count as inside. Top items don't compete for a click: the first ends at x 40 in
    // the example of Layout and the next starts at 41.
    auto hit = [&](const TVisualInstanceI *i) {
        return i->ItemLeft <= x && x <= i->ItemLeft + i->ItemWidth && i->ItemTop <= y
               && y <= i->ItemTop + i->ItemHeight;
    };
    TVisualInstanceI *found = nullptr;
    for (TVisualInstance *c : std::as_const(WorkRoot->Children))
        if (hit(static_cast<TVisualInstanceI *>(c))) {
            found = static_cast<TVisualInstanceI *>(c);
            break;
        }
    std::function<void(TVisualInstanceI *)> search = [&](TVisualInstanceI *parent) {
        for (TVisualInstance *c : std::as_const(parent->Children)) {
            if (found)
                return;
            auto *item = static_cast<TVisualInstanceI *>(c);
            if (hit(item))
                found = item;
            else if (shown(item))
                search(item);
        }
    };
    if (!found && OpenItem)
        search(OpenItem);
    if (!found)
        return;
    CommitItemEditor();
    // Climbs to the item directly under WorkRoot: that is the one whose column has to be open for
    // the found item to show.
    TVisualInstance *top = found;
    while (top->Parent && top->Parent != WorkRoot.get())
        top = top->Parent;
    OpenItem = static_cast<TVisualInstanceI *>(top);
    SelectedItem = found;
    // The next new item takes the class of the one clicked last, as newItem reads this box.
    CbxClasses->setCurrentIndex(CbxClasses->findText(found->Component->Name));
    fillGrid();
    Shape->update();
}

// Adds a sibling after a selected submenu item, else a new top item, which also becomes the open
// one. The item is made before the editor is committed, so a missing class leaves the state as it
// was.
void TMenuEditorForm::BtnNewItemClick()
{
    if (!WorkRoot)
        return;
    const bool sub = SelectedItem && SelectedItem->Parent != WorkRoot.get();
    if (!sub && IsPopup && !WorkRoot->Children.isEmpty())
        return; // a popup menu has one container item
    TVisualInstanceI *item = newItem();
    if (!item)
        return;
    CommitItemEditor();
    if (sub) {
        item->SetParent(SelectedItem->Parent);
    } else {
        item->SetParent(WorkRoot.get());
        OpenItem = item;
    }
    SelectedItem = item;
    fillGrid();
    Shape->update();
}

void TMenuEditorForm::BtnSubItemClick()
{
    if (!SelectedItem || (IsPopup && SelectedItem == WorkRoot.get()))
        return;
    TVisualInstanceI *item = newItem();
    if (!item)
        return;
    CommitItemEditor();
    item->SetParent(SelectedItem);
    SelectedItem = item;
    fillGrid();
    Shape->update();
}

void TMenuEditorForm::BtnUpClick()
{
    if (SelectedItem)
        SelectedItem->MoveUp();
    Shape->update();
}

void TMenuEditorForm::BtnDownClick()
{
    if (SelectedItem)
        SelectedItem->MoveDown();
    Shape->update();
}

void TMenuEditorForm::BtnDeleteClick()
{
    if (!SelectedItem)
        return;
    if (Dialogs::Ask(
            TranslateFmt(QStringLiteral("ask_delete_object"), {SelectedItem->DisplayName()}),
            QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No)
        return;
    delete ItemEditor;
    ItemEditor = nullptr;
    // Walks from the item up through its ancestors. When the open top item is among them its
    // column closes, and no pointer to a deleted item stays behind.
    for (const TVisualInstance *i = SelectedItem; i; i = i->Parent)
        if (i == OpenItem)
            OpenItem = nullptr;
    // Must come before the delete, as it walks the item and its children to find their
    // breakpoints.
    if (Page)
        Page->RemoveBreakpoints(SelectedItem, QString(), true);
    delete SelectedItem;
    SelectedItem = nullptr;
    fillGrid();
    Shape->update();
}

// --- Item grid -------------------------------------------------------------------------

void TMenuEditorForm::SelectTab(int tab)
{
    CommitItemEditor();
    ItemTab = tab;
    if (TabEvents->currentIndex() != tab) {
        m_filling = true;
        TabEvents->setCurrentIndex(tab);
        m_filling = false;
    }
    ItemRow = 1;
    fillGrid();
}

void TMenuEditorForm::SelectRow(int row)
{
    CommitItemEditor();
    ItemRow = row;
    rebuildEditor();
}

// Rebuilds the grid for the selected item. It drops the open editor without committing it, so
// callers commit first when the value matters. Row 0 is left blank: row r stands for entry r - 1
// of the component's properties or events.
void TMenuEditorForm::fillGrid()
{
    delete ItemEditor;
    ItemEditor = nullptr;
    m_filling = true;
    if (!SelectedItem) {
        dgEvents->setRowCount(0);
        m_filling = false;
        return;
    }
    const TVisualComponent *c = SelectedItem->Component;
    const int count = ItemTab == 0 ? c->PropertyCount() : c->EventCount();
    dgEvents->setRowCount(count + 1);
    for (int r = 1; r <= count; ++r) {
        const QString name = ItemTab == 0 ? c->Properties[r - 1]->Name : c->Events[r - 1]->Name;
        const QString value = ItemTab == 0 ? CellDisplayText(c->Properties[r - 1],
                                                             SelectedItem->GetProperty(name))
                                           : QString();
        dgEvents->setItem(r, 0, new QTableWidgetItem(name));
        dgEvents->setItem(r, 1, new QTableWidgetItem(value));
        if (ItemTab == 1 && !SelectedItem->GetEventCode(name).isEmpty())
            for (int col = 0; col < 2; ++col)
                dgEvents->item(r, col)->setBackground(QColor(0, 0, 255));
    }
    // The row survives a change of item where it can. Row 7 on an item with 4 entries falls back
    // to 1, and on an item with none to 0, for which no editor is made.
    if (ItemRow > count)
        ItemRow = count > 0 ? 1 : 0;
    if (ItemRow >= 1)
        dgEvents->setCurrentCell(ItemRow, 1);
    m_filling = false;
    rebuildEditor();
}

void TMenuEditorForm::rebuildEditor()
{
    delete ItemEditor;
    ItemEditor = nullptr;
    if (!SelectedItem || ItemRow < 1)
        return;
    const QRect cell = dgEvents->visualRect(dgEvents->model()->index(ItemRow, 1));
    TVisualInstanceI *item = SelectedItem;
    if (ItemTab == 0) {
        if (ItemRow > item->Component->PropertyCount())
            return;
        TVisualProperty *prop = item->Component->Properties[ItemRow - 1];
        TCellContext ctx;
        ctx.Touched = [this] {
            if (Page)
                Page->SetModified(true);
        };
        // The item and property are captured rather than read from SelectedItem, so a value
        // applied by the editor goes to the item it was opened for.
        ctx.ApplyNow = [this, item, prop](const QString &value) {
            item->SetProperty(prop->Name, value);
            Shape->update();
        };
        auto *editor = new TCellEditor(prop, item->GetProperty(prop->Name), ctx,
                                       dgEvents->viewport());
        editor->setGeometry(cell.adjusted(1, 1, -1, -2));
        ItemEditor = editor;
    } else {
        if (ItemRow > item->Component->EventCount() || !Page)
            return;
        const int index = ItemRow - 1;
        auto *editor = CreateEventRowEditor(
            Page, Page->Root(), item,
            [this, item, index] {
                const QString event = item->Component->Events[index]->Name;
                if (Dialogs::Ask(TranslateFmt(QStringLiteral("ask_delete_event"), {event}),
                                 QMessageBox::Yes | QMessageBox::No)
                    == QMessageBox::No)
                    return;
                item->SetEventCode(event, QString());
                Page->RemoveBreakpoints(item, event);
                Page->SetModified(true);
                fillGrid();
            },
            index);
        editor->setParent(dgEvents->viewport());
        editor->setGeometry(cell.right() - 50, cell.top() + 1, 50, cell.height() - 3);
        ItemEditor = editor;
    }
    ItemEditor->show();
}

// Writes the open editor's value into the selected item; it must run while SelectedItem is still
// the item being edited. An unchanged value returns early, so moving through the grid doesn't mark
// the page as modified.
void TMenuEditorForm::CommitItemEditor()
{
    if (auto *row = qobject_cast<TEventRowEditor *>(ItemEditor)) {
        row->EventView->Commit();
        return;
    }
    auto *editor = qobject_cast<TCellEditor *>(ItemEditor);
    if (!editor || !SelectedItem || editor->IsMenuEditor())
        return;
    const QString name = editor->Property->Name;
    const QString value = editor->Value();
    if (value == SelectedItem->GetProperty(name))
        return;
    // A refused value is replaced in the editor by the stored one and the reason is shown. A false
    // result without an error text goes on as a normal change.
    if (!SelectedItem->SetProperty(name, value) && !SelectedItem->LastError.isEmpty()) {
        editor->SetValue(SelectedItem->GetProperty(name));
        Dialogs::Inform(SelectedItem->LastError);
        return;
    }
    if (QTableWidgetItem *cell = dgEvents->item(ItemRow, 1))
        cell->setText(CellDisplayText(editor->Property, SelectedItem->GetProperty(name)));
    if (Page)
        Page->SetModified(true);
    Shape->update();
}
