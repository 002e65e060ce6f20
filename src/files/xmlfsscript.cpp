/*
 * Runs the XML scripts that drive a command-line client and turns what it prints into directory
 * entries. TXmlFsSession::run hands a script to runCommands, which walks its elements and comes
 * back to itself through runChild for the branches of "read" and "ask". Client output and prompt
 * questions arrive as one stream through readUntil; "getlines" passes it to ParseListing, whose
 * entries pile up in m_entries until they are taken or the next run clears them.
 */
#include "files/xmlfsscript.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/translate.h"

#include <QElapsedTimer>
#include <QThread>

QString ExpandScriptText(const QString &text, TScriptVars &vars)
{
    // A line break stands in for "\n" first; a backslash before it was a doubled backslash.
    const QString lineBreak = Platform::ScriptLineBreak();
    QString s = text;
    // With two backslashes before an n, this replace turns the second backslash and the n into the
    // mark; the next one finds backslash plus mark and puts back one backslash and the n. A mark
    // without a backslash before it becomes the line break.
    s.replace(QStringLiteral("\\n"), QStringLiteral("\x01"));
    s.replace(QStringLiteral("\\\x01"), QStringLiteral("\\n"));
    s.replace(QChar(1), lineBreak);

    // vars lives through a whole run, so an earlier expansion may have left its entry here;
    // without the removal each call would add another.
    for (int i = 0; i < vars.size(); ++i)
        if (vars[i].first == QLatin1String("password_slashes"))
            vars.removeAt(i--);
    for (const auto &v : std::as_const(vars))
        if (v.first == QLatin1String("password") && !v.second.isEmpty()) {
            QString slashed = v.second;
            slashed.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            // Appending may move the list's storage and leave the loop's iterator and v dangling,
            // so the break has to follow at once.
            vars << qMakePair(QStringLiteral("password_slashes"), slashed);
            break;
        }

    // One pass: what a value brings in is never expanded again.
    QString out;
    out.reserve(s.size());
    for (int pos = 0; pos < s.size();) {
        const QChar c = s[pos];
        bool replaced = false;
        if (c == QLatin1Char('%') || c == QLatin1Char('|')) {
            for (const auto &v : std::as_const(vars)) {
                // The sign must stand on both sides of the name. When no name fits, only this one
                // character is copied and the scan goes on behind it; with duplicate names the
                // first in vars wins.
                const QString key = c + v.first + c;
                if (v.first.isEmpty() || !QStringView(s).mid(pos).startsWith(key))
                    continue;
                if (c == QLatin1Char('%')) {
                    out += v.second;
                } else {
                    QString value = v.second;
                    out += value.replace(QLatin1Char('\\'), QLatin1Char('/'));
                }
                pos += key.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out += s[pos++];
    }
    return out;
}

QString EscapeForClient(const QString &value)
{
    QString out;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

bool IsSafeRemoteName(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return false;
    return true;
}

QDateTime ListingDate(const QString &month, const QString &day, const QString &timeOrYear,
                      const QDateTime &now)
{
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int m = 1;
    for (int i = 0; i < 12; ++i)
        if (month == QLatin1String(months[i]))
            m = i + 1;
    bool ok = false;
    const int d = day.toInt(&ok);
    if (!ok)
        return {};
    // The colon decides: "12:30" is a time on a day without a year, "2021" a year, whose entry
    // gets midnight.
    const int colon = timeOrYear.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        const int year = timeOrYear.toInt(&ok);
        const QDate date(year, m, d);
        return ok && date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    bool okH = false, okM = false;
    const QTime time(timeOrYear.left(colon).toInt(&okH), timeOrYear.mid(colon + 1).toInt(&okM));
    if (!okH || !okM || !time.isValid())
        return {};
    // With now at 10 March 2024, "Dec 24 18:30" is first read as 2024, lies ahead, and becomes 24
    // December 2023.
    QDateTime result(QDate(now.date().year(), m, d), time);
    if (result.isValid() && result > now)
        result = QDateTime(QDate(now.date().year() - 1, m, d), time);
    return result.isValid() ? result : QDateTime();
}

namespace {

bool endsField(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\b')
           || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The next field of Line from Pos; false when the line has ended before it.
bool nextField(const QString &line, int &pos, QString &field)
{
    while (pos < line.size() && (line[pos] == QLatin1Char(' ') || line[pos] == QLatin1Char('\t')))
        ++pos;
    if (pos >= line.size() || line[pos] == QLatin1Char('\r') || line[pos] == QLatin1Char('\n'))
        return false;
    const int start = pos;
    while (pos < line.size() && !endsField(line[pos]))
        ++pos;
    field = line.mid(start, pos - start);
    return true;
}

} // namespace

TDirList ParseListing(const QString &text, const QStringList &cols, const QDateTime &now)
{
    TDirList list;
    int pos = 0;
    // A rest of six characters or fewer ends the loop. After a last line without a line break pos
    // is one past the size, so the difference is negative and ends it too.
    while (text.size() - pos > 6) {
        int end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = text.size();
        QString line = text.mid(pos, end - pos);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        pos = end + 1;

        TDirEntry entry;
        QDateTime date;
        bool complete = true;
        int at = 0;
        QString field;
        // With the columns unixperms|ignore|size|unixdate_en|name, the line "drwxr-xr-x 2 4096 Mar
        // 5 12:30 my docs" gives a directory of size 4096 named "my docs". A column not handled
        // here, such as "ignore", just uses up its field.
        for (const QString &col : cols) {
            if (col == QLatin1String("name")) {
                while (at < line.size()
                       && (line[at] == QLatin1Char(' ') || line[at] == QLatin1Char('\t')))
                    ++at;
                const int tab = line.indexOf(QLatin1Char('\t'), at);
                entry.Name = line.mid(at, tab < 0 ? -1 : tab - at);
                break;
            }
            if (!nextField(line, at, field)) {
                complete = false;
                break;
            }
            if (col == QLatin1String("unixperms")) {
                if (field.startsWith(QLatin1Char('d')))
                    entry.Attr |= TDirEntry::AttrDirectory;
                else if (field.startsWith(QLatin1Char('l')))
                    entry.Attr |= TDirEntry::AttrSymLink;
            } else if (col == QLatin1String("size")) {
                entry.Size = field.toLongLong();
            } else if (col == QLatin1String("unixdate_en")) {
                // This column spans three fields: the month is already in field, the other two are
                // read here.
                QString day, timeOrYear;
                if (!nextField(line, at, day) || !nextField(line, at, timeOrYear)) {
                    complete = false;
                    break;
                }
                date = ListingDate(field, day, timeOrYear, now);
            }
        }
        if (!complete || !IsSafeRemoteName(entry.Name))
            continue;
        // A layout without "unixdate_en" leaves date invalid, so all of its lines are dropped
        // here.
        entry.Time = date.isValid() ? PackFileTime(date) : 0;
        if (entry.Time == 0)
            continue;
        list << entry;
    }
    return list;
}

TXmlFsSession::TXmlFsSession() = default;

TXmlFsSession::~TXmlFsSession() { terminate(); }

bool TXmlFsSession::start(const QString &commandLine, QString &error)
{
    m_commandLine = commandLine;
    m_process.setCommandLine(commandLine);
    m_process.setMergeChannels(true);
    m_process.setEnvironment(m_prompts.environment());
    if (!m_process.start()) {
        error = m_process.errorText();
        return false;
    }
    // Lets the next run keep what the client has said so far instead of discarding it.
    m_justStarted = true;
    return true;
}

bool TXmlFsSession::running() { return m_process.running(); }

void TXmlFsSession::terminate()
{
    m_prompts.dropAll();
    if (m_process.running()) {
        m_process.terminate();
        m_process.waitFinished(3000);
    }
}

void TXmlFsSession::discardPending()
{
    m_process.readAvailable();
    m_prompts.takeQuestions();
}

void TXmlFsSession::write(const QByteArray &bytes)
{
    QByteArray rest = bytes;
    // A login helper waiting for its answer gets the first line, as a terminal would.
    if (m_prompts.waiting()) {
        // With a prompt waiting, "secret\r\nls\n" gives the helper "secret" and the client "ls\n";
        // without a line break the helper gets everything.
        const int lineEnd = rest.indexOf('\n');
        QByteArray line = lineEnd < 0 ? rest : rest.left(lineEnd);
        if (line.endsWith('\r'))
            line.chop(1);
        m_prompts.answer(line);
        line.fill('\0');
        rest = lineEnd < 0 ? QByteArray() : rest.mid(lineEnd + 1);
    }
    if (!rest.isEmpty())
        m_process.write(rest);
}

bool TXmlFsSession::readUntil(QByteArray &text, const std::function<bool(const QByteArray &)> &done)
{
    QElapsedTimer quiet;
    quiet.start();
    for (;;) {
        QThread::msleep(20);
        // Asked before reading: if the client ended between a read and a later check, its last
        // output would be left behind.
        const bool alive = m_process.running();
        const QByteArray more = m_prompts.takeQuestions() + m_process.readAvailable();
        if (!more.isEmpty()) {
            text += more;
            quiet.restart();
        }
        // Tested before alive, so a stop word in the last output of an ended client still counts.
        if (done(text))
            return true;
        if (!alive)
            return false;
        // The timer restarts with each piece of output, so this limits silence and not the total
        // time of a read.
        if (quiet.elapsed() > AnswerTimeoutMs) {
            terminate();
            throw VelmoraError(TranslateOr("xmlfs_no_answer", "No answer from %s",
                                           {m_commandLine.section(QLatin1Char(' '), 0, 0)}));
        }
    }
}

// Takes vars by value: what expansion adds is seen by the later commands of this run but not by
// the caller.
QString TXmlFsSession::run(const QDomElement &script, TScriptVars vars)
{
    // What an earlier script left unread is stale; what a client just started has said is
    // the first script's to read (its prompt may well have come already).
    if (!m_justStarted)
        discardPending();
    m_justStarted = false;
    m_entries.clear();
    m_clientEnded = false;
    QString result;
    runCommands(script, vars, result);
    m_justStarted = false; // a client restarted by the script has been read by it
    return result;
}

// Runs the child element at index, counted from 0 over elements only, so text and XML comments do
// not shift it. A missing or empty child is no error; the script goes on after parent.
TXmlFsSession::Flow TXmlFsSession::runChild(const QDomElement &parent, int index, TScriptVars &vars,
                                            QString &result)
{
    QDomElement child = parent.firstChildElement();
    for (int i = 0; i < index && !child.isNull(); ++i)
        child = child.nextSiblingElement();
    if (child.isNull() || !child.hasChildNodes())
        return Flow::Go;
    QString sub;
    const Flow flow = runCommands(child, vars, sub);
    if (!sub.isEmpty())
        result = sub;
    return flow;
}

// Interprets the child elements in order and passes over tags it does not know. Go means carry on
// with the next command; End stops this level and those above it.
TXmlFsSession::Flow TXmlFsSession::runCommands(const QDomElement &script, TScriptVars &vars,
                                               QString &result)
{
    for (QDomElement e = script.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString command = e.tagName();
        if (command == QLatin1String("write")) {
            if (m_process.running())
                write(Platform::ToSystemCodePage(ExpandScriptText(e.text(), vars)));
        } else if (command == QLatin1String("read")) {
            // The word's place in the list picks the child: with stop="password:|denied", output
            // holding only "denied" runs the second one. If both are present the first in the list
            // wins, wherever they stand in the text.
            const QStringList stops = e.attribute(QStringLiteral("stop")).split(QLatin1Char('|'));
            QList<QByteArray> words;
            for (const QString &w : stops)
                words << Platform::ToSystemCodePage(w);
            auto firstFound = [&words](const QByteArray &text) {
                // An empty word, which a missing stop attribute gives, is contained in any text
                // and would match before anything was read.
                for (int i = 0; i < words.size(); ++i)
                    if (!words[i].isEmpty() && text.contains(words[i]))
                        return i;
                return -1;
            };
            QByteArray text;
            readUntil(text, [&](const QByteArray &t) { return firstFound(t) >= 0; });
            m_lastOutput = Platform::FromSystemCodePage(text);
            const int found = firstFound(text);
            if (found < 0) {
                m_clientEnded = true;
                result.clear();
                return Flow::End;
            }
            if (runChild(e, found, vars, result) == Flow::End)
                return Flow::End;
        } else if (command == QLatin1String("ask")) {
            QString text = Translate(e.attribute(QStringLiteral("text")));
            const QString said = m_lastOutput.trimmed().right(2000);
            if (!said.isEmpty())
                text += QStringLiteral("\n\n") + said;
            // Without a handler the answer counts as No, which runs the second child.
            const bool yes = Ask && Ask(text);
            if (runChild(e, yes ? 0 : 1, vars, result) == Flow::End)
                return Flow::End;
        } else if (command == QLatin1String("getlines")) {
            const QByteArray marker = Platform::ToSystemCodePage(
                e.attribute(QStringLiteral("stop")));
            QByteArray text;
            // The result is not needed, since lines printed before the client ended are parsed as
            // well. An empty marker never matches, so reading goes on until the client ends or
            // times out.
            readUntil(text,
                      [&](const QByteArray &t) { return !marker.isEmpty() && t.contains(marker); });
            m_entries << ParseListing(Platform::FromSystemCodePage(text),
                                      e.attribute(QStringLiteral("cols")).split(QLatin1Char('|')));
        } else if (command == QLatin1String("return")) {
            // Only sets the result, without expanding it; commands after it still run, and a later
            // "return" replaces it.
            result = e.text();
        } else if (command == QLatin1String("exit")) {
            terminate();
            return Flow::End;
        } else if (command == QLatin1String("restart")) {
            // The old client has to be ended first, because start uses the same m_process again.
            terminate();
            QString error;
            if (!start(ExpandScriptText(e.text(), vars), error))
                throw VelmoraError(error);
        } else if (command == QLatin1String("createfile")) {
            const QString name = ExpandScriptText(e.attribute(QStringLiteral("name")), vars);
            WriteFileAtomically(name, Platform::ToSystemCodePage(ExpandScriptText(e.text(), vars)));
        } else if (command == QLatin1String("deletefile")) {
            const QString name = ExpandScriptText(e.attribute(QStringLiteral("name")), vars);
            if (DeleteFile)
                DeleteFile(name);
        }
    }
    return Flow::Go;
}
