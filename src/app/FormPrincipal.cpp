// The main window.
#include "app/FormPrincipal.h"
#include "addons/AddonsLanguage.h"
#include "addons/addonconfig.h"
#include "addons/addoneditor.h"
#include "core/filetypes.h"
#include "database/connectdb.h"
#include "debuggers/gdbdebugger.h"
#include "debuggers/javadebugger.h"
#include "files/lockfile.h"
#include "files/recovery.h"
#include "app/recoverydialog.h"
#include "toolchain/cppbuild.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "app/FrmFind.h"
#include "core/encodings.h"
#include "app/findinfiles.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/process.h"
#include "core/settings.h"
#include "core/translate.h"
#include "core/utils.h"
#include "toolchain/compiler.h"
#include "app/FontEditor.h"
#include "app/about.h"
#include "app/optionsconf.h"
#include "app/templates.h"
#include "toolchain/CppConf.h"
#include "toolchain/JavaConf.h"
#include "toolchain/archive.h"
#include "toolchain/javabuild.h"
#include "toolchain/phpconf.h"
#include "debuggers/debuggerbase.h"
#include "files/dmfiletree.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/FileSystem.h"
#include "files/filetree.h"
#include "files/fsopendialog.h"
#include "files/xmlfsform.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <cstdio>

namespace {
QString nameOnly(const QString &path) { return ExtractFileName(path); }
// For captions only: OpenPage, the locks and the settings work with the unconverted path, so this
// text must not be fed back to them.
QString tabName(const QString &path) { return AsShown(nameOnly(path)); }

// The build panel as the debuggers' output.
class TPanelOutput : public TDebugOutput {
public:
    explicit TPanelOutput(TMainForm *form) : m_form(form) {}
    void StartExternal() override
    {
        m_form->ShowBuildPanel(true);
        m_form->BuildPanel()->StartExternal();
    }
    void AddOutput(const QString &text) override { m_form->BuildPanel()->AddOutput(text); }
    void EndExternal() override { m_form->BuildPanel()->EndExternal(); }

private:
    TMainForm *m_form;
};

// Gives an empty icon while the icon store does not exist, so actions and tabs can be made without
// it and simply show no picture.
QIcon icon16(int index) { return dataIcons() ? dataIcons()->Icons16x16->Icon(index) : QIcon(); }
} // namespace

// The order of the calls matters: the actions must exist before the tool bars and menus that take
// them, createLayout makes the Trees that restoreWorkspaces fills, and createPages makes the Files
// that OpenPage adds to. translateCaptions needs all of these, since the menus are created without
// titles.
TMainForm::TMainForm(const QStringList &files, QWidget *parent) : QMainWindow(parent)
{
    SetWorkbench(this);
    Dialogs::SetParentWindow(this);
    setWindowTitle(QStringLiteral("The Velmora 1.7"));
    // The icon goes to the window system once the window is up: its first picture loads the
    // picture decoder, which would hold the window back by a few milliseconds.
    QTimer::singleShot(0, this, [this] { SetupForm(this); });
    LoadAddonIcons();
    RegisterAddonPages();

    // The locks a run that ended without cleaning up left behind go before any page opens,
    // so that nobody is asked about their own lock. Done before the parts that wait for the
    // session bus, which another thread of the start is still connecting.
    m_localFileSystem = new TFilePlugin;
    // The window owns this object and deletes it in its destructor, after the pages and workspaces
    // that refer to it. Code throughout the window compares file systems with this pointer to tell
    // local files from others, so it must stay the same object for the window's whole life.
    m_localFileSystem->KeepAlive = true;
    m_recovery = std::make_unique<TRecoveryKeeper>();
    // The problems found here are kept until OfferRecovery, which prints them together with those
    // it meets while reading the copies.
    if (m_recovery->Usable())
        m_recoveryProblems = RemoveStaleLocks(m_recovery->Store(), m_localFileSystem).Problems;
    // Once EndWithoutQuestions has set m_ending no dialog may open, so a failed write goes to the
    // error stream instead.
    connect(m_recovery.get(), &TRecoveryKeeper::WriteFailed, this, [this](const QString &message) {
        if (m_ending)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        else
            Dialogs::ShowError(message);
    });

    // The order lets the window's thread work while others finish what it needs: the first
    // tab bar starts the accessibility bridge, which waits for the session bus; the menu bar
    // asks the bus whether the desktop shows the menus itself; the workspaces' trees come
    // before the first text is measured, while the start's second thread still makes the
    // fonts ready. Workspaces on "sftp://" and other scripted URLs come back too.
    createActions();
    createLayout();
    createMenus();
    InstallScriptedFileSystems();
    restoreWorkspaces();
    createPages();

    // The saved position is read against a total width of 1200, the sum of the default sizes in
    // createPages: 300 gives {300, 900}, and 1300 gives {1300, 1}. A missing or unreadable setting
    // leaves ok false and the defaults in place.
    bool ok = false;
    int pos = ReadSetting(QStringLiteral("main_spl")).toInt(&ok);
    if (ok)
        spl->setSizes({pos, std::max(1, 1200 - pos)});

    translateCaptions();

    // A null entry stands for the first, blank tab, so that m_pages[i] and tab i of Files mean the
    // same page. It must be there before the first OpenPage, and it is why loops over the pages
    // start at 1 and an index of 0 or less means no page.
    m_pages.append(nullptr);
    // Some hundred code pages: listed when the menu first opens, not at every start.
    connect(itmEncoding, &QMenu::aboutToShow, this, [this] {
        if (itmEncoding->isEmpty())
            buildEncodingMenu();
    });
    buildLanguageMenu();

    // The pages open at the last close come back first (a file gone since is skipped).
    if (ReadSetting(QStringLiteral("reopen_pages")) != QLatin1String("0"))
        for (const QString &name : settingList("open_pages"))
            if (QFileInfo(name).isFile())
                Dialogs::Guard([&] { OpenPage(m_localFileSystem->AddRef(), name); });
    // The names are made absolute because OpenPage finds an open page by comparing the text of the
    // names: "a.php" and its full path would otherwise become two pages. These files come after
    // the reopened ones, so the last one opened is the tab shown. Each has its own Guard, so a
    // file that fails does not keep the next from opening.
    for (const QString &file : files) {
        const QString name = QFileInfo(file).absoluteFilePath();
        Dialogs::Guard([&] { OpenPage(m_localFileSystem->AddRef(), name); });
    }

    for (int i = 0; i < AddonList().size(); ++i) {
        TPrLanguage *addon = AddonList()[i];
        // Must come before the icon is fetched, as the next line reads the IconIndex that this
        // call settles.
        addon->ResolveIconIndex(&GetIconIndex);
        QAction *a = mnuConfig->addAction(icon16(addon->IconIndex), addon->LanguageName);
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, addon] { ShowAddonConfig(addon, this); });
    }

    // Twice a second TimerTimer lets the pages refresh their marks. EndWithoutQuestions stops the
    // timer.
    Timer = new QTimer(this);
    Timer->setInterval(500);
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    Timer->start();
}

// Takes the window's parts down in order of use: whatever may still write to the panel or read
// through a file system goes before the pages, the pages before the workspaces, and the local file
// system last. Changing the order would leave objects with pointers to deleted ones.
TMainForm::~TMainForm()
{
    // closeEvent and EndWithoutQuestions have normally saved already. Here it has to happen first,
    // since it reads the splitter and the workspace panels that are deleted below.
    if (!m_settingsSaved)
        saveWorkspaces();
    if (m_browser) {
        delete m_browser;
        m_browser = nullptr;
    }
    // These windows were given a workspace's file system by itmFindInFiles, so they must be gone
    // before the workspaces are.
    DestroyFindInFilesWindows();
    // A debugger still running goes first: it writes to the panel and walks the pages.
    if (m_debugger)
        delete m_debugger.data();
    // Pages first: they release their file systems, which may be the workspaces'. Their
    // recovery copies stay: nobody saved or dropped those edits.
    for (int i = m_pages.size() - 1; i >= 1; --i) {
        // releasePagesAtEnd may have let the locks go already. A second removal could hit a lock
        // that somebody else has taken in the meantime.
        if (!m_locksReleased)
            releaseLock(m_pages[i]);
        m_recovery->Forget(m_pages[i], false);
        delete m_pages[i];
    }
    m_pages.clear();
    m_recovery.reset();
    qDeleteAll(m_workspaces);
    m_workspaces.clear();
    // The copy context may still name this file system as the source of a copy, so it has to drop
    // the pointer before the object is deleted.
    CopyContext().Forget(m_localFileSystem);
    delete m_localFileSystem;
    m_localFileSystem = nullptr;
    if (Workbench() == this)
        SetWorkbench(nullptr);
}

// Creates every action and connects it, but leaves most texts empty for translateCaptions.
// Handlers that can throw are connected through Dialogs::Guard, and the ones for the active page
// look it up when triggered, so the actions need not change when the tab does.
void TMainForm::createActions()
{
    // A negative image number means no icon, and an empty key sequence means no shortcut.
    auto make = [this](int image, const QKeySequence &key = {}) {
        auto *a = new QAction(this);
        if (image >= 0)
            a->setIcon(icon16(image));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    itmNew = make(Img::New, QKeySequence(Qt::CTRL | Qt::Key_N));
    itmOpen = make(Img::Open, QKeySequence(Qt::CTRL | Qt::Key_O));
    itmSave = make(Img::Save, QKeySequence(Qt::CTRL | Qt::Key_S));
    itmSaveAs = make(Img::SaveAs);
    itmClose = make(-1);
    itmFind = make(Img::Find, QKeySequence(Qt::CTRL | Qt::Key_F));
    itmFindInFiles = make(-1);
    itmRunFile = make(16, QKeySequence(Qt::Key_F9));
    itmRunFile->setText(QStringLiteral("Run"));
    itmCompile = make(17, QKeySequence(Qt::CTRL | Qt::Key_F9));
    itmCompile->setText(QStringLiteral("Compile"));
    // F9 belongs to itmRunFile; a second action on the same key would make it ambiguous.
    itmRun = make(23);
    itmStepOut = make(24, QKeySequence(Qt::SHIFT | Qt::Key_F8));
    itmStepOver = make(21, QKeySequence(Qt::Key_F8));
    itmStepIn = make(22, QKeySequence(Qt::Key_F7));
    itmStop = make(25, QKeySequence(Qt::CTRL | Qt::Key_F2));
    itmShowOutput = make(-1);
    // The editor handles its own editing keys; the menu shows them and acts on the active page.
    auto editing = [&make](const QKeySequence &key) {
        QAction *a = make(-1, key);
        // With this context Qt gives the key to the action only while a widget that carries the
        // action has the focus. The default window-wide context would take Ctrl+Z or Ctrl+C away
        // from whatever text field is being edited.
        a->setShortcutContext(Qt::WidgetShortcut);
        return a;
    };
    itmUndo = editing(QKeySequence::Undo);
    itmRedo = editing(QKeySequence::Redo);
    itmCut = editing(QKeySequence::Cut);
    itmCopy = editing(QKeySequence::Copy);
    itmPaste = editing(QKeySequence::Paste);
    itmDelete = editing(QKeySequence::Delete);
    itmSelectAll = editing(QKeySequence::SelectAll);
    itmGoToLine = make(-1, QKeySequence(Qt::CTRL | Qt::Key_G));
    itmToggleComment = make(-1, QKeySequence(Qt::CTRL | Qt::Key_Slash));
    itmDbConnect = make(Img::Database);
    itmColors = make(-1);
    MenuItem1 = make(-1);
    MenuItem1->setText(QStringLiteral("PHP"));
    itmJava = make(Img::Java);
    itmcppconf = make(Img::Cpp);
    itmOptions = make(-1);
    itmAbout = make(-1);

    BtnNew = make(Img::New);
    BtnOpen = make(Img::Open);
    BtnSave = make(Img::Save);
    BtnSaveAll = make(Img::SaveAll);
    BtnSaveAs = make(Img::SaveAs);
    BtnCompile = make(Img::Compile);
    BtnRun = make(Img::Run);
    BtnBrowser = make(Img::Browser);
    AddTab = make(Img::AddTab);
    RmvTab = make(Img::RemoveTab);
    BtnClose = make(Img::Close);
    BtnCloseCompiler = make(-1);
    BtnCloseCompiler->setText(QStringLiteral("X"));

    // The connection dialog opens the SQL client; generated forms go to the current workspace.
    connect(itmDbConnect, &QAction::triggered, this, [this] {
        // The dialog is not modal. It gets the file system and folder of the workspace shown at
        // this moment, so switching the workspace tab later does not redirect its output through
        // these two fields.
        auto *dialog = new TConnectForm(this);
        dialog->TargetFileSystem = CurrentFileSystem();
        dialog->TargetFolder = CurrentFolder();
        dialog->show();
    });

    // Exceptions must not pass through Qt's signal delivery, so the handler runs inside Guard and
    // a failure ends there. New handlers that save, open or start something should be connected
    // this way.
    auto guarded = [this](QAction *a, void (TMainForm::*fn)()) {
        connect(a, &QAction::triggered, this,
                [this, fn] { Dialogs::Guard([&] { (this->*fn)(); }); });
    };
    guarded(itmOpen, &TMainForm::itmOpenClick);
    guarded(BtnOpen, &TMainForm::itmOpenClick);
    guarded(itmSave, &TMainForm::itmSaveClick);
    guarded(BtnSave, &TMainForm::itmSaveClick);
    guarded(BtnSaveAll, &TMainForm::BtnSaveAllClick);
    guarded(itmSaveAs, &TMainForm::itmSaveAsClick);
    guarded(BtnSaveAs, &TMainForm::itmSaveAsClick);
    guarded(BtnClose, &TMainForm::BtnCloseClick);
    guarded(BtnCompile, &TMainForm::BtnCompileClick);
    guarded(itmCompile, &TMainForm::BtnCompileClick);
    guarded(BtnRun, &TMainForm::BtnRunClick);
    guarded(BtnBrowser, &TMainForm::BtnBrowserClick);
    guarded(AddTab, &TMainForm::AddTabClick);
    guarded(RmvTab, &TMainForm::RmvTabClick);
    guarded(BtnCloseCompiler, &TMainForm::BtnCloseCompilerClick);
    // This closes the whole window and so runs through closeEvent and its questions. Closing a
    // single page is BtnClose.
    connect(itmClose, &QAction::triggered, this, &QWidget::close);
    // The blank tab is refused before m_pages[i] is touched, because its entry is null. A page
    // without a text editor has nothing to search.
    connect(itmFind, &QAction::triggered, this, [this] {
        const int i = ActiveIndex();
        if (i < 1 || !m_pages[i]->Editor)
            return;
        CreateFormFind(this);
        FormFind->ShowFor(m_pages[i]->Editor);
    });
    connect(itmFindInFiles, &QAction::triggered, this, [this] {
        const int i = Trees->currentIndex();
        if (i < 0 || i >= m_workspaces.size())
            return;
        TFileTreeFrame *panel = m_workspaces[i];
        ShowFindInFiles(this, panel->FileSystem, panel->SelectedFolder());
    });
    connect(MenuItem1, &QAction::triggered, this, [this] { (new TPHPConfForm(this))->exec(); });
    connect(itmJava, &QAction::triggered, this, [this] { (new TJavaConfForm(this))->exec(); });
    connect(itmColors, &QAction::triggered, this, [this] { (new TFontEditorForm(this))->exec(); });
    connect(itmOptions, &QAction::triggered, this,
            [this] { (new TOptionsConfForm(this))->exec(); });
    connect(itmAbout, &QAction::triggered, this, [this] { (new TAboutForm(this))->exec(); });
    connect(itmcppconf, &QAction::triggered, this, [this] { (new TCppConfForm(this))->exec(); });
    guarded(itmNew, &TMainForm::itmNewClick);
    guarded(BtnNew, &TMainForm::itmNewClick);
    // The run keys have two meanings: with a debugger they continue its program, without one they
    // build and run the active page. F9 sends the command even when the debugger's own button is
    // disabled, while itmRun respects the button.
    connect(itmRunFile, &QAction::triggered, this, [this] {
        if (m_debugger)
            debuggerCommand(TDebugCommand::Run, false);
        else
            Dialogs::Guard([this] { BtnRunClick(); });
    });
    connect(itmRun, &QAction::triggered, this, [this] {
        if (m_debugger)
            debuggerCommand(TDebugCommand::Run, true);
        else
            Dialogs::Guard([this] { BtnRunClick(); });
    });
    // Without a debugger these items do nothing, as debuggerCommand returns at once.
    const struct {
        QAction *item;
        TDebugCommand command;
    } steps[] = {{itmStepIn, TDebugCommand::StepIn},
                 {itmStepOut, TDebugCommand::StepOut},
                 {itmStepOver, TDebugCommand::StepOver},
                 {itmStop, TDebugCommand::Stop}};
    for (const auto &step : steps)
        connect(step.item, &QAction::triggered, this,
                [this, command = step.command] { debuggerCommand(command, true); });
    // selectAll takes a bool with a default value, so it does not fit the pointer type void(). The
    // null entry marks it, and the handler below then calls it directly.
    const struct {
        QAction *item;
        void (QsciScintilla::*fn)();
    } edits[] = {{itmUndo, &QsciScintilla::undo},
                 {itmRedo, &QsciScintilla::redo},
                 {itmCut, &QsciScintilla::cut},
                 {itmCopy, &QsciScintilla::copy},
                 {itmPaste, &QsciScintilla::paste},
                 {itmDelete, &QsciScintilla::removeSelectedText},
                 {itmSelectAll, nullptr}};
    for (const auto &e : edits)
        connect(e.item, &QAction::triggered, this, [this, fn = e.fn] {
            if (TCodeEditor *editor = activeEditor()) {
                if (fn)
                    (editor->*fn)();
                else
                    editor->selectAll();
            }
        });
    connect(itmGoToLine, &QAction::triggered, this,
            [this] { Dialogs::Guard([this] { goToLine(); }); });
    connect(itmToggleComment, &QAction::triggered, this,
            [this] { Dialogs::Guard([this] { toggleComment(); }); });
    // The panel may stay up after a debugging session; once closed it needs a way back.
    connect(itmShowOutput, &QAction::triggered, this, [this] { ShowBuildPanel(true); });
}

// The menus are created with empty titles, which translateCaptions sets. It reaches them through
// the member pointers, so a new menu needs a member and an entry in its table.
void TMainForm::createMenus()
{
    QMenuBar *bar = menuBar();
    mnuFile = bar->addMenu(QString());
    mnuFile->addActions({itmNew, itmOpen});
    mnuRecent = mnuFile->addMenu(QString());
    // Rebuilt when the File menu opens, not the submenu: buildRecentMenu also enables or disables
    // the submenu's entry, which has to be right before the entry is seen.
    connect(mnuFile, &QMenu::aboutToShow, this, &TMainForm::buildRecentMenu);
    mnuFile->addActions({itmSave, itmSaveAs, itmClose});
    mnuEdit = bar->addMenu(QString());
    mnuEdit->addActions({itmUndo, itmRedo});
    mnuEdit->addSeparator();
    mnuEdit->addActions({itmCut, itmCopy, itmPaste, itmDelete, itmSelectAll});
    mnuEdit->addSeparator();
    mnuEdit->addActions({itmGoToLine, itmToggleComment});
    mnuEdit->addSeparator();
    mnuEdit->addActions({itmFind, itmFindInFiles});
    // A last refresh before the menu is seen, for changes that send none of the signals which
    // otherwise call updateEditActions, such as a page turned read-only.
    connect(mnuEdit, &QMenu::aboutToShow, this, &TMainForm::updateEditActions);
    mnuRun = bar->addMenu(QString());
    mnuRun->addActions(
        {itmRunFile, itmCompile, itmRun, itmStepOut, itmStepOver, itmStepIn, itmStop});
    mnuRun->addSeparator();
    mnuRun->addAction(itmShowOutput);
    itmDatabases = bar->addMenu(QString());
    itmDatabases->addAction(itmDbConnect);
    mnuConfig = bar->addMenu(QString());
    itmEncoding = mnuConfig->addMenu(QString());
    itmLanguage = mnuConfig->addMenu(QString());
    mnuConfig->addActions({itmColors, MenuItem1, itmJava, itmcppconf, itmOptions});
    mnuHelp = bar->addMenu(QString());
    mnuHelp->addAction(itmAbout);
}

void TMainForm::createLayout()
{
    // The window's parts with text come from here on; the font configuration they need may
    // still be loading on the start's thread.
    Platform::WaitStartFonts();
    Cima = addToolBar(QStringLiteral("Cima"));
    Cima->setObjectName(QStringLiteral("Cima"));
    Cima->setMovable(false);
    Cima->setIconSize(QSize(16, 16));
    Cima->addActions({BtnNew, BtnOpen, BtnSave, BtnSaveAll, BtnSaveAs});
    Cima->addSeparator();
    Cima->addActions({BtnCompile, BtnRun, BtnBrowser});
    Cima->addSeparator();
    // An empty place in the tool bar: SetDebugger puts the active debugger's buttons into its
    // layout and takes them out again.
    PnlDbg = new QWidget(Cima);
    PnlDbg->setFixedWidth(391);
    auto *dbgLayout = new QHBoxLayout(PnlDbg);
    dbgLayout->setContentsMargins(0, 0, 0, 0);
    Cima->addWidget(PnlDbg);

    spl = new QSplitter(Qt::Horizontal, this);
    setCentralWidget(spl);

    auto *esq = new QWidget(spl);
    auto *esqLayout = new QVBoxLayout(esq);
    esqLayout->setContentsMargins(0, 0, 0, 0);
    esqLayout->setSpacing(0);
    auto *PnlLeft = new QToolBar(esq);
    PnlLeft->setIconSize(QSize(16, 16));
    PnlLeft->addActions({AddTab, RmvTab});
    Trees = new QTabWidget(esq);
    Trees->setIconSize(QSize(16, 16));
    esqLayout->addWidget(PnlLeft);
    esqLayout->addWidget(Trees, 1);
}

// Builds the right-hand side. It is separate from createLayout so that the workspaces can be
// restored between the two, and it adds its part to spl second, which makes the workspace trees
// pane 0 and the pages pane 1.
void TMainForm::createPages()
{
    SplInternal = new QSplitter(Qt::Vertical, spl);
    auto *SplFiles = new QWidget(SplInternal);
    auto *filesLayout = new QVBoxLayout(SplFiles);
    filesLayout->setContentsMargins(0, 0, 0, 0);
    filesLayout->setSpacing(0);
    auto *TlbRight = new QToolBar(SplFiles);
    TlbRight->setIconSize(QSize(16, 16));
    TlbRight->addAction(BtnClose);
    Files = new QTabWidget(SplFiles);
    Files->setIconSize(QSize(16, 16));
    Files->addTab(new QWidget(Files), QString()); // TabSheet1: never closed
    // Every page tab closes from its own button or a middle click; the first one never does.
    Files->setTabsClosable(true);
    // The close button sits left or right depending on the platform's style, so both sides are
    // cleared.
    Files->tabBar()->setTabButton(0, QTabBar::RightSide, nullptr);
    Files->tabBar()->setTabButton(0, QTabBar::LeftSide, nullptr);
    connect(Files, &QTabWidget::tabCloseRequested, this,
            [this](int index) { Dialogs::Guard([&] { CloseTab(index, true); }); });
    // Needed for closing a tab with the middle button, which eventFilter handles.
    Files->tabBar()->installEventFilter(this);
    connect(Files, &QTabWidget::currentChanged, this, [this] { updateEditActions(); });
    setAcceptDrops(true);
    filesLayout->addWidget(TlbRight);
    filesLayout->addWidget(Files, 1);

    auto *SplCompiler = new QWidget(SplInternal);
    auto *compLayout = new QVBoxLayout(SplCompiler);
    compLayout->setContentsMargins(0, 0, 0, 0);
    compLayout->setSpacing(0);
    auto *TblCompiler = new QToolBar(SplCompiler);
    TblCompiler->addAction(BtnCloseCompiler);
    compLayout->addWidget(TblCompiler);
    // Only the empty host and its close button exist at first. BuildPanel() later adds the real
    // panel to this widget's layout.
    m_buildPanelHost = SplCompiler;
    m_debugOutput = std::make_unique<TPanelOutput>(this);

    // Extra width goes to the pages when the window grows, while the trees keep theirs. The two
    // sizes add up to 1200, the total the constructor assumes when it restores the saved position.
    spl->setStretchFactor(1, 1);
    spl->setSizes({220, 980});
    SplInternal->setStretchFactor(0, 1);
    SplInternal->setSizes({1, 0}); // the build panel starts hidden
}

// The panel is built when first needed: it starts hidden, and its grids and their fixed-pitch
// font are a good part of the cost of a start.
TCompilerFrame *TMainForm::BuildPanel()
{
    // Calling this creates the panel, so code that only wants to act on an existing one tests
    // m_buildPanel instead, as BtnCloseCompilerClick does.
    if (m_buildPanel)
        return m_buildPanel;
    m_buildPanel = new TCompilerFrame(m_buildPanelHost);
    // The cast is valid because createPages gave the host a QVBoxLayout. It is needed for the
    // stretch factor, which a plain QLayout does not accept.
    static_cast<QBoxLayout *>(m_buildPanelHost->layout())->addWidget(m_buildPanel, 1);
    m_buildPanel->setJumpHandler([this](const QString &file, int line, bool readOnly) {
        TEditorBaseFrame *page = OpenPage(m_localFileSystem->AddRef(), file);
        if (!page || !page->Editor)
            return;
        if (readOnly)
            page->Editor->setReadOnly(true);
        page->Editor->setCaret(line, 1);
        page->Editor->ensureLineVisible(line - 1);
        page->Editor->setFocus();
    });
    // The panel's keys go to the debugger if there is one. False tells the panel that nobody took
    // the key.
    m_buildPanel->setKeySink([this](char c) { return m_debugger && m_debugger->SendKey(c); });
    return m_buildPanel;
}

void TMainForm::translateCaptions()
{
    const struct {
        QObject *item;
        const char *key;
    } captions[] = {
        {mnuFile->menuAction(), "file"},
        {itmNew, "new"},
        {itmOpen, "open"},
        {mnuRecent->menuAction(), "recent_files"},
        {itmSave, "save"},
        {itmSaveAs, "save_as"},
        {itmClose, "close"},
        {mnuEdit->menuAction(), "edit"},
        {itmUndo, "undo"},
        {itmRedo, "redo"},
        {itmCut, "cut"},
        {itmCopy, "copy"},
        {itmPaste, "paste"},
        {itmDelete, "delete"},
        {itmSelectAll, "select_all"},
        {itmGoToLine, "go_to_line"},
        {itmToggleComment, "toggle_comment"},
        {itmFind, "find"},
        {itmFindInFiles, "find_in_files"},
        {mnuRun->menuAction(), "run1"},
        {itmRun, "run1"},
        {itmStepOut, "step_out"},
        {itmStepOver, "step_over"},
        {itmStepIn, "step_in"},
        {itmStop, "stop"},
        {itmShowOutput, "show_output"},
        {itmDatabases->menuAction(), "database"},
        {itmDbConnect, "connect_sql"},
        {mnuConfig->menuAction(), "config"},
        {itmEncoding->menuAction(), "encoding"},
        {itmLanguage->menuAction(), "language"},
        {itmColors, "colors"},
        {itmJava, "java"},
        {itmcppconf, "cpp"},
        {itmOptions, "options"},
        {mnuHelp->menuAction(), "help"},
        {itmAbout, "about"},
    };
    // The table holds QObject pointers, so the compiler cannot check this cast: each entry must be
    // a QAction, and a menu has to be listed by its menuAction().
    for (const auto &c : captions)
        static_cast<QAction *>(c.item)->setText(Translate(QString::fromLatin1(c.key)));
    // Alt and a letter opens a menu, as everywhere, where the translation names no letter.
    const QList<QAction *> menus = menuBar()->actions();
    QStringList titles;
    for (const QAction *menu : menus)
        titles << menu->text();
    // The titles go in as one list and come back by position, so AddMnemonics has to return as
    // many as it was given, in the same order.
    titles = AddMnemonics(titles);
    for (qsizetype i = 0; i < menus.size(); ++i)
        menus[i]->setText(titles[i]);
    const struct {
        QAction *button;
        const char *key;
    } hints[] = {
        {BtnNew, "new"},        {BtnOpen, "open"},
        {BtnSave, "save"},      {BtnSaveAll, "save_all"},
        {BtnSaveAs, "save_as"}, {BtnCompile, "compile"},
        {BtnRun, "run"},        {BtnBrowser, "open_inbrowser"},
        {AddTab, "add_tab"},    {RmvTab, "remove_tab"},
        {BtnClose, "close"},    {BtnCloseCompiler, "close_kill"},
    };
    for (const auto &h : hints) {
        const QString text = Translate(QString::fromLatin1(h.key));
        h.button->setToolTip(text);
        // This button keeps the "X" that createActions gave it and is only given a tool tip.
        if (h.button != BtnCloseCompiler)
            h.button->setText(text);
    }
}

void TMainForm::buildEncodingMenu()
{
    QStringList names = ListEncodings();
    names.removeDuplicates();
    names.sort(Qt::CaseInsensitive);
    const QString current = ReadSetting(QStringLiteral("encoding"));
    auto *group = new QActionGroup(this);
    // The group only joins the items' signals into one. It must not tick by itself, because
    // EncodingClick can refuse a choice and has to put the old tick back.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const QString &name : names) {
        QAction *a = itmEncoding->addAction(name.toUpper());
        a->setCheckable(true);
        // The captions are upper case while the setting may hold any case, so "utf-8" in the
        // settings still ticks UTF-8.
        a->setChecked(name.compare(current, Qt::CaseInsensitive) == 0);
        group->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this,
            [this](QAction *a) { Dialogs::Guard([&] { EncodingClick(a); }); });
}

void TMainForm::EncodingClick(QAction *item)
{
    const QString caption = item->text();
    if (!EncodingRoundTrips(caption)) {
        // Qt has toggled a checkable item before triggered is sent, so flipping it once more
        // brings back the state before the click.
        item->setChecked(!item->isChecked());
        Dialogs::Inform(TranslateFmt(QStringLiteral("encoding_nsupported"), {caption}));
        return;
    }
    // Sets every tick anew instead of only clearing the old one. Clicking the encoding already in
    // use makes Qt untick it, and this ticks it again.
    for (QAction *a : itmEncoding->actions())
        a->setChecked(a == item);
    WriteSetting(QStringLiteral("encoding"), caption);
    m_localFileSystem->Encoding = caption;
    // A local workspace restored from a URL can have its own TFilePlugin, separate from
    // m_localFileSystem, so each one is told. Other kinds of file system keep the encoding they
    // have.
    for (TFileTreeFrame *w : std::as_const(m_workspaces))
        if (dynamic_cast<TFilePlugin *>(w->FileSystem))
            w->FileSystem->Encoding = caption;
}

void TMainForm::buildLanguageMenu()
{
    const QString current = ReadSetting(QStringLiteral("language"));
    auto *group = new QActionGroup(this);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const QString &name : ListLanguages()) {
        QAction *a = itmLanguage->addAction(name);
        a->setCheckable(true);
        a->setChecked(name == current);
        group->addAction(a);
    }
    connect(group, &QActionGroup::triggered, this,
            [this](QAction *a) { Dialogs::Guard([&] { LanguageClick(a); }); });
}

void TMainForm::LanguageClick(QAction *item)
{
    // Qt has already flipped the tick, so its opposite is the state before the click. It is put
    // back first: answering No, or a language that fails to load, then needs no further undoing,
    // and the ticks move only after LoadLanguage succeeded.
    const bool wasChecked = !item->isChecked();
    item->setChecked(wasChecked);
    if (Dialogs::Ask(Translate(QStringLiteral("ask_change_language")),
                     QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    if (!LoadLanguage(item->text()))
        return;
    for (QAction *a : itmLanguage->actions())
        a->setChecked(a == item);
}

// The two settings are parallel lists matched by position: word i of "urls" belongs to folder i of
// "tabs". saveWorkspaces writes them in the same order. A position past the end of the URLs yields
// an empty string from value() and no failed access.
void TMainForm::restoreWorkspaces()
{
    const QStringList tabs =
        ReadSetting(QStringLiteral("tabs")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QString urls = ReadSetting(QStringLiteral("urls"));
    const QStringList urlWords = urls.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (int i = 0; i < tabs.size(); ++i) {
        // A missing URL word is an empty URL: the local disk.
        TFileSystemPlugin *fs = urls.isEmpty()
                                    ? m_localFileSystem->AddRef()
                                    : TFsOpenDialogForm::PluginFromURL(urlWords.value(i));
        AddWorkspace(fs, tabs[i]);
    }
}

void TMainForm::saveWorkspaces(bool showErrors)
{
    // Set before anything is written, so the destructor does not try again even when a write
    // fails. The failure has been reported by then.
    m_settingsSaved = true;
    QStringList tabs, urls;
    for (TFileTreeFrame *w : std::as_const(m_workspaces)) {
        tabs << w->RootPath;
        urls << (w->FileSystem ? w->FileSystem->GetURL() : QString());
    }
    // One try covers the three settings: the first that cannot be written skips the rest, and the
    // user sees one message instead of three.
    try {
        WriteSetting(QStringLiteral("main_spl"), QString::number(spl->sizes().value(0)));
        WriteSetting(QStringLiteral("tabs"), tabs.join(QLatin1Char(';')));
        WriteSetting(QStringLiteral("urls"), urls.join(QLatin1Char(';')));
    } catch (const VelmoraError &e) {
        if (showErrors)
            Dialogs::ShowError(e.message());
        else
            std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
    }
}

// Hands the caller's reference on fs to the panel, so callers pass one they own, as with AddRef()
// for the local disk. The tab and the entry in m_workspaces are both appended, which keeps their
// indexes equal; CurrentFolder and RmvTabClick rely on that.
void TMainForm::AddWorkspace(TFileSystemPlugin *fs, const QString &rootFolder)
{
    auto *panel = new TFileTreeFrame(Trees);
    panel->SetFileSystem(fs, rootFolder);
    // The C/C++ menu of the tree builds through the tool chain.
    panel->MakeRunner = [](const QString &folder, const QString &target, TFileSystemPlugin *fs) {
        RunMake(folder, target, fs, false);
    };
    panel->MakefileWriter = WriteWorkspaceMakefile;
    panel->ArchiveBuilder = BuildArchive;
    panel->MavenRunner = RunMaven;
    connect(panel, &TFileTreeFrame::RootRenamed, this, [this, panel](const QString &root) {
        // Looked up each time the signal comes, because removing a workspace to the left shifts
        // the index the panel had when it was added.
        const int index = m_workspaces.indexOf(panel);
        if (index < 0)
            return;
        QString caption = ExtractFileName(root);
        Trees->setTabText(index, AsShown(caption.isEmpty() ? root : caption));
        Trees->setTabToolTip(index, root);
    });
    // A root that has no name part is shown with its whole path, so that the tab never has an
    // empty caption. RootRenamed above follows the same rule.
    QString caption = ExtractFileName(rootFolder);
    if (caption.isEmpty())
        caption = rootFolder;
    const int image = fs == m_localFileSystem || dynamic_cast<TFilePlugin *>(fs)
                          ? Img::LocalDisk
                          : Img::OtherFileSystem;
    int index = Trees->addTab(panel, icon16(image), AsShown(caption));
    Trees->setTabToolTip(index, rootFolder);
    m_workspaces.append(panel);
}

QString TMainForm::CurrentFolder() const
{
    int i = Trees->currentIndex();
    return i >= 0 && i < m_workspaces.size() ? m_workspaces[i]->RootPath : QString();
}

// The pointer is borrowed: no reference is added, so whoever keeps it must call AddRef. Without a
// current workspace the local disk stands in, and dialogs thus have a place to start from.
TFileSystemPlugin *TMainForm::CurrentFileSystem() const
{
    int i = Trees->currentIndex();
    return i >= 0 && i < m_workspaces.size() ? m_workspaces[i]->FileSystem : m_localFileSystem;
}

int TMainForm::ActiveIndex() const { return Files->currentIndex(); }

bool TMainForm::IsActivePage(const TEditorBaseFrame *page) const
{
    int i = ActiveIndex();
    return i >= 1 && i < m_pages.size() && m_pages[i] == page;
}

// Takes over one reference on fs whatever happens: the new page holds it, or it is released before
// the return or throw. Returns the page, or null when the window is ending or the user declined a
// question. A file that is open already is brought to the front. The steps are check, lock,
// create, load, and each failure undoes the ones before it.
TEditorBaseFrame *TMainForm::OpenPage(TFileSystemPlugin *fs, const QString &fileName,
                                      const TOpenOptions &options)
{
    if (m_ending) {
        fs->Release();
        return nullptr;
    }
    for (int i = 1; i < m_pages.size(); ++i) {
        TEditorBaseFrame *p = m_pages[i];
        if (p->FileSystem != fs)
            continue;
        // The file system decides what counts as the same name: without case sensitivity A.TXT and
        // a.txt are one page, with it they are two.
        const bool same = fs->CaseSensitive
                              ? p->FileName == fileName
                              : p->FileName.compare(fileName, Qt::CaseInsensitive) == 0;
        if (same) {
            // The page found already holds its own reference, so the caller's is surplus.
            fs->Release();
            Files->setCurrentIndex(i);
            return p;
        }
    }

    // A folder, pipe or device is refused before a lock names it as being edited.
    bool gone = false;
    try {
        // True only when recovered text is being opened and its file has disappeared. The check
        // for openable files is then skipped, since there is nothing on disk to check.
        gone = options.KeptText && !fs->Exists(fileName);
        if (!options.Create && !gone)
            fs->CheckOpenable(fileName);
    } catch (...) {
        fs->Release();
        throw;
    }
    const TLockResult lock = takeLock(fileName, fs);
    if (lock == TLockResult::Locked) {
        QString text;
        // An unreadable lock still counts as a lock: the question is asked just the same, only
        // without the details.
        try {
            text = ReadLock(fileName, fs);
        } catch (const VelmoraError &) {
        }
        const QString question = TranslateFmt(QStringLiteral("ask_override_lock"),
                                              {QStringLiteral("\n") + text + QStringLiteral("\n")});
        if (Dialogs::Ask(question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
            // Nothing was opened, so the caller's reference has no holder any more.
            fs->Release();
            return nullptr;
        }
    }
    // The page type follows the extension unless the caller names a kind.
    const QString kind = options.PageKind.isEmpty() ? ExtractFileExt(fileName) : options.PageKind;
    TEditorBaseFrame *page = CreatePage(kind, Files);
    page->SetFileSystem(fs);
    try {
        if (options.Create) {
            if (fs->Exists(fileName)
                && Dialogs::Ask(TranslateFmt(QStringLiteral("ask_overwrite"), {nameOnly(fileName)}),
                                QMessageBox::Yes | QMessageBox::No)
                       != QMessageBox::Yes) {
                fs->AddRef(); // the page's destruction must not take the caller's reference
                delete page;
                // Only a lock taken by this call is removed. One that belongs to somebody else,
                // which the user chose to override, stays when the open comes to nothing.
                if (lock == TLockResult::Taken)
                    releaseLock(fileName, fs);
                fs->Release();
                return nullptr;
            }
            page->NewFile(fileName, options.Param);
            if (options.SaveAfterCreate)
                page->SaveToFile(fileName);
        } else if (gone && page->KeepsOwnRecoveryText()) {
            // An empty file would not load as this page, and the user's file is written on
            // save only.
            page->RestoreRecoveryText(fileName, *options.KeptText);
        } else {
            // LoadFromFile needs a file to read, so an empty one is committed first. restoreCopy
            // then puts the kept text into the editor and marks the page as modified.
            if (gone)
                fs->OpenFile(fileName, TFileSystemPlugin::fmCreate)->Commit();
            page->LoadFromFile(fileName);
        }
    } catch (...) {
        // The lock this open took goes with the failed open: a stale one would warn the
        // next person about an edit that never happened.
        fs->AddRef();
        // The page's destructor gives back the reference it holds. The extra one added just before
        // keeps fs alive for releaseLock, and the Release below drops it.
        delete page;
        if (lock == TLockResult::Taken)
            releaseLock(fileName, fs);
        fs->Release();
        throw;
    }
    // Only a page that loaded completely gets a tab. Its signals are connected here too, so
    // changes made while loading are not taken for edits.
    AddPage(page, fileName);
    rememberRecent(page);
    return page;
}

QStringList TMainForm::settingList(const char *key)
{
    return ReadSetting(QString::fromLatin1(key)).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

void TMainForm::rememberRecent(TEditorBaseFrame *page)
{
    // Only local files: a remote one would need its connection to come back.
    if (page->FileSystem != m_localFileSystem || page->FileName.contains(QLatin1Char(';')))
        return;
    QStringList recent = settingList("recent_files");
    // Removing the name before putting it in front keeps it unique and the newest first: with
    // a;b;c stored, opening c gives c;a;b. After ten names the oldest drops out.
    recent.removeAll(page->FileName);
    recent.prepend(page->FileName);
    while (recent.size() > 10)
        recent.removeLast();
    try {
        WriteSetting(QStringLiteral("recent_files"), recent.join(QLatin1Char(';')));
    } catch (const VelmoraError &) {
        // The list is a convenience: an unwritable settings file was reported at start-up.
    }
}

void TMainForm::buildRecentMenu()
{
    // Clearing the menu deletes its old actions and their connections with them, so nothing piles
    // up from one opening to the next.
    mnuRecent->clear();
    const QStringList recent = settingList("recent_files");
    // The action's text went through AsShown, so the handler keeps the name itself and opens that.
    for (const QString &name : recent)
        connect(mnuRecent->addAction(AsShown(name)), &QAction::triggered, this, [this, name] {
            Dialogs::Guard([&] { OpenPage(m_localFileSystem->AddRef(), name); });
        });
    mnuRecent->setEnabled(!recent.isEmpty());
}

// Adds the page to Files and m_pages at the same index and connects it to the caption, the
// recovery copies, the Edit menu and the debugger. The page must already have its file name and
// file system, which its recovery tracking reads.
void TMainForm::AddPage(TEditorBaseFrame *page, const QString &fileName)
{
    const int index = Files->addTab(page, icon16(GetFileIcon(ExtractFileExt(fileName))),
                                    tabName(fileName));
    Files->setTabToolTip(index, fileName);
    m_pages.append(page);
    connect(page, &TEditorBaseFrame::ModifiedChanged, this, [this, page](bool modified) {
        updateCaption(page);
        if (modified)
            m_recovery->Changed(page);
        else
            m_recovery->Saved(page);
    });
    trackPage(page);
    // The Edit menu's keys (Ctrl+G, Ctrl+/) work only while their actions are enabled.
    if (page->Editor) {
        // Pages in the background also send these signals, for example when text is set by code.
        // Only the active page may decide what the Edit menu offers.
        auto update = [this, page] {
            if (IsActivePage(page))
                updateEditActions();
        };
        connect(page->Editor, &QsciScintilla::selectionChanged, this, update);
        connect(page->Editor, &QsciScintilla::textChanged, this, update);
        // The editor takes Ctrl+/ for itself before any shortcut sees it.
        page->Editor->installEventFilter(this);
    }
    // A running debugger takes breakpoint changes over at once.
    connect(page, &TEditorBaseFrame::BreakpointToggled, this,
            [this, page](const QString &file, int line, bool set) {
                if (m_debugger)
                    m_debugger->PageBreakpointToggled(page, file, line, set);
            });
    Files->setCurrentIndex(index);
    // Typing goes to the page just opened, from the command line too: a window that is not
    // active yet gives it the keys once it is.
    if (page->Editor)
        page->Editor->setFocus();
}

// Asks about unsaved changes and, if free is set, destroys the page. With free false it only asks
// and saves: callers that close several pages go through all the questions first and can still be
// cancelled without having lost a page. Index 0, the blank tab, gives NoPage.
TCloseResult TMainForm::CloseTab(int index, bool free)
{
    if (index <= 0 || index >= m_pages.size())
        return TCloseResult::NoPage;
    TEditorBaseFrame *page = m_pages[index];
    TCloseResult result = TCloseResult::Closed;
    if (page->Modified) {
        auto answer = Dialogs::Ask(
            TranslateFmt(QStringLiteral("ask_filealtered"), {nameOnly(page->FileName)}),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        if (answer == QMessageBox::Yes)
            SavePage(index);
        else if (answer == QMessageBox::No)
            result = TCloseResult::ClosedUnsaved;
        else
            return TCloseResult::Cancelled;
    }
    // The lock goes with the page: while closing the window can still be cancelled (or a save
    // fails and throws out of here), the page stays open and keeps it. So does its copy.
    if (result == TCloseResult::ClosedUnsaved)
        m_closingUnsaved.insert(page);
    if (free)
        ClosePage(page);
    return result;
}

void TMainForm::ClosePage(TEditorBaseFrame *page)
{
    int index = m_pages.indexOf(page);
    if (index <= 0)
        return;
    // The find window keeps a pointer to the editor it searches and has to drop it before the page
    // is deleted.
    if (FormFind)
        FormFind->ForgetEditor(page->Editor);
    releaseLock(page);
    // remove() returns true if the page was in the set, which means the user answered No to
    // saving. One call thus clears the mark and tells the keeper to drop the copy along with the
    // page.
    m_recovery->Forget(page, m_closingUnsaved.remove(page));
    // The entry goes before the tab. removeTab can emit currentChanged, whose handler looks up
    // m_pages by the new tab index and would otherwise meet the page that is leaving.
    m_pages.removeAt(index);
    Files->removeTab(index);
    delete page;
}

// The window is ending: every page lets its lock go, and the local files still open are named
// for the next start (a name with ";" could not be told apart in the setting).
QStringList TMainForm::releasePagesAtEnd()
{
    QStringList open;
    for (int i = 1; i < m_pages.size(); ++i) {
        releaseLock(m_pages[i]);
        if (m_pages[i]->FileSystem == m_localFileSystem
            && !m_pages[i]->FileName.contains(QLatin1Char(';')))
            open << m_pages[i]->FileName;
    }
    // Tells the destructor, which also walks the pages, that their locks are gone.
    m_locksReleased = true;
    return open;
}

void TMainForm::releaseLock(TEditorBaseFrame *page)
{
    if (page->FileSystem)
        releaseLock(page->FileName, page->FileSystem);
}

// Does not throw a VelmoraError: a lock that cannot be removed must not stop a page from closing.
// The recovery keeper is told in either case. The file system must still be alive, so callers
// release it afterwards.
void TMainForm::releaseLock(const QString &fileName, TFileSystemPlugin *fs)
{
    if (fileName.isEmpty())
        return;
    try {
        RemoveLock(fileName, fs);
    } catch (const VelmoraError &) {
        // A lock on a file system that went away: nothing left to release.
    }
    m_recovery->LockReleased(fs->GetURL(), fileName);
}

TLockResult TMainForm::takeLock(const QString &fileName, TFileSystemPlugin *fs)
{
    QByteArray text;
    const TLockResult result = TryLock(fileName, fs, &text);
    // Only locks of this run are recorded, with their exact text. The next start hands the
    // keeper's store to RemoveStaleLocks, which clears what a run left behind, so a foreign lock
    // must never be noted here.
    if (result == TLockResult::Taken)
        m_recovery->LockTaken(fs->GetURL(), fileName, text);
    return result;
}

void TMainForm::SavePage(int index)
{
    if (index <= 0 || index >= m_pages.size())
        return;
    m_pages[index]->Save();
    Files->setTabText(index, tabName(m_pages[index]->FileName));
}

void TMainForm::itmSaveClick()
{
    int i = ActiveIndex();
    if (i < 1)
        return;
    m_pages[i]->Save();
    m_buildPanelClosed = false;
    Files->setTabText(i, tabName(m_pages[i]->FileName));
}

// Goes through the pages in tab order without looking at Modified. A save that fails throws out of
// the loop, so the pages after it are not saved, and a compile or run that began with this call
// does not start.
void TMainForm::BtnSaveAllClick()
{
    for (int i = 1; i < m_pages.size(); ++i)
        m_pages[i]->Save();
}

// Moves the page to the chosen file system, saves it under the new name and only then exchanges
// the locks, so a failed save leaves the page with its old name, file system and lock.
void TMainForm::itmSaveAsClick()
{
    int i = ActiveIndex();
    if (i < 1)
        return;
    TFileSystemPlugin *fs = nullptr;
    QString name;
    // The dialog asks before an existing file is overwritten.
    if (!TFsOpenDialogForm::Execute(TFsChoice::SaveFile, CurrentFileSystem(), CurrentFolder(), fs,
                                    name, this))
        return;
    TEditorBaseFrame *page = m_pages[i];
    TFileSystemPlugin *oldFs = page->FileSystem;
    const QString oldName = page->FileName;
    oldFs->AddRef(); // kept until the old name's lock is gone
    if (fs == oldFs)
        fs->Release(); // the page holds one already
    page->SetFileSystem(fs);
    try {
        page->SaveToFile(name);
    } catch (...) {
        // The page stays what it was: a later Save must not write the old name on the new
        // file system.
        if (page->FileSystem != oldFs)
            page->SetFileSystem(oldFs->AddRef());
        // Drops the reference added above. SetFileSystem was given one of its own when the page
        // went back to the old file system.
        oldFs->Release();
        throw;
    }
    // The page now edits the new file: it holds that lock and frees the old name's.
    if (!oldName.isEmpty() && (oldFs != fs || oldName != name)) {
        // Reached only if the place really changed; saving over the same file keeps the lock it
        // has. The old lock goes through oldFs, which is why that was kept alive until now.
        releaseLock(oldName, oldFs);
        takeLock(name, fs);
    }
    oldFs->Release();
    rememberRecent(page);
    Files->setTabText(i, tabName(name));
    Files->setTabIcon(i, icon16(GetFileIcon(ExtractFileExt(name))));
    Files->setTabToolTip(i, name);
}

void TMainForm::itmNewClick()
{
    TTemplatesForm templates(this);
    // The form lives on the stack and stays valid after exec, because CreateProject below works
    // from what was chosen in it.
    if (templates.exec() != QDialog::Accepted)
        return;
    TFileSystemPlugin *fs = nullptr;
    QString folder;
    if (!TFsOpenDialogForm::Execute(TFsChoice::Folder, CurrentFileSystem(), CurrentFolder(), fs,
                                    folder, this))
        return;
    bool created = false;
    // The dialog returned a reference on fs that belongs to this method until AddWorkspace takes
    // it, so both ways out before that release it.
    try {
        created = templates.CreateProject(fs, folder);
    } catch (...) {
        fs->Release();
        throw;
    }
    // Declined over existing files: nothing was copied, so there is no new project to show.
    if (!created) {
        fs->Release();
        return;
    }
    AddWorkspace(fs, folder);
    Trees->setCurrentIndex(Trees->count() - 1);
}

void TMainForm::itmOpenClick()
{
    TFileSystemPlugin *fs = nullptr;
    QString name;
    // The reference the dialog returns passes to OpenPage, which releases it on each path that
    // makes no page.
    if (TFsOpenDialogForm::Execute(TFsChoice::OpenFile, CurrentFileSystem(), CurrentFolder(), fs,
                                   name, this))
        OpenPage(fs, name);
}

void TMainForm::BtnCloseClick()
{
    int i = ActiveIndex();
    if (i >= 1)
        CloseTab(i, true);
}

void TMainForm::RemoveCleanupPath(const QString &path)
{
    DeleteTree(m_localFileSystem, path, QFileInfo(path).isDir());
}

TDebugOutput *TMainForm::DebugOutput() { return m_debugOutput.get(); }

void TMainForm::RunInBuildPanel(const QString &commandLine, const QString &folder,
                                bool messageJumps, const QStringList &environment,
                                std::function<void(TCompilerFrame *)> onFinished, bool jumpReadOnly)
{
    ShowBuildPanel(true);
    BuildPanel()->RunCommand(commandLine, folder, messageJumps, environment, std::move(onFinished),
                             jumpReadOnly);
}

// Runs the command in the panel and removes its temporary files exactly once: when the run
// finishes, when starting it throws, or when RunCommand returns without having started anything.
void TMainForm::ExecuteCommand(const TCommand &command)
{
    ShowBuildPanel(true);
    // A copy, because the finish callback runs long after the caller's command object may be gone.
    const QString cleanup = command.CleanupPath;
    QString line = command.Lines.join(QLatin1Char(' '));
    // The command is one line, so breaks inside its parts become blanks: "gcc a.c\n" and "-o a"
    // give "gcc a.c  -o a", with one blank from the break and one from the join.
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The counter tells whether a run began. If it has not moved after RunCommand, the finish
    // callback will not come and the cleanup is done here.
    const int runsBefore = BuildPanel()->StartedRuns();
    try {
        BuildPanel()->RunCommand(
            line, command.Folder, command.MessageJumps, command.Environment,
            [this, cleanup](TCompilerFrame *) {
                if (!cleanup.isEmpty())
                    RemoveCleanupPath(cleanup);
            },
            command.JumpReadOnly);
    } catch (...) {
        // A command that never ran leaves nothing staged behind.
        if (!cleanup.isEmpty())
            RemoveCleanupPath(cleanup);
        throw;
    }
    if (BuildPanel()->StartedRuns() == runsBefore && !cleanup.isEmpty())
        RemoveCleanupPath(cleanup);
}

void TMainForm::BtnCompileClick()
{
    int i = ActiveIndex();
    if (i < 1)
        return;
    // Every page is saved, not just this one, since the build reads the files on disk and may
    // include others that are open.
    BtnSaveAllClick();
    m_pages[i]->Compile();
}

void TMainForm::BtnRunClick()
{
    int i = ActiveIndex();
    if (i < 1)
        return;
    TEditorBaseFrame *page = m_pages[i];
    BtnSaveAllClick();
    // Must be read before Compile, as it is compared afterwards to find out whether Compile
    // started a run in the panel.
    const int runsBefore = BuildPanel()->StartedRuns();
    page->Compile();
    // A page whose Compile starts nothing in the panel (its checker works in the background)
    // must not inherit the status of an earlier build.
    if (BuildPanel()->StartedRuns() == runsBefore) {
        page->Run();
        return;
    }
    // Run follows the build's end, if it succeeded and the page is still there.
    QPointer<TEditorBaseFrame> target(page);
    // The handler has to disconnect itself, but its connection is known only after connect
    // returns. The shared pointer is captured empty and filled by the assignment.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(BuildPanel(), &TCompilerFrame::RunFinished, this,
                          [target, connection](int exitStatus) {
                              // Comes before Run on purpose: the program may run in the same panel
                              // and end with RunFinished too, which would start it again and
                              // again.
                              QObject::disconnect(*connection);
                              if (exitStatus == 0 && target)
                                  Dialogs::Guard([&] { target->Run(); });
                          });
}

void TMainForm::BtnBrowserClick()
{
    int i = ActiveIndex();
    if (i < 1)
        return;
    // One browser process is kept at a time. An earlier one still running is ended before its
    // object is deleted, and the destructor deletes the last one.
    if (m_browser && m_browser->running())
        m_browser->terminate();
    delete m_browser;
    m_browser = new TProcess;
    const QString navigator = ReadSetting(QStringLiteral("default_navigator"));
    m_browser->setProgram(navigator);
    m_browser->setArguments({m_pages[i]->GetBrowserFileName()});
    // An empty setting is caught before start is tried and gives the same message as a program
    // that cannot be started.
    if (navigator.isEmpty() || !m_browser->start())
        Dialogs::ShowError(TranslateFmt(QStringLiteral("navigator_nfound"), {navigator}));
}

// Unlike BtnBrowserClick this starts the browser detached: it is not remembered and outlives the
// window. False means that no browser is set or that it did not start; reporting it is left to the
// caller.
bool TMainForm::StartBrowser(const QString &address)
{
    const QString navigator = ReadSetting(QStringLiteral("default_navigator"));
    QString error;
    // The address is one argument of its own: nothing in it can change the command.
    return !navigator.isEmpty() && TProcess::startDetached(navigator, {address}, &error);
}

void TMainForm::AddTabClick()
{
    TFileSystemPlugin *fs = nullptr;
    QString folder;
    if (!TFsOpenDialogForm::Execute(TFsChoice::Folder, CurrentFileSystem(), CurrentFolder(), fs,
                                    folder, this))
        return;
    AddWorkspace(fs, folder);
    Trees->setCurrentIndex(Trees->count() - 1);
}

// Removes the current workspace, but never the last one. Pages on the window's local file system
// stay open; those on another file system are closed along with it.
void TMainForm::RmvTabClick()
{
    if (Trees->count() <= 1)
        return;
    if (Dialogs::Ask(Translate(QStringLiteral("ask_removetab")), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const int index = Trees->currentIndex();
    TFileTreeFrame *panel = m_workspaces[index];
    TFileSystemPlugin *fs = panel->FileSystem;
    if (fs != m_localFileSystem) {
        // Works in two passes. The first asks about each page without closing any, so the indexes
        // stay valid and Cancel leaves everything open. The second closes by pointer, because
        // every closed page shifts the indexes behind it.
        QList<TEditorBaseFrame *> closing;
        m_closingUnsaved.clear();
        for (int i = 1; i < m_pages.size(); ++i) {
            if (m_pages[i]->FileSystem != fs)
                continue;
            if (CloseTab(i, false) == TCloseResult::Cancelled) {
                m_closingUnsaved.clear();
                return;
            }
            closing << m_pages[i];
        }
        for (TEditorBaseFrame *p : closing)
            ClosePage(p);
    }
    Trees->removeTab(index);
    m_workspaces.removeAt(index);
    delete panel;
}

void TMainForm::BtnCloseCompilerClick()
{
    // Tests the member, since calling BuildPanel() would create the panel just to hide it.
    if (m_buildPanel)
        m_buildPanel->StopProcess();
    m_buildPanelClosed = true;
    ShowBuildPanel(false);
}

// The panel is shown and hidden by its share of the splitter. Showing gives it 200 pixels; in a
// splitter only 150 high the pages ask for 1 instead of -50, as a negative size makes no sense.
void TMainForm::ShowBuildPanel(bool show)
{
    const int total = SplInternal->height();
    if (show) {
        SplInternal->setSizes({std::max(1, total - 200), 200});
        m_buildPanelClosed = false;
    } else {
        SplInternal->setSizes({total, 0});
    }
}

void TMainForm::SetSyntaxText(const QString &text)
{
    // An empty text means there is nothing to show, so it does not cause the panel to be built. If
    // the panel exists it must still get it, to clear the earlier message.
    if (m_buildPanel || !text.isEmpty())
        BuildPanel()->SetSyntaxText(text);
}

TDebuggerBaseFrame *TMainForm::ActiveDebugger() const { return m_debugger.data(); }

// Makes a frame the active debugger, or none when it is null. A frame that is replaced is only
// taken out of the tool bar, not deleted.
void TMainForm::SetDebugger(TDebuggerBaseFrame *frame)
{
    if (m_debugger && m_debugger != frame) {
        PnlDbg->layout()->removeWidget(m_debugger);
        m_debugger->setParent(nullptr);
    }
    m_debugger = frame;
    if (frame) {
        // Changing the parent hides a widget in Qt, so show() has to follow.
        frame->setParent(PnlDbg);
        PnlDbg->layout()->addWidget(frame);
        frame->show();
        // The debugger's own windows (the watches) take the Run menu's keys as well.
        for (QWidget *w : frame->findChildren<QWidget *>())
            if (w->isWindow())
                w->addActions(mnuRun->actions());
    }
}

// Only one debugger can be active, so a second request is ignored, as is a language other than
// these two. Java programs are started without the given arguments.
void TMainForm::DebugProgram(const QString &language, const QString &program, const QString &folder,
                             const QStringList &arguments)
{
    if (m_debugger)
        return;
    if (language == QLatin1String("cpp"))
        TGdbDebuggerFrame::DebugCppProgram(program, folder, arguments, DebugOutput());
    else if (language == QLatin1String("java"))
        TJavaDebuggerFrame::DebugJavaProgram(program, folder, DebugOutput());
}

// Reaches the pages open at the time of the call; one opened later has its own state.
void TMainForm::SetPagesReadOnly(bool readOnly)
{
    for (int i = 1; i < m_pages.size(); ++i)
        if (m_pages[i]->Editor)
            m_pages[i]->Editor->setReadOnly(readOnly);
}

void TMainForm::debuggerCommand(TDebugCommand command, bool onlyWhenEnabled)
{
    if (m_debugger)
        m_debugger->Command(command, onlyWhenEnabled);
}

void TMainForm::TimerTimer()
{
    for (int i = 1; i < m_pages.size(); ++i) {
        TEditorBaseFrame *page = m_pages[i];
        // Each page has its own Guard, so a failing one does not keep the others from refreshing
        // their marks.
        Dialogs::Guard([page] { page->UpdateMarks(); });
    }
}

void TMainForm::updateCaption(TEditorBaseFrame *page)
{
    // Found by pointer, since tabs move up when others close. A page that is no longer listed is
    // ignored.
    const int index = m_pages.indexOf(page);
    if (index < 1)
        return;
    const QString name = tabName(page->FileName);
    Files->setTabText(index, page->Modified ? name + QStringLiteral(" *") : name);
}

// Puts the question for every page but destroys none. When it returns true, m_closingUnsaved holds
// the pages whose changes the user gave up, and closeEvent then drops their recovery copies.
bool TMainForm::FormCloseQuery()
{
    m_closingUnsaved.clear();
    for (int i = 1; i < m_pages.size(); ++i)
        if (CloseTab(i, false) == TCloseResult::Cancelled) {
            // Kept open, the pages keep their copies, also those the user had let go.
            m_closingUnsaved.clear();
            return false;
        }
    return true;
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // Ending without questions has done what closing does.
    if (m_ending) {
        event->accept();
        return;
    }
    // A save that fails throws out of the query: the window and the page stay open.
    bool ok = false;
    // ok becomes true only if the query ran to its end. If a save throws, Guard ends the lambda
    // early and the close is refused like a cancelled one.
    Dialogs::Guard([&] { ok = FormCloseQuery(); });
    if (!ok) {
        m_closingUnsaved.clear();
        event->ignore();
        return;
    }
    for (TEditorBaseFrame *page : std::as_const(m_closingUnsaved))
        m_recovery->Forget(page, true);
    m_closingUnsaved.clear();
    // Has to run while the pages still exist, since it collects their names; the destructor
    // deletes them later. A failure to store the names is reported but does not stop the window
    // from closing.
    const QStringList open = releasePagesAtEnd();
    Dialogs::Guard(
        [&] { WriteSetting(QStringLiteral("open_pages"), open.join(QLatin1Char(';'))); });
    saveWorkspaces();
    event->accept();
}

TCodeEditor *TMainForm::activeEditor() const
{
    const int i = ActiveIndex();
    // The upper bound matters as well: Files gets its first tab before the constructor has put
    // anything into m_pages.
    return i >= 1 && i < m_pages.size() ? m_pages[i]->Editor : nullptr;
}

// Also decides which keys work, because a disabled action ignores its shortcut. It therefore has
// to run after every change of tab, selection or text, not only when the menu opens.
void TMainForm::updateEditActions()
{
    TCodeEditor *editor = activeEditor();
    const bool writable = editor && !editor->isReadOnly();
    const bool selected = editor && editor->hasSelectedText();
    itmUndo->setEnabled(writable && editor->isUndoAvailable());
    itmRedo->setEnabled(writable && editor->isRedoAvailable());
    itmCut->setEnabled(writable && selected);
    itmCopy->setEnabled(selected);
    itmPaste->setEnabled(writable);
    itmDelete->setEnabled(writable && selected);
    itmSelectAll->setEnabled(editor != nullptr);
    itmGoToLine->setEnabled(editor != nullptr);
    // If writable is true there is an active page with an editor, so the index is valid here. The
    // && keeps m_pages from being read otherwise.
    itmToggleComment->setEnabled(
        writable && !LineCommentFor(m_pages[ActiveIndex()]->FileName).Prefix.isEmpty());
}

void TMainForm::goToLine()
{
    TCodeEditor *editor = activeEditor();
    if (!editor)
        return;
    QString value = QString::number(editor->caretLine());
    if (!Dialogs::InputQuery(Translate(QStringLiteral("go_to_line")), value))
        return;
    bool ok = false;
    const int line = value.trimmed().toInt(&ok);
    if (!ok || line < 1)
        return;
    // A number past the end goes to the last line: 500 in a file of 120 lines gives 120. Input
    // that is no number, or is below 1, was dropped above.
    const int target = std::min(line, editor->lines());
    editor->setCaret(target, 1);
    editor->ensureLineVisible(target - 1);
    editor->setFocus();
}

// Toggles the line comment on the selected lines, or on the caret's line when nothing is selected.
// The editor's positions count lines from 0 while lineText counts from 1, hence the + 1 in the
// calls below.
void TMainForm::toggleComment()
{
    TCodeEditor *editor = activeEditor();
    if (!editor || editor->isReadOnly())
        return;
    const TLineComment comment = LineCommentFor(m_pages[ActiveIndex()]->FileName);
    if (comment.Prefix.isEmpty())
        return;
    int fromLine, fromIndex, toLine, toIndex;
    if (editor->hasSelectedText()) {
        editor->getSelection(&fromLine, &fromIndex, &toLine, &toIndex);
        if (toIndex == 0 && toLine > fromLine)
            --toLine; // a selection ending at a line's start leaves that line alone
    } else {
        editor->getCursorPosition(&fromLine, &fromIndex);
        toLine = fromLine;
    }
    QStringList lines;
    for (int l = fromLine; l <= toLine; ++l)
        lines << editor->lineText(l + 1);
    // The result is read by position below, so it must hold one string for each line given.
    const QStringList changed = ToggleLineComments(lines, comment);
    // Groups the replacements, so that one undo takes back the whole toggle.
    editor->beginUndoAction();
    for (int l = fromLine; l <= toLine; ++l) {
        const QString old = lines[l - fromLine];
        if (old == changed[l - fromLine])
            continue;
        // Selecting the line's full length and replacing it changes the text in place. Lines that
        // stay the same are skipped and cause no edit.
        editor->setSelection(l, 0, l, int(old.size()));
        editor->replaceSelectedText(changed[l - fromLine]);
    }
    editor->endUndoAction();
    // Selects the toggled lines as a whole, so pressing the key again works on the same ones. The
    // last line is read again, because its length has changed.
    editor->setSelection(fromLine, 0, toLine, int(editor->lineText(toLine + 1).size()));
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    // Qt first asks with ShortcutOverride whether the widget wants the key, and accepting makes it
    // arrive as a KeyPress instead of a shortcut. Both are taken from the editor, but only the
    // KeyPress triggers the action, so one stroke toggles once.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)
        && qobject_cast<TCodeEditor *>(watched)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Slash && key->modifiers() == Qt::ControlModifier) {
            if (event->type() == QEvent::KeyPress && itmToggleComment->isEnabled())
                itmToggleComment->trigger();
            event->accept();
            return true;
        }
    }
    if (watched == Files->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::MiddleButton) {
            const int index = Files->tabBar()->tabAt(mouse->position().toPoint());
            // tabAt gives -1 beside the tabs and 0 for the blank one; neither closes anything. The
            // release is swallowed in any case.
            if (index >= 1)
                Dialogs::Guard([&] { CloseTab(index, true); });
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    // One local file among the dragged items is enough to accept the drag; dropEvent then skips
    // whatever does not fit.
    for (const QUrl &url : event->mimeData()->urls())
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
}

void TMainForm::dropEvent(QDropEvent *event)
{
    // Files dropped from the desktop open as pages; folders are left to the tree.
    for (const QUrl &url : event->mimeData()->urls()) {
        const QString file = url.toLocalFile();
        // toLocalFile is empty for an address that is not a local file.
        if (file.isEmpty() || QFileInfo(file).isDir())
            continue;
        Dialogs::Guard([&] { OpenPage(m_localFileSystem->AddRef(), file); });
    }
    event->acceptProposedAction();
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Resizing the main window hides the build panel; ShowBuildPanel brings it back.
    if (isVisible())
        ShowBuildPanel(false);
}

void TMainForm::showEvent(QShowEvent *event) { QMainWindow::showEvent(event); }

// Gives the recovery keeper two functions for the page: where it lives and what it holds. A page
// with its own recovery text supplies that, others give their editor's text, and a page with
// neither is not tracked. Both functions use the page pointer, so Forget must be called before the
// page is deleted.
void TMainForm::trackPage(TEditorBaseFrame *page)
{
    // A function and not a fixed value, because Save As can change the name, the file system and
    // the encoding while the page is tracked.
    const auto place = [page] {
        TFileSystemPlugin *fs = page->FileSystem;
        return TPagePlace{fs ? fs->GetURL() : QString(), page->FileName,
                          fs ? fs->Encoding : QString()};
    };
    if (page->KeepsOwnRecoveryText()) {
        m_recovery->Track(page, place, [page] { return page->RecoveryText(); });
        connect(page, &TEditorBaseFrame::ContentChanged, this, [this, page] {
            if (page->Modified)
                m_recovery->Changed(page);
        });
        return;
    }
    if (!page->Editor)
        return;
    m_recovery->Track(page, place, [page] {
        // The document's own UTF-8 bytes: copying them costs a fraction of building the
        // text as a QString and encoding it again.
        TCodeEditor *editor = page->Editor;
        if (!editor->isUtf8())
            return editor->text().toUtf8();
        // The length counts bytes, not characters, which is what the copy below needs: "é" counts
        // as 2 in UTF-8.
        const auto length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        const auto *bytes = reinterpret_cast<const char *>(static_cast<intptr_t>(
            editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER)));
        // This constructor copies the bytes at once. That is necessary, because the pointer
        // belongs to the editor and is valid only until the document changes.
        return QByteArray(bytes, qsizetype(length));
    });
    // Complements the ModifiedChanged handler in AddPage: further typing in a page that is already
    // modified is noticed here. The test for Modified leaves out text set while a file loads.
    connect(page->Editor, &QsciScintilla::textChanged, this, [this, page] {
        if (page->Modified)
            m_recovery->Changed(page);
    });
}

// Ends the session when nobody can be asked. Unsaved edits go into recovery copies, the locks are
// released and the settings written, with failures sent to the error stream. Afterwards closeEvent
// accepts at once and OpenPage refuses new pages.
void TMainForm::EndWithoutQuestions()
{
    if (m_ending)
        return;
    // Set before all else, since a write that fails further down would otherwise open a dialog.
    m_ending = true;
    Timer->stop();
    const auto complain = [](const QString &message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    };
    // The copies come first: they hold the user's edits, while a lost setting costs only
    // convenience.
    for (const QString &failure : m_recovery->WriteNow())
        complain(failure);
    const QStringList open = releasePagesAtEnd();
    try {
        WriteSetting(QStringLiteral("open_pages"), open.join(QLatin1Char(';')));
    } catch (const VelmoraError &e) {
        complain(e.message());
    }
    saveWorkspaces(false);
    // Waits at the end for copies still being written, so that the process does not finish before
    // they are on disk.
    m_recovery->WaitForWrites();
}

// Offers the copies an earlier run left behind. A copy is removed only when the user discards it
// or its text turns out to be in the file already; cancelling the dialog keeps them all for the
// next start.
void TMainForm::OfferRecovery()
{
    if (m_ending)
        return;
    if (!m_recovery->Usable()) {
        Dialogs::ShowError(TranslateOr("recovery_folder_failed",
                                       "The recovery folder cannot be used: %s",
                                       {m_recovery->FolderError()}));
        return;
    }
    QStringList problems = m_recoveryProblems;
    m_recoveryProblems.clear();
    const QList<TRecoveryCopy> copies = OrphanCopies(m_recovery->Store(), &problems);
    // Files the folder should not hold are left alone; a line says so for whoever looks.
    for (const QString &problem : std::as_const(problems))
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    if (copies.isEmpty())
        return;
    QList<TRecoveryOffer> offers;
    for (const TRecoveryCopy &copy : copies) {
        // The offers are built in the order of the copies, and the choices are matched to them by
        // position further down.
        TRecoveryOffer offer{copy.Info.FileName, copy.Info.Time, copy.TextSize, QString()};
        // Only the local disk is looked at: another file system may need a connection.
        if (copy.Info.Url.isEmpty() || copy.Info.Url.startsWith(QLatin1String("file://"))) {
            const QFileInfo file(copy.Info.FileName);
            // The user is warned if the file is gone, or if its time or size differs from what was
            // recorded with the copy. A negative DiskTime means none was recorded, so no change
            // can be claimed.
            if (!file.exists())
                offer.Note = TranslateOr("recovery_gone",
                                         "The file no longer exists; restoring opens the kept "
                                         "text, which reaches the disk when you save.");
            else if (copy.Info.DiskTime >= 0
                     && (file.lastModified().toMSecsSinceEpoch() != copy.Info.DiskTime
                         || file.size() != copy.Info.DiskSize))
                offer.Note = TranslateOr("recovery_changed",
                                         "The file changed on disk since these edits began.");
        }
        offers << offer;
    }
    QList<TRecoveryChoice> choices;
    if (!TRecoveryDialog::Execute(offers, choices, this))
        return;
    // Bounded by both lists, so a copy without an answer is left alone, as is one whose choice is
    // neither of the two below. Each restore has its own Guard and one failure does not end the
    // loop.
    for (int i = 0; i < copies.size() && i < choices.size(); ++i) {
        if (choices[i] == TRecoveryChoice::Restore)
            Dialogs::Guard([&] { restoreCopy(copies[i]); });
        else if (choices[i] == TRecoveryChoice::Discard)
            TRecoveryStore::Remove(copies[i].Path);
    }
}

void TMainForm::restoreCopy(const TRecoveryCopy &copy)
{
    const QString text = TRecoveryStore::ReadCopyText(copy.Path);
    const QByteArray bytes = text.toUtf8();
    TOpenOptions options;
    // Tells OpenPage that this is a recovery, which lets it go on when the file no longer exists.
    options.KeptText = bytes;
    TEditorBaseFrame *page = nullptr;
    try {
        page = OpenPage(TFsOpenDialogForm::PluginFromURL(copy.Info.Url), copy.Info.FileName,
                        options);
        // Not opened (the lock question was answered No): the copy stays for the next start.
        if (page && page->KeepsOwnRecoveryText()) {
            // A page made from the kept text is modified; an unmodified one shows its file.
            const bool same = page->RecoveryText() == bytes;
            // The file already holds the kept text, so nothing was lost and the copy can go.
            if (same && !page->Modified) {
                TRecoveryStore::Remove(copy.Path);
                return;
            }
            if (!same)
                page->RestoreRecoveryText(copy.Info.FileName, bytes);
            // The copy is handed to the keeper and not deleted: until the page is saved it is the
            // only record of these edits on disk.
            m_recovery->Adopt(page, copy.Path);
            return;
        }
    } catch (const VelmoraError &e) {
        // Wraps the error so the message names the file, which matters when several copies are
        // restored in a row. The copy has not been touched at this point.
        throw VelmoraError(TranslateOr("recovery_restore_failed",
                                       "The unsaved edits of %s could not be restored; their "
                                       "copy is kept for the next start: %s",
                                       {copy.Info.FileName, e.message()}));
    }
    if (!page || !page->Editor)
        return;
    if (page->Editor->text() == text) {
        TRecoveryStore::Remove(copy.Path);
        return;
    }
    // The text replaces what was loaded from the file, and the page is marked as modified, so
    // closing it asks about saving. The file itself changes only when the user saves.
    page->Editor->setText(text);
    page->SetModified(true);
    m_recovery->Adopt(page, copy.Path);
}
