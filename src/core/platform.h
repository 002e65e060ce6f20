// Every difference between the Windows behaviour and this host's goes through here.
// docs/platform.md lists each rule and its host form.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class QFile;
class QProcessEnvironment;

namespace Platform {

// Path separator used in paths the program builds ("/" here).
QChar PathSeparator();
// Paths a user or a file gives with "\" turned into the host form.
QString ToHostSeparators(const QString &path);
// Between the entries of a Java class path (CLASSPATH, -classpath); ":" here.
QChar ClassPathSeparator();
// Between the entries of a list of paths in add-on templates (":" here).
QChar PathListSeparator();
// What a built program's file name ends in ("" here).
QString ExecutableSuffix();
// Whether local file names compare case-sensitively.
bool LocalCaseSensitive();
// Per-user settings folder for the program (ends in a separator).
QString UserConfigBase();
QString HomeDir();
QString UserName();
QString ComputerName();
// Where programs are installed (the Windows "ProgramFiles").
QString ProgramFilesDir();
// The folder of the running program's file, links resolved; known before the toolkit's
// application object exists.
QString ProgramFolder();
// JDK folder from the environment.
QString JavaHome();
// Language code of the user's locale ("pt_BR"), for the translation file name.
QString SystemLanguageCode();
// The locale's codeset as an encoding-table name ("utf-8" normally).
QString SystemCodeset();
// Hidden entries of a listing.
bool IsHiddenName(const QString &name);
// An entry of a local folder. A link counts as what it points to for the folder bit, the size
// and the time; a broken one has neither size nor time.
struct TFolderEntry {
    QString Name;
    bool IsDir = false;
    bool IsSymLink = false;
    qint64 Size = 0;
    qint64 ModifiedSecs = 0; // since 1970 (UTC); 0: unknown
};
// The entries of a local folder without "." and "..", in no order, asking the system once per
// entry (twice for a link); empty when the folder cannot be read. Without Details, sizes and
// times stay 0 and the system is asked only about links and entries whose kind did not come
// with the name: for the file tree, which shows names and kinds only.
QList<TFolderEntry> ListFolder(const QString &path, bool details = true);
// A time's fields in the local time zone; false when the system cannot convert it.
struct TLocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};
bool ToLocalTime(qint64 secsSinceEpoch, TLocalTime &local);
// The first-run web browser: xdg-open, else firefox or chromium on the PATH (full path).
QString DefaultBrowser();
// Text handed to an OS call or kept in the settings file: UTF-8. FromSystemCodePage shows bytes
// that are not UTF-8 as U+FFFD (tool output); KeepingBytes reads them as U+DC80..U+DCFF, which
// ToSystemCodePage writes back as the same bytes (a settings value typed in Latin-1 survives).
QByteArray ToSystemCodePage(const QString &text);
QString FromSystemCodePage(const QByteArray &bytes);
QString FromSystemCodePageKeepingBytes(const QByteArray &bytes);
// Opens a regular file for reading without ever blocking on a FIFO or a device, which are
// refused; false with a message naming the file in Error.
bool OpenRegularFile(QFile &file, const QString &fileName, QString &error);
// Forces written data of an open file handle to the disk; false with the reason when the
// system reports that it did not get there (a network disk reports a full disk only here).
bool SyncToDisk(int handle, QString &error);
// Roots offered by file dialogs in place of drive letters.
QStringList FileSystemRoots();
// The line break that "\n" stands for in what scripted file systems send their client.
QString ScriptLineBreak();

// Per-user folder for state worth keeping across runs but not worth backing up (recovery
// copies): $XDG_STATE_HOME (absolute value), else ~/.local/state; ends in a separator.
QString UserStateBase();
// Makes Path a folder that only the user can enter (creating missing levels that way too);
// false with the reason in Error.
bool MakePrivateFolder(const QString &path, QString &error);
// Creates FileName empty, readable and writable by the user alone, when it does not exist;
// false when it existed (its mode is then narrowed to the user) or could not be made.
bool CreatePrivateFile(const QString &fileName);

// This process's id, and what tells it apart from a later process given the same id (here the
// boot and the start time); empty when Pid names no process or its start cannot be read.
qint64 ProcessId();
QString ProcessStartTime(qint64 pid);
// Whether the process Pid that started at StartTime still runs. One that exists but whose
// start cannot be read counts as running: its files are then never taken for stale.
bool ProcessRunning(qint64 pid, const QString &startTime);

// Requests to end (SIGTERM, SIGHUP, SIGINT here): their handler only writes the request into
// a pipe whose read end the event loop watches; the same request a second time ends the
// program at once. Returns the read end, -1 when the pipe could not be made.
int WatchEndRequests();
// The next request waiting in the pipe (the signal number here); 0 when none.
int TakeEndRequest(int fd);

// The file wine has to run when Program is a Windows program (a winelib build beside it,
// Program + ".so" or Program + ".exe.so", or Program itself when it is a PE executable);
// empty for a program of this host.
QString WineTarget(const QString &program);

// A database client library that Qt's driver plugins load, where the program looks up calls
// the plugins do not offer (cancelling a running statement).
enum class TClientLibrary { PostgreSQL, Firebird, SQLite };
// Symbol of Library when a driver has already loaded it (the program never loads it itself);
// null otherwise.
void *LoadedClientSymbol(TClientLibrary library, const char *symbol);

// The toolkit's plugins that this start will load before anything else, as files: the X11
// window system and its compose input (empty where the command line or the environment picks
// another window system, input or plugin folder, or the build found none). Read on the
// window's thread before the toolkit starts, since it reads the environment.
std::vector<QByteArray> WindowSystemPlugins(int argc, char **argv);
// Loads libraries into the process for good, as the toolkit keeps its plugins; a file that
// fails is passed over, and the toolkit reports it when it loads it itself.
void LoadLibraries(const std::vector<QByteArray> &files);
// The X11 pointer theme: the first window that sets its pointer, as the main window does when
// it shows, makes the pointer library read the theme's settings and ask the display about its
// render extension, a few round trips. The library keeps that per display, so another thread
// can ask first. Nothing where the toolkit has not loaded that library (no X11, no themes).
void PreparePointerTheme(void *x11Display);

// Without a session bus address, the D-Bus library looks for a bus on an X display by forking
// the whole program to run "dbus-launch", which holds up the program's threads for about a
// millisecond, and does so even where no "dbus-launch" is installed and the search can only
// fail. True in that case: no address, a display, no bus socket in the runtime folder and no
// "dbus-launch" on the search path or in the usual folders.
bool SessionBusSearchCanOnlyFail();
// Where the search can only fail, gives the process a bus address that fails at once, before
// any thread starts; children still get the environment as it was (ChildEnvironment). True
// when it did.
bool SkipSessionBusSearch();
// The environment a child process starts from: the process's own, as the session gave it.
QProcessEnvironment ChildEnvironment();

// Gives memory that threads have freed back to the system, where the allocator keeps it for
// them: after a large search, hundreds of megabytes.
void ReturnFreedMemory();

// A second thread for the start. It first runs the program's own setup that needs no
// application object, while the toolkit connects to the display; then it loads the system's
// font configuration, since the first window that shows text would otherwise wait for it
// before it maps (fontconfig here; nothing where the toolkit's fonts cost nothing to find);
// then it takes the other first uses the program gives it.
class TStartWarmUp {
public:
    // First runs in the user's locale, as the program sets it for itself, and apart from the
    // locale changes the toolkit makes meanwhile. Libraries (LoadLibraries) load before that
    // locale is made, at once: the toolkit waits for its plugins within a millisecond or two.
    // Without a thread they are left to the toolkit, which loads its own.
    explicit TStartWarmUp(std::function<void()> first = {}, std::vector<QByteArray> libraries = {});
    ~TStartWarmUp();
    TStartWarmUp(const TStartWarmUp &) = delete;
    TStartWarmUp &operator=(const TStartWarmUp &) = delete;
    // Waits for First (run here when no thread could be had) and throws what it threw.
    void WaitFirst();
    // Waits until the font configuration is loaded, before the caller's first text: a caller
    // that gets there first builds a second one of its own, the whole cost again, which a busy
    // or small machine often does. At once where there is no thread.
    void WaitFonts();
    // Work for the same thread once the configuration is loaded: first uses that can only
    // happen once the application object exists (the toolkit's own font list). At most once.
    void Then(std::function<void()> work);
    // Work that mostly waits for a server's answers, on a thread of its own (made with the
    // warm-up, waiting for it), so that it neither waits behind Then's work nor holds it back.
    // At most once; dropped when no thread could be had, as Then's work is.
    void Beside(std::function<void()> work);
    // Waits for the threads and what they were given: before the application object goes.
    void Finish();
    // True once Finish was called: work given to Then may stop early, its results unused.
    bool Ending();

private:
    // On a warm-up thread: waits until Slot is given work or Finish comes, and runs what came.
    void runWhenGiven(std::function<void()> &slot);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::function<void()> m_first;
    std::exception_ptr m_firstError;
    bool m_firstDone = false;
    bool m_fontsLoaded = false;
    std::function<void()> m_then;
    std::function<void()> m_besideWork;
    bool m_besideGiven = false;
    bool m_closing = false;
    std::thread m_thread;
    std::thread m_beside;
};

// WaitFonts of the start's warm-up while there is one (from its making to Finish), for the
// window's first text; nothing otherwise.
void WaitStartFonts();

} // namespace Platform
