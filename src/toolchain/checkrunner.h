// Runs one outside checker tool over a queue of files: it owns the process, hands each output
// line to the parser and each mark to the store, and moves the queue on when a run ends.
#pragma once
#include "core/process.h"
#include "toolchain/checkmarks.h"
#include "toolchain/checkparsers.h"

#include <QString>
#include <QStringList>
#include <functional>

// How the tool is started for one file.
struct TCheckCommand {
    QString Program;
    QStringList Arguments;
    QString Folder; // where the tool runs, and what relative names in its messages hang from
    QStringList Environment; // NAME=VALUE lines over the IDE's environment
};

// Polled only: nothing here waits for the tool.
class TCheckRunner {
public:
    using TSetup = std::function<TCheckCommand(const QString &fileName)>;
    // Parser and Marks must outlive the runner. Without a Setup the runner keeps its queue and
    // starts nothing (checkers that run no tool of their own).
    TCheckRunner(TLineParser *parser, TMarkStore &marks, TSetup setup);
    TCheckRunner(const TCheckRunner &) = delete;
    TCheckRunner &operator=(const TCheckRunner &) = delete;

    void AddFile(const QString &fileName) { m_queue.append(fileName); }
    // Starts a run for the first queued file when none is under way (a file that is gone
    // holds the queue until it is back: there is nothing to check meanwhile), and takes the
    // run's end: the entry leaves the queue. A run clears the marks of its file first. True
    // when a line became a mark since the last poll.
    bool Poll();
    // Stops the running tool and empties the queue; the marks stay.
    void Cancel();

    // Nothing queued and no run left to collect.
    bool Idle() const { return m_queue.isEmpty() && !m_busy; }
    // A run was started and its end not yet collected.
    bool Busy() const { return m_busy; }
    // The first entry is the one being checked.
    const QStringList &Queue() const { return m_queue; }
    // Why the last run could not start (the text names the program); empty after a start.
    const QString &StartError() const { return m_startError; }
    // The lines the tool wrote in the current or last run, each ending in "\n".
    const QString &Output() const { return m_output; }
    const TProcess &Process() const { return m_process; }

private:
    void start(const QString &fileName);
    void takeLine(const QString &line);

    TLineParser *m_parser;
    TMarkStore &m_marks;
    TSetup m_setup;
    QStringList m_queue;
    QString m_startError;
    QString m_output;
    bool m_busy = false;
    bool m_found = false; // a line became a mark since the last poll
    // Last, so that it goes first: its end sends nothing to the members above.
    TProcess m_process;
};
