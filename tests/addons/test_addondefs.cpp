// Language add-on definitions and the template language: what a definition file gives, which
// files are read, and how templates expand into texts and argument lists.
#include "addons/AddonsLanguage.h"
#include "addons/addoncommand.h"
#include "addons/addonprotocol.h"
#include "core/filetypes.h"
#include "core/settings.h"
#include "testtools.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
// Checks the path from an add-on's XML to a command line, and then the reading of a debugger's
// replies. The fixture's define loads one XML text into a TPrLanguage the test owns, while
// LoadAddonsFrom fills the global list and the file-kind table, which TearDown empties again.
// Templates are expanded against a list of name=value variables, the add-on's parameters and the
// stored settings, either into one text or into an argument list. The AddonProtocol tests at the
// end need no fixture, since they work on plain strings.
class AddonDefs : public ::testing::Test, public TScratchFolder {
protected:
    void SetUp() override
    {
        // Set before InitSettings, so that the settings a test writes land in the temporary
        // folder.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        InitSettings();
    }
    void TearDown() override
    {
        qDeleteAll(AddonList());
        AddonList().clear();
        RegisterAddonKinds();
        // The handlers set by the tests capture their locals by reference, so none may outlive its
        // test.
        SetAddonAskHandler({});
        FinalizeSettings();
    }
    // Loads one definition given as text.
    std::unique_ptr<TPrLanguage> define(const QByteArray &xml)
    {
        write("one/def.xml", xml);
        auto l = std::make_unique<TPrLanguage>();
        // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a
        // value; after a failed load the caller still gets an object.
        EXPECT_TRUE(l->LoadDefinition(path("one/def.xml"))) << l->Error.toStdString();
        return l;
    }
    QTemporaryDir m_config;
};

TEST_F(AddonDefs, RootAttributesExtensionsAndCase)
{
    auto l = define(R"(<Addon Language="Lua" EXTENSIONS=".Lua||.LUAC|lua" casesensitive="TRUE"
        icon="icons/lua.png" typename="Lua script" namespaceseparator=".">
        <keywords>While If
        end</keywords></Addon>)");
    EXPECT_EQ(l->LanguageName, "Lua");
    // The list is split at "|", empty pieces are dropped and the rest lowered; "lua" without a dot
    // is kept as it stands, beside ".lua".
    EXPECT_EQ(l->Extensions, QStringList({".lua", ".luac", "lua"}));
    EXPECT_TRUE(l->CaseSensitive);
    EXPECT_EQ(l->Keywords, QStringList({"While", "If", "end"}));
    EXPECT_EQ(l->IconFile, "icons/lua.png");
    EXPECT_EQ(l->TypeName, "Lua script");
    EXPECT_EQ(l->NamespaceSeparator, ".");

    // None of these values switches case sensitivity on, and without it the keywords are stored in
    // lower case.
    for (const char *value : {"yes", "1", ""}) {
        SCOPED_TRACE(value);
        auto m = define(QByteArray("<a casesensitive=\"") + value
                        + "\"><keywords>While\tIf\r\nDo</keywords></a>");
        EXPECT_FALSE(m->CaseSensitive);
        EXPECT_EQ(m->Keywords, QStringList({"while", "if", "do"}));
    }
    auto empty = define("<nothing/>");
    EXPECT_TRUE(empty->Extensions.isEmpty());
    EXPECT_EQ(empty->ParamCount(), 0);
    EXPECT_THROW(empty->ParamAt(0), std::out_of_range);
}

TEST_F(AddonDefs, ChildElementsParametersTemplatesAndDebuggerSettings)
{
    auto l = define(R"(<a>
        <comment TYPES="ignored, the name is exact"/>
        <COMMENT types="C|Ansi|rem"/>
        <template extensions=".F90|.f">program x</template>
        <group><parameter name="out" description="Output" type="files" default="a;b"/></group>
        <parameter name="flags" type="bogus"/>
        <parameter name="dir" type="directory"/>
        <searchpath directories="/usr/include" reader="command" typename="integral"/>
        <searchpath/>
        <runcommand command="gdb %global.fullname%" Command="no"><prompt>(gdb) </prompt><run>continue</run></runcommand>
        <compilecommand>gfortran <b>-g</b></compilecommand>
        <compilecommand>gfortran -g %global.fullname%</compilecommand>
        </a>)");
    EXPECT_EQ(l->CommentTypes, "C|Ansi|rem");
    EXPECT_EQ(l->TemplateFor(".f90"), "program x");
    EXPECT_EQ(l->TemplateFor(".F"), "program x");
    EXPECT_EQ(l->TemplateFor(".lua"), "");
    // Parameters are found at any depth and numbered in document order: "out" inside the group
    // comes first.
    ASSERT_EQ(l->ParamCount(), 3);
    EXPECT_EQ(l->ParamAt(0)->ParamType, 2);
    EXPECT_EQ(l->ParamAt(0)->DefaultValue, "a;b");
    EXPECT_EQ(l->ParamAt(0)->Description, "Output");
    // An unknown type falls back to 0 and the parameter is kept.
    EXPECT_EQ(l->ParamAt(1)->ParamType, 0);
    EXPECT_EQ(l->ParamAt(2)->ParamType, 3);
    ASSERT_TRUE(l->SearchPaths);
    ASSERT_EQ(l->SearchPaths->size(), 2);
    EXPECT_EQ(l->SearchPaths->at(0)->ReaderKind, 1);
    EXPECT_EQ(l->SearchPaths->at(0)->TypeNaming, 0);
    // An empty searchpath still makes an entry; both kinds are then 2, the value for a missing
    // attribute.
    EXPECT_EQ(l->SearchPaths->at(1)->ReaderKind, 2);
    EXPECT_EQ(l->SearchPaths->at(1)->TypeNaming, 2);
    // Attribute names are exact here, so "Command" beside "command" does not replace it.
    EXPECT_EQ(l->RunTemplate, "gdb %global.fullname%");
    // Each child element becomes a name=text line. The blank at the end of the prompt has to
    // survive, as it is part of what the debugger prints.
    EXPECT_EQ(l->DebuggerSettings, QStringList({"prompt=(gdb) ", "run=continue"}));
    EXPECT_EQ(l->DebuggerSetting("prompt"), "(gdb) ");
    EXPECT_EQ(l->DebuggerSetting("stop"), "");
    // Of the two compilecommand elements, the one with plain text gives the template, not the one
    // with an element inside its text.
    EXPECT_EQ(l->CompileTemplate, "gfortran -g %global.fullname%");
}

TEST_F(AddonDefs, CompletorNodesParamsAndFunctions)
{
    auto l = define(R"(<a><completor><filereader>
        <function name="f" param0="a" param2="c"/>
        <function param0="a" param2="c"/>
        <Exec param0="x" param1="y"/>
        <function name="f" Test="second"/>
        <function name="f" param0="dup"/>
        <bogus namespace="open" global="TRUE" unitname="u" return="ignored">text</bogus>
        </filereader><other><read/></other></completor></a>)");
    ASSERT_TRUE(l->Readers);
    // The six elements inside filereader, the unknown one included; the read element under "other"
    // is not counted.
    ASSERT_EQ(l->Readers->size(), 6);
    const auto &r = *l->Readers;
    EXPECT_EQ(r[0]->Kind, 1);
    // Three attributes, so param0 to param2 are tried; the absent param1 leaves no empty entry.
    EXPECT_EQ(r[0]->Params, QStringList({"a", "c"}));
    EXPECT_EQ(r[1]->Params, QStringList({"a"})); // two attributes: only param0 and param1 tried
    EXPECT_EQ(r[2]->Kind, 7);
    EXPECT_EQ(r[2]->Params, QStringList({"x", "y"}));
    // The Test attribute wins over name when both are given.
    EXPECT_EQ(r[3]->Name, "second");
    EXPECT_EQ(r[5]->Kind, 0);
    EXPECT_EQ(r[5]->Namespace, 1);
    EXPECT_TRUE(r[5]->Global);
    EXPECT_EQ(r[5]->Name, "u");
    EXPECT_EQ(r[5]->Return, "text");
    EXPECT_EQ(r[5]->Language, l.get());
    EXPECT_EQ(l->Functions.keys(), QStringList({"f", "second"}));
    // The later "f" does not replace the first one, and the function without a name has no key at
    // all.
    EXPECT_EQ(l->Functions.value("f"), r[0]);
    EXPECT_EQ(ComNodeKind("ADDNODE"), 16);
}

TEST_F(AddonDefs, FolderLoadingOrderFilterAndMalformedFiles)
{
    write("q/b.xml", R"(<a language="B" extensions=".x|.y"/>)");
    write("q/a.XML", R"(<a language="A" extensions=".X"/>)");
    write("q/notes.xml.bak", R"(<a language="Bak" extensions=".z"/>)");
    write("q/broken.xml", "<a language=\"Broken\">\n<keywords>\n</a>");
    write("q/c.xml", R"(<a language="C" extensions=".z"/>)");
    LoadAddonsFrom(path("q"));
    QStringList names;
    for (const TPrLanguage *l : AddonList())
        names << l->LanguageName;
    // Ordered by file name, not by time of writing. "a.XML" is read despite its upper-case ending,
    // "notes.xml.bak" is not, and the broken file does not keep c.xml from loading.
    EXPECT_EQ(names, QStringList({"A", "B", "C"}));
    ASSERT_EQ(AddonLoadErrors().size(), 1);
    EXPECT_TRUE(AddonLoadErrors()[0].contains("broken.xml:3:"))
        << AddonLoadErrors()[0].toStdString();

    ASSERT_TRUE(FindLanguageAddon(".x"));
    EXPECT_EQ(FindLanguageAddon(".X")->LanguageName, "A");
    EXPECT_EQ(FindLanguageAddon(".y")->LanguageName, "B");
    EXPECT_EQ(FindLanguageAddon(".z")->LanguageName, "C");
    EXPECT_EQ(FindLanguageAddon(".none"), nullptr);
    // The file-kind table agrees: the first add-on loaded claims the shared extension.
    EXPECT_EQ(FileKinds().ForExtension(".x").Addon, "A");
    EXPECT_EQ(FileKinds().ForExtension(".y").Page, "addon");
}

// The host form of the template table: "/" separates folders and programs have no suffix.
TEST_F(AddonDefs, ExpandCommandTable)
{
    // In the first row the folder "/w/", the name "a" and the empty defext join to "/w/a". Where a
    // placeholder or literal cannot be finished, the result is the text made so far followed by
    // the whole template unchanged: "ab%global.x" with x=X gives "ab", then "X", then
    // "ab%global.x" again.
    struct Case {
        const char *name, *templ, *file, *expected;
    } cases[] = {
        {"compile line",
         "gcc %global.fullname% -o %global.fullname.extractdir+global.filename+global.defext%",
         "/w/a.c", "gcc /w/a.c -o /w/a"},
        {"double percent yields nothing", "100%% done", "/w/a", "100 done"},
        {"escaped apostrophe", R"(%'it\'s'%)", "/w/a", "it's"},
        {"escaped backslash", R"(%'a\\b'%)", "/w/a", R"(a\b)"},
        {"other escape kept", R"(%'a\nb'%)", "/w/a", R"(a\nb)"},
        {"file name to first dot", "%global.filename%", "/src/app.test.lua", "app"},
        {"leading dots kept", "%global.filename%", "/src/.hidden.lua", ".hidden"},
        {"missing variable", "%global.nosuchvar%x", "/w/a", "x"},
        {"empty", "", "/w/a", ""},
        {"literals joined", "%'a' 'b'+'c'%", "/w/a", "abc"},
        {"extractdir then literal", "%global.fullname.extractdir 'out'%", "/w/a.c", "/w/out"},
        {"extractname", "%global.fullname.extractname%", "/w/a.b.c", "/w/a"},
        {"separators", "%global.dirsep%%global.pathsep%", "/w/a", "/:"},
        {"unclosed placeholder repeats", "ab%global.x", "/w/a", "abXab%global.x"},
        {"unclosed literal keeps to last escape", R"(%'ab\\cd)", "/w/a", R"(ab\%'ab\\cd)"},
        {"unclosed literal without escape", "%'abcd", "/w/a", "%'abcd"},
        {"cmd without ask swallows the rest", "a%cmd.nothing% b", "/w/a", "aa%cmd.nothing% b"},
        {"keyword without dot skipped", "%global 'x'%", "/w/a", "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList vars{QStringLiteral("fullname=") + c.file, "x=X"};
        EXPECT_EQ(ExpandCommand(nullptr, c.templ, vars), QString::fromUtf8(c.expected));
        // The file name is worked out from fullname on use and does not enter the list, whereas
        // the separators and defext are added to the caller's list, even for an empty template.
        EXPECT_EQ(VariableValue(vars, "filename"), "");
        EXPECT_FALSE(vars.filter(QRegularExpression("^filename=")).size());
        EXPECT_EQ(VariableValue(vars, "dirsep"), "/");
        EXPECT_EQ(VariableValue(vars, "pathsep"), ":");
        EXPECT_TRUE(vars.contains("defext="));
    }
}

TEST_F(AddonDefs, ParametersTakeTheSettingThenTheDefault)
{
    auto l = define(R"(<a><parameter name="out" default="build"/><parameter name="none"/></a>)");
    QStringList vars{"fullname=/w/a.f90"};
    // A parameter without a default and one the add-on does not declare both expand to nothing.
    EXPECT_EQ(ExpandCommand(l.get(), "%param.out%|%param.none%|%param.absent%", vars), "build||");
    WriteSetting("out", "bin");
    EXPECT_EQ(ParamValue(l.get(), "out"), "bin");
    EXPECT_EQ(ExpandCommand(l.get(), "%param.out%", vars), "bin");
}

TEST_F(AddonDefs, AskConfirmedStoresCancelledEmptiesEverything)
{
    QStringList prompts;
    QString answer = "typed";
    bool confirm = true;
    SetAddonAskHandler([&](const QString &prompt, QString &value) {
        prompts << prompt + "=" + value;
        value = answer;
        return confirm;
    });
    const QString templ = "run %cmd.ask('target_key', 'target', 'main')% now";
    QStringList vars{"fullname=/w/a.lua"};
    EXPECT_EQ(ExpandCommand(nullptr, templ, vars), "run typed now");
    EXPECT_EQ(ReadSetting("target"), "typed");
    // The stored value becomes the preset next time.
    answer = "other";
    confirm = false;
    // A cancel empties the whole text, "run " and " now" included, so no half-filled command is
    // left to start.
    EXPECT_EQ(ExpandCommand(nullptr, templ, vars), "");
    EXPECT_EQ(ReadSetting("target"), "typed");
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_TRUE(prompts[1].endsWith("=typed"));
    EXPECT_TRUE(ExpandCommandArguments(nullptr, templ, vars).isEmpty());

    // A cancel ends the questions; what was confirmed before it stays stored.
    prompts.clear();
    int calls = 0;
    SetAddonAskHandler([&](const QString &, QString &value) {
        value = "v" + QString::number(calls);
        // The first call gives "v0" and confirms; the second offers "v1" but returns false, so s2
        // stays empty and the third question is never asked.
        return ++calls == 1;
    });
    EXPECT_EQ(ExpandCommand(nullptr,
                            "%cmd.ask('k','s1','')%%cmd.ask('k','s2','')%%cmd.ask('k','s3','')%",
                            vars),
              "");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(ReadSetting("s1"), "v0");
    EXPECT_EQ(ReadSetting("s2"), "");
}

// Values are data: a file name or parameter never adds an argument or a command.
TEST_F(AddonDefs, ArgumentsKeepEachValueInItsPlace)
{
    auto l = define(R"(<a><parameter name="flags" default="-O2 -o /etc/passwd; rm -rf ~"/></a>)");
    QStringList vars{"fullname=/w/my \"odd\" file; ls.f90"};
    const QStringList args = ExpandCommandArguments(
        l.get(),
        R"(gfortran  -g "%global.fullname%" %param.flags% -o %global.fullname.extractdir%"out dir/"%global.filename%)",
        vars);
    // Only blanks and quotes written in the template divide arguments: the double blank adds no
    // empty one, and the flags stay whole despite their blanks and semicolon. The last argument
    // joins "/w/", "out dir/" and the file name up to its first dot.
    EXPECT_EQ(args, QStringList({"gfortran", "-g", "/w/my \"odd\" file; ls.f90",
                                 "-O2 -o /etc/passwd; rm -rf ~", "-o",
                                 "/w/out dir/my \"odd\" file; ls"}));
    EXPECT_EQ(QProcess::splitCommand(JoinCommandLine(args)), args);
    // Hard cases for the round trip: lone and repeated quotes, a tab and a line break.
    // QProcess::splitCommand reads three quotes in a row as one literal quote.
    const QStringList nasty{"\"",     "\"\"",      "a\"",       "\"a b",
                            "x \" y", "\"\"\" \"", "tab\there", "line\nbreak"};
    EXPECT_EQ(QProcess::splitCommand(JoinCommandLine(nasty)), nasty);
}
} // namespace

// What a line of a debugger's output means; settings of a debugger whose marker is #at#.
TEST(AddonProtocol, LinesMarkersNumbersAndExit)
{
    using AddonProtocol::ClassifyLine;
    const QString prompt = "(dbg) ", next = "(dbg) ", other = "x";
    struct Case {
        const char *name, *line;
        const QString *next;
        bool haveFile;
        const char *hunt;
        bool passed, marker, lineStop, exit;
        const char *file;
        int number;
    } cases[] = {
        {"marker stop", "#at#main.lua:12", nullptr, false, "#at#", false, true, false, false,
         "main.lua", 12},
        {"dots leave the number", "#at#main.lua:1.234", nullptr, false, "#at#", false, true, false,
         false, "main.lua", 1234},
        {"marker without line is passed over, exit unread", "#at#main.lua END", &next, true, "#at#",
         true, false, false, false, "", 0},
        {"marker with a word for a line", "#at#main.lua:x", nullptr, false, "#at#", true, false,
         false, false, "", 0},
        {"number before the prompt", "  7   x = 1", &next, true, "#at#", false, false, true, false,
         "", 7},
        {"number behind the prompt", "(dbg) 8\tx = 2", &next, true, "#at#", false, false, true,
         false, "", 8},
        {"number inside a reply", "Deleted breakpoint 1 ", &next, true, "#at#", false, false, false,
         false, "", 0},
        {"number without a file yet", "7   x = 1", &next, false, "#at#", false, false, false, false,
         "", 0},
        {"number not before the prompt", "7   x = 1", &other, true, "#at#", false, false, false,
         false, "", 0},
        {"number as the last line", "7   x = 1", nullptr, true, "#at#", false, false, false, false,
         "", 0},
        {"no marker setting: only numbers", "12 #at#main.lua:3", &next, true, "", false, false,
         true, false, "", 12},
        {"exit in another case", "program END reached", nullptr, true, "#at#", false, false, false,
         true, "", 0},
        {"exit line with a number is no step", "process 12 end", &next, true, "#at#", false, false,
         false, true, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = ClassifyLine(c.line, c.next, c.hunt, prompt, "end", c.haveFile);
        EXPECT_EQ(m.PassedOver, c.passed);
        EXPECT_EQ(m.MarkerStop, c.marker);
        EXPECT_EQ(m.LineStop, c.lineStop);
        EXPECT_EQ(m.Exit, c.exit);
        EXPECT_EQ(m.File, c.file);
        // Line is compared only where a stop is expected; the 0 in the other rows is a filler.
        if (c.marker || c.lineStop) {
            EXPECT_EQ(m.Line, c.number);
        }
    }
    // Any text contains the empty string, so an empty exit setting has to be ruled out or the
    // first line would end the session.
    EXPECT_FALSE(ClassifyLine("anything", nullptr, "#at#", prompt, "", true).Exit);
}

TEST(AddonProtocol, CommandsAndTranscript)
{
    using namespace AddonProtocol;
    // Location drops the folder: "/w/a.lua" and 7 become "a.lua:7".
    EXPECT_EQ(Fill("break %", Location("/w/a.lua", 7)) + LineEnding("unix"), "break a.lua:7\n");
    EXPECT_EQ(LineEnding("dos"), "\r\n");
    // A missing setting counts as "dos"; only "unix" is shown to give a bare line feed.
    EXPECT_EQ(LineEnding(""), "\r\n");
    EXPECT_EQ(Fill("% and %", "x"), "x and x");
    // The whole name must match: "a=1" is no answer for "ab".
    EXPECT_EQ(Setting({"a=1", "ab=2", "b="}, "ab"), "2");
    EXPECT_EQ(Setting({"a=1"}, "c"), "");

    TTranscript t;
    // Output arrives in arbitrary pieces: "tw" and "o" join into one line, and so do the prompt
    // and the "3" after it. The line feed that ends "3" adds no line of its own; a second one
    // does, an empty line.
    t.Add("one\r\ntw");
    t.Add("o\n(dbg) ");
    t.Add("3\n");
    EXPECT_EQ(t.Lines(), QStringList({"one", "two", "(dbg) 3"}));
    t.Add("\n");
    EXPECT_EQ(t.Lines(), QStringList({"one", "two", "(dbg) 3", ""}));
}
