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
