// Scripted file systems in the windows: the connection dialog, and a workspace on a scripted
// URL restored by the main window, its tree, pages and locks. The client here is a plain shell
// whose scripts act on a local folder, so no server is needed.
#include "app/uifixture.h"
#include "core/settings.h"
#include "files/filetree.h"
#include "files/fsdialogmodel.h"
#include "files/xmlfs.h"
#include "files/xmlfsform.h"

#include <QLineEdit>
#include <gtest/gtest.h>

TEST(XmlFsForm, ShowsTheLoginAndGivesBackWhatWasTyped)
{
    TXmlFsForm form;
    // The values are host, user, password and port. The password given here must not turn up in
    // the dialog.
    form.SetLogin({"h", "ann", "ignored", "22"});
    EXPECT_EQ(form.EdtHost->text(), "h");
    EXPECT_EQ(form.EdtUserName->text(), "ann");
    EXPECT_TRUE(form.EdtPassword->text().isEmpty());
    EXPECT_EQ(form.EdtPassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.EdtPort->text(), "22");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // The spaces are there to be trimmed: " other " comes back as "other".
    form.EdtHost->setText(" other ");
    form.EdtPassword->setText("pw");
    form.EdtPort->setText("2222");
    // Starts empty, so the values checked below can only come from the form.
    TXmlFsLogin login;
    form.GetLogin(login);
    EXPECT_EQ(login.Host, "other");
    EXPECT_EQ(login.Password, "pw");
    EXPECT_EQ(login.Port, "2222");
}

// "sh" as the client: listing, reading and writing through a local folder.
constexpr char kShellDefinition[] = R"(<fs defaultport="1">
<trycommand exec="/bin/sh">
  <onconnect><write>echo ready\n</write><read stop="ready"/></onconnect>
  <ongetdirectory>
    <write>cd "%file%" &amp;&amp; LC_ALL=C ls -la; echo @@END@@\n</write>
    <getlines cols="unixperms|ignore|ignore|ignore|size|unixdate_en|name" stop="@@END@@"/>
  </ongetdirectory>
  <onopenfile>
    <write>cp "%file%" "%tmpfile%" &amp;&amp; echo @@OK@@ || echo @@FAILED@@\n</write>
    <read stop="@@OK@@|@@FAILED@@"><ok><return>true</return></ok></read>
  </onopenfile>
  <onputfile>
    <write>cp "%tmpfile%" "%file%" &amp;&amp; echo @@OK@@ || echo @@FAILED@@\n</write>
    <read stop="@@OK@@|@@FAILED@@"><ok><return>true</return></ok><no><return>false</return></no></read>
  </onputfile>
  <ondeletefile>
    <write>rm "%file%" &amp;&amp; echo @@OK@@ || echo @@FAILED@@\n</write>
    <read stop="@@OK@@|@@FAILED@@"><ok><return>true</return></ok></read>
  </ondeletefile>
  <onfileexists>
    <write>test -e "%file%" &amp;&amp; echo @@OK@@ || echo @@FAILED@@\n</write>
    <read stop="@@OK@@|@@FAILED@@"><ok><return>true</return></ok></read>
  </onfileexists>
</trycommand>
</fs>)";

// Holds the test's own reference to the scripted file system beside the main window of the base
// fixture, and takes both down in a fixed order.
class ScriptedWorkspace : public UiFixture {
protected:
    void TearDown() override
    {
        // The window goes first: closing its pages removes their locks, which needs the file
        // system still connected.
        form.reset();
        if (fs)
            fs->Release();
        // The main window put in its dialog and message boxes.
        TXMLFilePlugin::SetLoginHandler({});
        TXMLFilePlugin::SetQuestionHandler({});
        SetScriptedFsFactory({});
        UiFixture::TearDown();
    }
    TXMLFilePlugin *fs = nullptr;
};

// Follows a workspace through its life: connect, store folder and URL as settings, let the main
// window restore them, edit a page, and close. Results are checked on the local folder that the
// shell scripts act on.
TEST_F(ScriptedWorkspace, RestoresFromItsUrlAndOpensSavesAndLocksThere)
{
    // The XML itself names no scheme; the URL's shell comes from the name of this file.
    write("defs/shell.xml", kShellDefinition);
    write("remote/a.txt", "remote text\n");
    QDir().mkpath(path("remote/sub"));
    TXMLFilePlugin::SetLoginHandler([](TXmlFsLogin &login) {
        login.Host = "here";
        login.User = "ann";
        return true;
    });
    fs = new TXMLFilePlugin;
    fs->LoadDefinition(path("defs/shell.xml"));
    ASSERT_TRUE(fs->Connect());
    // Both settings must be there before createForm, which restores the workspace from them.
    WriteSetting("tabs", path("remote"));
    WriteSetting("urls", fs->GetURL());

    createForm();
    ASSERT_EQ(form->Workspaces().size(), 1);
    TFileTreeFrame *tree = form->Workspaces()[0];
    // The URL matches the file system connected above, so the window takes that object instead of
    // making a second one.
    EXPECT_EQ(tree->FileSystem, fs);
    // The tree is filled with some delay, so wait for both entries.
    ASSERT_TRUE(waitUntil([&] { return tree->FindNode("a.txt") && tree->FindNode("sub"); }));

    // AddRef gives the page a reference of its own; the fixture's stays for TearDown.
    TEditorBaseFrame *page = form->OpenPage(fs->AddRef(), path("remote/a.txt"));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Editor->text(), "remote text\n");
    // Opening the page for editing also took its lock, through the same scripts.
    EXPECT_TRUE(exists("remote/a.txt.lock"));
    page->Editor->setText("edited\n");
    page->Save();
    EXPECT_EQ(read("remote/a.txt"), "edited\n");

    form.reset();
    EXPECT_FALSE(exists("remote/a.txt.lock"));
    // The window stored the URL again on closing: user and host from the login handler, port 1
    // from the definition's defaultport.
    EXPECT_EQ(ReadSetting("urls"), "shell://ann@here:1/");
}
