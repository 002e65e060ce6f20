// What the build output panel shows, without widgets: the compact line store, the rule that
// turns a compiler message into a file and line, and the panel's own "running"/"finished" lines.
#pragma once
#include "core/process.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// Rows of text kept as system-code-page bytes: the blocks the output was read into, kept as
// they are, and the start of every 64th row, so a build that prints hundreds of thousands of
// lines costs little more than its text and is never copied.
// Line breaks are "\n", "\r\n" and a lone "\r"; a break at the very end opens no empty row.
// Output handed over with appendOutput is turned into rows by scanPending; the other appends
// take effect at once.
class TOutputLines {
public:
    int count() const { return m_rows; }
    bool isEmpty() const { return m_rows == 0; }
    QString at(int row) const; // empty outside the rows
    QByteArray rawAt(int row) const;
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
    // Output as it was read, kept without copying; as a piece when startsPiece, else joined to
    // what came before. Its rows appear as scanPending reaches them.
    void appendOutput(const TOutputSpan &span, bool startsPiece);
    // Turns at most MaxBytes of what appendOutput handed over into rows; the bytes still
    // waiting afterwards.
    qsizetype scanPending(qsizetype maxBytes);
    qsizetype pendingBytes() const { return m_size - m_scanned; }
    // Gives back the room the index grew beyond its rows, and the large blocks a few rows
    // held.
    void squeeze();
    // Bytes of text, line breaks included.
    qsizetype byteSize() const { return m_size; }
    // What the rows hold in memory: their blocks whole, and the index.
    qsizetype memoryBytes() const;

private:
    struct Part {
        std::shared_ptr<const TOutputBlock> Block;
        const char *Data;
        qsizetype Size;
        qsizetype Start; // position of Data[0] in the whole text
    };
    void appendSpan(std::shared_ptr<const TOutputBlock> block, const char *data, qsizetype size);
    void appendCopy(QByteArrayView bytes);
    // Before new text: the row that is open ends here, whatever the text begins with.
    void breakBefore(QByteArrayView next, bool evenAfterCR);
    char byteAt(qsizetype pos) const;
    int partAt(qsizetype pos) const;
    bool forcedAt(qsizetype pos) const;
    // Where the row starting at Pos ends (its break, the next forced start or the scanned end).
    qsizetype rowEnd(qsizetype pos) const;
    qsizetype nextRowStart(qsizetype pos) const;
    qsizetype rowStart(int row) const;
    QByteArray bytes(qsizetype from, qsizetype to) const;
    void scanAll() { scanPending(pendingBytes()); }

    QList<Part> m_parts;
    qsizetype m_size = 0;
    std::shared_ptr<TOutputBlock> m_own; // where copied text goes
    QList<qsizetype> m_forced; // rows that start without a break before them
    QList<qsizetype> m_marks; // start of rows 0, 64, 128 ...
    int m_rows = 0;
    // The scan: how far it went, whether the last row still takes text, whether it stopped
    // right after a "\r" (a "\n" next is part of that break), and the next forced start.
    qsizetype m_scanned = 0;
    bool m_open = false;
    bool m_afterCR = false;
    qsizetype m_nextForced = 0;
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
