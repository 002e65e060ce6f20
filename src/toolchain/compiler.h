// The build output panel below the editor pages: runs one command at a time, shows its output
// as it arrives, jumps from compiler messages to the source, and shows the checkers' messages.
#pragma once
#include "toolchain/compileroutput.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>

class QTabWidget;
class TOutputGrid;
class QTimer;
class TProcess;

// A grid's rows over a line store. Rows are published by sync(), so the store may grow
// first and the view learns of the new rows in one step.
class TOutputModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Image of a row's icon column, -1 for none.
    using ImageFn = std::function<int(int row)>;

    TOutputModel(const TOutputLines *lines, ImageFn image, QObject *parent = nullptr);
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // After rows were added (and the last one may have grown).
    void sync();
    // Change clears or replaces the store; views hear of it before and after, so none reads
    // rows of the new store under the old count.
    void reset(const std::function<void()> &change = {});

private:
    const TOutputLines *m_lines;
    ImageFn m_image;
    int m_rows = 0;
};

class TCompilerFrame : public QFrame {
    Q_OBJECT
public:
    using FinishedFn = std::function<void(TCompilerFrame *sender)>;
    using JumpFn = std::function<void(const QString &fullFileName, int line, bool readOnly)>;
    using KeySinkFn = std::function<bool(char byte)>;

    explicit TCompilerFrame(QWidget *parent = nullptr);
    ~TCompilerFrame() override;

    // Starts CommandLine (never through a shell) in Folder. Environment holds NAME=VALUE lines
    // set over this program's environment (empty: inherited). OnFinished is called once, after
    // the last output and the "finished" line are shown. Does nothing while a command runs or
    // a debugger owns the panel (OnFinished is then never called). Raises VelmoraError naming
    // the program when it cannot start.
    void RunCommand(const QString &commandLine, const QString &folder, bool messageJumps,
                    const QStringList &environment, FinishedFn onFinished, bool jumpReadOnly);
    // Ends the running command, if any; its "finished" line and OnFinished follow as usual.
    void StopProcess();
    // A debugger takes over the output tab: the command is stopped, the rows are cleared.
    void StartExternal();
    // Debugger dialogue, only while External: pieces join into rows as the text says.
    void AddOutput(const QString &text);
    void EndExternal();
    // The checkers' messages, one per line; an unchanged text changes nothing.
    void SetSyntaxText(const QString &text);

    // Whether the command's process runs now (works without the event loop).
    bool Running() const;
    // Exit code of the last finished run: 0 before any, -1 when it crashed, was stopped or
    // could not start.
    int ExitStatus() const;
    // How many commands were started so far.
    int StartedRuns() const { return m_started; }

    // Opens the file of a message at its line (the main window's OpenPage); errors it raises
    // are swallowed.
    void setJumpHandler(JumpFn handler) { m_jump = std::move(handler); }
    // Takes a byte typed into the output grid for a running debugger; false: nobody took it.
    void setKeySink(KeySinkFn sink) { m_keySink = std::move(sink); }

    // Event handlers.
    void TimerTimer();
    // Image of the icon column of a row (-1: none).
    int dgDataDrawCell(int row) const;
    int dgSyntaxDrawCell(int row) const;
    void dgDataSelectCell(int row);
    void dgSyntaxSelectCell(int row);
    // Text typed into dgData; true when a debugger took it.
    bool dgDataKeyPress(const QString &text);

    QTabWidget *pc;
    QWidget *TabCompiler;
    QWidget *TabSyntax;
    TOutputGrid *dgData;
    TOutputGrid *dgSyntax;
    TProcess *Process;
    QTimer *Timer;

    TOutputLines OutputLines;
    TOutputLines SyntaxLines;
    QString OutputText;
    QString RunFolder;
    bool MessageJumps = false;
    bool JumpReadOnly = false;
    bool External = false;
    FinishedFn OnFinished;
    QString LastSyntaxText;

signals:
    // A command ended (after OnFinished); ExitStatus as ExitStatus() gives it.
    void RunFinished(int exitStatus);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TOutputGrid *makeGrid(QWidget *tab, TOutputModel *model, bool gridLines);
    void syncData();
    // Closes a run whose process has ended: the "finished" rows (when shown), the exit
    // status, then OnFinished.
    void finishRun(bool showOutput);
    void jumpFrom(const QString &line, bool moreThanTwoWords);
    int messageImage(const QString &line, bool moreThanTwoWords) const;

    TOutputModel *m_dataModel;
    TOutputModel *m_syntaxModel;
    JumpFn m_jump;
    KeySinkFn m_keySink;
    mutable TFileExistsCache m_exists;

    bool m_runActive = false; // started and not yet finished
    bool m_nextPieceStartsRow = false; // the next read begins a new row
    QElapsedTimer m_pieceClock; // since the last row break between reads
    int m_interval = 0; // the timer's current period
    int m_exitStatus = 0;
    int m_started = 0;
    bool m_restoringSelection = false;
    int m_dataRowAtPress = -1;
    int m_syntaxRowAtPress = -1;
};
