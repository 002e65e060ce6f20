// Component sets: the folder format, the attribute tables, inheritance, and the shared cache
// with its use counts and staleness.
#include "core/errors.h"
#include "designer/componentsets.h"
#include "testtools.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace {

// Writes small XML sets into a scratch folder, which SetUp makes the sets folder, and checks what
// is read back from them. Tests of the format mostly use ReadComponentSet, whose result the test
// owns through a smart pointer. Tests of sharing use LoadComponentSet, which returns a raw pointer
// from the cache and must be matched by one ReleaseComponentSet per successful load.
// LiveComponentSetCount is compared with a value taken earlier in the same test, so that sets
// alive from elsewhere don't matter.
class ComponentSetTest : public ::testing::Test, public TScratchFolder {
protected:
    void SetUp() override { SetComponentSetsFolder(path("sets")); }
    // Resets the global folder setting so that no later test looks for sets in this one's scratch
    // folder.
    void TearDown() override { SetComponentSetsFolder(QString()); }

    // Takes the folder's name on disk, with underscores for blanks, and not the name a set is
    // loaded by. Writing the same file again replaces it, which the tests of cycles and changed
    // files rely on.
    void writeSet(const QString &folder, const QString &file, const QByteArray &xml)
    {
        write("sets/" + folder + "/" + file, xml);
    }
    // Keeps index order, so comparisons also check the order in which components were read.
    static QStringList names(const TComponentSet *set)
    {
        QStringList out;
        for (int i = 0; i < set->Count(); ++i)
            out << set->NameAt(i);
        return out;
    }
    static QStringList propertyNames(const TVisualComponent *c)
    {
        QStringList out;
        for (const TVisualProperty *p : c->Properties)
            out << p->Name;
        return out;
    }
};

TEST_F(ComponentSetTest, FoldersAreListedWithSpacesAndLoadedByThatName)
{
    writeSet("My_Set", "a.xml", "<set><component name='x'/></set>");
    writeSet("Other", "a.xml", "<set/>");
    write("sets/.hidden/a.xml", "<set/>");
    write("sets/loose.xml", "<set/>");
    QStringList listed;
    ListComponentSets(listed);
    // Hidden folders and files lying directly in the sets folder are not sets.
    EXPECT_EQ(listed, (QStringList{"My Set", "Other"}));

    TComponentSet *set = LoadComponentSet("My Set");
    ASSERT_TRUE(set);
    // "__data" is a component added by the reader at index 0. It carries the values of the set
    // itself, so components from the files start at index 1.
    EXPECT_EQ(names(set), (QStringList{"__data", "x"}));
    EXPECT_EQ(ComponentSetName(set), "My Set");
    ReleaseComponentSet(set);
    // An unknown name gives a null pointer, whereas a set that exists but can't be read throws.
    EXPECT_EQ(LoadComponentSet("No Such Set"), nullptr);
    // A set name read from a form file must not lead out of the sets folder.
    for (const char *name : {"../sets/Other", "..", "Other/../Other", ""})
        EXPECT_EQ(LoadComponentSet(name), nullptr) << name;
}

TEST_F(ComponentSetTest, FilesAreReadInNameOrderAndLaterSetValuesWin)
{
    writeSet("S", "b.xml", "<set runas='java' compileas='java'><component name='fromB'/></set>");
    // The suffix and the component tag match in any case, while the unknown element is skipped.
    // "runas" is c++ here and is overwritten by the java of b.xml, read later; "samedir" is given
    // here alone and survives.
    writeSet("S", "A.XML",
             "<set runas='c++' samedir='TRUE'><component name='fromA1'/><other/>"
             "<Component name='fromA2'/></set>");
    writeSet("S", "c.txt", "<set><component name='ignored'/></set>");
    const auto set = ReadComponentSet("S");
    ASSERT_TRUE(set);
    EXPECT_EQ(names(set.get()), (QStringList{"__data", "fromA1", "fromA2", "fromB"}));
    EXPECT_FALSE(set->Data()->Visible);
    EXPECT_EQ(GetSetValue(set->Data(), "RunAs"), "java");
    EXPECT_EQ(GetSetValue(set->Data(), "compileas"), "java");
    EXPECT_TRUE(IsSameDirSet(set.get()));
    // Find ignores case. Index 3 follows from the order: "__data" is 0, the two components of
    // A.XML are 1 and 2, and fromB is 3.
    EXPECT_EQ(set->Find("FROMB"), set->At(3));
}

TEST_F(ComponentSetTest, AttributesMapThroughTheirTables)
{
    // Valid, unknown and absent attributes are mixed on purpose: an unknown word must fall back to
    // a default without failing the load. The component "plain" shows the defaults when nothing is
    // given.
    writeSet("S", "a.xml", R"(<set>
  <component name="slider" displaycontrol="slider" canstretch_w="TRUE" canstretch_h="yes"
             isroot="true" defaultcolor="255" defaultsize="10|20" unknown="x">
    <property name="count" type="INTEGER" onchange="SetWidth" default="3" unique="True"/>
    <property name="value" type="number" onchange="grow" items="a|b" classes="Item"/>
    <event name="onclick" colcaret="x" prefix="void f() {" postfix="}">
      <declaration name="handler">on(%this.name%);</declaration>
      <other name="blank">
</other>
    </event>
    <event name="onload" colcaret="4"/>
    <declaration name="default">
</declaration>
  </component>
  <component name="plain"/>
</set>)");
    const auto set = ReadComponentSet("S");
    ASSERT_TRUE(set);
    const TVisualComponent *slider = set->Find("slider");
    const TVisualComponent *plain = set->Find("plain");
    // An unknown control name gives dcCustom, but a missing one gives dcButton, as the next line
    // shows.
    EXPECT_EQ(slider->DisplayControl, dcCustom);
    EXPECT_EQ(plain->DisplayControl, dcButton);
    EXPECT_TRUE(slider->CanStretchW);
    // "yes" does not count as true; "TRUE" and "True" do.
    EXPECT_FALSE(slider->CanStretchH);
    EXPECT_TRUE(slider->IsRoot);
    EXPECT_EQ(slider->DefaultColor, 255);
    EXPECT_EQ(plain->DefaultColor, ColorDefault);
    EXPECT_EQ(slider->DefaultSize, "10|20");
    ASSERT_EQ(slider->PropertyCount(), 2);
    const TVisualProperty *count = slider->FindProperty("count");
    EXPECT_EQ(count->PropType, ptInteger);
    EXPECT_EQ(count->OnChange, ckSetWidth);
    EXPECT_EQ(count->DefaultValue, "3");
    EXPECT_TRUE(count->Unique);
    const TVisualProperty *value = slider->FindProperty("value");
    // The type "number" is not in the table and falls back to a string, just as the change kind
    // "grow" becomes ckNone.
    EXPECT_EQ(value->PropType, ptString);
    EXPECT_EQ(value->OnChange, ckNone);
    EXPECT_EQ(value->Items, "a|b");
    EXPECT_EQ(value->Classes, "Item");
    EXPECT_EQ(slider->FindProperty("Count"), nullptr) << "property names compare exactly";
    ASSERT_EQ(slider->EventCount(), 2);
    const TVisualEvent *click = slider->FindEvent("onclick");
    // A caret column that is no number reads as 0.
    EXPECT_EQ(click->ColCaret, 0);
    EXPECT_EQ(slider->FindEvent("onload")->ColCaret, 4);
    EXPECT_EQ(click->Prefix, "void f() {");
    EXPECT_EQ(click->Declarations.Value("handler"), "on(%this.name%);");
    // A template of blanks only is a template, not nothing.
    EXPECT_EQ(click->Declarations.Value("blank"), "\n");
    // Declarations are found in any case, unlike properties.
    EXPECT_EQ(slider->Declarations.Value("DEFAULT"), "\n");
}

TEST_F(ComponentSetTest, DerivedComponentsKeepTheirOwnAndTakeTheRestOfTheirBase)
{
    // The derived one comes first: its base is resolved before it whatever the order.
    writeSet("S", "a.xml", R"(<set>
  <component name="Fancy" baseclass="BUTTON" category="">
    <property name="caption" default="fancy"/>
    <property name="glow"/>
    <event name="onclick"/>
    <declaration name="default">fancy</declaration>
  </component>
  <component name="Button" baseclass="Widget" icon="b.png">
    <property name="caption" default="plain"/>
    <property name="width"/>
    <event name="onclick"/><event name="onkey"/>
    <declaration name="default">button</declaration>
    <declaration name="extra">extra</declaration>
  </component>
  <component name="Widget" category="Basic" helpurl="help.html" visible="false">
    <property name="name" unique="true"/>
  </component>
  <component name="Orphan" baseclass="Missing"><property name="x"/></component>
</set>)");
    const auto set = ReadComponentSet("S");
    ASSERT_TRUE(set);
    const TVisualComponent *fancy = set->Find("Fancy");
    // Own properties come first in file order, then those of the base not already present.
    // Button's caption is hidden by Fancy's, so Button adds width, and Widget adds name through
    // Button.
    EXPECT_EQ(propertyNames(fancy), (QStringList{"caption", "glow", "width", "name"}));
    // Counts just caption and glow, marking where the inherited part of the list begins.
    EXPECT_EQ(fancy->OwnPropertyCount, 2);
    EXPECT_EQ(fancy->FindProperty("caption")->DefaultValue, "fancy");
    EXPECT_EQ(fancy->EventCount(), 2);
    EXPECT_EQ(fancy->Events[1]->Name, "onkey");
    EXPECT_EQ(fancy->Declarations.Value("default"), "fancy");
    EXPECT_EQ(fancy->Declarations.Value("extra"), "extra");
    EXPECT_EQ(fancy->Icon, "b.png");
    EXPECT_EQ(fancy->Category, "Basic") << "empty attributes are inherited through the chain";
    EXPECT_EQ(fancy->HelpUrl, "help.html");
    EXPECT_TRUE(fancy->Visible) << "visibility is not inherited";
    // Compares addresses, not values: the base's object is shared, so changing it through one
    // component changes it for the other.
    EXPECT_EQ(fancy->FindProperty("width"), set->Find("Button")->FindProperty("width"))
        << "inherited properties are the base's objects";
    // An unknown base class is no error; the component loads with what it declares itself.
    EXPECT_EQ(propertyNames(set->Find("Orphan")), QStringList{"x"});
}

TEST_F(ComponentSetTest, ACycleOfBaseClassesIsReportedNotFollowed)
{
    // The reported chain begins at the first component met twice, so X -> Y -> Z -> Y is given as
    // Y -> Z -> Y without X. Names are spelled as the components declare them: a base written 'c'
    // is shown as C.
    const struct {
        const char *xml, *chain;
    } cases[] = {
        {"<set><component name='A' baseclass='B'/><component name='B' baseclass='A'/></set>",
         "A -> B -> A"},
        {"<set><component name='C' baseclass='c'/></set>", "C -> C"},
        {"<set><component name='X' baseclass='Y'/><component name='Y' baseclass='Z'/>"
         "<component name='Z' baseclass='Y'/></set>",
         "Y -> Z -> Y"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chain);
        // The same folder is rewritten for each row, so each load must fail on its own content and
        // leave nothing behind for the next.
        writeSet("Loop", "a.xml", c.xml);
        try {
            LoadComponentSet("Loop");
            // Reached just when the load returned normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains(c.chain)) << e.message().toStdString();
        }
        EXPECT_EQ(ComponentSetName(nullptr), "");
    }
}

TEST_F(ComponentSetTest, ABrokenFileFailsTheLoadAndCachesNothing)
{
    writeSet("Broken", "a.xml", "<set><component name='x'></set>");
    // Taken before the load, so the check at the end shows that the partly read set was freed too.
    const int live = LiveComponentSetCount();
    try {
        LoadComponentSet("Broken");
        ADD_FAILURE() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("a.xml")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("line 1")) << e.message().toStdString();
    }
    EXPECT_EQ(LiveComponentSetCount(), live);
}

TEST_F(ComponentSetTest, PagesShareOneCachedSetCountedByUse)
{
    writeSet("Shared", "a.xml", "<set><component name='x'/></set>");
    TComponentSet *first = LoadComponentSet("Shared");
    TComponentSet *second = LoadComponentSet("Shared");
    ASSERT_EQ(first, second);
    // The use count is kept as text among the set's own values, next to the load time.
    EXPECT_EQ(GetSetValue(first->Data(), "__refcount"), "2");
    EXPECT_FALSE(GetSetValue(first->Data(), "__loadtime").isEmpty());
    ReleaseComponentSet(first);
    EXPECT_EQ(GetSetValue(first->Data(), "__refcount"), "1");
    ReleaseComponentSet(second);
    // Reading through the pointer after the last release is valid here because the cache still
    // holds the set and its files have not changed.
    EXPECT_EQ(GetSetValue(first->Data(), "__refcount"), "0");
    EXPECT_EQ(ComponentSetName(first), "Shared") << "an unused set stays cached";
    EXPECT_EQ(LoadComponentSet("Shared"), first);
    ReleaseComponentSet(first);
}

TEST_F(ComponentSetTest, AChangedFileMakesTheNextLoadReadTheSetAgain)
{
    writeSet("Live", "a.xml", "<set><component name='old'/></set>");
    TComponentSet *oldSet = LoadComponentSet("Live");
    // Counted while the old set is in use, so the second load must bring it to one more.
    const int live = LiveComponentSetCount();
    writeSet("Live", "a.xml", "<set><component name='newer'/></set>");
    TComponentSet *newSet = LoadComponentSet("Live");
    // The old set has not been released yet, so its address can't have been reused and different
    // pointers do mean different sets.
    ASSERT_NE(newSet, oldSet);
    EXPECT_TRUE(newSet->Find("newer"));
    EXPECT_EQ(ComponentSetName(newSet), "Live");
    EXPECT_EQ(ComponentSetName(oldSet), "") << "the old set left the cache";
    EXPECT_TRUE(oldSet->Find("old")) << "the page using it keeps it";
    EXPECT_EQ(LiveComponentSetCount(), live + 1);
    // The old set has already left the cache, so its count reaching zero frees it at once, unlike
    // an unused set that is still cached.
    ReleaseComponentSet(oldSet);
    EXPECT_EQ(LiveComponentSetCount(), live) << "freed with its last use";

    // Only the time changed; then a new file in the folder.
    QFile f(path("sets/Live/a.xml"));
    // setFileTime needs an open file, and ReadWrite opens it without emptying it, so the content
    // stays the same.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // A minute ahead is far beyond the precision of file times, so the change can't be missed.
    ASSERT_TRUE(
        f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    f.close();
    TComponentSet *touched = LoadComponentSet("Live");
    EXPECT_NE(touched, newSet);
    // Released after the comparison above, for the same reason as before: a freed address could be
    // handed out again.
    ReleaseComponentSet(newSet);
    writeSet("Live", "b.xml", "<set><component name='more'/></set>");
    TComponentSet *grown = LoadComponentSet("Live");
    EXPECT_TRUE(grown->Find("more"));
    ReleaseComponentSet(touched);
    // Its last use ends but it stays in the cache, so the count taken next includes it.
    ReleaseComponentSet(grown);

    // A stale set nobody uses is freed when it leaves the cache.
    const int before = LiveComponentSetCount();
    writeSet("Live", "b.xml", "<set><component name='again'/></set>");
    TComponentSet *again = LoadComponentSet("Live");
    // One set was added and the unused stale one freed in the same load, so the number is
    // unchanged.
    EXPECT_EQ(LiveComponentSetCount(), before);
    ReleaseComponentSet(again);
}

} // namespace
