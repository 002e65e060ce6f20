// The Java editor page: Java highlighter, code browser, snippets, new-class template, gutter
// breakpoints for jdb, background checks by javac; and the list of pages whose breakpoints go
// to the jdb front end.
#pragma once
#include "editors/editorbase.h"

class QLabel;
class QMenu;
class QPushButton;
class QFrame;

class TJavaEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    explicit TJavaEditorFrame(QWidget *parent = nullptr);
    ~TJavaEditorFrame() override;

    void SetEventComponent(QObject *component) override;
    void SetEventName(const QString &name) override;
    // "public class NAME {" with an empty line before and inside it.
    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;
    // Nothing: javac checks the file whenever it is loaded or saved.
    void Compile() override {}
    void Run() override;
    void SendBreakpoints(TBreakpointSink *debugger, int lineOffset) override;

    // Handlers.
    void EditorGutterClick(int line);
    void CbxCodeDropDown();
    void mnuMainClick();
    void mnuTryCatchClick();
    void mnuTryFinallyClick();
    // Ctrl+Space: the page's own identifiers and the Java keywords that fit the word typed.
    void CompletionCodeCompletion();

    QFrame *PnlTop;
    QPushButton *BtnCode;
    QLabel *lblPrefix;
    TCodeEditor *EditorWidget;
    QLabel *Lblbottom;
    QMenu *Popup;

protected:
    void EditorCaretMoved() override;

private:
    // Inserts the lines above the caret's line in one undo step.
    void insertSnippet(const QStringList &lines);
    void clearPreviousMarks();
};

// The pages whose breakpoints go to the jdb front end: the Java pages and the designer pages
// whose forms run as Java; each page adds itself when created and removes itself when
// destroyed.
QList<TEditorBaseFrame *> &JavaPages();
