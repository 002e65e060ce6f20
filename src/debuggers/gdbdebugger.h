// The gdb front end: drives gdb's console through its standard input and output, shows the
// dialogue in the output panel, follows stops in the editor and fills the watch window.
#pragma once
#include "core/childprocess.h"
#include "core/platform.h"
#include "debuggers/debuggerbase.h"
#include "debuggers/gdbprotocol.h"

#include <QStringDecoder>
#include <QStringList>

class TGdbDebuggerFrame : public TDebuggerBaseFrame {
    Q_OBJECT
public:
    explicit TGdbDebuggerFrame(QWidget *owner, TDebugOutput *output = nullptr);
    ~TGdbDebuggerFrame() override;

    // Creates the frame, shows it in the main window, starts gdb on Executable in Folder (the
    // source root) with the program's Arguments, hands it the breakpoints of every page in
    // CppPages() and runs the program. Nothing happens (nullptr) while another debugger is
    // active. Raises VelmoraError when gdb cannot start; the frame then leaves by itself.
    static TGdbDebuggerFrame *DebugCppProgram(const QString &executable, const QString &folder,
                                              const QStringList &arguments, TDebugOutput *output);

    // gdb from the "gcc_dir" setting (else the PATH) on Executable; a Windows program runs
    // under wine instead. Nothing happens while the process runs.
    void StartProgram(const QString &executable, const QString &folder,
                      const QStringList &arguments = {});
    // CommandLine is split without a shell ("gdb PROGRAM", or "wine PROGRAM" which runs the
    // program without gdb); gdb gets GdbProtocol::StartOptions before its own arguments.
    // Environment: NAME=VALUE lines over a copy of this program's environment.
    void Start(const QString &commandLine, const QString &folder,
               const QStringList &environment = {});
    // Sends the breakpoints, then "run".
    void Run();

    QString CurrentFile;
    QStringList PendingCommands;

    void AddBreakpoint(const QString &fileName, int line, const QString &sourceText) override;
    void RemoveBreakpoint(const QString &fileName, int line) override;
    void PageBreakpointToggled(TEditorBaseFrame *page, const QString &fileName, int line,
                               bool set) override;
    // To the program's console; under wine to the program's standard input.
    bool SendKey(char key) override;

    // Writes the pending breakpoint commands, one after each prompt.
    void FlushPendingCommands();
    // The answer to the command just written, read directly (not shown); empty when no
    // prompt came within 3 s (what came is then shown in the panel, so nothing is lost).
    QString ReadUntilPrompt();
    // Reads gdb's output into the panel until gdb waits at its prompt, for at most 3 s;
    // returns what gdb wrote meanwhile.
    QString WaitForPrompt();
    // The watch window: the watched expression's value and the full backtrace.
    void RefreshWatch();
    // Follows the stops found in the transcript since ScanLine.
    void ParseOutput();
    QString FindSourceFile(const QString &name) const;

    void BtnPauseClick() override;
    void BtnWatchClick() override;
    void BtnSetValueClick() override;
    void BtnRunClick() override;
    void BtnStepOutClick() override;
    void BtnStepOverClick() override;
    void BtnStepInClick() override;
    void BtnStopClick() override;
    void TimerTimer() override;

    // gdb's side of the dialogue: its output and the commands written to it. The program's
    // output goes to the panel only, and is never taken for a stop.
    const TGdbTranscript &Transcript() const { return m_transcript; }
    bool UnderWine() const { return m_wine; }
    // The program has ended; gdb waits until the user stops it, so that the output stays.
    bool ProgramEnded() const { return m_programEnded; }

private:
    enum class Source { Gdb, Program, Note };

    void startProcess(const QString &program, const QStringList &arguments, const QString &folder,
                      const QStringList &environment, const QString &shownCommand);
    void show(const QString &text, Source source);
    void readConsole();
    void readGdb(const QByteArray &bytes);
    // One command after gdb's prompt, echoed in the panel as a console shows it.
    void sendCommand(const QString &command);
    void write(const QString &command);
    // continue, step, next, finish: breakpoints first, then the program runs.
    void resume(const QString &command);
    void showStop(const QString &file, int line);
    // Follows the stop gdb reports no location for, by asking it.
    void showFrame();
    void programEnded();
    // The program first, so that it never outlives its debugger; then gdb.
    void stopGdb();

    ChildProcess::TProgramConsole m_console;
    TGdbTranscript m_transcript;
    TGdbPromptState m_prompt;
    QStringDecoder m_gdbDecoder{QStringDecoder::Utf8};
    QStringDecoder m_programDecoder{QStringDecoder::Utf8};
    Source m_lastSource = Source::Note;
    bool m_panelAtLineStart = true;
    bool m_wine = false;
    bool m_programEnded = false;
};
