// Recovery copies, the instance registry, the writer thread and the keeper of a window's copies.
#include "files/recovery.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/safefile.h"
#include "core/translate.h"
#include "files/FileSystem.h"
#include "files/lockfile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>
#include <algorithm>

namespace {
// A file of the folder is its magic line, one line of compact JSON and, in a copy, the page's text
// up to the end of the file. The line break belongs to the magic because openHead compares the
// whole line; changing either magic makes files already in the folder come out as problems.
const QByteArray kCopyMagic = "VELMORA-RECOVERY 1\n";
const QByteArray kRegistryMagic = "VELMORA-INSTANCE 1\n";
const QString kCopySuffix = QStringLiteral(".copy");
const QString kRegistrySuffix = QStringLiteral(".instance");
// A header is one line of names and dates; more is no copy of ours.
constexpr qint64 kMaxHeader = 256 * 1024;

// The process id goes out as decimal text, so it does not depend on how a JSON number holds a
// 64-bit value; identityFrom reads it back the same way. Copies and registries share these keys.
QJsonObject identityJson(const TInstanceIdentity &who)
{
    return {{QStringLiteral("instance"), who.Id},
            {QStringLiteral("pid"), QString::number(who.Pid)},
            {QStringLiteral("start"), who.Start},
            {QStringLiteral("host"), who.Host}};
}

// Absent or malformed fields give an empty text or 0 instead of an error. The empty object of a
// failed readHeader therefore passes through here, and the caller has to look at its error text
// before using the result.
TInstanceIdentity identityFrom(const QJsonObject &o)
{
    TInstanceIdentity who;
    who.Id = o.value(QStringLiteral("instance")).toString();
    who.Pid = o.value(QStringLiteral("pid")).toString().toLongLong();
    who.Start = o.value(QStringLiteral("start")).toString();
    who.Host = o.value(QStringLiteral("host")).toString();
    return who;
}

bool isLocalUrl(const QString &url)
{
    return url.isEmpty() || url.startsWith(QLatin1String("file://"), Qt::CaseInsensitive);
}

// Opens a file of the folder and reads its head: the magic line and the header line after
// it, leaving File at the text. False with Error when it is no such file or unreadable.
bool openHead(QFile &file, const QString &path, const QByteArray &magic, QByteArray &header,
              QString &error)
{
    if (!Platform::OpenRegularFile(file, path, error))
        return false;
    // Both reads are bounded, so a large foreign file without line breaks is not pulled into
    // memory. The copy magic has 19 bytes and at most 20 are asked for.
    const QByteArray line = file.readLine(magic.size() + 1) == magic ? file.readLine(kMaxHeader)
                                                                     : QByteArray();
    // A header cut off at kMaxHeader or by the end of a truncated file has no line break, and a
    // wrong magic left the line empty; one test covers all three.
    if (!line.endsWith('\n')) {
        error = TranslateOr("recovery_not_copy",
                            "%s is not a file of the recovery folder; it is left alone.", {path});
        return false;
    }
    header = line.chopped(1);
    return true;
}

// Failure shows in Error, not in the result: a header of "{}" is valid and gives an empty object
// too.
QJsonObject parseHeader(const QByteArray &header, const QString &path, QString &error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(header, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        error = TranslateOr("recovery_not_copy",
                            "%s is not a file of the recovery folder; it is left alone.", {path});
        return {};
    }
    return doc.object();
}

// The header of a file of the folder, File left at its text; empty with Error when the file is
// unreadable or not one of ours.
QJsonObject readHeader(QFile &file, const QString &path, const QByteArray &magic, QString &error)
{
    QByteArray header;
    return openHead(file, path, magic, header, error) ? parseHeader(header, path, error)
                                                      : QJsonObject();
}

QStringList namesWithSuffix(const QString &folder, const QString &suffix, QStringList *problems)
{
    QDir dir(folder);
    // A folder that does not exist is the normal state before anything was kept, so it gives an
    // empty list without a problem; only one that cannot be read is reported.
    if (!dir.exists())
        return {};
    if (!dir.isReadable()) {
        if (problems)
            *problems << TranslateOr("recovery_folder_failed",
                                     "The recovery folder cannot be used: %s", {folder});
        return {};
    }
    // Matched here rather than by a name filter: the filter compiles a pattern, which on the
    // start's path costs more than listing the folder.
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    names.removeIf([&suffix](const QString &name) {
        return !name.endsWith(suffix, Qt::CaseInsensitive);
    });
    return names;
}

// The bytes of a lock file, read no further than a lock can be long; empty when unreadable.
QByteArray readLockBytes(TFileSystemPlugin *fs, const QString &lockName)
{
    try {
        auto stream = fs->OpenFile(lockName, TFileSystemPlugin::fmOpenRead);
        QByteArray bytes;
        char block[1024];
        // Reading stops once more than 4096 bytes are in, so at most 5120 come back. A bigger file
        // is returned cut off, which still differs from any shorter text recorded for a lock.
        for (qint64 n; bytes.size() <= 4096 && (n = stream->Read(block, sizeof block)) > 0;)
            bytes.append(block, n);
        return bytes;
    } catch (const std::exception &) {
        return {};
    }
}
} // namespace

// Systems use process ids again, so the start time is kept beside the id for Running to tell a
// later process from this one. Process 4242 with the random number 0x1f3a gets the Id
// "4242-00001f3a".
TInstanceIdentity TInstanceIdentity::Current()
{
    TInstanceIdentity who;
    who.Pid = Platform::ProcessId();
    who.Start = Platform::ProcessStartTime(who.Pid);
    who.Host = Platform::ComputerName();
    // The random part keeps two hosts sharing a home folder apart, whatever their ids.
    who.Id = QString::number(who.Pid) + QLatin1Char('-')
             + QString::number(QRandomGenerator::system()->generate(), 16)
                   .rightJustified(8, QLatin1Char('0'));
    return who;
}

// A process on another host cannot be looked up from here, so it counts as running.
// RemoveStaleLocks and OrphanCopies then leave its locks and copies alone.
bool TInstanceIdentity::Running() const
{
    if (Host != Platform::ComputerName())
        return true;
    return Platform::ProcessRunning(Pid, Start);
}

// The folder name is appended without a separator, so UserStateBase has to end in one.
QString TRecoveryStore::DefaultFolder()
{
    return Platform::UserStateBase() + QStringLiteral("velmora/recovery");
}

bool TRecoveryStore::Prepare(QString &error) const
{
    return Platform::MakePrivateFolder(m_folder, error);
}

// The third page tracked by an instance gets a name such as "4242-00001f3a-2.copy" if serials
// start at 0; what matters is that Id and serial together never repeat among live instances.
QString TRecoveryStore::CopyPath(const QString &instanceId, int serial) const
{
    return m_folder + QLatin1Char('/') + instanceId + QLatin1Char('-') + QString::number(serial)
           + kCopySuffix;
}

QString TRecoveryStore::RegistryPath(const QString &instanceId) const
{
    return m_folder + QLatin1Char('/') + instanceId + kRegistrySuffix;
}

void TRecoveryStore::writePrivate(const QString &path, const QByteArray &bytes) const
{
    QString error;
    // The folder is prepared before each write, not just when the keeper starts, because it may
    // have gone or changed while the program runs.
    if (!Prepare(error))
        throw VelmoraError(error);
    // The replacement takes over the mode of the file it replaces: a new one is made private
    // first, so the text is never readable by others, not even for a moment.
    const bool created = Platform::CreatePrivateFile(path);
    try {
        WriteFileAtomically(path, bytes);
    } catch (...) {
        // Only a file created by this call is taken away again, since it holds no complete copy
        // and would be listed as a problem. One that was there before is an earlier copy and is
        // not deleted.
        if (created)
            QFile::remove(path);
        throw;
    }
}

// The text follows the header as it is, without escaping, so only the header has to stay on one
// line; compact JSON guarantees that. The time is stored in UTC with milliseconds, which lets
// OrphanCopies order copies whatever the time zone they were written in.
void TRecoveryStore::WriteCopy(const QString &path, const TCopyInfo &info,
                               const QByteArray &text) const
{
    QJsonObject header = identityJson(info.Writer);
    header.insert(QStringLiteral("url"), info.Url);
    header.insert(QStringLiteral("file"), info.FileName);
    header.insert(QStringLiteral("encoding"), info.Encoding);
    header.insert(QStringLiteral("time"), info.Time.toUTC().toString(Qt::ISODateWithMs));
    header.insert(QStringLiteral("disk_time"), QString::number(info.DiskTime));
    header.insert(QStringLiteral("disk_size"), QString::number(info.DiskSize));
    QByteArray bytes;
    const QByteArray json = QJsonDocument(header).toJson(QJsonDocument::Compact);
    bytes.reserve(kCopyMagic.size() + json.size() + 1 + text.size());
    bytes.append(kCopyMagic).append(json).append('\n').append(text);
    writePrivate(path, bytes);
}

QList<TRecoveryCopy> TRecoveryStore::ListCopies(QStringList *problems) const
{
    QList<TRecoveryCopy> copies;
    for (const QString &name : namesWithSuffix(m_folder, kCopySuffix, problems)) {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile file;
        QString error;
        // On failure the object is empty and the fields below take their defaults. The error is
        // judged once, further down, together with the checks on the contents.
        const QJsonObject o = readHeader(file, path, kCopyMagic, error);
        TRecoveryCopy copy;
        copy.Path = path;
        copy.Info.Writer = identityFrom(o);
        copy.Info.Url = o.value(QStringLiteral("url")).toString();
        copy.Info.FileName = o.value(QStringLiteral("file")).toString();
        copy.Info.Encoding = o.value(QStringLiteral("encoding")).toString();
        copy.Info.Time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(),
                                               Qt::ISODateWithMs);
        // A header without this key gives -1, the value noteDiskState uses for a file whose state
        // on disk is not known.
        copy.Info.DiskTime =
            o.value(QStringLiteral("disk_time")).toString(QStringLiteral("-1")).toLongLong();
        copy.Info.DiskSize =
            o.value(QStringLiteral("disk_size")).toString(QStringLiteral("-1")).toLongLong();
        // readHeader left the position just after the header line, so the rest of the file is the
        // text; its size is known without reading it.
        copy.TextSize = file.size() - file.pos();
        if (error.isEmpty() && (copy.Info.FileName.isEmpty() || !copy.Info.Time.isValid()))
            error = TranslateOr("recovery_not_copy",
                                "%s is not a file of the recovery folder; it is left alone.",
                                {path});
        // One bad file is reported and skipped; the copies after it are still listed.
        if (!error.isEmpty()) {
            if (problems)
                *problems << error;
            continue;
        }
        copies << copy;
    }
    return copies;
}

// Unlike ListCopies this raises on failure, as there is no partial result to give. The bytes are
// decoded as UTF-8, so the text handed to WriteCopy must be UTF-8 whatever encoding the header
// names.
QString TRecoveryStore::ReadCopyText(const QString &path)
{
    QFile file;
    QByteArray header;
    QString error;
    if (!openHead(file, path, kCopyMagic, header, error))
        throw VelmoraError(error);
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own: after a read error it returns what it got, which
    // would pass for a shorter text.
    if (file.error() != QFileDevice::NoError)
        throw VelmoraError(path + QStringLiteral(": ") + file.errorString());
    return QString::fromUtf8(bytes);
}

void TRecoveryStore::WriteRegistry(const TInstanceRecord &record) const
{
    QJsonObject o = identityJson(record.Who);
    QJsonArray locks;
    // A lock's bytes are in the system code page and end in a NUL, and they must come back exactly
    // for the comparison in RemoveStaleLocks; Base64 carries them through JSON unchanged.
    for (const TLockRecord &lock : record.Locks)
        locks.append(
            QJsonObject{{QStringLiteral("url"), lock.Url},
                        {QStringLiteral("file"), lock.FileName},
                        {QStringLiteral("text"), QString::fromLatin1(lock.Text.toBase64())}});
    o.insert(QStringLiteral("locks"), locks);
    writePrivate(RegistryPath(record.Who.Id),
                 kRegistryMagic + QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n');
}

QList<TInstanceRecord> TRecoveryStore::ReadRegistries(QStringList *problems) const
{
    QList<TInstanceRecord> records;
    for (const QString &name : namesWithSuffix(m_folder, kRegistrySuffix, problems)) {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile file;
        QString error;
        const QJsonObject o = readHeader(file, path, kRegistryMagic, error);
        TInstanceRecord record;
        record.Who = identityFrom(o);
        // The name is the instance's: a file copied under another name says nothing about it.
        if (error.isEmpty() && (record.Who.Pid <= 0 || name != record.Who.Id + kRegistrySuffix))
            error = TranslateOr("recovery_not_copy",
                                "%s is not a file of the recovery folder; it is left alone.",
                                {path});
        if (!error.isEmpty()) {
            if (problems)
                *problems << error;
            continue;
        }
        for (const QJsonValue &v : o.value(QStringLiteral("locks")).toArray()) {
            const QJsonObject l = v.toObject();
            TLockRecord lock{
                l.value(QStringLiteral("url")).toString(),
                l.value(QStringLiteral("file")).toString(),
                QByteArray::fromBase64(l.value(QStringLiteral("text")).toString().toLatin1())};
            // An empty text must not get through: readLockBytes returns empty bytes for an
            // unreadable lock file, and the two would compare equal in RemoveStaleLocks.
            if (!lock.FileName.isEmpty() && !lock.Text.isEmpty())
                record.Locks << lock;
        }
        records << record;
    }
    return records;
}

// True means the file is not there afterwards, so removing one that is already gone succeeds.
// Callers rely on this when they remove the same path twice.
bool TRecoveryStore::Remove(const QString &path)
{
    return QFile::remove(path) || !QFileInfo::exists(path);
}

// Works in two passes: the locks of all running instances are collected before the first deletion,
// because a running instance may hold a lock on the same file as a dead one, and its record may
// come later in the list.
TCleanupReport RemoveStaleLocks(const TRecoveryStore &store, TFileSystemPlugin *localDisk)
{
    TCleanupReport report;
    const QList<TInstanceRecord> records = store.ReadRegistries(&report.Problems);
    QList<const TInstanceRecord *> dead;
    QSet<QString> heldByLive;
    for (const TInstanceRecord &r : records) {
        if (r.Who.Running()) {
            // The line break between the two parts keeps pairs apart that would join to the same
            // text, such as "ab" with "c" and "a" with "bc".
            for (const TLockRecord &lock : r.Locks)
                heldByLive.insert(lock.Url + QLatin1Char('\n') + lock.FileName);
        } else {
            // The pointers lead into records, which must stay unchanged until the second pass is
            // over.
            dead << &r;
        }
    }
    for (const TInstanceRecord *r : std::as_const(dead)) {
        for (const TLockRecord &lock : r->Locks) {
            if (!isLocalUrl(lock.Url))
                continue;
            const QString lockName = LockFileName(lock.FileName);
            if (!localDisk->Exists(lockName))
                continue;
            // The bytes on disk must equal those the dead instance recorded. If someone has locked
            // the file anew since, user or time differ and the lock is kept.
            if (heldByLive.contains(lock.Url + QLatin1Char('\n') + lock.FileName)
                || readLockBytes(localDisk, lockName) != lock.Text) {
                report.KeptLocks << lockName;
                continue;
            }
            if (localDisk->Delete(lockName))
                report.RemovedLocks << lockName;
            else
                report.KeptLocks << lockName;
        }
        // The registry goes last: if the cleanup is interrupted earlier, the next run finds the
        // record again and passes over locks already removed.
        TRecoveryStore::Remove(store.RegistryPath(r->Who.Id));
    }
    return report;
}

// Copies of running instances are still in use and are left out. The rest come oldest first, and
// the stable sort keeps the name order of ListCopies for equal times.
QList<TRecoveryCopy> OrphanCopies(const TRecoveryStore &store, QStringList *problems)
{
    QList<TRecoveryCopy> copies = store.ListCopies(problems);
    copies.removeIf([](const TRecoveryCopy &c) { return c.Info.Writer.Running(); });
    std::stable_sort(
        copies.begin(), copies.end(),
        [](const TRecoveryCopy &a, const TRecoveryCopy &b) { return a.Info.Time < b.Info.Time; });
    return copies;
}

// The thread starts inside this initializer list and run uses the other members at once. Members
// are constructed in the order of their declaration, so m_thread has to be declared after all of
// them.
TRecoveryWriter::TRecoveryWriter(Done done) : m_done(std::move(done)), m_thread([this] { run(); })
{
}

// Stopping does not discard jobs: run leaves its loop only when the queue is empty, so this waits
// until everything queued has run. The flag is set under the mutex so the thread cannot miss it
// between testing and going to sleep.
TRecoveryWriter::~TRecoveryWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// A waiting job with the same key is replaced at its place in the queue and never runs, nor is it
// reported to Done. With A and B waiting, a new A gives new A, then B. A job already running is no
// longer in the queue, so the new one runs after it.
void TRecoveryWriter::Submit(const QString &key, Job job)
{
    {
        std::lock_guard lock(m_mutex);
        auto waiting = std::find_if(m_queue.begin(), m_queue.end(),
                                    [&](const auto &j) { return j.first == key; });
        if (waiting != m_queue.end())
            waiting->second = std::move(job);
        else
            m_queue.emplace_back(key, std::move(job));
    }
    m_wake.notify_all();
}

// The wait also covers the Done call of the last job, since m_busy stays set until that returns;
// WriteNow depends on it. Calling this from a job or from Done would wait forever.
void TRecoveryWriter::Flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

void TRecoveryWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_queue.empty())
            break; // stopping, and nothing left
        auto [key, job] = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // The job runs without the mutex, so Submit does not wait for the disk.
        lock.unlock();
        QString error;
        try {
            job();
        } catch (const VelmoraError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Done is called on this thread, not on the one that submitted the job.
        if (m_done)
            m_done(key, error);
        lock.lock();
        m_busy = false;
        if (m_queue.empty())
            m_idle.notify_all();
    }
}

// A tracked page, owned by m_entries and deleted by Forget or the keeper's destructor. Place and
// Text are called on the keeper's side only; jobs receive their results, never the entry, so an
// entry may be deleted while its jobs wait.
struct TRecoveryKeeper::TEntry {
    std::function<TPagePlace()> Place;
    std::function<QByteArray()> Text;
    QString CopyPath;
    QTimer *Timer = nullptr;
    QElapsedTimer PendingSince; // the first change not written yet
    bool Dirty = false; // changed since the last copy handed on
    bool Written = false; // a copy may be on disk
    // Copies of earlier instances that this page's own copy replaces; each is deleted only after
    // the own copy is written.
    QStringList Adopted;
    qint64 DiskTime = -1, DiskSize = -1;
};

TRecoveryKeeper::TRecoveryKeeper(const QString &folder, QObject *parent)
    : QObject(parent), m_store(folder), m_self(TInstanceIdentity::Current())
{
    // A failure without a message still has to leave a mark, so the folder's name stands in for
    // it.
    if (!m_store.Prepare(m_folderError) && m_folderError.isEmpty())
        m_folderError = folder;
    // This runs on the writer's thread. The failure is stored directly, under its mutex, because
    // WriteNow reads it right after Flush without returning to the event loop; everything else is
    // passed to the keeper's thread by a queued call.
    m_writer = std::make_unique<TRecoveryWriter>([this](const QString &key, const QString &error) {
        if (!error.isEmpty()) {
            std::lock_guard lock(m_failureMutex);
            m_failures << error;
        }
        QMetaObject::invokeMethod(
            this, [this, key, error] { writeFinished(key, error); }, Qt::QueuedConnection);
    });
}

TRecoveryKeeper::~TRecoveryKeeper()
{
    // Changes still waiting for a timer are not written here, and copies on disk stay. To keep the
    // last edits, WriteNow has to be called before.
    for (TEntry *e : std::as_const(m_entries)) {
        delete e->Timer;
        delete e;
    }
    m_entries.clear();
    if (m_registryWritten)
        m_writer->Submit(QStringLiteral("registry"), [path = m_store.RegistryPath(m_self.Id)] {
            TRecoveryStore::Remove(path);
        });
    // Done to the writer explicitly, while the mutex and the failure list that its callback uses
    // still exist.
    m_writer.reset(); // runs what is queued
}

void TRecoveryKeeper::SetDelays(int pauseMs, int longestMs)
{
    m_pauseMs = pauseMs;
    m_longestMs = longestMs;
}

// The page pointer serves only as a key and is never followed. A second call for the same page
// changes nothing, and a serial is not given out twice, so a page tracked again after Forget gets
// a new path.
void TRecoveryKeeper::Track(const void *page, std::function<TPagePlace()> place,
                            std::function<QByteArray()> text)
{
    if (!Usable() || m_entries.contains(page))
        return;
    auto *e = new TEntry;
    e->Place = std::move(place);
    e->Text = std::move(text);
    e->CopyPath = m_store.CopyPath(m_self.Id, m_nextSerial++);
    e->Timer = new QTimer;
    e->Timer->setSingleShot(true);
    connect(e->Timer, &QTimer::timeout, this, [this, e] { write(*e); });
    m_entries.insert(page, e);
    noteDiskState(*e);
}

// Taken when tracking starts and after each save, not when a copy is written: it records the
// version on disk that the edits started from. Both values stay -1 for another file system, an
// unnamed page or a missing file.
void TRecoveryKeeper::noteDiskState(TEntry &e)
{
    const TPagePlace place = e.Place();
    e.DiskTime = e.DiskSize = -1;
    if (!isLocalUrl(place.Url) || place.FileName.isEmpty())
        return;
    const QFileInfo info(place.FileName);
    if (!info.isFile())
        return;
    e.DiskTime = info.lastModified().toMSecsSinceEpoch();
    e.DiskSize = info.size();
}

// Each change restarts the pause until the longest wait has passed. With delays of 2000 and 10000
// ms and a change every second, the last restart is at 9 s; the change at 10 s leaves the timer
// running, and the copy is written at 11 s.
void TRecoveryKeeper::Changed(const void *page)
{
    TEntry *e = m_entries.value(page);
    if (!e)
        return;
    e->Dirty = true;
    if (!e->PendingSince.isValid())
        e->PendingSince.start();
    // Typing that never pauses is still kept: past the longest wait the timer runs out.
    if (!e->Timer->isActive() || e->PendingSince.elapsed() < m_longestMs)
        e->Timer->start(m_pauseMs);
}

void TRecoveryKeeper::write(TEntry &e)
{
    e.Timer->stop();
    e.Dirty = false;
    e.PendingSince.invalidate();
    const TPagePlace place = e.Place();
    // A page not yet given a file name could not be put back where it belongs.
    if (place.FileName.isEmpty())
        return;
    TCopyInfo info;
    info.Writer = m_self;
    info.Url = place.Url;
    info.FileName = place.FileName;
    info.Encoding = place.Encoding;
    info.Time = QDateTime::currentDateTimeUtc();
    info.DiskTime = e.DiskTime;
    info.DiskSize = e.DiskSize;
    // Set when the job is handed over, before its outcome is known, so that a later removal is not
    // skipped.
    e.Written = true;
    // Text is called here, before the job is queued, so the writer works on a snapshot. Adopted is
    // passed along but not cleared: this job may be replaced while it waits, and the next one must
    // still remove the old copies.
    m_writer->Submit(e.CopyPath, [store = m_store, path = e.CopyPath, info, text = e.Text(),
                                  adopted = e.Adopted] {
        store.WriteCopy(path, info, text);
        // Reached only if WriteCopy did not raise; otherwise the old copies remain the only ones
        // on disk.
        for (const QString &old : adopted)
            TRecoveryStore::Remove(old);
    });
}

void TRecoveryKeeper::submitRemoval(TEntry &e)
{
    e.Timer->stop();
    e.Dirty = false;
    e.PendingSince.invalidate();
    if (!e.Written && e.Adopted.isEmpty())
        return;
    QStringList paths = e.Adopted;
    paths << e.CopyPath;
    e.Written = false;
    e.Adopted.clear();
    // The key is the same as for writing, so a waiting write is replaced by the removal and a
    // running one is followed by it. Under another key, a late write could bring the copy back.
    m_writer->Submit(e.CopyPath, [paths] {
        for (const QString &path : paths)
            TRecoveryStore::Remove(path);
    });
}

void TRecoveryKeeper::Saved(const void *page)
{
    if (TEntry *e = m_entries.value(page)) {
        // The copy is obsolete once the page is saved. The page stays tracked, and the new disk
        // state becomes the base for its next copy.
        submitRemoval(*e);
        noteDiskState(*e);
    }
}

// Without removeCopy the copy on disk stays and a write already queued still runs, but a change
// still waiting for the timer is dropped.
void TRecoveryKeeper::Forget(const void *page, bool removeCopy)
{
    TEntry *e = m_entries.take(page);
    if (!e)
        return;
    if (removeCopy)
        submitRemoval(*e);
    delete e->Timer;
    delete e;
}

void TRecoveryKeeper::Adopt(const void *page, const QString &oldCopy)
{
    TEntry *e = m_entries.value(page);
    // The page's own path must not be adopted: the job would delete the copy it had just written.
    if (!e || oldCopy == e->CopyPath)
        return;
    e->Adopted << oldCopy;
    // Written at once, without a pause, so the recovered text soon has a copy under this instance.
    write(*e);
}

// Returns the failures of all jobs that finish between the clearing and the end of Flush,
// including jobs queued earlier.
QStringList TRecoveryKeeper::WriteNow()
{
    {
        std::lock_guard lock(m_failureMutex);
        m_failures.clear();
    }
    for (TEntry *e : std::as_const(m_entries))
        if (e->Dirty)
            write(*e);
    m_writer->Flush();
    std::lock_guard lock(m_failureMutex);
    return m_failures;
}

void TRecoveryKeeper::WaitForWrites() { m_writer->Flush(); }

QString TRecoveryKeeper::CopyPathOf(const void *page) const
{
    const TEntry *e = m_entries.value(page);
    return e ? e->CopyPath : QString();
}

QByteArray TRecoveryKeeper::TextOf(const void *page) const
{
    const TEntry *e = m_entries.value(page);
    return e ? e->Text() : QByteArray();
}

void TRecoveryKeeper::writeFinished(const QString &key, const QString &error)
{
    if (error.isEmpty()) {
        m_failing = false;
        return;
    }
    // The page is written again at its next change, or when the program ends.
    for (TEntry *e : std::as_const(m_entries))
        if (e->CopyPath == key)
            e->Dirty = true;
    // One message per run of failures: success, failure, failure, success, failure emits the
    // signal twice. A failed registry job matches no page above but is reported all the same.
    if (m_failing)
        return;
    m_failing = true;
    emit WriteFailed(
        TranslateOr("recovery_write_failed",
                    "A recovery copy could not be written, so unsaved edits are not kept "
                    "until this is solved: %s",
                    {error}));
}

// Taking a lock again replaces its record, so a URL and file name occur once, with the latest
// text. The text must be the exact bytes written to the lock file, or a later cleanup will keep
// the lock.
void TRecoveryKeeper::LockTaken(const QString &url, const QString &fileName, const QByteArray &text)
{
    if (!Usable())
        return;
    m_locks.removeIf([&](const TLockRecord &l) { return l.Url == url && l.FileName == fileName; });
    m_locks << TLockRecord{url, fileName, text};
    saveRegistry();
}

void TRecoveryKeeper::LockReleased(const QString &url, const QString &fileName)
{
    const qsizetype before = m_locks.size();
    m_locks.removeIf([&](const TLockRecord &l) { return l.Url == url && l.FileName == fileName; });
    if (m_locks.size() != before)
        saveRegistry();
}

// The whole list is written each time under one key, so when several changes wait, only the latest
// state reaches the disk. Without locks the file is removed instead.
void TRecoveryKeeper::saveRegistry()
{
    const QString key = QStringLiteral("registry");
    if (m_locks.isEmpty()) {
        m_writer->Submit(
            key, [path = m_store.RegistryPath(m_self.Id)] { TRecoveryStore::Remove(path); });
        m_registryWritten = false;
        return;
    }
    m_registryWritten = true;
    // The record is copied into the job, as m_locks may change before the writer gets to it.
    m_writer->Submit(key, [store = m_store, record = TInstanceRecord{m_self, m_locks}] {
        store.WriteRegistry(record);
    });
}
