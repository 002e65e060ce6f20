// The editor page for web files (HTML, PHP, JSP, ASP, CSS): highlighter by extension, the
// PHP checker on PHP files, an HTML skeleton for new files, event-mode header and footer.
#pragma once
#include "editors/editorbase.h"

class QLabel;

class THTMLEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    enum class TWebLanguage { Html, Php, Css };

    explicit THTMLEditorFrame(QWidget *parent = nullptr);

    void SetEventName(const QString &name) override;
    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;

    // Checker and highlighter for a lower-cased extension with its dot.
    void SelectLanguage(const QString &ext);
    TWebLanguage Language() const { return m_language; }

    TCodeEditor *EditorWidget;
    QLabel *lblbottom;
    QLabel *LblTop;
    QLabel *LblBot;

private:
    TWebLanguage m_language = TWebLanguage::Html;
};
