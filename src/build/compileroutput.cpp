// The build output panel's text and message rules, kept apart from the widgets so they are
// tested as lines in, rows and jumps out.
#include "build/compileroutput.h"
#include "app/platform.h"
#include "app/translate.h"

#include <QDir>
#include <QFileInfo>
#include <cstring>

// Stores command output as bytes with row offsets, and finds the file and line a message row
// points to. The appending methods all end in the byte version of appendText, with m_open and
// m_pendingCR carrying the break state from one call to the next. For a jump, FindJump gets
// candidates from MessageRefs, which splits the row with MessageWords, resolves each through
// MessageFileName and asks the caller's isFile; TFileExistsCache can serve as that test.
QString TOutputLines::at(int row) const
{
    const QByteArrayView bytes = rawAt(row);
    return Platform::FromSystemCodePage(QByteArray(bytes.data(), bytes.size()));
}

// The view points into m_data, so it must not be kept across an append or clear. Breaks are not
// stored, so a row ends where the next begins: "ab\ncd" is kept as "abcd" with starts 0 and 2.
QByteArrayView TOutputLines::rawAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const qsizetype begin = m_starts[row];
    const qsizetype end = row + 1 < count() ? m_starts[row + 1] : m_data.size();
    return QByteArrayView(m_data.constData() + begin, end - begin);
}

QStringList TOutputLines::toStringList() const
{
    QStringList rows;
    rows.reserve(count());
    for (int i = 0; i < count(); ++i)
        rows.append(at(i));
    return rows;
}

void TOutputLines::clear()
{
    m_data.clear();
    m_starts.clear();
    m_open = false;
    m_pendingCR = false;
}

void TOutputLines::startRow()
{
    m_starts.push_back(m_data.size());
    m_open = true;
}

void TOutputLines::appendPiece(QByteArrayView piece)
{
    // An empty piece must not close the open row, or later text would be split from it.
    if (piece.isEmpty())
        return;
    // m_pendingCR is left alone, so a piece that starts with the "\n" of a cut "\r\n" adds no
    // extra row.
    m_open = false;
    appendText(piece);
}

void TOutputLines::appendText(QByteArrayView text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    if (m_pendingCR && p < end && *p == '\n')
        ++p;
    m_pendingCR = false;
    while (p < end) {
        // The next break: the earlier of "\n" and "\r" (memchr keeps long runs fast).
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *stop = nl ? nl : end;
        const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
        if (cr)
            stop = cr;
        // A row is opened only once there is text or a break for it, so "a\n\nb" gives "a", "" and
        // "b", while "a\n" gives just "a".
        if (!m_open)
            startRow();
        m_data.append(p, stop - p);
        if (stop == end)
            return; // the row stays open for what follows
        m_open = false;
        p = stop + 1;
        if (*stop == '\r') {
            // The "\n" of this pair may arrive with the next call, so the decision is left to it.
            if (p == end)
                m_pendingCR = true;
            else if (*p == '\n')
                ++p;
        }
    }
}

void TOutputLines::appendText(const QString &text)
{
    appendText(QByteArrayView(Platform::ToSystemCodePage(text)));
}

void TOutputLines::appendLine(const QString &line)
{
    m_open = false;
    // A pending "\r" would swallow the "\n" of an empty line, and the blank row would be lost.
    m_pendingCR = false;
    appendText(Platform::ToSystemCodePage(line) + '\n');
}

void TOutputLines::setText(const QString &text)
{
    clear();
    appendText(text);
}

void TOutputLines::squeeze()
{
    m_data.squeeze();
    m_starts.squeeze();
}

QStringList MessageWords(const QString &line, int attempt)
{
    if (attempt == 0)
        return line.split(QLatin1Char(':'));
    QStringList words;
    qsizetype from = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',')) {
            words.append(line.mid(from, i - from));
            from = i + 1;
        }
    }
    // The tail counts as a word even when empty: "a.c(7): x" gives "a.c", "7" and ": x".
    words.append(line.mid(from));
    return words;
}

namespace {
// Only plain digits: a line number is never signed, and "12abc" is no line.
bool lineNumber(const QString &word, int &line)
{
    const QString w = word.trimmed();
    if (w.isEmpty())
        return false;
    for (QChar c : w)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    // A run of digits too large for int fails here and is no line number either.
    line = w.toInt(&ok);
    return ok;
}
} // namespace

QList<TMessageRef> MessageRefs(const QString &line, bool moreThanTwoWords)
{
    QList<TMessageRef> refs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QStringList words = MessageWords(line, attempt);
        int number = 0;
        // For "a.c(7): error" the colon attempt stops at " error", which is no number, and the
        // second attempt yields a.c and 7. With moreThanTwoWords, "a.c:7" is passed over but
        // "a.c:7: error" counts.
        if (words.size() < 2 || (moreThanTwoWords && words.size() <= 2)
            || !lineNumber(words[1], number))
            continue;
        refs.append(TMessageRef{words[0].trimmed(), number});
    }
    return refs;
}

QString MessageFileName(const QString &file, const QString &runFolder)
{
    // cleanPath also drops the leading "./" compilers like to print.
    QString name = Platform::ToHostSeparators(file);
    if (!QFileInfo(name).isAbsolute())
        name = runFolder + name;
    return QDir::cleanPath(QFileInfo(name).absoluteFilePath());
}

std::optional<TJumpTarget> FindJump(const QString &line, const QString &runFolder,
                                    bool moreThanTwoWords,
                                    const std::function<bool(const QString &)> &isFile)
{
    for (const TMessageRef &ref : MessageRefs(line, moreThanTwoWords)) {
        // An empty name would resolve to the run folder itself.
        if (ref.File.isEmpty())
            continue;
        const QString name = MessageFileName(ref.File, runFolder);
        if (isFile(name))
            return TJumpTarget{name, ref.Line};
    }
    return std::nullopt;
}

bool TFileExistsCache::operator()(const QString &fileName)
{
    auto it = m_known.constFind(fileName);
    if (it == m_known.constEnd())
        it = m_known.insert(fileName, QFileInfo(fileName).isFile());
    return it.value();
}

QString RunningLine(const QString &commandLine, const QString &runFolder)
{
    return TranslateFmt(QStringLiteral("running"), {commandLine, runFolder});
}

QString FinishedLine()
{
    return Translate(QStringLiteral("finished"));
}
