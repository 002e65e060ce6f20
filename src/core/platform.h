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

} // namespace Platform
