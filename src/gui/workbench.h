// What editor pages, file trees, checkers and debuggers may ask of the main window. The window
// implements it; a test hands the modules a small fake. Below the window nothing else of it is
// known.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;
class TCompilerFrame;
class TDebuggerBaseFrame;
class TEditorBaseFrame;
class TFilePlugin;
class TFileSystemPlugin;
class TFileTreeFrame;
struct TCommand;
struct TDebugOutput;

struct TOpenOptions {
    bool SaveAfterCreate = true;
    QVariant Param = 0; // handed to the page's NewFile
    QString PageKind; // an extension such as ".cpp"; empty: the file's own
    bool Create = false; // a new file instead of loading one
    // The unsaved text of a file that is gone, given back from its recovery copy: a page that
    // keeps its own copies is made from it without a file; any other page gets an empty file
    // to stand for, never this text, which the caller puts into its editor.
    std::optional<QByteArray> KeptText = std::nullopt;
};

class TWorkbench {
public:
    virtual ~TWorkbench() = default;

    // The page showing the file (an existing one is reused), or nullptr when nothing was
    // opened. Takes over the caller's reference to fs. Raises VelmoraError when loading or
    // saving fails.
    virtual TEditorBaseFrame *OpenPage(TFileSystemPlugin *fs, const QString &fileName,
                                       const TOpenOptions &options = {}) = 0;
    virtual TFilePlugin *LocalFileSystem() const = 0;
    // Root folder and file system of the workspace in front (the local disk when none).
    virtual QString CurrentFolder() const = 0;
    virtual TFileSystemPlugin *CurrentFileSystem() const = 0;
    virtual QList<TFileTreeFrame *> Workspaces() const = 0;

    // One command at a time in the build panel, which is shown; onFinished runs once after the
    // last output.
    virtual void RunInBuildPanel(const QString &commandLine, const QString &folder,
                                 bool messageJumps, const QStringList &environment,
                                 std::function<void(TCompilerFrame *)> onFinished,
                                 bool jumpReadOnly) = 0;
    virtual void ExecuteCommand(const TCommand &command) = 0;
    virtual void ShowBuildPanel(bool show) = 0;
    // The user closed the panel; checkers then stay quiet until the next save.
    virtual bool BuildPanelClosed() const = 0;
    virtual void SetSyntaxText(const QString &text) = 0;

    // Where debuggers write their dialogue (the build panel's output).
    virtual TDebugOutput *DebugOutput() = 0;
    virtual TDebuggerBaseFrame *ActiveDebugger() const = 0;
    // Shows the debugger's tool bar (nullptr: none); the window does not own it.
    virtual void SetDebugger(TDebuggerBaseFrame *debugger) = 0;
    // Starts the debugger of a language ("cpp") on a program, unless one runs already.
    virtual void DebugProgram(const QString &language, const QString &program,
                              const QString &folder, const QStringList &arguments) = 0;

    virtual void SetPagesReadOnly(bool readOnly) = 0;
    virtual bool IsActivePage(const TEditorBaseFrame *page) const = 0;
    virtual void SaveAll() = 0;
    // Starts the browser of "default_navigator" on Address (one argument of its own) without
    // waiting for it; false when it cannot be started.
    virtual bool StartBrowser(const QString &address) = 0;
    // Parent for dialogs.
    virtual QWidget *Window() = 0;
};

// The workbench in force: the main window while it exists, a fake in tests, else nullptr.
TWorkbench *Workbench();
void SetWorkbench(TWorkbench *workbench);
