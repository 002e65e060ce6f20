// Private database servers for the tests of one binary: a PostgreSQL cluster and a MariaDB
// data folder in temporary folders, each reached through a Unix socket there (no port of the
// machine is taken), started on first use and stopped when the binary ends. As root the
// PostgreSQL server runs as the "postgres" system user (it refuses root); MariaDB is told to
// run as root.
#pragma once
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

// All tests of the binary share one instance, so what one test leaves in a server is there for the
// next. Call StartPostgres or StartMariaDB before reading a socket or the port: these get their
// real values only there.
class TTestServers {
public:
    static TTestServers &Get()
    {
        // Made on the first call and destroyed at exit, which is when the destructor stops the
        // servers.
        static TTestServers servers;
        return servers;
    }

    // Empty when the server could not be started; Why then says what is missing.
    QString PgSocketFolder, PgWhy;
    // Replaced when the server is started. With TCP switched off the number only forms part of the
    // name of the socket file.
    int PgPort = 45432;
    QString MariaSocket, MariaWhy;

    bool StartPostgres()
    {
        // The first attempt decides. Later calls return its outcome without trying again, so a
        // missing server costs time once and PgWhy keeps the reason for every test that asks.
        if (m_pgTried)
            return !PgSocketFolder.isEmpty();
        m_pgTried = true;
        const QString bin = PgBin();
        if (bin.isEmpty()) {
            PgWhy = "PostgreSQL's initdb is not installed (scripts/deps test installs postgresql)";
            return false;
        }
        // Held by a member, since the folder is removed together with this object and the server
        // needs it long after the method has returned.
        m_pgDir = std::make_unique<QTemporaryDir>();
        const QString dir = m_pgDir->path();
        QStringList prefix;
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("postgres");
            if (!pw) {
                PgWhy = "no system user \"postgres\" to run the server as";
                return false;
            }
            // The temporary folder is open to its owner only, so the postgres user could not
            // create its data there before the owner is changed.
            if (chown(QFile::encodeName(dir).constData(), pw->pw_uid, pw->pw_gid) != 0) {
                PgWhy = "cannot hand the data folder to the postgres user";
                return false;
            }
            // The double dash ends runuser's own options, so that -D and the others reach the
            // PostgreSQL tool.
            prefix = {"-u", "postgres", "--"};
        }
        // The process number spreads test binaries running side by side over 40000 to 59999:
        // process 61234 gets 40000 + 1234 = 41234.
        PgPort = 40000 + int(getpid() % 20000);
        auto run = [&](const QString &tool, const QStringList &args) {
            if (prefix.isEmpty())
                return runTool(bin + "/" + tool, args, dir, 60000);
            return runTool("runuser", prefix + QStringList{bin + "/" + tool} + args, dir, 60000);
        };
        // Trust lets the tests connect as velmora without a password. The locale C makes sorting
        // independent of the machine's language, and no-sync skips flushing data that is thrown
        // away anyway.
        RunResult r = run("initdb", {"-D", dir + "/data", "-U", "velmora", "--auth=trust", "-E",
                                     "UTF8", "--no-sync", "--locale=C"});
        if (r.code != 0) {
            PgWhy = "initdb failed: " + QString::fromLocal8Bit(r.output);
            return false;
        }
        // With -w pg_ctl returns only when the server accepts connections or the wait has failed,
        // so no loop is needed here. -k puts the socket into the folder, the empty
        // listen_addresses switches TCP off, and -F does without fsync.
        r = run("pg_ctl",
                {"-D", dir + "/data", "-w", "-l", dir + "/log", "-o",
                 QString("-k %1 -c listen_addresses= -p %2 -F").arg(dir).arg(PgPort), "start"});
        if (r.code != 0) {
            PgWhy = "the server did not start: " + QString::fromLocal8Bit(r.output);
            return false;
        }
        // Set only once the server runs: the destructor takes a non-empty path as the sign that
        // there is a server to stop.
        m_pgData = dir + "/data";
        PgSocketFolder = dir;
        return true;
    }

    bool StartMariaDB()
    {
        if (m_mariaTried)
            return !MariaSocket.isEmpty();
        m_mariaTried = true;
        const QString installer = QStandardPaths::findExecutable("mariadb-install-db");
        QString server = QStandardPaths::findExecutable("mariadbd");
        // An ordinary user's PATH often lacks /usr/sbin, where the server program may be
        // installed.
        if (server.isEmpty() && QFileInfo::exists("/usr/sbin/mariadbd"))
            server = "/usr/sbin/mariadbd";
        if (installer.isEmpty() || server.isEmpty()) {
            MariaWhy = "MariaDB is not installed (scripts/deps test installs mariadb-server)";
            return false;
        }
        m_mariaDir = std::make_unique<QTemporaryDir>();
        const QString dir = m_mariaDir->path();
        const QString user = geteuid() == 0 ? "root" : QString::fromLocal8Bit(qgetenv("USER"));
        // The normal method gives the database user root a login without a password. Login through
        // the socket's system user would shut out tests that do not run as root.
        RunResult r = runTool(installer,
                              {"--no-defaults", "--datadir=" + dir + "/data",
                               "--auth-root-authentication-method=normal", "--user=" + user,
                               "--skip-test-db"},
                              dir, 120000);
        if (r.code != 0) {
            MariaWhy = "mariadb-install-db failed: " + QString::fromLocal8Bit(r.output);
            return false;
        }
        qint64 pid = 0;
        if (!QProcess::startDetached(server,
                                     {"--no-defaults", "--datadir=" + dir + "/data",
                                      "--socket=" + dir + "/sock", "--skip-networking",
                                      "--user=" + user, "--pid-file=" + dir + "/pid",
                                      "--log-error=" + dir + "/err.log",
                                      "--innodb-buffer-pool-size=16M", "--skip-log-bin"},
                                     dir, &pid)) {
            MariaWhy = "mariadbd did not start";
            return false;
        }
        // Kept before the wait for the socket, so that the destructor also ends a server that
        // started but never got that far.
        m_mariaPid = pid;
        // The detached start returns before the server is ready, and the socket file is the sign
        // to wait for: at most 300 times 50 ms, or 15 seconds.
        for (int i = 0; i < 300 && !QFileInfo::exists(dir + "/sock"); ++i)
            QThread::msleep(50);
        if (!QFileInfo::exists(dir + "/sock")) {
            QFile log(dir + "/err.log");
            log.open(QIODevice::ReadOnly);
            MariaWhy = "mariadbd made no socket: " + QString::fromLocal8Bit(log.readAll());
            return false;
        }
        MariaSocket = dir + "/sock";
        return true;
    }

    ~TTestServers()
    {
        // Static destruction: the application object is gone, so signals, not tools.
        if (!m_pgData.isEmpty()) {
            QFile pidFile(m_pgData + "/postmaster.pid");
            if (pidFile.open(QIODevice::ReadOnly)) {
                // The first line of postmaster.pid is the number of the main server process.
                // SIGQUIT makes PostgreSQL stop at once without an orderly shutdown, which is
                // enough for data that is deleted next.
                const pid_t pid = pid_t(pidFile.readLine().trimmed().toLongLong());
                if (pid > 0) {
                    ::kill(pid, SIGQUIT);
                    // Signal 0 only asks whether the process still exists. The wait, at most 10
                    // seconds, keeps the folder from being removed while the server is still
                    // writing to it.
                    for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
                        QThread::msleep(50);
                }
            }
        }
        if (m_mariaPid > 0) {
            ::kill(pid_t(m_mariaPid), SIGTERM);
            for (int i = 0; i < 200 && ::kill(pid_t(m_mariaPid), 0) == 0; ++i)
                QThread::msleep(50);
        }
    }

private:
    static QString PgBin()
    {
        QDir lib("/usr/lib/postgresql");
        // Sorted by name and walked from the end, so with 15 and 16 installed 16 is tried first. A
        // folder without initdb, such as one holding only client programs, is passed over.
        QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (auto it = versions.crbegin(); it != versions.crend(); ++it)
            if (QFileInfo::exists(lib.filePath(*it + "/bin/initdb")))
                return lib.filePath(*it + "/bin");
        return {};
    }

    bool m_pgTried = false, m_mariaTried = false;
    // Destroyed after the destructor's body has run, so the folders go only after the servers have
    // been told to stop.
    std::unique_ptr<QTemporaryDir> m_pgDir, m_mariaDir;
    QString m_pgData;
    qint64 m_mariaPid = 0;
};

// Why ODBC with the SQLite driver cannot be tested here; empty when it can.
inline QString OdbcSqliteMissing()
{
    if (!QSqlDatabase::isDriverAvailable("QODBC"))
        return "Qt's ODBC driver is not installed (scripts/deps installs libqt6sql6-odbc)";
    // The section name has to be this one because the ODBC test asks for the driver as SQLite3 in
    // its connection string.
    QFile registry("/etc/odbcinst.ini");
    if (!registry.open(QIODevice::ReadOnly) || !registry.readAll().contains("[SQLite3]"))
        return "the SQLite ODBC driver is not registered (scripts/deps test installs "
               "libsqliteodbc)";
    return {};
}
