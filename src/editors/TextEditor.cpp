// The editor page for plain text, XML, INI files and Makefiles.
#include "editors/TextEditor.h"
#include "core/filetypes.h"
#include "core/utils.h"
#include "toolchain/cppbuild.h"
#include "toolchain/makefilegen.h"
#include "toolchain/syntaxhighlighter.h"
#include "editors/CppEditor.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexerxml.h>
#include <QFileInfo>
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
    layout->addWidget(new TStatusStrip(lblbottom, this));
    AttachEditor(TextEditorFrame, lblbottom);

    // The XML lexer is created by this first lexerFor call and then cached by the editor, so the
    // settings made here are the ones chooseHighlighter brings up later. The cast holds because
    // the Xml case creates a QsciLexerXML.
    auto *xml = static_cast<QsciLexerXML *>(TextEditorFrame->lexerFor(THighlighter::Xml));
    xml->setScriptsStyled(false);
    // Comments are italic unless the comment attribute says otherwise.
    QFont italic = xml->font(QsciLexerHTML::HTMLComment);
    italic.setItalic(true);
    xml->setFont(italic, QsciLexerHTML::HTMLComment);
    ApplyAttributeSettings(TextEditorFrame, int(THighlighter::Xml));
}

void TTextEditorFrame::chooseHighlighter(const QString &fileName)
{
    // Of the kinds' highlighters the text page offers XML's only.
    const bool xml = FileKinds().ForExtension(ExtractFileExt(fileName)).Highlighter == "xml";
    TextEditorFrame->setHighlighter(xml ? THighlighter::Xml : THighlighter::None);
}

// The name only decides the starting text: "a.XML" gets an XML declaration, any other extension an
// empty page. FileName ends up empty, so the page has no path until SaveToFile gives it one.
void TTextEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    QString text;
    if (ExtractFileExt(fileName).toLower() == QLatin1String(".xml"))
        text = QStringLiteral("<?xml version=\"1.0\" encoding=\"") + FileSystem->Encoding
               + QStringLiteral("\" ?>\n");
    TextEditorFrame->setText(text);
    SetModified(false);
    FileName.clear();
}

// Must run before FileName takes the new path, because the old checker clears its marks under the
// old name. Saving a.java as b.txt first clears the marks of a.java, and only then does Syntax
// become whatever belongs to ".txt".
void TTextEditorFrame::attachChecker(const QString &fileName)
{
    // Java sources open here until they have a page of their own; they are still checked.
    if (!FileName.isEmpty() && Syntax)
        Syntax->ClearMarks(FileName);
    Syntax = CheckerForExtension(ExtractFileExt(fileName));
}

void TTextEditorFrame::LoadFromFile(const QString &fileName)
{
    const QString text = LoadTextFile(FileSystem, fileName);
    chooseHighlighter(fileName);
    attachChecker(fileName);
    TextEditorFrame->setText(text);
    FileName = fileName;
    SetModified(false);
    // Queued last, when Syntax, the text and FileName all belong to the new file.
    QueueCheck();
}

// Unlike Save, the name may change here, so the highlighter and the checker are chosen again from
// the new extension. The bars turn to saved only after the text has been written.
void TTextEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, TextEditorFrame->text());
    TextEditorFrame->markSaved();
    chooseHighlighter(fileName);
    attachChecker(fileName);
    FileName = fileName;
    SetModified(false);
    QueueCheck();
}

void TTextEditorFrame::Save()
{
    SaveTextFile(FileSystem, FileName, TextEditorFrame->text());
    TextEditorFrame->markSaved();
    SetModified(false);
    QueueCheck();
}

void TTextEditorFrame::Compile()
{
    if (IsMakefileName(FileName))
        RunMake(FileName, QString(), FileSystem, false);
}

void TTextEditorFrame::Run()
{
    if (IsMakefileName(FileName))
        RunCppProgram(FileName, IncludeSlash(QFileInfo(FileName).path()), FileSystem);
}
