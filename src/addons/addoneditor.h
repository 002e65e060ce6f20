// The editor page of files that a language add-on claims, and its highlighter: keywords,
// the add-on's comment styles and strings.
#pragma once
#include "editors/editorbase.h"

#include <Qsci/qscilexercustom.h>
#include <QSet>

class QLabel;
class TPrLanguage;

// Comment styles a definition can name in "types".
enum TCommentStyle {
    csAnsiStyle = 1, // (* *)
    csPasStyle = 2, // { }
    csCStyle = 4, // /* */ and //
    csAsmStyle = 8, // ; to the line end
    csBasStyle = 16, // REM to the line end
    csVBStyle = 32, // ' to the line end
};

class TAddonSyn : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style { Default = 0, Comment = 1, String = 2, Keyword = 3 };

    explicit TAddonSyn(QObject *parent = nullptr);
    const char *language() const override { return "Add-on"; }
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    void styleText(int start, int end) override;

    bool CaseSensitive = false;
    int CommentStyles = 0;
    // The list compares without regard to case, so a keyword is found in any case.
    void AddKeyword(const QString &word);
    void ClearKeywords() { m_keywords.clear(); }
    bool IsKeyword(const QString &word) const;
    // "c|Ansi" -> the flags; unknown items are left out.
    static int CommentStylesFromTypes(const QString &types);

private:
    QSet<QString> m_keywords; // lower case
};

class TAddonEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    explicit TAddonEditorFrame(QWidget *parent = nullptr);
    ~TAddonEditorFrame() override;

    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;
    void Compile() override;
    void Run() override;
    // The add-on debugger collects the marks itself.
    void SendBreakpoints(TBreakpointSink *, int) override {}

    // Sets or removes the breakpoint of a line and tells the active debugger.
    void EditorGutterClick(int line);

    TCodeEditor *EditorWidget;
    QLabel *LblLine;
    TAddonSyn *Highlighter; // owned by the editor
    TPrLanguage *Addon = nullptr;
};

// Every add-on page that exists.
QList<TAddonEditorFrame *> &AddonPages();
// Lets the page dispatch create add-on pages and the window ask template questions.
void RegisterAddonPages();
// Expands the add-on's compile template for the file and runs it in the build panel. Nothing
// happens for a file no add-on claims, nor when a question was cancelled.
void CompileWithAddon(const QString &fullName);
