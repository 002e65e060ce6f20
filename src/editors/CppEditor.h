// The C/C++ editor page: C/C++ highlighter, code browser, gutter breakpoints, try/catch
// snippet, header-guard template; and the C/C++ build routines (make, run under gdb).
#pragma once
#include "editors/editorbase.h"

class QLabel;
class QMenu;
class QPushButton;
class QFrame;

class TCppEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    explicit TCppEditorFrame(QWidget *parent = nullptr);
    ~TCppEditorFrame() override;

    void SetEventComponent(QObject *component) override;
    void SetEventName(const QString &name) override;
    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;
    void Compile() override;
    void Run() override;
    void SendBreakpoints(TDebuggerBaseFrame *debugger, int lineOffset) override;

    // Handlers.
    void EditorGutterClick(int line);
    void CbxCodeDropDown();
    void mnuTryCatchClick();

    QFrame *PnlTop;
    QPushButton *BtnCode;
    QLabel *LblPrefix;
    TCodeEditor *EditorWidget;
    QLabel *LblLine;
    QMenu *Popup;

protected:
    void EditorCaretMoved() override;
};

// Runs make with Target for a folder or file (the workspace's Makefile first) in the build
// panel. Raises VelmoraError when make cannot start.
void RunMake(const QString &folder, const QString &target, TFileSystemPlugin *fs,
             bool jumpReadOnly);
// Starts the program of the workspace's Makefile under gdb (asks for it when none is named).
void RunCppProgram(const QString &fileName, const QString &folder, TFileSystemPlugin *fs);
