// The jdb front end: drives jdb through its standard input and output, shows the dialogue in
// the output panel, follows stops in the editor and fills the watch window.
#pragma once
#include "debuggers/debuggerbase.h"
#include "debuggers/gdbprotocol.h"
#include "debuggers/jdbprotocol.h"

#include <QList>
#include <QStringDecoder>
#include <QStringList>

class TJavaDebuggerFrame : public TDebuggerBaseFrame {
    Q_OBJECT
public:
    explicit TJavaDebuggerFrame(QWidget *owner, TDebugOutput *output = nullptr);
    // Ends jdb (and with it the program it launched) when it still runs.
    ~TJavaDebuggerFrame() override;

    // Creates the frame, shows it in the main window, starts jdb on MainClass in Root (the
    // source root) with the class path and run options of the settings, hands it the
    // breakpoints of every page in JavaPages() and runs the program. Nothing happens (nullptr)
    // while another debugger is active. Raises VelmoraError when jdb cannot start; the frame
    // then leaves by itself.
    static TJavaDebuggerFrame *DebugJavaProgram(const QString &mainClass, const QString &root,
                                                TDebugOutput *output);

    // Starts jdb unless it runs: the pages become read-only, the panel shows the dialogue.
    // Environment: NAME=VALUE lines over a copy of this program's environment.
    void Start(const QString &program, const QStringList &arguments, const QString &folder,
               const QStringList &environment, const QString &shownCommand);
    // "run": the program starts; breakpoints written before wait in jdb for their classes.
    void Run();

    QString ThreadName; // of the last stop, as jdb names it in its prompt
    TClassCache ClassCache;

    // A breakpoint as it was sent: jdb cannot be asked for them, so they are kept here and a
    // removal clears exactly what was set.
    struct TSentBreakpoint {
        QString FileName;
        int Line = 0;
        QString Location; // "p.App$1:12"
        bool operator==(const TSentBreakpoint &) const = default;
    };
    const QList<TSentBreakpoint> &SentBreakpoints() const { return m_sent; }

    // "stop at" the class that holds Line of the file (its package from its folder below
    // SourceRoot); files outside the root and lines in no class send nothing.
    void AddBreakpoint(const QString &fileName, int line, const QString &sourceText) override;
    void RemoveBreakpoint(const QString &fileName, int line) override;
    void PageBreakpointToggled(TEditorBaseFrame *page, const QString &fileName, int line,
                               bool set) override;

    // The answer to the command just written, read directly (not shown); empty when no prompt
    // came within 3 s (what came is then shown in the panel, so nothing is lost).
    QString ReadUntilPrompt();
    // Reads jdb's output into the panel until jdb waits at the thread's prompt, for at most
    // 3 s; returns what jdb wrote meanwhile.
    QString WaitForPrompt();
    // The watch window: the watched expression's dump, a line break and the local variables.
    void RefreshWatch();
    // Follows the stops found in the transcript since ScanLine.
    void ParseOutput();
    QString FindClassSource(const QString &className, int line);

    void BtnPauseClick() override;
    void BtnWatchClick() override;
    void BtnSetValueClick() override;
    void BtnRunClick() override;
    void BtnStepOutClick() override;
    void BtnStepOverClick() override;
    void BtnStepInClick() override;
    void BtnStopClick() override;
    void TimerTimer() override;

    // jdb's side of the dialogue as the panel shows it (the program's output comes through
    // jdb and is part of it).
    const TGdbTranscript &Transcript() const { return m_transcript; }

private:
    void show(const QString &text);
    void read();
    // One command, echoed in the panel after jdb's prompt.
    void sendCommand(const QString &command);
    void write(const QString &command);
    void resume(const QString &command);
    void showStop(const QString &file, int line);
    bool atPrompt() const;

    TGdbTranscript m_transcript;
    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QList<TSentBreakpoint> m_sent;
};
