// The editor page contract every tab of the file area fulfils, and the tables that map a
// file extension to a page class and to an icon.
#pragma once
#include <QFrame>
#include <QString>
#include <QStringList>
#include <QVariant>

class TFileSystemPlugin;
class TCodeEditor;
class TBaseSyntax;
class QMenu;
class QPushButton;
struct TCodeMark;

// Where the bodies of a designed form's events come from while a page edits one of them.
class TEventSource {
public:
    virtual ~TEventSource() = default;
    virtual QString EventBody(const QString &eventName) const = 0;
    // The code generated before and after the body; false when the form's component kind
    // does not define the event.
    virtual bool EventFrame(const QString &eventName, const QStringList &variables, QString &prefix,
                            QString &postfix) const = 0;
};

// Where a page sends its breakpoints: the debugger that runs.
class TBreakpointSink {
public:
    virtual ~TBreakpointSink() = default;
    virtual void AddBreakpoint(const QString &fileName, int line, const QString &sourceText) = 0;
    virtual void RemoveBreakpoint(const QString &fileName, int line) = 0;
};

// Holds a page's status label. Its text changes with every key, and a label in the page's
// layout would make every parent up to the tab widget lay out again, which repaints the whole
// page; here the label's size requests stop, and only a new height goes further.
class TStatusStrip : public QWidget {
public:
    TStatusStrip(class QLabel *label, QWidget *parent);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(class QResizeEvent *event) override;

private:
    class QLabel *m_label;
    int m_height;
};

class TEditorBaseFrame : public QFrame {
    Q_OBJECT
public:
    explicit TEditorBaseFrame(QWidget *parent = nullptr);
    ~TEditorBaseFrame() override;

    bool Modified = false;
    TFileSystemPlugin *FileSystem = nullptr; // one reference owned
    QString FileName;
    TCodeEditor *Editor = nullptr;
    QObject *EventComponent = nullptr; // set: event-editing mode
    TEventSource *EventForm = nullptr;
    QString EventName;
    TBaseSyntax *Syntax = nullptr;

    virtual void SetEventComponent(QObject *component);
    virtual void SetEventName(const QString &name);
    virtual void NewFile(const QString &fileName, const QVariant &param) = 0;
    virtual void LoadFromFile(const QString &fileName) = 0;
    virtual void SaveToFile(const QString &fileName) = 0;
    virtual void Save() = 0;
    virtual void Compile() {}
    virtual void Run() {}
    virtual void UpdateMarks();
    virtual void SendBreakpoints(TBreakpointSink *debugger, int lineOffset);
    // name=value lines for the code-generation templates.
    virtual QStringList GetVariables();
    virtual QString GetBrowserFileName();

    // Pages whose text is not their editor's (designed forms) keep their recovery copies
    // through these: the text a copy holds, and a kept text taken back as the page of
    // fileName (the page is then modified; a new page needs no file on disk for it). Raises
    // VelmoraError when the text cannot be taken back.
    virtual bool KeepsOwnRecoveryText() const { return false; }
    virtual QByteArray RecoveryText() const { return {}; }
    virtual void RestoreRecoveryText(const QString &, const QByteArray &) {}

    // Sets Modified; ModifiedChanged follows when it changes, ContentChanged on every set.
    void SetModified(bool modified);
    // Takes over the caller's reference; nothing happens when fs is the current one.
    void SetFileSystem(TFileSystemPlugin *fs);

signals:
    // The user set or removed a breakpoint on a line of FileName (1-based); a debugger that
    // runs takes it over at once.
    void BreakpointToggled(const QString &fileName, int line, bool set);
    // Modified went from clear to set or back.
    void ModifiedChanged(bool modified);
    // The page was changed again (also while Modified stays set).
    void ContentChanged();

protected:
    // Text of an event header or footer lined up with the editor's text column: a lead-in of
    // spaces (two at least) as wide as the gutter in the label's font.
    QString EventLeadIn(const QFont &labelFont, const QString &text) const;
    // The current event's generated header and footer in the two labels, lined up with the
    // editor's text; cleared where the form does not define the event.
    void ShowEventFrame(class QLabel *header, class QLabel *footer);
    // Hands the page's file to its checker when it lies on the local disk.
    void QueueCheck();
    // The page's file lies on the workbench's local disk (builds and checks run only there).
    bool onLocalDisk() const;
    // Wires an editor's change, click and key-up events to the page (Modified, status line,
    // automatic indentation on Enter).
    void AttachEditor(TCodeEditor *editor, class QLabel *statusLabel);
    virtual void EditorChanged();
    virtual void EditorCaretMoved();
    class QLabel *m_status = nullptr;

    // The layout of a code page, made and attached: at the top the code browser button over
    // the event header (hidden), then the editor, then the status line with StatusText; the
    // button and both labels in bold.
    void BuildCodePage(QFrame *&top, QPushButton *&browser, class QLabel *&header,
                       TCodeEditor *&editor, class QLabel *&status, const QString &statusText);
    // The top of a code page for the event mode or for the code (CodeHeight high): the
    // header shows in the event mode, and the button then browses events.
    void ShowBrowserMode(QFrame *top, class QLabel *header, QPushButton *browser, int codeHeight);
    // Menu pops up on the editor's context menu.
    void UseContextMenu(QMenu *menu);
    // A gutter click: the line's marks go, or a breakpoint comes; BreakpointToggled tells.
    void ToggleBreakpoint(int line);
    // A debugger that runs forgets the breakpoints of a page that goes.
    void ForgetBreakpoints();
    // The code browser under Button with what Scan finds in the editor's text.
    void ShowCodeBrowser(QPushButton *button, bool docComments,
                         QList<TCodeMark> (*scan)(const QString &text));
    // Text at the start of the caret's line, in one undo step.
    void InsertAtCaretLine(const QString &text);
};

// Applies the five highlighter attribute settings to a highlighter of the editor.
void ApplyAttributeSettings(TCodeEditor *editor, int highlighter);

// The page class for an extension (with dot, any case); the caller places it.
TEditorBaseFrame *CreatePage(const QString &extension, QWidget *owner);
// Icon index in the 16-pixel list for an extension (with dot, any case).
int GetFileIcon(const QString &extension);

// Page kinds the dispatch table can choose.
enum class TPageKind { Addon, Java, Web, Cpp, Form, Text };
TPageKind PageKindForExtension(const QString &extension);
// Page classes that live above this layer register here; a kind without one opens as text.
using TPageFactory = TEditorBaseFrame *(*)(QWidget *owner);
void SetPageFactory(TPageKind kind, TPageFactory factory);
