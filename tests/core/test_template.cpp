// The template language: every construct over a small form built in code, as a table of
// template -> text, then file directives, event positions, failures and the limits.
#include "core/errors.h"
#include "core/templateexpand.h"
#include "designer/formtools.h"

#include <gtest/gtest.h>

namespace {

// A root "Form" with three "Button" children (the second without a caption) and a menu.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = b.component("Form", dcPanel, true);
        // The components are described first and the instances placed afterwards, so every
        // property, event and template the tests read has its definition before an instance uses
        // it. Values left at their defaults matter as well: width stays 300 and count stays 5
        // because no test sets them.
        TSetBuilder::prop(form, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(form, "caption", ptString, ckSetLabel);
        TSetBuilder::prop(form, "text", ptMultiline);
        TSetBuilder::prop(form, "width", ptInteger, ckSetWidth, "300");
        TSetBuilder::prop(form, "visible", ptBoolean, ckNone, "true");
        TSetBuilder::prop(form, "count", ptInteger, ckNone, "5");
        // No test sets kind, so the value "x" expected of it comes from the first entry of the
        // list "x|y".
        TSetBuilder::prop(form, "kind", ptEnum, ckNone, "", "x|y");
        TSetBuilder::prop(form, "color", ptColor);
        TSetBuilder::prop(form, "font", ptFont);
        TSetBuilder::prop(form, "styles", ptSet, ckNone, "", "a|b|c");
        TSetBuilder::prop(form, "menu", ptMenu);
        // The handler template wraps the event's own code, so the code "init();" expands to
        // "load{init();}". The Button's handler puts the instance name in front instead, which
        // shows whose code was expanded.
        TSetBuilder::event(form, "onload", {{"handler", "load{%this.onload%}"}});
        TSetBuilder::declare(form, "decl", "[%this.name%]");

        button = b.component("Button");
        TSetBuilder::prop(button, "name", ptString, ckNone, "", "", true);
        TSetBuilder::prop(button, "caption", ptString, ckSetLabel);
        TSetBuilder::prop(button, "left", ptHtmlCoord, ckSetLeft, "0px");
        TSetBuilder::event(button, "onclick", {{"handler", "%this.name%{%this.onclick%}"}});
        TSetBuilder::declare(button, "decl", "%this.caption%");
        TSetBuilder::declare(button, "code", "<%this.onclick%>");

        item = b.component("Item");
        TSetBuilder::prop(item, "label", ptString);
        TSetBuilder::declare(item, "decl", "(%this.label%)");

        root.reset(place(form, nullptr));
        root->SetProperty("name", "Main");
        // The blank and the line break are there for the conversion to html, which must turn them
        // into a non-breaking space and a br tag. The text property below holds a line break and
        // quotes for the conversion to a C++ string.
        root->SetProperty("caption", "a b\nc");
        root->SetProperty("text", "x\n\"y\"");
        // The empty caption in the middle gives a child whose decl expands to nothing. With the
        // separator ", " the three children must give "First, Third" and not "First, , Third".
        const char *captions[] = {"First", "", "Third"};
        for (const char *caption : captions) {
            TVisualInstance *x = place(button, root.get());
            x->SetProperty("caption", caption);
        }
        for (const char *label : {"Open", "Quit"}) {
            // Menu items go into the sub-object list of the menu property and not among the
            // children, which is why list_children gives "FirstThird" without them. Appending sets
            // no parent here, so the link to the root is made by a separate call.
            auto *i = new TVisualInstance(item);
            i->SetProperty("label", label);
            root->GetSubObjects("menu").append(i);
            i->SetParentLink(root.get());
        }
    }

    // Without an instance the text is expanded for the root. Each call gets the same files and
    // positions tables, so a test that expands twice and looks at one of them has to mind what the
    // first call left there.
    QString expand(const QString &text, TVisualInstance *self = nullptr)
    {
        return Expand(self ? self : root.get(), text, variables, &files, &positions);
    }
    TVisualInstance *child(int i) { return root->Children[i]; }

    // Declared before root and so destroyed after it: the instances go first, then the builder
    // whose components they were made from.
    TSetBuilder b;
    TVisualComponent *form = nullptr, *button = nullptr, *item = nullptr;
    std::unique_ptr<TVisualInstance> root;
    // Entries are written name=value. The table of cases asks for FileName while the entry says
    // filename, so the lookup has to ignore case.
    QStringList variables{"filename=MyForm", "encoding=utf-8"};
    TNameValueTable files;
    TEventPositions positions;
};

TEST_F(TemplateTest, TemplatesExpandAsTheLanguageSays)
{
    // 255 sets only the lowest byte, which is red: FF0000 in html and 255,0,0 as rgb.
    root->SetProperty("color", "255");
    // Dashes separate the parts of a font, and the quotes keep the minus of -13 from counting as
    // one. The cases read 10 as the height, Arial as the family, -13 as the size, B as bold and
    // the leading 0 as the colour 000000.
    root->SetProperty("font", "0-10-Arial-\"-13\"-B");
    // Each member of a|b|c has its own place and b is left empty. Joined by " + " this gives "a +
    // c", while a conversion the language does not know leaves the stored "a||c".
    root->SetProperty("styles", "a||c");
    root->SetEventCode("onload", "init();");
    child(0)->SetEventCode("onclick", "go();");
    // All rows run against the state set above, so a value changed there changes the expected text
    // of several rows. The first column only names the row in a failure message.
    const struct {
        const char *name, *tmpl, *expected;
    } cases[] = {
        {"plain text and %% stay", "Hello %'world'%%%", "Hello world%"},
        {"a %% inside text", "100%% sure", "100% sure"},
        {"an expression without its closing % ends with the template", "a%'b'", "ab"},
        {"an unclosed quote drops its text and ends the expression", "a%'bc% d", "a"},
        {"a % inside quotes is text", "%'50%'%", "50%"},
        {"quote escapes: \\' and \\\\; other backslashes stay", R"(%'it\'s \\ \n'%)",
         R"(it's \ \n)"},
        {"quoted texts keep line breaks", "%'a\nb'%", "a\nb"},
        {"words that are no keywords and punctuation produce nothing", "%'a' plus; 'b'%", "ab"},
        {"blanks between a keyword and its dot", "%this .\tname%", "Main"},
        {"a keyword without its dot produces nothing", "%this name%", ""},
        {"keywords need no word boundary", "%xthis.name%", "Main"},
        {"string to html", "%this.caption.tohtml%", "a&nbsp;b<br>\nc"},
        {"string to a C++ string", "%this.text.tocppstr%", "\"x\\n\"+\n\"\\\"y\\\"\""},
        {"a string without conversion", "%this.caption%", "a b\nc"},
        {"an unknown conversion gives nothing", "%this.caption.upper%", ""},
        {"to a Java property name", "%this.name.tojavaproperty%", "Main"},
        {"parent of the root is the root", "%parent.name%", "Main"},
        {"global variables by name in any case", "%global.FileName%-%global.none%", "MyForm-"},
        {"if takes the second argument when the first is not empty",
         "%if(this.visible=='true','shown','hidden')%", "shown"},
        {"if takes the third when the first is empty", "%if(global.none,'a','b')%", "b"},
        {"nested if with quoted commas", "%if(this.name,if(global.none,'a,b','c,d'),'e')%", "c,d"},
        {"div in a branch of if", "%if('','x',div('7em','2'))%", "3em"},
        {"div keeps the rest of the first operand", "%div('100px','3')%", "33px"},
        {"div of computed operands", "%div(this.width,'7')%", "42"},
        {"== is TRUE for equal sides", "%this.name=='Main'%", "TRUE"},
        {"== is empty for different sides", "%this.name=='main'%", ""},
        {"!= is TRUE for different sides", "%this.name!='x'%", "TRUE"},
        {"== against nothing", "%global.none==%", "TRUE"},
        {"a % ends an unclosed if and its expression", "%if(this.name,'x'% tail", "x tail"},
        {"integers are used as they are and a dot after them is text", "%this.count.x%", "5"},
        {"enum values as they are", "%this.kind%", "x"},
        {"colours to html: red is the lowest byte", "%this.color.tohtml%", "FF0000"},
        {"colours to rgb", "%this.color.torgb%", "255,0,0"},
        {"colours without conversion", "%this.color%", "255"},
        {"font size is the stored pixel height", "%this.font.size%", "-13"},
        {"font height is the point size", "%this.font.height%", "10"},
        {"font family", "%this.font.family%", "Arial"},
        {"font styles", "%this.font.isbold%/%this.font.isitalic%", "TRUE/"},
        {"font colour, converted further", "%this.font.color.tohtml%", "000000"},
        {"sets joined by a delimiter expression", "%this.styles.delimiter(' + ')%", "a + c"},
        {"sets with another conversion as they are", "%this.styles.other%", "a||c"},
        {"list_children over every child", "%this.list_children.decl%", "FirstThird"},
        {"list_children_sep leaves empty expansions out", "%this.list_children_sep(', ').decl%",
         "First, Third"},
        {"a template the children lack gives nothing", "%this.list_children.none%", ""},
        {"declare expands the instance's own template", "%this.declare.decl%", "[Main]"},
        {"menu items through list_menus", "%this.menu.list_menus.decl%", "(Open)(Quit)"},
        {"a menu without list_menus gives nothing", "%this.menu%", ""},
        {"event code as a string", "%this.onload%", "init();"},
        {"list_events: own events, then the children's", "%this.list_events.handler%",
         "load{init();}Button{go();}"},
        {"file directives produce nothing", "%fileext='.x'%", ""},
        {"file without ext produces nothing", "%file x%", ""},
        {"unknown members give nothing", "%this.nothing%%form.nothing%", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expand(QString::fromUtf8(c.tmpl)), QString::fromUtf8(c.expected));
    }
}

TEST_F(TemplateTest, ChildrenReachTheirParentAndTheForm)
{
    // The children sit directly below the root, so parent and form lead to the same instance,
    // Main. The third child is asked because its name, Button2, differs from the component's name.
    EXPECT_EQ(expand("%parent.name%/%form.name%/%this.name%", child(2)), "Main/Main/Button2");
}

TEST_F(TemplateTest, TopixelsMeasuresPercentagesAgainstTheParentsWidth)
{
    // Percentages are taken of the form's width of 300 and the fraction is dropped: 12.5% is 37.5
    // and gives 37. A number needs the unit px in lower case, so "12" and "12PX" give nothing. The
    // last row fixes the result for a number whose product with 300 does not fit in 64 bits.
    const struct {
        const char *value, *expected;
    } cases[] = {{"50%", "150"},  {"12px", "12"},  {"12PX", ""},
                 {"33%", "99"},   {"-33%", "-99"}, {"12", ""},
                 {"12.5%", "37"}, {"x%", ""},      {"9223372036854775807%", "9200000000000000000"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        child(0)->Values.SetValue("left", c.value);
        EXPECT_EQ(expand("%this.left.topixels%", child(0)), c.expected);
    }
}

TEST_F(TemplateTest, FontHeightsOfAnyNumberReadAsTheirSize)
{
    // The second part is the smallest signed 64-bit number. Its size without the sign is one more
    // than the largest such number, so simply negating it in 64 bits would overflow.
    root->Values.SetValue("font", "0-\"-9223372036854775808\"-Arial-1-B");
    EXPECT_EQ(expand("%this.font.height%"), "9223372036854775808");
}

TEST_F(TemplateTest, FileDirectivesCutTheOutputAtTheirPositions)
{
    // Each key is the length of the output at the point of the directive. The first stands before
    // any text, at 0, and the second after "<p>", at 3. The directives themselves add nothing to
    // the text.
    EXPECT_EQ(expand("%fileext='.html'%<p>%fileext = '.css'%p{}"), "<p>p{}");
    EXPECT_EQ(files.ToStrings(), (QStringList{"0=.html", "3=.css"}));

    // Both branches of an if take effect; at one position the later one wins.
    files.Clear();
    // The condition holds, since the root has a name, yet the directive in the other branch is
    // carried out too. Both stand after "ab", at position 2, so .c replaces .b.
    expand("%fileext='.a'%ab%if(this.name,fileext='.b',fileext='.c')%");
    EXPECT_EQ(files.ToStrings(), (QStringList{"0=.a", "2=.c"}));
}

TEST_F(TemplateTest, EventPositionsPointAtTheCodeThroughNestingAndSeparators)
{
    // The template belongs to the component, so this one change applies to all three children. It
    // puts the code directly after the caption, where a wrong offset shows at once.
    button->Declarations.SetValue("decl", "%this.caption%%this.onclick%");
    child(0)->SetEventCode("onclick", "one();");
    child(1)->SetEventCode("onclick", "two();");
    child(2)->SetEventCode("onclick", "three();");
    // "<First" is 6 characters long, so the first code starts at 6 and ends at 12. The separator
    // of 2 characters puts the second at 14, since its caption is empty. That one ends at 20, and
    // the separator and "Third" put the last at 27.
    const QString text = expand("<%this.list_children_sep(';\n').decl%>%if('',this.onload,'')%|");
    ASSERT_EQ(text, "<Firstone();;\ntwo();;\nThirdthree();>|");
    QStringList got;
    for (const TEventPosition &p : positions) {
        // An entry reads start:length:event. Cutting that range out of the finished text must give
        // back the code of the object in the entry, which ties position, length and object
        // together. Entries of length 0 have nothing to cut out.
        const QStringList f = p.Text.split(':');
        got << p.Text;
        if (f[1].toInt() > 0) {
            EXPECT_EQ(text.mid(f[0].toInt(), f[1].toInt()), p.Object->GetEventCode(f[2]))
                << p.Text.toStdString();
        }
    }
    // The unused branch of the if is recorded all the same.
    EXPECT_EQ(got, (QStringList{"6:6:onclick", "14:6:onclick", "27:8:onclick", "36:0:onload"}));
    // The object kept is the child that owns the event, although the expansion was started on the
    // root.
    EXPECT_EQ(positions[1].Object, child(1));
}

TEST_F(TemplateTest, PositionsCountFromTheStartPosition)
{
    child(0)->SetEventCode("onclick", "x");
    // The start position is added to the offset in this text: 100 plus the 2 characters of "ab"
    // gives 102. No table for file directives is passed, and the event is recorded all the same.
    Expand(child(0), "ab%this.onclick%", variables, nullptr, &positions, 100);
    ASSERT_EQ(positions.size(), 1);
    EXPECT_EQ(positions[0].Text, "102:1:onclick");
}

TEST_F(TemplateTest, DivThatCannotBeComputedFailsWithAMessage)
{
    // In turn: a first operand without a number, a divisor of zero, a divisor that is no number, a
    // number too large for 64 bits, and a missing second operand.
    for (const char *tmpl : {"%div('px','2')%", "%div('5','0')%", "%div('5','x')%",
                             "%div('99999999999999999999999','2')%", "%div('5'%"}) {
        SCOPED_TRACE(tmpl);
        // Caught by hand and not with EXPECT_THROW because the message has to name div. A template
        // that raises nothing is recorded as a failure and the loop goes on with the next.
        try {
            expand(tmpl);
            ADD_FAILURE() << "no error";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains("div")) << e.message().toStdString();
        }
    }
}

// A template that calls itself ends with a message, neither a crash nor a hang.
TEST_F(TemplateTest, TemplatesThatCallThemselvesStopAtTheLimits)
{
    // The limits hold for the whole program, so they are kept here and put back at the end;
    // otherwise later tests would run with these small ones. The checks between are EXPECT and not
    // ASSERT, so a failing one does not leave the test before that.
    const TExpandLimits saved = ExpandLimits();
    SetExpandLimits({50, 200000, 1 << 20});
    form->Declarations.SetValue("loop", "x%this.declare.loop%");
    EXPECT_THROW(expand("%this.declare.loop%"), VelmoraError);
    // Each level twice the one below: shallow, but a million expansions.
    for (int i = 0; i < 20; ++i)
        form->Declarations.SetValue(QString("d%1").arg(i),
                                    QString("%this.declare.d%1%%this.declare.d%1%").arg(i + 1));
    // The last level calls nothing, so the chain does end by itself, after 2 to the power of 20,
    // or 1048576, expansions of d20. Only 20 levels deep, it stays below the first limit of 100
    // set next and has to be stopped by the second, 200000.
    form->Declarations.SetValue("d20", "x");
    SetExpandLimits({100, 200000, 1 << 20});
    EXPECT_THROW(expand("%this.declare.d0%"), VelmoraError);
    // One expansion gives 20 characters and 60 of them give 1200, more than the third limit of
    // 1000. The nesting is shallow and the second limit is set out of reach, so only the amount of
    // text can end this one.
    form->Declarations.SetValue("big", "%'0123456789'%%'0123456789'%");
    SetExpandLimits({50, 200000000, 1000});
    EXPECT_THROW(expand(QString("%this.declare.big%").repeated(60)), VelmoraError);
    SetExpandLimits(saved);
}

TEST_F(TemplateTest, NoInstanceGivesEmptyMembers)
{
    // Members of a missing instance and the list of its children come out empty and raise nothing,
    // while global variables do not depend on an instance and still expand.
    EXPECT_EQ(Expand(nullptr, "a%this.name%%this.list_children.decl%%global.filename%b", variables),
              "aMyFormb");
}

} // namespace
