// The one way the IDE runs outside tools: start without a shell, non-blocking reads, bounded
// waits and exactly one "finished" per run.
#include "app/process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>

namespace {

constexpr int kStartMs = 5000;
// SIGKILL cannot be refused, so the end follows almost at once; the bound is for a child
// stuck in the kernel.
constexpr int kReapMs = 3000;
constexpr int kGraceMs = 1000;
constexpr int kWriteMs = 1000;
constexpr int kStepMs = 10;
// Pipe rounds per poll: enough to empty a full pipe several times, few enough that an endless
// writer cannot keep the caller.
constexpr int kReadRounds = 16;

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
    m_proc.setProcessChannelMode(m_merge ? QProcess::MergedChannels : QProcess::SeparateChannels);
    if (!m_proc.program().isEmpty()) {
        m_proc.start(QIODevice::ReadWrite);
        if (m_proc.waitForStarted(kStartMs)) {
            m_live = true;
            ++s_liveCount;
            return true;
        }
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(kReapMs);
        }
    }
    m_error = startFailureText(m_proc.program(), m_folder, env, m_proc.errorString());
    return false;
}

QByteArray TProcess::readAvailable()
{
    poll();
    return m_proc.readAllStandardOutput();
}

QByteArray TProcess::readAvailableError()
{
    poll();
    if (m_proc.processChannelMode() == QProcess::MergedChannels)
        return {};
    return m_proc.readAllStandardError();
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
    // Each round reads what the pipes hold; a round that finds them empty notices the child's
    // end, after its last output. Never waitForFinished(0): it reads on as long as data comes.
    for (int round = 0; round < kReadRounds && m_proc.waitForReadyRead(0); ++round) {
    }
}

void TProcess::onEnded(int code, QProcess::ExitStatus status)
{
    if (!m_live)
        return;
    m_live = false;
    --s_liveCount;
    m_crashed = status == QProcess::CrashExit;
    m_exitCode = m_crashed ? -1 : code;
    emit finished(m_exitCode);
}
