// The form model: value validation and what each change kind does to the canvas state,
// unique names, containers and tab strips, copies, stacking, geometry and font texts.
#include "designer/formtools.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// Fixture that builds a small component set with TSetBuilder and places one form as root. Tests
// put instances of these components under the root, change them through SetProperty or the
// control, and compare two sides: the value text kept in Values and the state of the Control the
// canvas draws. GoogleTest makes a new fixture object for each test, so unique names start over
// and one test's changes never reach another.
class FormModelTest : public ::testing::Test {
protected:
    // The sizes and captions set here are the numbers the tests calculate with, so a change to a
    // default moves expected values further down. The text after the change kind is the default,
    // the next one lists the choices of an enum, and a final true marks a value that must be
    // unique in the form.
    void SetUp() override
    {
        form = b.component("Form", dcPanel, true);
        TSetBuilder::prop(form, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(form, "width", ptInteger, ckSetWidth, "400");
        TSetBuilder::prop(form, "height", ptInteger, ckSetHeight, "300");
        // Not 0 on purpose: GeometryFollowsValues expects the root's control to stay at Left 0
        // although its value says 7.
        TSetBuilder::prop(form, "left", ptInteger, ckSetLeft, "7");

        // The space matters: names derived from this component come out as My_Button, My_Button1
        // and so on.
        button = b.component("My Button");
        TSetBuilder::prop(button, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(button, "caption", ptString, ckSetLabel, "OK");
        // No default is given for count and ratio, so a new instance shows what the type itself
        // supplies, "0" for both.
        TSetBuilder::prop(button, "count", ptInteger);
        TSetBuilder::prop(button, "ratio", ptFloat);
        TSetBuilder::prop(button, "left", ptHtmlCoord, ckSetLeft);
        TSetBuilder::prop(button, "top", ptHtmlCoord, ckSetTop);
        TSetBuilder::prop(button, "width", ptHtmlSize, ckSetWidth, "80px");
        TSetBuilder::prop(button, "height", ptHtmlSize, ckSetHeight, "20px");
        TSetBuilder::prop(button, "color", ptColor, ckSetColor);
        TSetBuilder::prop(button, "font", ptFont, ckSetFont);
        // With no default, an enum starts at the first of its choices, here "small", and "none"
        // for the two alignments below.
        TSetBuilder::prop(button, "kind", ptEnum, ckNone, "", "small|big");
        TSetBuilder::prop(button, "valign", ptEnum, ckSetVAlign, "", "none|top|center|bottom");
        TSetBuilder::prop(button, "halign", ptEnum, ckSetHAlign, "", "none|left|center|right");
        TSetBuilder::prop(button, "menu", ptMenu);
        TSetBuilder::event(button, "onclick");

        // The 200 by 100 panel with the 80 by 20 button gives the alignment results: 40 and 80
        // down, 120 across.
        panel = b.component("Panel", dcPanel);
        TSetBuilder::prop(panel, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(panel, "caption", ptString, ckSetLabel);
        TSetBuilder::prop(panel, "width", ptHtmlSize, ckSetWidth, "200px");
        TSetBuilder::prop(panel, "height", ptHtmlSize, ckSetHeight, "100px");
        TSetBuilder::prop(panel, "color", ptColor, ckSetColor);

        tabs = b.component("Tabs", dcTabs);
        TSetBuilder::prop(tabs, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(tabs, "width", ptInteger, ckSetWidth, "300");
        TSetBuilder::prop(tabs, "height", ptInteger, ckSetHeight, "200");

        anchor = b.component("Link", dcAnchor);
        TSetBuilder::prop(anchor, "color", ptColor, ckSetColor);
        label = b.component("Label", dcLabel);
        TSetBuilder::prop(label, "text", ptString, ckSetLabel);

        root.reset(place(form, nullptr));
    }

    TSetBuilder b;
    TVisualComponent *form, *button, *panel, *tabs, *anchor, *label;
    // Declared after b, so it is destroyed first: the instances under it still refer to components
    // the builder made.
    std::unique_ptr<TVisualInstance> root;
};

// One button takes all the inputs in turn, so the rows depend on their order: after a refused
// input the stored text is that of the last accepted row for the same property.
TEST_F(FormModelTest, SetPropertyValidatesByType)
{
    TVisualInstance *x = place(button, root.get());
    // Empty numbers become "0", and a bare unit gets a zero in front, so "px" is stored as "0px".
    // A coordinate without a unit is refused, while the case of an accepted unit is kept.
    // 99999999999 is all digits but does not fit a 32-bit integer. Property names match in any
    // case, as LEFT and Left show. Enum and font texts are accepted unchecked.
    const struct {
        const char *prop, *input;
        bool accepted;
        const char *stored; // the value after the call
    } cases[] = {
        {"count", "", true, "0"},
        {"count", "-12", true, "-12"},
        {"count", "1.5", false, "-12"},
        {"count", "12a", false, "-12"},
        {"count", "99999999999", false, "-12"},
        {"ratio", "", true, "0"},
        {"ratio", "-1.5e3", true, "-1.5e3"},
        {"ratio", "one", false, "-1.5e3"},
        {"left", "12PX", true, "12PX"},
        {"left", "px", true, "0px"},
        {"left", "%", true, "0%"},
        {"left", "2.5px", true, "2.5px"},
        {"left", "12", false, "2.5px"},
        {"left", "", false, "2.5px"},
        {"left", "apx", false, "2.5px"},
        {"LEFT", "12", false, "2.5px"},
        {"Left", "3px", true, "3px"},
        {"color", "", true, ""},
        {"color", "255", true, "255"},
        {"color", "red", false, "255"},
        {"kind", "anything", true, "anything"},
        {"font", "not a font", true, "not a font"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.prop) + " = '" + c.input + "'");
        EXPECT_EQ(x->SetProperty(c.prop, c.input), c.accepted);
        EXPECT_EQ(x->LastValid, c.accepted);
        EXPECT_EQ(x->GetProperty(c.prop), c.stored);
        // An error text has to be there exactly when the input was refused, so an accepted value
        // must also clear the message of the row before.
        EXPECT_EQ(x->LastError.isEmpty(), c.accepted) << x->LastError.toStdString();
    }
    // The message names the text as it was taken: an empty coordinate reads as "0".
    x->SetProperty("left", "");
    EXPECT_TRUE(x->LastError.startsWith("0 is not a valid position")) << x->LastError.toStdString();
    // A property the component does not define is stored, with LastValid false and no message.
    EXPECT_FALSE(x->SetProperty("unknown", ""));
    EXPECT_TRUE(x->Values.Contains("unknown"));
    EXPECT_TRUE(x->LastError.isEmpty());
}

// Values are listed in the order the component defines its properties, and the onclick event is
// not among them. Where no default is given the type decides: 0 for numbers, 0px for coordinates,
// the first choice for enums, and nothing for color, font and menu.
TEST_F(FormModelTest, NewInstancesStartFromTheirDefaults)
{
    TVisualInstance *x = place(button, root.get());
    EXPECT_EQ(x->Values.ToStrings(),
              (QStringList{"name=My_Button", "caption=OK", "count=0", "ratio=0", "left=0px",
                           "top=0px", "width=80px", "height=20px", "color=", "font=", "kind=small",
                           "valign=none", "halign=none", "menu="}));
    // The defaults must reach the control as well as the value table, without any SetProperty
    // call.
    EXPECT_EQ(x->Control->Text, "OK");
    EXPECT_EQ(x->Control->Width, 80);
}

// Pixel values are taken as they are, percentages are worked out from the parent's current width,
// and fractions are rounded to whole pixels.
TEST_F(FormModelTest, GeometryFollowsValues)
{
    EXPECT_EQ(root->Control->Width, 400);
    EXPECT_EQ(root->Control->Left, 0) << "a root is not moved";
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *x = place(button, p);
    // The parent is narrower than the offset that follows, which shows that a pixel position is
    // neither scaled nor held inside the parent.
    p->SetProperty("width", "10px");
    x->SetProperty("left", "12PX");
    EXPECT_EQ(x->Control->Left, 12);
    // Half of 400 is 200. The parent's width has to be set first, as the percentage is resolved
    // against it.
    p->SetProperty("width", "400px");
    x->SetProperty("left", "50%");
    EXPECT_EQ(x->Control->Left, 200);
    p->SetProperty("width", "10px");
    x->SetProperty("width", "25%");
    EXPECT_EQ(x->Control->Width, 2) << "2.5 rounds to even";
    // 35% of 10 is 3.5 and becomes 4. Together with 2.5 becoming 2 this rules out both plain
    // truncation and rounding halves up.
    x->SetProperty("width", "35%");
    EXPECT_EQ(x->Control->Width, 4);
    x->SetProperty("width", "7.6px");
    EXPECT_EQ(x->Control->Width, 8);
}

// An empty colour is a valid value that means something different per control: the panel takes its
// parent's colour, the button goes to ColorDefault and the link to ColorNone.
TEST_F(FormModelTest, EmptyColoursGoBackToWhatTheControlKindUses)
{
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *a = place(anchor, p);
    TVisualInstance *x = place(button, p);
    // All three get a real colour first, so that clearing it has something to undo.
    p->SetProperty("color", "255");
    EXPECT_FALSE(p->Control->ParentColor);
    x->SetProperty("color", "65280");
    a->SetProperty("color", "16711680");
    EXPECT_EQ(x->Control->Color, 65280);
    p->SetProperty("color", "");
    x->SetProperty("color", "");
    a->SetProperty("color", "");
    EXPECT_TRUE(p->Control->ParentColor);
    EXPECT_EQ(x->Control->Color, ColorDefault);
    EXPECT_EQ(a->Control->Color, ColorNone);
}

// The expected width comes from MeasureText instead of a fixed number, since text widths depend on
// the fonts of the machine. The label must leave at least 5 pixels beyond the text.
TEST_F(FormModelTest, LabelsGrowToTheirTextButNeverShrink)
{
    TVisualInstance *l = place(label, root.get());
    l->SetProperty("text", QString(40, 'x'));
    const int wide = l->Control->Width;
    EXPECT_GE(wide, MeasureText(QString(40, 'x'), QString()).width() + 5);
    l->SetProperty("text", "x");
    EXPECT_EQ(l->Control->Width, wide);
}

// A new instance gets the first free name in the form: the plain one, then 1, 2 and so on. A name
// typed by hand is not adjusted but refused if it is taken, and the old one stays.
TEST_F(FormModelTest, UniqueValuesAreGivenAndGuarded)
{
    TVisualInstance *first = place(button, root.get());
    TVisualInstance *second = place(button, root.get());
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *third = place(button, p);
    EXPECT_EQ(first->DisplayName(), "My_Button");
    EXPECT_EQ(second->DisplayName(), "My_Button1");
    EXPECT_EQ(third->DisplayName(), "My_Button2") << "the whole form counts, not the container";
    EXPECT_EQ(p->DisplayName(), "Panel");

    EXPECT_FALSE(second->SetProperty("name", "My_Button"));
    EXPECT_EQ(second->GetProperty("name"), "My_Button1");
    EXPECT_TRUE(second->LastError.contains("My_Button")) << second->LastError.toStdString();
    // This frees My_Button1, which the menu item below then receives.
    EXPECT_TRUE(second->SetProperty("name", "second"));

    // Menu items count too, through their owner.
    auto *item = new TVisualInstance(button);
    // Two steps are needed: append puts the item into the menu's list, and SetParentLink gives it
    // the owner through which the rest of the form is found.
    first->GetSubObjects("menu").append(item);
    item->SetParentLink(first);
    EXPECT_EQ(item->DisplayName(), "My_Button1");
    EXPECT_TRUE(second->IsValueUsed("name", "My_Button1"));
    // The item holds this name itself, and an instance does not count its own value as a clash.
    // Otherwise setting a name to what it already is would be refused.
    EXPECT_FALSE(item->IsValueUsed("name", "My_Button1"));
}

// Reading a file counts unique values instead of walking the form: the names must come out
// as the walk gives them, through renames, deletions and freed names.
TEST_F(FormModelTest, CountedUniqueValuesGiveTheNamesTheWalkGives)
{
    // Runs the same edits with and without the index. The names given by the end depend on the
    // numbers that were free at each step, so a count that is wrong once shifts later names.
    const auto script = [&](bool counted) {
        std::unique_ptr<TVisualInstance> top(place(form, nullptr));
        // Started while the form is still empty, so the instances, renames and deletions below all
        // happen with the index in place.
        if (counted)
            top->BeginUniqueIndex();
        QList<TVisualInstance *> made;
        const auto add = [&](TVisualInstance *into) {
            made << place(button, into);
            return made.last();
        };
        for (int i = 0; i < 5; ++i)
            add(top.get());
        // The five buttons are My_Button to My_Button4. This rename frees My_Button1 and the
        // deletion below frees My_Button3, so the three buttons put in the panel become 1, 3 and
        // 5.
        made[1]->SetProperty("name", "x");
        delete made[3];
        // Cleared but kept in the list, so the later indexes still mean the same buttons.
        made[3] = nullptr;
        TVisualInstance *p = place(panel, top.get());
        for (int i = 0; i < 3; ++i)
            add(p);
        // The button is first given My_Button6 and then renamed, so 6 is free again and 9 is taken
        // out of turn.
        add(top.get())->SetProperty("name", "My_Button9");
        // Refused, because the first button in the panel has that name. The same holds for the
        // rename two lines below, which leaves that button at My_Button7.
        made[0]->SetProperty("name", "My_Button1");
        add(p);
        add(p)->SetProperty("name", "My_Button1");
        auto *item = new TVisualInstance(button);
        made[2]->GetSubObjects("menu").append(item);
        item->SetParentLink(made[2]);
        // 9 was taken by hand above and the menu item has 8, so this one becomes My_Button10.
        add(top.get());
        // Frees My_Button4 for the next button. The one after it finds 1 to 10 in use and becomes
        // My_Button11.
        delete made[4];
        made[4] = nullptr;
        add(p);
        add(p);
        QStringList names;
        // A std::function, because the lambda has to call itself by name. It lists an instance,
        // then its children, then its menu items.
        const std::function<void(TVisualInstance *)> list = [&](TVisualInstance *x) {
            names << x->DisplayName();
            for (TVisualInstance *c : x->Children)
                list(c);
            for (const auto &entry : x->SubObjects)
                for (TVisualInstance *i : entry.second)
                    list(i);
        };
        list(top.get());
        return names.join(' ');
    };
    const QString walked = script(false);
    // The two runs are compared first, then the walk is held to a written list, so a mistake
    // shared by both ways would still show.
    EXPECT_EQ(script(true), walked);
    // The root has no name; the item of the third button follows it.
    EXPECT_EQ(walked, " My_Button x My_Button2 My_Button8 Panel My_Button1 My_Button3 My_Button5 "
                      "My_Button6 My_Button7 My_Button4 My_Button11 My_Button9 My_Button10");
}

// Follows the tab strip's list of tabs as pages are added, renamed, selected, reordered, deleted
// and detached. The page added last is the one shown.
TEST_F(FormModelTest, TabPagesGetTabsAndOnlyOneShows)
{
    TVisualInstance *strip = place(tabs, root.get());
    TVisualInstance *one = place(panel, strip);
    one->SetProperty("caption", "One");
    TVisualInstance *two = place(panel, strip);
    two->SetProperty("caption", "Two");
    // A reference to the live control, so the checks after each step see the tabs as they are
    // then. It stays valid because the strip outlives its pages here.
    const TCanvasControl &c = *strip->Control;
    ASSERT_EQ(c.Tabs.size(), 2);
    EXPECT_EQ(c.Tabs[0].Caption, "One") << "a caption set later renames the tab";
    EXPECT_EQ(c.Tabs[1].Page, two->Control.get());
    EXPECT_FALSE(one->Control->Visible);
    EXPECT_TRUE(two->Control->Visible);
    // The page is 2 pixels narrower than the 300 of the strip, and its height is what remains
    // under the row of tabs.
    EXPECT_EQ(two->Control->Width, 298);
    EXPECT_EQ(two->Control->Height, 200 - c.TabHeight);

    strip->Control->TabIndex = 0;
    // Setting TabIndex only records the choice; this call is what shows one page and hides the
    // other.
    strip->TabChanged(false);
    EXPECT_TRUE(one->Control->Visible);
    EXPECT_FALSE(two->Control->Visible);

    // Brings the hidden page forward: it becomes the first child, its tab moves along to the first
    // place, and it is shown.
    two->BringToFront();
    EXPECT_EQ(strip->Children.first(), two);
    EXPECT_EQ(c.Tabs[0].Caption, "Two");
    EXPECT_TRUE(two->Control->Visible);

    delete two;
    ASSERT_EQ(c.Tabs.size(), 1);
    EXPECT_EQ(c.Tabs[0].Page, one->Control.get());
    // Detaching removes the tab and leaves a visible control without a parent. The page no longer
    // belongs to the strip, so the test deletes it itself.
    one->SetParent(nullptr);
    EXPECT_TRUE(c.Tabs.isEmpty());
    EXPECT_TRUE(one->Control->Visible);
    EXPECT_EQ(one->Control->Parent(), nullptr);
    delete one;
}

// The first child in the list is the frontmost. MoveDown and MoveUp shift by one place, and a move
// past the end changes nothing.
TEST_F(FormModelTest, StackingAndOrderAmongSiblings)
{
    TVisualInstance *a = place(button, root.get());
    TVisualInstance *b2 = place(button, root.get());
    TVisualInstance *c = place(button, root.get());
    const auto order = [&] {
        QStringList names;
        for (const TVisualInstance *x : root->Children)
            names << x->DisplayName();
        return names.join(' ');
    };
    c->BringToFront();
    EXPECT_EQ(order(), "My_Button2 My_Button My_Button1");
    c->SendToBack();
    EXPECT_EQ(order(), "My_Button My_Button1 My_Button2");
    a->MoveDown();
    EXPECT_EQ(order(), "My_Button1 My_Button My_Button2");
    b2->MoveUp();
    EXPECT_EQ(order(), "My_Button1 My_Button My_Button2") << "nothing above the first";
}

// The copy must be deep: new instances throughout, whose parent links and controls point into the
// copy and not back to the original.
TEST_F(FormModelTest, CloneCopiesValuesCodeItemsAndChildren)
{
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *x = place(button, p);
    x->SetProperty("caption", "Go");
    x->SetEventCode("onclick", "go();");
    // Not a property of the button, so it goes into the table directly. The copy has to keep such
    // values too.
    x->Values.SetValue("extra", "kept");
    auto *item = new TVisualInstance(button);
    x->GetSubObjects("menu").append(item);
    item->SetParentLink(x);

    const std::unique_ptr<TVisualInstance> copy = p->Clone();
    EXPECT_EQ(copy->Values, p->Values);
    ASSERT_EQ(copy->ChildCount(), 1);
    const TVisualInstance *xc = copy->Children[0];
    EXPECT_EQ(xc->Values, x->Values) << "names included: the paste renames";
    EXPECT_EQ(xc->EventCode, x->EventCode);
    EXPECT_EQ(xc->Parent, copy.get());
    EXPECT_EQ(xc->Control->Parent(), copy->Control.get());
    ASSERT_EQ(xc->FindSubObjects("menu")->size(), 1);
    const TVisualInstance *ic = xc->FindSubObjects("menu")->first();
    EXPECT_NE(ic, item);
    EXPECT_EQ(ic->Values, item->Values);
    EXPECT_EQ(ic->Parent, xc);
}

// The opposite way to SetProperty: the control is changed first, as by dragging, and the values
// are calculated from it in the unit they already have.
TEST_F(FormModelTest, StoreGeometryWritesTheControlBackAndChildrenFollow)
{
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *x = place(button, p);
    x->SetProperty("left", "10%");
    x->SetProperty("top", "5px");
    x->SetProperty("width", "50%");
    ASSERT_EQ(x->Control->Width, 100);

    x->Control->Left = 60;
    x->Control->Top = 33;
    x->StoreGeometry();
    // 60 of the parent's 200 pixels is 30%. The top was given in pixels and stays in pixels, and
    // the unchanged width keeps its 50%.
    EXPECT_EQ(x->GetProperty("left"), "30%");
    EXPECT_EQ(x->GetProperty("top"), "33px");
    EXPECT_EQ(x->GetProperty("width"), "50%");

    // From 200 to 300 wide: the child's 50% becomes 150 and its 30%, just stored above, becomes
    // 90.
    p->Control->Width = 300;
    p->StoreGeometry();
    EXPECT_EQ(p->GetProperty("width"), "300px");
    EXPECT_EQ(x->Control->Width, 150) << "a percentage follows the parent's new size";
    EXPECT_EQ(x->Control->Left, 90);

    // A root keeps a unit on its coordinates, or its file would not read back.
    auto *lone = new TVisualInstance(panel);
    lone->Values.SetValue("width", "50%");
    lone->Control->Width = 123;
    lone->StoreGeometry();
    EXPECT_EQ(lone->GetProperty("width"), "123px");
    delete lone;
}

// The parent is 100 high and the button 20, so center gives (100 - 20) / 2 = 40 and bottom gives
// 80. The rows share one control: "none" leaves it at the 0 of the row before and does not return
// to the 3px of top. "bot" moves it to 80 although HasVAlign does not recognise it.
TEST_F(FormModelTest, AlignmentPlacesTheControlInItsParent)
{
    TVisualInstance *p = place(panel, root.get());
    TVisualInstance *x = place(button, p);
    x->SetProperty("top", "3px");
    const struct {
        const char *value;
        int top;
        bool has;
    } cases[] = {{"center", 40, true}, {"bot", 80, false},   {"Top", 0, true},
                 {"none", 0, false},   {"bottom", 80, true}, {"", 80, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        x->SetProperty("valign", c.value);
        EXPECT_EQ(x->Control->Top, c.top);
        EXPECT_EQ(x->HasVAlign(), c.has);
    }
    x->SetProperty("halign", "right");
    EXPECT_EQ(x->Control->Left, 120);
    x->SetProperty("left", "5px");
    EXPECT_EQ(x->Control->Left, 120) << "an aligned control stays aligned";
}

// The values are written straight into the tables, so no control changes until RelayoutAll.
// Parents have to come first: 502 for the strip gives a page of 500, and half of that is 250 for
// the button.
TEST_F(FormModelTest, RelayoutAllAppliesGeometryFromTheRootDown)
{
    TVisualInstance *strip = place(tabs, root.get());
    TVisualInstance *page = place(panel, strip);
    TVisualInstance *x = place(button, page);
    // This second page takes the selection, so the first is laid out while hidden.
    place(panel, strip);
    x->Values.SetValue("width", "50%");
    root->Values.SetValue("width", "1000");
    strip->Values.SetValue("width", "502");
    root->RelayoutAll();
    EXPECT_EQ(root->Control->Width, 1000);
    EXPECT_EQ(page->Control->Width, 500);
    EXPECT_EQ(x->Control->Width, 250);
    EXPECT_FALSE(page->Control->Visible) << "the last tab is selected";
    EXPECT_EQ(strip->Control->TabIndex, 1);
}

// A font text is a row of fields joined by dashes. A field that itself holds a dash, such as the
// negative height, is put in quotes.
TEST_F(FormModelTest, FontTextsRoundTrip)
{
    TFontSpec font;
    font.Name = "Arial";
    // Size 10 becomes height -13, as 10 * 96 / 72 is 13.3.
    font.SetSize(10);
    font.Bold = font.Italic = true;
    const QString text = FontToText(font);
    EXPECT_EQ(text, "0-10-Arial-\"-13\"-BI");
    EXPECT_EQ(SplitFontText(text), (QStringList{"0", "10", "Arial", "-13", "BI"}));
    TFontSpec back;
    ASSERT_TRUE(TextToFont(text, back));
    EXPECT_EQ(back, font);
    EXPECT_EQ(FontToText(back), text);

    // A name with spaces or quotes is quoted as a whole and its inner quotes are doubled. A font
    // without any style writes N, so the last field is never left out.
    font.Name = "Odd \"Sans\"";
    font.Bold = font.Italic = false;
    EXPECT_EQ(FontToText(font), "0-10-\"Odd \"\"Sans\"\"\"-\"-13\"-N");
    ASSERT_TRUE(TextToFont(FontToText(font), back));
    EXPECT_EQ(back.Name, "Odd \"Sans\"");
    // The height wins over the size.
    ASSERT_TRUE(TextToFont("255-72-Mono-\"-16\"-US", back));
    // 16 * 72 / 96 is 12, so the 72 in the text had no effect.
    EXPECT_EQ(back.Size(), 12);
    EXPECT_TRUE(back.Underline && back.StrikeOut && !back.Bold);
    EXPECT_EQ(SplitFontText("0 - 10 -Arial"), (QStringList{"0", "10", "Arial"}));

    for (const char *broken : {"", "Arial", "0-10-Arial-\"-13\"", "x-10-Arial-1-B",
                               "0-10-Arial-\"-13-B", "0-ten-Arial-1-B"}) {
        SCOPED_TRACE(broken);
        // Starts as a copy of a good font, so a failed read that had already filled some fields
        // would show in the comparison.
        TFontSpec untouched = back;
        QString error;
        EXPECT_FALSE(TextToFont(broken, untouched, &error));
        EXPECT_EQ(untouched, back);
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST_F(FormModelTest, ABrokenFontTextLeavesTheControlsFont)
{
    TVisualInstance *x = place(button, root.get());
    x->SetProperty("font", "0-10-Arial-\"-13\"-B");
    x->SetProperty("font", "Arial");
    EXPECT_EQ(x->GetProperty("font"), "Arial") << "the value is kept as entered";
    // The value and the control may differ here: the control keeps the last font that could be
    // read until a readable or empty text arrives.
    EXPECT_EQ(x->Control->FontText, "0-10-Arial-\"-13\"-B");
    x->SetProperty("font", "");
    EXPECT_TRUE(x->Control->ParentFont);
}

} // namespace
