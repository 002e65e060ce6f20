// The one way the IDE runs outside tools: start without a shell, non-blocking reads, bounded
// waits and exactly one "finished" per run.
#include "app/process.h"
#include "app/platform.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <thread>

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
constexpr qsizetype kLargestBlock = 1024 * 1024;
// While output flows the reader lets it gather for this long between drains: waking at every
// write of the child (4 KB from stdio) costs the writer more than the reading itself.
constexpr int kGatherMicroseconds = 1000;
// At most this much per drain, so a stop request is seen; after the end of the child, the
// pipes hold less than this of its output, and more can only come from a leftover child.
constexpr qsizetype kDrainLimit = 4 * 1024 * 1024;

void sleepAtMost(const QDeadlineTimer &deadline)
{
    QThread::msleep(std::clamp<qint64>(deadline.remainingTime(), 0, kStepMs));
}

QProcessEnvironment mergedEnvironment(const QStringList &lines)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            env.insert(line.left(eq), line.mid(eq + 1));
    }
    return env;
}

// Qt's own texts ("execvp: No such file or directory") name the call, not the cause.
QString startFailureText(const QString &program, const QString &folder,
                         const QProcessEnvironment &env, const QString &qtText)
{
    if (program.isEmpty())
        return QStringLiteral("No program given to start.");
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        return QStringLiteral("The working folder \"%1\" does not exist.").arg(folder);
    QString path;
    if (program.contains(QLatin1Char('/')))
        path = QDir(folder).filePath(program);
    else
        path = QStandardPaths::findExecutable(
            program, env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts));
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return QStringLiteral("The program \"%1\" was not found.").arg(program);
    if (info.isDir() || !info.isExecutable())
        return QStringLiteral("The program \"%1\" is not executable.").arg(program);
    return QStringLiteral("The program \"%1\" could not be started: %2").arg(program, qtText);
}

} // namespace

TOutputBlock::TOutputBlock(qsizetype capacity)
    : Data(static_cast<char *>(std::malloc(size_t(capacity)))), Capacity(capacity)
{
    if (!Data)
        throw std::bad_alloc();
}

TOutputBlock::~TOutputBlock()
{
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
            Platform::CloseFd(c.Pipe.WriteFd);
    }

    bool open(bool merge, QString *error)
    {
        m_count = merge ? 1 : 2;
        for (int i = 0; i < m_count; ++i) {
            if (!Platform::OpenOutputPipe(m_channels[i].Pipe, error))
                return false;
        }
        return Platform::OpenOutputPipe(m_wake, error);
    }

    int childOut() const { return m_channels[0].Pipe.WriteFd; }
    int childErr() const { return m_channels[m_count - 1].Pipe.WriteFd; }

    // The child has its copies now: ours would keep the pipes from ever reaching their end.
    void start()
    {
        for (Channel &c : m_channels)
            Platform::CloseFd(c.Pipe.WriteFd);
        m_thread = std::thread([this] { run(); });
    }

    // After the child's end: takes what it left in the pipes, then lets the pipes go, so a
    // leftover child writing on gets an error instead of our attention.
    void stop()
    {
        if (m_thread.joinable()) {
            m_stop.store(true, std::memory_order_release);
            Platform::Poke(m_wake);
            m_thread.join();
        }
        for (Channel &c : m_channels)
            Platform::CloseFd(c.Pipe.ReadFd);
        Platform::CloseFd(m_wake.ReadFd);
        Platform::CloseFd(m_wake.WriteFd);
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
        Platform::TOutputPipe Pipe;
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
            const qsizetype n =
                Platform::ReadPipe(c.Pipe.ReadFd, block.Data + used, block.Capacity - used);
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
                Platform::SleepMicroseconds(kGatherMicroseconds);
                continue;
            }
            int fds[3];
            int n = 0;
            for (int i = 0; i < m_count; ++i) {
                if (!m_channels[i].AtEnd)
                    fds[n++] = m_channels[i].Pipe.ReadFd;
            }
            fds[n++] = m_wake.ReadFd;
            Platform::WaitForData(fds, n, -1);
            char pokes[16];
            while (Platform::ReadPipe(m_wake.ReadFd, pokes, sizeof pokes) > 0) {
            }
        }
    }

    Channel m_channels[2];
    int m_count = 0;
    Platform::TOutputPipe m_wake;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_stopped = false;
};

int TProcess::s_liveCount = 0;

TProcess::TProcess(QObject *parent) : QObject(parent)
{
    connect(&m_proc, &QProcess::finished, this, &TProcess::onEnded);
}

TProcess::~TProcess()
{
    // Nobody is left to hear about the end, and QProcess must not call into a half-destroyed us.
    disconnect(&m_proc, nullptr, this, nullptr);
    if (m_live) {
        m_proc.kill();
        m_proc.waitForFinished(kReapMs);
        m_live = false;
        --s_liveCount;
    }
    m_reader.reset();
}

void TProcess::setCommandLine(const QString &commandLine)
{
    QStringList parts = QProcess::splitCommand(commandLine);
    m_proc.setProgram(parts.isEmpty() ? QString() : parts.takeFirst());
    m_proc.setArguments(parts);
}

void TProcess::setProgram(const QString &program)
{
    m_proc.setProgram(program);
}

void TProcess::setArguments(const QStringList &arguments)
{
    m_proc.setArguments(arguments);
}

void TProcess::setWorkingFolder(const QString &folder)
{
    m_folder = folder;
}

void TProcess::setEnvironment(const QStringList &nameValueLines)
{
    m_environment = nameValueLines;
}

void TProcess::setMergeChannels(bool merge)
{
    m_merge = merge;
}

bool TProcess::start()
{
    poll();
    if (m_live) {
        m_error = QStringLiteral("\"%1\" is still running; it must end before another start.")
                      .arg(m_proc.program());
        return false;
    }
    m_error.clear();
    m_exitCode = -1;
    m_crashed = false;
    const QProcessEnvironment env = mergedEnvironment(m_environment);
    m_proc.setProcessEnvironment(env);
    m_proc.setWorkingDirectory(m_folder);
    // The output goes into our own pipes, which the reader thread drains (Qt would read them
    // in the event loop, a few KB per turn); Qt's own ends are parked on the null device.
    m_reader = std::make_unique<TOutputReader>();
    QString pipeError;
    if (!m_reader->open(m_merge, &pipeError)) {
        m_reader.reset();
        m_error = pipeError;
        return false;
    }
    m_proc.setStandardOutputFile(QProcess::nullDevice());
    m_proc.setStandardErrorFile(QProcess::nullDevice());
    const int out = m_reader->childOut();
    const int err = m_reader->childErr();
    m_proc.setChildProcessModifier([out, err] { Platform::RedirectChildOutput(out, err); });
    if (!m_proc.program().isEmpty()) {
        m_proc.start(QIODevice::ReadWrite);
        if (m_proc.waitForStarted(kStartMs)) {
            m_reader->start();
            m_live = true;
            ++s_liveCount;
            return true;
        }
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(kReapMs);
        }
    }
    m_reader.reset();
    m_error = startFailureText(m_proc.program(), m_folder, env, m_proc.errorString());
    return false;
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
    return m_reader ? m_reader->take(0) : QList<TOutputSpan>();
}

QByteArray TProcess::readAvailable()
{
    return joined(takeOutput());
}

QByteArray TProcess::readAvailableError()
{
    poll();
    return m_reader ? joined(m_reader->take(1)) : QByteArray();
}

bool TProcess::write(const QByteArray &data)
{
    poll();
    if (!m_live || m_proc.write(data) != data.size())
        return false;
    // Without an event loop nothing moves the queued bytes into the pipe but a waitFor call.
    const QDeadlineTimer deadline(kWriteMs);
    while (m_live && m_proc.bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!m_proc.waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
    return true;
}

void TProcess::closeWrite()
{
    m_proc.closeWriteChannel();
}

bool TProcess::running() const
{
    // Observing the state is what notices the end; the poll changes nothing a caller set.
    const_cast<TProcess *>(this)->poll();
    return m_live;
}

qint64 TProcess::pid() const
{
    return m_proc.processId();
}

bool TProcess::waitFinished(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        poll();
        if (!m_live)
            return true;
        if (deadline.hasExpired())
            return false;
        sleepAtMost(deadline);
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
    m_proc.terminate();
    if (!waitFinished(kGraceMs))
        kill();
}

void TProcess::kill()
{
    if (!running())
        return;
    m_proc.kill();
    waitFinished(kReapMs);
}

int TProcess::liveCount()
{
    return s_liveCount;
}

bool TProcess::startDetached(const QString &program, const QStringList &args, QString *error)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (!program.isEmpty() && process.startDetached())
        return true;
    if (error)
        *error = startFailureText(program, QString(), QProcessEnvironment::systemEnvironment(),
                                  process.errorString());
    return false;
}

void TProcess::poll()
{
    if (!m_live)
        return;
    // Qt reads no output pipe of ours, so a zero wait only looks at the child's state (and
    // moves queued input on); an end found here reaches onEnded before it returns.
    m_proc.waitForFinished(0);
}

void TProcess::onEnded(int code, QProcess::ExitStatus status)
{
    if (!m_live)
        return;
    // All the child wrote is in the blocks before anybody hears of its end.
    m_reader->stop();
    m_live = false;
    --s_liveCount;
    m_crashed = status == QProcess::CrashExit;
    m_exitCode = m_crashed ? -1 : code;
    emit finished(m_exitCode);
}
