// The C/C++ editor page.
#include "editors/CppEditor.h"
#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "core/settings.h"
#include "core/translate.h"
#include "toolchain/cppbuild.h"
#include "toolchain/makefilegen.h"
#include "editors/codeeditor.h"
#include "editors/cppscanner.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexercpp.h>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

// Ties a C/C++ text editor to the shared page frame: menu snippet, gutter breakpoints, declaration
// browser, file handling and make. User actions arrive as signals connected in the constructor and
// end in helpers the page shares with other editors. FileName names the file on disk that Save,
// Compile, Run and SendBreakpoints work with; loading and saving set it, NewFile empties it. The
// page is listed in CppPages from construction to destruction.
TCppEditorFrame::TCppEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    BuildCodePage(PnlTop, BtnCode, LblPrefix, EditorWidget, LblLine, QStringLiteral("1:1"));

    EditorWidget->setHighlighter(THighlighter::Cpp);
    // The cast is unchecked, so the C++ highlighter has to be selected first; the current lexer is
    // then a QsciLexerCPP.
    auto *cpp = static_cast<QsciLexerCPP *>(EditorWidget->lexer());
    // Preprocessor lines are green.
    cpp->setColor(QColor(0, 128, 0), QsciLexerCPP::PreProcessor);
    ApplyAttributeSettings(EditorWidget, int(THighlighter::Cpp));

    Popup = new QMenu(this);
    QAction *tryCatch = Popup->addAction(Translate(QStringLiteral("code_cpp_try_catch")));
    tryCatch->setObjectName(QStringLiteral("mnuTryCatch"));
    connect(tryCatch, &QAction::triggered, this, &TCppEditorFrame::mnuTryCatchClick);
    UseContextMenu(Popup);
    connect(EditorWidget, &TCodeEditor::gutterClicked, this,
            [this](int line, Qt::KeyboardModifiers) { EditorGutterClick(line); });
    connect(BtnCode, &QPushButton::clicked, this, &TCppEditorFrame::CbxCodeDropDown);

    CppPages().append(this);
}

TCppEditorFrame::~TCppEditorFrame()
{
    ForgetBreakpoints();
    // The list holds bare pointers; without this it would keep one to a destroyed page.
    CppPages().removeAll(this);
}

void TCppEditorFrame::SetEventComponent(QObject *component)
{
    TEditorBaseFrame::SetEventComponent(component);
    ShowBrowserMode(PnlTop, LblPrefix, BtnCode, 27);
}

void TCppEditorFrame::SetEventName(const QString &name)
{
    TEditorBaseFrame::SetEventName(name);
    ShowEventFrame(LblPrefix, LblLine);
}

void TCppEditorFrame::EditorCaretMoved()
{
    // While an event is edited, LblLine belongs to ShowEventFrame, and a caret position would
    // overwrite its text.
    if (!EventComponent)
        LblLine->setText(EditorWidget->caretLabel(QStringLiteral(":")));
}

void TCppEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    const QStringList words = ExtractFileName(fileName).split(QLatin1Char('.'));
    if (words.size() >= 2) {
        // The guard is made from the first two dot-separated parts: "point.hpp" gives "point" and
        // "hpp", so the text starts with #ifndef __POINT__.
        const QString second = words[1].toLower();
        if (second == QLatin1String("h") || second == QLatin1String("hh")
            || second == QLatin1String("hpp")) {
            const QString name = words[0].toUpper();
            EditorWidget->setText(QStringLiteral("#ifndef __") + name
                                  + QStringLiteral("__\n#define __") + name
                                  + QStringLiteral("__\n\n\n\n#endif"));
        } else {
            EditorWidget->setText(QString());
        }
    }
    SetModified(false);
    // The proposed name is used only for the template. The page counts as unnamed until it is
    // loaded or saved under a name.
    FileName.clear();
}

void TCppEditorFrame::LoadFromFile(const QString &fileName)
{
    const QString text = LoadTextFile(FileSystem, fileName);
    EditorWidget->setText(text);
    SetModified(false);
    FileName = fileName;
}

void TCppEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, EditorWidget->text());
    EditorWidget->markSaved();
    SetModified(false);
    // Set after the write, so saving under another name moves the page to that file. Save passes
    // FileName itself, which leaves it unchanged.
    FileName = fileName;
}

void TCppEditorFrame::Save() { SaveToFile(FileName); }

void TCppEditorFrame::Compile()
{
    if (onLocalDisk())
        RunMake(FileName, QStringLiteral("all"), FileSystem, false);
}

void TCppEditorFrame::Run()
{
    if (onLocalDisk())
        RunCppProgram(FileName, FindMakefileFolder(FileName, FileSystem), FileSystem);
}

void TCppEditorFrame::SendBreakpoints(TBreakpointSink *debugger, int lineOffset)
{
    for (const TGutterMark &m : EditorWidget->marks())
        debugger->AddBreakpoint(FileName, m.line + lineOffset, QString());
}

void TCppEditorFrame::EditorGutterClick(int line) { ToggleBreakpoint(line); }

void TCppEditorFrame::CbxCodeDropDown() { ShowCodeBrowser(BtnCode, false, ScanCppDeclarations); }

void TCppEditorFrame::mnuTryCatchClick()
{
    InsertAtCaretLine(QStringLiteral("\ttry {\n\t\n\t} catch( ) {\n\t\n\t}\n"));
}

QList<TEditorBaseFrame *> &CppPages()
{
    // Created on the first call, so it exists before the first page adds itself. Callers get the
    // list itself and not a copy.
    static QList<TEditorBaseFrame *> pages;
    return pages;
}
