// The add-on debugger front end.
#include "addons/addondebugger.h"
#include "addons/AddonsLanguage.h"
#include "addons/addoncommand.h"
#include "addons/addoneditor.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/translate.h"
#include "core/utils.h"
#include "debuggers/debuggerwatch.h"
#include "editors/codeeditor.h"
#include "gui/workbench.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

using namespace AddonProtocol;

namespace {
// Drives a command-line debugger as a child process, with command texts taken from the add-on's
// settings. TimerTimer moves its output into the transcript and calls ParseOutput, which looks for
// stops from ScanLine on, shows the source line and refreshes the watch. Breakpoint commands wait
// in PendingCommands until the debugger can take them. The order in StartAddonDebugger matters:
// definitions, Start, breakpoints, then SendStart. Each wait for a prompt is limited by this
// constant.
constexpr int kPromptWaitMs = 3000;
} // namespace

TAddonDebuggerFrame::TAddonDebuggerFrame(QWidget *owner, TDebugOutput *output)
    : TDebuggerBaseFrame(owner, output)
{
    setObjectName(QStringLiteral("TAddonDebuggerFrame"));
}

// Keeps the pointer, not a copy, so the list must outlive its use here. The same pointer again
// changes nothing.
void TAddonDebuggerFrame::SetDefinitions(const QStringList *settings)
{
    if (settings == Definitions)
        return;
    Definitions = settings;
    // Reads through Definitions, which therefore has to be assigned first.
    LineEnding = AddonProtocol::LineEnding(setting("lineending"));
}

// Without definitions each key reads as empty, which sendSetting and the breakpoint methods take
// as nothing to send.
QString TAddonDebuggerFrame::setting(const char *key) const
{
    return Definitions ? Setting(*Definitions, QLatin1String(key)) : QString();
}

void TAddonDebuggerFrame::show(const QString &text)
{
    // ParseOutput and WaitForPrompt read the transcript, not the panel, so text that should be
    // scanned has to pass through here.
    m_transcript.Add(text);
    AddOutput(text);
}

// Adds no line ending; callers append it, and queued commands already carry theirs.
void TAddonDebuggerFrame::send(const QString &command)
{
    WriteCommand(Platform::ToSystemCodePage(command));
}

void TAddonDebuggerFrame::sendSetting(const char *key)
{
    // An empty line would make many debuggers repeat their last command.
    const QString command = setting(key);
    if (!command.isEmpty())
        send(command + LineEnding);
}

// The first argument is the program, the rest its arguments.
void TAddonDebuggerFrame::Start(const QStringList &arguments, const QString &folder,
                                const QStringList &environment)
{
    if (Process->running() || arguments.isEmpty())
        return;
    Process->setProgram(arguments.first());
    Process->setArguments(arguments.mid(1));
    Process->setWorkingFolder(folder);
    Process->setEnvironment(environment);
    SetRunning(true);
    StartOutput(TranslateFmt(QStringLiteral("running"), {ShownCommandLine(arguments), folder})
                + QStringLiteral("\r\n"));
    // FindSourceFile appends names directly to this root, so it needs the closing slash.
    SourceRoot = IncludeSlash(folder);
    if (!Process->start()) {
        // The text is fetched before the frame is given up; after the throw the caller must not
        // use the frame.
        const QString error = Process->errorText();
        DetachAndFree();
        throw VelmoraError(error);
    }
    // Started only once the process runs, as TimerTimer takes a process that is not running for
    // the end of the session.
    Timer->start();
}

void TAddonDebuggerFrame::SendStart()
{
    // Breakpoints go out before the start command, or the program could run past them.
    FlushPendingCommands();
    SetRunning(true);
    sendSetting("start");
    Started = true;
}

void TAddonDebuggerFrame::FlushPendingCommands()
{
    // The queue is emptied before the first send, so no command goes out twice, and one queued
    // meanwhile waits for the next flush.
    const QStringList commands = PendingCommands;
    PendingCommands.clear();
    for (const QString &c : commands)
        send(c);
}

// Sent at once only while BtnRun is enabled; otherwise the command waits for SendStart or the next
// RefreshWatch. Without a "stop" text nothing is queued.
void TAddonDebuggerFrame::AddBreakpoint(const QString &fileName, int line, const QString &)
{
    const QString templ = setting("stop");
    if (templ.isEmpty())
        return;
    PendingCommands << Fill(templ, Location(fileName, line)) + LineEnding;
    if (BtnRun->isEnabled())
        FlushPendingCommands();
}

void TAddonDebuggerFrame::RemoveBreakpoint(const QString &fileName, int line)
{
    const QString templ = setting("clear");
    if (templ.isEmpty() || !BelongsToSourceRoot(fileName))
        return;
    // Uses the same queue as AddBreakpoint, so setting and clearing a line reach the debugger in
    // the order they were made.
    PendingCommands << Fill(templ, Location(fileName, line)) + LineEnding;
    if (BtnRun->isEnabled())
        FlushPendingCommands();
}

QString TAddonDebuggerFrame::ReadUntilPrompt()
{
    const QByteArray prompt = Platform::ToSystemCodePage(setting("prompt"));
    // The timer would otherwise be able to read the answer away and put it into the transcript.
    Timer->stop();
    QByteArray buffer;
    const bool found = !prompt.isEmpty()
                       && Process->waitForOutput(kPromptWaitMs, buffer, [&](const QByteArray &b) {
                              return b.contains(prompt);
                          });
    Timer->start();
    if (!found) {
        // Nothing is lost: what came is shown.
        if (!buffer.isEmpty())
            show(m_decoder.decode(buffer));
        return {};
    }
    // Cuts at the last prompt: with the prompt "> ", the bytes "x = 5\n> " give "x = 5\n".
    return m_decoder.decode(buffer.left(buffer.lastIndexOf(prompt)));
}

QString TAddonDebuggerFrame::WaitForPrompt()
{
    const QString marker = QLatin1Char('\n') + setting("prompt");
    const QStringList &lines = OutputLines();
    // The last known line is put in front because the prompt may already stand there. With prompt
    // "> " and last line "> ", the buffer "\r\n> " is ready at once and nothing is added.
    const QString start = lines.isEmpty() ? QString() : LineEnding + lines.last();
    QString buffer = start;
    auto ready = [&] {
        // A blank must end the buffer, so a prompt followed by other text does not count as
        // waiting for input.
        return buffer.contains(marker) && !buffer.isEmpty() && buffer.back().isSpace();
    };
    QElapsedTimer clock;
    clock.start();
    QByteArray bytes;
    while (!ready() && clock.elapsed() < kPromptWaitMs && Process->running()) {
        bytes.clear();
        // Waits in slices of 50 ms so that the time limit and the end of the process are noticed.
        Process->waitForOutput(50, bytes, [](const QByteArray &b) { return !b.isEmpty(); });
        buffer += m_decoder.decode(bytes);
    }
    const QString added = buffer.mid(start.size());
    show(added);
    return added;
}

void TAddonDebuggerFrame::RefreshWatch()
{
    // Queued commands and their replies are dealt with first; otherwise an older prompt could be
    // taken for the end of the watch answer.
    FlushPendingCommands();
    WaitForPrompt();
    FillWatch(
        [this] {
            send(Fill(setting("watch"), WatchExpression) + LineEnding);
            return ReadUntilPrompt();
        },
        [this] {
            sendSetting("locals");
            return ReadUntilPrompt();
        },
        LineEnding);
}

void TAddonDebuggerFrame::showStop(const QString &path, int line)
{
    ShowStopLine(OpenStopPage(path, setting("extension")), line);
}

// ScanLine moves only on a stop or an exit. Other lines are scanned again on the next call, when a
// last line may have grown or gained the next line it needs.
void TAddonDebuggerFrame::ParseOutput()
{
    const QString hunt = setting("debuggerhunt"), prompt = setting("prompt"),
                  exitText = setting("exit_text");
    for (int i = ScanLine; i < OutputLines().size(); ++i) {
        // Copied, because RefreshWatch and WaitForPrompt add lines to the transcript during the
        // loop; the size is read anew for the same reason.
        const QString line = OutputLines()[i];
        const QString next = i + 1 < OutputLines().size() ? OutputLines()[i + 1] : QString();
        // A null next tells a line that has no successor yet from one followed by an empty line.
        const TLineMatch m = ClassifyLine(line, i + 1 < OutputLines().size() ? &next : nullptr,
                                          hunt, prompt, exitText, !CurrentFile.isEmpty());
        if (m.PassedOver)
            continue;
        if (m.MarkerStop) {
            // When the file is not found, CurrentFile keeps its old value, but the stop still
            // counts and the controls are released.
            const QString path = FindSourceFile(m.File);
            if (!path.isEmpty()) {
                showStop(path, m.Line);
                CurrentFile = path;
                RefreshWatch();
            }
            ScanLine = i + 1;
            WaitForPrompt();
            SetRunning(false);
        } else if (m.LineStop) {
            // Such a stop has only a line number and relies on the file of an earlier marker stop.
            if (QFileInfo(CurrentFile).isFile()) {
                showStop(CurrentFile, m.Line);
                RefreshWatch();
            }
            ScanLine = i + 1;
            WaitForPrompt();
            SetRunning(false);
        }
        if (m.Exit) {
            ScanLine = i + 1;
            // The frame is not freed here: the next TimerTimer sees that the process has ended and
            // does it.
            Process->terminate();
            return;
        }
    }
}

QString TAddonDebuggerFrame::FindSourceFile(const QString &name) const
{
    // Any ".." in the name is refused, so the search stays below the root; this also rejects a
    // name like "a..b".
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    const QString direct = SourceRoot + name;
    if (QFileInfo(direct).isFile())
        return direct;
    // Depth first below the root.
    std::function<QString(const QString &)> search = [&](const QString &folder) -> QString {
        // Folders are visited in name order and each is searched to its bottom before the next, so
        // a/b/x is found before c/x.
        const QStringList subs = QDir(folder).entryList(
            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
        for (const QString &s : subs) {
            const QString f = folder + s;
            if (QFileInfo(f).isSymLink())
                continue; // a link back up would never end
            if (QFileInfo(f + QLatin1Char('/') + name).isFile())
                return f + QLatin1Char('/') + name;
            const QString hit = search(f + QLatin1Char('/'));
            if (!hit.isEmpty())
                return hit;
        }
        return {};
    };
    return search(SourceRoot);
}

void TAddonDebuggerFrame::BtnRunClick()
{
    SetExecutionLine(nullptr, 0);
    sendSetting("run");
    WatchForm->close();
    SetRunning(true);
}

void TAddonDebuggerFrame::BtnPauseClick()
{
    sendSetting("pause");
    SetRunning(false);
}

void TAddonDebuggerFrame::BtnStepInClick()
{
    SetExecutionLine(nullptr, 0);
    // The running state lasts until ParseOutput meets the next stop.
    SetRunning(true);
    sendSetting("step_in");
}

void TAddonDebuggerFrame::BtnStepOutClick()
{
    SetExecutionLine(nullptr, 0);
    SetRunning(true);
    sendSetting("step_out");
}

void TAddonDebuggerFrame::BtnStepOverClick()
{
    SetExecutionLine(nullptr, 0);
    SetRunning(true);
    sendSetting("step_over");
}

void TAddonDebuggerFrame::BtnStopClick()
{
    SetRunning(true);
    Process->terminate();
}

void TAddonDebuggerFrame::BtnWatchClick()
{
    QString value;
    if (!AskValue("watch_value", value))
        return;
    // Kept, so later stops evaluate the same expression again.
    WatchExpression = value;
    RefreshWatch();
}

void TAddonDebuggerFrame::BtnSetValueClick()
{
    QString value;
    if (!AskValue("set_value", value))
        return;
    const QString command = Fill(setting("modify"), value) + LineEnding;
    // The debugger's input is not part of its output, so the command is shown by hand.
    show(LineEnding + command + LineEnding);
    send(command);
    const QString reply = WaitForPrompt();
    RefreshWatch();
    // Done after the refresh so that the reply stands above the newly filled watch.
    PrependToWatch(reply + LineEnding + LineEnding);
}

void TAddonDebuggerFrame::TimerTimer()
{
    // Read before the running test, so the last words of a process that has ended are still shown,
    // though no longer parsed.
    const QByteArray bytes = Process->readAvailable();
    if (!bytes.isEmpty())
        show(m_decoder.decode(bytes));
    if (Process->running()) {
        if (!bytes.isEmpty())
            ParseOutput();
        return;
    }
    DetachAndFree();
}

void StartAddonDebugger(const QString &fullName, TPrLanguage *addon)
{
    TWorkbench *wb = Workbench();
    if (!addon || !wb || wb->ActiveDebugger())
        return;
    QStringList variables{QStringLiteral("fullname=") + fullName};
    const QStringList arguments = ExpandCommandArguments(addon, addon->RunTemplate, variables);
    if (arguments.isEmpty())
        return;
    auto *frame = new TAddonDebuggerFrame(wb->Window(), wb->DebugOutput());
    // The frame points into the add-on, which must live as long as the debugger. LineEnding is set
    // here and has to be known before the first command.
    frame->SetDefinitions(&addon->DebuggerSettings);
    wb->SetDebugger(frame);
    frame->Start(arguments, QFileInfo(fullName).path());
    // Takes the marks of every open page of this add-on, not only those of the started file.
    for (TAddonEditorFrame *page : AddonPages())
        if (page->Addon == addon)
            for (const TGutterMark &m : page->EditorWidget->marks())
                frame->AddBreakpoint(page->FileName, m.line, QString());
    frame->SendStart();
}
