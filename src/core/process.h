// The one way the IDE runs outside tools (compilers, make, debuggers, interpreters, browser):
// a command line started without a shell, output polled from timers, bounded waits, one "finished".
#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <atomic>

// Bytes a child wrote, in the order it wrote them. A block is filled by one writer only; a
// byte below Used never changes again, so whoever holds the block may read it from any thread.
struct TOutputBlock {
    explicit TOutputBlock(qsizetype capacity);
    ~TOutputBlock();
    TOutputBlock(const TOutputBlock &) = delete;
    TOutputBlock &operator=(const TOutputBlock &) = delete;
    qsizetype free() const { return Capacity - Used.load(std::memory_order_relaxed); }

    char *Data;
    const qsizetype Capacity;
    std::atomic<qsizetype> Used{0};
};

// Part of a block, handed on without copying.
struct TOutputSpan {
    std::shared_ptr<const TOutputBlock> Block;
    const char *Data = nullptr;
    qsizetype Size = 0;
    QByteArrayView view() const { return QByteArrayView(Data, Size); }
};

// How a run ended, or why it did not start.
struct TProcessResult {
    enum Kind { NormalExit, Crashed, FailedToStart };
    Kind kind = FailedToStart;
    int exitCode = -1; // -1 unless NormalExit
    // FailedToStart: errorText() of the start; Crashed: the signal; NormalExit: empty.
    QString errorText;
};

class TOutputReader;
class QSocketNotifier;

// One child process at a time per object, used from one thread; no event loop required.
//
// Reading: a thread of this object drains the child's output pipes into blocks while the run
// lasts, whatever the caller's thread does; readAvailable() and takeOutput() hand over what it
// has and never block. The end of the run is noticed by polling the child with a zero timeout,
// so callers that never spin the event loop (the compile-and-run wait, tests) see output and
// the end of the run all the same.
//
// End of a run: finished(exitCode) is emitted exactly once per started run, from the event loop
// or from whichever call of this class first notices the end (readAvailable, running, the
// waits, write, terminate, kill). All output of the run is in the buffer by then, and every
// line of it has gone to the line handler: a consumer that reads on finished gets everything.
// Delete the object from the handler only with deleteLater(). A failed start is no run and
// emits nothing; result() says why. Unread output of a run is dropped when the next run starts.
//
// Lines: callers that want whole lines set a line handler instead of cutting the bytes
// themselves; the block path (takeOutput) stays as it is for callers that want speed.
class TProcess : public QObject {
    Q_OBJECT
public:
    explicit TProcess(QObject *parent = nullptr);
    // Kills a child that still runs and reaps it (bounded); emits nothing.
    ~TProcess() override;

    // Split with QProcess::splitCommand: double quotes group, nothing else is interpreted.
    void setCommandLine(const QString &commandLine);
    // Without "/" the program is looked up on the child's PATH (after the environment lines);
    // a relative path with "/" is taken from the working folder.
    void setProgram(const QString &program);
    void setArguments(const QStringList &arguments);
    // Empty: the program's own working folder.
    void setWorkingFolder(const QString &folder);
    // "NAME=VALUE" lines set over a copy of this program's environment at start (a later line
    // of the same name wins; lines without "=" are ignored); an empty list inherits unchanged.
    void setEnvironment(const QStringList &nameValueLines);
    // Standard error into standard output (the default), else read apart with readAvailableError().
    void setMergeChannels(bool merge);
    // Output may run to megabytes (a build): it is read into the largest blocks from the
    // start. Made in one step where the system has large pages, one such block costs less
    // time than the small ones the ramp begins with, but holds more memory while a quiet
    // tool runs. Takes effect at the next start.
    void setLargeOutput(bool large);
    // Standard output (with standard error when merged) as whole lines, decoded with
    // Platform::FromSystemCodePage, without the line break and a CR before it; an unterminated
    // last line comes when the run ends. The handler is called on this object's thread by the
    // calls that poll (running, the waits, the reads, write) and by the event loop, never
    // inside itself. It may stop the run (terminate, kill): the run's other lines and finished
    // follow once it returns. It must not start a run or delete the object. With a handler,
    // readAvailable(), takeOutput() and waitForOutput() get none of that output. Takes effect
    // at the next start; an empty function gives bytes again.
    void setLineHandler(std::function<void(const QString &line)> handler);

    // Waits (at most 5 s) until the child runs or failed; false with errorText() on failure,
    // also while a run is still in progress.
    bool start();
    QString errorText() const { return m_error; }

    // What standard output (with standard error when merged) holds now; empty when nothing.
    QByteArray readAvailable();
    // The same without copying: the blocks' new parts, in order (a flood of output stays in
    // the blocks it was read into).
    QList<TOutputSpan> takeOutput();
    // Standard error when the channels are separate; empty when merged.
    QByteArray readAvailableError();
    // Queues Data for standard input and pushes it into the pipe (bounded); false when no run
    // is in progress or the pipe is closed.
    bool write(const QByteArray &data);
    // End of input for the child, after what was written.
    void closeWrite();

    bool running() const;
    // Exit code of the last run that ended; -1 before that and after a crash.
    int exitCode() const { return m_exitCode; }
    // The last run ended by a signal (crash, terminate, kill).
    bool crashed() const { return m_crashed; }
    // How the last run ended, or why the last start failed; FailedToStart with an empty
    // errorText before the first start and while a run is in progress.
    TProcessResult result() const { return m_result; }
    // 0 when nothing runs.
    qint64 pid() const;

    // Waits at most msecs for the run to end; true when no run is in progress afterwards.
    bool waitFinished(int msecs);
    // Appends standard output to Buffer in steps of at most 50 ms until Done(Buffer) holds,
    // the run ends or msecs pass; the result is Done's last answer. Buffer keeps everything read,
    // so data past what Done looked for stays with the caller. Done is asked before the first
    // read too, and only again when Buffer grew.
    bool waitForOutput(int msecs, QByteArray &buffer,
                       const std::function<bool(const QByteArray &bufferSoFar)> &done);

    // SIGTERM, then kill after a grace period of about a second.
    void terminate();
    void kill();

    // Children started through this class that have not been reaped yet (teardown check).
    static int liveCount();
    // Fire and forget (the web browser): the child is not ours to wait for.
    static bool startDetached(const QString &program, const QStringList &args, QString *error);

signals:
    void finished(int exitCode);

private:
    void poll();
    bool pushInput(int msecs);
    void ended(int code, bool crashed, int signalNumber);
    void releaseRun();
    void deliverLines();
    void emitLine(QByteArray &bytes);

    std::unique_ptr<TOutputReader> m_reader;
    QString m_program;
    QStringList m_arguments;
    qint64 m_pid = 0;
    int m_input = -1; // our end of the child's standard input
    QByteArray m_inputQueue; // written but not yet in the pipe
    bool m_closeInput = false; // close the input once the queue is in
    int m_endFd = -1; // readable once the child ended
    QSocketNotifier *m_endNotifier = nullptr;
    QStringList m_environment;
    QString m_folder;
    QString m_error;
    bool m_merge = true;
    bool m_largeOutput = false;
    bool m_live = false;
    int m_exitCode = -1;
    bool m_crashed = false;
    TProcessResult m_result;
    std::function<void(const QString &)> m_lineHandler;
    std::function<void(const QString &)> m_runLineHandler; // the one of the current run
    QByteArray m_lineTail; // output after the last line break
    bool m_delivering = false; // inside the line handler
    bool m_finishPending = false; // the run ended while lines were being delivered
    static int s_liveCount;
};
