// What the build output panel shows, without widgets: the compact line store, the rule that
// turns a compiler message into a file and line, and the panel's own "running"/"finished" lines.
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Rows of text kept as system-code-page bytes in one buffer plus one offset per row, so a
// build that prints hundreds of thousands of lines costs little more than its text.
// Line breaks are "\n", "\r\n" and a lone "\r"; a break at the very end opens no empty row.
class TOutputLines {
public:
    int count() const { return int(m_starts.size()); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    QString at(int row) const; // empty outside the rows
    QByteArrayView rawAt(int row) const;
    QString last() const { return isEmpty() ? QString() : at(count() - 1); }
    QStringList toStringList() const;
    void clear();

    // A piece of a command's output: it starts a new row even when the previous piece ended
    // inside a line. A "\r\n" cut between two pieces still counts as one break.
    void appendPiece(QByteArrayView piece);
    // Text that continues the last row when that is still open (a debugger's dialogue).
    void appendText(QByteArrayView text);
    void appendText(const QByteArray &text) { appendText(QByteArrayView(text)); }
    void appendText(const QString &text);
    // One whole row after the others (breaks inside it split it).
    void appendLine(const QString &line);
    // Replaces everything by the lines of Text.
    void setText(const QString &text);
    // Gives back the spare room left by growing.
    void squeeze();
    qsizetype byteSize() const { return m_data.size(); }

private:
    void startRow();

    QByteArray m_data;               // the rows' bytes, without their breaks
    QList<qsizetype> m_starts;       // where each row begins in m_data (grows without copying)
    bool m_open = false;             // the last row takes more text
    bool m_pendingCR = false;        // the text so far ended in "\r"
};

// The words of a message line as the panel splits them: attempt 0 at colons, attempt 1 at
// parentheses and commas. Empty words count ("a.c(7)" gives "a.c", "7", "").
QStringList MessageWords(const QString &line, int attempt);

// A place a message names: word 1 and the integer word 2.
struct TMessageRef {
    QString File;
    int Line = 0;
    bool operator==(const TMessageRef &) const = default;
};

// The places the two attempts name, in attempt order. An attempt counts when word 2 is a
// decimal integer (blanks around it allowed) and, with moreThanTwoWords, it has more than two
// words.
QList<TMessageRef> MessageRefs(const QString &line, bool moreThanTwoWords);

// The local file a message means: "\" turned into "/", a leading "./" dropped, an absolute
// name kept as it is, a relative one taken from RunFolder (the command's folder, with its
// trailing separator; empty: this program's working folder). The result is absolute and clean.
QString MessageFileName(const QString &file, const QString &runFolder);

struct TJumpTarget {
    QString FileName; // absolute
    int Line = 0;
    bool operator==(const TJumpTarget &) const = default;
};

// The first place of the line whose file exists; none when the line names no existing file
// ("make: *** [Makefile:12: all] Error 1", "In file included from ...").
std::optional<TJumpTarget> FindJump(const QString &line, const QString &runFolder,
                                    bool moreThanTwoWords,
                                    const std::function<bool(const QString &fileName)> &isFile);

// Remembers which names are files, so drawing the same rows again asks the disk once.
class TFileExistsCache {
public:
    bool operator()(const QString &fileName);
    void clear() { m_known.clear(); }

private:
    QHash<QString, bool> m_known;
};

// The first row of a command's output: the translated "running" text with the command line
// and the folder.
QString RunningLine(const QString &commandLine, const QString &runFolder);
// The last row, after an empty one.
QString FinishedLine();
