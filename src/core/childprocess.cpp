// Child processes on this host (POSIX): posix_spawn, pipes, pidfd, waitpid and the
// pseudo-terminal of a debugged program. No other unit makes these calls.
#include "core/childprocess.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace ChildProcess {

namespace {
// The host's largest pipe buffer an unprivileged program may ask for.
int largestPipeBuffer()
{
    QFile limit(QStringLiteral("/proc/sys/fs/pipe-max-size"));
    bool ok = false;
    const int size = limit.open(QIODevice::ReadOnly) ? limit.readAll().trimmed().toInt(&ok) : 0;
    return ok ? std::min(size, 1 << 20) : 0;
}

// A descriptor below 3 would be taken over by the child's standard streams.
int aboveStandardStreams(int fd)
{
    if (fd < 0 || fd > 2)
        return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}
} // namespace

bool OpenPipe(TPipe &pipe, TPipeUse use, QString *error)
{
    int fds[2];
    const bool made = pipe2(fds, O_CLOEXEC) == 0;
    pipe.ReadFd = made ? aboveStandardStreams(fds[0]) : -1;
    pipe.WriteFd = made ? aboveStandardStreams(fds[1]) : -1;
    if (pipe.ReadFd < 0 || pipe.WriteFd < 0) {
        if (error)
            *error = QStringLiteral("No pipe for the program: %1")
                         .arg(QString::fromLocal8Bit(strerror(errno)));
        CloseFd(pipe.ReadFd);
        CloseFd(pipe.WriteFd);
        return false;
    }
    const int ours = use == TPipeUse::ChildWrites ? pipe.ReadFd : pipe.WriteFd;
    fcntl(ours, F_SETFL, fcntl(ours, F_GETFL) | O_NONBLOCK);
    // The default 64 KB fills in a tenth of a millisecond when a tool floods; best effort.
    static const int bufferSize = largestPipeBuffer();
    if (use == TPipeUse::ChildWrites && bufferSize > 0)
        fcntl(pipe.ReadFd, F_SETPIPE_SZ, bufferSize);
    return true;
}

void CloseFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

qsizetype ReadPipe(int fd, char *dest, qsizetype max)
{
    for (;;) {
        const ssize_t n = read(fd, dest, size_t(max));
        if (n > 0)
            return qsizetype(n);
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN ? 0 : -1;
    }
}

qsizetype WritePipe(int fd, const char *data, qsizetype size)
{
    for (;;) {
        const ssize_t n = write(fd, data, size_t(size));
        if (n >= 0)
            return qsizetype(n);
        if (errno == EINTR)
            continue;
        return errno == EAGAIN ? 0 : -1;
    }
}

void WaitForData(const int *fds, int count, int timeoutMs)
{
    pollfd waits[8];
    int used = 0;
    for (int i = 0; i < count && used < 8; ++i) {
        if (fds[i] >= 0)
            waits[used++] = pollfd{fds[i], POLLIN, 0};
    }
    if (used > 0)
        poll(waits, nfds_t(used), timeoutMs);
    else if (timeoutMs > 0)
        usleep(useconds_t(timeoutMs) * 1000);
}

bool WaitWritable(int fd, int timeoutMs)
{
    pollfd wait{fd, POLLOUT, 0};
    return poll(&wait, 1, timeoutMs) > 0 && (wait.revents & POLLOUT);
}

void Poke(const TPipe &pipe)
{
    const char byte = 1;
    if (pipe.WriteFd >= 0)
        (void)!write(pipe.WriteFd, &byte, 1);
}

char *AllocatePresent(qsizetype size)
{
    // In 2 MB pages where the system has them: a single fault per block. Populating 4 KB pages
    // up front is not enough under a hypervisor that maps each page again at its first touch.
    constexpr size_t kHugePage = 2 * 1024 * 1024;
    if (size > 0 && size_t(size) % kHugePage == 0) {
        void *raw = mmap(nullptr, size_t(size) + kHugePage, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw != MAP_FAILED) {
            char *const base = static_cast<char *>(raw);
            const size_t head = (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage)
                                % kHugePage;
            char *const data = base + head;
            if (head > 0)
                munmap(base, head);
            munmap(data + size, kHugePage - head);
            madvise(data, size_t(size), MADV_HUGEPAGE);
            // Present before the reader writes, in 4 KB pages where no huge page is to be had;
            // a kernel older than 5.14 has no such call, and the pages are touched instead.
            if (madvise(data, size_t(size), MADV_POPULATE_WRITE) != 0)
                for (size_t at = 0; at < size_t(size); at += 4096)
                    data[at] = 0;
            return data;
        }
    }
    void *data = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return data == MAP_FAILED ? nullptr : static_cast<char *>(data);
}

void FreePresent(char *data, qsizetype size)
{
    if (data)
        munmap(data, size_t(size));
}

qint64 Spawn(const TSpawn &spawn, QString *error)
{
    // Writing into a pipe whose reader has gone must give an error here, not end the program;
    // the children get the default back below.
    static const bool brokenPipesIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    (void)brokenPipesIgnored;

    const QByteArray program = QFile::encodeName(spawn.Program);
    QList<QByteArray> argBytes{program};
    for (const QString &a : spawn.Arguments)
        argBytes.append(a.toLocal8Bit());
    QList<QByteArray> envBytes;
    for (const QString &e : spawn.Environment)
        envBytes.append(e.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray &e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[3] = {spawn.Input, spawn.Output, spawn.Error};
    for (int stream = 0; stream < 3; ++stream) {
        if (streams[stream] >= 0)
            posix_spawn_file_actions_adddup2(&actions, streams[stream], stream);
        else if (stream == 0)
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
    // Nothing but its streams: descriptors this program inherited without close-on-exec
    // would otherwise pass on to every tool.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    const QByteArray folder = QFile::encodeName(spawn.Folder);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    // glibc spawns with vfork semantics: the child borrows our memory until it runs the program.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failure = posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(),
                                    envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(failure));
        return 0;
    }
    return pid;
}

int EndFd(qint64 pid)
{
#ifdef SYS_pidfd_open
    const int fd = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    return -1;
#endif
}

bool Reap(qint64 pid, TEnd &end)
{
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid_t(pid), &status, WNOHANG);
    while (done < 0 && errno == EINTR);
    if (done == 0)
        return false;
    // Reaped by somebody else (done < 0): ended, and nothing more is known.
    const bool exited = done > 0 && WIFEXITED(status);
    end.Crashed = !exited;
    end.ExitCode = exited ? WEXITSTATUS(status) : -1;
    end.SignalNumber = done > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return true;
}

void Signal(qint64 pid, bool kill)
{
    if (pid > 0)
        ::kill(pid_t(pid), kill ? SIGKILL : SIGTERM);
}

QString SignalText(int signalNumber)
{
    if (signalNumber <= 0)
        return QStringLiteral("an unknown signal");
    const char *name = strsignal(signalNumber);
    return QStringLiteral("signal %1 (%2)")
        .arg(signalNumber)
        .arg(QString::fromLocal8Bit(name ? name : "?"));
}

TProgramConsole::~TProgramConsole() { Close(); }

bool TProgramConsole::Open()
{
    Close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    const char *name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                           ? ptsname(master)
                           : nullptr;
    const int slave = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        m_error = QStringLiteral("No pseudo-terminal for the program: %1")
                      .arg(QString::fromLocal8Bit(strerror(errno)));
        if (master >= 0)
            close(master);
        return false;
    }
    // The program's bytes arrive as it wrote them ("\n" stays "\n"); what the user types is
    // shown once, by the output panel, not echoed back by the terminal; the panel's Backspace
    // (BS) erases, its Enter (CR) ends a line.
    termios modes{};
    if (tcgetattr(slave, &modes) == 0) {
        modes.c_oflag &= ~tcflag_t(OPOST);
        modes.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        modes.c_iflag |= ICRNL;
        modes.c_cc[VERASE] = '\b';
        tcsetattr(slave, TCSANOW, &modes);
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slave = slave;
    m_device = QString::fromLocal8Bit(name);
    m_error.clear();
    return true;
}

void TProgramConsole::Close()
{
    if (m_slave >= 0)
        close(m_slave);
    if (m_master >= 0)
        close(m_master);
    m_master = m_slave = -1;
    m_device.clear();
}

QByteArray TProgramConsole::ReadAvailable()
{
    QByteArray result;
    if (m_master < 0)
        return result;
    char buffer[4096];
    // Bounded, so that a program writing without pause cannot keep the caller.
    for (int round = 0; round < 64; ++round) {
        const qsizetype n = ReadPipe(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        result.append(buffer, n);
    }
    return result;
}

bool TProgramConsole::Write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    // Input the program does not read fills the terminal's buffer; give up rather than block.
    for (int round = 0; done < bytes.size() && round < 100; ++round) {
        const qsizetype n = WritePipe(m_master, bytes.constData() + done, bytes.size() - done);
        if (n < 0)
            break;
        done += n;
        if (n == 0)
            WaitWritable(m_master, 1);
    }
    return done == bytes.size();
}

bool TProgramConsole::signalForeground(int sig)
{
    if (m_master < 0)
        return false;
    // 0 until a debugged program made the console its controlling terminal; never our own group.
    const pid_t group = tcgetpgrp(m_master);
    if (group <= 0 || group == getpgrp())
        return false;
    return ::kill(-group, sig) == 0;
}

bool TProgramConsole::Interrupt() { return signalForeground(SIGINT); }
bool TProgramConsole::Kill() { return signalForeground(SIGKILL); }

} // namespace ChildProcess
