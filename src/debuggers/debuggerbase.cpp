// The debugger tool bar base: buttons, running/stopped state, session end.
#include "debuggers/debuggerbase.h"

#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/translate.h"
#include "core/utils.h"
#include "debuggers/debuggerwatch.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"

#include <QAction>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {
// Builds the debugger tool bar and keeps the state of one debugging session for the front ends
// derived from it. Clicks, menu commands and timer ticks reach the virtual handlers through
// Handle, whose counter makes the timer skip ticks while a handler is at work. StartSession
// borrows the output panel, launches the process and starts the polling; a derived frame then
// shows stops with ShowStopLine and FillWatch and finishes with DetachAndFree. m_external records
// whether the panel is borrowed at the moment, and the execution arrow sits in one editor at a
// time.
TDebuggerBaseFrame::TInputQueryFn g_inputQuery;
} // namespace

TDebuggerBaseFrame::TDebuggerBaseFrame(QWidget *owner, TDebugOutput *output)
    : QFrame(owner), m_output(output)
{
    setObjectName(QStringLiteral("TDebuggerBaseFrame"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    TblBase = new QToolBar(this);
    TblBase->setObjectName(QStringLiteral("TblBase"));
    TblBase->setIconSize(QSize(16, 16));
    layout->addWidget(TblBase);

    // Images of the 16-pixel list; the pause button has no hint.
    BtnPause = addButton("BtnPause", 32, nullptr, &TDebuggerBaseFrame::BtnPauseClick);
    BtnWatch = addButton("BtnWatch", 20, "watch", &TDebuggerBaseFrame::BtnWatchClick);
    BtnSetValue = addButton("BtnSetValue", 15, "modify", &TDebuggerBaseFrame::BtnSetValueClick);
    ToolButton2 = TblBase->addSeparator();
    ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
    BtnRun = addButton("BtnRun", 23, "continue", &TDebuggerBaseFrame::BtnRunClick);
    BtnStepOut = addButton("BtnStepOut", 24, "step_out", &TDebuggerBaseFrame::BtnStepOutClick);
    BtnStepOver = addButton("BtnStepOver", 21, "step_over", &TDebuggerBaseFrame::BtnStepOverClick);
    BtnStepIn = addButton("BtnStepIn", 22, "step_in", &TDebuggerBaseFrame::BtnStepInClick);
    BtnStop = addButton("BtnStop", 33, "stop", &TDebuggerBaseFrame::BtnStopClick);

    Process = new TProcess(this);
    Process->setMergeChannels(true);
    Timer = new QTimer(this);
    Timer->setInterval(100);
    // A tick that finds a handler at work is dropped, not queued; the next interval tries again.
    connect(Timer, &QTimer::timeout, this, [this] {
        if (!Busy())
            Handle([this] { TimerTimer(); });
    });
    WatchForm = new TDebuggerWatchForm(this);
}

TDebuggerBaseFrame::~TDebuggerBaseFrame()
{
    Timer->stop();
    SetExecutionLine(nullptr, 0);
    // A derived destructor has already run and could end the process in its own way; what still
    // runs here is terminated outright.
    if (Process->running())
        Process->terminate();
    // While the main window is being destroyed its panel may already be gone.
    if (TWorkbench *workbench = Workbench()) {
        EndOutput();
        // After DetachAndFree the workbench no longer names this frame, so a debugger registered
        // since then is left alone.
        if (workbench->ActiveDebugger() == this)
            workbench->SetDebugger(nullptr);
    }
}

QToolButton *TDebuggerBaseFrame::addButton(const char *name, int image, const char *hintKey,
                                           void (TDebuggerBaseFrame::*handler)())
{
    auto *button = new QToolButton(TblBase);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    if (dataIcons())
        button->setIcon(dataIcons()->Icons16x16->Icon(image));
    if (hintKey)
        button->setToolTip(Translate(QString::fromLatin1(hintKey)));
    TblBase->addWidget(button);
    // The member pointer is called through this, so the address of an empty base handler still
    // reaches the derived override on a click.
    connect(button, &QToolButton::clicked, this,
            [this, handler] { Handle([this, handler] { (this->*handler)(); }); });
    return button;
}

bool TDebuggerBaseFrame::BelongsToSourceRoot(const QString &fileName) const
{
    // The separator at the end of SourceRoot keeps sibling folders out: with /src/app/ the file
    // /src/app/a.c belongs, /src/apple/a.c does not.
    return fileName.startsWith(SourceRoot, Platform::LocalCaseSensitive() ? Qt::CaseSensitive
                                                                          : Qt::CaseInsensitive);
}

// BtnStop is left alone and so stays usable in both states. The enabled state of BtnRun doubles as
// a flag: the gdb frame reads it to decide whether breakpoint commands go out now or stay queued.
void TDebuggerBaseFrame::SetRunning(bool running)
{
    for (QToolButton *button : {BtnWatch, BtnSetValue, BtnRun, BtnStepOut, BtnStepOver, BtnStepIn})
        button->setEnabled(!running);
    BtnPause->setEnabled(running);
}

void TDebuggerBaseFrame::AddBreakpoint(const QString &, int, const QString &) {}

void TDebuggerBaseFrame::RemoveBreakpoint(const QString &, int) {}

void TDebuggerBaseFrame::PageBreakpointToggled(TEditorBaseFrame *, const QString &, int, bool) {}

void TDebuggerBaseFrame::Command(TDebugCommand command, bool onlyWhenEnabled)
{
    const struct {
        QToolButton *button;
        void (TDebuggerBaseFrame::*handler)();
    } commands[] = {
        {BtnRun, &TDebuggerBaseFrame::BtnRunClick},
        {BtnStepIn, &TDebuggerBaseFrame::BtnStepInClick},
        {BtnStepOut, &TDebuggerBaseFrame::BtnStepOutClick},
        {BtnStepOver, &TDebuggerBaseFrame::BtnStepOverClick},
        {BtnStop, &TDebuggerBaseFrame::BtnStopClick},
    };
    // The value of the command is the index, so the rows must keep the order of TDebugCommand:
    // StepOut is 2 and picks the third row.
    const auto &c = commands[int(command)];
    if (onlyWhenEnabled && !c.button->isEnabled())
        return;
    Handle([this, handler = c.handler] { (this->*handler)(); });
}

bool TDebuggerBaseFrame::SendKey(char key)
{
    return Process->running() && Process->write(QByteArray(1, key));
}

// Held once for the whole program, so the replacement applies to every frame.
void TDebuggerBaseFrame::SetInputQueryHandler(TInputQueryFn fn) { g_inputQuery = std::move(fn); }

QWidget *TDebuggerBaseFrame::DialogParent()
{
    if (WatchForm->isVisible())
        return WatchForm;
    return Workbench() ? Workbench()->Window() : nullptr;
}

bool TDebuggerBaseFrame::InputQuery(QWidget *parent, const QString &caption, const QString &prompt,
                                    QString &value)
{
    if (g_inputQuery)
        return g_inputQuery(caption, prompt, value);
    // A window manager may keep only windows of the same rank above a window that stays on top.
    const Qt::WindowFlags flags =
        parent && parent->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint)
            ? Qt::WindowStaysOnTopHint
            : Qt::WindowFlags();
    bool ok = false;
    const QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, value,
                                               &ok, flags);
    // Cancelling leaves the caller's preset value untouched.
    if (ok)
        value = text;
    return ok;
}

void TDebuggerBaseFrame::StartOutput(const QString &firstLine)
{
    if (Workbench())
        Workbench()->ShowBuildPanel(true);
    if (m_output)
        m_output->StartExternal();
    // Has to precede AddOutput, which drops text as long as the panel is not borrowed.
    m_external = true;
    AddOutput(firstLine);
}

void TDebuggerBaseFrame::AddOutput(const QString &text)
{
    if (m_output && m_external && !text.isEmpty())
        m_output->AddOutput(text);
}

// Clearing the flag turns a second call into a no-op; DetachAndFree and the destructor both come
// through here.
void TDebuggerBaseFrame::EndOutput()
{
    if (m_external && m_output)
        m_output->EndExternal();
    m_external = false;
}

// The timer stops first so that no further tick meets a frame waiting for deletion. Clearing the
// workbench's debugger last makes the destructor skip its own hand-back.
void TDebuggerBaseFrame::DetachAndFree()
{
    Timer->stop();
    TWorkbench *workbench = Workbench();
    if (workbench && workbench->ActiveDebugger() == this) {
        workbench->SetPagesReadOnly(false);
        EndOutput();
        if (!m_programOutput)
            workbench->ShowBuildPanel(false);
        workbench->SetDebugger(nullptr);
    }
    // This can be called from a timer tick, with Handle still running on the object, so deletion
    // waits for the event loop.
    deleteLater();
}

// Counts instead of setting a flag because handlers can nest: when an inner one returns, the count
// falls from 2 to 1 and ticks are still held back.
void TDebuggerBaseFrame::Handle(const std::function<void()> &handler)
{
    QPointer<TDebuggerBaseFrame> self(this);
    ++m_busy;
    // An error box belongs where the dialogs of the debugger go.
    QWidget *window = Workbench() ? Workbench()->Window() : nullptr;
    QWidget *parent = DialogParent();
    if (parent != window)
        Dialogs::SetParentWindow(parent);
    Dialogs::Guard(handler);
    if (parent != window)
        Dialogs::SetParentWindow(window);
    // The frame can be gone after the handler, for instance through the event loop of a dialog;
    // the counter is touched only if it still exists.
    if (self)
        --m_busy;
}

QString TDebuggerBaseFrame::ShownCommandLine(const QStringList &words)
{
    // For display only: the words gdb, /my dir/a and x read as gdb "/my dir/a" x.
    QStringList shown;
    for (const QString &word : words)
        shown << (word.contains(QLatin1Char(' ')) ? QLatin1Char('"') + word + QLatin1Char('"')
                                                  : word);
    return shown.join(QLatin1Char(' '));
}

void TDebuggerBaseFrame::StartSession(const QString &program, const QStringList &arguments,
                                      const QString &folder, const QStringList &environment,
                                      const QString &shownCommand,
                                      const std::function<void(const QString &)> &note,
                                      const QStringList &notes)
{
    // The session counts as running until a first stop is found, so the step buttons start out
    // disabled.
    SetRunning(true);
    Process->setProgram(program);
    Process->setArguments(arguments);
    Process->setWorkingFolder(folder);
    Process->setEnvironment(environment);
    // Borrows the panel before the first note is written; the empty line itself adds nothing.
    StartOutput(QString());
    note(TranslateFmt(QStringLiteral("running"), {shownCommand, folder}) + QLatin1Char('\n'));
    for (const QString &text : notes)
        note(text + QLatin1Char('\n'));
    // Breakpoints handed over after the start are tested against this folder, so it must be set by
    // the time the caller gets control back.
    SourceRoot = folder.isEmpty() ? QString() : IncludeSlash(folder);
    // Breakpoint lines must not move under the debugger.
    if (Workbench())
        Workbench()->SetPagesReadOnly(true);
    const bool started = Process->start();
    // Also after a failed start: the next tick ends the session and frees the frame.
    Timer->start();
    if (!started) {
        note(Process->errorText() + QLatin1Char('\n'));
        throw VelmoraError(Process->errorText());
    }
}

void TDebuggerBaseFrame::WriteCommand(const QByteArray &bytes)
{
    if (!Process->write(bytes))
        throw VelmoraError(Translate(QStringLiteral("debugger_not_running")));
}

TEditorBaseFrame *TDebuggerBaseFrame::OpenStopPage(const QString &file, const QString &pageKind)
{
    TWorkbench *workbench = Workbench();
    if (!workbench)
        return nullptr;
    TOpenOptions options;
    options.PageKind = pageKind;
    return workbench->OpenPage(workbench->LocalFileSystem()->AddRef(), file, options);
}

void TDebuggerBaseFrame::ShowStopLine(TEditorBaseFrame *page, int line)
{
    if (!page || !page->Editor)
        return;
    // The page may have been opened just for this stop, after StartSession locked the pages.
    page->Editor->setReadOnly(true);
    page->Editor->setCaret(line, 1);
    page->Editor->ensureLineVisible(line - 1);
    SetExecutionLine(page->Editor, line);
}

void TDebuggerBaseFrame::SetExecutionLine(TCodeEditor *editor, int line)
{
    if (m_executionEditor && m_executionEditor != editor)
        m_executionEditor->setExecutionLine(0);
    m_executionEditor = editor;
    if (editor)
        editor->setExecutionLine(line);
}

void TDebuggerBaseFrame::FillWatch(const std::function<QString()> &askWatched,
                                   const std::function<QString()> &askContext,
                                   const QString &separator)
{
    QString text;
    if (!WatchExpression.isEmpty()) {
        // Stored first because C++ leaves open which operand of + is evaluated first, and both
        // questions go to the same debugger, one after the other.
        const QString watched = askWatched();
        text = watched + separator + askContext();
    } else {
        text = askContext();
    }
    // Replaced only once the answers are in, so an error thrown while asking leaves the former
    // text standing.
    WatchForm->mmText->setPlainText(text);
    if (WatchForm->isHidden())
        WatchForm->show();
}

void TDebuggerBaseFrame::PrependToWatch(const QString &text)
{
    // Call it after FillWatch, which replaces the whole text.
    WatchForm->mmText->setPlainText(text + WatchForm->mmText->toPlainText());
}

bool TDebuggerBaseFrame::AskValue(const char *promptKey, QString &value)
{
    return InputQuery(DialogParent(), QString(), Translate(QString::fromLatin1(promptKey)), value);
}

Qt::CaseSensitivity TDebuggerBaseFrame::PageCase(const TEditorBaseFrame *page)
{
    // A page without a file system is compared case-sensitively.
    return page->FileSystem && !page->FileSystem->CaseSensitive ? Qt::CaseInsensitive
                                                                : Qt::CaseSensitive;
}
