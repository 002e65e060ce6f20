// Recovery copies of unsaved pages and the registry of running instances: what survives a
// crash, a kill or a logout, and what lets the next start offer the edits and clear the locks.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TFileSystemPlugin;
class QTimer;

// A run of the program, told apart from a later process given the same id.
struct TInstanceIdentity {
    QString Id; // unique per run ("<pid>-<random>"): the start of its files' names
    qint64 Pid = 0;
    QString Start; // Platform::ProcessStartTime
    QString Host;

    static TInstanceIdentity Current();
    // Instances of another host count as running: their processes cannot be seen from here.
    bool Running() const;
};

// A lock file an instance wrote, with the bytes it wrote.
struct TLockRecord {
    QString Url; // the file system's URL ("file://" for the local disk)
    QString FileName;
    QByteArray Text;
};

struct TInstanceRecord {
    TInstanceIdentity Who;
    QList<TLockRecord> Locks;
};

// What a copy says besides its text.
struct TCopyInfo {
    TInstanceIdentity Writer;
    QString Url, FileName, Encoding;
    QDateTime Time; // when the copy was written
    // The file when the page loaded or last saved it (ms since the epoch, bytes); -1 unknown.
    qint64 DiskTime = -1, DiskSize = -1;
};

struct TRecoveryCopy {
    QString Path;
    TCopyInfo Info;
    qint64 TextSize = 0; // bytes of UTF-8 text
};

// The folder of copies ("ID-N.copy") and registries ("ID.instance"). Copies are written
// atomically, readable by the user alone, in a folder only the user can enter. Calls raise
// VelmoraError unless said otherwise; messages name files, never their text.
class TRecoveryStore {
public:
    explicit TRecoveryStore(QString folder = DefaultFolder()) : m_folder(std::move(folder)) {}
    // $XDG_STATE_HOME/velmora/recovery, else ~/.local/state/velmora/recovery.
    static QString DefaultFolder();
    QString Folder() const { return m_folder; }
    // Makes the folder private (and makes it when missing); false with the reason.
    bool Prepare(QString &error) const;

    QString CopyPath(const QString &instanceId, int serial) const;
    QString RegistryPath(const QString &instanceId) const;

    // Text is the page's text in UTF-8.
    void WriteCopy(const QString &path, const TCopyInfo &info, const QByteArray &text) const;
    // Headers of every copy; a file that is no copy, or that cannot be read, is skipped and
    // named in Problems, as is a folder that cannot be listed.
    QList<TRecoveryCopy> ListCopies(QStringList *problems = nullptr) const;
    static QString ReadCopyText(const QString &path);

    void WriteRegistry(const TInstanceRecord &record) const;
    QList<TInstanceRecord> ReadRegistries(QStringList *problems = nullptr) const;

    // False only when the file is there and stays; never raises.
    static bool Remove(const QString &path);

private:
    void writePrivate(const QString &path, const QByteArray &bytes) const;
    QString m_folder;
};

struct TCleanupReport {
    QStringList RemovedLocks; // lock files removed (full names)
    QStringList KeptLocks; // listed by a dead instance, but changed since or listed by a live one
    QStringList Problems;
};

// For every instance of this host that no longer runs: removes the lock files on the local
// disk that it listed and that still hold the bytes it wrote, unless a running instance lists
// them too; then its registry. Locks on other file systems are left to the lock question:
// reaching them may need a connection, and start-up must not wait on a network.
TCleanupReport RemoveStaleLocks(const TRecoveryStore &store, TFileSystemPlugin *localDisk);

// Copies whose writer no longer runs, oldest first.
QList<TRecoveryCopy> OrphanCopies(const TRecoveryStore &store, QStringList *problems = nullptr);

// Runs jobs one after the other on a thread of its own. A job submitted under the key of a
// job still waiting replaces it, in its place: only the newest text of a page is written,
// and a removal never overtakes the write it follows.
class TRecoveryWriter {
public:
    using Job = std::function<void()>;
    // Called on the writer's thread after each job: Error is empty, or the job's message.
    using Done = std::function<void(const QString &key, const QString &error)>;

    explicit TRecoveryWriter(Done done);
    // Runs what is queued, then stops.
    ~TRecoveryWriter();
    TRecoveryWriter(const TRecoveryWriter &) = delete;
    TRecoveryWriter &operator=(const TRecoveryWriter &) = delete;

    void Submit(const QString &key, Job job);
    // Returns when every job submitted so far has run.
    void Flush();

private:
    void run();

    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<std::pair<QString, Job>> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};

// Where a page's text belongs; asked when its copy is written.
struct TPagePlace {
    QString Url, FileName, Encoding;
};

// Keeps the copies of this instance's pages and its registry. A page's copy is written a
// pause after its last change (at the latest a while after the first unwritten one), from the
// page's text taken on this thread and written on the writer's; typing costs one timer
// restart. Pages are keys only: the keeper never touches them but through the functions
// handed to Track.
class TRecoveryKeeper : public QObject {
    Q_OBJECT
public:
    explicit TRecoveryKeeper(const QString &folder = TRecoveryStore::DefaultFolder(),
                             QObject *parent = nullptr);
    // Waits for the writes and removes the registry; copies stay.
    ~TRecoveryKeeper() override;

    // False when the folder cannot be made; nothing is written then, FolderError says why.
    bool Usable() const { return m_folderError.isEmpty(); }
    QString FolderError() const { return m_folderError; }
    const TRecoveryStore &Store() const { return m_store; }
    const TInstanceIdentity &Self() const { return m_self; }
    // The pause after the last change, and the longest wait after the first unwritten one.
    void SetDelays(int pauseMs, int longestMs);

    // Text gives the page's text in UTF-8 (the editor's own bytes are the cheapest copy).
    void Track(const void *page, std::function<TPagePlace()> place,
               std::function<QByteArray()> text);
    // The page's text changed and differs from its file.
    void Changed(const void *page);
    // The page's text is its file's again (saved, or undone to the save): the copy goes.
    void Saved(const void *page);
    // The page goes; RemoveCopy when the user closed it without saving.
    void Forget(const void *page, bool removeCopy);
    // The page holds the text of the copy OldCopy: that copy goes once the page's own is
    // written (at once), or when the page is saved or closed without saving.
    void Adopt(const void *page, const QString &oldCopy);
    // Writes every page changed since its last copy now and waits for all writes; the
    // messages of the writes that failed.
    QStringList WriteNow();
    // Waits for the writes already handed on.
    void WaitForWrites();
    QString CopyPathOf(const void *page) const;
    // What the window's thread spends on a copy: the text taken from the page.
    QByteArray TextOf(const void *page) const;

    void LockTaken(const QString &url, const QString &fileName, const QByteArray &text);
    void LockReleased(const QString &url, const QString &fileName);

signals:
    // A write failed; said once until a write succeeds again.
    void WriteFailed(const QString &message);

private:
    struct TEntry;
    void write(TEntry &entry);
    void noteDiskState(TEntry &entry);
    void submitRemoval(TEntry &entry);
    void saveRegistry();
    void writeFinished(const QString &key, const QString &error);

    TRecoveryStore m_store;
    TInstanceIdentity m_self;
    QString m_folderError;
    int m_pauseMs = 2000;
    int m_longestMs = 10000;
    int m_nextSerial = 1;
    QHash<const void *, TEntry *> m_entries;
    QList<TLockRecord> m_locks;
    bool m_registryWritten = false;
    bool m_failing = false; // the last write failed and was reported
    std::mutex m_failureMutex;
    QStringList m_failures; // messages since the last WriteNow, from the writer's thread
    std::unique_ptr<TRecoveryWriter> m_writer;
};
