// The editor page contract and the extension tables.
#include "editors/editorbase.h"
#include "gui/dmIcons.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/filetypes.h"
#include "toolchain/syntaxhighlighter.h"
#include "core/translate.h"
#include "editors/codeeditor.h"
#include "editors/CppEditor.h"
#include "editors/FrmCodePopup.h"
#include "editors/HTMLEditor.h"
#include "editors/JavaEditor.h"
#include "editors/TextEditor.h"
#include "files/FileSystem.h"
#include "gui/workbench.h"

#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Key-up and click in the editor: the status line follows the caret, and Enter's key-up runs
// the automatic indentation after the editor has made the new line.
class TEditorEvents : public QObject {
public:
    // The editor becomes this object's parent, so Qt deletes the filter together with the editor
    // and nobody else has to own it.
    TEditorEvents(TCodeEditor *editor, std::function<void()> caretMoved)
        : QObject(editor), m_editor(editor), m_caretMoved(std::move(caretMoved))
    {
    }
    // Events also come while the editor is being destroyed, when it is no TCodeEditor any
    // more: it is only looked at for the two events below.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        TCodeEditor *editor = m_editor;
        // The filter sits on the editor and on its viewport. Key releases count only from the
        // editor itself, while a mouse release counts from either, since clicks in the text arrive
        // at the viewport.
        if (event->type() == QEvent::KeyRelease && watched == editor) {
            auto *key = static_cast<QKeyEvent *>(event);
            // A held Enter key can report repeated releases. Those are passed over, so the
            // indentation runs for the real release; a read-only editor is left untouched.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && !key->isAutoRepeat() && !editor->isReadOnly())
                editor->autoIndentAfterEnter();
            m_caretMoved();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_caretMoved();
        }
        // False lets the event go on to the editor, so the filter watches and swallows nothing.
        return false;
    }

private:
    TCodeEditor *m_editor;
    std::function<void()> m_caretMoved;
};
} // namespace

TEditorBaseFrame::TEditorBaseFrame(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
}

TEditorBaseFrame::~TEditorBaseFrame()
{
    // The checker outlives the page, so the file's marks are cleared from it here. The Release
    // below gives back the one reference the page holds.
    if (Syntax)
        Syntax->ClearMarks(FileName);
    if (FileSystem)
        FileSystem->Release();
}

void TEditorBaseFrame::SetEventComponent(QObject *component) { EventComponent = component; }

// The body replaces the editor's whole text, but only when Editor and EventForm are already set. A
// caller that sets them later gets the name stored and no text loaded.
void TEditorBaseFrame::SetEventName(const QString &name)
{
    EventName = name;
    if (Editor && EventForm)
        Editor->setText(EventForm->EventBody(name));
}

void TEditorBaseFrame::SetFileSystem(TFileSystemPlugin *fs)
{
    if (fs == FileSystem)
        return;
    if (FileSystem)
        FileSystem->Release();
    // No reference is added here: the one the caller held now belongs to the page, and the next
    // different file system or the destructor releases it. Null leaves the page without a file
    // system.
    FileSystem = fs;
}

// The panel and the message text belong to the workbench and are shared by the pages, so a page
// that is not the active one leaves before touching them or its gutter.
void TEditorBaseFrame::UpdateMarks()
{
    TWorkbench *workbench = Workbench();
    if (!workbench || !workbench->IsActivePage(this))
        return;
    QString messages;
    // Counts removed marks as well as added ones, so the viewport is repainted even when the last
    // error has just gone. Breakpoint images are not in the removal list and stay.
    bool changed = false;
    if (Editor)
        changed = Editor->removeMarksWithImages({Img::Error, Img::Warning}) > 0;
    bool reported = false;
    TBaseSyntax *own = CheckerForExtension(ExtractFileExt(FileName));
    // Check is called on each checker, because a report from any of them may open the build panel.
    // Marks and messages are taken only from the checker that belongs to this file's extension.
    for (TBaseSyntax *checker : Checkers()) {
        if (checker->Check())
            reported = true;
        if (!Editor || checker != own)
            continue;
        for (int i = 0; i < checker->MarkCount(); ++i) {
            const TMark &m = checker->MarkAt(i);
            // Marks for other files get no gutter image here, but their messages still join the
            // text below.
            if (m.IsFor(FileName)) {
                Editor->addMark(m.Line, m.Kind == 1 ? Img::Warning : Img::Error);
                changed = true;
            }
            messages += m.Message + QStringLiteral("\r\n");
        }
    }
    // A build panel the user has closed stays closed, whatever the checkers report.
    if (reported && !workbench->BuildPanelClosed())
        workbench->ShowBuildPanel(true);
    // Set even when the text is empty, which clears the messages of the check before.
    workbench->SetSyntaxText(messages);
    if (changed && Editor)
        Editor->viewport()->update();
}

void TEditorBaseFrame::SendBreakpoints(TBreakpointSink *, int) {}

// Adds spaces until they are at least as wide as the editor's margins. With a gutter of 40 pixels
// and a space 4 pixels wide, the lead-in grows from 2 to 10 spaces. Without an editor the gutter
// is 0 and the two spaces remain.
QString TEditorBaseFrame::EventLeadIn(const QFont &labelFont, const QString &text) const
{
    const QFontMetrics fm(labelFont);
    int gutter = 0;
    if (Editor)
        for (int m = 0; m < 5; ++m)
            gutter += Editor->marginWidth(m);
    QString pad = QStringLiteral("  ");
    // The limit of 200 characters ends the loop when a font gives spaces little or no width.
    while (fm.horizontalAdvance(pad) < gutter && pad.size() < 200)
        pad += QLatin1Char(' ');
    return pad + text;
}

void TEditorBaseFrame::QueueCheck()
{
    if (Syntax && onLocalDisk())
        Syntax->AddFile(FileName);
}

bool TEditorBaseFrame::onLocalDisk() const
{
    // Compares the objects themselves, not their kind: the page must hold the very file system the
    // workbench calls local. The cast brings both pointers to the same base type first.
    return FileSystem && Workbench()
           && FileSystem == static_cast<TFileSystemPlugin *>(Workbench()->LocalFileSystem());
}

QStringList TEditorBaseFrame::GetVariables()
{
    // The name is cut at its first dot, not its last: "Main.test.java" gives "Main", and a name
    // that starts with a dot gives an empty value. Without a file system the encoding value is
    // empty too.
    QString name = ExtractFileName(FileName);
    int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return {QStringLiteral("encoding=") + (FileSystem ? FileSystem->Encoding : QString()),
            QStringLiteral("filename=") + name};
}

QString TEditorBaseFrame::GetBrowserFileName() { return FileName; }

TStatusStrip::TStatusStrip(QLabel *label, QWidget *parent)
    : QWidget(parent), m_label(label), m_height(label->sizeHint().height())
{
    label->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// A width of 0 keeps a long status text from asking the page for more room.
QSize TStatusStrip::sizeHint() const { return {0, m_height}; }

QSize TStatusStrip::minimumSizeHint() const { return sizeHint(); }

bool TStatusStrip::event(QEvent *event)
{
    // Qt sends this event to the parent when a child's size request changes. It is answered here
    // and not handed to QWidget, so only the updateGeometry call below carries a change further
    // up.
    if (event->type() != QEvent::LayoutRequest)
        return QWidget::event(event);
    // A new font may change the height; new text alone changes nothing here.
    const int height = m_label->sizeHint().height();
    if (height != m_height) {
        m_height = height;
        updateGeometry();
    }
    return true;
}

// The strip has no layout of its own, so the label must be fitted to it by hand on each resize.
void TStatusStrip::resizeEvent(QResizeEvent *) { m_label->setGeometry(rect()); }

void TEditorBaseFrame::ShowEventFrame(QLabel *header, QLabel *footer)
{
    QString prefix, postfix;
    // EventName and FileName must be current before this runs, since the generated code is built
    // from the name and from the lines of GetVariables.
    if (EventForm && EventForm->EventFrame(EventName, GetVariables(), prefix, postfix)) {
        header->setText(EventLeadIn(header->font(), prefix));
        footer->setText(EventLeadIn(header->font(), postfix));
    } else {
        header->clear();
        footer->clear();
    }
}

void TEditorBaseFrame::AttachEditor(TCodeEditor *editor, QLabel *statusLabel)
{
    Editor = editor;
    m_status = statusLabel;
    connect(editor, &QsciScintilla::textChanged, this, &TEditorBaseFrame::EditorChanged);
    // Undoing back to the saved text is no change any more.
    connect(editor, &QsciScintilla::modificationChanged, this, &TEditorBaseFrame::SetModified);
    connect(editor, &QsciScintilla::cursorPositionChanged, this,
            &TEditorBaseFrame::EditorCaretMoved);
    // One filter object serves both widgets. It covers clicks and key-ups that the cursor signal
    // above may not report, and reaches the page's virtual method, so a page that overrides
    // EditorCaretMoved is called as well.
    auto *events = new TEditorEvents(editor, [this] { EditorCaretMoved(); });
    editor->installEventFilter(events);
    editor->viewport()->installEventFilter(events);
}

// Installs the page's layout, so it is meant to run once for a page. The pointers are handed back
// through the reference parameters, and the widgets are children of the page, which deletes them
// with itself.
void TEditorBaseFrame::BuildCodePage(QFrame *&top, QPushButton *&browser, QLabel *&header,
                                     TCodeEditor *&editor, QLabel *&status,
                                     const QString &statusText)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    top = new QFrame(this);
    top->setFixedHeight(26);
    auto *topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    browser = new QPushButton(Translate(QStringLiteral("code_browser")), top);
    QFont bold = browser->font();
    bold.setBold(true);
    browser->setFont(bold);
    browser->setStyleSheet(QStringLiteral("color: blue"));
    header = new QLabel(top);
    header->setFont(bold);
    header->hide();
    topLayout->addWidget(browser);
    topLayout->addWidget(header);

    editor = new TCodeEditor(this);
    status = new QLabel(statusText, this);
    status->setFont(bold);
    layout->addWidget(top);
    layout->addWidget(editor, 1);
    // The strip takes the label over as its child, so the label itself is not in the page's
    // layout.
    layout->addWidget(new TStatusStrip(status, this));
    AttachEditor(editor, status);
}

void TEditorBaseFrame::ShowBrowserMode(QFrame *top, QLabel *header, QPushButton *browser,
                                       int codeHeight)
{
    const bool event = EventComponent != nullptr;
    // The event mode needs room for the button and the header under it, the code mode for the
    // button alone.
    top->setFixedHeight(event ? 50 : codeHeight);
    header->setVisible(event);
    browser->setText(
        Translate(event ? QStringLiteral("event_browser") : QStringLiteral("code_browser")));
}

// Editor must be set before. The menu is captured as a plain pointer and not owned, so it has to
// live as long as the editor can ask for it.
void TEditorBaseFrame::UseContextMenu(QMenu *menu)
{
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint &pos) { menu->popup(Editor->mapToGlobal(pos)); });
}

void TEditorBaseFrame::ToggleBreakpoint(int line)
{
    const QList<int> here = Editor->marksAt(line);
    if (!here.isEmpty()) {
        // The list is a copy taken before the loop, so removing marks does not disturb the walk.
        for (int id : here)
            Editor->removeMark(id);
        emit BreakpointToggled(FileName, line, false);
        return;
    }
    Editor->addMark(line, Img::Breakpoint);
    emit BreakpointToggled(FileName, line, true);
}

// Only the signal goes out; the marks stay in the gutter.
void TEditorBaseFrame::ForgetBreakpoints()
{
    for (const TGutterMark &m : Editor->marks())
        emit BreakpointToggled(FileName, m.line, false);
}

void TEditorBaseFrame::ShowCodeBrowser(QPushButton *button, bool docComments,
                                       QList<TCodeMark> (*scan)(const QString &text))
{
    // The text is read once and given to both the popup and the scanner, so the offsets in the
    // elements fit the text the popup cuts them from.
    const QString text = Editor->text();
    auto *popup = new TPopupForm;
    popup->Prepare(text, Editor, docComments, TPopupForm::CaretOffsetOf(Editor));
    popup->AddElements(scan(text));
    popup->Place(button);
    popup->exec();
}

void TEditorBaseFrame::InsertAtCaretLine(const QString &text)
{
    const int line = Editor->caretLine();
    Editor->beginUndoAction();
    // The caret line counts from 1 and insertAt from 0, hence the subtraction. Column 0 puts the
    // text before the line's indentation.
    Editor->insertAt(text, line - 1, 0);
    Editor->endUndoAction();
    SetModified(true);
}

void TEditorBaseFrame::EditorChanged()
{
    // An undo back to the save point reports a change too; Scintilla's own flag is already
    // right then (QsciScintilla::isModified follows only later).
    if (!Editor || Editor->SendScintilla(QsciScintillaBase::SCI_GETMODIFY))
        SetModified(true);
}

// Moving the save point makes the editor send modificationChanged, which comes back into this
// method with false. That inner call finds the save point reached, stores the flag and emits
// ModifiedChanged; the outer call then sees equal values and stops, so the signal goes out once.
void TEditorBaseFrame::SetModified(bool modified)
{
    // Saved or loaded: the editor's save point moves here.
    if (!modified && Editor && Editor->SendScintilla(QsciScintillaBase::SCI_GETMODIFY))
        Editor->setModified(false);
    if (modified)
        emit ContentChanged();
    if (Modified == modified)
        return;
    // Stored before the signal, so a receiver that reads Modified sees the new value.
    Modified = modified;
    emit ModifiedChanged(modified);
}

void TEditorBaseFrame::EditorCaretMoved()
{
    if (m_status && Editor)
        m_status->setText(Editor->caretLabel());
}

void ApplyAttributeSettings(TCodeEditor *editor, int highlighter)
{
    const auto h = THighlighter(highlighter);
    for (TAttrRole role : {TAttrRole::String, TAttrRole::Keyword, TAttrRole::Comment,
                           TAttrRole::Tag, TAttrRole::Script})
        editor->applyAttr(h, role, ReadSetting(TCodeEditor::AttrSettingKey(role)));
}

TPageKind PageKindForExtension(const QString &extension)
{
    const TFileKind &kind = FileKinds().ForExtension(
        QString::fromUtf8(Platform::ToSystemCodePage(extension)));
    // An add-on goes before the page name: a kind that has both opens as Addon. A page name
    // missing from the table gives Text.
    if (!kind.Addon.isEmpty())
        return TPageKind::Addon;
    static const QHash<QString, TPageKind> pages{{"java", TPageKind::Java},
                                                 {"web", TPageKind::Web},
                                                 {"cpp", TPageKind::Cpp},
                                                 {"form", TPageKind::Form}};
    return pages.value(kind.Page, TPageKind::Text);
}

namespace {
// The table is created on first use, so a page class may register while static objects are still
// being set up, in whatever order that happens.
QHash<int, TPageFactory> &pageFactories()
{
    static QHash<int, TPageFactory> factories;
    return factories;
}
} // namespace

// A second registration for the same kind replaces the first.
void SetPageFactory(TPageKind kind, TPageFactory factory) { pageFactories()[int(kind)] = factory; }

TEditorBaseFrame *CreatePage(const QString &extension, QWidget *owner)
{
    const TPageKind kind = PageKindForExtension(extension);
    // A registered factory is asked before the built-in classes, so it can also replace the page
    // for Web, Cpp or Java. A kind without an entry yields null here and falls through to the
    // switch.
    if (TPageFactory factory = pageFactories().value(int(kind)))
        return factory(owner);
    switch (kind) {
    case TPageKind::Web:
        return new THTMLEditorFrame(owner);
    case TPageKind::Cpp:
        return new TCppEditorFrame(owner);
    case TPageKind::Java:
        return new TJavaEditorFrame(owner);
    // A form page opens as text until its page class is registered.
    case TPageKind::Addon:
    case TPageKind::Form:
    case TPageKind::Text:
        break;
    }
    return new TTextEditorFrame(owner);
}

int GetFileIcon(const QString &extension)
{
    // The extension is converted just as in PageKindForExtension, so icon and page are looked up
    // under the same key.
    return FileKindIcon(QString::fromUtf8(Platform::ToSystemCodePage(extension)));
}
