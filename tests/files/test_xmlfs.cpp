// The shipped sftp definition against a real OpenSSH server that the test starts on a loopback
// port: its own host key, a throw-away key pair with a passphrase, the test user.
#include "testtools.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/promptchannel.h"
#include "files/dmfiletree.h"
#include "files/lockfile.h"
#include "files/xmlfs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The double quote and the space show up any step that passes the passphrase on without proper
// quoting: the key would then not unlock.
constexpr char kPassphrase[] = "se\"cret pass";

// The account the server runs under, the only one an unprivileged sshd lets in.
QString accountName()
{
    // getpwuid returns null for a user id without a passwd entry, and then the platform's own
    // answer is used.
    const passwd *pw = getpwuid(geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : Platform::UserName();
}

// One server for the whole binary: started on first use, stopped at exit.
class SshServer {
public:
    // The local static is built by the first caller and destroyed at exit. A failed start is not
    // tried again: later callers get the same object with its skipReason.
    static SshServer &instance()
    {
        static SshServer server;
        return server;
    }
    // Set by the constructor when a step it checks fails; SetUp then skips the test instead of
    // failing it.
    QString skipReason;
    QString definitionFile; // the shipped sftp.xml, pointed at this server's client settings
    int port = 0;
    QString root; // a folder the tests share out, below the scratch folder

    QString path(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }

    // Stops the daemon and waits up to 100 x 20 ms = 2 s for it. m_dir is a member, so its folder
    // is removed after this body has run.
    ~SshServer()
    {
        // m_pid is still 0 when the start failed or the pid file gave no number. kill with pid 0
        // would signal the whole process group of the test.
        if (m_pid <= 0)
            return;
        ::kill(pid_t(m_pid), SIGTERM);
        // sshd removes its pid file as it goes; the folder is removed after that.
        for (int i = 0; i < 100 && QFile::exists(path("sshd.pid")); ++i)
            QThread::msleep(20);
    }

private:
    // The order matters: keys and port come first because the settings files name them, then sshd
    // is started, and the definition is adapted last. A checked step that fails leaves its text in
    // skipReason and ends the setup.
    SshServer()
    {
        const QString sshd = QStringLiteral("/usr/sbin/sshd");
        // sshd is looked for by its full path because it refuses to start without an absolute one;
        // the two client tools are found through PATH.
        if (!QFile::exists(sshd) || QStandardPaths::findExecutable("sftp").isEmpty()
            || QStandardPaths::findExecutable("ssh-keygen").isEmpty()) {
            skipReason = "openssh-server and openssh-client are needed (scripts/deps test)";
            return;
        }
        // The host key has no passphrase, since sshd must read it unattended. The user's key has
        // one, so that connecting has to ask for it.
        if (!keygen("host", "") || !keygen("id", kPassphrase))
            return;
        // An authorized_keys file is a list of public key lines, so a copy of the single .pub file
        // is a complete one.
        QFile::copy(path("id.pub"), path("authorized_keys"));
        port = freeLoopbackPort();
        if (geteuid() == 0)
            QDir().mkpath("/run/sshd"); // the privilege-separation folder sshd wants as root
        // StrictModes would make sshd check the owner and mode of the folders above
        // authorized_keys, which a scratch folder may not pass. With passwords off, the key is the
        // way in. The first arg() fills %1; the second call fills %2 to %4 in one pass, so a
        // percent sign in one path cannot be taken for a placeholder.
        writeFile("sshd_config",
                  QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\n"
                                 "PidFile %3\nAuthorizedKeysFile %4\nStrictModes no\n"
                                 "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                                 "UsePAM no\nSubsystem sftp internal-sftp\n")
                      .arg(port)
                      .arg(path("host"), path("sshd.pid"), path("authorized_keys")));
        // Asking about unknown host keys, with batch mode off, is what produces the prompts the
        // tests answer. The separate known_hosts keeps the user's own file out of it, and
        // IdentitiesOnly keeps keys from a running agent from being tried.
        writeFile("ssh_config",
                  QStringLiteral("Host *\n  UserKnownHostsFile %1\n  IdentityFile %2\n"
                                 "  IdentitiesOnly yes\n  StrictHostKeyChecking ask\n"
                                 "  PasswordAuthentication no\n  BatchMode no\n")
                      .arg(path("known_hosts"), path("id")));
        // sshd puts itself in the background, so the exit code tells about errors at startup, such
        // as a bad setting, but the process that ends here is not the server.
        const RunResult r = runTool(sshd, {"-f", path("sshd_config"), "-E", path("sshd.log")},
                                    m_dir.path(), 20000);
        if (r.code != 0) {
            skipReason = "sshd did not start: " + QString::fromUtf8(r.output);
            return;
        }
        // The background process writes its pid file a little after the command returned; wait up
        // to 100 x 50 ms = 5 s. The pid is needed to stop it at exit.
        for (int i = 0; i < 100 && !QFile::exists(path("sshd.pid")); ++i)
            QThread::msleep(50);
        QFile pidFile(path("sshd.pid"));
        if (pidFile.open(QIODevice::ReadOnly))
            m_pid = pidFile.readAll().trimmed().toLongLong();
        // The shipped definition, with this server's client settings in front of its options.
        QFile shipped(QStringLiteral(SHADOW_DIR "/sftp.xml"));
        // Returning here still leaves m_pid set, so the destructor stops the running server.
        if (!shipped.open(QIODevice::ReadOnly)) {
            skipReason = "cannot read the shipped sftp.xml";
            return;
        }
        QString xml = QString::fromUtf8(shipped.readAll());
        // A command that starts with exec="sftp -x becomes exec="sftp -F <scratch>/ssh_config -x.
        // With -F the client reads neither the user's nor the system's ssh settings.
        xml.replace("exec=\"sftp ", "exec=\"sftp -F " + path("ssh_config") + ' ');
        QDir().mkpath(path("defs"));
        definitionFile = path("defs/sftp.xml");
        writeFile("defs/sftp.xml", xml);
        root = path("share");
        QDir().mkpath(root);
    }

    // Binding to port 0 lets the kernel pick an unused port, and getsockname reads back which one.
    // The socket is closed again so that sshd can bind the port itself.
    static int freeLoopbackPort()
    {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(a);
        bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a));
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length);
        ::close(fd);
        // The port is kept in network byte order: 40000 is stored as the bytes 9C 40, which a
        // little-endian machine would read as 16540 without ntohs.
        return ntohs(a.sin_port);
    }
    // Writes the private key to path(name) and the public one beside it with .pub added. An empty
    // passphrase leaves the private key unencrypted.
    bool keygen(const QString &name, const QString &passphrase)
    {
        const RunResult r = runTool("ssh-keygen",
                                    {"-q", "-t", "ed25519", "-N", passphrase, "-f", path(name)},
                                    m_dir.path(), 20000);
        if (r.code != 0)
            skipReason = "ssh-keygen failed: " + QString::fromUtf8(r.output);
        return r.code == 0;
    }
    // Replaces the file's contents. The parent folder must exist already, which is why defs is
    // made before its file is written.
    void writeFile(const QString &rel, const QString &text)
    {
        QFile f(path(rel));
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toUtf8());
    }

    QTemporaryDir m_dir;
    qint64 m_pid = 0;
};

} // namespace

// Gives each test its own file system object and its own folder on the shared server. The handlers
// stand in for the dialogs: they answer from the members and record what was asked, so tests steer
// them through password and check logins, loginShown and questions.
class SftpSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        SshServer &server = SshServer::instance();
        // GTEST_SKIP returns from SetUp, so the test body does not run, but TearDown still does,
        // with fs null.
        if (!server.skipReason.isEmpty())
            GTEST_SKIP() << server.skipReason.toStdString();
        TPromptChannel::SetHelperPath(QStringLiteral(ASKPASS_PATH));
        root = server.root + '/' + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The server outlives a single test, so a repeated run in the same process would otherwise
        // find its old files.
        QDir(root).removeRecursively();
        QDir().mkpath(root);
        // The login is copied before it is filled in, so loginShown holds what a dialog would have
        // been given. password is read when the handler is called, so a test can still change it
        // before Connect.
        TXMLFilePlugin::SetLoginHandler([this](TXmlFsLogin &login) {
            ++logins;
            loginShown = login;
            login.Host = "127.0.0.1";
            login.User = accountName();
            login.Password = password;
            return true;
        });
        TXMLFilePlugin::SetQuestionHandler([this](const QString &text) {
            questions << text;
            return true;
        });
        fs = new TXMLFilePlugin;
        fs->LoadDefinition(server.definitionFile);
        // The port differs from run to run, so it cannot come from the shipped definition.
        fs->Port = server.port;
    }
    void TearDown() override
    {
        if (fs)
            fs->Release();
        // Both handlers captured this test object, which is about to be destroyed.
        TXMLFilePlugin::SetLoginHandler({});
        TXMLFilePlugin::SetQuestionHandler({});
    }
    // Writes straight to the disk, past the file system under test; this works because the server
    // shares this machine's disk. A failed assertion leaves put itself, not the calling test.
    void put(const QString &rel, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(root + '/' + rel).path());
        QFile f(root + '/' + rel);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The marker text tells a missing file from an empty one.
    QByteArray get(const QString &rel)
    {
        QFile f(root + '/' + rel);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Folders get a trailing slash. The order of the list is kept, so comparisons check the
    // sorting too.
    QStringList names(const TDirList &list)
    {
        QStringList out;
        for (const TDirEntry &e : list)
            out << (e.IsDir() ? e.Name + '/' : e.Name);
        return out;
    }

    TXMLFilePlugin *fs = nullptr;
    QString root;
    QString password = QString::fromUtf8(kPassphrase);
    int logins = 0;
    TXmlFsLogin loginShown;
    QStringList questions;
};

TEST_F(SftpSession, ListOpenSaveCreateRenameDeleteLikeALocalDisk)
{
    put("a.txt", "hello\n");
    put(".hidden", "h");
    put("sub/inner.c", "int x;\n");
    ASSERT_TRUE(fs->Connect());
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(loginShown.Port, QString::number(SshServer::instance().port));
    EXPECT_TRUE(ConnectedFileSystems().contains(fs));
    EXPECT_EQ(fs->GetURL(), "sftp://" + accountName() + "@127.0.0.1:"
                                + QString::number(SshServer::instance().port) + "/");
    EXPECT_EQ(fs->GetTitle(), "sftp://127.0.0.1");

    // Of the three entries put there, the hidden one is left out and the folder comes before the
    // file.
    EXPECT_EQ(names(fs->ListDir(root, true)), QStringList({"sub/", "a.txt"}));
    EXPECT_EQ(names(fs->ListAllEntries(root)).size(), 3); // the hidden file too
    // A missing folder gives an empty list, not an exception.
    EXPECT_EQ(names(fs->ListDir(root + "/missing", true)), QStringList());
    const TDirList entries = fs->ListDir(root, true);
    // Index 1 is a.txt, after the folder; "hello" and its line break make 6 bytes.
    EXPECT_EQ(entries[1].Size, 6);
    EXPECT_TRUE(fs->GetFileDate(root + "/a.txt").isValid());
    EXPECT_FALSE(fs->GetFileDate(root + "/nothing.txt").isValid());

    EXPECT_EQ(LoadTextFile(fs, root + "/a.txt"), "hello\n");
    EXPECT_THROW(LoadTextFile(fs, root + "/nothing.txt"), VelmoraError);
    SaveTextFile(fs, root + "/a.txt", "changed\n");
    EXPECT_EQ(get("a.txt"), "changed\n");
    SaveTextFile(fs, root + "/new.txt", "made remotely");
    EXPECT_EQ(get("new.txt"), "made remotely");
    // An upload goes to this temporary name first, and nothing of it may stay behind after a save.
    EXPECT_FALSE(QFile::exists(root + "/a.txt.velmora-upload"));
    {
        // Only a committed stream is uploaded.
        auto stream = fs->OpenFile(root + "/dropped.txt", TFileSystemPlugin::fmCreate);
        // The stream is destroyed at the end of the block without a commit.
        stream->Write("x", 1);
    }
    EXPECT_FALSE(QFile::exists(root + "/dropped.txt"));
    // Other users can read command lines in the process list, so the passphrase must reach the
    // client another way.
    EXPECT_FALSE(fs->session().commandLine().contains(password));
    // The downloaded and uploaded copies are gone.
    EXPECT_TRUE(QDir(fs->TempDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

    EXPECT_TRUE(fs->CreateDir(root + "/made"));
    EXPECT_TRUE(QFileInfo(root + "/made").isDir());
    EXPECT_FALSE(fs->CreateDir(root + "/made"));
    EXPECT_TRUE(fs->Exists(root + "/made"));
    EXPECT_TRUE(fs->Exists(root + "/new.txt"));
    EXPECT_FALSE(fs->Exists(root + "/gone.txt"));

    EXPECT_TRUE(fs->Rename(root + "/new.txt", root + "/made/renamed.txt"));
    EXPECT_EQ(get("made/renamed.txt"), "made remotely");
    // The rename above moved new.txt away, so the source no longer exists.
    EXPECT_FALSE(fs->Rename(root + "/new.txt", root + "/x.txt"));

    EXPECT_FALSE(fs->Delete(root + "/made/")); // not empty
    EXPECT_TRUE(fs->Delete(root + "/made/renamed.txt"));
    EXPECT_TRUE(fs->Delete(root + "/made/"));
    EXPECT_FALSE(QFile::exists(root + "/made"));
    EXPECT_FALSE(fs->Delete(root + "/made"));
    // The whole sequence ran on the one login made by Connect.
    EXPECT_EQ(logins, 1);
}

TEST_F(SftpSession, UnknownHostKeyIsAskedWithItsFingerprint)
{
    // known_hosts is shared by the whole binary, and an earlier test may have had the key
    // accepted.
    QFile::remove(SshServer::instance().path("known_hosts"));
    // Distrusted: no connection, and nothing remembered.
    TXMLFilePlugin::SetQuestionHandler([this](const QString &text) {
        questions << text;
        return false;
    });
    EXPECT_FALSE(fs->Connect());
    // An assertion that ends the test, because questions[0] is read next.
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("SHA256:")) << questions[0].toStdString();
    EXPECT_FALSE(QFile::exists(SshServer::instance().path("known_hosts")));
    TXMLFilePlugin::SetQuestionHandler([this](const QString &text) {
        questions << text;
        return true;
    });
    EXPECT_TRUE(fs->Connect());
    // One refused and one accepted question. The refusal was not remembered, or the second Connect
    // would not have asked.
    EXPECT_EQ(questions.size(), 2);
    // Known from now on.
    auto *again = new TXMLFilePlugin;
    // A second object with its own client: the count staying at 2 shows that the answer outlives
    // the first connection.
    again->LoadDefinition(SshServer::instance().definitionFile);
    again->Port = SshServer::instance().port;
    EXPECT_TRUE(again->Connect());
    EXPECT_EQ(questions.size(), 2);
    again->Release();
}

TEST_F(SftpSession, NamesWithQuotesAndWildcardsAreTakenLiterally)
{
    // As a pattern, a*b.txt would match axb.txt as well, so loading or deleting the wrong file
    // would show.
    put("a*b.txt", "star");
    put("axb.txt", "other");
    put("q\"uote.txt", "quote");
    ASSERT_TRUE(fs->Connect());
    EXPECT_EQ(names(fs->ListDir(root, true)), QStringList({"a*b.txt", "axb.txt", "q\"uote.txt"}));
    EXPECT_EQ(LoadTextFile(fs, root + "/a*b.txt"), "star");
    EXPECT_EQ(LoadTextFile(fs, root + "/q\"uote.txt"), "quote");
    EXPECT_TRUE(fs->Delete(root + "/a*b.txt"));
    EXPECT_EQ(get("axb.txt"), "other");
    // A line break in a name never reaches the client.
    EXPECT_FALSE(fs->Exists(root + "/x\npwd"));
    // Sent as it stands, the name would end the command at the line break and start a second one,
    // mkdir y.
    EXPECT_FALSE(fs->CreateDir(root + "/x\nmkdir y"));
    EXPECT_FALSE(QFile::exists(root + "/x"));
}

TEST_F(SftpSession, FailedUploadKeepsTheOldFileAndIsReported)
{
    put("keep.txt", "old contents");
    // Where the upload's temporary name should go, a folder is in the way.
    QDir().mkpath(root + "/keep.txt.velmora-upload/blocker");
    ASSERT_TRUE(fs->Connect());
    // The old file survives because the new contents never take its name unless the upload to the
    // temporary name worked.
    EXPECT_THROW(SaveTextFile(fs, root + "/keep.txt", "new contents"), VelmoraError);
    EXPECT_EQ(get("keep.txt"), "old contents");
    EXPECT_THROW(SaveTextFile(fs, root + "/no/such/folder.txt", "x"), VelmoraError);
}

TEST_F(SftpSession, WrongPassphraseDoesNotConnect)
{
    password = "wrong";
    EXPECT_FALSE(fs->Connect());
    // A refused login must leave no trace: not in the flag, not in the list of connected systems,
    // and listing gives nothing.
    EXPECT_FALSE(fs->Connected);
    EXPECT_FALSE(ConnectedFileSystems().contains(fs));
    EXPECT_EQ(names(fs->ListDir(root, true)), QStringList());
}

TEST_F(SftpSession, ReconnectsAfterTheClientDied)
{
    put("a.txt", "x");
    ASSERT_TRUE(fs->Connect());
    const qint64 pid = fs->session().pid();
    // Must hold before the kill below: a pid of 0 or less would address a group of processes.
    ASSERT_GT(pid, 0);
    ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return !fs->session().running(); }));
    // No Connect is called here; ListDir itself starts a new client.
    EXPECT_EQ(names(fs->ListDir(root, true)), QStringList({"a.txt"}));
    EXPECT_EQ(logins, 1) << "the login of this run is used again";
    EXPECT_TRUE(fs->session().running());
}

TEST_F(SftpSession, CopyMoveAndDeleteTakeEveryEntryAcrossFileSystems)
{
    put("tree/a.txt", "A");
    put("tree/deep/b.txt", "B");
    put("tree/.dot", "D");
    ASSERT_TRUE(fs->Connect());
    TFilePlugin local;
    QTemporaryDir target;
    TCopyContext clipboard;
    clipboard.SourceFileSystem = fs;
    clipboard.Add(root + "/tree", true);
    // Paste returns the entries that failed, so an empty list means the whole tree arrived.
    QStringList failures = Paste(clipboard, &local, target.path());
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(LoadTextFile(&local, target.path() + "/tree/deep/b.txt"), "B");
    EXPECT_EQ(LoadTextFile(&local, target.path() + "/tree/.dot"), "D");

    // Moved back under another name: the local source goes once everything arrived.
    ASSERT_TRUE(local.Rename(target.path() + "/tree", target.path() + "/back"));
    // With Cut set the source is removed after the copy. The tree was renamed to back because root
    // still holds the original tree, which the first paste only copied.
    clipboard.Cut = true;
    clipboard.SourceFileSystem = &local;
    clipboard.Add(target.path() + "/back", true);
    failures = Paste(clipboard, fs, root);
    EXPECT_TRUE(failures.isEmpty()) << failures.join('\n').toStdString();
    EXPECT_EQ(get("back/deep/b.txt"), "B");
    EXPECT_EQ(get("back/.dot"), "D");
    EXPECT_FALSE(QFile::exists(target.path() + "/back"));

    EXPECT_TRUE(DeleteTree(fs, root + "/tree", true).isEmpty());
    EXPECT_FALSE(QFile::exists(root + "/tree"));
}

TEST_F(SftpSession, LocksAreWrittenReadAndRemovedOnTheRemoteSide)
{
    put("page.txt", "text");
    ASSERT_TRUE(fs->Connect());
    const QString name = root + "/page.txt";
    QByteArray written;
    EXPECT_EQ(TryLock(name, fs, &written), TLockResult::Taken);
    // The lock is a file beside the page with .lock added, and holds exactly the bytes TryLock
    // reported.
    EXPECT_EQ(get("page.txt.lock"), written);
    EXPECT_EQ(TryLock(name, fs), TLockResult::Locked);
    // The file ends in a zero byte that ReadLock leaves off, so it is added again for the
    // comparison.
    EXPECT_EQ(ReadLock(name, fs).toUtf8() + '\0', written);
    TDirList list = fs->ListDir(root, true);
    // Takes page.txt.lock out of the list in place; ListDir itself does not hide it.
    LeaveOutLockFiles(fs, root, list);
    EXPECT_EQ(names(list), QStringList({"page.txt"}));
    EXPECT_TRUE(RemoveLock(name, fs));
    EXPECT_FALSE(QFile::exists(root + "/page.txt.lock"));
}
