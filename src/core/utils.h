// Paths, names and highlighter attribute strings shared by every window.
#pragma once
#include <QString>
#include <QStringList>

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

// A command the build panel runs for the main window: the parts of one command line, its
// folder and environment, and what to delete when it has ended.
struct TCommand {
    QStringList Lines; // joined with blanks
    bool JumpReadOnly = false;
    QStringList Environment; // NAME=VALUE; used only when not empty
    QString Folder;
    QString CleanupPath; // deleted with everything below it when the command has ended
    bool MessageJumps = false;
};

// How a language comments out one line: Prefix, and Suffix for the block-only ones (HTML,
// CSS); empty Prefix when the file's kind has no comments.
struct TLineComment {
    QString Prefix;
    QString Suffix;
};
TLineComment LineCommentFor(const QString &fileName);
// Comments the lines out at their smallest indentation, or takes the comments off when every
// line that is not blank already has one. Blank lines stay as they are.
QStringList ToggleLineComments(const QStringList &lines, const TLineComment &comment);
