// Generation from a form file: the files written next to it, their encoding, names that must
// stay in the output folder, deletion, marks and tracing event code back.
#include "core/errors.h"
#include "designer/componentsets.h"
#include "designer/formgen.h"
#include "files/FileSystem.h"
#include "testtools.h"
#include "toolchain/syntaxhighlighter.h"

#include <gtest/gtest.h>

namespace {

const QString kFixtures = QStringLiteral(FIXTURES_DIR "/forms/");

const char *const kSampleText = "form Main \"Sample <form> & co\"\n"
                                "button ok \"OK\"\n"
                                "panel box [\n"
                                "button cancel \"Cancel\"\n"
                                "]\n"
                                "on load {\n"
                                "start();\n"
                                "  more();\n"
                                "}\n"
                                "on ok click {\n"
                                "accept();\n"
                                "}\n";

// The sample is copied to forms/ inside the scratch folder, one level down, so that a file
// escaping from the form's folder would land where exists() can still look for it. Tests change
// the document or its template, generate, and then read the files back.
class FormGenTest : public ::testing::Test, public TScratchFolder {
protected:
    void SetUp() override
    {
        SetComponentSetsFolder(kFixtures + "sets");
        doc.FileSystem = &fs;
        QFile f(kFixtures + "sample.vform");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        write("forms/sample.vform", f.readAll());
        doc.FileName = path("forms/sample.vform");
        ReadFormFile(doc, doc.FileName);
        // Saved before a test can change it, since TearDown needs the original text.
        m_default = declarations().Value("default");
    }
    // The set is cached for every test of the binary: a changed template goes back.
    void TearDown() override
    {
        // Goes through the component of doc's root, so it must run while the form is still loaded.
        declarations().SetValue("default", m_default);
        SetComponentSetsFolder(QString());
    }
    // A reference into the component that the cached set shares, not a copy: what setDefault
    // writes is seen by every form using that set.
    TNameValueTable &declarations() { return doc.Root->Component->Declarations; }
    void setDefault(const QString &tmpl) { declarations().SetValue("default", tmpl); }

    TVisualInstance *child(const QString &name)
    {
        for (TVisualInstance *c : doc.Root->Children)
            if (c->DisplayName() == name)
                return c;
        return nullptr;
    }
    TFilePlugin fs;
    TFormDocument doc;

private:
    QString m_default;
};

TEST_F(FormGenTest, FilesAreCutAtTheirDirectivesAndWrittenInTheOutputFolder)
{
    const QStringList written = WriteGeneratedFiles(doc);
    EXPECT_EQ(written, (QStringList{path("forms/out/sample.txt"), path("forms/out/sample.lst")}));
    EXPECT_EQ(read("forms/out/sample.txt"), kSampleText);
    EXPECT_EQ(read("forms/out/sample.lst"), "menu Open\nmenu Item\n");
    EXPECT_EQ(GetBrowserFileName(doc), path("forms/out/sample.txt"));

    // Written again over the old files; an empty output folder means the form's own.
    child("ok")->SetProperty("caption", "Yes");
    // With no folder the file lands beside the form, in forms/.
    doc.OutputFolder = "";
    WriteGeneratedFiles(doc);
    EXPECT_TRUE(read("forms/sample.txt").contains("button ok \"Yes\""));
    // Backslashes count as separators, so this is a/b/../c, which comes down to a/c. A step up is
    // accepted as long as the path stays inside the form's folder.
    doc.OutputFolder = "a\\b/../c/";
    EXPECT_EQ(WriteGeneratedFiles(doc).first(), path("forms/a/c/sample.txt"));
}

TEST_F(FormGenTest, AFormWithoutFileDirectivesWritesNothing)
{
    // Without a directive the text belongs to no file, so not even the output folder is created,
    // and the browser falls back to the form file.
    setDefault("just text");
    EXPECT_TRUE(WriteGeneratedFiles(doc).isEmpty());
    EXPECT_FALSE(exists("forms/out"));
    EXPECT_EQ(GetBrowserFileName(doc), doc.FileName);
}

TEST_F(FormGenTest, FilesAreWrittenInTheFileSystemsEncoding)
{
    // In this encoding é is the single byte E9, which the check below looks for in the raw file.
    fs.Encoding = "iso-8859-1";
    child("ok")->SetProperty("caption", "café");
    WriteGeneratedFiles(doc);
    EXPECT_TRUE(read("forms/out/sample.txt").contains("button ok \"caf\xe9\""));

    // One file that cannot be encoded: none is written, the old ones stay.
    write("forms/out/sample.lst", "old list");
    // The euro sign does not exist in iso-8859-1. The caption goes to sample.lst, the second file,
    // so the failure comes after the first file has been encoded without trouble.
    doc.Root->FindSubObjects("mainmenu")->first()->SetProperty("caption", "€uro");
    EXPECT_THROW(WriteGeneratedFiles(doc), VelmoraError);
    EXPECT_EQ(read("forms/out/sample.lst"), "old list");
    EXPECT_TRUE(read("forms/out/sample.txt").contains("caf\xe9"));
}

TEST_F(FormGenTest, GeneratedFilesStayInsideTheFormsFolder)
{
    // Covers steps up, absolute paths, a drive letter and a control character. For example,
    // a/../../b enters a, returns to forms/ and then leaves it, ending at b in the scratch folder,
    // which is checked below.
    for (const char *folder :
         {"../elsewhere", "/tmp/x", "a/../../b", "..\\..\\b", "C:\\x", "out/\x01"}) {
        SCOPED_TRACE(folder);
        doc.OutputFolder = folder;
        try {
            WriteGeneratedFiles(doc);
            ADD_FAILURE() << "no error";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains("not inside the form's folder"))
                << e.message().toStdString();
        }
    }
    EXPECT_FALSE(exists("elsewhere"));
    EXPECT_FALSE(exists("b"));

    for (const char *ending : {"/../../evil.txt", "\\evil", ".vform", "x\ny"}) {
        SCOPED_TRACE(ending);
        // The ending is added to the form's base name, so .vform with no output folder names
        // forms/sample.vform, the form itself. The other endings are tried in out.
        doc.OutputFolder = QString(ending) == ".vform" ? "" : "out";
        // The first file has a good name and only the second a bad one, so a missing sample.txt
        // proves that all names are checked before the first write.
        setDefault(QString("%fileext='.txt'%a%fileext='") + ending + "'%b");
        EXPECT_THROW(WriteGeneratedFiles(doc), VelmoraError);
        EXPECT_FALSE(exists("forms/out/sample.txt")) << "nothing is written";
    }
    EXPECT_FALSE(exists("evil.txt"));
    EXPECT_EQ(read("forms/sample.vform").left(5), "<?xml") << "the form is never replaced";
}

TEST_F(FormGenTest, AFailingTemplateWritesNothing)
{
    // The division by zero comes after the directive, when a file has already been started.
    // WriteGeneratedFiles passes the error on, while GetBrowserFileName answers with the form file
    // instead of throwing.
    setDefault("%fileext='.txt'%%div('1','0')%");
    EXPECT_THROW(WriteGeneratedFiles(doc), VelmoraError);
    EXPECT_FALSE(exists("forms/out"));
    EXPECT_EQ(GetBrowserFileName(doc), doc.FileName);
}

TEST_F(FormGenTest, DeleteGeneratedFilesRemovesWhatTheFormGenerates)
{
    WriteGeneratedFiles(doc);
    // Lies in the same folder as the generated files, so it survives only if deletion goes by file
    // name and does not clear the folder.
    write("forms/out/other.txt", "not generated");
    DeleteGeneratedFiles(doc);
    EXPECT_FALSE(exists("forms/out/sample.txt"));
    EXPECT_FALSE(exists("forms/out/sample.lst"));
    EXPECT_TRUE(exists("forms/out/other.txt"));
}

// Checks nothing and only notes the file names it is asked to clear, in the order of the calls.
class RecordingChecker : public TBaseSyntax {
public:
    bool Check() override { return false; }
    void ClearMarks(const QString &fileName) override { cleared << fileName; }
    QStringList cleared;
};

TEST_F(FormGenTest, ClearGeneratedMarksNamesEveryGeneratedFile)
{
    // No file has been written in this test, so the names must come from generating the form, not
    // from what is on disk.
    RecordingChecker checker;
    ClearGeneratedMarks(doc, &checker);
    EXPECT_EQ(checker.cleared,
              (QStringList{path("forms/out/sample.txt"), path("forms/out/sample.lst")}));
}

TEST_F(FormGenTest, EventCodeIsTracedToItsLineInTheGeneratedFile)
{
    TNameValueTable files;
    TEventPositions positions;
    // One run gives all that LocateEventCode needs: the whole text, the table of files cut from it
    // and the positions of the event code in it.
    const QString text = GenerateForm(doc, &files, &positions);
    const struct {
        const char *instance, *event;
        int editorLine, line;
        const char *lineText;
    } cases[] = {
        {"ok", "onclick", 1, 11, "accept();"},
        {"", "onload", 1, 7, "start();"},
        {"", "onload", 2, 8, "  more();"},
        {"ok", "onhover", 1, 0, ""}, // not an event of the set: never generated
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.instance) + "." + c.event);
        const TVisualInstance *x = *c.instance ? child(c.instance) : doc.Root.get();
        const TEventLocation at = LocateEventCode(doc, x, c.event, c.editorLine, text, files,
                                                  positions);
        EXPECT_EQ(at.Found, c.line > 0);
        if (at.Found) {
            EXPECT_EQ(at.FileName, path("forms/out/sample.txt"));
            EXPECT_EQ(at.Line, c.line);
            // The returned text is that of the one generated file, so its line number, less one,
            // is the index into the split lines.
            EXPECT_EQ(at.FileText.split('\n').value(c.line - 1), c.lineText);
        }
    }
}

} // namespace
