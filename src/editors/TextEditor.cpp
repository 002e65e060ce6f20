// The editor page for plain text, XML, INI files and Makefiles.
#include "editors/TextEditor.h"
#include "app/settings.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexerxml.h>
#include <QLabel>
#include <QVBoxLayout>

TTextEditorFrame::TTextEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    TextEditorFrame = new TCodeEditor(this);
    lblbottom = new QLabel(this);
    layout->addWidget(TextEditorFrame, 1);
    layout->addWidget(lblbottom);
    AttachEditor(TextEditorFrame, lblbottom);
}

void TTextEditorFrame::chooseHighlighter(const QString &fileName)
{
    if (ExtractFileExt(fileName).toLower() != QLatin1String(".xml")) {
        TextEditorFrame->setHighlighter(THighlighter::None);
        return;
    }
    TextEditorFrame->setHighlighter(THighlighter::Xml);
    auto *xml = static_cast<QsciLexerXML *>(TextEditorFrame->lexer());
    xml->setScriptsStyled(false);
    xml->setFoldCompact(false);
    // Comments are italic unless the comment attribute says otherwise.
    QFont italic = xml->font(QsciLexerHTML::HTMLComment);
    italic.setItalic(true);
    xml->setFont(italic, QsciLexerHTML::HTMLComment);
    const struct {
        const char *setting;
        QList<int> styles;
    } roles[] = {
        {"xmlhtml_attr", {QsciLexerHTML::Attribute, QsciLexerHTML::UnknownAttribute}},
        {"string_attr",
         {QsciLexerHTML::HTMLDoubleQuotedString, QsciLexerHTML::HTMLSingleQuotedString}},
        {"comment_attr", {QsciLexerHTML::HTMLComment}},
        {"keyword_attr",
         {QsciLexerHTML::SGMLDefault, QsciLexerHTML::SGMLCommand, QsciLexerHTML::Tag,
          QsciLexerHTML::UnknownTag, QsciLexerHTML::XMLTagEnd, QsciLexerHTML::Entity,
          QsciLexerHTML::XMLStart, QsciLexerHTML::XMLEnd}},
    };
    for (const auto &role : roles)
        for (int style : role.styles)
            TCodeEditor::ApplyAttr(ReadSetting(QString::fromLatin1(role.setting)), xml, style);
}

void TTextEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    QString text;
    if (ExtractFileExt(fileName).toLower() == QLatin1String(".xml"))
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + FileSystem->Encoding
               + QStringLiteral("\" ?>\n");
    TextEditorFrame->setText(text);
    Modified = false;
    FileName.clear();
}

void TTextEditorFrame::LoadFromFile(const QString &fileName)
{
    const QString text = LoadTextFile(FileSystem, fileName);
    chooseHighlighter(fileName);
    TextEditorFrame->setText(text);
    FileName = fileName;
    Modified = false;
}

void TTextEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, TextEditorFrame->text());
    TextEditorFrame->markSaved();
    chooseHighlighter(fileName);
    FileName = fileName;
    Modified = false;
}

void TTextEditorFrame::Save()
{
    SaveTextFile(FileSystem, FileName, TextEditorFrame->text());
    TextEditorFrame->markSaved();
    Modified = false;
}
