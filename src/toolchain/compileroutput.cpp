// The build output panel's text and message rules, kept apart from the widgets so they are
// tested as lines in, rows and jumps out.
#include "toolchain/compileroutput.h"
#include "core/platform.h"
#include "core/translate.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <cstring>

namespace {
// Every this many rows the store notes where a row starts; finding any other row reads at
// most this many rows' text.
constexpr int kMarkEvery = 64;
// Blocks for copied text double from 4 KiB up to 1 MiB, so a few lines stay cheap and long text
// needs few blocks. A single text larger than that gets a block of its own size.
constexpr qsizetype kOwnBlockMin = 4096;
constexpr qsizetype kOwnBlockMax = 1024 * 1024;
// A block at least this large that the rows fill to less than an eighth is not kept for them.
constexpr qsizetype kSparseBlock = 256 * 1024;

// The first "\n" or "\r" in [p, e), else e.
const char *findBreak(const char *p, const char *e)
{
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(e - p)));
    const char *stop = nl ? nl : e;
    // The second search stops at the "\n" already found, so in "a\nb\r" the result is the "\n" and
    // the bytes behind it are not read.
    const char *cr = static_cast<const char *>(std::memchr(p, '\r', size_t(stop - p)));
    return cr ? cr : stop;
}
} // namespace

QString TOutputLines::at(int row) const { return Platform::FromSystemCodePage(rawAt(row)); }

QByteArray TOutputLines::rawAt(int row) const
{
    if (row < 0 || row >= count())
        return {};
    const qsizetype start = rowStart(row);
    return bytes(start, rowEnd(start));
}

QStringList TOutputLines::toStringList() const
{
    QStringList rows;
    rows.reserve(count());
    // The rows are walked in one pass. Calling at() for each would start again from the nearest
    // mark every time and step over up to 63 rows.
    qsizetype pos = isEmpty() ? 0 : m_marks.front();
    for (int i = 0; i < count(); ++i) {
        rows.append(Platform::FromSystemCodePage(bytes(pos, rowEnd(pos))));
        pos = nextRowStart(pos);
    }
    return rows;
}

void TOutputLines::clear() { *this = TOutputLines(); }

// Takes a share in the block instead of copying. Bytes that directly follow the last part in the
// same block only lengthen it; others open a new part whose Start is the text size so far. Parts
// thus stay sorted and without gaps, which partAt() relies on.
void TOutputLines::appendSpan(std::shared_ptr<const TOutputBlock> block, const char *data,
                              qsizetype size)
{
    if (size <= 0)
        return;
    if (!m_parts.isEmpty()) {
        Part &last = m_parts.last();
        if (last.Block == block && last.Data + last.Size == data) {
            last.Size += size;
            m_size += size;
            return;
        }
    }
    m_parts.append(Part{std::move(block), data, size, m_size});
    m_size += size;
}

void TOutputLines::appendCopy(QByteArrayView text)
{
    if (text.isEmpty())
        return;
    // A block is never enlarged in place, because parts point into it. When the text does not fit,
    // a new block is begun and the old one lives on through the parts that share it.
    if (!m_own || m_own->free() < text.size()) {
        const qsizetype grown = m_own ? std::min(m_own->Capacity * 2, kOwnBlockMax) : kOwnBlockMin;
        m_own = std::make_shared<TOutputBlock>(std::max(grown, text.size()));
    }
    const qsizetype used = m_own->Used.load(std::memory_order_relaxed);
    std::memcpy(m_own->Data + used, text.data(), size_t(text.size()));
    m_own->Used.store(used + text.size(), std::memory_order_relaxed);
    appendSpan(m_own, m_own->Data + used, text.size());
}

// Must run before the new bytes are appended, as it judges by the last byte stored. With "abc"
// stored and "def" to come it notes position 3, giving two rows without adding a byte. Since text
// follows each noted position, m_forced stays ascending, as the binary searches need.
void TOutputLines::breakBefore(QByteArrayView next, bool evenAfterCR)
{
    if (m_size == 0 || next.isEmpty())
        return;
    const char last = byteAt(m_size - 1);
    // After "\r" the row has ended already, unless a "\n" would join that break.
    if (last == '\n' || (last == '\r' && !(evenAfterCR && next.front() == '\n')))
        return;
    m_forced.append(m_size);
}

char TOutputLines::byteAt(qsizetype pos) const
{
    const Part &part = m_parts[partAt(pos)];
    return part.Data[pos - part.Start];
}

// Finds the first part that starts after pos and steps back one: with parts starting at 0, 100 and
// 250, position 100 gives part 1. The position must lie inside the text.
int TOutputLines::partAt(qsizetype pos) const
{
    const auto after = std::upper_bound(
        m_parts.cbegin(), m_parts.cend(), pos,
        [](qsizetype p, const Part &part) { return p < part.Start; });
    return int(after - m_parts.cbegin()) - 1;
}

bool TOutputLines::forcedAt(qsizetype pos) const
{
    return std::binary_search(m_forced.cbegin(), m_forced.cend(), pos);
}

// Gives the position of the row's break byte, or of the forced break or the end of the scanned
// text if that comes first. Bytes not yet scanned belong to no row here, so the text agrees with
// the row count.
qsizetype TOutputLines::rowEnd(qsizetype pos) const
{
    // The search is for a position strictly greater, since a forced break at pos is where this row
    // begins, not where it ends.
    const auto forced = std::upper_bound(m_forced.cbegin(), m_forced.cend(), pos);
    const qsizetype bound = forced == m_forced.cend() ? m_scanned : std::min(*forced, m_scanned);
    for (int i = pos < bound ? partAt(pos) : 0; pos < bound; ++i) {
        const Part &part = m_parts[i];
        const qsizetype partEnd = std::min(bound, part.Start + part.Size);
        const char *begin = part.Data + (pos - part.Start);
        const char *end = part.Data + (partEnd - part.Start);
        const char *stop = findBreak(begin, end);
        if (stop < end)
            return part.Start + (stop - part.Data);
        pos = partEnd;
    }
    return bound;
}

qsizetype TOutputLines::nextRowStart(qsizetype pos) const
{
    const qsizetype end = rowEnd(pos);
    if (end >= m_scanned)
        return m_scanned;
    // An empty row that begins at a forced break has end equal to pos. Without the first test it
    // would return its own start and the walk would never move on.
    if (end > pos && forcedAt(end))
        return end; // the row ended without a break
    const qsizetype next = end + 1;
    // In "ab\r\ncd" the first row ends at 2 and the next starts at 4. A forced break between the
    // two bytes keeps the "\n" as an empty row of its own, the same way scanPending() counts it.
    if (byteAt(end) == '\r' && next < m_scanned && byteAt(next) == '\n' && !forcedAt(next))
        return next + 1;
    return next;
}

qsizetype TOutputLines::rowStart(int row) const
{
    // Row 130 starts from mark 2, which is row 128, and takes two steps. The row must be below
    // count().
    qsizetype pos = m_marks[row / kMarkEvery];
    for (int i = 0; i < row % kMarkEvery; ++i)
        pos = nextRowStart(pos);
    return pos;
}

QByteArray TOutputLines::bytes(qsizetype from, qsizetype to) const
{
    QByteArray result;
    for (int i = from < to ? partAt(from) : 0; from < to; ++i) {
        const Part &part = m_parts[i];
        const qsizetype partEnd = std::min(to, part.Start + part.Size);
        const QByteArrayView piece(part.Data + (from - part.Start), partEnd - from);
        // A row within one part, the usual case, is copied once at its exact size; only a row that
        // crosses parts is put together piece by piece.
        if (partEnd == to && result.isEmpty())
            return piece.toByteArray();
        result.append(piece);
        from = partEnd;
    }
    return result;
}

// Counts the rows in at most maxBytes more of the text and returns how many bytes are left. The
// open row and a trailing "\r" are remembered between calls, so a slice may end anywhere, even
// between "\r" and "\n". A row counts from its first byte on: "a\n" is one row, "a\nb" two.
qsizetype TOutputLines::scanPending(qsizetype maxBytes)
{
    const qsizetype limit = std::min(m_size, m_scanned + std::max<qsizetype>(maxBytes, 0));
    for (int i = m_scanned < limit ? partAt(m_scanned) : 0; m_scanned < limit;) {
        // A forced break closes the open row and forgets a "\r" before it, so a "\n" that follows
        // is not swallowed as the second half of a break.
        while (m_nextForced < m_forced.size() && m_forced[m_nextForced] <= m_scanned) {
            m_open = false;
            m_afterCR = false;
            ++m_nextForced;
        }
        const Part &part = m_parts[i];
        qsizetype stretchEnd = std::min(limit, part.Start + part.Size);
        // No stretch runs across a forced break, so the inner loop need not look for one.
        if (m_nextForced < m_forced.size())
            stretchEnd = std::min(stretchEnd, m_forced[m_nextForced]);
        const char *p = part.Data + (m_scanned - part.Start);
        const char *const end = part.Data + (stretchEnd - part.Start);
        // Compiler output seldom holds a "\r": one look saves a second search on every row.
        const bool anyCR = std::memchr(p, '\r', size_t(end - p)) != nullptr;
        while (p < end) {
            if (m_afterCR) {
                m_afterCR = false;
                if (*p == '\n') {
                    ++p;
                    continue;
                }
            }
            if (!m_open) {
                // Rows 0, 64, 128 and so on leave their start here, in the order rowStart()
                // indexes them.
                if (m_rows % kMarkEvery == 0)
                    m_marks.append(part.Start + (p - part.Data));
                ++m_rows;
                m_open = true;
            }
            const char *stop = anyCR ? findBreak(p, end)
                                     : static_cast<const char *>(
                                         std::memchr(p, '\n', size_t(end - p)));
            // The two searches report a miss differently: memchr with null, findBreak with the
            // end.
            if (!stop || stop == end)
                break; // the row stays open for what follows
            m_open = false;
            m_afterCR = *stop == '\r';
            p = stop + 1;
        }
        m_scanned = stretchEnd;
        // A stretch cut short by the limit or a forced break leaves bytes in this part, so the
        // index stays on it.
        if (stretchEnd == part.Start + part.Size)
            ++i;
    }
    return pendingBytes();
}

void TOutputLines::appendPiece(QByteArrayView piece)
{
    breakBefore(piece, false);
    appendCopy(piece);
    scanAll();
}

// Unlike appendPiece(), this forces no break: "ab" followed by "c\n" makes the single row "abc".
void TOutputLines::appendText(QByteArrayView text)
{
    appendCopy(text);
    scanAll();
}

void TOutputLines::appendText(const QString &text)
{
    appendText(QByteArrayView(Platform::ToSystemCodePage(text)));
}

void TOutputLines::appendLine(const QString &line)
{
    // The added "\n" means even an empty line has a byte, so it still becomes a row.
    const QByteArray text = Platform::ToSystemCodePage(line) + '\n';
    breakBefore(text, true);
    appendCopy(text);
    scanAll();
}

void TOutputLines::setText(const QString &text)
{
    clear();
    appendText(text);
}

// Shares the reader's block and counts no rows. They appear only after scanPending() has gone over
// the bytes, which lets the caller spread a flood over several turns.
void TOutputLines::appendOutput(const TOutputSpan &span, bool startsPiece)
{
    if (span.Size <= 0)
        return;
    if (startsPiece)
        breakBefore(span.view(), false);
    appendSpan(span.Block, span.Data, span.Size);
}

void TOutputLines::squeeze()
{
    // Later copies start a small block of their own rather than keep a large one alive.
    m_own.reset();
    // A quiet command leaves a few lines in a block made for a flood: they move to a block of
    // their size, and the large one goes back to the process reader for the next run.
    QHash<const TOutputBlock *, qsizetype> held;
    // Several parts may lie in one block, so their sizes are summed before any block is judged.
    for (const Part &part : m_parts)
        held[part.Block.get()] += part.Size;
    QHash<const TOutputBlock *, std::shared_ptr<TOutputBlock>> moved;
    for (Part &part : m_parts) {
        const TOutputBlock *block = part.Block.get();
        // A 256 KiB block is given up when its rows hold 32 KiB or less. Start and Size of a moved
        // part stay as they were, so marks and forced breaks remain valid.
        const qsizetype bytes = held.value(block);
        if (block->Capacity < kSparseBlock || bytes * 8 > block->Capacity)
            continue;
        std::shared_ptr<TOutputBlock> &to = moved[block];
        if (!to)
            to = std::make_shared<TOutputBlock>(bytes);
        const qsizetype used = to->Used.load(std::memory_order_relaxed);
        std::memcpy(to->Data + used, part.Data, size_t(part.Size));
        to->Used.store(used + part.Size, std::memory_order_relaxed);
        part.Data = to->Data + used;
        part.Block = to;
    }
    m_parts.squeeze();
    m_forced.squeeze();
    m_marks.squeeze();
}

qsizetype TOutputLines::memoryBytes() const
{
    qsizetype total = m_parts.capacity() * qsizetype(sizeof(Part))
                      + (m_marks.capacity() + m_forced.capacity()) * qsizetype(sizeof(qsizetype));
    QSet<const TOutputBlock *> counted;
    for (const Part &part : m_parts) {
        // A shared block counts once and with its whole capacity, since any part holding it keeps
        // all of it in memory.
        if (!counted.contains(part.Block.get())) {
            counted.insert(part.Block.get());
            total += part.Block->Capacity;
        }
    }
    return total;
}

QStringList MessageWords(const QString &line, int attempt)
{
    // "a.c:12:5: error" gives "a.c", "12", "5" and " error". The other attempt does the same for
    // "a.pas(12,5) Error". Empty words are kept, so positions stay meaningful.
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
    // Digits too many for an int fail here, so such a word is no line number either.
    line = w.toInt(&ok);
    return ok;
}
} // namespace

// Both ways of splitting may yield a reference, the one by colons first. "a.c:12: f(3)" gives
// "a.c" at 12 and also "a.c:12: f" at 3; FindJump() settles it by asking which file exists.
QList<TMessageRef> MessageRefs(const QString &line, bool moreThanTwoWords)
{
    QList<TMessageRef> refs;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const QStringList words = MessageWords(line, attempt);
        int number = 0;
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
        // An empty name, as from "(12) x", would otherwise resolve to the run folder itself.
        if (ref.File.isEmpty())
            continue;
        const QString name = MessageFileName(ref.File, runFolder);
        if (isFile(name))
            return TJumpTarget{name, ref.Line};
    }
    return std::nullopt;
}

// A "no" is remembered as well as a "yes", so redrawing a row does not touch the disk again. A
// file that appears later is noticed only once the cache is cleared.
bool TFileExistsCache::operator()(const QString &fileName)
{
    auto it = m_known.constFind(fileName);
    if (it == m_known.constEnd())
        it = m_known.insert(fileName, QFileInfo(fileName).isFile());
    return it.value();
}

// RunCommand() makes this row 0, which dgDataDrawCell() gives its own image without looking for a
// message in it.
QString RunningLine(const QString &commandLine, const QString &runFolder)
{
    return TranslateFmt(QStringLiteral("running"), {commandLine, runFolder});
}

QString FinishedLine() { return Translate(QStringLiteral("finished")); }
