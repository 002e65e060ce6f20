// The Java editor page.
#include "editors/JavaEditor.h"

#include "core/translate.h"
#include "editors/FrmCodePopup.h"
#include "editors/codeeditor.h"
#include "editors/javascanner.h"
#include "files/FileSystem.h"
#include "gui/workbench.h"
#include "toolchain/javabuild.h"
#include "toolchain/syntaxhighlighter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

// Runs a Java source page: snippets, breakpoints, a declaration browser, name completion and a
// checker. The checker is chosen once in the constructor and files its marks by file name.
// NewFile, LoadFromFile and SaveToFile therefore call clearPreviousMarks while FileName still
// holds the old name, and only then change it; loading and saving queue a new check after that.
// The snippet handlers share insertSnippet, and the page is listed in JavaPages for as long as it
// lives.
TJavaEditorFrame::TJavaEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    // Must run first: the widget members have no initial value, and the lines below use them.
    BuildCodePage(PnlTop, BtnCode, lblPrefix, EditorWidget, Lblbottom, QStringLiteral("1: 1"));
    PnlTop->setObjectName(QStringLiteral("PnlTop"));
    BtnCode->setObjectName(QStringLiteral("BtnCode"));
    lblPrefix->setObjectName(QStringLiteral("lblPrefix"));
    EditorWidget->setObjectName(QStringLiteral("Editor"));
    Lblbottom->setObjectName(QStringLiteral("Lblbottom"));

    // Comments, documentation comments, keywords and strings follow the attribute settings.
    EditorWidget->setHighlighter(THighlighter::Java);
    ApplyAttributeSettings(EditorWidget, int(THighlighter::Java));

    Popup = new QMenu(this);
    // One row per menu entry, in menu order: object name, translation key and handler. A new
    // snippet needs a row here and a method without parameters.
    const struct {
        const char *name;
        const char *key;
        void (TJavaEditorFrame::*handler)();
    } items[] = {
        {"mnuTryCatch", "code_try_catch", &TJavaEditorFrame::mnuTryCatchClick},
        {"mnuTryFinally", "code_try_finally", &TJavaEditorFrame::mnuTryFinallyClick},
        {"mnuMain", "code_java_main", &TJavaEditorFrame::mnuMainClick},
    };
    for (const auto &item : items) {
        QAction *a = Popup->addAction(Translate(QString::fromLatin1(item.key)));
        a->setObjectName(QString::fromLatin1(item.name));
        connect(a, &QAction::triggered, this, item.handler);
    }
    UseContextMenu(Popup);
    connect(EditorWidget, &TCodeEditor::gutterClicked, this,
            [this](int line, Qt::KeyboardModifiers) { EditorGutterClick(line); });
    connect(BtnCode, &QPushButton::clicked, this, &TJavaEditorFrame::CbxCodeDropDown);

    auto *completion = new QAction(this);
    completion->setObjectName(QStringLiteral("Completion"));
    completion->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    // The shortcut works only while the editor itself has the focus. With a window-wide context,
    // several Java pages in one window would make Ctrl+Space ambiguous, and Qt would then trigger
    // none of them.
    completion->setShortcutContext(Qt::WidgetShortcut);
    EditorWidget->addAction(completion);
    connect(completion, &QAction::triggered, this, &TJavaEditorFrame::CompletionCodeCompletion);
    // The list: six lines, matched with case, closed by the characters that end a name.
    EditorWidget->SendScintilla(QsciScintillaBase::SCI_AUTOCSETMAXHEIGHT, 6);
    // The suffix selects the integer overload of SendScintilla; a plain 0 would also convert to a
    // null const char pointer and make the call ambiguous.
    EditorWidget->SendScintilla(QsciScintillaBase::SCI_AUTOCSETIGNORECASE, 0UL);
    EditorWidget->SendScintilla(QsciScintillaBase::SCI_AUTOCSTOPS, "()[].");

    Syntax = CheckerForExtension(QStringLiteral(".java"));
    JavaPages().append(this);
}

TJavaEditorFrame::~TJavaEditorFrame()
{
    ForgetBreakpoints();
    // Needed because the list does not own its pages and would otherwise keep a dangling pointer.
    JavaPages().removeAll(this);
}

void TJavaEditorFrame::SetEventComponent(QObject *component)
{
    TEditorBaseFrame::SetEventComponent(component);
    ShowBrowserMode(PnlTop, lblPrefix, BtnCode, 26);
}

void TJavaEditorFrame::SetEventName(const QString &name)
{
    TEditorBaseFrame::SetEventName(name);
    ShowEventFrame(lblPrefix, Lblbottom);
}

void TJavaEditorFrame::EditorCaretMoved()
{
    // In event mode Lblbottom is in the hands of ShowEventFrame, so caret moves leave it alone.
    if (!EventComponent)
        Lblbottom->setText(EditorWidget->caretLabel());
}

void TJavaEditorFrame::clearPreviousMarks()
{
    // A page without a name has no marks to look up. Call this before FileName changes, or the
    // marks of the old file stay behind.
    if (Syntax && !FileName.isEmpty())
        Syntax->ClearMarks(FileName);
}

void TJavaEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    clearPreviousMarks();
    // Everything up to the first dot of the bare file name becomes the class name: "Account.java"
    // gives "public class Account".
    const QString name = ExtractFileName(fileName).section(QLatin1Char('.'), 0, 0);
    // Text already in the editor is kept, and the class goes below it.
    EditorWidget->setText(EditorWidget->text() + QStringLiteral("\npublic class ") + name
                          + QStringLiteral(" {\n\n}\n"));
    SetModified(false);
    FileName.clear();
}

void TJavaEditorFrame::LoadFromFile(const QString &fileName)
{
    const QString text = LoadTextFile(FileSystem, fileName);
    clearPreviousMarks();
    EditorWidget->setText(text);
    FileName = fileName;
    // Only a file on the local disk brings up the build panel and is checked on loading; others
    // are just shown.
    if (onLocalDisk()) {
        Workbench()->ShowBuildPanel(true);
        QueueCheck();
    }
    SetModified(false);
}

void TJavaEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, EditorWidget->text());
    EditorWidget->markSaved();
    // Takes away the marks of the former name. On a plain Save that is the same file, whose marks
    // the queued check then replaces.
    clearPreviousMarks();
    FileName = fileName;
    QueueCheck();
    SetModified(false);
}

void TJavaEditorFrame::Save() { SaveToFile(FileName); }

void TJavaEditorFrame::Run()
{
    if (onLocalDisk())
        RunJavaProgram(FileName, EditorWidget->text());
}

void TJavaEditorFrame::SendBreakpoints(TBreakpointSink *debugger, int lineOffset)
{
    const QString text = EditorWidget->text();
    for (const TGutterMark &m : EditorWidget->marks())
        debugger->AddBreakpoint(FileName, m.line + lineOffset, text);
}

void TJavaEditorFrame::EditorGutterClick(int line)
{
    // A checker's mark counts as a mark: the click takes it away like a breakpoint.
    ToggleBreakpoint(line);
}

void TJavaEditorFrame::CbxCodeDropDown() { ShowCodeBrowser(BtnCode, true, ScanJavaDeclarations); }

void TJavaEditorFrame::insertSnippet(const QStringList &lines)
{
    // The closing break pushes what follows onto a line of its own: "a" and "b" are inserted as
    // "a\nb\n".
    InsertAtCaretLine(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void TJavaEditorFrame::mnuMainClick()
{
    insertSnippet({QStringLiteral("\tpublic static void main(String []args) {"),
                   QStringLiteral("\t"), QStringLiteral("\t}")});
}

void TJavaEditorFrame::mnuTryCatchClick()
{
    insertSnippet({QStringLiteral("\ttry {"), QStringLiteral("\t"),
                   QStringLiteral("\t} catch(Exception ex) {"), QStringLiteral("\t"),
                   QStringLiteral("\t}")});
}

void TJavaEditorFrame::mnuTryFinallyClick()
{
    insertSnippet({QStringLiteral("\ttry {"), QStringLiteral("\t"), QStringLiteral("\t} finally {"),
                   QStringLiteral("\t"), QStringLiteral("\t}")});
}

void TJavaEditorFrame::CompletionCodeCompletion()
{
    // A chosen item would be written into the text, so a read-only page offers no list.
    if (EditorWidget->isReadOnly())
        return;
    const QString text = EditorWidget->text();
    // The scanner works on a QString, so it needs an offset in characters, while Scintilla counts
    // UTF-8 bytes. After one "é" the byte position is 2 but the offset passed is 1.
    const TJavaCompletion c = JavaCompletionItems(text, TPopupForm::CaretOffsetOf(EditorWidget));
    EditorWidget->showCompletion(c.Items, c.PrefixLength);
}

QList<TEditorBaseFrame *> &JavaPages()
{
    // Built on first use, when a page adds itself or another caller asks, and shared by all
    // callers through the reference.
    static QList<TEditorBaseFrame *> pages;
    return pages;
}
