// The find-in-files walk, the whole-file text search it runs on every wanted file, and the
// worker threads that read and search local files while the walk goes on.
#include "files/findengine.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// Whether the bytes are valid UTF-8. Most source files are all ASCII, which is looked for 64
// bytes at a time first; the toolkit's check takes the rest from the first block that is not.
bool IsValidUtf8(const char *data, qsizetype size)
{
    qsizetype at = 0;
#ifdef __SSE2__
    auto load = [data](qsizetype i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
    };
    for (; size - at >= 64; at += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(load(at), load(at + 16)),
                                         _mm_or_si128(load(at + 32), load(at + 48)));
        if (_mm_movemask_epi8(any))
            break;
    }
#endif
    return QByteArrayView(data + at, size - at).isValidUtf8();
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
    m_utf8 = IsUtf8(encoding);
    if (m_utf8) {
        try {
            DecodeText(QByteArray("\xff"), encoding);
        } catch (const VelmoraError &e) {
            m_invalidUtf8 = e.message();
        }
    }
    // Valid UTF-8 is self-synchronising, so an exact byte search finds exactly the
    // characters; ignoring case works on bytes only while folding ASCII letters is enough.
    m_byteSearch = m_utf8 && !m_text.isEmpty() && (caseSensitive || IsAscii(m_needle));
    if (m_byteSearch) {
        m_needleFoldsFromWide = !caseSensitive
                                && (m_needle.contains('i') || m_needle.contains('k'));
    }
    // Also the byte search's way out for the files it cannot take.
    m_textMatcher.setPattern(m_text);
    m_textMatcher.setCaseSensitivity(Qt::CaseSensitive); // both sides already folded
}

QString TTextSearcher::decode(const QByteArray &bytes) const
{
    if (!m_utf8)
        return DecodeText(bytes, m_encoding);
    // What DecodeText does for UTF-8, without its converter cache, which is not for threads.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || (text.isEmpty() && !bytes.isEmpty()))
        throw VelmoraError(m_invalidUtf8);
    return text;
}

void TTextSearcher::Search(const QByteArray &bytes, const QString &fileName,
                           QList<TLineSelected> &hits, qsizetype most) const
{
    if (m_text.isEmpty())
        return;
    if (!m_byteSearch) {
        searchText(decode(bytes), fileName, hits, most);
        return;
    }
    if (!IsValidUtf8(bytes.constData(), bytes.size())) {
        // The decoder names the fault in the user's words; should it accept the bytes after
        // all, its text is searched.
        searchText(decode(bytes), fileName, hits, most);
        return;
    }
    if (m_needleFoldsFromWide
        && (Contains(bytes.constData(), bytes.size(), "\xC4\xB0", 2)
            || Contains(bytes.constData(), bytes.size(), "\xE2\x84\xAA", 3))) {
        searchText(decode(bytes), fileName, hits, most);
        return;
    }
    searchBytes(bytes.constData(), bytes.size(), fileName, hits, most);
}

void TTextSearcher::searchBytes(const char *haystack, qsizetype size, const QString &fileName,
                                QList<TLineSelected> &hits, qsizetype most) const
{
    const char *const end = haystack + size;
    const char *counted = haystack; // lines are counted up to here
    const char *lineStart = haystack; // start of the line holding `counted`
    const char *shownStart = nullptr; // the line of lineText
    QString lineText;
    int line = 1;
    for (const char *from = haystack; from < end && hits.size() < most;) {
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
                               QList<TLineSelected> &hits, qsizetype most) const
{
    const QString text = m_caseSensitive ? decoded : decoded.toLower();
    const QChar *const data = text.constData();
    qsizetype counted = 0, lineStart = 0, shownStart = -1;
    QString lineText;
    int line = 1;
    for (qsizetype from = 0; hits.size() < most;) {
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

// --- The local listing ------------------------------------------------------------------

TDirList ListLocalFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    DIR *dir = ::opendir(path.constData());
    if (!dir) {
        const int error = errno;
        throw VelmoraError(folder + QStringLiteral(": ")
                           + QString::fromLocal8Bit(std::strerror(error)));
    }
    struct Closer {
        DIR *dir;
        ~Closer() { ::closedir(dir); }
    } closer{dir};
    TDirList list;
    QByteArray full = path;
    if (!full.endsWith('/'))
        full += '/';
    const qsizetype prefix = full.size();
    while (const dirent *d = ::readdir(dir)) {
        const char *n = d->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)))
            continue;
        TDirEntry e;
        e.Name = QFile::decodeName(n);
        if (Platform::IsHiddenName(e.Name))
            continue;
        if (d->d_type == DT_DIR) {
            e.Attr = TDirEntry::AttrDirectory;
        } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
            full.truncate(prefix);
            full += n;
            struct stat st;
            if (::stat(full.constData(), &st) == 0) {
                if (S_ISDIR(st.st_mode))
                    e.Attr = TDirEntry::AttrDirectory;
                else
                    e.Size = st.st_size;
            }
            if (d->d_type == DT_LNK)
                e.Attr |= TDirEntry::AttrSymLink;
        }
        list.append(std::move(e));
    }
    return list;
}

// --- TSearchPool ------------------------------------------------------------------------

namespace {

// Larger files are read in pieces of this size, so that Stop need not wait for a whole one.
constexpr qsizetype kReadPiece = qsizetype(16) << 20;
// A worker keeps a buffer up to this size for the next file; a larger one goes, since a dozen
// workers would hold a dozen of them.
constexpr qsizetype kKeptBuffer = qsizetype(4) << 20;

enum class TFault { None, Open, NotRegular, Read, Message, Loop };

} // namespace

// What the walk's thread takes in for one place in walk order.
struct TFileOutcome {
    QString FileName;
    bool Read = false; // counted in FilesSearched
    TFault Fault = TFault::None;
    int Error = 0; // errno of Open
    QString Message; // made already: the search's, or the listing's for a folder
    QList<TLineSelected> Hits;
};

// A place in walk order: a wanted file, or a folder with the places its listing gave. The
// thread working on it writes its outcome; the walk's thread reads it once it is done.
struct TWalkNode {
    enum TState { Queued, Working, Done };
    TWalkNode *Parent = nullptr;
    TWalkNode *Prev = nullptr, *Next = nullptr; // among the queued places
    bool Folder = false;
    TState State = Queued;
    TFileOutcome Outcome;
    QString Canonical; // a folder's, for links back up the tree
    std::vector<std::unique_ptr<TWalkNode>> Children; // a folder's, in listing order
};

namespace {

// The one rule of both walks, with workers and step-wise.
bool IsWantedFile(const QString &name, const QStringList &extensions)
{
    return extensions.contains(ExtractFileExt(name).toLower());
}

QString LoopMessage(const QString &folder)
{
    const QString message = TranslateFmt(QStringLiteral("folder_loop"), {folder});
    return message.isEmpty() ? folder : message;
}

// The places a folder's listing gives the walk, in its order: wanted files, and sub-folders
// when they are walked.
void AddPlaces(TWalkNode &folder, const TDirList &list, const QStringList &extensions,
               bool subFolders)
{
    for (const TDirEntry &entry : list) {
        const bool isFolder = entry.IsDir();
        if (isFolder ? !subFolders : !IsWantedFile(entry.Name, extensions))
            continue;
        auto node = std::make_unique<TWalkNode>();
        node->Parent = &folder;
        node->Folder = isFolder;
        node->Outcome.FileName = JoinPath(folder.Outcome.FileName, entry.Name);
        folder.Children.push_back(std::move(node));
    }
}

} // namespace

// Workers that list local folders and read and search local files in any order, walk order
// first where they can; the outcomes are handed back in walk order.
class TSearchPool {
public:
    // The top folder comes listed. Raises std::system_error when not even one thread can be
    // had.
    TSearchPool(const TTextSearcher &searcher, const QStringList &extensions, bool subFolders,
                std::unique_ptr<TWalkNode> top, int workers, qsizetype mostPending,
                qsizetype mostHits)
        : m_searcher(searcher), m_extensions(extensions), m_subFolders(subFolders),
          m_mostPending(mostPending), m_mostHits(mostHits), m_top(std::move(top))
    {
        m_top->State = TWalkNode::Done;
        queueChildren(*m_top);
        m_cursor.push_back({m_top.get(), 0});
        try {
            for (int i = 0; i < workers; ++i)
                m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            if (m_threads.empty())
                throw;
        }
    }
    ~TSearchPool()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    // Moves the outcomes finished at the head of walk order to `out`; true once every place
    // is taken in.
    bool Take(std::vector<TFileOutcome> &out)
    {
        std::lock_guard lock(m_mutex);
        const bool wasHeld = held();
        m_head = nullptr;
        while (!m_cursor.empty()) {
            TWalkNode *folder = m_cursor.back().first;
            const size_t at = m_cursor.back().second;
            if (at == folder->Children.size()) {
                std::vector<std::unique_ptr<TWalkNode>>().swap(folder->Children);
                m_cursor.pop_back();
                continue;
            }
            TWalkNode *place = folder->Children[at].get();
            if (place->State != TWalkNode::Done) {
                m_head = place;
                break;
            }
            ++m_cursor.back().second;
            --m_pending;
            if (place->Folder && place->Outcome.Fault == TFault::None) {
                m_cursor.push_back({place, 0});
                continue;
            }
            m_pendingHits -= place->Outcome.Hits.size();
            out.push_back(std::move(place->Outcome));
            if (!place->Folder)
                folder->Children[at].reset();
        }
        // What the walk waits for is taken on even while the workers are held back.
        if ((wasHeld && !held()) || (held() && m_head && m_head->State == TWalkNode::Queued))
            m_wake.notify_all();
        return m_cursor.empty();
    }
    // Until the place the last Take stopped at is finished.
    void WaitHead()
    {
        std::unique_lock lock(m_mutex);
        m_headDone.wait(lock, [this] { return !m_head || m_head->State == TWalkNode::Done; });
    }

private:
    // Under the mutex. A folder's places go first in the queue, so that the queue runs
    // mostly in walk order, and what the walk's thread waits for comes soon.
    void queueChildren(TWalkNode &folder)
    {
        for (auto child = folder.Children.rbegin(); child != folder.Children.rend(); ++child) {
            TWalkNode *place = child->get();
            place->Next = m_queue;
            if (m_queue)
                m_queue->Prev = place;
            m_queue = place;
        }
        m_pending += qsizetype(folder.Children.size());
    }
    // Under the mutex: whether the workers are held back, by too many places listed or
    // hits found that the walk's thread has not taken in.
    bool held() const { return m_pending > m_mostPending || m_pendingHits >= m_mostHits; }
    // Under the mutex: the next place to work on, off the queue; null if none may be taken
    // now. Held back, the workers take what the walk waits for, and with too many places
    // listed files besides; enough hits found, they take nothing else, since the search ends
    // once the walk has them.
    TWalkNode *next()
    {
        TWalkNode *place = m_queue;
        if (held()) {
            const bool headQueued = m_head && m_head->State == TWalkNode::Queued;
            if (m_pendingHits >= m_mostHits)
                place = headQueued ? m_head : nullptr;
            else if (headQueued && m_head->Folder)
                place = m_head;
            else
                while (place && place->Folder)
                    place = place->Next;
        }
        if (!place)
            return nullptr;
        (place->Prev ? place->Prev->Next : m_queue) = place->Next;
        if (place->Next)
            place->Next->Prev = place->Prev;
        place->Prev = place->Next = nullptr;
        return place;
    }

    void work()
    {
        QByteArray buffer;
        TWalkNode *place = nullptr;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                if (place) {
                    place->State = TWalkNode::Done;
                    m_pendingHits += place->Outcome.Hits.size();
                    if (place->Folder && !place->Children.empty()) {
                        queueChildren(*place);
                        m_wake.notify_all();
                    }
                    if (place == m_head)
                        m_headDone.notify_all();
                }
                m_wake.wait(lock, [&] { return m_stop || (place = next()) != nullptr; });
                if (m_stop)
                    return;
                place->State = TWalkNode::Working;
            }
            TFileOutcome &outcome = place->Outcome;
            try {
                if (place->Folder)
                    list(*place);
                else
                    search(outcome.FileName, buffer, outcome);
            } catch (const VelmoraError &e) {
                outcome.Fault = TFault::Message;
                outcome.Message = e.message();
            } catch (const std::exception &e) {
                outcome.Fault = TFault::Message;
                outcome.Message = QString::fromLocal8Bit(e.what());
            }
            // A folder noted as skipped is not walked, not even in part.
            if (outcome.Fault != TFault::None)
                place->Children.clear();
            if (buffer.size() > kKeptBuffer)
                buffer = QByteArray();
        }
    }

    // As the walk enters a folder: a link back to a folder being walked would repeat the
    // walk until the path grew too long.
    void list(TWalkNode &folder)
    {
        folder.Canonical = QFileInfo(folder.Outcome.FileName).canonicalFilePath();
        if (!folder.Canonical.isEmpty())
            for (const TWalkNode *up = folder.Parent; up; up = up->Parent)
                if (up->Canonical == folder.Canonical) {
                    folder.Outcome.Fault = TFault::Loop;
                    return;
                }
        AddPlaces(folder, ListLocalFolder(folder.Outcome.FileName), m_extensions, m_subFolders);
    }

    // As TFilePlugin reads a file, with one read for most files and without the stream's
    // objects; the messages are made on the walk's thread from Fault and Error.
    void search(const QString &fileName, QByteArray &buffer, TFileOutcome &outcome)
    {
        // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
        const int fd = ::open(QFile::encodeName(fileName).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            outcome.Fault = TFault::Open;
            outcome.Error = errno;
            return;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            outcome.Fault = TFault::NotRegular;
            return;
        }
        // The size is a hint: a file that grew since is read to its end all the same.
        const qsizetype capacity = std::max<qsizetype>(qsizetype(st.st_size) + 1, 4096);
        if (buffer.size() < capacity)
            buffer.resize(capacity);
        qsizetype used = 0;
        for (;;) {
            if (m_stop.load(std::memory_order_relaxed))
                return;
            if (used == buffer.size())
                buffer.resize(buffer.size() * 2);
            const size_t asked = size_t(std::min(buffer.size() - used, kReadPiece));
            const ssize_t n = ::read(fd, buffer.data() + used, asked);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                outcome.Fault = TFault::Read;
                return;
            }
            used += qsizetype(n);
            // A regular file gives less than asked only at its end: no read to learn that.
            if (size_t(n) < asked)
                break;
        }
        outcome.Read = true;
        m_searcher.Search(QByteArray::fromRawData(buffer.constData(), used), fileName, outcome.Hits,
                          m_mostHits);
    }

    const TTextSearcher &m_searcher;
    const QStringList m_extensions;
    const bool m_subFolders;
    // Places listed but not yet taken in cost memory; beyond this many the workers list no
    // more folders until the walk's thread catches up, but for the one it waits for.
    const qsizetype m_mostPending;
    const qsizetype m_mostHits; // in one file, as in the whole search
    std::mutex m_mutex;
    std::condition_variable m_wake; // a place to work on, or the stop, for the workers
    std::condition_variable m_headDone;
    std::atomic<bool> m_stop = false; // written under the mutex, also read without it
    std::unique_ptr<TWalkNode> m_top;
    TWalkNode *m_queue = nullptr; // the first place to work on
    qsizetype m_pending = 0; // places made and not yet taken in
    qsizetype m_pendingHits = 0; // in places done and not yet taken in
    TWalkNode *m_head = nullptr; // the place the walk's thread waits for
    // Where Take goes on: the folders being taken in, innermost last, and the next place.
    std::vector<std::pair<TWalkNode *, size_t>> m_cursor;
    std::vector<std::thread> m_threads;
};

// --- TFindEngine -------------------------------------------------------------------------

TFindEngine::TFindEngine() = default;

TFindEngine::~TFindEngine() { Stop(); }

int TFindEngine::DefaultWorkers()
{
    // One more than the processors the program may run on, so that one is always ready while
    // another waits for the lock or the disk; the walk's own thread only takes in what they
    // found. Beyond a dozen the disk and the kernel's locks limit.
    return std::clamp(QThread::idealThreadCount() + 1, 2, 12);
}

bool TFindEngine::Start(TFileSystemPlugin *fs, const QString &folder, const QString &text,
                        const QStringList &extensions, bool caseSensitive, bool subFolders)
{
    Stop();
    Hits.clear();
    Skipped.clear();
    Order.clear();
    FilesSearched = 0;
    m_fs = fs;
    m_subFolders = subFolders;
    m_mostHits = MostHits > 0 ? MostHits : std::numeric_limits<qsizetype>::max();
    Extensions = extensions;
    if (!fs || text.isEmpty())
        return false;
    m_searcher = std::make_unique<TTextSearcher>(text, caseSensitive, fs->Encoding);

    // Trailing separators go, but the root stays the root.
    const QChar sep = Platform::PathSeparator();
    QString start = folder;
    while (start.size() > 1 && start.endsWith(sep))
        start.chop(1);
    m_top = start;
    enter(start);
    // Other file systems (scripted ones among them) are for one thread only.
    if (!Folders.isEmpty() && Workers > 0 && dynamic_cast<TFilePlugin *>(fs)
        && m_searcher->ThreadSafe()) {
        auto top = std::make_unique<TWalkNode>();
        top->Folder = true;
        top->Outcome.FileName = start;
        top->Canonical = m_canonicalNames.last();
        AddPlaces(*top, Folders.last(), Extensions, m_subFolders);
        try {
            m_pool = std::make_unique<TSearchPool>(*m_searcher, Extensions, m_subFolders,
                                                   std::move(top), Workers, MostPending,
                                                   m_mostHits);
            // The workers walk from here.
            m_fs->FreeList(Folders.last());
            Folders.clear();
            m_folderNames.clear();
            m_canonicalNames.clear();
            Index = 0;
        } catch (const std::system_error &e) {
            qWarning("find in files without workers: %s", e.what());
        }
    }
    return Running();
}

void TFindEngine::enter(const QString &folder)
{
    // A link on the local disk back to a folder being walked would repeat the walk until
    // the path grew too long.
    QString canonical;
    const bool localDisk = dynamic_cast<TFilePlugin *>(m_fs);
    if (localDisk) {
        canonical = QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && m_canonicalNames.contains(canonical)) {
            skip(folder, LoopMessage(folder));
            return;
        }
    }
    TDirList list;
    try {
        list = localDisk ? ListLocalFolder(folder) : m_fs->ListDir(folder, false);
    } catch (const VelmoraError &e) {
        skip(folder, e.message());
        return;
    } catch (const std::exception &e) {
        skip(folder, QString::fromLocal8Bit(e.what()));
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

void TFindEngine::skip(const QString &fileName, const QString &message)
{
    Order.append(-1 - int(Skipped.size()));
    Skipped.append({fileName, message});
}

bool TFindEngine::Step()
{
    if (m_pool) {
        if (!collect())
            return true;
        endWorkers();
        m_searcher.reset();
        return false;
    }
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
        } else if (IsWantedFile(entry.Name, Extensions)) {
            searchFile(path, entry.Size);
            if (endWhenFull())
                return false;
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

bool TFindEngine::Advance(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    bool more = Step();
    while (more && !m_pool && milliseconds > 0 && !timer.hasExpired(milliseconds))
        more = Step();
    return more;
}

void TFindEngine::Run()
{
    while (Step()) {
        if (m_pool)
            m_pool->WaitHead();
    }
}

void TFindEngine::Stop()
{
    if (m_pool) {
        collect();
        endWorkers();
    }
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

bool TFindEngine::collect()
{
    if (Hits.size() >= m_mostHits)
        return true; // noted already
    std::vector<TFileOutcome> taken;
    const bool all = m_pool->Take(taken);
    for (TFileOutcome &o : taken) {
        if (Hits.size() >= m_mostHits)
            break;
        if (o.Read)
            ++FilesSearched;
        for (TLineSelected &hit : o.Hits) {
            if (Hits.size() >= m_mostHits)
                break;
            Order.append(int(Hits.size()));
            Hits.append(std::move(hit));
        }
        QString message;
        switch (o.Fault) {
        case TFault::None:
            continue;
        case TFault::Open:
            message = o.FileName + QStringLiteral(": ")
                      + QString::fromLocal8Bit(std::strerror(o.Error));
            break;
        case TFault::NotRegular:
            message = TranslateOr("not_regular_file",
                                  "%s is not a regular file (a folder, a device or a pipe).",
                                  {o.FileName});
            break;
        case TFault::Read:
            message = TranslateFmt(QStringLiteral("file_nread"), {o.FileName});
            if (message.isEmpty())
                message = o.FileName;
            break;
        case TFault::Message:
            message = o.Message;
            break;
        case TFault::Loop:
            message = LoopMessage(o.FileName);
            break;
        }
        Order.append(-1 - int(Skipped.size()));
        Skipped.append({o.FileName, message});
    }
    return endWhenFull() || all;
}

void TFindEngine::endWorkers()
{
    m_pool.reset();
    // What the workers read into and made lies freed in their threads' own memory.
    Platform::ReturnFreedMemory();
}

bool TFindEngine::endWhenFull()
{
    if (Hits.size() < m_mostHits)
        return false;
    Order.append(-1 - int(Skipped.size()));
    Skipped.append({m_top, TranslateOr("find_too_many",
                                       "The search ended after %s places found; a narrower one "
                                       "finds the rest.",
                                       {QString::number(m_mostHits)})});
    // The workers are joined by the caller, who sees the walk ended.
    if (!m_pool)
        Stop();
    return true;
}

void TFindEngine::searchFile(const QString &fileName, qint64 size)
{
    const qsizetype first = Hits.size();
    bool failed = false;
    QString failure;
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
        m_searcher->Search(bytes, fileName, Hits, m_mostHits);
    } catch (const VelmoraError &e) {
        failed = true;
        failure = e.message();
    } catch (const std::exception &e) {
        failed = true;
        failure = QString::fromLocal8Bit(e.what());
    }
    for (qsizetype i = first; i < Hits.size(); ++i)
        Order.append(int(i));
    if (failed)
        skip(fileName, failure);
}
