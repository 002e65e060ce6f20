// The C/C++ editor page: C/C++ highlighter, code browser, gutter breakpoints, try/catch
// snippet, header-guard template; and the list of pages whose breakpoints go to gdb.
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
    void SendBreakpoints(TBreakpointSink *debugger, int lineOffset) override;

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

// The pages whose breakpoints go to the gdb front end: the C/C++ pages and the designer pages
// whose forms run as C++; each page adds itself when created and removes itself when destroyed.
QList<TEditorBaseFrame *> &CppPages();
