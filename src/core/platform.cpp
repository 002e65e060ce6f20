// Host forms of the Windows rules; see docs/platform.md.
#include "core/platform.h"
#include "core/translate.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QFile>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <dirent.h>
#include <csignal>
#include <cstring>
#include <system_error>
#include <utility>
#include <fcntl.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <langinfo.h>
#include <malloc.h>
#include <locale.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

namespace Platform {

QChar PathSeparator() { return QLatin1Char('/'); }

QString ToHostSeparators(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

QChar ClassPathSeparator() { return QLatin1Char(':'); }

QChar PathListSeparator() { return QLatin1Char(':'); }

QString ExecutableSuffix() { return QString(); }

bool LocalCaseSensitive() { return true; }

static QString env(const char *name) { return qEnvironmentVariable(name); }

QString UserConfigBase()
{
    QString base = env("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = HomeDir() + QStringLiteral("/.config");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

QString HomeDir()
{
    QString h = env("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString UserName()
{
    QString u = env("USER");
    if (u.isEmpty())
        u = env("LOGNAME");
    if (u.isEmpty()) {
        // Services and containers often start programs without either variable.
        if (const passwd *pw = getpwuid(getuid()))
            u = QString::fromLocal8Bit(pw->pw_name);
    }
    return u;
}

QString ComputerName() { return QSysInfo::machineHostName(); }

QString ProgramFilesDir() { return QStringLiteral("/usr"); }

QString ProgramFolder()
{
    // The kernel's link to the running program, which is where the toolkit looks as well.
    const QString file = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return file.isEmpty() ? QString() : QFileInfo(file).absolutePath();
}

QString JavaHome() { return env("JAVA_HOME"); }

static QString localeName()
{
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        QString v = env(var);
        if (!v.isEmpty())
            return v;
    }
    return QLocale::system().name();
}

QString SystemLanguageCode()
{
    // "sr_RS.UTF-8@latin" -> language "sr", country "RS", modifier "latin".
    QString name = localeName();
    QString modifier;
    int at = name.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        modifier = name.mid(at + 1);
        name.truncate(at);
    }
    int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    name.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (modifier == QLatin1String("latin") && name.startsWith(QLatin1String("sr")))
        name = QStringLiteral("sr_Latn");
    return name;
}

QString SystemCodeset()
{
    // The locale's codeset, as glibc reports it after the program set its locale.
    const char *cs = nl_langinfo(CODESET);
    QString s = QString::fromLatin1(cs ? cs : "").toLower();
    if (s.isEmpty() || s == QLatin1String("utf-8") || s == QLatin1String("utf8"))
        return QStringLiteral("utf-8");
    // The C locale's ASCII would make every non-ASCII file unreadable; tools and files on
    // such a host are UTF-8 in practice.
    if (s == QLatin1String("ansi_x3.4-1968") || s == QLatin1String("ascii"))
        return QStringLiteral("utf-8");
    return s;
}

bool IsHiddenName(const QString &name) { return name.startsWith(QLatin1Char('.')); }

// readdir and one fstatat per entry: a QFileInfo per entry, and its time made into a local
// QDateTime, took a folder of 20,000 files most of a third of a second to list.
QList<TFolderEntry> ListFolder(const QString &path, bool details)
{
    QList<TFolderEntry> entries;
    DIR *dir = opendir(QFile::encodeName(path).constData());
    if (!dir)
        return entries;
    const int fd = dirfd(dir);
    while (const dirent *d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        TFolderEntry e;
        e.Name = QFile::decodeName(d->d_name);
        if (!details && d->d_type != DT_UNKNOWN && d->d_type != DT_LNK) {
            e.IsDir = d->d_type == DT_DIR;
            entries.append(std::move(e));
            continue;
        }
        struct stat st;
        if (fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            entries.append(std::move(e)); // gone meanwhile or not ours to see: a name only
            continue;
        }
        e.IsSymLink = S_ISLNK(st.st_mode);
        if (e.IsSymLink && fstatat(fd, d->d_name, &st, 0) != 0) {
            entries.append(std::move(e));
            continue;
        }
        e.IsDir = S_ISDIR(st.st_mode);
        if (details) {
            e.Size = e.IsDir ? 0 : qint64(st.st_size);
            e.ModifiedSecs = qint64(st.st_mtime);
        }
        entries.append(std::move(e));
    }
    closedir(dir);
    return entries;
}

bool ToLocalTime(qint64 secsSinceEpoch, TLocalTime &local)
{
    const time_t t = time_t(secsSinceEpoch);
    struct tm fields;
    if (!localtime_r(&t, &fields))
        return false;
    local = {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
             fields.tm_hour,        fields.tm_min,     fields.tm_sec};
    return true;
}

QString DefaultBrowser()
{
    for (const char *candidate : {"xdg-open", "firefox", "chromium"}) {
        QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate));
        if (!path.isEmpty())
            return path;
    }
    return QStringLiteral("xdg-open");
}

namespace {
constexpr char16_t EscapeBase = 0xDC00; // byte B (0x80..0xFF) is kept as EscapeBase + B

// Length of the valid UTF-8 sequence at Pos, 0 when the bytes there are not one.
int utf8SequenceLength(const unsigned char *p, qsizetype left)
{
    const unsigned char c = p[0];
    if (c < 0x80)
        return 1;
    int n;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            lo = 0xA0; // overlong
        else if (c == 0xED)
            hi = 0x9F; // UTF-16 surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if (left < n || p[1] < lo || p[1] > hi)
        return 0;
    for (int i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}
} // namespace

QByteArray ToSystemCodePage(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool escaped = u >= EscapeBase + 0x80 && u <= EscapeBase + 0xFF
                             && (i == 0 || !text[i - 1].isHighSurrogate());
        if (!escaped)
            continue;
        out += QStringView(text).mid(start, i - start).toUtf8();
        out += char(u - EscapeBase);
        start = i + 1;
    }
    if (start == 0)
        return text.toUtf8();
    out += QStringView(text).mid(start).toUtf8();
    return out;
}

QString FromSystemCodePage(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

QString FromSystemCodePageKeepingBytes(const QByteArray &bytes)
{
    if (bytes.isValidUtf8())
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype start = 0, i = 0;
    while (i < size) {
        const int n = utf8SequenceLength(p + i, size - i);
        if (n > 0) {
            i += n;
            continue;
        }
        out += QString::fromUtf8(bytes.constData() + start, i - start);
        out += QChar(char16_t(EscapeBase + p[i]));
        start = ++i;
    }
    out += QString::fromUtf8(bytes.constData() + start, size - start);
    return out;
}

bool SyncToDisk(int handle, QString &error)
{
    if (handle < 0 || ::fsync(handle) == 0 || errno == EINVAL || errno == EROFS)
        return true; // EINVAL: a special file that cannot be synced, which is no failure
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}

bool OpenRegularFile(QFile &file, const QString &fileName, QString &error)
{
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = TranslateOr("not_regular_file",
                            "%s is not a regular file (a folder, a device or a pipe).", {fileName});
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = fileName + QStringLiteral(": ") + file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

QStringList FileSystemRoots() { return {QStringLiteral("/"), HomeDir()}; }

QString ScriptLineBreak() { return QStringLiteral("\n"); }

QString UserStateBase()
{
    QString base = env("XDG_STATE_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = HomeDir() + QStringLiteral("/.local/state");
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base;
}

static QString systemError(const QString &path)
{
    return path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
}

bool MakePrivateFolder(const QString &path, QString &error)
{
    const QString clean = QDir::cleanPath(path);
    const QByteArray name = QFile::encodeName(clean);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        const QString parent = QFileInfo(clean).path();
        if (parent != clean && !QFileInfo(parent).isDir() && !MakePrivateFolder(parent, error))
            return false;
        if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
            error = systemError(clean);
            return false;
        }
        if (::stat(name.constData(), &st) != 0) {
            error = systemError(clean);
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        error = systemError(clean);
        return false;
    }
    // A folder of ours that others could read (made by hand, or by an older umask) is narrowed.
    if ((st.st_mode & 077) != 0 && ::chmod(name.constData(), st.st_mode & 0700) != 0) {
        error = systemError(clean);
        return false;
    }
    return true;
}

bool CreatePrivateFile(const QString &fileName)
{
    const QByteArray name = QFile::encodeName(fileName);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A later atomic replacement copies the mode of the file it replaces.
    if (errno == EEXIST)
        ::chmod(name.constData(), 0600);
    return false;
}

qint64 ProcessId() { return qint64(::getpid()); }

namespace {
QByteArray readSmallFile(const char *name)
{
    QFile f(QString::fromLatin1(name));
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

// Field 3 (state) and 22 (start time in clock ticks since boot) of /proc/PID/stat; the
// command name before them may hold blanks and parentheses, so fields count from its end.
bool readProcStat(qint64 pid, char &state, QByteArray &startTicks)
{
    const QByteArray stat = readSmallFile(
        QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return false;
    const QList<QByteArray> fields = stat.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20 || fields[0].isEmpty())
        return false;
    state = fields[0][0];
    startTicks = fields[19];
    return true;
}
} // namespace

QString ProcessStartTime(qint64 pid)
{
    char state = 0;
    QByteArray ticks;
    if (pid <= 0 || !readProcStat(pid, state, ticks))
        return {};
    // The ticks count from boot: the boot's id keeps a process of an earlier boot apart.
    const QByteArray boot = readSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
    return QString::fromLatin1(boot + ':' + ticks);
}

bool ProcessRunning(qint64 pid, const QString &startTime)
{
    if (pid <= 0 || (::kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    char state = 0;
    QByteArray ticks;
    if (startTime.isEmpty() || !readProcStat(pid, state, ticks))
        return true;
    // A process killed but not yet reaped by its parent runs no more.
    if (state == 'Z' || state == 'X')
        return false;
    return ProcessStartTime(pid) == startTime;
}

namespace {
int endRequestPipe[2] = {-1, -1};

void onEndRequest(int signalNumber)
{
    // Only async-signal-safe calls here: the event loop does the work. SA_RESETHAND has put
    // the default action back, so the same request again ends the program at once.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(endRequestPipe[1], &byte, 1);
    errno = savedErrno;
}
} // namespace

int WatchEndRequests()
{
    if (endRequestPipe[0] >= 0)
        return endRequestPipe[0];
    if (::pipe2(endRequestPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        endRequestPipe[0] = endRequestPipe[1] = -1;
        return -1;
    }
    struct sigaction action = {};
    action.sa_handler = onEndRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signalNumber : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signalNumber, &action, nullptr);
    return endRequestPipe[0];
}

int TakeEndRequest(int fd)
{
    unsigned char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? int(byte) : 0;
}

QString WineTarget(const QString &program)
{
    for (const char *suffix : {".so", ".exe.so"}) {
        const QString target = program + QLatin1String(suffix);
        if (QFileInfo(target).isFile())
            return target;
    }
    // A PE file starts with the DOS header "MZ"; this host's own programs are ELF files.
    QFile file(program);
    if (file.open(QIODevice::ReadOnly) && file.read(2) == "MZ")
        return program;
    return {};
}

namespace {
// Symbol of Library when something in the process has loaded it; null otherwise.
void *loadedSymbol(const char *library, const char *symbol)
{
    void *handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    void *fn = dlsym(handle, symbol);
    // Whoever loaded it keeps the library, and so the symbol, in place.
    dlclose(handle);
    return fn;
}
} // namespace

void *LoadedClientSymbol(TClientLibrary library, const char *symbol)
{
    const char *name = nullptr;
    switch (library) {
    case TClientLibrary::PostgreSQL:
        name = "libpq.so.5";
        break;
    case TClientLibrary::Firebird:
        name = "libfbclient.so.2";
        break;
    case TClientLibrary::SQLite:
        name = "libsqlite3.so.0";
        break;
    }
    return name ? loadedSymbol(name, symbol) : nullptr;
}

std::vector<QByteArray> WindowSystemPlugins(int argc, char **argv)
{
    // Where the build found them; empty otherwise.
    static constexpr const char *kX11Plugin = VELMORA_X11_PLUGIN;
    static constexpr const char *kComposePlugin = VELMORA_COMPOSE_PLUGIN;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        for (const char *option : {"-platform", "--platform", "-platformpluginpath",
                                   "--platformpluginpath"})
            if (arg == option)
                return {};
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // A Wayland session gets the toolkit's Wayland plugin; other folders, other files.
    if (!*kX11Plugin || (!platform.isEmpty() && platform != "xcb") || qgetenv("DISPLAY").isEmpty()
        || !qgetenv("WAYLAND_DISPLAY").isEmpty() || qgetenv("XDG_SESSION_TYPE") == "wayland"
        || !qgetenv("QT_PLUGIN_PATH").isEmpty() || !qgetenv("QT_QPA_PLATFORM_PLUGIN_PATH").isEmpty())
        return {};
    std::vector<QByteArray> files{QByteArray(kX11Plugin)};
    const QByteArray input = qgetenv("QT_IM_MODULE");
    if (*kComposePlugin && (input.isEmpty() || input == "compose"))
        files.emplace_back(kComposePlugin);
    return files;
}

void LoadLibraries(const std::vector<QByteArray> &files)
{
    for (const QByteArray &file : files)
        dlopen(file.constData(), RTLD_LAZY | RTLD_LOCAL);
}

void PreparePointerTheme(void *x11Display)
{
    if (!x11Display)
        return;
    using DefaultSize = int (*)(void *);
    if (auto defaultSize = reinterpret_cast<DefaultSize>(
            loadedSymbol("libXcursor.so.1", "XcursorGetDefaultSize")))
        defaultSize(x11Display);
}

namespace {
constexpr char kBusVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// No one can make a socket there; children recognise it and drop it.
constexpr char kNoSessionBus[] = "unix:path=/dev/null/no-session-bus";
} // namespace

bool SessionBusSearchCanOnlyFail()
{
    if (qEnvironmentVariableIsSet(kBusVariable) || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    struct stat info;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && lstat((runtime + "/bus").constData(), &info) == 0)
        return false;
    // The library runs its own build's "dbus-launch" first and then searches the path, where an
    // empty entry is the working folder.
    QList<QByteArray> folders{"/usr/bin", "/bin", "/usr/local/bin"};
    if (qEnvironmentVariableIsSet("PATH"))
        folders += qgetenv("PATH").split(':');
    for (QByteArray &folder : folders) {
        if (folder.isEmpty())
            folder = ".";
        if (lstat((folder + "/dbus-launch").constData(), &info) == 0)
            return false;
    }
    return true;
}

bool SkipSessionBusSearch()
{
    if (!SessionBusSearchCanOnlyFail())
        return false;
    qputenv(kBusVariable, kNoSessionBus);
    return true;
}

QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (env.value(QLatin1String(kBusVariable)) == QLatin1String(kNoSessionBus))
        env.remove(QLatin1String(kBusVariable));
    return env;
}

void ReturnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

namespace {
// Only the thread that makes the warm-up and finishes it asks for it.
TStartWarmUp *g_startWarmUp = nullptr;
} // namespace

void WaitStartFonts()
{
    if (g_startWarmUp)
        g_startWarmUp->WaitFonts();
}

TStartWarmUp::TStartWarmUp(std::function<void()> first, std::vector<QByteArray> libraries)
    : m_first(std::move(first))
{
    // The toolkit takes the first thread that asks for its thread data as its main thread:
    // the caller's, which makes the application object, must ask before this one does.
    QThread::currentThread();
    // Fontconfig sets its configuration up once, with an atomic exchange: a caller that meets
    // this thread half way builds its own and keeps whichever came first, so nothing breaks.
    try {
        m_thread = std::thread([this, libraries = std::move(libraries)] {
            LoadLibraries(libraries);
            // The toolkit sets the process's locale meanwhile; this thread reads its own.
            locale_t user = newlocale(LC_ALL_MASK, "", locale_t(nullptr));
            if (user == locale_t(nullptr))
                user = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
            const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
            if (m_first) {
                if (user != locale_t(nullptr))
                    uselocale(user);
                std::exception_ptr error;
                try {
                    m_first();
                } catch (...) {
                    error = std::current_exception();
                }
                {
                    const std::lock_guard lock(m_mutex);
                    m_firstError = error;
                    m_firstDone = true;
                }
                m_wake.notify_all();
            }
            if (c != locale_t(nullptr))
                uselocale(c);
            FcInit();
            {
                const std::lock_guard lock(m_mutex);
                m_fontsLoaded = true;
            }
            m_wake.notify_all();
            runWhenGiven(m_then);
            uselocale(LC_GLOBAL_LOCALE);
            for (const locale_t own : {user, c})
                if (own != locale_t(nullptr))
                    freelocale(own);
        });
    } catch (const std::system_error &) {
        // No thread to spare: First runs on the caller's thread when it is waited for, and
        // the toolkit loads the fonts itself when it needs them.
    }
    // Made now, while the toolkit waits for the loader anyway: a thread made once the
    // application object exists began its work half a millisecond later.
    if (m_thread.joinable()) {
        try {
            m_beside = std::thread([this] { runWhenGiven(m_besideWork); });
        } catch (const std::system_error &) {
        }
    }
    g_startWarmUp = this;
}

void TStartWarmUp::runWhenGiven(std::function<void()> &slot)
{
    std::function<void()> work;
    {
        std::unique_lock lock(m_mutex);
        m_wake.wait(lock, [&] { return slot || m_closing; });
        work = std::move(slot);
    }
    if (work)
        work();
}

void TStartWarmUp::WaitFirst()
{
    if (!m_thread.joinable()) {
        if (auto first = std::exchange(m_first, {}))
            first();
        return;
    }
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_firstDone || !m_first; });
    if (m_firstError)
        std::rethrow_exception(std::exchange(m_firstError, nullptr));
}

void TStartWarmUp::WaitFonts()
{
    if (!m_thread.joinable())
        return;
    std::unique_lock lock(m_mutex);
    // Bounded: past it the caller loads its own, as it did before it waited.
    m_wake.wait_for(lock, std::chrono::seconds(10), [this] { return m_fontsLoaded; });
}

TStartWarmUp::~TStartWarmUp() { Finish(); }

void TStartWarmUp::Then(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing || !m_thread.joinable())
            return;
        m_then = std::move(work);
    }
    m_wake.notify_all();
}

void TStartWarmUp::Beside(std::function<void()> work)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_closing || !m_beside.joinable() || m_besideGiven)
            return;
        m_besideGiven = true;
        m_besideWork = std::move(work);
    }
    m_wake.notify_all();
}

bool TStartWarmUp::Ending()
{
    const std::lock_guard lock(m_mutex);
    return m_closing;
}

void TStartWarmUp::Finish()
{
    if (g_startWarmUp == this)
        g_startWarmUp = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    if (m_beside.joinable())
        m_beside.join();
}

} // namespace Platform
