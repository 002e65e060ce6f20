// The script language of scripted file systems against small fake clients: expansion, the
// listing reader, and every command of a script, including clients that die or fall silent.
#include "testtools.h"
#include "core/errors.h"
#include "files/fsdialogmodel.h"
#include "files/xmlfs.h"
#include "files/xmlfsscript.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <gtest/gtest.h>

// Checks scripted file systems from the bottom up: text expansion and the listing reader as plain
// calls, then a session that talks to a real shell script, then whole plugins loaded from
// definition files. A session test starts the client first and then runs an XML script against it;
// what the script did shows in the returned string, the collected entries, the callbacks and the
// state of the client. A plugin test writes a definition, loads it, connects through a login
// handler that is set for the whole class, and releases the plugin. Many clients end in a read or
// a sleep, so that they are still alive when the script or the checks look at them.
TEST(ScriptExpansion, VariablesEscapesAndLineBreaks)
{
    const struct {
        const char *name;
        // The compiler halves the backslashes: "\\n" reaches the function as a backslash and an n
        // and comes back as one line break, while "a\\\\nb" arrives with two backslashes and comes
        // back with one, followed by a plain n.
        const char *text;
        // An ordered list, in which a name may occur twice. The password cases list only
        // "password": the slashed form is derived from it, p"w becoming p\"w, and with an empty
        // password the placeholder stays in the text.
        TScriptVars vars;
        const char *expected;
    } cases[] = {
        {"percent form keeps backslashes",
         "ls \"%file%\"\\n",
         {{"file", "C:\\x"}},
         "ls \"C:\\x\"\n"},
        {"bar form turns them into slashes",
         "ls \"|file|\"\\n",
         {{"file", "C:\\x"}},
         "ls \"C:/x\"\n"},
        {"doubled backslash before n stays", "a\\\\nb", {}, "a\\nb"},
        {"unknown names stay", "%nothing% |x", {{"file", "f"}}, "%nothing% |x"},
        {"a value is never expanded again",
         "%file% %file2%",
         {{"file", "%file2%"}, {"file2", "b"}},
         "%file2% b"},
        {"first variable in list order wins", "%a%", {{"a", "1"}, {"a", "2"}}, "1"},
        {"password with quote",
         "%password%|%password_slashes%",
         {{"password", "p\"w"}},
         "p\"w|p\\\"w"},
        {"empty password gives no slashed form",
         "%password_slashes%",
         {{"password", ""}},
         "%password_slashes%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TScriptVars vars = c.vars;
        EXPECT_EQ(ExpandScriptText(QString::fromUtf8(c.text), vars), QString::fromUtf8(c.expected));
    }
}

// Only the double quote and the backslash get a backslash in front; the blank and the star pass
// unchanged.
TEST(ScriptExpansion, ClientEscapingKeepsNamesLiteral)
{
    EXPECT_EQ(EscapeForClient("/a b/c\"d\\e*f"), "/a b/c\\\"d\\\\e*f");
}

TEST(ListingReader, ColumnsDatesAndRejectedLines)
{
    // The columns are matched from the left: in "drwxr-xr-x 2 ann ann 4096 Feb 10 2020 src" the
    // three ignored ones swallow "2 ann ann", the date takes three words, and the name takes the
    // rest with its inner blanks.
    const QStringList cols =
        QString("unixperms|ignore|ignore|ignore|size|unixdate_en|name").split('|');
    // The "now" for dates without a year, fixed so that the results do not depend on the day of
    // the run. Dec 31 23:59 would lie ahead in 2024 and becomes 2023; Jan 1 09:30 is half an hour
    // ago and stays in 2024. Feb 29 10:00 also lies ahead, moves to 2023, which has no such day,
    // and so the line is dropped.
    const QDateTime newYear(QDate(2024, 1, 1), QTime(10, 0));
    const struct {
        const char *name;
        const char *line;
        // When false, the list must come back empty and the remaining fields are not looked at.
        bool taken;
        bool folder;
        qint64 size;
        QDateTime date;
        const char *entryName;
    } cases[] = {
        {"folder with a year", "drwxr-xr-x 2 ann ann 4096 Feb 10 2020 src\n", true, true, 4096,
         QDateTime(QDate(2020, 2, 10), QTime(0, 0)), "src"},
        {"time in the future is last year", "-rw-r--r-- 1 ann ann 12 Dec 31 23:59 a.txt\n", true,
         false, 12, QDateTime(QDate(2023, 12, 31), QTime(23, 59)), "a.txt"},
        {"time earlier today is this year", "-rw-r--r-- 1 ann ann 5 Jan  1 09:30 b\n", true, false,
         5, QDateTime(QDate(2024, 1, 1), QTime(9, 30)), "b"},
        {"blanks inside the name are kept", "-rw-r--r-- 1 ann ann 1 Mar 3 2021 my  file.txt\n",
         true, false, 1, QDateTime(QDate(2021, 3, 3), QTime(0, 0)), "my  file.txt"},
        {"unknown month counts as January", "-rw-r--r-- 1 a a 1 Foo 3 2021 x\n", true, false, 1,
         QDateTime(QDate(2021, 1, 3), QTime(0, 0)), "x"},
        {"tab ends the name", "-rw-r--r-- 1 a a 1 Mar 3 2021 x\tjunk\n", true, false, 1,
         QDateTime(QDate(2021, 3, 3), QTime(0, 0)), "x"},
        {"dot", "drwxr-xr-x 2 a a 4096 Feb 10 2020 .\n", false, false, 0, {}, ""},
        {"dot dot", "drwxr-xr-x 2 a a 4096 Feb 10 2020 ..\n", false, false, 0, {}, ""},
        {"separator in the name",
         "-rw-r--r-- 1 a a 1 Mar 3 2021 ../etc/passwd\n",
         false,
         false,
         0,
         {},
         ""},
        {"control character in the name",
         "-rw-r--r-- 1 a a 1 Mar 3 2021 a\x1b[2Jb\n",
         false,
         false,
         0,
         {},
         ""},
        {"line ends before the name", "-rw-r--r-- 1 a a 1 Mar 3\n", false, false, 0, {}, ""},
        {"date that cannot be read", "-rw-r--r-- 1 a a 1 Mar x 2021 y\n", false, false, 0, {}, ""},
        {"date before 1980", "-rw-r--r-- 1 a a 1 Mar 3 1970 y\n", false, false, 0, {}, ""},
        {"leap day in a year without one",
         "-rw-r--r-- 1 a a 1 Feb 29 10:00 y\n",
         false,
         false,
         0,
         {},
         ""},
        {"echoed command", "sftp> ls -la\n", false, false, 0, {}, ""},
        {"last prompt", "sftp> ", false, false, 0, {}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TDirList list = ParseListing(QString::fromUtf8(c.line), cols, newYear);
        // Has to be an ASSERT: the checks below index the first entry, which an empty list does
        // not have.
        ASSERT_EQ(list.size(), c.taken ? 1 : 0);
        if (!c.taken)
            continue;
        EXPECT_EQ(list[0].Name, QString::fromUtf8(c.entryName));
        EXPECT_EQ(list[0].IsDir(), c.folder);
        EXPECT_EQ(list[0].Size, c.size);
        EXPECT_EQ(UnpackFileTime(list[0].Time), c.date);
    }
}

// The total line and the closing prompt yield no entry, and the carriage return before each line
// break must not end up in a name. The dates carry their year, so no "now" is passed.
TEST(ListingReader, LinksAreMarkedAndSeveralLinesRead)
{
    const QStringList cols =
        QString("unixperms|ignore|ignore|ignore|size|unixdate_en|name").split('|');
    const TDirList list = ParseListing("total 3\r\n"
                                       "lrwxrwxrwx 1 a a 3 Mar 3 2021 up\r\n"
                                       "-rw-r--r-- 1 a a 7 Mar 4 2021 f\r\n"
                                       "sftp>",
                                       cols);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(list[0].IsSymLink());
    EXPECT_FALSE(list[0].IsDir());
    EXPECT_EQ(list[1].Name, "f");
}

// A fake client: a shell script run by the session, and a definition whose scripts drive it.
class FakeClient : public ::testing::Test, public TScratchFolder {
protected:
    // Overwrites client.sh on each call, so a test can start several clients in turn. The ASSERT
    // leaves only this helper, not the test that called it, and needs the return type void.
    void client(const QByteArray &script)
    {
        write("client.sh", script);
        QString error;
        ASSERT_TRUE(session.start("/bin/sh " + path("client.sh"), error)) << error.toStdString();
    }
    // Uses EXPECT because a method with a result cannot hold an ASSERT; malformed XML is reported
    // and a null element goes on to the run.
    QDomElement script(const QString &xml)
    {
        QString error;
        EXPECT_TRUE(doc.setContent(xml, &error)) << error.toStdString();
        return doc.documentElement();
    }
    // The session outlives the call, so a second run in the same test meets the client in the
    // state the first one left.
    QString run(const QString &xml, TScriptVars vars = {})
    {
        return session.run(script(xml), vars);
    }

    TXmlFsSession session;
    QDomDocument doc;
};

// Children belong to stop words by position. Only "Password:", the second word, has appeared, so
// the second child runs: it sends the password and waits in a read of its own for the prompt,
// whose child sets "in". The client's last read keeps it alive for the final check.
TEST_F(FakeClient, ReadRunsTheChildOfTheFirstStopWordInStopOrder)
{
    client("printf 'Welcome\\nPassword: '; read pw; printf 'got [%s]\\nsftp> ' \"$pw\"; read x\n");
    const QString result = run("<s><read stop='sftp&gt;|Password:'>"
                               "  <a><return>prompt</return></a>"
                               "  <b><write>%password%\\n</write>"
                               "     <read stop='sftp&gt;'><ok><return>in</return></ok></read></b>"
                               "</read></s>",
                               {{"password", "se\"cret"}});
    EXPECT_EQ(result, "in");
    EXPECT_FALSE(session.clientEnded());
}

// A return only sets the result and the script carries on; the matched child has no commands, so
// nothing replaces "before".
TEST_F(FakeClient, EmptyChildKeepsTheResultAndReturnGoesOn)
{
    client("printf 'ready\\n'; read x\n");
    EXPECT_EQ(run("<s><return>before</return><read stop='ready'><empty/></read></s>"), "before");
}

TEST_F(FakeClient, AskRunsTheFirstChildOnYesTheSecondOnNo)
{
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        client("printf 'Trust key AB:CD (yes/no)? '; read a; printf '%s\\n' \"$a\"; read x\n");
        QString asked;
        // Captures locals of this round by reference while the session lives longer, so the
        // callback may run only within the round; the next one installs its own.
        session.Ask = [&](const QString &text) {
            asked = text;
            return yes;
        };
        const QString result = run("<s><read stop='(yes/no)'><q><ask text='no_such_key'>"
                                   "<y><write>yes\\n</write><return>trusted</return></y>"
                                   "<n><return>refused</return></n></ask></q></read></s>");
        EXPECT_EQ(result, yes ? "trusted" : "refused");
        // The user sees what the client asked, the fingerprint with it.
        EXPECT_TRUE(asked.contains("AB:CD")) << asked.toStdString();
        // Ends this round's client, which still waits in its last read, before the next round
        // starts another on the same session.
        session.terminate();
    }
}

// The client echoes the command first, as a terminal would. Neither that line nor the marker may
// become an entry, hence exactly two.
TEST_F(FakeClient, GetlinesCollectsTheListingUpToTheMarker)
{
    client(
        "read cmd; printf '%s\\n' \"$cmd\";"
        "printf 'drwxr-xr-x 2 a a 4096 Feb 10 2020 src\\n-rw-r--r-- 1 a a 3 Feb 11 2020 x.c\\n'; "
        "printf 'END\\n'; read x\n");
    run("<s><write>ls %file%\\n</write><getlines "
        "cols='unixperms|ignore|ignore|ignore|size|unixdate_en|name'"
        " stop='END'/></s>",
        {{"file", "/w"}});
    const TDirList list = session.takeEntries();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Name, "src");
    EXPECT_TRUE(list[0].IsDir());
    EXPECT_EQ(list[1].Size, 3);
}

// The end of the client stops the script at the read and empties the result, so even the "x" set
// earlier is lost.
TEST_F(FakeClient, ClientThatDiesEndsTheScriptWithAnEmptyResult)
{
    client("printf 'working'; exit 3\n");
    const QString result = run(
        "<s><return>x</return><read stop='never'/><return>not reached</return></s>");
    EXPECT_EQ(result, "");
    EXPECT_TRUE(session.clientEnded());
    // Writing to the ended client is skipped, and reading again returns at once.
    EXPECT_EQ(run("<s><write>more\\n</write><read stop='never'/></s>"), "");
}

TEST_F(FakeClient, SilentClientGivesNoAnswerErrorWithinTheBound)
{
    client("sleep 60\n");
    session.AnswerTimeoutMs = 300;
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(run("<s><read stop='never'/></s>"), VelmoraError);
    // A loose bound for slow machines, far above the 300 ms limit yet well below the client's 60
    // seconds, so passing shows that the read did not wait for the client to finish.
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(session.running());
}

// Unlike a client that dies by itself, exit keeps the result set so far: "a" survives and the
// later return is not run.
TEST_F(FakeClient, ExitEndsTheClientAndTheScript)
{
    client("sleep 60\n");
    EXPECT_EQ(run("<s><return>a</return><exit/><return>b</return></s>"), "a");
    EXPECT_FALSE(session.running());
}

// The first client prints nothing, so the awaited words can only come from the second one.
TEST_F(FakeClient, RestartStartsTheExpandedCommand)
{
    client("sleep 60\n");
    write("second.sh", "printf 'second here\\n'; read x\n");
    const QString result = run("<s><restart>/bin/sh %dir%/second.sh</restart>"
                               "<read stop='second here'><ok><return>yes</return></ok></read></s>",
                               {{"dir", m_dir.path()}});
    EXPECT_EQ(result, "yes");
    EXPECT_TRUE(session.running());
}

// File names and contents are both expanded: the percent form keeps a\b in the written text, the
// bar form makes a/b of the remote name. Deleting goes through the callback, which here only
// records the name.
TEST_F(FakeClient, CreatefileAndDeletefile)
{
    client("sleep 60\n");
    QString deleted;
    session.DeleteFile = [&](const QString &name) {
        deleted = name;
        return true;
    };
    run("<s><createfile name='%dir%/made.txt'>line\\n%file%</createfile>"
        "<deletefile name='/remote/|file|'/></s>",
        {{"dir", m_dir.path()}, {"file", "a\\b"}});
    EXPECT_EQ(read("made.txt"), "line\na\\b");
    EXPECT_EQ(deleted, "/remote/a/b");
}

// The plugin over fake clients: definition loading, the connection procedure, the factory.
class ScriptedPlugin : public ::testing::Test, public TScratchFolder {
protected:
    // The handler is static and captures this fixture, so TearDown has to remove it. It reads the
    // port when called, which lets a test change the port before it connects.
    void SetUp() override
    {
        TXMLFilePlugin::SetLoginHandler([this](TXmlFsLogin &login) {
            ++logins;
            login.Host = "h";
            login.User = "ann";
            login.Password = "pw";
            login.Port = port;
            return true;
        });
    }
    void TearDown() override
    {
        TXMLFilePlugin::SetLoginHandler({});
        SetScriptedFsFactory({});
    }
    // The caller owns the plugin and gives it up with Release. If loading throws, nobody else has
    // the pointer yet, so it is deleted here and the error passed on.
    TXMLFilePlugin *load(const QString &name, const QByteArray &xml)
    {
        write(name, xml);
        auto *fs = new TXMLFilePlugin;
        try {
            fs->LoadDefinition(path(name));
        } catch (...) {
            delete fs;
            throw;
        }
        return fs;
    }

    int logins = 0;
    // Text, as in the login, so that a test can supply something that is not a number.
    QString port = "22";
};

TEST_F(ScriptedPlugin, DefinitionNeedsANumericDefaultPort)
{
    const struct {
        const char *name;
        const char *xml;
    } bad[] = {
        {"no port", "<fs><trycommand exec='x'/></fs>"},
        {"text port", "<fs defaultport='ssh'/>"},
        {"malformed", "<fs defaultport='22'>"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(load("bad.xml", c.xml), VelmoraError);
    }
    EXPECT_THROW(TXMLFilePlugin().LoadDefinition(path("none.xml")), VelmoraError);

    TXMLFilePlugin *fs = load("sftp.xml", "<fs defaultport='22'/>");
    EXPECT_EQ(fs->Port, 22);
    fs->User = "ann";
    fs->Host = "h";
    EXPECT_EQ(fs->GetURL(), "sftp://ann@h:22/");
    EXPECT_EQ(fs->GetTitle(), "sftp://h");
    fs->Release();
}

// A command that cannot be started leads on to the next one. The login is asked for once, before
// the commands, and its user fills %user%, so the client prints "ready ann" and the onconnect read
// finds it.
TEST_F(ScriptedPlugin, TriesCommandsInOrderAndKeepsTheOneStillRunning)
{
    write("client.sh", "printf 'ready %s\\n' \"$1\"; while read line; do :; done\n");
    TXMLFilePlugin *fs = load("fake.xml",
                              "<fs defaultport='7'>"
                              "<trycommand exec='/nonexistent/client'/>"
                              "<trycommand exec='/bin/sh "
                                  + path("client.sh").toUtf8()
                                  + " %user%'><onconnect><read stop='ready ann'/></onconnect>"
                                    "<onfileexists><return>true</return></onfileexists>"
                                    "</trycommand></fs>");
    EXPECT_TRUE(fs->Connect());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(fs->ActiveTry.attribute("exec").left(7), "/bin/sh");
    EXPECT_TRUE(ConnectedFileSystems().contains(fs));
    EXPECT_TRUE(fs->Exists("/anything"));
    // Operations without a script fail.
    EXPECT_FALSE(fs->CreateDir("/x"));
    EXPECT_THROW(fs->OpenFile("/x", TFileSystemPlugin::fmOpenRead), VelmoraError);
    fs->Release();
    EXPECT_FALSE(ConnectedFileSystems().contains(fs));
}

// A client that starts and ends at once counts as a failed connection, not as a missing program,
// so the second command is not tried. Its marker file would show that it had run.
TEST_F(ScriptedPlugin, ClientThatEndsAtOnceDoesNotConnectAndStopsTrying)
{
    write("second.sh", "touch " + path("second-ran").toUtf8() + "; sleep 60\n");
    TXMLFilePlugin *fs = load("fake.xml", "<fs defaultport='7'><trycommand exec='/bin/true'/>"
                                          "<trycommand exec='/bin/sh "
                                              + path("second.sh").toUtf8() + "'/></fs>");
    EXPECT_FALSE(fs->Connect());
    EXPECT_FALSE(fs->Connected);
    EXPECT_FALSE(exists("second-ran"));
    fs->Release();
}

TEST_F(ScriptedPlugin, HostOrUserThatWouldAddArgumentsIsRefused)
{
    write("client.sh", "touch " + path("started").toUtf8() + "; sleep 60\n");
    TXMLFilePlugin *fs = load("fake.xml", "<fs defaultport='7'><trycommand exec='/bin/sh "
                                              + path("client.sh").toUtf8()
                                              + " %user%@%host%'/></fs>");
    // A leading dash, a blank before an option, a double quote and a line break. Connect answers
    // false instead of throwing, and the marker file, checked after all four, shows that no client
    // was started.
    for (const char *host : {"-oProxyCommand=x", "h -oProxyCommand=x", "h\"x", "h\nx"}) {
        SCOPED_TRACE(host);
        TXMLFilePlugin::SetLoginHandler([&](TXmlFsLogin &login) {
            login.Host = QString::fromUtf8(host);
            login.Port = "22";
            return true;
        });
        EXPECT_FALSE(fs->Connect());
    }
    EXPECT_FALSE(exists("started"));
    fs->Release();
}

// Throws where an unacceptable host only gives false; the definition's default port 7 does not
// step in for the bad one.
TEST_F(ScriptedPlugin, PortThatIsNoNumberStopsTheConnection)
{
    port = "22x";
    TXMLFilePlugin *fs = load("fake.xml", "<fs defaultport='7'><trycommand exec='/bin/cat'/></fs>");
    EXPECT_THROW(fs->Connect(), VelmoraError);
    EXPECT_FALSE(fs->Connected);
    fs->Release();
}

// The case of user and host is kept, and the folder /srv does not appear in GetURL. Without a port
// the definition's 22 is used, and a missing user still leaves the @ in place.
TEST_F(ScriptedPlugin, UrlOfADefinitionMakesAnUnconnectedPlugin)
{
    write("defs/sftp.xml", "<fs defaultport='22'/>");
    TXMLFilePlugin::Register();
    TFileSystemPlugin *fs = ScriptedPluginFromURL("sftp://Ann@Host:2222/srv", path("defs"));
    auto *xml = dynamic_cast<TXMLFilePlugin *>(fs);
    ASSERT_NE(xml, nullptr);
    EXPECT_FALSE(xml->Connected);
    EXPECT_EQ(xml->GetURL(), "sftp://Ann@Host:2222/");
    fs->Release();
    fs = ScriptedPluginFromURL("sftp://h", path("defs"));
    EXPECT_EQ(fs->GetURL(), "sftp://@h:22/");
    fs->Release();
}
