// The host's calls for child processes: spawning, pipes, noticing and reaping a child's end,
// the debugged program's pseudo-terminal. TProcess and the program console build on it; a
// port to another host replaces this unit (docs/platform.md says with what).
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ChildProcess {

struct TPipe {
    int ReadFd = -1;
    int WriteFd = -1;
};
// ChildWrites: our read end never blocks and the buffer is made as large as the host allows,
// so a fast writer seldom has to wait for us. ChildReads: our write end never blocks.
// Both ends are above the standard streams and closed on exec. False, with Error, when the
// host gives none.
enum class TPipeUse { ChildWrites, ChildReads };
bool OpenPipe(TPipe &pipe, TPipeUse use, QString *error);
void CloseFd(int &fd);
// Bytes read (> 0); 0 when nothing waits now; -1 at the end (every writer gone) or on error.
qsizetype ReadPipe(int fd, char *dest, qsizetype max);
// Bytes written (>= 0, 0 when the pipe is full); -1 when the reader is gone.
qsizetype WritePipe(int fd, const char *data, qsizetype size);
// Sleeps until one of Fds (negative entries ignored) has data or has lost its writers, or
// TimeoutMs passes (-1: no limit).
void WaitForData(const int *fds, int count, int timeoutMs);
bool WaitWritable(int fd, int timeoutMs);
// One byte that wakes a WaitForData on the pipe's read end.
void Poke(const TPipe &pipe);

// Memory for children's output with its pages present from the start, in huge pages where the
// host has them and Size is a multiple of 2 MB: first touches are dear where a hypervisor maps
// every page anew (several milliseconds per megabyte). Null when the host gives none.
char *AllocatePresent(qsizetype size);
void FreePresent(char *data, qsizetype size);

struct TSpawn {
    QString Program; // a path with "/"
    QStringList Arguments;
    QStringList Environment; // NAME=VALUE, the child's whole environment
    QString Folder; // empty: ours
    int Input = -1, Output = -1, Error = -1; // -1: /dev/null for input, ours for the others
};
// Started by posix_spawn, so nothing of this program's memory is copied for the child (a fork
// of a large program makes it pay for every page it writes afterwards), with its standard
// streams on our pipes, no other descriptor of ours and every signal at its default.
// The child's process id, or 0 with Error (the system's reason).
qint64 Spawn(const TSpawn &spawn, QString *error);
// A descriptor that becomes readable when the child ends; -1 when the host has none.
int EndFd(qint64 pid);

struct TEnd {
    bool Crashed = false; // ended by a signal, or reaped by somebody else
    int ExitCode = -1; // -1 when crashed
    int SignalNumber = 0; // 0 when not known
};
// True once the child has ended, and it is reaped then; never waits.
bool Reap(qint64 pid, TEnd &end);
// SIGTERM, or SIGKILL with Kill.
void Signal(qint64 pid, bool kill);
// How a crash is reported: "signal 6 (Aborted)"; "an unknown signal" for 0.
QString SignalText(int signalNumber);

// The console of a debugged program: a pseudo-terminal whose far end the debugger hands to
// the program, so that it writes line by line as on a console (a pipe would hold its output
// back in blocks) and reads what the user types.
class TProgramConsole {
public:
    TProgramConsole() = default;
    ~TProgramConsole();
    TProgramConsole(const TProgramConsole &) = delete;
    TProgramConsole &operator=(const TProgramConsole &) = delete;

    // False, with ErrorText, when the host gives none.
    bool Open();
    void Close();
    bool IsOpen() const { return m_master >= 0; }
    QString ErrorText() const { return m_error; }
    // The far end, for the debugger ("/dev/pts/N"); empty while closed.
    QString DeviceName() const { return m_device; }
    // What the program wrote; never blocks, empty when nothing.
    QByteArray ReadAvailable();
    // Input for the program, as if typed; false while closed.
    bool Write(const QByteArray &bytes);
    // SIGINT / SIGKILL to the programs in the console's foreground; false when there are none.
    bool Interrupt();
    bool Kill();

private:
    bool signalForeground(int signal);
    int m_master = -1;
    int m_slave = -1; // kept open so output written just before the program ends is not lost
    QString m_device;
    QString m_error;
};

} // namespace ChildProcess
