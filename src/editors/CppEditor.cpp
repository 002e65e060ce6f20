// The C/C++ editor page.
#include "editors/CppEditor.h"
#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"
#include "toolchain/cppbuild.h"
#include "toolchain/makefilegen.h"
#include "editors/FrmCodePopup.h"
#include "editors/codeeditor.h"
#include "editors/cppscanner.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexercpp.h>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

TCppEditorFrame::TCppEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PnlTop = new QFrame(this);
    PnlTop->setFixedHeight(26);
    auto *top = new QVBoxLayout(PnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    BtnCode = new QPushButton(Translate(QStringLiteral("code_browser")), PnlTop);
    QFont bold = BtnCode->font();
    bold.setBold(true);
    BtnCode->setFont(bold);
    BtnCode->setStyleSheet(QStringLiteral("color: blue"));
    LblPrefix = new QLabel(PnlTop);
    LblPrefix->setFont(bold);
    LblPrefix->hide();
    top->addWidget(BtnCode);
    top->addWidget(LblPrefix);

    EditorWidget = new TCodeEditor(this);
    LblLine = new QLabel(QStringLiteral("1:1"), this);
    LblLine->setFont(bold);
    layout->addWidget(PnlTop);
    layout->addWidget(EditorWidget, 1);
    layout->addWidget(new TStatusStrip(LblLine, this));
    AttachEditor(EditorWidget, LblLine);

    EditorWidget->setHighlighter(THighlighter::Cpp);
    auto *cpp = static_cast<QsciLexerCPP *>(EditorWidget->lexer());
    // Preprocessor lines are green.
    cpp->setColor(QColor(0, 128, 0), QsciLexerCPP::PreProcessor);
    ApplyAttributeSettings(EditorWidget, int(THighlighter::Cpp));

    Popup = new QMenu(this);
    QAction *tryCatch = Popup->addAction(Translate(QStringLiteral("code_cpp_try_catch")));
    tryCatch->setObjectName(QStringLiteral("mnuTryCatch"));
    connect(tryCatch, &QAction::triggered, this, &TCppEditorFrame::mnuTryCatchClick);
    EditorWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EditorWidget, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { Popup->popup(EditorWidget->mapToGlobal(pos)); });
    connect(EditorWidget, &TCodeEditor::gutterClicked, this,
            [this](int line, Qt::KeyboardModifiers) { EditorGutterClick(line); });
    connect(BtnCode, &QPushButton::clicked, this, &TCppEditorFrame::CbxCodeDropDown);

    CppPages().append(this);
}

TCppEditorFrame::~TCppEditorFrame()
{
    // A debugger that runs forgets the breakpoints of a page that goes.
    for (const TGutterMark &m : EditorWidget->marks())
        emit BreakpointToggled(FileName, m.line, false);
    CppPages().removeAll(this);
}

void TCppEditorFrame::SetEventComponent(QObject *component)
{
    TEditorBaseFrame::SetEventComponent(component);
    const bool event = component != nullptr;
    PnlTop->setFixedHeight(event ? 50 : 27);
    LblPrefix->setVisible(event);
    BtnCode->setText(
        Translate(event ? QStringLiteral("event_browser") : QStringLiteral("code_browser")));
}

void TCppEditorFrame::SetEventName(const QString &name)
{
    TEditorBaseFrame::SetEventName(name);
    ShowEventFrame(LblPrefix, LblLine);
}

void TCppEditorFrame::EditorCaretMoved()
{
    if (!EventComponent)
        LblLine->setText(EditorWidget->caretLabel(QStringLiteral(":")));
}

void TCppEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    const QStringList words = ExtractFileName(fileName).split(QLatin1Char('.'));
    if (words.size() >= 2) {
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

void TCppEditorFrame::EditorGutterClick(int line)
{
    const QList<int> here = EditorWidget->marksAt(line);
    if (!here.isEmpty()) {
        for (int id : here)
            EditorWidget->removeMark(id);
        emit BreakpointToggled(FileName, line, false);
        return;
    }
    EditorWidget->addMark(line, Img::Breakpoint);
    emit BreakpointToggled(FileName, line, true);
}

void TCppEditorFrame::CbxCodeDropDown()
{
    const QString text = EditorWidget->text();
    auto *popup = new TPopupForm;
    popup->Prepare(text, EditorWidget, false, TPopupForm::CaretOffsetOf(EditorWidget));
    popup->AddElements(ScanCppDeclarations(text));
    popup->Place(BtnCode);
    popup->exec();
}

void TCppEditorFrame::mnuTryCatchClick()
{
    const int line = EditorWidget->caretLine();
    EditorWidget->beginUndoAction();
    EditorWidget->insertAt(QStringLiteral("\ttry {\n\t\n\t} catch( ) {\n\t\n\t}\n"), line - 1, 0);
    EditorWidget->endUndoAction();
    SetModified(true);
}

QList<TEditorBaseFrame *> &CppPages()
{
    static QList<TEditorBaseFrame *> pages;
    return pages;
}
