// Host forms of the Windows rules; see docs/platform.md.
#include "core/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QFile>
#include <langinfo.h>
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

QString DefaultBrowser()
{
    for (const char *candidate : {"xdg-open", "firefox", "chromium"}) {
        QString path = QStandardPaths::findExecutable(QString::fromLatin1(candidate));
        if (!path.isEmpty())
            return path;
    }
    return QStringLiteral("xdg-open");
}

QByteArray ToSystemCodePage(const QString &text) { return text.toUtf8(); }

QString FromSystemCodePage(const QByteArray &bytes) { return QString::fromUtf8(bytes); }

QStringList FileSystemRoots() { return {QStringLiteral("/"), HomeDir()}; }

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

} // namespace Platform
