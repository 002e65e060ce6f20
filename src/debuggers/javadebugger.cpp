// The jdb front end: breakpoints by class and line, stops followed in the editor, the watch
// window filled from "dump" and "locals".
#include "debuggers/javadebugger.h"

#include "core/encodings.h"
#include "core/errors.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/utils.h"
#include "debuggers/debuggerwatch.h"
#include "editors/JavaEditor.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "gui/workbench.h"
#include "toolchain/javatools.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>

namespace {

constexpr int kPromptWaitMs = 3000;
constexpr int kExitWaitMs = 3000;

// Read anew on each call, so a changed setting counts from the next file on.
QString sourceEncoding()
{
    const QString encoding = ReadSetting(QStringLiteral("encoding"));
    return encoding.isEmpty() ? QStringLiteral("utf-8") : encoding;
}

} // namespace

TJavaDebuggerFrame::TJavaDebuggerFrame(QWidget *owner, TDebugOutput *output)
    : TDebuggerBaseFrame(owner, output)
{
    setObjectName(QStringLiteral("TJavaDebuggerFrame"));
    Timer->setInterval(200);
}

TJavaDebuggerFrame::~TJavaDebuggerFrame()
{
    // No tick should read from the process while it is being ended.
    Timer->stop();
    // "exit" ends the program jdb launched as well; a jdb that does not listen is ended.
    if (Process->running()
        && !(Process->write(JdbProtocol::CommandBytes(JdbProtocol::ExitCommand()))
             && Process->waitFinished(kExitWaitMs)))
        Process->terminate();
}

// The order matters: AddBreakpoint drops everything while jdb is not running, so Start comes
// first, and the breakpoints go out before Run so that one in the first lines of main is not
// missed. jdb keeps a breakpoint for a class that is not loaded yet.
TJavaDebuggerFrame *TJavaDebuggerFrame::DebugJavaProgram(const QString &mainClass,
                                                         const QString &root, TDebugOutput *output)
{
    TWorkbench *workbench = Workbench();
    if (!workbench || workbench->ActiveDebugger())
        return nullptr;
    auto *frame = new TJavaDebuggerFrame(workbench->Window(), output);
    workbench->SetDebugger(frame);
    const TJdbCommand command = JdbCommand(mainClass);
    frame->Start(command.Program, command.Arguments, root, command.Environment, command.Shown);
    for (TEditorBaseFrame *page : JavaPages())
        page->SendBreakpoints(frame, 0);
    frame->Run();
    return frame;
}

void TJavaDebuggerFrame::Start(const QString &program, const QStringList &arguments,
                               const QString &folder, const QStringList &environment,
                               const QString &shownCommand)
{
    if (Process->running())
        return;
    // Text of the session start goes through show() too, so that the transcript and the panel hold
    // the same.
    StartSession(program, arguments, folder, environment, shownCommand,
                 [this](const QString &text) { show(text); });
}

void TJavaDebuggerFrame::Run()
{
    SetRunning(true);
    sendCommand(JdbProtocol::RunCommand());
    Started = true;
    // The program writes into the same dialogue: the panel stays when the session ends.
    NoteProgramOutput();
}

void TJavaDebuggerFrame::AddBreakpoint(const QString &fileName, int line, const QString &sourceText)
{
    QString package;
    if (!Process->running() || !JdbProtocol::PackageOfFile(fileName, SourceRoot, package))
        return;
    // Each file and line is kept once at most; RemoveBreakpoint relies on that, as it stops at the
    // first match.
    for (const TSentBreakpoint &b : std::as_const(m_sent))
        if (b.FileName == fileName && b.Line == line)
            return;
    // The caller's text comes first, as the editor may hold lines not yet saved; the file is read
    // only when that text is empty. If reading or decoding fails, the text stays empty.
    QString text = sourceText;
    if (text.isEmpty()) {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly)) {
            try {
                text = DecodeText(f.readAll(), sourceEncoding());
            } catch (const VelmoraError &) {
            }
        }
    }
    const TJavaClassList classes = ParseJavaClasses(text);
    // FindClassSource searches with the same cache when a stop has to be followed.
    ClassCache.Set(fileName, classes);
    const QString className = ClassAtLine(classes, line);
    // A line outside every class (an import, a comment above the class) has no code.
    if (className.isEmpty())
        return;
    const QString location = JdbProtocol::QualifiedName(package, className);
    sendCommand(JdbProtocol::StopAtCommand(location, line));
    m_sent.append({fileName, line, location + QLatin1Char(':') + QString::number(line)});
}

void TJavaDebuggerFrame::RemoveBreakpoint(const QString &fileName, int line)
{
    for (int i = 0; i < m_sent.size(); ++i) {
        if (m_sent[i].FileName != fileName || m_sent[i].Line != line)
            continue;
        // Copied before removeAt destroys the entry it comes from. The entry goes even when jdb
        // has ended and no command can be sent.
        const QString location = m_sent[i].Location;
        m_sent.removeAt(i);
        if (Process->running())
            sendCommand(QStringLiteral("clear ") + location);
        return;
    }
}

void TJavaDebuggerFrame::PageBreakpointToggled(TEditorBaseFrame *page, const QString &fileName,
                                               int line, bool set)
{
    // Only Java pages of this program's source root have breakpoints jdb could know.
    if (!JavaPages().contains(page) || !page->Editor)
        return;
    // The editor's text decides the source root and is handed on to AddBreakpoint, so the class is
    // found in the lines the user sees.
    const QString text = page->Editor->text();
    if (IncludeSlash(JavaSourceRootOf(fileName, text)).compare(SourceRoot, PageCase(page)) != 0)
        return;
    if (set)
        AddBreakpoint(fileName, line, text);
    else
        RemoveBreakpoint(fileName, line);
}

bool TJavaDebuggerFrame::atPrompt() const
{
    // jdb's prompt names the current thread, as in "main[1] ", so ThreadName must be that of the
    // latest stop. The line break in front marks the start of a line.
    return JdbProtocol::EndsWithPrompt(QLatin1Char('\n') + m_transcript.LastLine(), ThreadName);
}

// Unlike WaitForPrompt, a complete answer is neither shown nor added to the transcript, so it is
// not scanned for stops either.
QString TJavaDebuggerFrame::ReadUntilPrompt()
{
    QByteArray buffer;
    QString text;
    const bool prompted = Process->waitForOutput(kPromptWaitMs, buffer, [&](const QByteArray &) {
        // Decoded from the beginning each time, so a character split between two reads comes out
        // right once its rest has arrived.
        text = QString::fromUtf8(buffer);
        return JdbProtocol::EndsWithPrompt(QLatin1Char('\n') + text, ThreadName);
    });
    if (!prompted) {
        // Nothing is lost: what came shows in the panel.
        show(m_decoder.decode(buffer));
        return {};
    }
    // mid(1) takes off the line break that was put in front for the prompt test.
    return JdbProtocol::AnswerBeforePrompt(QLatin1Char('\n') + text, ThreadName).mid(1);
}

QString TJavaDebuggerFrame::WaitForPrompt()
{
    // When the transcript already ends with the prompt there is nothing to wait for; waiting would
    // run into the time limit.
    if (atPrompt())
        return {};
    QByteArray buffer;
    // The prompt may have come in part: with "main[" already in the transcript, "1] " completes
    // it. The returned text still holds only what arrived during this call.
    const QString last = QLatin1Char('\n') + m_transcript.LastLine();
    Process->waitForOutput(kPromptWaitMs, buffer, [&](const QByteArray &soFar) {
        return JdbProtocol::EndsWithPrompt(last + QString::fromUtf8(soFar), ThreadName);
    });
    const QString text = m_decoder.decode(buffer);
    show(text);
    return text;
}

void TJavaDebuggerFrame::RefreshWatch()
{
    // Output still on its way would otherwise be taken for the answer to the first question.
    WaitForPrompt();
    const auto ask = [this](const QString &command) {
        // Written without an echo and answered outside the transcript, so its last line remains
        // the prompt and the panel shows nothing of these questions.
        write(command);
        return ReadUntilPrompt();
    };
    FillWatch([&] { return ask(JdbProtocol::DumpCommand(WatchExpression)); },
              [&] { return ask(JdbProtocol::LocalsCommand()); }, QStringLiteral("\n"));
}

void TJavaDebuggerFrame::ParseOutput()
{
    // A copy, because following a stop waits for jdb and appends to the transcript. Lines added
    // meanwhile lie beyond complete and are left to the next call.
    const QStringList lines = m_transcript.Lines();
    // The last line is still being written.
    const int complete = int(lines.size()) - 1;
    for (int i = ScanLine; i < complete; ++i) {
        JdbProtocol::TJdbStop stop;
        if (!JdbProtocol::ParseStopLine(lines[i], stop))
            continue;
        // Moved on before the stop is followed, so that a scan starting during the waits below
        // would not find the same stop again.
        ScanLine = i + 1;
        // Has to be set before any wait below, as the prompt that follows the stop carries this
        // thread's name.
        ThreadName = stop.ThreadName;
        // The old mark goes first, so it does not remain when the new stop has no source to show.
        SetExecutionLine(nullptr, 0);
        const QString path = stop.Line > 0 ? FindClassSource(stop.ClassName, stop.Line) : QString();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            showStop(path, stop.Line);
        else
            // No source to show: the stop counts all the same.
            WaitForPrompt();
        SetRunning(false);
    }
    // The open line is looked at again once it is complete: with 10 lines the next scan starts at
    // index 9.
    ScanLine = std::max(ScanLine, complete);
}

QString TJavaDebuggerFrame::FindClassSource(const QString &className, int line)
{
    return JdbProtocol::FindClassSource(SourceRoot, className, line, ClassCache, sourceEncoding());
}

void TJavaDebuggerFrame::showStop(const QString &file, int line)
{
    // Stays null when the file cannot be opened; the reason is shown in the panel, and the watch
    // window is refreshed all the same.
    TEditorBaseFrame *page = nullptr;
    try {
        page = OpenStopPage(file, QStringLiteral(".java"));
    } catch (const VelmoraError &e) {
        show(e.message() + QLatin1Char('\n'));
    }
    ShowStopLine(page, line);
    RefreshWatch();
}

void TJavaDebuggerFrame::show(const QString &text)
{
    if (text.isEmpty())
        return;
    m_transcript.Append(text);
    AddOutput(text);
}

void TJavaDebuggerFrame::read()
{
    const QByteArray bytes = Process->readAvailable();
    if (!bytes.isEmpty())
        show(m_decoder.decode(bytes));
}

void TJavaDebuggerFrame::sendCommand(const QString &command)
{
    const QString line = JdbProtocol::OneLine(command);
    // The echo belongs after a prompt; elsewhere it gets a line of its own.
    const QString last = m_transcript.LastLine();
    // "> " is jdb's prompt while it has no current thread, which is the case before the program
    // runs.
    const bool afterPrompt = last == QLatin1String("> ") || atPrompt();
    // After "main[1] " the echo gives "main[1] cont"; after program output without a line end, it
    // starts on a new line. The closing line break also ends the old prompt, so a following
    // WaitForPrompt really waits for the new one.
    show((afterPrompt || m_transcript.AtLineStart() ? QString() : QStringLiteral("\n")) + line
         + QLatin1Char('\n'));
    write(line);
}

void TJavaDebuggerFrame::write(const QString &command)
{
    WriteCommand(JdbProtocol::CommandBytes(command));
}

void TJavaDebuggerFrame::resume(const QString &command)
{
    // The mark and the state change before the command goes out; ParseOutput sets both again at
    // the next stop.
    SetExecutionLine(nullptr, 0);
    SetRunning(true);
    sendCommand(command);
}

void TJavaDebuggerFrame::BtnRunClick()
{
    // The values would be out of date while the program runs on. The step buttons leave the window
    // open, since a stop with source refreshes it.
    WatchForm->hide();
    resume(JdbProtocol::ContinueCommand());
}

void TJavaDebuggerFrame::BtnPauseClick()
{
    sendCommand(JdbProtocol::SuspendCommand());
    // Set here at once, because ParseOutput ends the running state only for a line it recognises
    // as a stop.
    SetRunning(false);
}

void TJavaDebuggerFrame::BtnStepInClick() { resume(JdbProtocol::StepCommand()); }
void TJavaDebuggerFrame::BtnStepOverClick() { resume(JdbProtocol::NextCommand()); }
void TJavaDebuggerFrame::BtnStepOutClick() { resume(JdbProtocol::StepUpCommand()); }

void TJavaDebuggerFrame::BtnStopClick()
{
    SetRunning(true);
    SetExecutionLine(nullptr, 0);
    // This only asks jdb to leave. The frame stays until TimerTimer finds the process ended and
    // detaches it.
    if (Process->running())
        sendCommand(JdbProtocol::ExitCommand());
}

void TJavaDebuggerFrame::BtnWatchClick()
{
    QString value;
    // Checked after the dialog, as jdb may have ended while it was open.
    if (!AskValue("watch_value", value) || !Process->running())
        return;
    WatchExpression = JdbProtocol::OneLine(value);
    RefreshWatch();
}

void TJavaDebuggerFrame::BtnSetValueClick()
{
    QString value;
    if (!AskValue("set_value", value) || !Process->running()
        || JdbProtocol::OneLine(value).isEmpty())
        return;
    sendCommand(JdbProtocol::SetCommand(value));
    // The echo in sendCommand has ended the prompt line, so this wait returns the answer to the
    // command. It is taken before the refresh, whose questions need jdb back at its prompt, and
    // put on top once the window is filled.
    const QString reply =
        JdbProtocol::AnswerBeforePrompt(QLatin1Char('\n') + WaitForPrompt(), ThreadName).trimmed();
    RefreshWatch();
    if (!reply.isEmpty())
        PrependToWatch(reply + QStringLiteral("\n\n"));
}

void TJavaDebuggerFrame::TimerTimer()
{
    // Asked before reading: a process that ends after this point counts as alive for this tick,
    // and the next one fetches its last output.
    const bool alive = Process->running();
    read();
    if (!alive) {
        read();
        SetExecutionLine(nullptr, 0);
        WatchForm->hide();
        // Has to be the last step, and the return keeps ParseOutput from running on a detached
        // frame.
        DetachAndFree();
        return;
    }
    ParseOutput();
}
