// Paths, names and highlighter attribute strings shared by every window.
#include "core/utils.h"
#include "core/platform.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QStringList>

QString ProgramDir()
{
    QString dir = QCoreApplication::applicationDirPath();
    while (dir.size() > 1 && dir.endsWith(Platform::PathSeparator()))
        dir.chop(1);
    return dir;
}

QString ConfigDir() { return SettingsFolder(); }

QString UserHomeDir() { return Platform::HomeDir(); }

void GetUserAndComputer(QString &user, QString &computer)
{
    user = Platform::UserName();
    computer = Platform::ComputerName();
}

QString IncludeSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(Platform::PathSeparator()))
        return path;
    return path + Platform::PathSeparator();
}

QString QuoteName(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QString AttrToString(int foreground, int background, bool bold, bool italic, bool underlined)
{
    auto flag = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("-0"); };
    return QString::number(foreground) + QLatin1Char('-') + QString::number(background) + flag(bold)
           + flag(italic) + flag(underlined);
}

void ParseAttr(const QString &s, int &foreground, int &background, bool &bold, bool &italic,
               bool &underlined)
{
    const QStringList parts = s.split(QLatin1Char('-'));
    if (parts.size() <= 4)
        return;
    foreground = parts[0].trimmed().toInt();
    background = parts[1].trimmed().toInt();
    bold = parts[2] == QLatin1String("1");
    italic = parts[3] == QLatin1String("1");
    underlined = parts[4] == QLatin1String("1");
}
