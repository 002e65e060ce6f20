// The main window: workspaces on the left, editor pages on the right, the build panel below
// them. The one place where files are opened, saved and closed, locks are taken and
// released, and commands are dispatched to the active page or debugger.
#pragma once
#include <QMainWindow>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include "gui/workbench.h"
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
class TCodeEditor;
class TEditorBaseFrame;
class TFileSystemPlugin;
class TFilePlugin;
class TFileTreeFrame;
class TProcess;
class TRecoveryKeeper;
struct TRecoveryCopy;
class TCompilerFrame;
class TDebuggerBaseFrame;
enum class TDebugCommand;
enum class TLockResult;
struct TCommand;
struct TDebugOutput;

// What closing a tab came to.
enum class TCloseResult {
    NoPage, // the index names no page (the first tab is never closed)
    Closed, // saved first, or not modified
    ClosedUnsaved, // the user chose not to save
    Cancelled // the user kept the page
};

class TMainForm : public QMainWindow, public TWorkbench {
    Q_OBJECT
public:
    explicit TMainForm(const QStringList &files = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The workbench.
    TEditorBaseFrame *OpenPage(TFileSystemPlugin *fs, const QString &fileName,
                               const TOpenOptions &options = {}) override;
    TFilePlugin *LocalFileSystem() const override { return m_localFileSystem; }
    QString CurrentFolder() const override;
    TFileSystemPlugin *CurrentFileSystem() const override;
    QList<TFileTreeFrame *> Workspaces() const override { return m_workspaces; }
    void RunInBuildPanel(const QString &commandLine, const QString &folder, bool messageJumps,
                         const QStringList &environment,
                         std::function<void(TCompilerFrame *)> onFinished,
                         bool jumpReadOnly) override;
    void ExecuteCommand(const TCommand &command) override;
    void ShowBuildPanel(bool show) override;
    bool BuildPanelClosed() const override { return m_buildPanelClosed; }
    void SetSyntaxText(const QString &text) override;
    TDebugOutput *DebugOutput() override;
    TDebuggerBaseFrame *ActiveDebugger() const override;
    void SetDebugger(TDebuggerBaseFrame *debugger) override;
    void DebugProgram(const QString &language, const QString &program, const QString &folder,
                      const QStringList &arguments) override;
    void SetPagesReadOnly(bool readOnly) override;
    bool IsActivePage(const TEditorBaseFrame *page) const override;
    void SaveAll() override { BtnSaveAllClick(); }
    QWidget *Window() override { return this; }
    bool StartBrowser(const QString &address) override;

    // Entry 0 stands for the first, empty tab.
    const QList<TEditorBaseFrame *> &Pages() const { return m_pages; }
    TCompilerFrame *BuildPanel();
    // Places a page that holds its file in a new tab in front.
    void AddPage(TEditorBaseFrame *page, const QString &fileName);
    void AddWorkspace(TFileSystemPlugin *fs, const QString &rootFolder);
    TCloseResult CloseTab(int index, bool free);
    void ClosePage(TEditorBaseFrame *page);
    void SavePage(int index);
    void RemoveCleanupPath(const QString &path);
    int ActiveIndex() const;

    // Unsaved edits: the recovery copies of this window's pages, and its registry of locks.
    TRecoveryKeeper *Recovery() const { return m_recovery.get(); }
    // Offers the copies that runs no longer running left behind (after the window is shown).
    void OfferRecovery();
    // The end asked for by the system (logout, shutdown, kill): as closing the window, but
    // without questions; modified pages are kept as recovery copies instead.
    void EndWithoutQuestions();

    // Controls, as the window description names them.
    QToolBar *Cima;
    QAction *BtnNew, *BtnOpen, *BtnSave, *BtnSaveAll, *BtnSaveAs, *BtnCompile, *BtnRun, *BtnBrowser,
        *AddTab, *RmvTab, *BtnClose, *BtnCloseCompiler;
    QWidget *PnlDbg;
    QSplitter *spl, *SplInternal;
    QTabWidget *Trees, *Files;
    QTimer *Timer;
    QMenu *mnuFile, *mnuRecent, *mnuEdit, *mnuRun, *itmDatabases, *mnuConfig, *itmEncoding,
        *itmLanguage, *mnuHelp;
    QAction *itmNew, *itmOpen, *itmSave, *itmSaveAs, *itmClose, *itmFind, *itmFindInFiles,
        *itmRunFile, *itmCompile, *itmRun, *itmStepOut, *itmStepOver, *itmStepIn, *itmStop,
        *itmShowOutput, *itmUndo, *itmRedo, *itmCut, *itmCopy, *itmPaste, *itmDelete, *itmSelectAll,
        *itmGoToLine, *itmToggleComment, *itmDbConnect, *itmColors, *MenuItem1, *itmJava,
        *itmcppconf, *itmOptions, *itmAbout;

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
    void EncodingClick(QAction *item);
    void LanguageClick(QAction *item);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void createActions();
    void createMenus();
    void createLayout();
    void createPages();
    void translateCaptions();
    void buildEncodingMenu();
    void buildLanguageMenu();
    void restoreWorkspaces();
    void saveWorkspaces(bool showErrors = true);
    bool FormCloseQuery();
    void releaseLock(TEditorBaseFrame *page);
    QStringList releasePagesAtEnd();
    TCodeEditor *activeEditor() const;
    static QStringList settingList(const char *key);
    // The last ten local files opened or saved under a new name, newest first.
    void rememberRecent(TEditorBaseFrame *page);
    void buildRecentMenu();
    void updateEditActions();
    void goToLine();
    void toggleComment();
    void releaseLock(const QString &fileName, TFileSystemPlugin *fs);
    // TryLock, noted in the registry when taken.
    TLockResult takeLock(const QString &fileName, TFileSystemPlugin *fs);
    void trackPage(TEditorBaseFrame *page);
    void restoreCopy(const TRecoveryCopy &copy);
    // The tab caption follows the page's file name and Modified.
    void updateCaption(TEditorBaseFrame *page);
    void debuggerCommand(TDebugCommand command, bool onlyWhenEnabled);

    QList<TFileTreeFrame *> m_workspaces;
    QList<TEditorBaseFrame *> m_pages;
    TFilePlugin *m_localFileSystem = nullptr;
    QPointer<TDebuggerBaseFrame> m_debugger;
    bool m_buildPanelClosed = false;
    bool m_locksReleased = false; // the window closed; its pages no longer hold their locks
    TCompilerFrame *m_buildPanel = nullptr;
    QWidget *m_buildPanelHost = nullptr;
    TProcess *m_browser = nullptr;
    bool m_settingsSaved = false;
    std::unique_ptr<TDebugOutput> m_debugOutput;
    std::unique_ptr<TRecoveryKeeper> m_recovery;
    QStringList m_recoveryProblems; // found at creation, reported once the window shows
    QSet<TEditorBaseFrame *> m_closingUnsaved; // the user chose not to save them while closing
    bool m_ending = false; // ending without questions: nothing opens any more
};
