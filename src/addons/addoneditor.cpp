// The add-on editor page and its highlighter.
#include "addons/addoneditor.h"
#include "addons/AddonsLanguage.h"
#include "addons/addoncommand.h"
#include "addons/addondebugger.h"
#include "core/settings.h"
#include "core/utils.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"

#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

// --- Highlighter ----------------------------------------------------------------------------

TAddonSyn::TAddonSyn(QObject *parent) : QsciLexerCustom(parent) {}

// Provides the editor page for add-on languages and the lexer that colours it. NewFile finds the
// add-on by file extension, hands its keywords and comment types to the lexer and fills in the
// template; LoadFromFile runs it first and then replaces the text. styleText carries open block
// comments from line to line in Scintilla's line states. Pages enter themselves in AddonPages,
// where the debugger start collects their breakpoints, and gutter clicks pass changes on to a
// running debugger.
QString TAddonSyn::description(int style) const
{
    switch (style) {
    case Default:
        return QStringLiteral("Default");
    case Comment:
        return QStringLiteral("Comment");
    case String:
        return QStringLiteral("String");
    case Keyword:
        return QStringLiteral("Keyword");
    default:
        // QScintilla takes an empty description as the sign that a style does not exist.
        return {};
    }
}

// Only starting values: the page's constructor applies the colour settings over them.
QColor TAddonSyn::defaultColor(int style) const
{
    switch (style) {
    case Comment:
        return QColor(0, 128, 0);
    case String:
        return QColor(0, 0, 192);
    case Keyword:
        return QColor(0, 0, 128);
    default:
        return QsciLexerCustom::defaultColor(style);
    }
}

QFont TAddonSyn::defaultFont(int style) const
{
    QFont f = QsciLexerCustom::defaultFont(style);
    f.setBold(style == Keyword);
    f.setItalic(style == Comment);
    return f;
}

// Stored in lower case, which the lookup in IsKeyword depends on.
void TAddonSyn::AddKeyword(const QString &word) { m_keywords.insert(word.toLower()); }

bool TAddonSyn::IsKeyword(const QString &word) const
{
    // The list ignores case, so both modes find a keyword in any case.
    return m_keywords.contains(word.toLower());
}

// Joins the flags of names parted by bars: "pas|ansi" gives csPasStyle and csAnsiStyle together.
// Unknown names add nothing, and blanks are not trimmed, so "pas | c" gives 0.
int TAddonSyn::CommentStylesFromTypes(const QString &types)
{
    static const QHash<QString, int> flags{{"ansi", csAnsiStyle}, {"pas", csPasStyle},
                                           {"c", csCStyle},       {"asm", csAsmStyle},
                                           {"bas", csBasStyle},   {"vb", csVBStyle}};
    int out = 0;
    for (const QString &item : types.split(QLatin1Char('|')))
        out |= flags.value(item.toLower(), 0);
    return out;
}

namespace {
bool wordByte(char c)
{
    // Plain char may be signed, and then the test for 0x80 would never hold. Bytes from 0x80 up
    // count as word bytes, which keeps multi-byte UTF-8 letters in one piece.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
           || u >= 0x80;
}

// The end of a block comment of each open state (1 ansi, 2 pas, 3 C).
const char *closer(int state) { return state == 1 ? "*)" : state == 2 ? "}" : "*/"; }
} // namespace

void TAddonSyn::styleText(int start, int end)
{
    QsciScintilla *ed = editor();
    if (!ed || end <= start)
        return;
    // Whole lines; a block comment open at the end of the line before is in its line state.
    int line = int(ed->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, start));
    // Moved back to the line start, since the comment state is known only at line ends.
    start = int(ed->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line));
    int state = line > 0 ? int(ed->SendScintilla(QsciScintillaBase::SCI_GETLINESTATE, line - 1))
                         : 0;
    // One byte more than the text, for the null that SCI_GETTEXTRANGE writes at the end.
    QByteArray text(end - start + 1, '\0');
    ed->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, start, end, text.data());
    text.truncate(end - start);

    startStyling(start);
    QByteArray styles(text.size(), char(Default));
    const int cs = CommentStyles;
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype eol = text.indexOf('\n', pos);
        // The line end lies behind the newline; a last line without one ends with the text.
        eol = eol < 0 ? text.size() : eol + 1;
        const qsizetype lineEnd = eol;
        auto fill = [&](qsizetype from, qsizetype to, Style s) {
            for (qsizetype k = from; k < to; ++k)
                styles[k] = char(s);
        };
        auto at = [&](qsizetype p, const char *w) {
            // Near the end of the text mid returns fewer bytes, which then simply do not match.
            return text.mid(p, qstrlen(w)) == QByteArray(w);
        };
        qsizetype p = pos;
        while (p < lineEnd) {
            const char c = text[p];
            if (state) {
                const char *close = closer(state);
                const qsizetype k = text.indexOf(close, p);
                // The closer may be found on a later line; this line is then all comment and the
                // state stays open for the next.
                if (k < 0 || k >= lineEnd) {
                    fill(p, lineEnd, Comment);
                    p = lineEnd;
                } else {
                    fill(p, k + qsizetype(qstrlen(close)), Comment);
                    p = k + qsizetype(qstrlen(close));
                    state = 0;
                }
            } else if ((cs & csAnsiStyle) && at(p, "(*")) {
                state = 1;
                fill(p, p + 2, Comment);
                p += 2;
            } else if ((cs & csPasStyle) && c == '{') {
                state = 2;
                fill(p, p + 1, Comment);
                p += 1;
            } else if ((cs & csCStyle) && at(p, "/*")) {
                state = 3;
                fill(p, p + 2, Comment);
                p += 2;
            } else if (((cs & csCStyle) && at(p, "//")) || ((cs & csAsmStyle) && c == ';')
                       || ((cs & csVBStyle) && c == '\'')
                       || ((cs & csBasStyle) && (p == 0 || !wordByte(text[p - 1]))
                           && text.mid(p, 3).toLower() == "rem"
                           && (p + 3 >= lineEnd || !wordByte(text[p + 3])))) {
                // A line comment never reaches the next line, so state stays 0. The word "rem"
                // counts in any case but only on its own: "REM x" is a comment, "remark" is not.
                fill(p, lineEnd, Comment);
                p = lineEnd;
            } else if (c == '"' || (c == '\'' && !(cs & csVBStyle))) {
                // A string ends at the next quote of the same kind. There are no escapes, so a
                // doubled quote gives two strings side by side, which look like one.
                qsizetype k = text.indexOf(c, p + 1);
                // An unclosed string stops before the newline and does not colour the next line.
                const qsizetype stop = text[lineEnd - 1] == '\n' ? lineEnd - 1 : lineEnd;
                k = (k < 0 || k >= stop) ? stop : k + 1;
                fill(p, k, String);
                p = k;
            } else if (wordByte(c)) {
                qsizetype k = p;
                // The whole word is consumed before the lookup, so a keyword inside a longer word
                // is not found.
                while (k < lineEnd && wordByte(text[k]))
                    ++k;
                // A word that begins with a digit is never a keyword.
                if (!(c >= '0' && c <= '9')
                    && IsKeyword(QString::fromUtf8(text.constData() + p, k - p)))
                    fill(p, k, Keyword);
                p = k;
            } else {
                ++p;
            }
        }
        // A later call that begins at the next line picks up the state from here.
        ed->SendScintilla(QsciScintillaBase::SCI_SETLINESTATE, line, state);
        ++line;
        pos = lineEnd;
    }
    // Few calls: one per run of a style.
    qsizetype runStart = 0;
    // Runs one step past the last byte to send the final run. Styles 0 0 2 give a call of length 2
    // at k = 2 and one of length 1 at k = 3.
    for (qsizetype k = 1; k <= styles.size(); ++k)
        if (k == styles.size() || styles[k] != styles[runStart]) {
            setStyling(int(k - runStart), styles[runStart]);
            runStart = k;
        }
}

// --- Page -----------------------------------------------------------------------------------

QList<TAddonEditorFrame *> &AddonPages()
{
    // Created on first use, so it exists before any page enters itself. It does not own the pages.
    static QList<TAddonEditorFrame *> pages;
    return pages;
}

TAddonEditorFrame::TAddonEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    EditorWidget = new TCodeEditor(this);
    LblLine = new QLabel(QStringLiteral("1: 1"), this);
    layout->addWidget(EditorWidget, 1);
    layout->addWidget(new TStatusStrip(LblLine, this));
    AttachEditor(EditorWidget, LblLine);

    Highlighter = new TAddonSyn;
    EditorWidget->setCustomLexer(Highlighter);
    TCodeEditor::ApplyAttr(ReadSetting(QStringLiteral("string_attr")), Highlighter,
                           TAddonSyn::String);
    TCodeEditor::ApplyAttr(ReadSetting(QStringLiteral("keyword_attr")), Highlighter,
                           TAddonSyn::Keyword);
    TCodeEditor::ApplyAttr(ReadSetting(QStringLiteral("comment_attr")), Highlighter,
                           TAddonSyn::Comment);
    connect(EditorWidget, &TCodeEditor::gutterClicked, this,
            [this](int line, Qt::KeyboardModifiers) { EditorGutterClick(line); });
    AddonPages().append(this);
}

// The editor widget is still usable here, since Qt deletes child widgets only after this body has
// run.
TAddonEditorFrame::~TAddonEditorFrame()
{
    // A debugger that runs forgets the breakpoints of a page that goes.
    if (TDebuggerBaseFrame *d = Workbench() ? Workbench()->ActiveDebugger() : nullptr) {
        // An exception leaving a destructor would end the program, and the page must still be
        // taken off the list below.
        try {
            for (const TGutterMark &m : EditorWidget->marks())
                d->RemoveBreakpoint(FileName, m.line);
        } catch (...) {
            // A debugger that has just ended keeps nothing to forget.
        }
    }
    AddonPages().removeAll(this);
}

// Without an add-on for the extension the page stays as it was. FileName is not set here; loading
// and saving do that. Keywords and comment styles are only added, so a second call on the same
// page keeps the earlier ones.
void TAddonEditorFrame::NewFile(const QString &fileName, const QVariant &)
{
    const QString extension = ExtractFileExt(fileName).toLower();
    Addon = FindLanguageAddon(extension);
    if (!Addon)
        return;
    Highlighter->CaseSensitive = Addon->CaseSensitive;
    QStringList variables{QStringLiteral("fullname=") + fileName};
    // A cancelled template question gives an empty text, and the set-up below still goes on.
    EditorWidget->setText(ExpandCommand(Addon, Addon->TemplateFor(extension), variables));
    Highlighter->CommentStyles |= TAddonSyn::CommentStylesFromTypes(Addon->CommentTypes);
    for (const QString &k : std::as_const(Addon->Keywords))
        Highlighter->AddKeyword(Highlighter->CaseSensitive ? k : k.toLower());
    EditorWidget->setHighlighter(THighlighter::Custom);
    // The text was set before the keywords and comment styles were known, so it has to be coloured
    // again.
    EditorWidget->recolor();
}

void TAddonEditorFrame::LoadFromFile(const QString &fileName)
{
    // Needed for the add-on and the highlighter; the template text it fills in, after any question
    // the template asks, is replaced below.
    NewFile(fileName, QVariant());
    const QString text = LoadTextFile(FileSystem, fileName);
    EditorWidget->setText(text);
    FileName = fileName;
    SetModified(false);
}

// The page takes over the new name but keeps its add-on, even when the extension has changed.
void TAddonEditorFrame::SaveToFile(const QString &fileName)
{
    SaveTextFile(FileSystem, fileName, EditorWidget->text());
    EditorWidget->markSaved();
    FileName = fileName;
    SetModified(false);
}

void TAddonEditorFrame::Save() { SaveToFile(FileName); }

// Finds the add-on anew from the file's extension, while Run uses the one NewFile stored. Neither
// saves the page first.
void TAddonEditorFrame::Compile() { CompileWithAddon(FileName); }

void TAddonEditorFrame::Run() { StartAddonDebugger(FileName, Addon); }

// Toggles the line: any marks there are all removed, otherwise a breakpoint is added. Without a
// debugger the marks just stay, and StartAddonDebugger hands them over later.
void TAddonEditorFrame::EditorGutterClick(int line)
{
    TDebuggerBaseFrame *debugger = Workbench() ? Workbench()->ActiveDebugger() : nullptr;
    const QList<int> here = EditorWidget->marksAt(line);
    if (!here.isEmpty()) {
        for (int id : here)
            EditorWidget->removeMark(id);
        // Told once per line, however many marks were removed.
        if (debugger)
            debugger->RemoveBreakpoint(FileName, line);
        return;
    }
    EditorWidget->addMark(line, Img::Breakpoint);
    if (debugger)
        debugger->AddBreakpoint(FileName, line, QString());
}

void CompileWithAddon(const QString &fullName)
{
    TPrLanguage *addon = FindLanguageAddon(ExtractFileExt(fullName));
    if (!addon || !Workbench())
        return;
    QStringList variables{QStringLiteral("fullname=") + fullName};
    const QStringList arguments = ExpandCommandArguments(addon, addon->CompileTemplate, variables);
    // Covers a cancelled question as well as a template that yields no arguments.
    if (arguments.isEmpty())
        return;
    // The build panel takes one command line, so the arguments are joined in a form that splits
    // back into the same ones. The source file's folder goes along with a closing slash.
    Workbench()->RunInBuildPanel(JoinCommandLine(arguments),
                                 IncludeSlash(QFileInfo(fullName).path()), true, {}, {}, true);
}

namespace {
TEditorBaseFrame *createAddonPage(QWidget *owner) { return new TAddonEditorFrame(owner); }
} // namespace

// Has to run before an add-on page is opened through the factory or a template asks its question.
void RegisterAddonPages()
{
    SetPageFactory(TPageKind::Addon, &createAddonPage);
    SetAddonAskHandler(
        [](const QString &prompt, QString &value) { return Dialogs::InputQuery(prompt, value); });
}
