// The tool bar every debugger front end shows in the main window while a program is being
// debugged, and the breakpoint hand-over from the editor pages.
#pragma once
#include "editors/editorbase.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;
class QToolBar;
class QToolButton;
class QAction;
class TCodeEditor;
class TDebuggerWatchForm;
class TProcess;

// Where a debugger writes its dialogue: the build output panel, which the debugger borrows
// between StartExternal and EndExternal. Must outlive the debugger frames it is given to.
struct TDebugOutput {
    virtual ~TDebugOutput() = default;
    virtual void StartExternal() = 0;
    virtual void AddOutput(const QString &text) = 0;
    virtual void EndExternal() = 0;
};

// The commands of the Run menu while a debugger runs.
enum class TDebugCommand { Run, StepIn, StepOut, StepOver, Stop };

class TDebuggerBaseFrame : public QFrame, public TBreakpointSink {
    Q_OBJECT
public:
    explicit TDebuggerBaseFrame(QWidget *owner, TDebugOutput *output = nullptr);
    // Ends a debugger process that still runs and leaves the main window's tool bar.
    ~TDebuggerBaseFrame() override;

    QToolBar *TblBase;
    QToolButton *BtnPause, *BtnWatch, *BtnSetValue, *BtnRun, *BtnStepOut, *BtnStepOver, *BtnStepIn,
        *BtnStop;
    QAction *ToolButton2; // the separator
    TProcess *Process;
    QTimer *Timer;

    // The folder the debugger works in, ending in a separator; breakpoints of files outside
    // it are not sent. Empty: every file belongs.
    QString SourceRoot;
    TDebuggerWatchForm *WatchForm;
    QString WatchExpression;
    int ScanLine = 0; // first line of the dialogue a stop may still be found in
    bool Started = false; // the program was told to run
    // FileName lies below SourceRoot (case as the local disk compares names).
    bool BelongsToSourceRoot(const QString &fileName) const;

    // Running: only pause and stop are usable; stopped: watch, set value, continue, steps.
    virtual void SetRunning(bool running);
    void AddBreakpoint(const QString &fileName, int line, const QString &sourceText) override;
    void RemoveBreakpoint(const QString &fileName, int line) override;
    // A page's breakpoint was set or removed while this debugger runs; the base ignores it.
    virtual void PageBreakpointToggled(TEditorBaseFrame *page, const QString &fileName, int line,
                                       bool set);
    // Runs the command's handler as its button would; with OnlyWhenEnabled nothing happens
    // while the button is disabled.
    void Command(TDebugCommand command, bool onlyWhenEnabled);
    // A key typed into the output panel, for the debugged program; false when nothing runs
    // that could take it.
    virtual bool SendKey(char key);

    // Button and timer handlers; errors they raise reach the user in an error box.
    virtual void BtnPauseClick() {}
    virtual void BtnWatchClick() {}
    virtual void BtnSetValueClick() {}
    virtual void BtnRunClick() {}
    virtual void BtnStepOutClick() {}
    virtual void BtnStepOverClick() {}
    virtual void BtnStepInClick() {}
    virtual void BtnStopClick() {}
    virtual void TimerTimer() {}

    TDebugOutput *Output() const { return m_output; }
    void SetOutput(TDebugOutput *output) { m_output = output; }

    // Where the debugger's dialogs belong: its watch window while that is up (it stays on top,
    // and would hide a dialog of the main window), else the main window.
    virtual QWidget *DialogParent();

    // One line of input from the user (caption, prompt, preset value) in a dialog over
    // Parent; false when cancelled. Tests replace the dialog; an empty function restores it.
    using TInputQueryFn =
        std::function<bool(const QString &caption, const QString &prompt, QString &value)>;
    static void SetInputQueryHandler(TInputQueryFn fn);
    static bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt,
                           QString &value);

protected:
    // Shows the output panel and takes it over.
    void StartOutput(const QString &firstLine);
    void AddOutput(const QString &text);
    // Gives the panel back (once).
    void EndOutput();
    // The end of a debugging session: the main window gets its pages and tool bar back,
    // and the frame goes. The output panel stays up when it shows what the program printed.
    void DetachAndFree();
    // The debugged program wrote something to the output panel.
    void NoteProgramOutput() { m_programOutput = true; }
    // Runs a handler so that an error reaches the user, and no timer tick runs in between
    // (a handler may open a dialog, and the tick could end the session under it).
    void Handle(const std::function<void()> &handler);
    bool Busy() const { return m_busy > 0; }

    // How a command line reads in the panel; quotes only where a blank would split a word.
    static QString ShownCommandLine(const QStringList &words);
    // Starts the debugger for a session: the panel shows the command line, then each of Notes
    // on a line of its own, both through Note (the frame's way of writing into the panel); the
    // pages become read-only and the timer polls. Raises VelmoraError when it cannot start
    // (said through Note); the next tick then ends the session.
    void StartSession(const QString &program, const QStringList &arguments, const QString &folder,
                      const QStringList &environment, const QString &shownCommand,
                      const std::function<void(const QString &)> &note,
                      const QStringList &notes = {});
    // Raises VelmoraError when the debugger does not take the bytes.
    void WriteCommand(const QByteArray &bytes);
    // The page of a stop's file on the local disk, opened as PageKind (an extension); nullptr
    // without a workbench. Raises VelmoraError when it cannot be opened.
    TEditorBaseFrame *OpenStopPage(const QString &file, const QString &pageKind);
    // The stop's line in view in the page, which becomes read-only, with the execution arrow.
    void ShowStopLine(TEditorBaseFrame *page, int line);
    // The execution arrow at Line of Editor; the arrow of an earlier stop goes (nullptr: no
    // arrow at all).
    void SetExecutionLine(TCodeEditor *editor, int line);
    // The watch window: with a watched expression what AskWatched reads for it, Separator and
    // what AskContext reads (the call stack, the local variables); else that alone.
    void FillWatch(const std::function<QString()> &askWatched,
                   const std::function<QString()> &askContext, const QString &separator);
    // Text goes above what the watch window shows.
    void PrependToWatch(const QString &text);
    // A value from the user under the prompt of PromptKey (a translation key); false when
    // cancelled.
    bool AskValue(const char *promptKey, QString &value);
    // How the page's file system compares names.
    static Qt::CaseSensitivity PageCase(const TEditorBaseFrame *page);

private:
    QToolButton *addButton(const char *name, int image, const char *hintKey,
                           void (TDebuggerBaseFrame::*handler)());

    TDebugOutput *m_output = nullptr;
    QPointer<TCodeEditor> m_executionEditor;
    bool m_external = false;
    bool m_programOutput = false;
    int m_busy = 0;
};
