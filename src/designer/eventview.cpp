// Event code windows and the code preview.
#include "designer/eventview.h"

#include "core/errors.h"
#include "core/templateexpand.h"
#include "core/translate.h"
#include "designer/formgen.h"
#include "editors/CppEditor.h"
#include "editors/JavaEditor.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"
#include "debuggers/debuggerbase.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Lets the user edit the code of one event of a form component in its own window, and shows
// generated code in a preview. CreateEventRowEditor builds the row with its delete and edit
// buttons, creates a code page for the form's language, ties it to the instance through
// TInstanceEventSource and embeds it in a TEventViewForm. Edits stay in that page until Commit,
// run on closing and on destruction, writes the text and breakpoints back to the designer and
// tells a running debugger. Detach must be called when the designer's data is no longer to be
// touched; after it, Commit does nothing.
QString TInstanceEventSource::EventBody(const QString &eventName) const
{
    return Instance->GetEventCode(eventName);
}

bool TInstanceEventSource::EventFrame(const QString &eventName, const QStringList &variables,
                                      QString &prefix, QString &postfix) const
{
    // An event the component does not know returns false and leaves prefix and postfix as they
    // were.
    const TVisualEvent *e = Instance->Component->FindEvent(eventName);
    if (!e)
        return false;
    try {
        prefix = Expand(Instance, e->Prefix, variables);
        postfix = Expand(Instance, e->Postfix, variables);
    } catch (const VelmoraError &) {
        // Both are reset together, so a failure in the postfix does not leave an expanded prefix
        // beside a raw postfix.
        prefix = e->Prefix;
        postfix = e->Postfix;
    }
    return true;
}

// --- Event window ----------------------------------------------------------------------

TEventViewForm::TEventViewForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("event_editor")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(750, 550);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SetupForm(this);
}

TEventViewForm::~TEventViewForm()
{
    // Must come first, as it needs the page and the source that are torn down afterwards.
    Commit();
    // Another editor may be the designer's current one by now; that one is left alone.
    if (Designer && Designer->Editor == (EventPage ? EventPage->Editor : nullptr))
        Designer->Editor = nullptr;
    // The page holds a plain pointer to Source, which is destroyed only after this body, so the
    // page has to go first.
    delete EventPage;
    EventPage = nullptr;
}

// The list stays the designer's and must not be null. OpenBreakpoints is a copy of it, used by
// Commit to know which breakpoints to take back from the debugger.
void TEventViewForm::SetBreakpoints(TBreakpointList *list)
{
    DesignerBreakpoints = list;
    OpenBreakpoints = *list;
}

void TEventViewForm::Embed(TVisualEditorFrame *designer, TEditorBaseFrame *page)
{
    Designer = designer;
    EventPage = page;
    page->setParent(this);
    layout()->addWidget(page);
}

void TEventViewForm::Commit()
{
    if (!EventPage || !Source)
        return;
    TVisualInstance *instance = Source->Instance;
    const QString event = EventPage->EventName;
    TCodeEditor *editor = EventPage->Editor;
    if (DesignerBreakpoints && editor) {
        DesignerBreakpoints->removeIf([&](const TDesignerBreakpoint &b) {
            return b.Instance == instance && b.Event() == event;
        });
        for (const TGutterMark &m : editor->marks())
            DesignerBreakpoints->append(
                {QString::number(m.line) + QLatin1Char(':') + event, instance});
    }
    // The form is marked as modified only when the text differs, so opening and closing the window
    // leaves its state alone. The text is stored before the form is generated below, so that the
    // positions match the new code.
    if (editor && editor->text() != instance->GetEventCode(event)) {
        instance->SetEventCode(event, editor->text());
        if (Designer)
            Designer->SetModified(true);
    }
    TWorkbench *wb = Workbench();
    if (wb && wb->ActiveDebugger() && Designer && DesignerBreakpoints) {
        try {
            TNameValueTable files;
            TEventPositions positions;
            const QString text = GenerateForm(Designer->Doc, &files, &positions);
            auto each = [&](const TBreakpointList &list, bool add) {
                for (const TDesignerBreakpoint &b : list) {
                    // The lists cover the whole form, and only this window's event is to be
                    // updated in the debugger.
                    if (b.Instance != instance || b.Event() != event)
                        continue;
                    const TEventLocation loc = LocateEventCode(Designer->Doc, instance, event,
                                                               b.Line(), text, files, positions);
                    if (!loc.Found)
                        continue;
                    if (add)
                        wb->ActiveDebugger()->AddBreakpoint(loc.FileName, loc.Line, loc.FileText);
                    else
                        wb->ActiveDebugger()->RemoveBreakpoint(loc.FileName, loc.Line);
                }
            };
            // Removing comes before adding: a breakpoint in both lists is taken out and put back,
            // whereas the other order would lose it.
            each(OpenBreakpoints, false);
            each(*DesignerBreakpoints, true);
        } catch (const VelmoraError &) {
            // A form that does not generate has no lines to break on.
        }
    }
    if (DesignerBreakpoints)
        OpenBreakpoints = *DesignerBreakpoints;
}

void TEventViewForm::Detach()
{
    if (Designer && EventPage && Designer->Editor == EventPage->Editor)
        Designer->Editor = nullptr;
    // The page's pointer is cleared before the source it points to is destroyed.
    if (EventPage)
        EventPage->EventForm = nullptr;
    Source.reset();
    Designer = nullptr;
    DesignerBreakpoints = nullptr;
}

void TEventViewForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // While the window is shown, its editor is the designer's current one; closing() ends that.
    if (Designer && EventPage)
        Designer->Editor = EventPage->Editor;
}

void TEventViewForm::closing()
{
    if (Designer)
        Designer->Editor = nullptr;
    Commit();
}

void TEventViewForm::closeEvent(QCloseEvent *event)
{
    closing();
    event->accept();
}

// Accepting or rejecting the dialog comes through here, and closing the window through closeEvent;
// both have to commit.
void TEventViewForm::done(int result)
{
    closing();
    QDialog::done(result);
}

TEventRowEditor::TEventRowEditor(QWidget *parent) : QWidget(parent)
{
    hide();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    BtnDelete = new QPushButton(QStringLiteral("X"), this);
    BtnDelete->setToolTip(Translate(QStringLiteral("delete")));
    BtnDelete->setFixedWidth(23);
    BtnEdit = new QPushButton(QStringLiteral("..."), this);
    BtnEdit->setToolTip(Translate(QStringLiteral("edit")));
    BtnEdit->setFixedWidth(23);
    row->addWidget(BtnDelete);
    row->addStretch();
    row->addWidget(BtnEdit);
    // A child of the row, so deleting the row destroys the window, whose destructor commits
    // pending edits.
    EventView = new TEventViewForm(this);
}

// eventIndex counts in the Events of the instance's component and must be valid there. The row
// becomes a child of the designer.
TEventRowEditor *CreateEventRowEditor(TVisualEditorFrame *designer, TVisualInstance *root,
                                      TVisualInstance *instance,
                                      std::function<void()> deleteHandler, int eventIndex)
{
    auto *editor = new TEventRowEditor(designer);
    TEventViewForm *view = editor->EventView;
    view->SetBreakpoints(&designer->Breakpoints);
    QString ending = QStringLiteral(".txt");
    try {
        TNameValueTable files;
        GenerateForm(designer->Doc, &files, nullptr);
        // The first generated file decides the page type: its extension is passed to CreatePage.
        if (!files.IsEmpty())
            ending = files.At(0).Value;
    } catch (const VelmoraError &) {
        // A form that does not generate still has its events; they are plain text then.
    }
    TEditorBaseFrame *page = CreatePage(ExtractFileExt(ending), nullptr);
    // The designer answers for the breakpoints of its events.
    JavaPages().removeAll(page);
    CppPages().removeAll(page);
    if (designer->FileSystem)
        page->SetFileSystem(designer->FileSystem->AddRef());
    page->FileName = designer->FileName;
    page->NewFile(ending, 0);
    // Set again so that the page carries the form's file name whatever NewFile leaves there.
    page->FileName = designer->FileName;
    view->Source = std::make_unique<TInstanceEventSource>(&designer->Doc, instance);
    page->EventForm = view->Source.get();
    page->SetEventComponent(designer);
    Q_UNUSED(root);
    view->Embed(designer, page);
    const QString event = instance->Component->Events[eventIndex]->Name;
    page->SetEventName(event);
    if (page->Editor) {
        // The stored breakpoints become gutter marks, which Commit later reads back.
        for (const TDesignerBreakpoint &b : std::as_const(designer->Breakpoints))
            if (b.Instance == instance && b.Event() == event)
                page->Editor->addMark(b.Line(), Img::Breakpoint);
        // Filling in the text and marks is not an edit, so the page starts out as saved and
        // unmodified.
        page->Editor->markSaved();
    }
    page->SetModified(false);
    QObject::connect(editor->BtnEdit, &QPushButton::clicked, view, [view] { view->exec(); });
    QObject::connect(editor->BtnDelete, &QPushButton::clicked, editor,
                     [deleteHandler] { deleteHandler(); });
    return editor;
}

// --- Preview ---------------------------------------------------------------------------

TCodeViewForm::TCodeViewForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("code_preview")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    // The window deletes itself when closed, so it must be created with new and not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(750, 550);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Editor = new TCodeEditor(this);
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    f.setFixedPitch(true);
    f.setStyleStrategy(QFont::NoAntialias);
    Editor->setEditorFont(f);
    Editor->setMarginWidth(0, 57);
    layout->addWidget(Editor);
    SetupForm(this);
}

TCodeViewForm::~TCodeViewForm()
{
    // Editor may use the highlighter of the temporary page and, as a child widget, outlives this
    // body. It is reset before the page is deleted.
    Editor->setLexer(nullptr);
    delete m_tempPage;
}

// Takes over tempPage, which lends its highlighter and is deleted with the window. With a null
// page the text appears without that highlighter. The window is not modal, so the call returns at
// once.
void TCodeViewForm::ShowCode(const QString &text, TEditorBaseFrame *tempPage)
{
    Editor->setText(text);
    m_tempPage = tempPage;
    if (tempPage && tempPage->Editor)
        Editor->setHighlighter(tempPage->Editor->highlighter());
    show();
}
