// Lock files on a real local disk, without a window.
#include "testtools.h"
#include "core/errors.h"
#include "files/FileSystem.h"
#include "files/lockfile.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(LockText, OverSshTheHostIsTheClientAddress)
{
    const QDateTime when(QDate(2024, 1, 31), QTime(9, 5, 0));
    const struct {
        const char *sshClient;
        const char *expected;
    } cases[] = {
        {"10.0.0.5 51234 22", "ann@10.0.0.5 (SSH) 2024-01-31 09:05:00"},
        {"", "ann@box 2024-01-31 09:05:00"},
        {"   ", "ann@box 2024-01-31 09:05:00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sshClient);
        EXPECT_EQ(LockText("ann", "box", c.sshClient, when), c.expected);
    }
}

class LockFiles : public ::testing::Test, public TScratchFolder {
protected:
    TFilePlugin fs;
};

TEST_F(LockFiles, TakeWritesOurTextAndANulThenRefusesTheNextTaker)
{
    qputenv("USER", "ann");
    qputenv("SSH_CLIENT", "10.0.0.5 51234 22");
    write("a.txt", "x");
    ASSERT_EQ(TryLock(path("a.txt"), &fs), TLockResult::Taken);
    const QByteArray bytes = read("a.txt.lock");
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.back(), '\0');
    EXPECT_TRUE(QRegularExpression(R"(^ann@10\.0\.0\.5 \(SSH\) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)")
                    .match(QString::fromUtf8(bytes.chopped(1)))
                    .hasMatch())
        << bytes.toStdString();
    // Our own lock is a lock like any other: the second opener is told, nothing is rewritten.
    EXPECT_EQ(TryLock(path("a.txt"), &fs), TLockResult::Locked);
    EXPECT_EQ(read("a.txt.lock"), bytes);
    EXPECT_EQ(ReadLock(path("a.txt"), &fs), QString::fromUtf8(bytes.chopped(1)));
    qunsetenv("SSH_CLIENT");
}

TEST_F(LockFiles, AForeignLockIsReadUpToItsNulAndLeftAsItIs)
{
    const QByteArray foreign("bob@far 2024-01-31 09:05:00\0garbage", 35);
    write("a.txt.lock", foreign);
    EXPECT_EQ(TryLock(path("a.txt"), &fs), TLockResult::Locked);
    EXPECT_EQ(ReadLock(path("a.txt"), &fs), "bob@far 2024-01-31 09:05:00");
    EXPECT_EQ(read("a.txt.lock"), foreign);
    // Without a NUL the whole file is the text.
    write("b.txt.lock", "carl@near");
    EXPECT_EQ(ReadLock(path("b.txt"), &fs), "carl@near");
}

TEST_F(LockFiles, ALockThatCannotBeWrittenIsNotTakenAndNothingIsLeft)
{
    // A folder that does not exist cannot hold the lock (as a read-only one would not).
    EXPECT_EQ(TryLock(path("gone/a.txt"), &fs), TLockResult::NotTaken);
    EXPECT_FALSE(exists("gone"));
    // A lock that is a folder cannot be read.
    QDir().mkpath(path("c.txt.lock"));
    EXPECT_THROW(ReadLock(path("c.txt"), &fs), VelmoraError);
}

TEST_F(LockFiles, RemoveTakesAwayWhateverLockIsThere)
{
    write("a.txt.lock", "bob@far");
    EXPECT_TRUE(RemoveLock(path("a.txt"), &fs));
    EXPECT_FALSE(exists("a.txt.lock"));
    EXPECT_FALSE(RemoveLock(path("a.txt"), &fs));
}
