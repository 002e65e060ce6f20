// Every difference between the Windows behaviour and this host's goes through here.
// docs/platform.md lists each rule and its host form.
#pragma once
#include <QString>
#include <QStringList>

namespace Platform {

// Path separator used in paths the program builds ("/" here).
QChar PathSeparator();
// Paths a user or a file gives with "\" turned into the host form.
QString ToHostSeparators(const QString &path);
// Between the entries of a Java class path (CLASSPATH, -classpath); ":" here.
QChar ClassPathSeparator();
// Whether local file names compare case-sensitively.
bool LocalCaseSensitive();
// Per-user settings folder for the program (ends in a separator).
QString UserConfigBase();
QString HomeDir();
QString UserName();
QString ComputerName();
// Where programs are installed (the Windows "ProgramFiles").
QString ProgramFilesDir();
// JDK folder from the environment.
QString JavaHome();
// Language code of the user's locale ("pt_BR"), for the translation file name.
QString SystemLanguageCode();
// The locale's codeset as an encoding-table name ("utf-8" normally).
QString SystemCodeset();
// Hidden entries of a listing.
bool IsHiddenName(const QString &name);
// The first-run web browser: xdg-open, else firefox or chromium on the PATH (full path).
QString DefaultBrowser();
// Text handed to an OS call: identity when the codeset is UTF-8 (kept so the rule stays visible).
QByteArray ToSystemCodePage(const QString &text);
QString FromSystemCodePage(const QByteArray &bytes);
// Roots offered by file dialogs in place of drive letters.
QStringList FileSystemRoots();

// The file wine has to run when Program is a Windows program (a winelib build beside it,
// Program + ".so" or Program + ".exe.so", or Program itself when it is a PE executable);
// empty for a program of this host.
QString WineTarget(const QString &program);

// Children: started by posix_spawn, so nothing of this program's memory is copied for them
// (a fork of a large program makes it pay for every page it writes afterwards), with their
// standard streams on our pipes and every signal at its default.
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
void SleepMicroseconds(int microseconds);

// Memory with its pages present from the start: one call instead of a fault per page, where
// first touches are dear (virtual machines charge several milliseconds per megabyte).
// Null when the host gives none.
char *AllocatePresent(qsizetype size);
void FreePresent(char *data, qsizetype size);

struct TSpawn {
    QString Program; // a path with "/"
    QStringList Arguments;
    QStringList Environment; // NAME=VALUE, the child's whole environment
    QString Folder; // empty: ours
    int Input = -1, Output = -1, Error = -1;
};
// The child's process id, or 0 with Error (the system's reason).
qint64 SpawnChild(const TSpawn &spawn, QString *error);
// A descriptor that becomes readable when the child ends; -1 when the host has none.
int ChildEndFd(qint64 pid);
// True once the child has ended (and is reaped): ExitCode, or Crashed when a signal ended it.
bool ReapChild(qint64 pid, int *exitCode, bool *crashed);
void SignalChild(qint64 pid, bool kill);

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

} // namespace Platform
