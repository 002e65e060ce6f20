// The queue of one checker tool: start, lines to the parser, marks to the store, next file.
#include "toolchain/checkrunner.h"

#include <QFileInfo>

TCheckRunner::TCheckRunner(TLineParser *parser, TMarkStore &marks, TSetup setup)
    : m_parser(parser), m_marks(marks), m_setup(std::move(setup))
{
    m_process.setLineHandler([this](const QString &line) { takeLine(line); });
}

bool TCheckRunner::Poll()
{
    if (!m_busy && m_setup && !m_queue.isEmpty() && QFileInfo(m_queue.first()).isFile())
        start(m_queue.first());
    // Asking is what notices the end, and by then every line of the run has been taken.
    if (m_busy && !m_process.running()) {
        m_queue.removeFirst();
        m_busy = false;
    }
    const bool found = m_found;
    m_found = false;
    return found;
}

void TCheckRunner::start(const QString &fileName)
{
    m_marks.ClearFile(fileName);
    m_output.clear();
    const TCheckCommand command = m_setup(fileName);
    if (m_parser)
        m_parser->Reset({fileName, command.Folder});
    m_process.setProgram(command.Program);
    m_process.setArguments(command.Arguments);
    m_process.setWorkingFolder(command.Folder);
    m_process.setEnvironment(command.Environment);
    m_process.setMergeChannels(true);
    // A failed start is no message and no mark; the entry leaves the queue in this poll.
    m_startError = m_process.start() ? QString() : m_process.result().errorText;
    m_busy = true;
}

void TCheckRunner::takeLine(const QString &line)
{
    // What a cancelled run still wrote belongs to no check.
    if (!m_busy)
        return;
    m_output += line + QLatin1Char('\n');
    TMark mark;
    if (m_parser && m_parser->ParseLine(line, mark)) {
        m_marks.Add(mark);
        m_found = true;
    }
}

void TCheckRunner::Cancel()
{
    m_queue.clear();
    m_busy = false;
    if (m_process.running())
        m_process.kill();
}
