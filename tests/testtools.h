// Small helpers shared by tests that run real tools.
#pragma once
#include "core/process.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

struct RunResult {
    int code = -1; // -1: crashed or could not start
    QByteArray output;
};

// Runs a tool to its end (bounded) through the program's one process wrapper.
inline RunResult runTool(const QString &program, const QStringList &args, const QString &folder,
                         int timeoutMs = 180000)
{
    TProcess p;
    p.setProgram(program);
    p.setArguments(args);
    p.setWorkingFolder(folder);
    RunResult r;
    if (!p.start()) {
        r.output = p.errorText().toUtf8();
        return r;
    }
    p.waitForOutput(timeoutMs, r.output, [](const QByteArray &) { return false; });
    if (!p.waitFinished(1000))
        p.kill();
    r.output += p.readAvailable();
    r.code = p.crashed() ? -1 : p.exitCode();
    return r;
}

// Panels, debuggers and checkers work from timers and child processes: turns the event loop
// until Done holds. The bound only keeps a broken test from hanging; false when it ran out.
constexpr int kWaitBoundMs = 30000;

template<typename Done>
[[nodiscard]] bool waitUntil(Done done, int boundMs = kWaitBoundMs)
{
    return QTest::qWaitFor(std::move(done), boundMs);
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// A scratch folder with helpers to make and read its files; mixed into test fixtures.
class TScratchFolder {
public:
    QString path(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    void write(const QString &rel, const QByteArray &bytes) const
    {
        QDir().mkpath(QFileInfo(path(rel)).path());
        QFile f(path(rel));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path(rel).toStdString();
        f.write(bytes);
    }
    // "<missing>" for a file that cannot be read, so a comparison shows it.
    QByteArray read(const QString &rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool exists(const QString &rel) const { return QFile::exists(path(rel)); }

    QTemporaryDir m_dir;
};

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>

// Lowers this process's file-size limit while it lives: a write past Bytes fails with EFBIG
// (SIGXFSZ is ignored meanwhile), which is what a full disk does to a save.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

// A small tmpfs mounted in a scratch folder, for a really full disk; Mounted() is false where
// mounting is not allowed (not root, or a container without the right), and tests then skip.
class TSmallDisk {
public:
    explicit TSmallDisk(const char *size = "size=256k")
    {
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, size)
                    == 0;
    }
    ~TSmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk &) = delete;
    TSmallDisk &operator=(const TSmallDisk &) = delete;
    bool Mounted() const { return m_mounted; }
    QString path(const QString &rel) const { return m_dir.path() + QLatin1Char('/') + rel; }
    // Writes filler until the disk refuses more.
    void Fill() const
    {
        QFile f(path(QStringLiteral("filler")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (f.write(block) == block.size()) {}
        while (f.write("x", 1) == 1) {}
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

#include <initializer_list>
#include <utility>
#include <vector>

// Clears the named variables of this process's environment while it lives, and puts back what
// they held (or their absence) afterwards.
class TClearedEnvironment {
public:
    explicit TClearedEnvironment(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            m_saved.emplace_back(name, qgetenv(name));
            qunsetenv(name);
        }
    }
    ~TClearedEnvironment()
    {
        for (const auto &[name, value] : m_saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    TClearedEnvironment(const TClearedEnvironment &) = delete;
    TClearedEnvironment &operator=(const TClearedEnvironment &) = delete;

private:
    std::vector<std::pair<const char *, QByteArray>> m_saved;
};
