// Paths, names and highlighter attribute strings shared by every window.
#pragma once
#include <QString>

// Folder of the running executable, without a trailing separator.
QString ProgramDir();
// The settings folder, ending in a separator (fixed at initialisation).
QString ConfigDir();
QString UserHomeDir();
void GetUserAndComputer(QString &user, QString &computer);

// Path unchanged when empty or already ending in the separator, else with one appended.
QString IncludeSlash(const QString &path);
QString QuoteName(const QString &s);

// "fg-bg-bold-italic-underlined"; colours are decimal 0x00BBGGRR, 536870911 means "no colour".
constexpr int NoColour = 536870911;
QString AttrToString(int foreground, int background, bool bold, bool italic, bool underlined);
// Outputs are left untouched unless the string has more than four parts.
void ParseAttr(const QString &s, int &foreground, int &background, bool &bold, bool &italic,
               bool &underlined);
