// The editor page for plain text, XML, INI files, Makefiles and every file no other page
// claims. XML files get the XML highlighter.
#pragma once
#include "editors/editorbase.h"

class QLabel;

class TTextEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    explicit TTextEditorFrame(QWidget *parent = nullptr);

    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;
    // Makefiles build with make and run the program they build; other files do nothing.
    void Compile() override;
    void Run() override;

    TCodeEditor *TextEditorFrame;
    QLabel *lblbottom;

private:
    void chooseHighlighter(const QString &fileName);
    void attachChecker(const QString &fileName);
};
