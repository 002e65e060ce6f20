// The C/C++ editor page and the C/C++ build routines.
#include "editors/CppEditor.h"
#include "app/FormPrincipal.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"
#include "toolchain/makefilegen.h"
#include "debuggers/debuggerbase.h"
#include "debuggers/gdbdebugger.h"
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
    layout->addWidget(LblLine);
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
    if (MainForm)
        if (auto *gdb = qobject_cast<TGdbDebuggerFrame *>(MainForm->Debugger.data()))
            for (const TGutterMark &m : EditorWidget->marks())
                gdb->RemoveBreakpoint(FileName, m.line);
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
    QString prefix, postfix;
    if (EventForm && EventForm->EventFrame(name, GetVariables(), prefix, postfix)) {
        LblPrefix->setText(EventLeadIn(LblPrefix->font(), prefix));
        LblLine->setText(EventLeadIn(LblPrefix->font(), postfix));
    } else {
        LblPrefix->clear();
        LblLine->clear();
    }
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
    Modified = false;
    FileName.clear();
}

void TCppEditorFrame::LoadFromFile(const QString &fileName)
{
    const QString text = LoadTextFile(FileSystem, fileName);
    EditorWidget->setText(text);
    Modified = false;
    FileName = fileName;
}

void TCppEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, EditorWidget->text());
    EditorWidget->markSaved();
    Modified = false;
    FileName = fileName;
}

void TCppEditorFrame::Save() { SaveToFile(FileName); }

void TCppEditorFrame::Compile()
{
    if (MainForm && FileSystem == MainForm->LocalFileSystem)
        RunMake(FileName, QStringLiteral("all"), FileSystem, false);
}

void TCppEditorFrame::Run()
{
    if (MainForm && FileSystem == MainForm->LocalFileSystem)
        RunCppProgram(FileName, FindMakefileFolder(FileName, FileSystem), FileSystem);
}

void TCppEditorFrame::SendBreakpoints(TDebuggerBaseFrame *debugger, int lineOffset)
{
    for (const TGutterMark &m : EditorWidget->marks())
        debugger->AddBreakpoint(FileName, m.line + lineOffset, QString());
}

void TCppEditorFrame::EditorGutterClick(int line)
{
    TGdbDebuggerFrame *gdb = nullptr;
    if (MainForm)
        if (auto *d = qobject_cast<TGdbDebuggerFrame *>(MainForm->Debugger.data())) {
            const Qt::CaseSensitivity cs = FileSystem && !FileSystem->CaseSensitive
                                               ? Qt::CaseInsensitive
                                               : Qt::CaseSensitive;
            if (FileName.startsWith(d->SourceRoot, cs))
                gdb = d;
        }
    const QList<int> here = EditorWidget->marksAt(line);
    if (!here.isEmpty()) {
        for (int id : here)
            EditorWidget->removeMark(id);
        if (gdb)
            gdb->RemoveBreakpoint(FileName, line);
        return;
    }
    EditorWidget->addMark(line, Img::Breakpoint);
    if (gdb)
        gdb->AddBreakpoint(FileName, line, QString());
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
    Modified = true;
}

void RunMake(const QString &folder, const QString &target, TFileSystemPlugin *fs, bool jumpReadOnly)
{
    if (!MainForm)
        return;
    const TMakeCommand cmd = MakeCommand(MainForm->CurrentFolder(), folder, target, fs,
                                         ReadSetting(QStringLiteral("gcc_dir")));
    MainForm->RunInBuildPanel(cmd.CommandLine(), cmd.Folder, true, {}, nullptr,
                              cmd.InWorkspace ? false : jumpReadOnly);
}

void RunCppProgram(const QString &, const QString &folder, TFileSystemPlugin *fs)
{
    if (!MainForm)
        return;
    QString remembered = ReadSetting(QStringLiteral("ask_cpp_executable"));
    const QString workspace = MainForm->CurrentFolder();
    const QString name = ReadExecutableName(JoinPath(workspace, QStringLiteral("Makefile")), fs);
    if (remembered.isEmpty() && name.isEmpty())
        remembered = JoinPath(workspace, DefaultExecutableName());
    QString program;
    if (!name.isEmpty()) {
        program = JoinPath(workspace, name);
    } else {
        program = Dialogs::Choose(0, remembered, Translate(QStringLiteral("ask_executable")));
        if (program.isEmpty())
            return;
    }
    if (MainForm->Debugger)
        return;
    WriteSetting(QStringLiteral("ask_cpp_executable"), program);
    // Creates the tool bar, starts gdb (or wine), collects every C/C++ page's breakpoints
    // and runs the program.
    TGdbDebuggerFrame::DebugCppProgram(program, folder, {}, MainForm->DebugOutput());
}
