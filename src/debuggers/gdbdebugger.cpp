// The gdb front end: one command at a time after gdb's prompt, stops followed in the editor,
// the debugged program on its own console so that its output arrives as it is written.
#include "debuggers/gdbdebugger.h"

#include "gui/workbench.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/translate.h"
#include "core/utils.h"
#include "debuggers/debuggerwatch.h"
#include "editors/CppEditor.h"
#include "editors/editorbase.h"

#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

namespace {

// Drives gdb through its text dialogue, or runs a wine program without gdb. DebugCppProgram
// registers the frame, starts the process, hands over the breakpoints and sends the run command;
// from then on TimerTimer polls gdb and the program's console. What is read passes through show,
// which feeds the prompt state and the transcript, and ParseOutput searches the transcript from
// ScanLine on for stops to show. Visible commands go through sendCommand, which waits for the
// prompt and echoes; silent queries use write followed by ReadUntilPrompt, whose answer stays out
// of panel and transcript.
constexpr int kPromptWaitMs = 3000;
constexpr int kQuitWaitMs = 3000;

QString gdbProgram()
{
    // With gcc_dir set to /opt/gcc/bin the result is /opt/gcc/bin/gdb; without the setting it is
    // the bare name.
    const QString folder = ReadSetting(QStringLiteral("gcc_dir"));
    return folder.isEmpty()
               ? QStringLiteral("gdb")
               : IncludeSlash(Platform::ToHostSeparators(folder)) + QStringLiteral("gdb");
}

} // namespace

TGdbDebuggerFrame::TGdbDebuggerFrame(QWidget *owner, TDebugOutput *output)
    : TDebuggerBaseFrame(owner, output)
{
    setObjectName(QStringLiteral("TGdbDebuggerFrame"));
    Timer->setInterval(200);
}

TGdbDebuggerFrame::~TGdbDebuggerFrame()
{
    Timer->stop();
    // Runs before the base destructor, which would terminate at once; here gdb first gets the
    // chance to quit. The console closes afterwards because stopGdb still uses it.
    if (Process->running())
        stopGdb();
    m_console.Close();
}

TGdbDebuggerFrame *TGdbDebuggerFrame::DebugCppProgram(const QString &executable,
                                                      const QString &folder,
                                                      const QStringList &arguments,
                                                      TDebugOutput *output)
{
    TWorkbench *workbench = Workbench();
    if (!workbench || workbench->ActiveDebugger())
        return nullptr;
    auto *frame = new TGdbDebuggerFrame(workbench->Window(), output);
    // Registered before the start because StartProgram can throw. The next tick then cleans up
    // through DetachAndFree, which returns the panel only for the active debugger.
    workbench->SetDebugger(frame);
    frame->StartProgram(executable, folder, arguments);
    // Needs the SourceRoot set by StartProgram. BtnRun is disabled at this point, so the
    // breakpoints are only queued; Run sends them ahead of the run command.
    for (TEditorBaseFrame *page : CppPages())
        page->SendBreakpoints(frame, 0);
    frame->Run();
    return frame;
}

void TGdbDebuggerFrame::StartProgram(const QString &executable, const QString &folder,
                                     const QStringList &arguments)
{
    if (Process->running())
        return;
    const QString wineTarget = Platform::WineTarget(executable);
    if (!wineTarget.isEmpty()) {
        // Set before startProcess, which reads it to decide whether a missing console is worth a
        // note.
        m_wine = true;
        const QStringList args = QStringList{wineTarget} + arguments;
        startProcess(QStringLiteral("wine"), args, folder, {},
                     ShownCommandLine(QStringList{QStringLiteral("wine")} + args));
        return;
    }
    m_wine = false;
    const QString gdb = gdbProgram();
    const QStringList programWords = QStringList{executable} + arguments;
    // Opened first because its device name is part of gdb's options. The command line shown in the
    // panel leaves those options and --args out.
    m_console.Open();
    startProcess(gdb,
                 GdbProtocol::StartOptions(m_console.DeviceName())
                     + QStringList{QStringLiteral("--args")} + programWords,
                 folder, {}, ShownCommandLine(QStringList{gdb} + programWords));
}

void TGdbDebuggerFrame::Start(const QString &commandLine, const QString &folder,
                              const QStringList &environment)
{
    if (Process->running())
        return;
    m_wine = GdbProtocol::IsWineCommandLine(commandLine);
    QStringList words = QProcess::splitCommand(commandLine);
    const QString program = words.isEmpty() ? QString() : words.takeFirst();
    if (!m_wine) {
        m_console.Open();
        // The added options go in front: after an --args in the user's words gdb would take them
        // as arguments of the program.
        words = GdbProtocol::StartOptions(m_console.DeviceName()) + words;
    }
    startProcess(program, words, folder, environment, commandLine);
}

void TGdbDebuggerFrame::startProcess(const QString &program, const QStringList &arguments,
                                     const QString &folder, const QStringList &environment,
                                     const QString &shownCommand)
{
    // A console that did not open does not prevent the session. Its error becomes a note below the
    // command line, and SendKey later falls back to the input of the process itself.
    const QStringList notes = !m_wine && !m_console.IsOpen() ? QStringList{m_console.ErrorText()}
                                                             : QStringList();
    StartSession(
        program, arguments, folder, environment, shownCommand,
        [this](const QString &text) { show(text, Source::Note); }, notes);
}

// The queued breakpoints go first so that gdb knows them before the program starts. Under wine the
// program already runs with its process, so there is no command to send.
void TGdbDebuggerFrame::Run()
{
    FlushPendingCommands();
    SetRunning(true);
    if (!m_wine)
        sendCommand(GdbProtocol::RunCommand());
    // Until this is set, ParseOutput does not take a bare prompt for the sign of a failed command.
    Started = true;
}

void TGdbDebuggerFrame::AddBreakpoint(const QString &fileName, int line, const QString &)
{
    // Under wine there is no gdb: the commands would become the program's input.
    if (m_wine || !BelongsToSourceRoot(fileName))
        return;
    PendingCommands << GdbProtocol::BreakCommand(fileName, SourceRoot, line);
    // An enabled BtnRun means the program is stopped and gdb reads commands. Otherwise the command
    // waits for the next flush, in the order of the clicks: a break and a later clear of the same
    // line stay in that order.
    if (BtnRun->isEnabled())
        Handle([this] { FlushPendingCommands(); });
}

void TGdbDebuggerFrame::RemoveBreakpoint(const QString &fileName, int line)
{
    if (m_wine || !BelongsToSourceRoot(fileName))
        return;
    PendingCommands << GdbProtocol::ClearCommand(fileName, SourceRoot, line);
    if (BtnRun->isEnabled())
        Handle([this] { FlushPendingCommands(); });
}

bool TGdbDebuggerFrame::SendKey(char key)
{
    // With a console the key belongs to the program's terminal; written to the process it would
    // land in gdb's command input.
    if (m_console.IsOpen())
        return Process->running() && m_console.Write(QByteArray(1, key));
    return TDebuggerBaseFrame::SendKey(key);
}

void TGdbDebuggerFrame::FlushPendingCommands()
{
    const QStringList commands = PendingCommands;
    // Emptied before sending, so that a command queued while a send waits for the prompt is kept
    // for the next flush and not lost.
    PendingCommands.clear();
    for (const QString &command : commands)
        sendCommand(command);
}

// Expects that gdb stood at its prompt before the question was written; a prompt still on its way
// would end the wait too early. The answer is not shown, so m_prompt keeps saying "at prompt",
// which is true again once the answer has ended.
QString TGdbDebuggerFrame::ReadUntilPrompt()
{
    QByteArray buffer;
    const bool prompted = Process->waitForOutput(
        kPromptWaitMs, buffer,
        [](const QByteArray &soFar) { return GdbProtocol::EndsWithPrompt(soFar); });
    // No prompt in time: what did arrive goes to the panel and the transcript, and the caller gets
    // an empty answer.
    if (!prompted) {
        readGdb(buffer);
        return {};
    }
    return GdbProtocol::AnswerBeforePrompt(m_gdbDecoder.decode(buffer));
}

// Returns the text that came before and with the prompt, or an empty string at once when gdb is
// already there. After a timeout it returns what it has, and callers go on without a prompt.
QString TGdbDebuggerFrame::WaitForPrompt()
{
    if (m_prompt.AtPrompt())
        return {};
    QByteArray buffer;
    Process->waitForOutput(kPromptWaitMs, buffer, [this](const QByteArray &soFar) {
        // The test sees the whole buffer each time, so it works on a copy; the real state and
        // m_gdbDecoder get the bytes once, after the wait.
        TGdbPromptState probe = m_prompt;
        probe.Feed(QString::fromUtf8(soFar));
        return probe.AtPrompt();
    });
    // Read before gdb's text is shown, so that what the program printed stands above gdb's report
    // of the stop.
    readConsole();
    const QString text = m_gdbDecoder.decode(buffer);
    show(text, Source::Gdb);
    return text;
}

void TGdbDebuggerFrame::RefreshWatch()
{
    // Replies to queued commands must be read off before the questions below, or they would be
    // taken for the answers.
    FlushPendingCommands();
    WaitForPrompt();
    const auto ask = [this](const QString &command) {
        write(command);
        return ReadUntilPrompt();
    };
    FillWatch([&] { return ask(GdbProtocol::PrintCommand(WatchExpression)); },
              [&] { return ask(GdbProtocol::BacktraceCommand()); }, QStringLiteral("\n"));
}

// Works on a snapshot of the lines while showing a stop adds new ones to the transcript. With ten
// lines and gdb at its prompt, scanning resumes at index 9, the prompt's own line, which later
// text continues.
void TGdbDebuggerFrame::ParseOutput()
{
    using GdbProtocol::TGdbStop;
    if (m_programEnded)
        return;
    const QStringList lines = m_transcript.Lines();
    for (const TGdbStop &stop : GdbProtocol::ParseOutput(lines, ScanLine)) {
        // An earlier stop of this batch already read past it.
        if (stop.lineIndex < ScanLine)
            continue;
        if (stop.kind == TGdbStop::Exited) {
            ScanLine = stop.lineIndex + 1;
            programEnded();
            return;
        }
        WaitForPrompt();
        // A stop nobody can show must not leave the arrow of an earlier one.
        SetExecutionLine(nullptr, 0);
        if (stop.kind == TGdbStop::Location) {
            const QString path = FindSourceFile(stop.file);
            if (!path.isEmpty()) {
                CurrentFile = path;
                showStop(path, stop.line);
            }
        } else if (!CurrentFile.isEmpty() && QFileInfo(CurrentFile).isFile()) {
            // A stop without a file gives only a line number, which is taken to lie in the file of
            // the last stop shown.
            showStop(CurrentFile, stop.line);
        }
        // Everything up to gdb's prompt belonged to this stop.
        ScanLine = m_prompt.AtPrompt() ? int(m_transcript.Lines().size()) - 1 : stop.lineIndex + 1;
        SetRunning(false);
    }
    ScanLine = GdbProtocol::NextScanLine(lines, ScanLine);
    // gdb takes commands again although no stop was seen: the command failed ("finish" in
    // the outermost frame, no program to run) or the program stopped where nothing is known.
    if (Started && !m_programEnded && !BtnRun->isEnabled() && m_prompt.AtPrompt()) {
        // Enabling BtnRun also makes the condition above false, so the frame is asked for once and
        // not on every tick.
        SetRunning(false);
        showFrame();
    }
}

void TGdbDebuggerFrame::showFrame()
{
    using GdbProtocol::TGdbStop;
    write(GdbProtocol::FrameCommand());
    // The last line counts as one still being written.
    const QStringList lines = (ReadUntilPrompt() + QLatin1Char('\n')).split(QLatin1Char('\n'));
    for (const TGdbStop &stop : GdbProtocol::ParseOutput(lines, 0)) {
        if (stop.kind != TGdbStop::Location)
            continue;
        const QString path = FindSourceFile(stop.file);
        if (!path.isEmpty()) {
            CurrentFile = path;
            showStop(path, stop.line);
        }
        return;
    }
}

void TGdbDebuggerFrame::PageBreakpointToggled(TEditorBaseFrame *page, const QString &fileName,
                                              int line, bool set)
{
    // Only C/C++ pages below the program's folder have breakpoints gdb could know.
    if (!CppPages().contains(page))
        return;
    // Compared here as the page's file system does; AddBreakpoint and RemoveBreakpoint test again
    // by the rule of the local disk, and both must agree.
    if (!fileName.startsWith(SourceRoot, PageCase(page)))
        return;
    if (set)
        AddBreakpoint(fileName, line, QString());
    else
        RemoveBreakpoint(fileName, line);
}

QString TGdbDebuggerFrame::FindSourceFile(const QString &name) const
{
    return GdbProtocol::FindSourceFile(SourceRoot, name);
}

void TGdbDebuggerFrame::showStop(const QString &file, int line)
{
    TEditorBaseFrame *page = nullptr;
    // A page that cannot be opened costs only the arrow: the error becomes a note, ShowStopLine
    // ignores the null page, and the watch window is still filled.
    try {
        page = OpenStopPage(file, QStringLiteral(".c"));
    } catch (const VelmoraError &e) {
        show(e.message() + QLatin1Char('\n'), Source::Note);
    }
    ShowStopLine(page, line);
    RefreshWatch();
}

void TGdbDebuggerFrame::programEnded()
{
    // gdb stays: the session, and with it the program's output in the panel, ends when the
    // user stops it. Until then there is nothing to pause, step or watch.
    m_programEnded = true;
    SetExecutionLine(nullptr, 0);
    WatchForm->hide();
    SetRunning(true);
    // SetRunning(true) has just enabled it along with disabling the others.
    BtnPause->setEnabled(false);
    WaitForPrompt();
    show(Translate(QStringLiteral("program_ended")) + QLatin1Char('\n'), Source::Note);
}

void TGdbDebuggerFrame::show(const QString &text, Source source)
{
    if (text.isEmpty())
        return;
    QString shown = text;
    // Two sources write into one panel: each piece starts on a line of its own.
    if (source != m_lastSource && !m_panelAtLineStart)
        shown.prepend(QLatin1Char('\n'));
    m_lastSource = source;
    m_panelAtLineStart = shown.endsWith(QLatin1Char('\n'));
    // The prompt state and the transcript get the text without the added line break, which exists
    // only in the panel. After "(gdb) " the program's "hi" starts a new panel line, yet gdb's
    // prompt line stays open in the transcript.
    if (source == Source::Gdb) {
        m_prompt.Feed(text);
        m_transcript.Append(text);
    } else if (source == Source::Program) {
        NoteProgramOutput();
    }
    AddOutput(shown);
}

void TGdbDebuggerFrame::readConsole()
{
    const QByteArray bytes = m_console.ReadAvailable();
    if (!bytes.isEmpty())
        show(m_programDecoder.decode(bytes), Source::Program);
}

void TGdbDebuggerFrame::readGdb(const QByteArray &bytes)
{
    // Under wine there is no gdb: all of it is the program's.
    if (!bytes.isEmpty())
        show(m_gdbDecoder.decode(bytes), m_wine ? Source::Program : Source::Gdb);
}

void TGdbDebuggerFrame::sendCommand(const QString &command)
{
    // Afterwards the echo is fed in as gdb's text and ends the prompt line, so the next
    // WaitForPrompt waits for the reply to this command.
    WaitForPrompt();
    const QString line = GdbProtocol::OneLine(command);
    // The echo belongs after the prompt; without one it gets a line of its own.
    show(m_prompt.AtPrompt() ? line + QLatin1Char('\n')
                             : QLatin1Char('\n') + line + QLatin1Char('\n'),
         Source::Gdb);
    write(line);
}

// Neither echoes nor changes the prompt state; a query sent this way has to be followed by
// ReadUntilPrompt.
void TGdbDebuggerFrame::write(const QString &command)
{
    WriteCommand(GdbProtocol::CommandBytes(command));
}

void TGdbDebuggerFrame::resume(const QString &command)
{
    // Needed although the buttons are disabled by then: Command can call a handler regardless of
    // its button.
    if (m_programEnded)
        return;
    SetExecutionLine(nullptr, 0);
    // Breakpoints changed during the stop must reach gdb before the program moves on.
    FlushPendingCommands();
    SetRunning(true);
    sendCommand(command);
}

void TGdbDebuggerFrame::stopGdb()
{
    if (m_wine) {
        Process->terminate();
        return;
    }
    // The program goes first, since gdb reads no quit command while it runs. If gdb then does not
    // take the command or is not gone within 3000 ms, it is terminated.
    m_console.Kill();
    if (Process->write(GdbProtocol::CommandBytes(GdbProtocol::QuitCommand()))
        && Process->waitFinished(kQuitWaitMs))
        return;
    Process->terminate();
}

void TGdbDebuggerFrame::BtnRunClick()
{
    if (m_programEnded)
        return;
    // Only continuing hides the window; steps leave it up, and the next stop fills it again.
    WatchForm->hide();
    resume(GdbProtocol::ContinueCommand());
}

void TGdbDebuggerFrame::BtnPauseClick()
{
    if (m_programEnded)
        return;
    // gdb reads no command while the program runs; the program is interrupted the way
    // Ctrl+C on its console would, and gdb reports the stop.
    if (!m_console.Interrupt())
        write(GdbProtocol::InterruptCommand());
    // The buttons change at once; the place of the stop appears when a later tick parses gdb's
    // report.
    SetRunning(false);
}

void TGdbDebuggerFrame::BtnStepInClick() { resume(GdbProtocol::StepCommand()); }
void TGdbDebuggerFrame::BtnStepOverClick() { resume(GdbProtocol::NextCommand()); }
void TGdbDebuggerFrame::BtnStepOutClick() { resume(GdbProtocol::FinishCommand()); }

void TGdbDebuggerFrame::BtnStopClick()
{
    // With BtnRun disabled, breakpoints toggled from here on are queued and not written to a gdb
    // that is quitting. The frame itself goes on the tick that finds the process ended.
    SetRunning(true);
    SetExecutionLine(nullptr, 0);
    stopGdb();
}

void TGdbDebuggerFrame::BtnWatchClick()
{
    QString value;
    // Cancelling keeps the former expression; confirming an empty line clears it, and the window
    // then shows the call stack alone.
    if (!AskValue("watch_value", value))
        return;
    WatchExpression = GdbProtocol::OneLine(value);
    RefreshWatch();
}

void TGdbDebuggerFrame::BtnSetValueClick()
{
    QString value;
    if (!AskValue("set_value", value) || GdbProtocol::OneLine(value).isEmpty())
        return;
    sendCommand(GdbProtocol::SetCommand(value));
    // gdb prints nothing when the assignment succeeds, so any text before the prompt is its
    // complaint. It is put in last because RefreshWatch replaces the window's text.
    const QString reply = GdbProtocol::AnswerBeforePrompt(WaitForPrompt()).trimmed();
    RefreshWatch();
    if (!reply.isEmpty())
        PrependToWatch(reply + QStringLiteral("\n\n"));
}

void TGdbDebuggerFrame::TimerTimer()
{
    // Taken before reading: a process that ends during this tick is still read once more on the
    // next one, so its last output is not lost.
    const bool alive = Process->running();
    readConsole();
    readGdb(Process->readAvailable());
    if (!alive) {
        // Picks up what the program wrote since the first read, before closing the console
        // discards it.
        readConsole();
        m_console.Close();
        SetExecutionLine(nullptr, 0);
        DetachAndFree();
        return;
    }
    if (!m_wine)
        ParseOutput();
}
