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
#include "editors/codeeditor.h"
#include "editors/CppEditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kPromptWaitMs = 3000;
constexpr int kQuitWaitMs = 3000;

QString gdbProgram()
{
    const QString folder = ReadSetting(QStringLiteral("gcc_dir"));
    return folder.isEmpty()
               ? QStringLiteral("gdb")
               : IncludeSlash(Platform::ToHostSeparators(folder)) + QStringLiteral("gdb");
}

// How the command line reads in the panel; quotes only where a blank would split it.
QString shownCommandLine(const QStringList &words)
{
    QStringList shown;
    for (const QString &word : words)
        shown << (word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"')
                                                  : word);
    return shown.join(QLatin1Char(' '));
}

// A reference to the workbench's local disk, for OpenPage to take over.
TFileSystemPlugin *localDisk(TWorkbench *workbench)
{
    return workbench->LocalFileSystem()->AddRef();
}

} // namespace

TGdbDebuggerFrame::TGdbDebuggerFrame(QWidget *owner, TDebugOutput *output)
    : TDebuggerBaseFrame(owner, output)
{
    setObjectName(QStringLiteral("TGdbDebuggerFrame"));
    Timer->setInterval(200);
    WatchForm = new TDebuggerWatchForm(this);
}

TGdbDebuggerFrame::~TGdbDebuggerFrame()
{
    Timer->stop();
    setExecutionLine(nullptr, 0);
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
    workbench->SetDebugger(frame);
    frame->StartProgram(executable, folder, arguments);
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
        m_wine = true;
        const QStringList args = QStringList{wineTarget} + arguments;
        startProcess(QStringLiteral("wine"), args, folder, {},
                     shownCommandLine(QStringList{QStringLiteral("wine")} + args));
        return;
    }
    m_wine = false;
    const QString gdb = gdbProgram();
    const QStringList programWords = QStringList{executable} + arguments;
    m_console.Open();
    startProcess(gdb,
                 GdbProtocol::StartOptions(m_console.DeviceName())
                     + QStringList{QStringLiteral("--args")} + programWords,
                 folder, {}, shownCommandLine(QStringList{gdb} + programWords));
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
        words = GdbProtocol::StartOptions(m_console.DeviceName()) + words;
    }
    startProcess(program, words, folder, environment, commandLine);
}

void TGdbDebuggerFrame::startProcess(const QString &program, const QStringList &arguments,
                                     const QString &folder, const QStringList &environment,
                                     const QString &shownCommand)
{
    SetRunning(true);
    Process->setProgram(program);
    Process->setArguments(arguments);
    Process->setWorkingFolder(folder);
    Process->setEnvironment(environment);
    StartOutput(QString());
    show(TranslateFmt(QStringLiteral("running"), {shownCommand, folder}) + QLatin1Char('\n'),
         Source::Note);
    if (!m_wine && !m_console.IsOpen())
        show(m_console.ErrorText() + QLatin1Char('\n'), Source::Note);
    SourceRoot = folder.isEmpty() ? QString() : IncludeSlash(folder);
    // Breakpoint lines must not move under the debugger.
    if (Workbench())
        Workbench()->SetPagesReadOnly(true);
    const bool started = Process->start();
    // Also after a failed start: the next tick ends the session and frees the frame.
    Timer->start();
    if (!started) {
        show(Process->errorText() + QLatin1Char('\n'), Source::Note);
        throw VelmoraError(Process->errorText());
    }
}

void TGdbDebuggerFrame::Run()
{
    FlushPendingCommands();
    SetRunning(true);
    if (!m_wine)
        sendCommand(GdbProtocol::RunCommand());
    Started = true;
}

void TGdbDebuggerFrame::AddBreakpoint(const QString &fileName, int line, const QString &)
{
    // Under wine there is no gdb: the commands would become the program's input.
    if (m_wine || !BelongsToSourceRoot(fileName))
        return;
    PendingCommands << GdbProtocol::BreakCommand(fileName, SourceRoot, line);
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

QWidget *TGdbDebuggerFrame::DialogParent()
{
    return WatchForm->isVisible() ? WatchForm : TDebuggerBaseFrame::DialogParent();
}

bool TGdbDebuggerFrame::SendKey(char key)
{
    if (m_console.IsOpen())
        return Process->running() && m_console.Write(QByteArray(1, key));
    return TDebuggerBaseFrame::SendKey(key);
}

void TGdbDebuggerFrame::FlushPendingCommands()
{
    const QStringList commands = PendingCommands;
    PendingCommands.clear();
    for (const QString &command : commands)
        sendCommand(command);
}

QString TGdbDebuggerFrame::ReadUntilPrompt()
{
    QByteArray buffer;
    const bool prompted = Process->waitForOutput(
        kPromptWaitMs, buffer,
        [](const QByteArray &soFar) { return GdbProtocol::EndsWithPrompt(soFar); });
    if (!prompted) {
        readGdb(buffer);
        return {};
    }
    return GdbProtocol::AnswerBeforePrompt(m_gdbDecoder.decode(buffer));
}

QString TGdbDebuggerFrame::WaitForPrompt()
{
    if (m_prompt.AtPrompt())
        return {};
    QByteArray buffer;
    Process->waitForOutput(kPromptWaitMs, buffer, [this](const QByteArray &soFar) {
        TGdbPromptState probe = m_prompt;
        probe.Feed(QString::fromUtf8(soFar));
        return probe.AtPrompt();
    });
    readConsole();
    const QString text = m_gdbDecoder.decode(buffer);
    show(text, Source::Gdb);
    return text;
}

void TGdbDebuggerFrame::RefreshWatch()
{
    FlushPendingCommands();
    WaitForPrompt();
    QString text;
    if (!WatchExpression.isEmpty()) {
        write(GdbProtocol::PrintCommand(WatchExpression));
        const QString value = ReadUntilPrompt();
        write(GdbProtocol::BacktraceCommand());
        text = value + QLatin1Char('\n') + ReadUntilPrompt();
    } else {
        write(GdbProtocol::BacktraceCommand());
        text = ReadUntilPrompt();
    }
    WatchForm->mmText->setPlainText(text);
    if (WatchForm->isHidden())
        WatchForm->show();
}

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
        setExecutionLine(nullptr, 0);
        if (stop.kind == TGdbStop::Location) {
            const QString path = FindSourceFile(stop.file);
            if (!path.isEmpty()) {
                CurrentFile = path;
                showStop(path, stop.line);
            }
        } else if (!CurrentFile.isEmpty() && QFileInfo(CurrentFile).isFile()) {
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
    const Qt::CaseSensitivity cs = page->FileSystem && !page->FileSystem->CaseSensitive
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    if (!fileName.startsWith(SourceRoot, cs))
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
    if (TWorkbench *workbench = Workbench()) {
        TOpenOptions options;
        options.SaveAfterCreate = true;
        options.Param = 0;
        options.PageKind = QStringLiteral(".c");
        options.Create = false;
        try {
            page = workbench->OpenPage(localDisk(workbench), file, options);
        } catch (const VelmoraError &e) {
            show(e.message() + QLatin1Char('\n'), Source::Note);
        }
    }
    if (page && page->Editor) {
        page->Editor->setReadOnly(true);
        page->Editor->setCaret(line, 1);
        page->Editor->ensureLineVisible(line - 1);
        setExecutionLine(page->Editor, line);
    }
    RefreshWatch();
}

void TGdbDebuggerFrame::setExecutionLine(TCodeEditor *editor, int line)
{
    if (m_executionEditor && m_executionEditor != editor)
        m_executionEditor->setExecutionLine(0);
    m_executionEditor = editor;
    if (editor)
        editor->setExecutionLine(line);
}

void TGdbDebuggerFrame::programEnded()
{
    // gdb stays: the session, and with it the program's output in the panel, ends when the
    // user stops it. Until then there is nothing to pause, step or watch.
    m_programEnded = true;
    setExecutionLine(nullptr, 0);
    WatchForm->hide();
    SetRunning(true);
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
    WaitForPrompt();
    const QString line = GdbProtocol::OneLine(command);
    // The echo belongs after the prompt; without one it gets a line of its own.
    show(m_prompt.AtPrompt() ? line + QLatin1Char('\n')
                             : QLatin1Char('\n') + line + QLatin1Char('\n'),
         Source::Gdb);
    write(line);
}

void TGdbDebuggerFrame::write(const QString &command)
{
    if (!Process->write(GdbProtocol::CommandBytes(command)))
        throw VelmoraError(Translate(QStringLiteral("debugger_not_running")));
}

void TGdbDebuggerFrame::resume(const QString &command)
{
    if (m_programEnded)
        return;
    setExecutionLine(nullptr, 0);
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
    SetRunning(false);
}

void TGdbDebuggerFrame::BtnStepInClick() { resume(GdbProtocol::StepCommand()); }
void TGdbDebuggerFrame::BtnStepOverClick() { resume(GdbProtocol::NextCommand()); }
void TGdbDebuggerFrame::BtnStepOutClick() { resume(GdbProtocol::FinishCommand()); }

void TGdbDebuggerFrame::BtnStopClick()
{
    SetRunning(true);
    setExecutionLine(nullptr, 0);
    stopGdb();
}

void TGdbDebuggerFrame::BtnWatchClick()
{
    QString value;
    if (!InputQuery(DialogParent(), QString(), Translate(QStringLiteral("watch_value")), value))
        return;
    WatchExpression = GdbProtocol::OneLine(value);
    RefreshWatch();
}

void TGdbDebuggerFrame::BtnSetValueClick()
{
    QString value;
    if (!InputQuery(DialogParent(), QString(), Translate(QStringLiteral("set_value")), value)
        || GdbProtocol::OneLine(value).isEmpty())
        return;
    sendCommand(GdbProtocol::SetCommand(value));
    const QString reply = GdbProtocol::AnswerBeforePrompt(WaitForPrompt()).trimmed();
    RefreshWatch();
    if (!reply.isEmpty())
        WatchForm->mmText->setPlainText(reply + QStringLiteral("\n\n")
                                        + WatchForm->mmText->toPlainText());
}

void TGdbDebuggerFrame::TimerTimer()
{
    const bool alive = Process->running();
    readConsole();
    readGdb(Process->readAvailable());
    if (!alive) {
        readConsole();
        m_console.Close();
        setExecutionLine(nullptr, 0);
        DetachAndFree();
        return;
    }
    if (!m_wine)
        ParseOutput();
}
