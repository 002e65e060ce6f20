// The editor page for web files.
#include "editors/HTMLEditor.h"
#include "core/filetypes.h"
#include "toolchain/syntaxhighlighter.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"

#include <Qsci/qscilexerhtml.h>
#include <QLabel>
#include <QVBoxLayout>

// Runs one editor page for several web languages, with the file extension deciding how it behaves.
// SelectLanguage turns an extension into a checker, a language and a highlighter; the constructor,
// NewFile, LoadFromFile and SaveToFile go through it, while Save keeps the name and so the
// language. The checker's marks are filed by file name, so they are cleared under the old name
// before FileName changes. Loading and saving end with QueueCheck, once text, checker and name
// agree.
THTMLEditorFrame::THTMLEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    LblTop = new QLabel(this);
    LblBot = new QLabel(this);
    // Header and footer stay hidden until SetEventName finds an event component.
    for (QLabel *l : {LblTop, LblBot}) {
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        l->hide();
    }
    EditorWidget = new TCodeEditor(this);
    lblbottom = new QLabel(this);
    layout->addWidget(LblTop);
    layout->addWidget(EditorWidget, 1);
    layout->addWidget(LblBot);
    layout->addWidget(new TStatusStrip(lblbottom, this));
    AttachEditor(EditorWidget, lblbottom);

    // Asked for by kind, because no highlighter has been selected yet; SelectLanguage does that at
    // the end of the constructor.
    auto *html = static_cast<QsciLexerHTML *>(EditorWidget->lexerFor(THighlighter::Html));
    // PHP's own look: identifiers bold black, variables bold navy, numbers and strings blue.
    QFont bold = html->font(QsciLexerHTML::PHPDefault);
    bold.setBold(true);
    html->setFont(bold, QsciLexerHTML::PHPDefault);
    html->setColor(Qt::black, QsciLexerHTML::PHPDefault);
    html->setFont(bold, QsciLexerHTML::PHPVariable);
    html->setColor(QColor(0, 0, 128), QsciLexerHTML::PHPVariable);
    for (int style : {int(QsciLexerHTML::PHPNumber), int(QsciLexerHTML::PHPDoubleQuotedString),
                      int(QsciLexerHTML::PHPSingleQuotedString)})
        html->setColor(QColor(0, 128, 255), style);
    // Starting from the style's present font changes the slant alone and keeps family and size.
    QFont italic = html->font(QsciLexerHTML::HTMLComment);
    italic.setItalic(true);
    html->setFont(italic, QsciLexerHTML::HTMLComment);
    html->setColor(Qt::gray, QsciLexerHTML::HTMLComment);
    // Both sets are prepared here because SelectLanguage later only switches between the two
    // highlighters. PHP needs no third one, as it is shown with the HTML lexer.
    ApplyAttributeSettings(EditorWidget, int(THighlighter::Html));
    ApplyAttributeSettings(EditorWidget, int(THighlighter::Css));
    SelectLanguage(QStringLiteral(".html"));
}

void THTMLEditorFrame::SelectLanguage(const QString &ext)
{
    // May be null for an extension without a checker, hence the tests of Syntax before ClearMarks.
    Syntax = CheckerForExtension(ext);
    // The choice rests on the highlighter named in the file kinds table and not on the extension
    // itself. A name other than "php" or "css" ends as HTML.
    const QString highlighter = FileKinds().ForExtension(ext).Highlighter;
    if (highlighter == QLatin1String("php")) {
        m_language = TWebLanguage::Php;
        EditorWidget->setHighlighter(THighlighter::Html);
    } else if (highlighter == QLatin1String("css")) {
        m_language = TWebLanguage::Css;
        EditorWidget->setHighlighter(THighlighter::Css);
    } else {
        m_language = TWebLanguage::Html;
        EditorWidget->setHighlighter(THighlighter::Html);
    }
}

void THTMLEditorFrame::SetEventName(const QString &name)
{
    TEditorBaseFrame::SetEventName(name);
    // Without a component there is nothing to frame, so labels left from an earlier event are
    // hidden again.
    if (!EventComponent) {
        LblTop->hide();
        LblBot->hide();
        return;
    }
    LblTop->show();
    LblBot->show();
    ShowEventFrame(LblTop, LblBot);
}

void THTMLEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    // The same encoding goes into the JSP directive and the meta line. With no FileSystem, a new
    // "index.jsp" declares utf-8 in both.
    const QString enc = FileSystem ? FileSystem->Encoding : QStringLiteral("utf-8");
    QStringList lines;
    if (ExtractFileExt(fileName).toLower() == QLatin1String(".jsp"))
        lines << QStringLiteral("<%@page contentType=\"text/html\" pageEncoding=\"") + enc
                     + QStringLiteral("\"%>");
    lines << QStringLiteral("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\""
                            "\"http://www.w3.org/TR/html4/loose.dtd\">")
          << QStringLiteral("<html>") << QStringLiteral("<head>")
          << QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") + enc
                 + QStringLiteral("\">")
          << QStringLiteral("<title></title>") << QStringLiteral("</head>")
          << QStringLiteral("<body>") << QString() << QStringLiteral("</body>")
          << QStringLiteral("</html>");
    // join puts breaks only between lines, so the last line gets its own here.
    EditorWidget->setText(lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    SelectLanguage(ExtractFileExt(fileName).toLower());
    SetModified(false);
    FileName.clear();
}

void THTMLEditorFrame::LoadFromFile(const QString &fileName)
{
    // Has to come before SelectLanguage, which may replace Syntax: the old marks are held by the
    // old checker under the old name.
    if (!FileName.isEmpty() && Syntax)
        Syntax->ClearMarks(FileName);
    const QString text = LoadTextFile(FileSystem, fileName);
    SelectLanguage(ExtractFileExt(fileName).toLower());
    EditorWidget->setText(text);
    FileName = fileName;
    SetModified(false);
    QueueCheck();
}

void THTMLEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, EditorWidget->text());
    EditorWidget->markSaved();
    SelectLanguage(ExtractFileExt(fileName).toLower());
    // A page that leaves PHP keeps its old marks with the PHP checker.
    if (!FileName.isEmpty() && Syntax)
        Syntax->ClearMarks(FileName);
    // Changed only after ClearMarks, which needs the former name: when a.php is saved as b.php,
    // the marks of a.php go first and the queued check then runs for b.php.
    FileName = fileName;
    SetModified(false);
    QueueCheck();
}

void THTMLEditorFrame::Save()
{
    // Does not pass through SaveToFile: the name stays, so neither the language nor the owner of
    // the marks can change.
    SaveTextFile(FileSystem, FileName, EditorWidget->text());
    EditorWidget->markSaved();
    SetModified(false);
    QueueCheck();
}
