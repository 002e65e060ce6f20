// Recovery copies, the instance registry and its stale locks, the writer thread, the keeper of
// a window's copies, and the platform calls under them, on a real disk without a window.
#include "testtools.h"
#include "core/errors.h"
#include "core/platform.h"
#include "files/FileSystem.h"
#include "files/lockfile.h"
#include "files/recovery.h"

#include <QDir>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <csignal>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Permission bits of a file or folder, e.g. 0600.
int modeOf(const QString &path)
{
    struct stat st;
    // Masking with 07777 drops the file type bits, so a private file compares equal to plain 0600.
    // A failed stat gives -1, which no mode can equal, so a missing file fails the check instead
    // of passing by chance.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The id of a process that ran and was reaped: no process has it now.
qint64 deadPid()
{
    TProcess p;
    p.setProgram(QStringLiteral("true"));
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions that
    // return void.
    EXPECT_TRUE(p.start());
    // The id is copied before the wait, so the result does not depend on what the object reports
    // once its child has ended.
    const qint64 pid = p.pid();
    EXPECT_TRUE(p.waitFinished(10000));
    return pid;
}

// This process under another start time: what a registry of an earlier process that had
// the same id says.
TInstanceIdentity reusedPid(const QString &id)
{
    TInstanceIdentity who = TInstanceIdentity::Current();
    who.Id = id;
    // Pid and Host stay those of this running process. Only the start text tells the two apart, so
    // a check by id alone would take this writer for a live one.
    who.Start = QStringLiteral("another-boot:12345");
    return who;
}

// Fixture with a store on a folder inside the scratch folder. The folder is not made here: tests
// call Prepare first, or let a keeper do it. TScratchFolder is a base, so it is constructed before
// the store member and path() can be used in its initializer.
class RecoveryFolder : public ::testing::Test, public TScratchFolder {
protected:
    QString folder() const { return path("state/velmora/recovery"); }
    TRecoveryStore store{path("state/velmora/recovery")};

    // A header with plausible values, written by this process unless another writer is given.
    // DiskTime and DiskSize keep their defaults; a test that checks them sets them itself.
    TCopyInfo info(const QString &fileName,
                   const TInstanceIdentity &who = TInstanceIdentity::Current())
    {
        TCopyInfo i;
        i.Writer = who;
        i.Url = QStringLiteral("file://");
        i.FileName = fileName;
        i.Encoding = QStringLiteral("windows-1252");
        i.Time = QDateTime::currentDateTimeUtc();
        return i;
    }
    QStringList filesIn(const QString &f) const
    {
        // Hidden files are included, so a leftover temporary whose name begins with a dot would
        // show up too.
        return QDir(f).entryList(QDir::Files | QDir::Hidden);
    }
};
} // namespace

TEST(RecoveryPlace, FollowsAnAbsoluteXdgStateHomeElseTheHomeFolder)
{
    const QByteArray oldState = qgetenv("XDG_STATE_HOME");
    qputenv("HOME", "/home/ann");
    // An absolute value is used with or without its trailing slash, and no double slash may
    // result. A relative or empty value counts as not set, and the path falls back to .local/state
    // under HOME.
    const struct {
        const char *state;
        const char *expected;
    } cases[] = {
        {"/var/state", "/var/state/velmora/recovery"},
        {"/var/state/", "/var/state/velmora/recovery"},
        {"relative/state", "/home/ann/.local/state/velmora/recovery"},
        {"", "/home/ann/.local/state/velmora/recovery"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        qputenv("XDG_STATE_HOME", c.state);
        EXPECT_EQ(TRecoveryStore::DefaultFolder(), c.expected);
    }
    // If the variable was not set before, oldState is empty and this leaves it empty. The last
    // case above expects that to give the same folder as no setting.
    qputenv("XDG_STATE_HOME", oldState);
}

TEST_F(RecoveryFolder, ACopyKeepsItsTextAndPlaceAndOnlyTheUserCanReadIt)
{
    // The levels made for the folder are private from the start; a folder opened by hand
    // since is narrowed again.
    QString error;
    ASSERT_TRUE(store.Prepare(error)) << error.toStdString();
    for (const char *level : {"state", "state/velmora", "state/velmora/recovery"})
        EXPECT_EQ(modeOf(path(level)), 0700) << level;
    ::chmod(QFile::encodeName(folder()).constData(), 0755);
    ASSERT_TRUE(store.Prepare(error)) << error.toStdString();
    EXPECT_EQ(modeOf(folder()), 0700);

    // Names may hold anything but NUL; the text is kept byte for byte, line ends included.
    const QString name = path("odd\nname ü.txt");
    // Mixed line ends, a tab and characters of two and three UTF-8 bytes: any conversion of line
    // ends or of the encoding on the way to disk or back would change this text.
    const QString text = QStringLiteral("first\r\nsecond ü €\n\tthird");
    TCopyInfo written = info(name);
    // Too large for 32 bits, so the header has to carry the full 64-bit value.
    written.DiskTime = 1700000000123;
    written.DiskSize = 42;
    const QString copy = store.CopyPath(written.Writer.Id, 1);
    // The header says windows-1252 while the bytes are UTF-8. Encoding is information about the
    // page's file and must not be applied to the text stored in the copy.
    store.WriteCopy(copy, written, text.toUtf8());
    store.WriteCopy(copy, written, (text + "!").toUtf8()); // the replacement stays private
    EXPECT_EQ(modeOf(copy), 0600);
    EXPECT_EQ(filesIn(folder()), QStringList{QFileInfo(copy).fileName()}) << "no temporary left";

    QStringList problems;
    const QList<TRecoveryCopy> copies = store.ListCopies(&problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    ASSERT_EQ(copies.size(), 1);
    const TRecoveryCopy &c = copies[0];
    EXPECT_EQ(c.Path, copy);
    EXPECT_EQ(c.Info.FileName, name);
    EXPECT_EQ(c.Info.Url, "file://");
    EXPECT_EQ(c.Info.Encoding, "windows-1252");
    // The time was taken from the clock with its milliseconds, so a header that kept whole seconds
    // only would fail here.
    EXPECT_EQ(c.Info.Time, written.Time);
    EXPECT_EQ(c.Info.DiskTime, 1700000000123);
    EXPECT_EQ(c.Info.DiskSize, 42);
    EXPECT_EQ(c.Info.Writer.Id, written.Writer.Id);
    EXPECT_EQ(c.Info.Writer.Pid, written.Writer.Pid);
    EXPECT_EQ(c.Info.Writer.Start, written.Writer.Start);
    // TextSize counts the UTF-8 bytes of the text without the header. Here that is 28 for 25
    // characters: ü takes one byte more than its single character and € two more.
    EXPECT_EQ(c.TextSize, (text + "!").toUtf8().size());
    EXPECT_EQ(TRecoveryStore::ReadCopyText(copy), text + "!");
}

TEST_F(RecoveryFolder, FilesThatAreNoCopiesAreNamedAndLeftAlone)
{
    QString error;
    ASSERT_TRUE(store.Prepare(error));
    const QString good = store.CopyPath(QStringLiteral("1-a"), 1);
    store.WriteCopy(good, info(path("a.txt")), "kept");
    // Each of the next files breaks at a later stage of reading: no header at all, a header cut
    // off before its line ends, a complete line that is not JSON, and valid JSON that names no
    // file. The good copy beside them must still be listed.
    write("state/velmora/recovery/garbage.copy", "no header at all");
    write("state/velmora/recovery/cut.copy", "VELMORA-RECOVERY 1\n{\"file\":\"/x\"");
    write("state/velmora/recovery/badjson.copy", "VELMORA-RECOVERY 1\n{not json}\ntext");
    write("state/velmora/recovery/nofile.copy",
          "VELMORA-RECOVERY 1\n{\"time\":\"2024-01-31T09:05:00Z\"}\n");
    write("state/velmora/recovery/1-b.instance", "VELMORA-INSTANCE 1\n{\"pid\":\"1\"");
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(path("state/velmora/recovery/pipe.copy")).constData(), 0600), 0);

    QStringList problems;
    const QList<TRecoveryCopy> copies = store.ListCopies(&problems);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].Path, good);
    // The pipe is not even opened: reading it would wait for a writer.
    for (const char *name : {"garbage.copy", "cut.copy", "badjson.copy", "nofile.copy"})
        EXPECT_EQ(problems.filter(QString::fromLatin1(name)).size(), 1)
            << name << "\n"
            << problems.join('\n').toStdString();
    // Cleared so that the count below belongs to the registries alone. The broken .copy files must
    // not be reported again here, which leaves the one cut .instance file.
    problems.clear();
    EXPECT_TRUE(store.ReadRegistries(&problems).isEmpty());
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(exists("state/velmora/recovery/garbage.copy"));
    // The listing collects a bad file as a problem and goes on, while reading one copy directly
    // has no list to put it in and raises.
    EXPECT_THROW(TRecoveryStore::ReadCopyText(path("state/velmora/recovery/garbage.copy")),
                 VelmoraError);
}

TEST_F(RecoveryFolder, AFolderThatCannotBeMadeIsSaidAndNothingIsListed)
{
    // A plain file in place of a middle level makes creating the folder fail for any user, root
    // included, which taking away permissions would not.
    write("state/velmora", "a file where the folder should be");
    QString error;
    EXPECT_FALSE(store.Prepare(error));
    EXPECT_TRUE(error.contains(path("state/velmora"))) << error.toStdString();
    QStringList problems;
    EXPECT_TRUE(store.ListCopies(&problems).isEmpty());
    EXPECT_THROW(store.WriteCopy(store.CopyPath("1-a", 1), info(path("a.txt")), "x"), VelmoraError);
}

TEST_F(RecoveryFolder, AWriteThatFailsLeavesTheLastCopyWholeAndNamesOnlyTheFile)
{
    QString error;
    ASSERT_TRUE(store.Prepare(error));
    const QString copy = store.CopyPath(QStringLiteral("1-a"), 1);
    store.WriteCopy(copy, info(path("a.txt")), "the last good text");
    // 13 bytes repeated 1000 times make 13000, well above the limit of 4096 set below, so the
    // write breaks off partway. The word also lets the test see whether the user's text leaks into
    // the error message.
    const QByteArray secret = QByteArray("secret words ").repeated(1000);
    // A path that has no copy yet. The first write below must keep an old copy; this one must not
    // leave a new, incomplete one.
    const QString fresh = store.CopyPath(QStringLiteral("1-a"), 2);
    {
        TFileSizeLimit limit(4096); // what a full disk does to the write
        try {
            store.WriteCopy(copy, info(path("a.txt")), secret);
            ADD_FAILURE() << "the write should fail";
        } catch (const VelmoraError &e) {
            EXPECT_TRUE(e.message().contains(copy)) << e.message().toStdString();
            EXPECT_FALSE(e.message().contains("secret")) << e.message().toStdString();
        }
        EXPECT_THROW(store.WriteCopy(fresh, info(path("b.txt")), secret), VelmoraError);
    }
    EXPECT_EQ(TRecoveryStore::ReadCopyText(copy), "the last good text");
    // Neither a temporary nor an empty copy that the next start would stumble over.
    EXPECT_EQ(filesIn(folder()), QStringList{QFileInfo(copy).fileName()});
}

namespace {
// One instance of the stale-lock table: who wrote the registry, and what became of its lock.
struct StaleCase {
    const char *name;
    enum Who { Dead, ReusedPid, Live, OtherHost } who;
    bool lockChanged; // someone else wrote the lock file since
    bool alsoListedByLive; // a running instance lists the same lock
    const char *url;
    // The two results are separate: a registry can go while the lock it lists stays.
    bool lockRemoved;
    bool registryRemoved;
};
} // namespace

TEST_F(RecoveryFolder, OnlyLocksOfRunsThatEndedAndStillHoldTheirTextAreRemoved)
{
    // A lock goes only if its run has ended on this host, the file still holds the recorded bytes,
    // no running instance lists it too, and it is on the local disk. The registry of an ended run
    // goes even when its lock is spared; those of a running process and of another host stay.
    const StaleCase cases[] = {
        {"dead_run", StaleCase::Dead, false, false, "file://", true, true},
        {"pid_now_used_by_another_process", StaleCase::ReusedPid, false, false, "file://", true,
         true},
        {"lock_rewritten_by_someone_else", StaleCase::Dead, true, false, "file://", false, true},
        {"also_listed_by_a_running_run", StaleCase::Dead, false, true, "file://", false, true},
        {"running_run", StaleCase::Live, false, false, "file://", false, false},
        {"run_of_another_host", StaleCase::OtherHost, false, false, "file://", false, false},
        {"lock_on_a_remote_file_system", StaleCase::Dead, false, false, "sftp://ann@far/", false,
         true},
    };
    QString error;
    ASSERT_TRUE(store.Prepare(error));
    TFilePlugin disk;
    const qint64 gone = deadPid();
    TInstanceRecord live{TInstanceIdentity::Current(), {}};
    // Registries are stored by id, so this record needs its own to get a file apart from those in
    // the table.
    live.Who.Id = QStringLiteral("live-extra");
    for (const auto &c : cases) {
        const QString file = path(QString::fromLatin1(c.name) + ".txt");
        write(QString::fromLatin1(c.name) + ".txt", "text");
        QByteArray text;
        // The third argument receives the exact bytes written to the lock. They go into the
        // registry, and the cleanup can tell by them whether the lock is still the same one.
        ASSERT_EQ(TryLock(file, &disk, &text), TLockResult::Taken);
        EXPECT_EQ(read(QString::fromLatin1(c.name) + ".txt.lock"), text)
            << "the bytes written are the bytes told";
        TInstanceRecord r{TInstanceIdentity::Current(), {{QString::fromLatin1(c.url), file, text}}};
        r.Who.Id = QString::fromLatin1(c.name);
        // Live needs no branch, because the record already carries this process's own identity.
        if (c.who == StaleCase::Dead)
            r.Who.Pid = gone;
        else if (c.who == StaleCase::ReusedPid)
            r.Who = reusedPid(r.Who.Id);
        else if (c.who == StaleCase::OtherHost) {
            // The id is dead on this machine as well, so the host name is all that keeps this
            // registry. An id checked here says nothing about a process elsewhere.
            r.Who.Pid = gone;
            r.Who.Host = QStringLiteral("another-host");
        }
        store.WriteRegistry(r);
        // The explicit length keeps the closing NUL: 27 characters of text and one more make 28. A
        // lock rewritten after it was recorded belongs to someone else.
        if (c.lockChanged)
            write(QString::fromLatin1(c.name) + ".txt.lock",
                  QByteArray("bob@far 2024-01-31 09:05:00\0", 28));
        if (c.alsoListedByLive)
            live.Locks << TLockRecord{QString::fromLatin1(c.url), file, text};
    }
    // Written after the loop because the loop adds the shared lock to it, and before the cleanup,
    // which has to see it.
    store.WriteRegistry(live);
    const TCleanupReport report = RemoveStaleLocks(store, &disk);
    EXPECT_TRUE(report.Problems.isEmpty()) << report.Problems.join('\n').toStdString();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString lock = QString::fromLatin1(c.name) + ".txt.lock";
        EXPECT_EQ(!exists(lock), c.lockRemoved);
        // The report names the lock file itself, not the file it protects.
        EXPECT_EQ(report.RemovedLocks.contains(path(lock)), c.lockRemoved);
        EXPECT_EQ(!QFileInfo::exists(store.RegistryPath(QString::fromLatin1(c.name))),
                  c.registryRemoved);
    }
    EXPECT_TRUE(QFileInfo::exists(store.RegistryPath(live.Who.Id)));
}

TEST_F(RecoveryFolder, OnlyCopiesOfRunsThatEndedAreOfferedOldestFirst)
{
    QString error;
    ASSERT_TRUE(store.Prepare(error));
    TInstanceIdentity dead = TInstanceIdentity::Current();
    dead.Id = QStringLiteral("dead");
    dead.Pid = deadPid();
    // Copied from the dead writer, so it has the same dead id and differs in Id and Host. Only the
    // host may hold its copy back.
    TInstanceIdentity elsewhere = dead;
    elsewhere.Id = QStringLiteral("elsewhere");
    elsewhere.Host = QStringLiteral("another-host");
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Ages are in seconds before now. The newer copy is written first, so the expected order has
    // to come from the time in the header. The copies that must not be offered are older than
    // both, and would come first if they slipped in.
    const struct {
        const char *file;
        TInstanceIdentity who;
        int age;
    } copies[] = {
        {"newer.txt", dead, 1},
        {"older.txt", reusedPid(QStringLiteral("reused")), 60},
        {"mine.txt", TInstanceIdentity::Current(), 120},
        {"far.txt", elsewhere, 180},
    };
    int serial = 0;
    for (const auto &c : copies) {
        TCopyInfo i = info(path(c.file), c.who);
        i.Time = now.addSecs(-c.age);
        store.WriteCopy(store.CopyPath(c.who.Id, ++serial), i, "x");
    }
    QStringList offered;
    // No registry was written in this test: whether a copy's writer has ended is judged from the
    // identity in the copy's own header.
    for (const TRecoveryCopy &c : OrphanCopies(store))
        offered << QFileInfo(c.Info.FileName).fileName();
    EXPECT_EQ(offered, (QStringList{"older.txt", "newer.txt"}));
}

TEST(RecoveryWriter, AJobOfAKeyStillWaitingIsReplacedInItsPlace)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Guards both lists, which the jobs and the callback fill while the writer is at work.
    std::mutex mutex;
    QStringList ran, failures;
    TRecoveryWriter writer([&](const QString &key, const QString &error) {
        std::lock_guard lock(mutex);
        if (!error.isEmpty())
            failures << key + ": " + error;
    });
    auto job = [&](const char *name) {
        // Name is captured by value because the job runs after this lambda's caller has returned;
        // the lists and the mutex are captured by reference and outlive the writer.
        return [&, name] {
            std::lock_guard lock(mutex);
            ran << name;
        };
    };
    // Holds the writer at its first job, so everything submitted next is still waiting. Without it
    // a1 could run before a2 arrives to replace it.
    writer.Submit("block", [released] { released.wait(); });
    writer.Submit("a", job("a1"));
    writer.Submit("b", job("b"));
    // Takes the waiting place of a1, ahead of b. The result is therefore a2, b; dropping a1 and
    // adding a2 at the end would give b, a2.
    writer.Submit("a", job("a2"));
    // An exception in a job must end up in the callback with the job's key, not end the thread.
    writer.Submit("c", [] { throw VelmoraError("disk full"); });
    // Has to come before Flush, which would otherwise wait for a job that is itself waiting for
    // this promise.
    release.set_value();
    writer.Flush();
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (QStringList{"a2", "b"}));
    EXPECT_EQ(failures, QStringList{"c: disk full"});
}

namespace {
// A page as the keeper sees it: a place and a text.
struct FakePage {
    QString text;
    TPagePlace place;
};

class RecoveryKeeper : public RecoveryFolder {
protected:
    void SetUp() override
    {
        // Held by pointer so that a test can end the keeper early and look at what it leaves
        // behind.
        keeper = std::make_unique<TRecoveryKeeper>(folder());
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a keeper
        // without its folder.
        ASSERT_TRUE(keeper->Usable()) << keeper->FolderError().toStdString();
        keeper->SetDelays(10, 200);
    }
    void track(FakePage &page, const QString &name)
    {
        // The file is made before the page is tracked, so the keeper can note its state on disk at
        // that moment: 7 bytes for "on disk".
        write(name, "on disk");
        page.place = {QStringLiteral("file://"), path(name), QStringLiteral("utf-8")};
        // The page is known by its address, and both functions refer to it. The keeper thus gets
        // the text as it is when it asks, not as it was when tracking began.
        keeper->Track(
            &page, [&page] { return page.place; }, [&page] { return page.text.toUtf8(); });
    }
    QString copyText(const FakePage &page) const
    {
        // A marker instead of an empty string keeps a page without a copy apart from a copy whose
        // text is empty.
        const QString copy = keeper->CopyPathOf(&page);
        return QFileInfo::exists(copy) ? TRecoveryStore::ReadCopyText(copy)
                                       : QStringLiteral("<none>");
    }
    // Waits until the page's copy holds Text (the writes come a pause after the change).
    [[nodiscard]] bool copyHolds(const FakePage &page, const QString &text)
    {
        // Waiting for the writes once is not enough: the pause after the change may not be over,
        // and then nothing has been queued yet. So both steps are repeated until the text matches.
        return waitUntil([&] {
            keeper->WaitForWrites();
            return copyText(page) == text;
        });
    }

    std::unique_ptr<TRecoveryKeeper> keeper;
};
} // namespace

TEST_F(RecoveryKeeper, AChangedPageIsWrittenAfterAPauseAndItsCopyGoesWhenSavedOrDropped)
{
    FakePage changed, untouched, dropped, closed;
    track(changed, "a.txt");
    track(untouched, "b.txt");
    track(dropped, "c.txt");
    track(closed, "d.txt");
    for (FakePage *p : {&changed, &dropped, &closed}) {
        p->text = "typed into " + p->place.FileName;
        keeper->Changed(p);
    }
    ASSERT_TRUE(copyHolds(changed, "typed into " + path("a.txt")));
    ASSERT_TRUE(copyHolds(dropped, "typed into " + path("c.txt")));
    ASSERT_TRUE(copyHolds(closed, "typed into " + path("d.txt")));
    changed.text += " more";
    keeper->Changed(&changed);
    ASSERT_TRUE(copyHolds(changed, "typed into " + path("a.txt") + " more"));
    EXPECT_EQ(copyText(untouched), "<none>");
    for (const TRecoveryCopy &c : keeper->Store().ListCopies())
        EXPECT_EQ(c.Info.DiskSize, 7) << "the file as the page loaded it";

    keeper->Saved(&changed);
    keeper->Forget(&dropped, true); // closed without saving
    keeper->Forget(&closed, false); // gone with the window: the edits stay
    // Removals may still be queued at this point, so the listing has to wait for them.
    keeper->WaitForWrites();
    QStringList left;
    for (const TRecoveryCopy &c : keeper->Store().ListCopies())
        left << c.Info.FileName;
    EXPECT_EQ(left, QStringList{path("d.txt")});
}

TEST_F(RecoveryKeeper, WriteNowKeepsWhatTheTimerHasNotWrittenYet)
{
    // Far longer than the test runs, so a copy found below can only come from WriteNow.
    keeper->SetDelays(3600000, 3600000);
    FakePage page, clean;
    track(page, "a.txt");
    track(clean, "b.txt");
    page.text = "typed just now";
    keeper->Changed(&page);
    // The list holds the failures, so empty means success. The copy is read right after, with no
    // wait between: WriteNow must return only when its writes are done.
    EXPECT_TRUE(keeper->WriteNow().isEmpty());
    EXPECT_EQ(copyText(page), "typed just now");
    EXPECT_EQ(copyText(clean), "<none>");
}

TEST_F(RecoveryKeeper, ARestoredCopyIsReplacedByThePagesOwnOnceWritten)
{
    // Another run's id in the path keeps this copy apart from the one the keeper makes for the
    // page.
    QString old = keeper->Store().CopyPath(QStringLiteral("1-dead"), 1);
    keeper->Store().WriteCopy(old, info(path("a.txt")), "recovered");
    FakePage page;
    track(page, "a.txt");
    page.text = QStringLiteral("recovered");
    // Adopt alone has to get the page's own copy written, as Changed is not called. The old copy
    // may go only after that, or a failed write would lose the recovered text.
    keeper->Adopt(&page, old);
    keeper->WaitForWrites();
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_EQ(copyText(page), "recovered");
}

TEST_F(RecoveryKeeper, TheRegistryListsTheLocksHeldAndGoesWithTheLastOrTheKeeper)
{
    const QString registry = keeper->Store().RegistryPath(keeper->Self().Id);
    keeper->LockTaken("file://", path("a.txt"), QByteArray("ann@box 2024-01-31 09:05:00\0", 28));
    keeper->LockTaken("file://", path("b.txt"), "b-lock");
    keeper->WaitForWrites();
    EXPECT_EQ(modeOf(registry), 0600);
    QList<TInstanceRecord> records = keeper->Store().ReadRegistries();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].Who.Id, keeper->Self().Id);
    EXPECT_EQ(records[0].Who.Start, Platform::ProcessStartTime(Platform::ProcessId()));
    ASSERT_EQ(records[0].Locks.size(), 2);
    // The closing NUL must survive the registry: 27 characters and the NUL are 28 bytes, and the
    // cleanup compares the recorded text with the lock file's.
    EXPECT_EQ(records[0].Locks[0].Text, QByteArray("ann@box 2024-01-31 09:05:00\0", 28));
    keeper->LockReleased("file://", path("a.txt"));
    keeper->WaitForWrites();
    records = keeper->Store().ReadRegistries();
    ASSERT_EQ(records.size(), 1);
    ASSERT_EQ(records[0].Locks.size(), 1);
    EXPECT_EQ(records[0].Locks[0].FileName, path("b.txt"));
    keeper->LockReleased("file://", path("b.txt"));
    keeper->WaitForWrites();
    // Releasing the last lock removes the registry file rather than leaving one with an empty
    // list.
    EXPECT_FALSE(QFileInfo::exists(registry));
    keeper->LockTaken("file://", path("c.txt"), "c-lock");
    // There is no wait before this on purpose: the write for c.txt may still be queued, and it
    // must not bring the registry back after the keeper has removed it.
    keeper.reset();
    EXPECT_FALSE(QFileInfo::exists(registry)) << "a run that ends normally leaves no registry";
}

TEST_F(RecoveryKeeper, AFailingWriteIsToldOnceAndTriedAgainLater)
{
    FakePage page;
    track(page, "a.txt");
    QSignalSpy failed(keeper.get(), &TRecoveryKeeper::WriteFailed);
    // 10 bytes repeated 1000 times make 10000, more than the limit of 4096 below.
    page.text = QStringLiteral("long text ").repeated(1000);
    {
        TFileSizeLimit limit(4096);
        keeper->Changed(&page);
        ASSERT_TRUE(waitUntil([&] { return failed.size() == 1; }));
        page.text += "more";
        keeper->Changed(&page);
        // The failure is returned to this caller although the signal for it was already sent. Only
        // the signal is held back on a repeat.
        const QStringList failures = keeper->WriteNow();
        ASSERT_EQ(failures.size(), 1);
        EXPECT_TRUE(failures[0].contains(keeper->CopyPathOf(&page))) << failures[0].toStdString();
        QTest::qWait(50); // the second failure's report has had its chance to arrive
        EXPECT_EQ(failed.size(), 1);
    }
    // The disk has room again: the text not kept so far is written without another change.
    EXPECT_TRUE(keeper->WriteNow().isEmpty());
    EXPECT_EQ(copyText(page), page.text);
}

TEST(PlatformProcesses, ARunIsToldApartFromALaterProcessWithTheSameId)
{
    const qint64 self = Platform::ProcessId();
    const QString start = Platform::ProcessStartTime(self);
    ASSERT_FALSE(start.isEmpty());
    EXPECT_TRUE(Platform::ProcessRunning(self, start));
    EXPECT_FALSE(Platform::ProcessRunning(self, QStringLiteral("another-boot:1")));
    EXPECT_FALSE(Platform::ProcessRunning(deadPid(), start));
    // Killed but not reaped yet: it runs no more.
    const pid_t zombie = ::fork();
    // The child leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // inherited from the test program.
    if (zombie == 0)
        ::_exit(0);
    ASSERT_GT(zombie, 0);
    // The id cannot pass to another process before waitpid reaps the child, so this start time
    // belongs to the child whether or not it has already ended.
    const QString zombieStart = Platform::ProcessStartTime(zombie);
    // Polled because the child may still be on its way out. Reaping it first would turn this into
    // the dead id case above.
    EXPECT_TRUE(waitUntil([&] { return !Platform::ProcessRunning(zombie, zombieStart); }));
    ::waitpid(zombie, nullptr, 0);
}

TEST(PlatformSignals, AnEndRequestOnlyReachesThePipeAndASecondOneIsTheDefault)
{
    const int fd = Platform::WatchEndRequests();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Platform::TakeEndRequest(fd), 0);
    ::raise(SIGHUP);
    // raise returns only after the handler has run, so the request is already in the pipe. Taking
    // it gives the signal's number, and the next call gives 0 again.
    EXPECT_EQ(Platform::TakeEndRequest(fd), SIGHUP);
    EXPECT_EQ(Platform::TakeEndRequest(fd), 0);
    struct sigaction now = {};
    ::sigaction(SIGHUP, nullptr, &now);
    // The first SIGHUP put the default action back, so a second would end the process at once.
    // SIGTERM has not arrived and is still caught, as the check after it shows.
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    // SIGHUP is already back to its default. These two would otherwise stay caught for the tests
    // that follow in the same process.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
}
