// The designer page driven through its handlers: dropping, dragging and resizing on the
// canvas, the grid's cell editors, copy and paste, the root kind, the menu and set editors,
// event code with breakpoints, saving, and a Java Swing form built and run for real.
#include "guifixture.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/translate.h"
#include "designer/celleditors.h"
#include "designer/componentsets.h"
#include "designer/eventview.h"
#include "designer/menueditor.h"
#include "designer/visualeditor.h"
#include "editors/CppEditor.h"
#include "editors/JavaEditor.h"
#include "editors/codeeditor.h"
#include "files/filetree.h"
#include "toolchain/cppbuild.h"
#include "toolchain/javatools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>

namespace {
const char *kTestSet = R"(<?xml version="1.0"?>
<componentset runas="none" compileas="none">
  <component name="Form" isroot="true" displaycontrol="panel" allowchildren="true">
    <property name="name" unique="true"/>
    <property name="width" type="integer" onchange="setwidth" default="400"/>
    <property name="height" type="integer" onchange="setheight" default="300"/>
    <event name="onshow"/>
    <event name="onclick"/>
    <declaration name="default"><![CDATA[%fileext='.txt'%form %this.name%
%this.list_children.text%%this.list_events.code%]]></declaration>
  </component>
  <component name="Dialog" isroot="true" displaycontrol="panel" allowchildren="true">
    <property name="name" unique="true"/>
    <event name="onshow"/>
    <declaration name="default"><![CDATA[%fileext='.txt'%dialog
%this.list_children.text%]]></declaration>
  </component>
  <component name="Geo" visible="false" category="Std">
    <property name="name" unique="true"/>
    <property name="left" type="integer" onchange="setleft"/>
    <property name="top" type="integer" onchange="settop"/>
    <property name="width" type="integer" onchange="setwidth" default="80"/>
    <property name="height" type="integer" onchange="setheight" default="30"/>
  </component>
  <component name="Box" baseclass="Geo" displaycontrol="panel" allowchildren="true"
             allowedchildren="Panel|Button">
    <declaration name="text">box %this.name%
%this.list_children.text%</declaration>
  </component>
  <component name="Label" baseclass="Geo" displaycontrol="label" allowedchildren="Button">
    <declaration name="text">label %this.name%
</declaration>
  </component>
  <component name="Button" baseclass="Geo" displaycontrol="button"
             helpurl="https://example.org/help/button.html">
    <property name="caption" onchange="setlabel" default="Button"/>
    <property name="count" type="integer"/>
    <property name="color" type="color" onchange="setcolor"/>
    <property name="kind" type="enum" items="a|b"/>
    <property name="flags" type="set" items="first|second|third"/>
    <property name="text" type="multiline"/>
    <property name="enabled" type="boolean"/>
    <property name="menu" type="popupmenu" classes="Item|Nothing"/>
    <property name="bar" type="menu" classes="Item"/>
    <event name="onclick">
      <declaration name="code"><![CDATA[click %this.name%:
%this.onclick%
end
]]></declaration>
    </event>
    <declaration name="text">button %this.name%
%this.list_events.code%</declaration>
  </component>
  <component name="Fixed" baseclass="Geo" displaycontrol="edit" canstretch_w="false">
    <declaration name="text">fixed
</declaration>
  </component>
  <component name="Item" visible="false">
    <property name="name" unique="true"/>
    <property name="caption" onchange="setlabel" default="Item"/>
    <event name="onclick"/>
  </component>
</componentset>
)";

const QString kShippedSets = QStringLiteral(FIXTURES_DIR "/../../data/componentsets");

class DesignerTest : public PageFixture {
protected:
    void SetUp() override
    {
        PageFixture::SetUp();
        RegisterDesignerPage();
        write("sets/Test_Set/set.xml", kTestSet);
        QDir().mkpath(path("sets"));
        SetComponentSetsFolder(path("sets"));
        SetModalHandler({});
    }
    void TearDown() override
    {
        page.reset();
        SetModalHandler({});
        SetComponentSetsFolder(QString());
        PageFixture::TearDown();
    }
    TVisualEditorFrame *newForm(const QString &set = QStringLiteral("Test Set"),
                                const QString &file = QStringLiteral("form.vform"))
    {
        page.reset(static_cast<TVisualEditorFrame *>(newPage(".vform").release()));
        page->resize(1000, 700);
        page->NewFile(path(file), set);
        return page.get();
    }
    // Chooses the palette cell of a component, as a click on it does.
    void pick(const QString &component)
    {
        for (int tab = 0; tab < page->TbcCategory->count(); ++tab) {
            page->SelectCategory(tab);
            for (int i = 1; i < page->PaletteItems.size(); ++i)
                if (page->PaletteItems[i]->Name == component) {
                    page->SelectPaletteCell(i);
                    return;
                }
        }
        FAIL() << "no palette cell for " << component.toStdString();
    }
    TVisualInstance *drop(const QString &component, TVisualInstance *on, int x, int y)
    {
        pick(component);
        page->CanvasMouseDown(on, Qt::LeftButton, x, y);
        page->CanvasMouseUp();
        return page->Selected;
    }
    int row(const QString &property) const
    {
        const auto &props = page->Selected->Component->Properties;
        for (int i = 0; i < props.size(); ++i)
            if (props[i]->Name == property)
                return i + 1;
        return -1;
    }
    TCellEditor *cell() const { return qobject_cast<TCellEditor *>(page->CellEditor); }

    std::unique_ptr<TVisualEditorFrame> page;
};

TEST_F(DesignerTest, DropSnapsToFivePixelsAndStoresPixelValues)
{
    SetComponentSetsFolder(kShippedSets);
    newForm(QStringLiteral("HTML Page"));
    TVisualInstance *root = page->Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->Control->Width, 600);
    EXPECT_EQ(root->Control->Height, 350);
    EXPECT_FALSE(page->Modified);
    TVisualInstance *b = drop("Button", root, 33, 47);
    ASSERT_NE(b, root);
    EXPECT_EQ(b->Parent, root);
    EXPECT_EQ(b->Control->Left, 30);
    EXPECT_EQ(b->Control->Top, 45);
    EXPECT_EQ(b->GetProperty("left"), "30px");
    EXPECT_EQ(b->GetProperty("top"), "45px");
    EXPECT_TRUE(page->Modified);
    // The palette is back on the selection tool and the tree shows the new node.
    EXPECT_EQ(page->LblComp->text(), Translate("select_object"));
    ASSERT_TRUE(page->NodeOf(b));
    EXPECT_EQ(page->NodeOf(b)->parent(), page->NodeOf(root));
    EXPECT_EQ(page->NodeOf(b)->text(0), b->DisplayName() + ": Button");
    // The canvas control stands where the model says.
    EXPECT_EQ(page->ControlOf(b)->geometry(), QRect(30, 45, b->Control->Width, b->Control->Height));
}

// The canvas behind the form is dark; the form's own controls must not take its light text.
TEST_F(DesignerTest, CaptionsAreDrawnInTheFormsTextColour)
{
    SetComponentSetsFolder(kShippedSets);
    newForm(QStringLiteral("Java Swing"));
    page->show();
    TVisualInstance *label = drop("JLabel", page->Root(), 20, 20);
    ASSERT_TRUE(label && label != page->Root());
    ASSERT_TRUE(label->SetProperty("text", "WWWWWW"));
    page->RefreshInstanceDisplay(label);
    const QImage shot = page->ControlOf(label)->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            darkest = std::min(darkest, qGray(shot.pixel(x, y)));
    EXPECT_LT(darkest, 100);

    // A colour property without a value of its own shows no colour, not black.
    const TVisualProperty *background = nullptr;
    for (const TVisualProperty *p : page->Root()->Component->Properties)
        if (p->PropType == ptColor)
            background = p;
    ASSERT_TRUE(background);
    QImage cell(80, 20, QImage::Format_RGB32);
    cell.fill(Qt::white);
    {
        QPainter painter(&cell);
        PaintValueCell(painter, cell.rect(), background, QString(), page->font());
    }
    EXPECT_EQ(cell.pixel(40, 10), QColor(Qt::white).rgb());
}

TEST_F(DesignerTest, DragMovesBySnappedStepsAndResizesByEdges)
{
    newForm();
    TVisualInstance *root = page->Root();
    TVisualInstance *b = drop("Button", root, 50, 50);
    ASSERT_EQ(b->Control->Left, 50);
    // Press at x 13 inside the button, move to 28: 15 pixels to the right.
    page->CanvasMouseDown(b, Qt::LeftButton, 13, 12);
    EXPECT_EQ(page->DragX, 10);
    EXPECT_EQ(page->DragMode, 0);
    page->CanvasMouseMove(b, Qt::LeftButton, 28, 12);
    page->CanvasMouseUp();
    EXPECT_EQ(b->Control->Left, 65);
    EXPECT_EQ(b->GetProperty("left"), "65");
    EXPECT_EQ(page->DragMode, -1);

    // Right edge: the width follows the pointer.
    const int w = b->Control->Width;
    page->CanvasMouseDown(b, Qt::LeftButton, w - 2, 12);
    EXPECT_EQ(page->DragMode, 2);
    page->CanvasMouseMove(b, Qt::LeftButton, w + 21, 12);
    EXPECT_EQ(b->Control->Width, w + 20 + 10);
    EXPECT_EQ(b->GetProperty("width"), QString::number(w + 30));

    // The form is resized from its right and bottom edges but never moved.
    const int rw = root->Control->Width, rh = root->Control->Height;
    page->CanvasMouseDown(root, Qt::LeftButton, 100, 100);
    EXPECT_EQ(page->Selected, root);
    page->CanvasMouseMove(root, Qt::LeftButton, 140, 140);
    EXPECT_EQ(root->Control->Left, 0);
    EXPECT_EQ(root->Control->Top, 0);
    page->CanvasMouseDown(root, Qt::LeftButton, rw - 1, 100);
    page->CanvasMouseMove(root, Qt::LeftButton, rw + 50, 100);
    EXPECT_EQ(root->Control->Width, rw + 60);
    page->CanvasMouseDown(root, Qt::LeftButton, 100, rh - 1);
    EXPECT_EQ(page->DragMode, 3);
    page->CanvasMouseMove(root, Qt::LeftButton, 100, rh + 20);
    EXPECT_EQ(root->Control->Height, rh + 30);
    EXPECT_EQ(root->Control->Left, 0);
}

TEST_F(DesignerTest, StretchFlagsDecideResizingAndCursor)
{
    newForm();
    TVisualInstance *f = drop("Fixed", page->Root(), 100, 100);
    const int w = f->Control->Width, left = f->Control->Left;
    // Neither edge of a fixed-width control resizes it; the press moves it instead.
    for (int x : {2, w - 2}) {
        page->CanvasMouseDown(f, Qt::LeftButton, x, 12);
        EXPECT_EQ(page->DragMode, 0) << x;
        page->CanvasMouseUp();
    }
    page->CanvasMouseMove(f, Qt::NoButton, w - 2, 12);
    EXPECT_NE(page->ControlOf(f)->cursor().shape(), Qt::SplitHCursor);
    page->CanvasMouseMove(f, Qt::NoButton, 20, 1);
    EXPECT_EQ(page->ControlOf(f)->cursor().shape(), Qt::SplitVCursor);
    page->CanvasMouseDown(f, Qt::LeftButton, 20, 2);
    EXPECT_EQ(page->DragMode, 1);
    page->CanvasMouseMove(f, Qt::LeftButton, 20, 12);
    EXPECT_EQ(f->Control->Width, w);
    EXPECT_EQ(f->Control->Left, left);
}

TEST_F(DesignerTest, DropsOutsideAllowedChildrenAreRefusedWithTheirMessage)
{
    newForm();
    TVisualInstance *box = drop("Box", page->Root(), 10, 10);
    TVisualInstance *label = drop("Label", page->Root(), 200, 10);
    const int before = box->ChildCount();
    // Not listed by the box.
    drop("Fixed", box, 5, 5);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              TranslateFmt("component_nchildren_type", {"Box", "Fixed", "Panel, Button"}));
    EXPECT_EQ(box->ChildCount(), before);
    // Listed, but a label holds no children.
    drop("Button", label, 5, 5);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], TranslateFmt("component_nchildren", {"Label"}));
    EXPECT_EQ(label->ChildCount(), 0);
    // Listed and allowed.
    TVisualInstance *b = drop("Button", box, 5, 5);
    EXPECT_EQ(b->Parent, box);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(DesignerTest, CopyPastesOnceAndCutRemoves)
{
    newForm();
    TVisualInstance *root = page->Root();
    TVisualInstance *box = drop("Box", root, 10, 10);
    TVisualInstance *b = drop("Button", box, 5, 5);
    b->SetEventCode("onclick", "x");
    page->SelectInstance(box);
    page->mnuCopyClick();
    page->PrepareMenu();
    EXPECT_TRUE(page->mnuPaste->isEnabled());
    page->CanvasMouseDown(root, Qt::LeftButton, 203, 148);
    page->CanvasMouseUp();
    page->mnuPasteClick();
    ASSERT_EQ(root->ChildCount(), 2);
    TVisualInstance *copy = root->Children[1];
    EXPECT_EQ(copy->Component->Name, "Box");
    EXPECT_NE(copy->GetProperty("name"), box->GetProperty("name"));
    EXPECT_EQ(copy->Control->Left, 200);
    EXPECT_EQ(copy->Control->Top, 145);
    ASSERT_EQ(copy->ChildCount(), 1);
    EXPECT_EQ(copy->Children[0]->GetEventCode("onclick"), "x");
    EXPECT_TRUE(page->NodeOf(copy->Children[0]));
    // The buffer is empty now: a second paste does nothing.
    page->SelectInstance(root);
    page->PrepareMenu();
    EXPECT_FALSE(page->mnuPaste->isEnabled());
    page->mnuPasteClick();
    EXPECT_EQ(root->ChildCount(), 2);

    page->SelectInstance(copy);
    page->mnuCutClick();
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(page->Selected, root);
    EXPECT_TRUE(TVisualEditorFrame::CopyBufferFromCut());
    page->mnuPasteClick();
    EXPECT_EQ(root->ChildCount(), 2);

    // The root is neither deleted nor copied.
    page->SelectInstance(root);
    page->mnuDeleteClick();
    EXPECT_EQ(messages.back(), Translate("root_panel_ndeleted"));
    answers = {QMessageBox::Yes};
    page->SelectInstance(box);
    page->mnuDeleteClick();
    EXPECT_EQ(root->ChildCount(), 1);
    EXPECT_FALSE(page->NodeOf(b));
}

TEST_F(DesignerTest, RootChangeMovesChildrenAndMatchingEventCode)
{
    newForm();
    TVisualInstance *root = page->Root();
    EXPECT_EQ(root->Component->Name, "Form");
    // An empty form changes without a question.
    page->ChooseRoot(1);
    EXPECT_TRUE(questions.empty());
    root = page->Root();
    EXPECT_EQ(root->Component->Name, "Dialog");
    EXPECT_EQ(root->Control->Width, 600);
    page->ChooseRoot(0);
    root = page->Root();
    drop("Button", root, 10, 10);
    root->SetEventCode("onshow", "shown");
    root->SetEventCode("onclick", "clicked");
    page->Breakpoints << TDesignerBreakpoint{"1:onshow", root};
    // "No" keeps everything, and the list goes back.
    page->ChooseRoot(1);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], TranslateFmt("ask_overwrite_form", {"Form", "Dialog"}));
    EXPECT_EQ(page->Root(), root);
    EXPECT_EQ(page->CbxRoot->currentIndex(), 0);
    answers = {QMessageBox::Yes};
    page->ChooseRoot(1);
    TVisualInstance *fresh = page->Root();
    EXPECT_EQ(fresh->Component->Name, "Dialog");
    ASSERT_EQ(fresh->ChildCount(), 1);
    EXPECT_EQ(page->ControlOf(fresh->Children[0])->parentWidget(), page->ControlOf(fresh));
    EXPECT_EQ(fresh->GetEventCode("onshow"), "shown");
    EXPECT_EQ(fresh->GetEventCode("onclick"), ""); // not an event of the dialog
    EXPECT_TRUE(page->Breakpoints.isEmpty());
    EXPECT_EQ(page->TVComps->topLevelItemCount(), 1);
    EXPECT_EQ(page->TVComps->topLevelItem(0)->childCount(), 1);
}

TEST_F(DesignerTest, CellEditorsCommitAndShowARefusedValueAgain)
{
    newForm();
    TVisualInstance *b = drop("Button", page->Root(), 10, 10);
    page->SetModified(false);
    page->SelectGridRow(row("count"));
    ASSERT_TRUE(cell() && cell()->Edit());
    cell()->Edit()->setText("abc");
    page->SelectGridRow(row("caption"));
    EXPECT_EQ(b->GetProperty("count"), "0");
    EXPECT_FALSE(page->Modified);
    EXPECT_EQ(messages.size(), 1u);
    page->SelectGridRow(row("count"));
    EXPECT_EQ(cell()->Edit()->text(), "0");
    cell()->Edit()->setText("12");
    page->SelectGridRow(row("caption"));
    EXPECT_EQ(b->GetProperty("count"), "12");
    EXPECT_TRUE(page->Modified);
    // The caption shows on the canvas at once after the commit.
    cell()->Edit()->setText("Go");
    page->CommitCellEditor();
    EXPECT_EQ(b->Control->Text, "Go");

    // Check box: "TRUE" or empty.
    page->SelectGridRow(row("enabled"));
    cell()->Check()->setChecked(true);
    page->CommitCellEditor();
    EXPECT_EQ(b->GetProperty("enabled"), "TRUE");
    // Enum.
    page->SelectGridRow(row("kind"));
    cell()->Combo()->setCurrentIndex(1);
    page->CommitCellEditor();
    EXPECT_EQ(b->GetProperty("kind"), "b");
    // Multi-line: line feeds only, shown again with three lines.
    page->SelectGridRow(row("text"));
    cell()->TextEditor()->MemText->setPlainText("one\r\ntwo\nthree");
    page->CommitCellEditor();
    EXPECT_EQ(b->GetProperty("text"), "one\ntwo\nthree");
    page->SelectGridRow(row("caption"));
    page->SelectGridRow(row("text"));
    EXPECT_EQ(cell()->TextEditor()->MemText->document()->blockCount(), 3);
    // Colour: applied at once.
    page->SelectGridRow(row("color"));
    QComboBox *colors = cell()->Combo();
    const int red = colors->findText("Red");
    colors->setCurrentIndex(red);
    emit colors->activated(red);
    EXPECT_EQ(b->GetProperty("color"), QString::number(0x0000FF));
    EXPECT_EQ(b->Control->Color, 0x0000FF);
    // A drag refreshes the geometry row being shown.
    page->SelectGridRow(row("left"));
    page->CanvasMouseDown(b, Qt::LeftButton, 20, 12);
    page->CanvasMouseMove(b, Qt::LeftButton, 40, 12);
    EXPECT_EQ(cell()->Edit()->text(), "30");
}

TEST_F(DesignerTest, SetEditorDoublesUnderscoresAndTicksTheValue)
{
    TSetEditorForm form;
    form.SetItemsAndValue("first|my_item|third", "first|third");
    ASSERT_EQ(form.Boxes().size(), 3);
    EXPECT_EQ(form.Boxes()[1]->text(), "my__item");
    EXPECT_TRUE(form.Boxes()[0]->isChecked());
    EXPECT_FALSE(form.Boxes()[1]->isChecked());
    EXPECT_TRUE(form.Boxes()[2]->isChecked());
    form.Boxes()[1]->setChecked(true);
    EXPECT_EQ(form.GetValue(), "first|my_item|third");
    form.SetItemsAndValue(QString(), "my_item", false);
    EXPECT_EQ(form.GetValue(), "my_item");
    for (QCheckBox *b : form.Boxes())
        b->setChecked(false);
    EXPECT_EQ(form.GetValue(), "");

    // Through the grid: the "..." button opens it on the stored value.
    newForm();
    TVisualInstance *b = drop("Button", page->Root(), 10, 10);
    page->SelectGridRow(row("flags"));
    SetModalHandler([](QDialog *d) {
        auto *set = qobject_cast<TSetEditorForm *>(d);
        ASSERT_TRUE(set);
        set->Boxes()[0]->setChecked(true);
        set->Boxes()[2]->setChecked(true);
    });
    cell()->MoreButton()->click();
    page->CommitCellEditor();
    EXPECT_EQ(b->GetProperty("flags"), "first|third");
}

TEST_F(DesignerTest, MenuEditorKeepsOnePopupContainerAndStoresItemsBack)
{
    newForm();
    TVisualInstance *b = drop("Button", page->Root(), 10, 10);
    TMenuEditorForm form(page.get());
    form.Page = page.get();
    form.FormSet = page->CurrentSet();
    form.Property = "menu";
    form.SetIsPopup(true);
    form.SetClasses("Item|Nothing");
    EXPECT_EQ(form.CbxClasses->count(), 1); // "Nothing" is no component of the set
    form.LoadItems();
    form.BtnNewItemClick();
    ASSERT_EQ(form.WorkRoot->ChildCount(), 1);
    TVisualInstanceI *container = form.SelectedItem;
    form.BtnNewItemClick(); // a second top-level item is refused
    EXPECT_EQ(form.WorkRoot->ChildCount(), 1);
    EXPECT_EQ(form.SelectedItem, container);
    form.BtnSubItemClick();
    TVisualInstanceI *first = form.SelectedItem;
    form.BtnNewItemClick(); // a sibling of the selected sub-item
    EXPECT_EQ(container->ChildCount(), 2);
    page->Breakpoints << TDesignerBreakpoint{"2:onclick", first};
    form.done(QDialog::Accepted);
    const QList<TVisualInstance *> *stored = b->FindSubObjects("menu");
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 1);
    EXPECT_EQ(stored->at(0)->ChildCount(), 2);
    EXPECT_EQ(stored->at(0)->Parent, b);
    EXPECT_TRUE(page->Modified);
    ASSERT_EQ(page->Breakpoints.size(), 1);
    EXPECT_EQ(page->Breakpoints[0].Instance, stored->at(0)->Children[0]);

    // Menus: top-level items side by side, caption width plus 10, one pixel apart.
    TMenuEditorForm bar(page.get());
    bar.Page = page.get();
    bar.FormSet = page->CurrentSet();
    bar.Property = "bar";
    bar.SetClasses("Item");
    bar.LoadItems();
    for (const char *caption : {"a", "bb", "ccc"}) {
        bar.SelectedItem = nullptr;
        bar.BtnNewItemClick();
        bar.SelectedItem->SetProperty("caption", caption);
    }
    bar.Layout();
    const QFontMetrics fm(bar.Shape->font());
    int x = 0;
    for (TVisualInstance *c : bar.WorkRoot->Children) {
        auto *item = static_cast<TVisualInstanceI *>(c);
        EXPECT_EQ(item->ItemLeft, x);
        EXPECT_EQ(item->ItemWidth, fm.horizontalAdvance(item->LabelValue()) + 10);
        x += item->ItemWidth + 1;
    }
    // A click selects the item under it and opens it.
    auto *second = static_cast<TVisualInstanceI *>(bar.WorkRoot->Children[1]);
    bar.ShapeClick(second->ItemLeft + 2, 3);
    EXPECT_EQ(bar.SelectedItem, second);
    EXPECT_EQ(bar.OpenItem, second);
    answers = {QMessageBox::Yes};
    bar.BtnDeleteClick();
    EXPECT_EQ(bar.OpenItem, nullptr);
    bar.done(QDialog::Accepted);
    ASSERT_TRUE(b->FindSubObjects("bar"));
    EXPECT_EQ(b->FindSubObjects("bar")->size(), 2);
    // Reopening takes the stored items back.
    TMenuEditorForm again(page.get());
    again.Page = page.get();
    again.FormSet = page->CurrentSet();
    again.Property = "bar";
    again.SetClasses("Item");
    again.LoadItems();
    EXPECT_EQ(again.WorkRoot->ChildCount(), 2);
    EXPECT_EQ(again.WorkRoot->Children[1]->LabelValue(), "ccc");
    EXPECT_TRUE(b->FindSubObjects("bar")->isEmpty());
}

TEST_F(DesignerTest, EventCodeCommitsWithItsBreakpointLines)
{
    newForm();
    TVisualInstance *b = drop("Button", page->Root(), 10, 10);
    page->SelectGridTab(1);
    auto *rowEditor = qobject_cast<TEventRowEditor *>(page->CellEditor);
    ASSERT_TRUE(rowEditor);
    TEventViewForm *view = rowEditor->EventView;
    ASSERT_TRUE(view->EventPage && view->EventPage->Editor);
    page->SetModified(false);
    // Closing without a change leaves the page as it was.
    view->show();
    view->close();
    EXPECT_FALSE(page->Modified);
    view->show();
    EXPECT_EQ(page->Editor, view->EventPage->Editor);
    view->EventPage->Editor->setText("a\nb\nc\nd");
    view->EventPage->Editor->addMark(3, 21);
    view->close();
    EXPECT_EQ(page->Editor, nullptr);
    EXPECT_EQ(b->GetEventCode("onclick"), "a\nb\nc\nd");
    EXPECT_TRUE(page->Modified);
    ASSERT_EQ(page->Breakpoints.size(), 1);
    EXPECT_EQ(page->Breakpoints[0].Text, "3:onclick");
    EXPECT_EQ(page->Breakpoints[0].Instance, b);
    // Reopening the event shows the mark again.
    page->SelectGridTab(0);
    page->SelectGridTab(1);
    rowEditor = qobject_cast<TEventRowEditor *>(page->CellEditor);
    ASSERT_TRUE(rowEditor);
    EXPECT_TRUE(rowEditor->EventView->EventPage->Editor->hasMarkAt(3, 21));
    EXPECT_EQ(rowEditor->EventView->EventPage->Editor->text(), "a\nb\nc\nd");

    // The breakpoint lands on the generated line of the event's third line.
    page->Save();
    struct TSink : TBreakpointSink {
        QStringList got;
        void AddBreakpoint(const QString &f, int line, const QString &) override
        {
            got << ExtractFileName(f) + ":" + QString::number(line);
        }
        void RemoveBreakpoint(const QString &, int) override {}
    } sink;
    // Only pages that run as C++ or Java take part; this set runs as nothing.
    page->SendBreakpoints(&sink, 0);
    EXPECT_TRUE(sink.got.isEmpty());
    const QStringList lines = QString::fromUtf8(read("out/form.txt")).split('\n');
    EXPECT_EQ(lines.indexOf("c") + 1, lines.indexOf("click " + b->GetProperty("name") + ":") + 4);

    // Deleting the code removes the marking and the breakpoints.
    answers = {QMessageBox::Yes};
    rowEditor->BtnDelete->click();
    EXPECT_EQ(b->GetEventCode("onclick"), "");
    EXPECT_TRUE(page->Breakpoints.isEmpty());
}

TEST_F(DesignerTest, SaveWritesFormAndGeneratedFilesAndLoadsBack)
{
    newForm();
    TVisualInstance *box = drop("Box", page->Root(), 10, 10);
    drop("Button", box, 20, 20);
    page->Save();
    EXPECT_FALSE(page->Modified);
    EXPECT_TRUE(exists("form.vform"));
    const QString out = QString::fromUtf8(read("out/form.txt"));
    EXPECT_TRUE(out.startsWith("form ")) << out.toStdString();
    EXPECT_TRUE(out.contains("box " + box->GetProperty("name")));

    auto again = newPage(".vform");
    again->LoadFromFile(path("form.vform"));
    auto *loaded = static_cast<TVisualEditorFrame *>(again.get());
    ASSERT_TRUE(loaded->Root());
    ASSERT_EQ(loaded->Root()->ChildCount(), 1);
    TVisualInstance *lbox = loaded->Root()->Children[0];
    EXPECT_EQ(lbox->Control->Left, 10);
    ASSERT_EQ(lbox->ChildCount(), 1);
    EXPECT_EQ(loaded->ControlOf(lbox->Children[0])->parentWidget(), loaded->ControlOf(lbox));
    EXPECT_EQ(loaded->EdtUrlOut->text(), "out/");
    EXPECT_FALSE(loaded->Modified);
    // The form comes back as large as the canvas showed it.
    EXPECT_EQ(page->Root()->GetProperty("width"), "600");
    EXPECT_EQ(loaded->Root()->Control->Width, 600);
    EXPECT_EQ(loaded->Root()->Control->Height, 350);

    // A file that is not a form keeps what the page shows.
    write("bad.vform", "<not xml");
    EXPECT_THROW(loaded->LoadFromFile(path("bad.vform")), VelmoraError);
    EXPECT_EQ(loaded->Root()->ChildCount(), 1);
    EXPECT_TRUE(loaded->ControlOf(loaded->Root()->Children[0]));
}

TEST_F(DesignerTest, OpensThroughThePageDispatchAndPreviewsCode)
{
    write("made.vform", "");
    TEditorBaseFrame *p = wb->OpenPage(
        wb->LocalFileSystem()->AddRef(), path("f.vform"),
        TOpenOptions{false, QStringLiteral("Test Set"), ".vform", true});
    auto *designer = qobject_cast<TVisualEditorFrame *>(p);
    ASSERT_TRUE(designer);
    designer->SetOutputFolder("gen/");
    designer->Save();
    EXPECT_TRUE(exists("gen/f.txt"));
    TVisualInstance *b = nullptr;
    {
        designer->SelectPaletteCell(0);
        for (int i = 1; i < designer->PaletteItems.size(); ++i)
            if (designer->PaletteItems[i]->Name == "Button")
                designer->SelectPaletteCell(i);
        designer->CanvasMouseDown(designer->Root(), Qt::LeftButton, 10, 10);
        b = designer->Selected;
    }
    b->SetEventCode("onclick", "x\ny");
    designer->Breakpoints << TDesignerBreakpoint{"2:onclick", b};
    designer->BtnViewClick();
    auto *view = qobject_cast<TCodeViewForm *>(designer->LastPreview.data());
    ASSERT_TRUE(view);
    const QStringList lines = view->Editor->text().split('\n');
    const int marked = view->Editor->marks().value(0).line;
    EXPECT_EQ(lines.value(marked - 1), "y");
    view->close();
}

// A Swing window made on the canvas: a button whose click prints and ends the program, and a
// window that clicks it once it opens. Built with javac and run with java on a virtual display.
TEST_F(DesignerTest, JavaSwingFormSavesCompilesAndRuns)
{
    if ((QStandardPaths::findExecutable("javac").isEmpty() && !QFile::exists(JdkTool("javac")))
        || QStandardPaths::findExecutable("xvfb-run").isEmpty())
        GTEST_SKIP() << "javac or xvfb-run is not installed";
    SetComponentSetsFolder(kShippedSets);
    newForm(QStringLiteral("Java Swing"), QStringLiteral("Hello.vform"));
    EXPECT_TRUE(JavaPages().contains(page.get()));
    TVisualInstance *b = drop("JButton", page->Root(), 20, 20);
    ASSERT_EQ(b->Component->Name, "JButton");
    page->SelectGridTab(1);
    auto *rowEditor = qobject_cast<TEventRowEditor *>(page->CellEditor);
    ASSERT_TRUE(rowEditor);
    rowEditor->EventView->show();
    rowEditor->EventView->EventPage->Editor->setText(
        "        System.out.println(\"clicked\");\n        System.exit(0);");
    rowEditor->EventView->EventPage->Editor->addMark(1, 21);
    rowEditor->EventView->close();
    page->Root()->SetEventCode("onopen", "        " + b->GetProperty("name") + ".doClick();");
    page->Save();
    const QString java = path("out/Hello.java");
    ASSERT_TRUE(QFile::exists(java));
    RunResult built = runTool(JdkTool("javac"), {"-d", path("classes"), java}, path("out"));
    ASSERT_EQ(built.code, 0) << built.output.toStdString();

    // Run goes to the Java debugger start with the form's class; the breakpoint lands on the
    // event's first line in the generated file.
    WriteSetting("java_main_class", "");
    Dialogs::SetInputHandler([](const QString &, QString &) { return true; });
    page->Run();
    Dialogs::SetInputHandler({});
    ASSERT_EQ(wb->Debugged.size(), 1);
    EXPECT_EQ(wb->Debugged[0], "java:Hello");
    struct TSink : TBreakpointSink {
        QList<int> lines;
        QString file;
        void AddBreakpoint(const QString &f, int line, const QString &) override
        {
            file = f;
            lines << line;
        }
        void RemoveBreakpoint(const QString &, int) override {}
    } sink;
    page->SendBreakpoints(&sink, 0);
    ASSERT_EQ(sink.lines.size(), 1);
    EXPECT_EQ(sink.file, java);
    const QStringList source = QString::fromUtf8(read("out/Hello.java")).split('\n');
    EXPECT_TRUE(source.value(sink.lines[0] - 1).contains("println(\"clicked\")"))
        << source.value(sink.lines[0] - 1).toStdString();

    RunResult ran = runTool("xvfb-run", {"-a", JdkTool("java"), "-cp", path("classes"), "Hello"},
                            path("out"), 120000);
    EXPECT_EQ(ran.code, 0) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains("clicked")) << ran.output.toStdString();
}
} // namespace

namespace {
// The file tree's new form: the file dialog names the form, the page is made, given the set's
// root and saved at once, with its generated files.
TEST_F(DesignerTest, FileTreeCreatesAndSavesANewForm)
{
    TFileTreeFrame tree;
    tree.SetFileSystem(wb->LocalFileSystem()->AddRef(), m_files.path());
    chosen = path("made.vform");
    tree.NewFormClick("Test Set");
    ASSERT_EQ(wb->Pages.size(), 1);
    auto *made = qobject_cast<TVisualEditorFrame *>(wb->Pages[0]);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Root()->Component->Name, "Form");
    EXPECT_EQ(made->EdtUrlOut->text(), ""); // the form lies in the chosen folder itself
    EXPECT_FALSE(made->Modified);
    EXPECT_TRUE(exists("made.vform"));
    EXPECT_TRUE(exists("made.txt"));
    // Cancelling the dialog makes nothing.
    chosen.clear();
    tree.NewFormClick("Test Set");
    EXPECT_EQ(wb->Pages.size(), 1);
}
} // namespace

namespace {
// Tab strips: pages come from the popup menu, sit below the tabs, and a drag on a page moves
// the strip.
TEST_F(DesignerTest, TabPagesAreAddedFromTheMenuAndDragTheirStrip)
{
    SetComponentSetsFolder(kShippedSets);
    newForm(QStringLiteral("Java Swing"), QStringLiteral("Tabs.vform"));
    TVisualInstance *strip = drop("JTabbedPane", page->Root(), 10, 10);
    ASSERT_TRUE(strip->IsTabs());
    page->PrepareMenu();
    EXPECT_TRUE(page->mnuSelectTab->isVisible());
    ASSERT_EQ(page->mnuAddTab->actions().size(), 1);
    EXPECT_EQ(page->mnuAddTab->actions()[0]->text(), "JPanel");
    page->mnuAddTabClick("JPanel");
    page->SelectInstance(strip);
    page->mnuAddTabClick("JPanel");
    ASSERT_EQ(strip->ChildCount(), 2);
    TVisualInstance *second = strip->Children[1];
    EXPECT_EQ(page->Selected, second);
    TDesignControl *w = page->ControlOf(second);
    EXPECT_EQ(w->parentWidget(), page->ControlOf(strip));
    EXPECT_EQ(w->y(), strip->Control->TabHeight);
    EXPECT_TRUE(w->isVisible() || !page->isVisible());
    EXPECT_FALSE(page->ControlOf(strip->Children[0])->isVisibleTo(page->ControlOf(strip)));

    const int left = strip->Control->Left;
    page->CanvasMouseDown(second, Qt::LeftButton, 20, 20);
    page->CanvasMouseMove(second, Qt::LeftButton, 40, 20);
    page->CanvasMouseUp();
    EXPECT_EQ(page->Selected, strip);
    EXPECT_EQ(strip->Control->Left, left + 20);
    EXPECT_EQ(second->Control->Left, 0);
    // The page's menu command selects the strip back.
    page->SelectInstance(second);
    page->mnuSelectTabClick();
    EXPECT_EQ(page->Selected, strip);
}
} // namespace

namespace {
// The rulers show form coordinates: the selection's extent in grey, ticks every 50 pixels from
// the form's edge, both following the scroll bars.
TEST_F(DesignerTest, RulersFollowTheScrollAndMarkTheSelection)
{
    newForm();
    page->show();
    TVisualInstance *box = drop("Box", page->Root(), 10, 10);
    TVisualInstance *b = drop("Button", box, 20, 40);
    ASSERT_EQ(page->Selected, b);
    // The button's place in the form: (30, 50), 80 by 30.
    const QRgb grey = qRgb(0x80, 0x80, 0x80);
    auto pixel = [](QWidget *w, int x, int y) {
        return w->grab().toImage().pixel(x, y) & 0xffffff;
    };
    auto dark = [&](QWidget *w, int x, int y) { return qGray(pixel(w, x, y)) < 60; };

    const struct {
        int scrX, scrY;
    } cases[] = {{0, 0}, {20, 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "scrolled " << c.scrX << "," << c.scrY);
        page->ScrX->setValue(c.scrX);
        page->ScrY->setValue(c.scrY);
        // Vertical: grey from 50 to 80 below the form's top, less the scroll.
        EXPECT_EQ(pixel(page->ShpLeft, 12, 50 + 20 - c.scrY), grey & 0xffffff);
        EXPECT_NE(pixel(page->ShpLeft, 12, 50 - 5 - c.scrY), grey & 0xffffff);
        EXPECT_NE(pixel(page->ShpLeft, 12, 80 + 5 - c.scrY), grey & 0xffffff);
        // Plain ticks at 50 and 150 reach in to x 5, labelled ones at 0, 100, 200 to x 20.
        EXPECT_TRUE(dark(page->ShpLeft, 10, 50 - c.scrY));
        EXPECT_TRUE(dark(page->ShpLeft, 10, 150 - c.scrY));
        EXPECT_FALSE(dark(page->ShpLeft, 10, 75 - c.scrY));
        EXPECT_TRUE(dark(page->ShpLeft, 22, 100 - c.scrY));
        // Horizontal, shifted by the vertical ruler's width: grey from 30 to 110.
        EXPECT_EQ(pixel(page->ShpTop, 25 + 30 + 5 - c.scrX, 22), grey & 0xffffff);
        EXPECT_NE(pixel(page->ShpTop, 25 + 30 - 5 - c.scrX, 22), grey & 0xffffff);
        EXPECT_NE(pixel(page->ShpTop, 25 + 110 + 5 - c.scrX, 22), grey & 0xffffff);
        EXPECT_TRUE(dark(page->ShpTop, 25 + 50 - c.scrX, 10));
        EXPECT_FALSE(dark(page->ShpTop, 25 + 75 - c.scrX, 10));
        EXPECT_TRUE(dark(page->ShpTop, 25 + 100 - c.scrX, 22));
    }
    // Selecting the form marks its whole height.
    page->ScrY->setValue(0);
    page->SelectInstance(page->Root());
    EXPECT_EQ(pixel(page->ShpLeft, 12, 340), grey & 0xffffff);
}

// Scroll bars and the wheel move the drawing surface; a form widened past the usual range
// widens the range with it.
TEST_F(DesignerTest, TheCanvasScrollsByBarsAndWheelAndGrowsWithTheForm)
{
    newForm();
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    EXPECT_EQ(page->ScrX->maximum(), 3000);
    EXPECT_EQ(page->ScrY->maximum(), 3000);
    page->ScrX->setValue(100);
    page->ScrY->setValue(60);
    EXPECT_EQ(page->PnlDraw->geometry(),
              QRect(-100, -60, page->PnlComps->width() + 100, page->PnlComps->height() + 60));

    // The wheel over the canvas scrolls down (a turn towards the user is a negative delta);
    // over the palette it does not scroll the canvas. The page receives what its children
    // leave, as the window system hands it on.
    TVisualInstance *root = page->Root();
    auto wheel = [&](QWidget *over, int delta) {
        const QPoint global = over->mapToGlobal(QPoint(5, 5));
        QWheelEvent e(page->mapFromGlobal(global), global, QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(page.get(), &e);
    };
    wheel(page->PnlCenter, -120);
    EXPECT_EQ(page->ScrY->value(), 180);
    wheel(page->LblComp, -120);
    EXPECT_EQ(page->ScrY->value(), 180);

    // The form widened from its right edge to 4000 pixels can be scrolled to that edge.
    page->ScrX->setValue(0);
    page->ScrY->setValue(0);
    page->SelectInstance(root);
    page->CanvasMouseDown(root, Qt::LeftButton, root->Control->Width - 2, 100);
    ASSERT_EQ(page->DragMode, 2);
    page->CanvasMouseMove(root, Qt::LeftButton, 3990, 100);
    page->CanvasMouseUp();
    ASSERT_EQ(root->Control->Width, 4000);
    EXPECT_GT(page->ScrX->maximum(), 3000);
    page->ScrX->setValue(page->ScrX->maximum());
    const QPoint edge = page->ControlOf(root)->mapTo(page->PnlCenter, QPoint(4000, 0));
    EXPECT_LE(edge.x(), page->PnlCenter->width());
    EXPECT_GT(edge.x(), page->PnlCenter->width() - 100);
    EXPECT_GE(page->PnlDraw->width(), 4000);
}

// The help button starts the browser through the window with the component's address; a
// browser that does not start is named in the message.
TEST_F(DesignerTest, HelpShowsTheComponentsAddressInTheBrowser)
{
    newForm();
    WriteSetting("default_navigator", "no-such-browser");
    EXPECT_FALSE(page->BtnHelpComp->isEnabled()) << "the form has no help address";
    drop("Button", page->Root(), 10, 10);
    ASSERT_TRUE(page->BtnHelpComp->isEnabled());
    page->BtnHelpComp->click();
    EXPECT_EQ(wb->Browsed, QStringList{"https://example.org/help/button.html"});
    EXPECT_TRUE(messages.empty());

    wb->BrowserStarts = false;
    page->BtnHelpComp->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], TranslateFmt("navigator_nfound",
                                        {"no-such-browser https://example.org/help/button.html"}));
    page->SelectInstance(page->Root());
    EXPECT_FALSE(page->BtnHelpComp->isEnabled());
}

// Every palette cell of every shipped set shows a picture: the component drawn as the canvas
// draws it, made once.
TEST_F(DesignerTest, EveryPaletteEntryOfTheShippedSetsHasAnIcon)
{
    SetComponentSetsFolder(kShippedSets);
    QStringList sets;
    ListComponentSets(sets);
    ASSERT_FALSE(sets.isEmpty());
    for (const QString &set : std::as_const(sets)) {
        SCOPED_TRACE(set.toStdString());
        newForm(set, set + ".vform");
        for (int tab = 0; tab < page->TbcCategory->count(); ++tab) {
            page->SelectCategory(tab);
            ASSERT_EQ(page->dgComps->columnCount(), page->PaletteItems.size());
            for (int i = 0; i < page->PaletteItems.size(); ++i) {
                const QIcon icon = page->dgComps->item(0, i)->icon();
                EXPECT_FALSE(icon.isNull()) << "cell " << i;
                EXPECT_FALSE(icon.pixmap(48, 48).isNull()) << "cell " << i;
            }
        }
    }
    // A button is drawn as one, wider than high and not in one colour; it is made once.
    SetComponentSetsFolder(path("sets"));
    newForm();
    pick("Button");
    const int tab = page->TbcCategory->currentIndex();
    const int cell = int(page->PaletteItems.indexOf(page->CurrentSet()->Find("Button")));
    const QIcon first = page->dgComps->item(0, cell)->icon();
    const QImage shot = first.pixmap(48, 48).toImage();
    EXPECT_GT(shot.width(), shot.height());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 2);
    page->SelectCategory(tab);
    EXPECT_EQ(page->dgComps->item(0, cell)->icon().cacheKey(), first.cacheKey());
}

// A combo box on the canvas shows the first of its choices, as the running program does:
// the first line of Swing's items, the first entry of an HTML select's options.
TEST_F(DesignerTest, ComboBoxesShowTheirFirstChoice)
{
    SetComponentSetsFolder(kShippedSets);
    const struct {
        const char *set, *component, *property, *value, *first;
    } cases[] = {
        {"Java Swing", "JComboBox", "items", "red\ngreen\nblue", "red"},
        {"Java Swing", "JComboBox", "items", "red\r\ngreen", "red"},
        {"HTML Page", "Select", "options", "Two|Three", "Two"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.component + std::string(" ") + c.value);
        newForm(c.set, QStringLiteral("combo.vform"));
        page->show();
        TVisualInstance *combo = drop(c.component, page->Root(), 20, 20);
        ASSERT_EQ(combo->Component->Name, c.component);
        auto shot = [&](const char *value) {
            EXPECT_TRUE(combo->SetProperty(c.property, QString::fromUtf8(value)));
            page->RefreshInstanceDisplay(combo);
            return page->ControlOf(combo)->grab().toImage();
        };
        const QImage all = shot(c.value);
        EXPECT_EQ(all, shot(c.first));
        EXPECT_NE(all, shot("")) << "the choice is drawn";
    }
}

// A form for the terminal compiled through its set's "compileas" (make on the workspace's
// Makefile in the build panel) and run through "runas" (the C/C++ run of the built program);
// both run here for real with g++.
TEST_F(DesignerTest, ConsoleFormCompilesAndRunsThroughItsSet)
{
    if (QStandardPaths::findExecutable("make").isEmpty()
        || QStandardPaths::findExecutable("g++").isEmpty())
        GTEST_SKIP() << "make or g++ is not installed";
    SetComponentSetsFolder(kShippedSets);
    wb->Folder = m_files.path();
    newForm(QStringLiteral("C++ Console Form"), QStringLiteral("Hello.vform"));
    EXPECT_TRUE(CppPages().contains(page.get()));
    EXPECT_FALSE(JavaPages().contains(page.get()));
    TVisualInstance *b = drop("Button", page->Root(), 16, 32);
    ASSERT_EQ(b->Component->Name, "Button");
    b->SetEventCode("onclick", "        std::cout << \"clicked\" << std::endl;\n        Close();");
    page->Save();
    ASSERT_TRUE(exists("out/Hello.cpp"));
    WriteWorkspaceMakefile(wb->LocalFileSystem(), m_files.path());

    auto run = [](const QString &commandLine, const QString &folder, const QByteArray &input) {
        TProcess p;
        p.setCommandLine(commandLine);
        p.setWorkingFolder(folder);
        p.setMergeChannels(true);
        RunResult r;
        if (!p.start()) {
            r.output = p.errorText().toUtf8();
            return r;
        }
        p.write(input);
        p.closeWrite();
        p.waitForOutput(120000, r.output, [](const QByteArray &) { return false; });
        if (!p.waitFinished(1000))
            p.kill();
        r.output += p.readAvailable();
        r.code = p.crashed() ? -1 : p.exitCode();
        return r;
    };
    page->Compile();
    ASSERT_EQ(wb->Runs.size(), 1u);
    EXPECT_TRUE(wb->Runs[0].CommandLine.contains("all")) << wb->Runs[0].CommandLine.toStdString();
    RunResult built = run(wb->Runs[0].CommandLine, wb->Runs[0].Folder, {});
    ASSERT_EQ(built.code, 0) << built.output.toStdString();

    page->Run();
    ASSERT_EQ(wb->Debugged.size(), 1);
    ASSERT_TRUE(wb->Debugged[0].startsWith("cpp:")) << wb->Debugged[0].toStdString();
    const QString program = wb->Debugged[0].mid(4);
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    RunResult ran = run(QuoteName(program), m_files.path(), "1\n");
    EXPECT_EQ(ran.code, 0) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains("[1] OK")) << ran.output.toStdString();
    EXPECT_TRUE(ran.output.contains("clicked\n")) << ran.output.toStdString();
    // The page leaves the C/C++ pages with its life.
    TEditorBaseFrame *gone = page.get();
    page.reset();
    EXPECT_FALSE(CppPages().contains(gone));
}
} // namespace

namespace {
// Bringing to front and sending to back move the instance in the form, its control on the
// canvas and its node in the tree together; the form itself stays where it is.
TEST_F(DesignerTest, StackingOrderMovesModelCanvasAndTreeTogether)
{
    newForm();
    TVisualInstance *root = page->Root();
    TVisualInstance *a = drop("Button", root, 10, 10);
    TVisualInstance *b = drop("Button", root, 20, 15);
    TVisualInstance *c = drop("Button", root, 30, 20);
    QWidget *canvas = page->ControlOf(root);
    const QPoint shared(45, 30); // covered by all three
    auto top = [&] { return canvas->childAt(shared); };
    auto nodeIndex = [&](TVisualInstance *i) {
        return page->NodeOf(root)->indexOfChild(page->NodeOf(i));
    };
    const struct {
        bool front;
        int modelIndex;
        bool onTop;
    } steps[] = {{true, 0, true}, {false, 2, false}, {true, 0, true}};
    for (const auto &step : steps) {
        SCOPED_TRACE(step.front ? "front" : "back");
        page->SelectInstance(c);
        page->SetModified(false);
        step.front ? page->mnuBringFrontClick() : page->mnuSendBackClick();
        EXPECT_EQ(root->Children.indexOf(c), step.modelIndex);
        EXPECT_EQ(nodeIndex(c), step.modelIndex);
        EXPECT_EQ(top() == page->ControlOf(c), step.onTop);
        EXPECT_EQ(page->Selected, c);
        EXPECT_TRUE(page->Modified);
    }
    // The controls in front are the ones first in the form.
    page->SelectInstance(c);
    page->mnuSendBackClick();
    EXPECT_EQ(top(), page->ControlOf(root->Children[0]));
    ASSERT_EQ(root->Children.size(), 3);
    EXPECT_TRUE(root->Children.contains(a) && root->Children.contains(b));
    page->SelectInstance(root);
    page->SetModified(false);
    page->mnuBringFrontClick();
    page->mnuSendBackClick();
    EXPECT_FALSE(page->Modified);
}
} // namespace

namespace {
// A copied instance keeps its set alive: a set read again after its files changed is another
// set, and the instance is refused there instead of being pasted with components of a set
// that is gone.
TEST_F(DesignerTest, TheCopyBufferKeepsItsSetAliveAndIsRefusedByANewerSet)
{
    newForm();
    drop("Button", page->Root(), 10, 10);
    page->mnuCopyClick();
    const int live = LiveComponentSetCount();
    write("sets/Test_Set/set.xml", QByteArray(kTestSet) + "<!-- changed -->\n");
    newForm(); // the page of the old set goes, the set is read again
    EXPECT_EQ(LiveComponentSetCount(), live + 1) << "the buffer still holds the old set";
    page->SelectInstance(page->Root());
    page->mnuPasteClick();
    EXPECT_EQ(messages.back(), Translate("paste_diff_comps"));
    EXPECT_EQ(page->Root()->ChildCount(), 0);
    EXPECT_FALSE(page->Modified);
    // A copy of the new set's own lets the old set go.
    drop("Button", page->Root(), 10, 10);
    page->mnuCopyClick();
    EXPECT_EQ(LiveComponentSetCount(), live);
    page->SelectInstance(page->Root());
    page->mnuPasteClick();
    EXPECT_EQ(page->Root()->ChildCount(), 2);
}
} // namespace
