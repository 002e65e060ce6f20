// The script language of scripted file systems: variable expansion, the listing parser, and
// the session that runs a definition's scripts against a command-line client.
#pragma once
#include "core/process.h"
#include "core/promptchannel.h"
#include "files/FileSystem.h"

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

// Name=value list of a script run, in order.
using TScriptVars = QList<QPair<QString, QString>>;

// "\n" becomes a line break ("\\n" stays backslash and "n"); "%name%" becomes the value and
// "|name|" the value with backslashes turned into "/". Values are put in once and never looked
// at again, so a value holding "%x%" stays as it is. A non-empty "password" adds
// "password_slashes" to Vars (a backslash before every double quote).
QString ExpandScriptText(const QString &text, TScriptVars &vars);

// Value with a backslash before every backslash and double quote, so that a client that splits
// its command line on double quotes (and takes wildcards inside them literally, as sftp does)
// gets it as one literal argument.
QString EscapeForClient(const QString &value);

// Entries of a client's listing. Cols names what each blank-separated field of a line holds:
// "unixperms", "ignore", "size", "unixdate_en", "name" (the rest of the line; last). Entries
// without a date, named "." or "..", or with a separator or control character in the name are
// dropped. Now is the time that dates without a year are read against.
TDirList ParseListing(const QString &text, const QStringList &cols,
                      const QDateTime &now = QDateTime::currentDateTime());
// Month abbreviation ("Jan".."Dec", exactly; unknown ones count as January), day, and a time
// "hh:nn" or a year: with a time, that day of Now's year, a year earlier when that lies in the
// future. Invalid when the day, time or year cannot be read.
QDateTime ListingDate(const QString &month, const QString &day, const QString &timeOrYear,
                      const QDateTime &now);
// A name a listing may give us: not empty, ".", "..", and free of separators and controls.
bool IsSafeRemoteName(const QString &name);

// One running client and the scripts of the definition element that started it.
class TXmlFsSession {
public:
    TXmlFsSession();
    ~TXmlFsSession();

    // Yes/No question of "ask": the translated text and what the client printed.
    std::function<bool(const QString &text)> Ask;
    // "deletefile": the file system's own delete.
    std::function<bool(const QString &name)> DeleteFile;
    // Longest time a read waits without any new output before it gives up.
    int AnswerTimeoutMs = 30000;

    // Starts CommandLine (split like a shell would, but without one); false with Error.
    bool start(const QString &commandLine, QString &error);
    bool running();
    // The client's process id; 0 when none runs.
    qint64 pid() const { return m_process.pid(); }
    void terminate();
    // Runs Script's commands; the result of the script. Raises VelmoraError when the client
    // does not answer within AnswerTimeoutMs (the client is then ended).
    QString run(const QDomElement &script, TScriptVars vars);
    // Whether the last run ended because the client had ended.
    bool clientEnded() const { return m_clientEnded; }
    // The entries that "getlines" of the last run collected.
    TDirList takeEntries() { return std::exchange(m_entries, {}); }
    QString commandLine() const { return m_commandLine; }

private:
    enum class Flow { Go, End };
    Flow runCommands(const QDomElement &script, TScriptVars &vars, QString &result);
    Flow runChild(const QDomElement &parent, int index, TScriptVars &vars, QString &result);
    void write(const QByteArray &bytes);
    // Reads until Done holds or the client ends; false when the client ended first.
    bool readUntil(QByteArray &text, const std::function<bool(const QByteArray &)> &done);
    void discardPending();

    TProcess m_process;
    TPromptChannel m_prompts;
    QString m_commandLine;
    TDirList m_entries;
    QString m_lastOutput; // of the last read, shown with a question
    bool m_clientEnded = false;
    bool m_justStarted = false;
};
