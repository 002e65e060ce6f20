// The form checker: a designed form is checked through the files it generates, each with the
// checker of its language (here javac on a generated Java class).
#include "designer/formgen.h"
#include "designer/formtools.h"
#include "files/FileSystem.h"
#include "testtools.h"
#include "toolchain/syntaxhighlighter.h"

#include <gtest/gtest.h>

namespace {

class FormCheckerTest : public ::testing::Test, public TScratchFolder {
protected:
    TFilePlugin fs;
};

// Registers checkers for extensions while it lives, so that no failed assertion leaves the
// registry pointing at checkers that are gone.
class TRegistered {
public:
    TRegistered(TBaseSyntax *checker, const QStringList &extensions) : m_checker(checker)
    {
        RegisterChecker(checker, extensions);
    }
    ~TRegistered() { UnregisterChecker(m_checker); }

private:
    TBaseSyntax *m_checker;
};

TEST_F(FormCheckerTest, GeneratesTheFormAndChecksTheGeneratedFilesWithTheirCheckers)
{
    TSetBuilder b;
    TVisualComponent *frame = b.component("Frame", dcPanel, true);
    TSetBuilder::event(frame, "onstart");
    TSetBuilder::declare(frame, "default",
                         "%fileext='.java'%public class %global.filename% {\n"
                         "    void start() {\n"
                         "        %this.onstart%\n"
                         "    }\n"
                         "}\n%fileext='.txt'%notes\n");
    TFormDocument gen;
    gen.FileSystem = &fs;
    gen.FileName = path("Broken.vform");
    gen.OutputFolder = "gen/";
    gen.Root.reset(new TVisualInstance(frame));
    gen.Root->SetEventCode("onstart", "int x = ;");
    ASSERT_EQ(WriteGeneratedFiles(gen).size(), 2);

    TJavaSyntax java;
    TVFormSyntax checker;
    const TRegistered javaFiles(&java, {".java"});
    const TRegistered forms(&checker, {".vform"});
    const QStringList vars = gen.Variables().ToStrings();
    checker.AddForm(gen.Root.get(), vars, gen.FileName, gen.OutputFolder);
    ASSERT_EQ(checker.Files(), QStringList{gen.FileName});
    ASSERT_EQ(checker.AggregAt(0)->Checks.size(), 1) << "only the Java file has a checker";
    EXPECT_EQ(java.Files(), QStringList{path("gen/Broken.java")});

    // A form whose output folder leaves its folder, or whose template fails, queues nothing.
    checker.AddForm(gen.Root.get(), vars, gen.FileName, "../up");
    frame->Declarations.SetValue("default", "%fileext='.java'%%div('x','1')%");
    checker.AddForm(gen.Root.get(), vars, gen.FileName, gen.OutputFolder);
    EXPECT_EQ(checker.Files().size(), 1);

    if (runTool("javac", {"-version"}, path("")).code != 0)
        GTEST_SKIP() << "javac is missing (default-jdk-headless)";
    ASSERT_TRUE(waitUntil([&] {
        checker.Check();
        return checker.Files().isEmpty() && java.Idle();
    }));
    ASSERT_GE(java.MarkCount(), 1) << java.Output().toStdString();
    EXPECT_EQ(java.MarkAt(0).FileName, path("gen/Broken.java"));
    EXPECT_EQ(java.MarkAt(0).Line, 3);
}

} // namespace
