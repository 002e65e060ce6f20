// The main window: workspaces on the left, editor pages on the right, the build panel below
// them. The one place where files are opened, saved and closed, locks are taken and
// released, and commands are dispatched to the active page or debugger.
#pragma once
#include <QMainWindow>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QToolButton;
class QWidget;
class TEditorBaseFrame;
class TFileSystemPlugin;
class TFilePlugin;
class TFileTreeFrame;
class TProcess;
class TCompilerFrame;
struct TCommand;
struct TDebugOutput;

struct TOpenOptions {
    bool SaveAfterCreate = true;
    QVariant Param = 0; // handed to the page's NewFile
    QString PageKind; // an extension such as ".cpp"; empty: the file's own
    bool Create = false; // a new file instead of loading one
};

enum class TLockResult { Locked, Taken, NotTaken };

// The text of a lock: "user@host yyyy-mm-dd hh:nn:ss"; over SSH the host is the client's
// address followed by " (SSH)".
QString LockText(const QString &user, const QString &host, const QString &sshClient,
                 const QDateTime &when);

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(const QStringList &files = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    QList<TFileTreeFrame *> Workspaces;
    QList<TEditorBaseFrame *> Pages; // entry 0 stands for the first, empty tab
    TFilePlugin *LocalFileSystem = nullptr;
    QPointer<QWidget> Debugger; // the active debugger's tool bar
    bool BuildPanelClosed = false;
    TCompilerFrame *BuildPanel = nullptr;
    // What a debugger writes goes to the build panel's output tab.
    TDebugOutput *DebugOutput() const;

    // Returns the page (nullptr when nothing was opened). Raises VelmoraError when loading
    // or saving fails; the caller's reference to fs is handed over.
    TEditorBaseFrame *OpenPage(TFileSystemPlugin *fs, const QString &fileName,
                               const TOpenOptions &options = {});
    void AddWorkspace(TFileSystemPlugin *fs, const QString &rootFolder);
    QString CurrentFolder() const;
    TFileSystemPlugin *CurrentFileSystem() const;
    // 6 closed (saved or unmodified), 7 closed without saving, 2 cancelled; 0 for index 0.
    int CloseTab(int index, bool free);
    void ClosePage(TEditorBaseFrame *page);
    void SavePage(int index);
    void ShowBuildPanel(bool show);
    void RunInBuildPanel(const QString &commandLine, const QString &folder, bool messageJumps,
                         const QStringList &environment,
                         std::function<void(TCompilerFrame *)> onFinished, bool jumpReadOnly);
    void ExecuteCommand(const TCommand &command);
    void RemoveCleanupPath(const QString &path);
    void SetDebugger(QWidget *frame);
    void SetPagesReadOnly(bool readOnly);
    bool IsActivePage(TEditorBaseFrame *page) const;
    void SetSyntaxText(const QString &text);
    int ActiveIndex() const;

    static TLockResult TryLock(const QString &name, TFileSystemPlugin *fs);
    static QString ReadLock(const QString &name, TFileSystemPlugin *fs);

    // Controls, as the window description names them.
    QToolBar *Cima;
    QAction *BtnNew, *BtnOpen, *BtnSave, *BtnSaveAll, *BtnSaveAs, *BtnCompile, *BtnRun, *BtnBrowser,
        *AddTab, *RmvTab, *BtnClose, *BtnCloseCompiler;
    QWidget *PnlDbg;
    QSplitter *spl, *SplInternal;
    QTabWidget *Trees, *Files;
    QTimer *Timer;
    QMenu *mnuFile, *mnuEdit, *mnuRun, *itmDatabases, *mnuConfig, *itmEncoding, *itmLanguage,
        *mnuHelp;
    QAction *itmNew, *itmOpen, *itmSave, *itmSaveAs, *itmClose, *itmFind, *itmFindInFiles,
        *itmRunFile, *itmCompile, *itmRun, *itmStepOut, *itmStepOver, *itmStepIn, *itmStop,
        *itmDbConnect, *itmColors, *MenuItem1, *itmJava, *itmcppconf, *itmOptions, *itmAbout;

    // Command handlers.
    void itmSaveClick();
    void BtnSaveAllClick();
    void itmSaveAsClick();
    void itmNewClick();
    void itmOpenClick();
    void BtnCloseClick();
    void BtnCompileClick();
    void BtnRunClick();
    void BtnBrowserClick();
    void AddTabClick();
    void RmvTabClick();
    void BtnCloseCompilerClick();
    void TimerTimer();
    void DebuggerCommand(const char *buttonName, bool onlyWhenEnabled);
    void EncodingClick(QAction *item);
    void LanguageClick(QAction *item);

    // Whether the build panel's process runs, and its last exit status.
    bool BuildProcessRunning() const;
    int BuildProcessExitStatus() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createLayout();
    void translateCaptions();
    void buildEncodingMenu();
    void buildLanguageMenu();
    void restoreWorkspaces();
    void saveWorkspaces();
    QString pageCaption(int index) const;
    bool FormCloseQuery();

    TProcess *m_browser = nullptr;
    bool m_settingsSaved = false;
    std::unique_ptr<TDebugOutput> m_debugOutput;
};

// The main window; a global singleton while it exists.
extern TMainForm *MainForm;
