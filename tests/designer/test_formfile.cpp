// Form files: what reading builds, that writing gives the same file back (defaults left out,
// unknown properties, menu items and placeholders kept), and broken files reported.
#include "core/errors.h"
#include "designer/componentsets.h"
#include "designer/formfile.h"
#include "files/FileSystem.h"
#include "testtools.h"

#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(FIXTURES_DIR "/forms/");

// Each test gets its own document and file plugin. load() writes XML to form.vform in the scratch
// folder and reads it through ReadFormFile, so the tests compare three things: the tree in doc,
// the lists doc keeps of what went wrong, and the text that FormFileText or WriteFormFile gives
// back. The component sets folder is set outside the document, so SetUp points it at the fixture
// sets before any load and TearDown resets it.
class FormFileTest : public ::testing::Test, public TScratchFolder {
protected:
    void SetUp() override
    {
        SetComponentSetsFolder(kFixtures + "sets");
        doc.FileSystem = &fs;
    }
    void TearDown() override { SetComponentSetsFolder(QString()); }

    // A file that cannot be opened gives the same empty array as an empty file, which is why the
    // first test asserts that the sample is not empty before it uses it.
    QByteArray fixture(const QString &name)
    {
        QFile f(kFixtures + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads XML through the plugin, as a page does.
    void load(TFormDocument &into, const QByteArray &xml)
    {
        // Each load overwrites the same form.vform, so one document can be loaded repeatedly, and
        // error messages can be checked for that name.
        write("form.vform", xml);
        into.FileName = path("form.vform");
        ReadFormFile(into, into.FileName);
    }
    // Looks at direct children only, not deeper, and returns the first match or null; menu items
    // are not found here, since they are kept apart from Children.
    static TVisualInstance *child(TVisualInstance *x, const QString &name)
    {
        for (TVisualInstance *c : x->Children)
            if (c->DisplayName() == name)
                return c;
        return nullptr;
    }

    // Declared before doc, so it is destroyed after it: doc holds a pointer to this plugin.
    TFilePlugin fs;
    TFormDocument doc;
};

TEST_F(FormFileTest, ReadingBuildsTheTreeAndWritingGivesTheSameFile)
{
    const QByteArray sample = fixture("sample.vform");
    ASSERT_FALSE(sample.isEmpty());
    load(doc, sample);
    EXPECT_EQ(doc.SetName(), "Test Set");
    EXPECT_EQ(doc.OutputFolder, "out/");
    // Unknown types stand alone in the report, while unknown properties and events are written as
    // type, dot and name. They are no reading problem, so Problems stays empty below.
    EXPECT_EQ(doc.MissingReport, "The component set does not define these types, properties "
                                 "or events:\nGadget\nButton.glow\nButton.onhover\n");
    EXPECT_TRUE(doc.Problems.isEmpty()) << doc.Problems.join('\n').toStdString();

    TVisualInstance *root = doc.Root.get();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetProperty("title"), "Sample <form> & co");
    EXPECT_EQ(root->GetEventCode("onload"), "start();\n  more();");
    ASSERT_EQ(root->ChildCount(), 3);
    // Menu items hang on the property that holds them, so the two items here are not among the
    // three children counted above, though their Parent is the root all the same.
    const QList<TVisualInstance *> *menu = root->FindSubObjects("mainmenu");
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->size(), 2);
    EXPECT_EQ(menu->at(0)->GetProperty("caption"), "Open");
    EXPECT_EQ(menu->at(0)->Parent, root);
    EXPECT_FALSE(menu->at(0)->Control->Visible) << "menu items are not on the canvas";

    TVisualInstance *gadget = child(root, "");
    ASSERT_TRUE(gadget) << "a placeholder has no unique property to name it";
    EXPECT_EQ(gadget->Component->Name, "Gadget");
    EXPECT_EQ(gadget->Component->DisplayControl, dcPanel);
    EXPECT_FALSE(gadget->Control->Visible);
    EXPECT_EQ(gadget->GetProperty("size"), "3");
    ASSERT_EQ(gadget->ChildCount(), 1);
    EXPECT_FALSE(gadget->Children[0]->Control->Visible) << "inside a placeholder: hidden too";
    EXPECT_EQ(child(root, "ok")->Control->Left, 12);
    EXPECT_EQ(child(root, "box")->Control->Width, 200) << "50% of the form's 400";

    // The comparison is byte for byte, so it also proves that the unknown type, property and event
    // reported above were kept through reading and writing.
    WriteFormFile(doc, path("again.vform"));
    EXPECT_EQ(read("again.vform"), sample);
}

TEST_F(FormFileTest, DefaultsAreLeftOutUnlessItemsHangOnThem)
{
    // The properties checked as absent are set to values that count as their defaults, and emptied
    // event code counts as no event. The checks search the whole text, so they also cover the
    // other objects of the sample.
    load(doc, fixture("sample.vform"));
    TVisualInstance *ok = child(doc.Root.get(), "ok");
    ok->SetProperty("caption", "OK");
    ok->SetProperty("left", "0px");
    ok->SetEventCode("onclick", "");
    doc.Root->SetProperty("title", "Untitled");
    const QString text = QString::fromUtf8(FormFileText(doc));
    EXPECT_FALSE(text.contains("name=\"title\""));
    EXPECT_FALSE(text.contains("name=\"left\""));
    EXPECT_FALSE(text.contains("onclick"));
    EXPECT_TRUE(text.contains("<property name=\"mainmenu\"></property>"))
        << "a menu property is written while it has items";
    EXPECT_TRUE(text.contains("<property name=\"glow\"></property>"))
        << "a property the set does not know is written even when empty";
}

TEST_F(FormFileTest, TheSetNameIsWrittenUpToItsFirstDot)
{
    load(doc, fixture("sample.vform"));
    // Loading by name gives the very set the document already uses, so SetComponentSet sees no
    // change of set and keeps the form. Only the stored name differs: "Test Set.2" is written as
    // "Test Set".
    TComponentSet *set = LoadComponentSet("Test Set");
    ASSERT_EQ(set, doc.Set());
    doc.SetComponentSet(set, "Test Set.2");
    EXPECT_TRUE(doc.Root) << "the same set: the form stays";
    EXPECT_TRUE(FormFileText(doc).contains("componentset=\"Test Set\" urlout=\"out/\""));
}

TEST_F(FormFileTest, ValuesSurviveExactly)
{
    load(doc, fixture("sample.vform"));
    // Each value is one that XML tends to alter: blanks at the ends or alone, a carriage return
    // that parsers turn into a line feed unless it is escaped, markup characters and "]]>", and a
    // character outside the basic plane, which takes two QChars.
    const QStringList values = {"  padded  ", " ",
                                "\n",         "line\r\nbreak\r",
                                "tab\there",  "quote \" apostrophe ' ]]> <!-- -->",
                                "ünïcødé €",  "emoji \U0001F600"};
    TVisualInstance *ok = child(doc.Root.get(), "ok");
    for (int i = 0; i < values.size(); ++i)
        ok->Values.SetValue(QString("v%1").arg(i), values[i]);
    // Event code goes through the same escaping, here with markup characters and both kinds of
    // line end.
    ok->SetEventCode("onclick", "if (a < b && c > d) {\r\n}\n");
    WriteFormFile(doc, path("values.vform"));

    // A second document reads the file, so nothing compared below can come from the memory of the
    // first.
    TFormDocument back;
    back.FileSystem = &fs;
    ReadFormFile(back, path("values.vform"));
    TVisualInstance *okBack = child(back.Root.get(), "ok");
    ASSERT_TRUE(okBack);
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(okBack->GetProperty(QString("v%1").arg(i)), values[i]) << i;
    EXPECT_EQ(okBack->GetEventCode("onclick"), "if (a < b && c > d) {\r\n}\n");
}

TEST_F(FormFileTest, BrokenFilesAreReportedAndTheFormStays)
{
    // A good form is loaded first, so that every failed load has something to lose: its root and
    // its set are compared by pointer after each case.
    load(doc, fixture("sample.vform"));
    TVisualInstance *before = doc.Root.get();
    TComponentSet *set = doc.Set();
    // Three hundred objects are opened and none is closed.
    QByteArray deep = "<objects componentset='Test Set'>";
    for (int i = 0; i < 300; ++i)
        deep += "<object type='Panel'>";
    const struct {
        const char *name;
        // Held as a byte array because the binary case starts with a zero byte: its length of 4 is
        // passed explicitly, as the literal would otherwise end before its first byte.
        QByteArray xml;
        const char *message;
    } cases[] = {
        {"empty file", "", "is not a form file"},
        {"not XML", "this is text", "is not a form file"},
        {"cut short", "<objects componentset='Test Set'><object type='Form'>",
         "is not a form file"},
        {"binary", QByteArray("\x00\x01\xff\xfe", 4), "is not a form file"},
        {"no object", "<objects componentset='Test Set'/>", "holds no form"},
        {"first element not an object",
         "<objects componentset='Test Set'><thing/><object type='Form'/></objects>",
         "holds no form"},
        {"object without type", "<objects componentset='Test Set'><object/></objects>",
         "holds no form"},
        {"unknown set", "<objects componentset='Nope'><object type='Form'/></objects>",
         "Component set not found: Nope"},
        {"set outside the sets folder",
         "<objects componentset='../sets/Test_Set'><object type='Form'/></objects>",
         "Component set not found"},
        {"nested too deep", deep, "is not a form file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            load(doc, c.xml);
            ADD_FAILURE() << "no error";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
            // A message about a set that is not found starts with "Component" and need not name
            // the form; every other message must name the file that was read.
            EXPECT_TRUE(e.message().contains("form.vform") || c.message[0] == 'C')
                << e.message().toStdString();
        }
        // Pointer equality means that the old tree itself stayed, not that an equal one was built
        // again.
        EXPECT_EQ(doc.Root.get(), before);
        EXPECT_EQ(doc.Set(), set);
    }
    // The one use left is that of doc. Several cases name the same set and fail after that, so a
    // load that kept its use would raise the count above 1.
    EXPECT_EQ(GetSetValue(set->Data(), "__refcount"), "1") << "failed loads give their use back";

    // Deep, but within what the element reader takes: the form's own bound reports it.
    QByteArray objects = "<objects componentset='Test Set'><object type='Form'>";
    // The form and 120 panels make 121 open objects, hence the 121 closing tags below: the XML is
    // well formed and only its depth can be refused.
    for (int i = 0; i < 120; ++i)
        objects += "<object type='Panel'>";
    try {
        load(doc, objects + QByteArray("</object>").repeated(121) + "</objects>");
        ADD_FAILURE() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("levels deep")) << e.message().toStdString();
    }

    // A new document has no set of its own yet, and the file names none either.
    TFormDocument fresh;
    fresh.FileSystem = &fs;
    try {
        load(fresh, "<objects><object type='Form'/></objects>");
        ADD_FAILURE() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("names no component set")) << e.message().toStdString();
    }
}

TEST_F(FormFileTest, RefusedValuesAndBrokenFontsAreReportedAndFontsKept)
{
    load(doc, R"(<objects componentset="Test Set"><object type="Form">
<property name="font">Arial</property>
<object type="Button"><property name="name">a</property><property name="count">many</property></object>
<object type="Button"><property name="name">a</property></object>
</object></objects>)");
    // Problems come in file order and do not stop the load: the font of the form, the count of the
    // first button, then the name that the second button repeats.
    ASSERT_EQ(doc.Problems.size(), 3) << doc.Problems.join('\n').toStdString();
    EXPECT_TRUE(doc.Problems[0].startsWith("Form.font: Arial is not a valid font"));
    EXPECT_TRUE(doc.Problems[1].startsWith("Button.count: many is not a valid whole number"));
    EXPECT_TRUE(doc.Problems[2].startsWith("Button.name: The value a is already used"));
    // A font that is refused is still stored as it was read, so saving the form does not lose it.
    EXPECT_EQ(doc.Root->GetProperty("font"), "Arial");
    EXPECT_TRUE(FormFileText(doc).contains("<property name=\"font\">Arial</property>"));
    EXPECT_TRUE(doc.MissingReport.isEmpty());
}

// Found by fuzzing: a misspelt case once stored an unchecked value under the property's name,
// which the next read refused.
TEST_F(FormFileTest, APropertyNameInAnotherCaseIsCheckedAsThatProperty)
{
    // LEFT is checked as left, so 12sx is refused and becomes the one problem. Top passes as top
    // and is written in the spelling of the set.
    load(doc, "<objects componentset='Test Set'><object type='Form'><object type='Button'>"
              "<property name='name'>b</property><property name='LEFT'>12sx</property>"
              "<property name='Top'>5px</property></object></object></objects>");
    EXPECT_EQ(doc.Problems.size(), 1);
    EXPECT_TRUE(doc.MissingReport.contains("Button.LEFT")) << doc.MissingReport.toStdString();
    const QByteArray written = FormFileText(doc);
    EXPECT_FALSE(written.contains("12sx"));
    EXPECT_TRUE(written.contains("<property name=\"top\">5px</property>"));
    TFormDocument again;
    again.FileSystem = &fs;
    // A second round must change nothing: the written text already has the set's spelling and
    // holds no refused value.
    load(again, written);
    EXPECT_EQ(FormFileText(again), written);
}

// Found by fuzzing: a root type with a dot was read as a menu item of nothing and written
// back as an empty type, which no reader takes.
TEST_F(FormFileTest, ARootTypeWithADotIsAMissingComponentNotAnItem)
{
    load(doc, "<objects componentset='Test Set'><object type='Form.'>"
              "<object type='menu.'/></object></objects>");
    EXPECT_EQ(doc.Root->Component->Name, "Form.");
    // The line breaks on both sides make this match a whole entry of the report, not the start of
    // a longer name such as "Form.x".
    EXPECT_TRUE(doc.MissingReport.contains("\nForm.\n")) << doc.MissingReport.toStdString();
    const QByteArray written = FormFileText(doc);
    EXPECT_TRUE(written.contains("<object type=\"Form.\">")) << written.toStdString();
    EXPECT_TRUE(written.contains("<object type=\"menu.\"/>")) << written.toStdString();
    TFormDocument again;
    again.FileSystem = &fs;
    load(again, written);
    EXPECT_EQ(FormFileText(again), written);
}

TEST_F(FormFileTest, AValueXmlCannotHoldStopsTheSaveBeforeAnyWrite)
{
    load(doc, fixture("sample.vform"));
    write("kept.vform", "old");
    // U+0007 is a control character that XML 1.0 cannot hold even as a character reference, so
    // escaping is no way out and the save has to fail.
    child(doc.Root.get(), "ok")->SetProperty("caption", QString("bell\x07"));
    try {
        WriteFormFile(doc, path("kept.vform"));
        ADD_FAILURE() << "no error";
    } catch (const VelmoraError &e) {
        EXPECT_TRUE(e.message().contains("ok property caption")) << e.message().toStdString();
    }
    // The old content is still there, so the text is built and checked in full before the target
    // file is opened for writing.
    EXPECT_EQ(read("kept.vform"), "old");
}

TEST_F(FormFileTest, ReadingAnotherFormReplacesTheOldOne)
{
    load(doc, fixture("sample.vform"));
    // The sample left three children, the output folder out/ and a report of missing names. This
    // form has none of them, so anything that survives below was not reset by the read.
    load(doc, "<objects componentset='Test Set' urlout=''><object type='Form'>"
              "<property name='name'>second</property></object></objects>");
    EXPECT_EQ(doc.Root->DisplayName(), "second");
    EXPECT_EQ(doc.Root->ChildCount(), 0);
    EXPECT_EQ(doc.OutputFolder, "");
    EXPECT_TRUE(doc.MissingReport.isEmpty());
}

} // namespace
