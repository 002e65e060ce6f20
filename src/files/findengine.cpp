// The find-in-files walk and the whole-file text search it runs on every wanted file.
#include "files/findengine.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

QString DefaultFindExtensions()
{
    return QStringLiteral("xml|ini|txt|c|cc|cpp|h|hpp|java|htm|html|php|jsp|asp|aspx");
}

QStringList ParseExtensions(const QString &text)
{
    QStringList result;
    for (const QString &word : text.split(QLatin1Char('|'))) {
        const QString w = word.trimmed();
        if (!w.isEmpty())
            result << QLatin1Char('.') + w.toLower();
    }
    return result;
}

QString HitCaption(const TLineSelected &hit)
{
    return ExtractFileName(hit.FileName) + QLatin1Char(':') + QString::number(hit.Line);
}

QString HitDisplayText(const TLineSelected &hit)
{
    const QString &s = hit.LineText;
    auto blank = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r'; };
    qsizetype from = 0, to = s.size();
    while (from < to && blank(s[from]))
        ++from;
    while (to > from && blank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

// --- TTextSearcher -----------------------------------------------------------------------

namespace {

bool IsUtf8(const QString &encoding)
{
    return encoding.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0;
}

bool IsAscii(const QByteArray &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

struct TFoldTable {
    uchar map[256];
    explicit TFoldTable(bool fold)
    {
        for (int i = 0; i < 256; ++i)
            map[i] = uchar(fold && unsigned(i - 'A') < 26u ? i | 0x20 : i);
    }
};
const TFoldTable kExact(false), kFolded(true);

// First occurrence of needle (already folded when folding) in [from, end), or end. Sixteen
// start positions at a time are sifted by the needle's first and last byte; only the
// survivors are compared in full.
const char *FindBytes(const char *from, const char *end, const QByteArray &needle, bool fold)
{
    const auto *n = reinterpret_cast<const uchar *>(needle.constData());
    const qsizetype size = needle.size();
    const uchar *map = (fold ? kFolded : kExact).map;
    if (end - from < size)
        return end;
    const char *const last = end - size; // the last possible start
    auto matchesAt = [&](const char *at) {
        const auto *q = reinterpret_cast<const uchar *>(at);
        for (qsizetype j = 0; j < size; ++j)
            if (map[q[j]] != n[j])
                return false;
        return true;
    };
#ifdef __SSE2__
    // A letter of a folded needle is lower case, so OR-ing 0x20 into the text makes both
    // cases of that letter equal to it and no other byte.
    auto caseBit = [fold](uchar c) { return char(fold && unsigned(c - 'a') < 26u ? 0x20 : 0); };
    const __m128i first = _mm_set1_epi8(char(n[0]));
    const __m128i lastByte = _mm_set1_epi8(char(n[size - 1]));
    const __m128i firstCase = _mm_set1_epi8(caseBit(n[0]));
    const __m128i lastCase = _mm_set1_epi8(caseBit(n[size - 1]));
    for (; last - from >= 15; from += 16) {
        const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(from)),
                                       firstCase);
        const __m128i b = _mm_or_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + size - 1)), lastCase);
        unsigned mask = unsigned(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        while (mask) {
            const char *at = from + __builtin_ctz(mask);
            if (matchesAt(at))
                return at;
            mask &= mask - 1;
        }
    }
#endif
    for (; from <= last; ++from)
        if (map[uchar(*from)] == n[0] && matchesAt(from))
            return from;
    return end;
}

bool Contains(const char *data, qsizetype size, const char *what, size_t length)
{
    return memmem(data, size_t(size), what, length) != nullptr;
}

} // namespace

TTextSearcher::TTextSearcher(const QString &text, bool caseSensitive, const QString &encoding)
    : m_text(caseSensitive ? text : text.toLower()), m_caseSensitive(caseSensitive),
      m_encoding(encoding)
{
    m_needle = m_text.toUtf8();
    // Valid UTF-8 is self-synchronising, so an exact byte search finds exactly the
    // characters; ignoring case works on bytes only while folding ASCII letters is enough.
    m_byteSearch = IsUtf8(encoding) && !m_text.isEmpty() && (caseSensitive || IsAscii(m_needle));
    if (m_byteSearch) {
        m_needleFoldsFromWide = !caseSensitive
                                && (m_needle.contains('i') || m_needle.contains('k'));
    }
    // Also the byte search's way out for the files it cannot take.
    m_textMatcher.setPattern(m_text);
    m_textMatcher.setCaseSensitivity(Qt::CaseSensitive); // both sides already folded
}

void TTextSearcher::Search(const QByteArray &bytes, const QString &fileName,
                           QList<TLineSelected> &hits)
{
    if (m_text.isEmpty())
        return;
    if (!m_byteSearch) {
        searchText(DecodeText(bytes, m_encoding), fileName, hits);
        return;
    }
    if (!QByteArrayView(bytes).isValidUtf8()) {
        // The decoder names the fault in the user's words; should it accept the bytes after
        // all, its text is searched.
        searchText(DecodeText(bytes, m_encoding), fileName, hits);
        return;
    }
    if (m_needleFoldsFromWide
        && (Contains(bytes.constData(), bytes.size(), "\xC4\xB0", 2)
            || Contains(bytes.constData(), bytes.size(), "\xE2\x84\xAA", 3))) {
        searchText(DecodeText(bytes, m_encoding), fileName, hits);
        return;
    }
    searchBytes(bytes.constData(), bytes.size(), fileName, hits);
}

void TTextSearcher::searchBytes(const char *haystack, qsizetype size, const QString &fileName,
                                QList<TLineSelected> &hits) const
{
    const char *const end = haystack + size;
    const char *counted = haystack; // lines are counted up to here
    const char *lineStart = haystack; // start of the line holding `counted`
    const char *shownStart = nullptr; // the line of lineText
    QString lineText;
    int line = 1;
    for (const char *from = haystack; from < end;) {
        const char *hit = FindBytes(from, end, m_needle, !m_caseSensitive);
        if (hit == end)
            break;
        while (const void *nl = memchr(counted, '\n', size_t(hit - counted))) {
            ++line;
            counted = lineStart = static_cast<const char *>(nl) + 1;
        }
        counted = hit;
        if (lineStart != shownStart) {
            const void *nl = memchr(hit, '\n', size_t(end - hit));
            const char *lineEnd = nl ? static_cast<const char *>(nl) : end;
            lineText = QString::fromUtf8(lineStart, lineEnd - lineStart);
            if (!m_caseSensitive)
                lineText = lineText.toLower();
            shownStart = lineStart;
        }
        hits.append(TLineSelected{fileName, lineText, line});
        from = hit + 1;
    }
}

void TTextSearcher::searchText(const QString &decoded, const QString &fileName,
                               QList<TLineSelected> &hits) const
{
    const QString text = m_caseSensitive ? decoded : decoded.toLower();
    const QChar *const data = text.constData();
    qsizetype counted = 0, lineStart = 0, shownStart = -1;
    QString lineText;
    int line = 1;
    for (qsizetype from = 0;;) {
        const qsizetype hit = m_textMatcher.indexIn(text, from);
        if (hit < 0)
            break;
        for (; counted < hit; ++counted) {
            if (data[counted] == u'\n') {
                ++line;
                lineStart = counted + 1;
            }
        }
        if (lineStart != shownStart) {
            qsizetype lineEnd = text.indexOf(u'\n', hit);
            if (lineEnd < 0)
                lineEnd = text.size();
            lineText = text.mid(lineStart, lineEnd - lineStart);
            shownStart = lineStart;
        }
        hits.append(TLineSelected{fileName, lineText, line});
        from = hit + 1;
    }
}

// --- TFindEngine -------------------------------------------------------------------------

TFindEngine::~TFindEngine() { Stop(); }

bool TFindEngine::Start(TFileSystemPlugin *fs, const QString &folder, const QString &text,
                        const QStringList &extensions, bool caseSensitive, bool subFolders)
{
    Stop();
    Hits.clear();
    Skipped.clear();
    FilesSearched = 0;
    m_fs = fs;
    m_subFolders = subFolders;
    Extensions = extensions;
    if (!fs || text.isEmpty())
        return false;
    m_searcher = std::make_unique<TTextSearcher>(text, caseSensitive, fs->Encoding);

    // Trailing separators go, but the root stays the root.
    const QChar sep = Platform::PathSeparator();
    QString start = folder;
    while (start.size() > 1 && start.endsWith(sep))
        start.chop(1);
    enter(start);
    return Running();
}

void TFindEngine::enter(const QString &folder)
{
    // A link on the local disk back to a folder being walked would repeat the walk until
    // the path grew too long.
    QString canonical;
    if (dynamic_cast<TFilePlugin *>(m_fs)) {
        canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && m_canonicalNames.contains(canonical)) {
            QString message = TranslateFmt(QStringLiteral("folder_loop"), {folder});
            Skipped.append({folder, message.isEmpty() ? folder : message});
            return;
        }
    }
    TDirList list;
    try {
        list = m_fs->ListDir(folder, false);
    } catch (const VelmoraError &e) {
        Skipped.append({folder, e.message()});
        return;
    } catch (const std::exception &e) {
        Skipped.append({folder, QString::fromLocal8Bit(e.what())});
        return;
    }
    if (!Folders.isEmpty())
        m_parentIndex.append(Index);
    Folders.append(std::move(list));
    m_folderNames.append(folder);
    m_canonicalNames.append(canonical);
    WalkFolder = folder;
    Index = 0;
}

bool TFindEngine::Step()
{
    if (Folders.isEmpty())
        return false;
    const TDirList &list = Folders.last();
    if (Index < list.size()) {
        const TDirEntry entry = list.at(Index);
        ++Index;
        const QString path = JoinPath(WalkFolder, entry.Name);
        if (entry.IsDir()) {
            if (m_subFolders)
                enter(path);
        } else if (Extensions.contains(ExtractFileExt(entry.Name).toLower())) {
            searchFile(path, entry.Size);
        }
        return true;
    }
    // The innermost listing is done: back to where its parent left off.
    m_fs->FreeList(Folders.last());
    Folders.removeLast();
    m_folderNames.removeLast();
    m_canonicalNames.removeLast();
    if (Folders.isEmpty()) {
        WalkFolder.clear();
        Index = 0;
        m_searcher.reset();
        return false;
    }
    WalkFolder = m_folderNames.last();
    Index = m_parentIndex.takeLast();
    return true;
}

void TFindEngine::Run()
{
    while (Step()) {}
}

void TFindEngine::Stop()
{
    for (TDirList &list : Folders)
        if (m_fs)
            m_fs->FreeList(list);
    Folders.clear();
    m_folderNames.clear();
    m_canonicalNames.clear();
    m_parentIndex.clear();
    WalkFolder.clear();
    Index = 0;
    m_searcher.reset();
}

void TFindEngine::searchFile(const QString &fileName, qint64 size)
{
    try {
        auto stream = m_fs->OpenFile(fileName, TFileSystemPlugin::fmOpenRead);
        // The listed size is a hint: a file that grew since is read to its end all the same.
        qsizetype used = 0;
        qsizetype capacity = std::max<qsizetype>(qsizetype(size) + 1, 4096);
        if (m_buffer.size() < capacity)
            m_buffer.resize(capacity);
        for (;;) {
            if (used == m_buffer.size())
                m_buffer.resize(m_buffer.size() * 2);
            const qint64 n = stream->Read(m_buffer.data() + used, m_buffer.size() - used);
            if (n < 0) {
                QString message = TranslateFmt(QStringLiteral("file_nread"), {fileName});
                throw VelmoraError(message.isEmpty() ? fileName : message);
            }
            if (n == 0)
                break;
            used += qsizetype(n);
        }
        stream.reset();
        // A view on the reused buffer: no copy per file.
        const QByteArray bytes = QByteArray::fromRawData(m_buffer.constData(), used);
        ++FilesSearched;
        m_searcher->Search(bytes, fileName, Hits);
    } catch (const VelmoraError &e) {
        Skipped.append({fileName, e.message()});
    } catch (const std::exception &e) {
        Skipped.append({fileName, QString::fromLocal8Bit(e.what())});
    }
}
