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

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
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
                           QList<TLineSelected> &hits) const
{
    if (m_text.isEmpty())
        return;
    if (!m_byteSearch) {
        searchText(decode(bytes), fileName, hits);
        return;
    }
    if (!QByteArrayView(bytes).isValidUtf8()) {
        // The decoder names the fault in the user's words; should it accept the bytes after
        // all, its text is searched.
        searchText(decode(bytes), fileName, hits);
        return;
    }
    if (m_needleFoldsFromWide
        && (Contains(bytes.constData(), bytes.size(), "\xC4\xB0", 2)
            || Contains(bytes.constData(), bytes.size(), "\xE2\x84\xAA", 3))) {
        searchText(decode(bytes), fileName, hits);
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
// A worker keeps a buffer up to this size for the next file; a larger one goes.
constexpr qsizetype kKeptBuffer = qsizetype(64) << 20;

enum class TFault { None, Open, NotRegular, Read, Message };

} // namespace

// One wanted file (or a skipped entry of the walk) at its place in walk order.
struct TFileOutcome {
    QString FileName;
    bool Done = false;
    bool Read = false; // counted in FilesSearched
    TFault Fault = TFault::None;
    int Error = 0; // errno of Open
    QString Message; // made already: the search's, or the walk's for a folder
    QList<TLineSelected> Hits;
};

// Workers that read and search local files in any order; the outcomes are handed back in the
// order the files were added.
class TSearchPool {
public:
    // Raises std::system_error when not even one thread can be had.
    TSearchPool(const TTextSearcher &searcher, int workers) : m_searcher(searcher)
    {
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

    void Add(const QString &fileName)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(m_added++);
            TFileOutcome &o = m_outcomes.emplace_back();
            o.FileName = fileName;
        }
        m_wake.notify_one();
    }
    // An outcome the walk already knows, kept in its place among the files.
    void AddDone(TFileOutcome outcome)
    {
        std::lock_guard lock(m_mutex);
        ++m_added;
        outcome.Done = true;
        m_outcomes.push_back(std::move(outcome));
    }
    // Moves the finished outcomes at the head of the walk order to `out`; returns how many
    // are left.
    qsizetype Take(std::vector<TFileOutcome> &out)
    {
        std::lock_guard lock(m_mutex);
        while (!m_outcomes.empty() && m_outcomes.front().Done) {
            out.push_back(std::move(m_outcomes.front()));
            m_outcomes.pop_front();
            ++m_taken;
        }
        return qsizetype(m_outcomes.size());
    }
    // Until the head outcome is finished, or none is left.
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_headDone.wait(lock, [this] { return m_outcomes.empty() || m_outcomes.front().Done; });
    }

private:
    void work()
    {
        QByteArray buffer;
        for (;;) {
            qint64 job;
            QString fileName;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_stop)
                    return;
                job = m_jobs.front();
                m_jobs.pop_front();
                fileName = m_outcomes[size_t(job - m_taken)].FileName;
            }
            TFileOutcome outcome;
            try {
                search(fileName, buffer, outcome);
            } catch (const std::exception &e) {
                outcome.Fault = TFault::Message;
                outcome.Message = QString::fromLocal8Bit(e.what());
            }
            if (buffer.size() > kKeptBuffer)
                buffer = QByteArray();
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            TFileOutcome &slot = m_outcomes[size_t(job - m_taken)];
            slot.Done = true;
            slot.Read = outcome.Read;
            slot.Fault = outcome.Fault;
            slot.Error = outcome.Error;
            slot.Message = std::move(outcome.Message);
            slot.Hits = std::move(outcome.Hits);
            if (job == m_taken)
                m_headDone.notify_all();
        }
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
        try {
            m_searcher.Search(QByteArray::fromRawData(buffer.constData(), used), fileName,
                              outcome.Hits);
        } catch (const VelmoraError &e) {
            outcome.Fault = TFault::Message;
            outcome.Message = e.message();
        }
    }

    const TTextSearcher &m_searcher;
    std::mutex m_mutex;
    std::condition_variable m_wake; // a job or the stop for the workers
    std::condition_variable m_headDone;
    std::atomic<bool> m_stop = false; // written under the mutex, also read without it
    std::deque<qint64> m_jobs; // numbers of outcomes still to search
    std::deque<TFileOutcome> m_outcomes; // from number m_taken on
    qint64 m_taken = 0;
    qint64 m_added = 0;
    std::vector<std::thread> m_threads;
};

// --- TFindEngine -------------------------------------------------------------------------

TFindEngine::TFindEngine() = default;

TFindEngine::~TFindEngine() { Stop(); }

int TFindEngine::DefaultWorkers()
{
    // Both cores of a small machine; a few more on a large one, where the disk then limits.
    return std::clamp(int(std::thread::hardware_concurrency()), 2, 8);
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
    // Other file systems (scripted ones among them) are for one thread only.
    if (!Folders.isEmpty() && Workers > 0 && dynamic_cast<TFilePlugin *>(fs)
        && m_searcher->ThreadSafe()) {
        try {
            m_pool = std::make_unique<TSearchPool>(*m_searcher, Workers);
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
            QString message = TranslateFmt(QStringLiteral("folder_loop"), {folder});
            skip(folder, message.isEmpty() ? folder : message);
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
    if (m_pool) {
        TFileOutcome outcome;
        outcome.FileName = fileName;
        outcome.Fault = TFault::Message;
        outcome.Message = message;
        m_pool->AddDone(std::move(outcome));
        return;
    }
    Order.append(-1 - int(Skipped.size()));
    Skipped.append({fileName, message});
}

bool TFindEngine::Step()
{
    if (Folders.isEmpty()) {
        // Only the workers may have work left.
        if (!m_pool || !collect())
            return m_pool != nullptr;
        m_pool.reset();
        m_searcher.reset();
        return false;
    }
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
        if (m_pool)
            collect();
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
        if (m_pool && !collect())
            return true;
        m_pool.reset();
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
    while (more && milliseconds > 0 && !Folders.isEmpty() && !walkAhead()
           && !timer.hasExpired(milliseconds))
        more = Step();
    return more;
}

void TFindEngine::Run()
{
    while (Step()) {
        if (m_pool && (Folders.isEmpty() || walkAhead()))
            m_pool->Wait();
    }
}

bool TFindEngine::walkAhead() const
{
    // Names waiting for the workers cost memory; the walk waits beyond a few thousand.
    return m_pool && m_backlog > 4096;
}

void TFindEngine::Stop()
{
    if (m_pool) {
        collect();
        m_pool.reset();
    }
    m_backlog = 0;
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
    std::vector<TFileOutcome> taken;
    m_backlog = m_pool->Take(taken);
    for (TFileOutcome &o : taken) {
        if (o.Read)
            ++FilesSearched;
        for (TLineSelected &hit : o.Hits) {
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
        }
        Order.append(-1 - int(Skipped.size()));
        Skipped.append({o.FileName, message});
    }
    return m_backlog == 0;
}

void TFindEngine::searchFile(const QString &fileName, qint64 size)
{
    if (m_pool) {
        m_pool->Add(fileName);
        return;
    }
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
        m_searcher->Search(bytes, fileName, Hits);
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
