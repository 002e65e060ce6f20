// The one way the IDE runs outside tools: start without a shell, non-blocking reads, bounded
// waits and exactly one "finished" per run.
#include "core/process.h"
#include "core/childprocess.h"
#include "core/platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

constexpr int kStartMs = 5000;
// SIGKILL cannot be refused, so the end follows almost at once; the bound is for a child
// stuck in the kernel.
constexpr int kReapMs = 3000;
constexpr int kGraceMs = 1000;
constexpr int kWriteMs = 1000;
constexpr int kStepMs = 10;
// Blocks start small, so a quiet tool costs little, and double up to the largest size.
constexpr qsizetype kFirstBlock = 64 * 1024;
constexpr qsizetype kLargestBlock = 2 * 1024 * 1024;
// From this size on a block's pages are made present when it is made (see AllocatePresent).
constexpr qsizetype kPresentBlock = 1024 * 1024;
// While output flows the reader lets it gather for this long between drains: waking at every
// write of the child (4 KB from stdio) costs the writer more than the reading itself.
constexpr int kGatherMicroseconds = 1000;
// At most this much per drain, so a stop request is seen; after the end of the child, the
// pipes hold less than this of its output, and more can only come from a leftover child.
constexpr qsizetype kDrainLimit = 4 * 1024 * 1024;
// A read holds the pipe's lock while it copies, and the child's writes wait for it: draining a
// full pipe in one read stalls a flooding child for the whole copy. Small reads let its writes
// in between (8 MB from a tool: 1.19x its time into /dev/null, against 1.40x with 4 MB reads).
constexpr qsizetype kReadBytes = 8 * 1024;

void sleepAtMost(const QDeadlineTimer &deadline)
{
    QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, kStepMs));
}

QProcessEnvironment mergedEnvironment(const QStringList &lines)
{
    QProcessEnvironment env = Platform::ChildEnvironment();
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

// The file a program name means: a path with "/" from the working folder, a bare name from the
// child's PATH; empty when there is none.
QString programPath(const QString &program, const QString &folder, const QProcessEnvironment &env)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/')))
        return QDir(folder.isEmpty() ? QDir::currentPath() : folder).absoluteFilePath(program);
    return QStandardPaths::findExecutable(
        program, env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
}

// The system's reason ("No such file or directory") names the call, not the cause.
QString startFailureText(const QString &program, const QString &folder,
                         const QProcessEnvironment &env, const QString &reason)
{
    if (program.isEmpty())
        return QStringLiteral("No program given to start.");
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        return QStringLiteral("The working folder \"%1\" does not exist.").arg(folder);
    const QString path = programPath(program, folder, env);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("The program \"%1\" was not found.").arg(program);
    if (info.isDir() || !info.isExecutable())
        return QStringLiteral("The program \"%1\" is not executable.").arg(program);
    return QStringLiteral("The program \"%1\" could not be started: %2").arg(program, reason);
}

} // namespace

namespace {
// Blocks are kept for the next flood of output rather than handed back: memory the system
// gives out afresh costs a fault per page, which every build would pay again for each block it
// fills, the small first ones included.
constexpr qsizetype kKeptBytes = 32 * 1024 * 1024;
// A run takes one block of each smaller size before it reaches the largest.
constexpr int kKeptSmall = 4;

struct TKeptBlocks {
    std::mutex Mutex;
    std::vector<std::pair<qsizetype, char *>> Blocks; // capacity, memory
    qsizetype Bytes = 0;
};

// Never destroyed: blocks may go after static destruction began.
TKeptBlocks &keptBlocks()
{
    static auto *kept = new TKeptBlocks;
    return *kept;
}

char *takeBlockMemory(qsizetype capacity)
{
    {
        TKeptBlocks &kept = keptBlocks();
        const std::lock_guard lock(kept.Mutex);
        for (auto it = kept.Blocks.rbegin(); it != kept.Blocks.rend(); ++it) {
            if (it->first == capacity) {
                char *data = it->second;
                kept.Blocks.erase(std::next(it).base());
                kept.Bytes -= capacity;
                return data;
            }
        }
    }
    if (capacity >= kPresentBlock)
        return ChildProcess::AllocatePresent(capacity);
    return static_cast<char *>(std::malloc(size_t(capacity)));
}

// Only the reader's own sizes are kept; a copy's block fits its text and is seldom met again.
bool keepBlock(char *data, qsizetype capacity)
{
    if (capacity < kFirstBlock || capacity > kLargestBlock || (capacity & (capacity - 1)) != 0)
        return false;
    TKeptBlocks &kept = keptBlocks();
    const std::lock_guard lock(kept.Mutex);
    if (kept.Bytes + capacity > kKeptBytes)
        return false;
    if (capacity < kLargestBlock
        && std::count_if(kept.Blocks.begin(), kept.Blocks.end(), [&](const auto &b) {
               return b.first == capacity;
           }) >= kKeptSmall)
        return false;
    kept.Blocks.emplace_back(capacity, data);
    kept.Bytes += capacity;
    return true;
}
} // namespace

TOutputBlock::TOutputBlock(qsizetype capacity) : Data(takeBlockMemory(capacity)), Capacity(capacity)
{
    if (!Data)
        throw std::bad_alloc();
}

TOutputBlock::~TOutputBlock()
{
    if (keepBlock(Data, Capacity))
        return;
    if (Capacity >= kPresentBlock)
        ChildProcess::FreePresent(Data, Capacity);
    else
        std::free(Data);
}

// The child's output pipes (one, or two when standard error stays apart) and the thread that
// drains them into blocks for as long as the run lasts.
class TOutputReader {
public:
    ~TOutputReader()
    {
        stop();
        for (Channel &c : m_channels)
            ChildProcess::CloseFd(c.Pipe.WriteFd);
    }

    bool open(bool merge, bool largeOutput, QString *error)
    {
        m_count = merge ? 1 : 2;
        for (int i = 0; i < m_count; ++i) {
            m_channels[i].NextCapacity = largeOutput ? kLargestBlock : kFirstBlock;
            if (!ChildProcess::OpenPipe(m_channels[i].Pipe, ChildProcess::TPipeUse::ChildWrites,
                                        error))
                return false;
        }
        return ChildProcess::OpenPipe(m_wake, ChildProcess::TPipeUse::ChildWrites, error);
    }

    int childOut() const { return m_channels[0].Pipe.WriteFd; }
    int childErr() const { return m_channels[m_count - 1].Pipe.WriteFd; }

    // The child has its copies now: ours would keep the pipes from ever reaching their end.
    void start()
    {
        for (Channel &c : m_channels)
            ChildProcess::CloseFd(c.Pipe.WriteFd);
        m_thread = std::thread([this] { run(); });
    }

    // After the child's end: takes what it left in the pipes, then lets the pipes go, so a
    // leftover child writing on gets an error instead of our attention.
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop.store(true, std::memory_order_release);
            ChildProcess::Poke(m_wake);
            m_thread.join();
        }
        for (Channel &c : m_channels)
            ChildProcess::CloseFd(c.Pipe.ReadFd);
        ChildProcess::CloseFd(m_wake.ReadFd);
        ChildProcess::CloseFd(m_wake.WriteFd);
        m_stopped = true;
    }

    QList<TOutputSpan> take(int channel)
    {
        QList<TOutputSpan> spans;
        if (channel >= m_count)
            return spans;
        Channel &c = m_channels[channel];
        const std::lock_guard lock(c.Mutex);
        while (!c.Blocks.empty()) {
            const std::shared_ptr<TOutputBlock> &front = c.Blocks.front();
            const qsizetype used = front->Used.load(std::memory_order_acquire);
            if (used > c.Taken)
                spans.append(TOutputSpan{front, front->Data + c.Taken, used - c.Taken});
            // The reader writes only into the last block, and into none once stopped.
            if (used == front->Capacity || c.Blocks.size() > 1 || m_stopped) {
                c.Blocks.pop_front();
                c.Taken = 0;
                continue;
            }
            c.Taken = used;
            break;
        }
        return spans;
    }

private:
    struct Channel {
        ChildProcess::TPipe Pipe;
        std::mutex Mutex; // guards Blocks and Taken
        std::deque<std::shared_ptr<TOutputBlock>> Blocks;
        qsizetype Taken = 0; // bytes of the first block already handed over
        // The reader thread's own.
        std::shared_ptr<TOutputBlock> Current;
        qsizetype NextCapacity = kFirstBlock;
        bool AtEnd = false;
    };

    qsizetype drain(Channel &c)
    {
        qsizetype total = 0;
        while (!c.AtEnd && total < kDrainLimit) {
            if (!c.Current || c.Current->free() == 0) {
                c.Current = std::make_shared<TOutputBlock>(c.NextCapacity);
                c.NextCapacity = std::min(c.NextCapacity * 2, kLargestBlock);
                const std::lock_guard lock(c.Mutex);
                c.Blocks.push_back(c.Current);
            }
            TOutputBlock &block = *c.Current;
            const qsizetype used = block.Used.load(std::memory_order_relaxed);
            const qsizetype n = ChildProcess::ReadPipe(c.Pipe.ReadFd, block.Data + used,
                                                       std::min(block.Capacity - used, kReadBytes));
            if (n == 0)
                break;
            if (n < 0) {
                c.AtEnd = true;
                break;
            }
            block.Used.store(used + n, std::memory_order_release);
            total += n;
        }
        return total;
    }

    void run()
    {
        for (;;) {
            // Seen before draining: once asked to stop, this drain takes all the child left.
            const bool stopping = m_stop.load(std::memory_order_acquire);
            qsizetype got = 0;
            bool open = false;
            for (int i = 0; i < m_count; ++i) {
                got += drain(m_channels[i]);
                open = open || !m_channels[i].AtEnd;
            }
            if (stopping || !open)
                return;
            if (got > 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(kGatherMicroseconds));
                continue;
            }
            int fds[3];
            int n = 0;
            for (int i = 0; i < m_count; ++i) {
                if (!m_channels[i].AtEnd)
                    fds[n++] = m_channels[i].Pipe.ReadFd;
            }
            fds[n++] = m_wake.ReadFd;
            ChildProcess::WaitForData(fds, n, -1);
            char pokes[16];
            while (ChildProcess::ReadPipe(m_wake.ReadFd, pokes, sizeof pokes) > 0) {}
        }
    }

    Channel m_channels[2];
    int m_count = 0;
    ChildProcess::TPipe m_wake;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_stopped = false;
};

int TProcess::s_liveCount = 0;

TProcess::TProcess(QObject *parent) : QObject(parent) {}

TProcess::~TProcess()
{
    // Nobody is left to hear about the end.
    if (m_live) {
        ChildProcess::Signal(m_pid, true);
        const QDeadlineTimer deadline(kReapMs);
        ChildProcess::TEnd end;
        while (!ChildProcess::Reap(m_pid, end) && !deadline.hasExpired())
            ChildProcess::WaitForData(&m_endFd, 1, kStepMs);
        m_live = false;
        --s_liveCount;
    }
    releaseRun();
    m_reader.reset();
}

void TProcess::setCommandLine(const QString &commandLine)
{
    QStringList parts = QProcess::splitCommand(commandLine);
    m_program = parts.isEmpty() ? QString() : parts.takeFirst();
    m_arguments = parts;
}

void TProcess::setProgram(const QString &program) { m_program = program; }

void TProcess::setArguments(const QStringList &arguments) { m_arguments = arguments; }

void TProcess::setWorkingFolder(const QString &folder) { m_folder = folder; }

void TProcess::setEnvironment(const QStringList &nameValueLines) { m_environment = nameValueLines; }

void TProcess::setMergeChannels(bool merge) { m_merge = merge; }

void TProcess::setLargeOutput(bool large) { m_largeOutput = large; }

void TProcess::setLineHandler(std::function<void(const QString &line)> handler)
{
    m_lineHandler = std::move(handler);
}

bool TProcess::start()
{
    poll();
    if (m_live) {
        m_error = QStringLiteral("\"%1\" is still running; it must end before another start.")
                      .arg(m_program);
        return false;
    }
    m_error.clear();
    m_exitCode = -1;
    m_crashed = false;
    m_result = TProcessResult();
    m_runLineHandler = m_lineHandler;
    m_lineTail.clear();
    m_finishPending = false;
    releaseRun();
    const QProcessEnvironment env = mergedEnvironment(m_environment);
    // Unread output of the last run goes with its reader.
    m_reader = std::make_unique<TOutputReader>();
    ChildProcess::TPipe input;
    QString reason;
    if (!m_reader->open(m_merge, m_largeOutput, &reason)
        || !ChildProcess::OpenPipe(input, ChildProcess::TPipeUse::ChildReads, &reason)) {
        m_reader.reset();
        m_error = reason;
        m_result.errorText = m_error;
        return false;
    }
    ChildProcess::TSpawn spawn;
    spawn.Program = programPath(m_program, m_folder, env);
    spawn.Arguments = m_arguments;
    spawn.Environment = env.toStringList();
    spawn.Folder = m_folder;
    spawn.Input = input.ReadFd;
    spawn.Output = m_reader->childOut();
    spawn.Error = m_reader->childErr();
    const qint64 pid = spawn.Program.isEmpty()
                               || (!m_folder.isEmpty() && !QFileInfo(m_folder).isDir())
                           ? 0
                           : ChildProcess::Spawn(spawn, &reason);
    // The child has its copies; ours would keep its input open and its output from ending.
    ChildProcess::CloseFd(input.ReadFd);
    if (pid == 0) {
        ChildProcess::CloseFd(input.WriteFd);
        m_reader.reset();
        m_error = startFailureText(m_program, m_folder, env, reason);
        m_result.errorText = m_error;
        return false;
    }
    m_reader->start();
    m_pid = pid;
    m_input = input.WriteFd;
    m_endFd = ChildProcess::EndFd(pid);
    if (m_endFd >= 0) {
        // The end is noticed by the event loop as soon as it happens, when one runs.
        m_endNotifier = new QSocketNotifier(qintptr(m_endFd), QSocketNotifier::Read, this);
        connect(m_endNotifier, &QSocketNotifier::activated, this, &TProcess::poll);
    }
    m_live = true;
    ++s_liveCount;
    return true;
}

namespace {
QByteArray joined(const QList<TOutputSpan> &spans)
{
    if (spans.size() == 1)
        return spans.front().view().toByteArray();
    QByteArray bytes;
    for (const TOutputSpan &span : spans)
        bytes.append(span.view());
    return bytes;
}
} // namespace

QList<TOutputSpan> TProcess::takeOutput()
{
    poll();
    // Standard output belongs to the line handler, whose poll may have left part of a line.
    if (m_runLineHandler || !m_reader)
        return {};
    return m_reader->take(0);
}

QByteArray TProcess::readAvailable() { return joined(takeOutput()); }

QByteArray TProcess::readAvailableError()
{
    poll();
    return m_reader ? joined(m_reader->take(1)) : QByteArray();
}

bool TProcess::write(const QByteArray &data)
{
    poll();
    if (!m_live || m_input < 0)
        return false;
    m_inputQueue += data;
    return pushInput(kWriteMs);
}

void TProcess::closeWrite()
{
    m_closeInput = true;
    pushInput(0);
}

// Moves queued input into the pipe for at most msecs; what does not fit follows on later polls.
// False when the child no longer reads its input.
bool TProcess::pushInput(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    while (m_input >= 0 && !m_inputQueue.isEmpty()) {
        const qsizetype n = ChildProcess::WritePipe(m_input, m_inputQueue.constData(),
                                                    m_inputQueue.size());
        if (n < 0) {
            m_inputQueue.clear();
            ChildProcess::CloseFd(m_input);
            return false;
        }
        m_inputQueue.remove(0, n);
        if (n == 0
            && (deadline.hasExpired()
                || !ChildProcess::WaitWritable(m_input, int(deadline.remainingTime()))))
            break;
    }
    if (m_closeInput && m_inputQueue.isEmpty())
        ChildProcess::CloseFd(m_input);
    return true;
}

bool TProcess::running() const
{
    // Observing the state is what notices the end; the poll changes nothing a caller set.
    const_cast<TProcess *>(this)->poll();
    return m_live;
}

qint64 TProcess::pid() const { return m_live ? m_pid : 0; }

bool TProcess::waitFinished(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        poll();
        if (!m_live)
            return true;
        if (deadline.hasExpired())
            return false;
        ChildProcess::WaitForData(&m_endFd, 1,
                                  int(std::clamp<qint64>(deadline.remainingTime(), 0, kStepMs)));
    }
}

bool TProcess::waitForOutput(int msecs, QByteArray &buffer,
                             const std::function<bool(const QByteArray &)> &done)
{
    const QDeadlineTimer deadline(msecs);
    bool answer = done(buffer);
    while (!answer) {
        const QByteArray more = readAvailable();
        if (!more.isEmpty()) {
            buffer += more;
            answer = done(buffer);
        }
        // Once the run has ended, the read above emptied everything it wrote.
        if (answer || !m_live || deadline.hasExpired())
            break;
        if (more.isEmpty())
            sleepAtMost(deadline);
    }
    return answer;
}

void TProcess::terminate()
{
    if (!running())
        return;
    ChildProcess::Signal(m_pid, false);
    if (!waitFinished(kGraceMs))
        kill();
}

void TProcess::kill()
{
    if (!running())
        return;
    ChildProcess::Signal(m_pid, true);
    waitFinished(kReapMs);
}

int TProcess::liveCount() { return s_liveCount; }

bool TProcess::startDetached(const QString &program, const QStringList &args, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setProcessEnvironment(Platform::ChildEnvironment());
    if (!program.isEmpty() && process.startDetached())
        return true;
    if (error)
        *error = startFailureText(program, QString(), Platform::ChildEnvironment(),
                                  process.errorString());
    return false;
}

void TProcess::poll()
{
    if (!m_live)
        return;
    pushInput(0);
    if (!m_delivering)
        deliverLines();
    // The line handler may have stopped the run meanwhile.
    ChildProcess::TEnd end;
    if (m_live && ChildProcess::Reap(m_pid, end))
        ended(end.ExitCode, end.Crashed, end.SignalNumber);
}

void TProcess::ended(int code, bool crashed, int signalNumber)
{
    // All the child wrote is in the blocks before anybody hears of its end.
    m_reader->stop();
    releaseRun();
    m_live = false;
    --s_liveCount;
    m_crashed = crashed;
    m_exitCode = crashed ? -1 : code;
    if (crashed)
        m_result = {TProcessResult::Crashed, -1,
                    QStringLiteral("\"%1\" ended by %2.")
                        .arg(m_program, ChildProcess::SignalText(signalNumber))};
    else
        m_result = {TProcessResult::NormalExit, code, QString()};
    // Inside the line handler: the delivery under way hands over the rest, then announces the end.
    if (m_delivering) {
        m_finishPending = true;
        return;
    }
    deliverLines();
    emit finished(m_exitCode);
}

// Hands the whole lines that arrived to the line handler; once the run has ended, all of
// its output, the unterminated last line included.
void TProcess::deliverLines()
{
    if (!m_runLineHandler || !m_reader)
        return;
    m_delivering = true;
    for (bool more = true; more;) {
        const QList<TOutputSpan> spans = m_reader->take(0);
        for (const TOutputSpan &span : spans) {
            const char *at = span.Data;
            const char *const end = span.Data + span.Size;
            while (const char *cut = static_cast<const char *>(std::memchr(at, '\n', end - at))) {
                m_lineTail.append(at, cut - at);
                emitLine(m_lineTail);
                at = cut + 1;
            }
            m_lineTail.append(at, end - at);
        }
        // A stopped reader hands over everything it holds; it may have stopped in the handler.
        more = !m_live && !spans.isEmpty();
    }
    if (!m_live && !m_lineTail.isEmpty())
        emitLine(m_lineTail);
    m_delivering = false;
    if (m_finishPending) {
        m_finishPending = false;
        emit finished(m_exitCode);
    }
}

// A line break byte never lies inside a multi-byte character, so Bytes decode whole.
void TProcess::emitLine(QByteArray &bytes)
{
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    const QString line = Platform::FromSystemCodePage(bytes);
    bytes.truncate(0); // keeps its memory for the next line
    m_runLineHandler(line);
}

// What a run holds besides its output: the input pipe and the watch on the child's end.
void TProcess::releaseRun()
{
    // Possibly inside its own signal: switched off now, deleted later.
    if (m_endNotifier) {
        m_endNotifier->setEnabled(false);
        m_endNotifier->deleteLater();
        m_endNotifier = nullptr;
    }
    ChildProcess::CloseFd(m_endFd);
    ChildProcess::CloseFd(m_input);
    m_inputQueue.clear();
    m_closeInput = false;
}
