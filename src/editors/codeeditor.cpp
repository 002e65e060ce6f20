// The code editor every editor page uses: QScintilla set up once, with gutter marks by
// image index, change bars, search and replace, highlighters and automatic indentation.
#include "editors/codeeditor.h"

#include "core/utils.h"
#include "editors/autoindent.h"

#include <Qsci/qscilexer.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexerxml.h>

#include <QColor>
#include <QFontDatabase>
#include <QPainter>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <climits>

namespace {

// Scintilla reserves markers 25..31 for folding. Images take the low numbers; five fixed
// markers of our own sit just below the folding ones.
constexpr int kImageMarkers = 20;
constexpr int kExecutionMarker = 20; // the debugger's arrow in the marks margin
constexpr int kExecutionLineMarker = 21; // and its line background
constexpr int kHiddenMarker = 22; // marks that follow edits but draw nothing
constexpr int kChangedMarker = 23;
constexpr int kSavedMarker = 24;
// Bits 0 to 19, that is 0xFFFFF: one bit for each image marker, in the form margin masks expect.
constexpr unsigned kImageMask = (1u << kImageMarkers) - 1;
// Scintilla draws a translucent line background only for a marker that some margin shows.
constexpr unsigned kExecutionBits = (1u << kExecutionMarker) | (1u << kExecutionLineMarker);
// The bit forms serve for margin masks and for testing the marker set of a line; the plain numbers
// serve for adding and deleting markers.
constexpr unsigned kChangedBit = 1u << kChangedMarker;
constexpr unsigned kSavedBit = 1u << kSavedMarker;

// finishCompletion compares this id, so that a choice from another user list is ignored.
constexpr int kCompletionListId = 1;
constexpr int kImageSize = 16;

// One provider shared by all editors. As a static inside the function it is built on first use, so
// it does not depend on the order in which globals are initialised.
std::function<QPixmap(int)> &ImageProvider()
{
    static std::function<QPixmap(int)> provider;
    return provider;
}

// Stands in until the application hands over its image list: one plain colour per index.
QPixmap FallbackImage(int imageIndex)
{
    QPixmap pm(kImageSize, kImageSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The hue moves on by 47 degrees for each index: 1 gives 47, 2 gives 94, 8 gives 376 % 360 =
    // 16. As 47 and 360 share no factor, a hue repeats only after 360 indexes. Negative indexes
    // are drawn like index 0.
    p.setBrush(QColor::fromHsv((std::max(imageIndex, 0) * 47) % 360, 200, 220));
    p.drawEllipse(2, 2, kImageSize - 4, kImageSize - 4);
    return pm;
}

// Attribute colours are 0x00BBGGRR; anything outside that range means "no colour".
bool AttrColour(int value, QColor &out)
{
    if (value < 0 || value > 0xFFFFFF)
        return false;
    // Red sits in the lowest byte, the reverse of the usual RRGGBB: 0x0000FF is red and 0xFF0000
    // is blue. On failure the function leaves out untouched.
    out = QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    return true;
}

// Serves Java as well, see StylesForRole. A role without styles here returns an empty list, and
// the loops that apply attributes then do nothing.
QList<int> CppStyles(TAttrRole role)
{
    switch (role) {
    case TAttrRole::String:
        return {QsciLexerCPP::DoubleQuotedString, QsciLexerCPP::SingleQuotedString,
                QsciLexerCPP::UnclosedString,     QsciLexerCPP::VerbatimString,
                QsciLexerCPP::RawString,          QsciLexerCPP::TripleQuotedVerbatimString,
                QsciLexerCPP::HashQuotedString};
    case TAttrRole::Keyword:
        return {QsciLexerCPP::Keyword, QsciLexerCPP::KeywordSet2};
    case TAttrRole::Comment:
        return {QsciLexerCPP::Comment,           QsciLexerCPP::CommentLine,
                QsciLexerCPP::CommentDoc,        QsciLexerCPP::CommentLineDoc,
                QsciLexerCPP::CommentDocKeyword, QsciLexerCPP::PreProcessorComment};
    case TAttrRole::Tag:
    case TAttrRole::Script:
        break;
    }
    return {};
}

QList<int> HtmlStyles(TAttrRole role)
{
    switch (role) {
    case TAttrRole::String:
        return {QsciLexerHTML::HTMLDoubleQuotedString,
                QsciLexerHTML::HTMLSingleQuotedString,
                QsciLexerHTML::HTMLValue,
                QsciLexerHTML::PHPDoubleQuotedString,
                QsciLexerHTML::PHPSingleQuotedString,
                QsciLexerHTML::JavaScriptDoubleQuotedString,
                QsciLexerHTML::JavaScriptSingleQuotedString};
    case TAttrRole::Keyword:
        return {QsciLexerHTML::Entity, QsciLexerHTML::SGMLCommand, QsciLexerHTML::PHPKeyword,
                QsciLexerHTML::JavaScriptKeyword};
    case TAttrRole::Comment:
        return {QsciLexerHTML::HTMLComment,         QsciLexerHTML::SGMLComment,
                QsciLexerHTML::PHPComment,          QsciLexerHTML::PHPCommentLine,
                QsciLexerHTML::JavaScriptComment,   QsciLexerHTML::JavaScriptCommentLine,
                QsciLexerHTML::JavaScriptCommentDoc};
    case TAttrRole::Tag:
        return {QsciLexerHTML::Tag, QsciLexerHTML::UnknownTag, QsciLexerHTML::Attribute,
                QsciLexerHTML::UnknownAttribute};
    case TAttrRole::Script: {
        // The whole ASP block, so the script background covers it like one attribute.
        QList<int> styles{QsciLexerHTML::ASPAtStart, QsciLexerHTML::ASPStart};
        // Each loop takes a consecutive run of style numbers with both ends included, so a style
        // the lexer numbers between the two names is covered without being listed.
        for (int s = QsciLexerHTML::ASPJavaScriptStart; s <= QsciLexerHTML::ASPJavaScriptRegex; ++s)
            styles << s;
        for (int s = QsciLexerHTML::ASPVBScriptStart; s <= QsciLexerHTML::ASPVBScriptUnclosedString;
             ++s)
            styles << s;
        for (int s = QsciLexerHTML::ASPPythonStart; s <= QsciLexerHTML::ASPPythonIdentifier; ++s)
            styles << s;
        return styles;
    }
    }
    return {};
}

// Uses the style numbers of the HTML lexer, from which the XML lexer derives, but splits them
// differently: element names belong to Keyword and only attribute names to Tag, whereas HtmlStyles
// puts both under Tag.
QList<int> XmlStyles(TAttrRole role)
{
    switch (role) {
    case TAttrRole::String:
        return {QsciLexerHTML::HTMLDoubleQuotedString, QsciLexerHTML::HTMLSingleQuotedString,
                QsciLexerHTML::HTMLValue};
    case TAttrRole::Keyword: // document type, element names, entity references, symbols
        return {QsciLexerHTML::Tag,       QsciLexerHTML::UnknownTag,  QsciLexerHTML::XMLTagEnd,
                QsciLexerHTML::XMLStart,  QsciLexerHTML::XMLEnd,      QsciLexerHTML::OtherInTag,
                QsciLexerHTML::Entity,    QsciLexerHTML::SGMLDefault, QsciLexerHTML::SGMLCommand,
                QsciLexerHTML::SGMLEntity};
    case TAttrRole::Comment:
        return {QsciLexerHTML::HTMLComment, QsciLexerHTML::SGMLComment};
    case TAttrRole::Tag: // attribute names
        return {QsciLexerHTML::Attribute, QsciLexerHTML::UnknownAttribute};
    case TAttrRole::Script:
        break;
    }
    return {};
}

// Strings are listed under Keyword, so the String role must stay empty here; otherwise the two
// attributes would overwrite each other, depending on which was applied last.
QList<int> CssStyles(TAttrRole role)
{
    switch (role) {
    case TAttrRole::Keyword: // properties, values (numbers included) and strings
        return {QsciLexerCSS::CSS1Property,
                QsciLexerCSS::CSS2Property,
                QsciLexerCSS::CSS3Property,
                QsciLexerCSS::ExtendedCSSProperty,
                QsciLexerCSS::Value,
                QsciLexerCSS::DoubleQuotedString,
                QsciLexerCSS::SingleQuotedString};
    case TAttrRole::Comment:
        return {QsciLexerCSS::Comment};
    case TAttrRole::String:
    case TAttrRole::Tag:
    case TAttrRole::Script:
        break;
    }
    return {};
}

QList<int> SqlStyles(TAttrRole role)
{
    switch (role) {
    case TAttrRole::String:
        return {QsciLexerSQL::DoubleQuotedString, QsciLexerSQL::SingleQuotedString};
    case TAttrRole::Keyword:
        return {QsciLexerSQL::Keyword,     QsciLexerSQL::PlusKeyword, QsciLexerSQL::KeywordSet5,
                QsciLexerSQL::KeywordSet6, QsciLexerSQL::KeywordSet7, QsciLexerSQL::KeywordSet8};
    case TAttrRole::Comment:
        return {QsciLexerSQL::Comment,           QsciLexerSQL::CommentLine,
                QsciLexerSQL::CommentDoc,        QsciLexerSQL::CommentLineHash,
                QsciLexerSQL::CommentDocKeyword, QsciLexerSQL::PlusComment};
    case TAttrRole::Tag:
    case TAttrRole::Script:
        break;
    }
    return {};
}

} // namespace

// m_font has to be set before setUpView runs, since restyleChrome at its end gives that font to
// the text and the margins. The signals are connected only after the set-up.
TCodeEditor::TCodeEditor(QWidget *parent) : QsciScintilla(parent), m_font(DefaultFont())
{
    setUpView();

    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *text, int length, int linesAdded, int, int,
                   int, int, int) { trackModification(position, type, text, length, linesAdded); });
    connect(this, &QsciScintilla::marginClicked, this,
            [this](int margin, int line, Qt::KeyboardModifiers modifiers) {
                // Clicks in the fold margin are left out, as they open and close folds. QScintilla
                // counts lines from 0, while this class counts them from 1 towards its callers.
                if (margin == MarksMargin || margin == LineNumberMargin || margin == ChangeMargin)
                    emit gutterClicked(line + 1, modifiers);
            });
    connect(this, &QsciScintilla::cursorPositionChanged, this, &TCodeEditor::caretMoved);
    connect(this, &QsciScintilla::userListActivated, this, &TCodeEditor::finishCompletion);
    // A lambda is needed because the signal has no argument to pass for the force parameter, and a
    // default argument does not count in a connection by member pointer.
    connect(this, &QsciScintilla::linesChanged, this, [this] { updateLineNumberWidth(); });
}

TCodeEditor::~TCodeEditor() = default;

// Uses the preferred family if it is installed and otherwise the system's fixed-width font. The
// style hint and the fixed pitch steer Qt to another monospaced font should the family not be
// matched.
QFont TCodeEditor::DefaultFont(qreal pointSize)
{
    QString family = QStringLiteral("DejaVu Sans Mono");
    if (!QFontDatabase::hasFamily(family))
        family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}

void TCodeEditor::setUpView()
{
    // With UTF-8 text, Scintilla positions count bytes while QString counts UTF-16 units. "é" is
    // two bytes but one unit, so the two must not be mixed; replaceLine and searchReplace convert
    // between them.
    setUtf8(true);
    setEolMode(EolUnix);
    setTabWidth(4);
    setIndentationsUseTabs(true);
    setAutoIndent(false); // the pages indent after Enter themselves
    setBraceMatching(SloppyBraceMatch);
    setCaretLineVisible(true);
    setCaretLineBackgroundColor(QColor(0xFF, 0xFB, 0xE0));

    // Large files: no wrapping, lay out a page at a time (and setLexer styles in the background).
    // setWrapMode resets the layout cache, so the cache comes after it.
    setWrapMode(WrapNone);
    SendScintilla(SCI_SETLAYOUTCACHE, static_cast<unsigned long>(SC_CACHE_PAGE));
    // A fixed scroll width lets the view scroll past the ends of lines; typing is grouped into
    // undo steps by Scintilla already.
    SendScintilla(SCI_SETSCROLLWIDTHTRACKING, 0UL);
    // Ctrl+/ toggles comments in the window's Edit menu, not Scintilla's word-part move.
    SendScintilla(SCI_CLEARCMDKEY, static_cast<unsigned long>('/' | (SCMOD_CTRL << 16)));

    setMargins(4);
    setMarginType(MarksMargin, SymbolMargin);
    setMarginWidth(MarksMargin, kImageSize + 8);
    setMarginMarkerMask(MarksMargin, static_cast<int>(kImageMask | kExecutionBits));
    setMarginSensitivity(MarksMargin, true);

    setMarginType(LineNumberMargin, NumberMargin);
    // No marker is drawn over the numbers; images, the arrow and the change bars have margins of
    // their own.
    setMarginMarkerMask(LineNumberMargin, 0);
    setMarginSensitivity(LineNumberMargin, true);

    setMarginType(ChangeMargin, SymbolMargin);
    setMarginWidth(ChangeMargin, 4);
    setMarginMarkerMask(ChangeMargin, static_cast<int>(kChangedBit | kSavedBit));
    setMarginSensitivity(ChangeMargin, true);

    setFolding(BoxedTreeFoldStyle, FoldMargin);

    // Scintilla tints the whole line for a marker that no margin shows. The Invisible symbol
    // prevents that, while its handle still follows the line through edits.
    markerDefine(Invisible, kHiddenMarker);
    markerDefine(FullRectangle, kChangedMarker);
    markerDefine(FullRectangle, kSavedMarker);
    setMarkerBackgroundColor(QColor(0xF0, 0xC0, 0x20), kChangedMarker);
    setMarkerForegroundColor(QColor(0xF0, 0xC0, 0x20), kChangedMarker);
    setMarkerBackgroundColor(QColor(0x30, 0xA0, 0x40), kSavedMarker);
    setMarkerForegroundColor(QColor(0x30, 0xA0, 0x40), kSavedMarker);
    markerDefine(RightArrow, kExecutionMarker);
    setMarkerBackgroundColor(QColor(0xF0, 0xD0, 0x00), kExecutionMarker);
    setMarkerForegroundColor(QColor(0x80, 0x60, 0x00), kExecutionMarker);
    // Translucent, so that it still shows where the caret line is drawn too.
    markerDefine(Background, kExecutionLineMarker);
    setMarkerBackgroundColor(QColor(0xFF, 0xC8, 0x00, 0x50), kExecutionLineMarker);

    restyleChrome();
}

// Switching lexers resets every Scintilla style, including those of the margins and braces.
void TCodeEditor::restyleChrome()
{
    // With a lexer set, the fonts come from its styles, which prepareLexer has already adjusted.
    // Only plain text takes its font from the widget.
    if (!lexer())
        QsciScintilla::setFont(m_font);
    setMarginsFont(m_font);
    setMarginsBackgroundColor(QColor(0xF0, 0xF0, 0xF0));
    setMarginsForegroundColor(QColor(0x70, 0x70, 0x70));
    setMatchedBraceForegroundColor(Qt::blue);
    setMatchedBraceBackgroundColor(QColor(0xC8, 0xE6, 0xFF));
    setUnmatchedBraceForegroundColor(Qt::red);
    // Forced, because a new font changes the width of the digits even when their number stays the
    // same.
    updateLineNumberWidth(true);
}

void TCodeEditor::updateLineNumberWidth(bool force)
{
    // At least two digits, so the margin does not jump when a short file grows from 9 to 10 lines.
    const int digits = std::max(2, static_cast<int>(QString::number(lines()).size()));
    // This runs at every change of the line count, so the text is measured only when the number of
    // digits changes, for instance from 999 to 1000 lines.
    if (digits == m_lineDigits && !force)
        return;
    m_lineDigits = digits;
    // One digit more than needed serves as padding: 1000 lines have four digits, so the width of
    // "99999" is measured in the line number style, and 4 pixels are added to it.
    const QByteArray sample(digits + 1, '9');
    const long width = SendScintilla(SCI_TEXTWIDTH, static_cast<uintptr_t>(STYLE_LINENUMBER),
                                     sample.constData());
    setMarginWidth(LineNumberMargin, static_cast<int>(width) + 4);
}

void TCodeEditor::setEditorFont(const QFont &font)
{
    m_font = font;
    // Covers every cached lexer, not just the current one, so that a later setHighlighter shows
    // the new font. The custom lexer is kept outside m_lexers and therefore needs its own call.
    for (QsciLexer *lx : std::as_const(m_lexers))
        prepareLexer(lx);
    if (m_customLexer)
        prepareLexer(m_customLexer);
    restyleChrome();
}

// Lexers come with proportional fonts for some styles; keep their weight and slant only.
void TCodeEditor::prepareLexer(QsciLexer *lx) const
{
    lx->setDefaultFont(m_font);
    for (int style = 0; style < 256; ++style) {
        // An empty description means that the lexer does not use this style number. STYLE_DEFAULT
        // is let through regardless, because Scintilla derives the other styles from it.
        if (style != STYLE_DEFAULT && lx->description(style).isEmpty())
            continue;
        QFont f = lx->font(style);
        f.setFamily(m_font.family());
        f.setPointSizeF(m_font.pointSizeF());
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        lx->setFont(f, style);
    }
}

// --- Text ---------------------------------------------------------------------------------

void TCodeEditor::setText(const QString &text)
{
    // Without this pause trackModification would put a change bar on every line of the loaded
    // text. Only the bars are paused; the restyling of changed lines is still queued.
    m_tracking = false;
    // Room to type in. The component sizes its buffers to the text it is given, so a few keys
    // later it copies the whole text and its styles into fresh memory: in a file of a million
    // lines that was a pause of over a second. Estimated in UTF-16 units: a text that needs more
    // bytes simply grows as before.
    const qsizetype room = text.size() + text.size() / 8 + 64 * 1024;
    // A text of 800,000 units asks for 800,000 + 100,000 + 65,536 = 965,536 bytes. Beyond the int
    // range the request is left out and the text is set without it.
    if (room < qsizetype(INT_MAX))
        SendScintilla(SCI_ALLOCATE, static_cast<unsigned long>(room));
    QsciScintilla::setText(text);
    m_tracking = true;
    resetMarksAndBars();
}

void TCodeEditor::clear() { setText(QString()); }

// Brings the editor's records in line with a replaced text. The handles and the completion start
// refer to the old text, so they are dropped along with the markers. m_imageMarker stays, since
// the marker images remain defined and can be used again.
void TCodeEditor::resetMarksAndBars()
{
    // Marker number -1 stands for all markers, so this also removes the change bars and the
    // execution line.
    SendScintilla(SCI_MARKERDELETEALL, -1);
    m_marks.clear();
    m_executionHandle = -1;
    m_completionStart = -1;
    updateLineNumberWidth();
}

QString TCodeEditor::lineText(int line) const
{
    // Lines count from 1. A line outside the text gives an empty string, which the caller cannot
    // tell from an empty line.
    if (line < 1 || line > lines())
        return {};
    QString s = text(line - 1);
    // A loop, so that both characters of "\r\n" go. The last line has no break and comes back
    // whole.
    while (s.endsWith(QLatin1Char('\n')) || s.endsWith(QLatin1Char('\r')))
        s.chop(1);
    return s;
}

// Replaces only what lies between the line's start and its break. The break is never touched, so
// the number of lines stays the same unless the new text brings breaks of its own. Returns false
// for a line outside the text and for a read-only editor.
bool TCodeEditor::replaceLine(int line, const QString &text)
{
    if (line < 1 || line > lines() || isReadOnly())
        return false;
    const long start = SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line - 1));
    const long end = SendScintilla(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line - 1));
    const QByteArray bytes = text.toUtf8();
    beginUndoAction();
    SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(start));
    SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(end));
    // The length is given in bytes of UTF-8, not in characters, so text.size() would cut off a
    // text with accented letters.
    SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(bytes.size()), bytes.constData());
    endUndoAction();
    return true;
}

// --- Caret --------------------------------------------------------------------------------

int TCodeEditor::caretLine() const
{
    const long pos = SendScintilla(SCI_GETCURRENTPOS);
    return static_cast<int>(SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(pos)))
           + 1;
}

int TCodeEditor::caretColumn() const
{
    const long pos = SendScintilla(SCI_GETCURRENTPOS);
    // Scintilla expands tabs when it counts columns: behind one leading tab of width 4 the result
    // is 4 + 1 = 5. setCaret reads its column the same way, so the two can be used as a pair.
    return static_cast<int>(SendScintilla(SCI_GETCOLUMN, static_cast<unsigned long>(pos))) + 1;
}

void TCodeEditor::setCaret(int line, int column)
{
    // A text has at least one line, even when empty, so the range for clamp is valid.
    line = std::clamp(line, 1, lines());
    column = std::max(column, 1);
    // Finds the position for a column with tabs expanded. A column past the end of the line gives
    // the line's end, so only the lower bound needs a check above.
    const long pos = SendScintilla(SCI_FINDCOLUMN, static_cast<unsigned long>(line - 1),
                                   static_cast<long>(column - 1));
    SendScintilla(SCI_GOTOPOS, static_cast<unsigned long>(pos));
}

QString TCodeEditor::caretLabel(const QString &separator) const
{
    return QString::number(caretLine()) + separator + QString::number(caretColumn());
}

// --- Gutter marks -------------------------------------------------------------------------

void TCodeEditor::setImageProvider(std::function<QPixmap(int)> provider)
{
    // The provider is asked only when markerForImage defines a marker, so images that already have
    // one keep their old picture. It should therefore be set before the first mark is added.
    ImageProvider() = std::move(provider);
}

int TCodeEditor::maxImages() { return kImageMarkers; }

// Gives the marker number that draws an image, in this order: the number it already has, a free
// one, or one taken from an image without visible marks. Returns -1 when all 20 are in use.
// m_imageMarker maps each image to one number, and no two images share a number.
int TCodeEditor::markerForImage(int imageIndex)
{
    const auto found = m_imageMarker.constFind(imageIndex);
    if (found != m_imageMarker.constEnd())
        return found.value();

    int number = -1;
    const QList<int> taken = m_imageMarker.values();
    for (int n = 0; n < kImageMarkers && number < 0; ++n) {
        if (!taken.contains(n))
            number = n;
    }
    if (number < 0) {
        // All numbers are defined: take over one whose image has no mark left.
        for (auto it = m_imageMarker.begin(); it != m_imageMarker.end(); ++it) {
            const int image = it.key();
            // Hidden marks do not count, because they are drawn with kHiddenMarker and not with
            // the number of their image.
            const bool inUse = std::any_of(
                m_marks.cbegin(), m_marks.cend(),
                [image](const MarkRecord &m) { return m.visible && m.imageIndex == image; });
            if (!inUse) {
                number = it.value();
                // The erase makes the iterator invalid, so the number is read before it and the
                // loop ends right after it. If the image that lost its number is marked again
                // later, it goes through this same search.
                m_imageMarker.erase(it);
                break;
            }
        }
    }
    if (number < 0)
        return -1;

    QPixmap pm;
    if (ImageProvider())
        pm = ImageProvider()(imageIndex);
    if (pm.isNull())
        pm = FallbackImage(imageIndex);
    // The proportions are kept, so a picture of 32 x 16 becomes 16 x 8 and does not fill the
    // square.
    if (pm.size() != QSize(kImageSize, kImageSize))
        pm = pm.scaled(kImageSize, kImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (markerDefine(pm, number) < 0)
        return -1;
    m_imageMarker.insert(imageIndex, number);
    return number;
}

// Adds a mark to a 1-based line and returns its id, or -1 when the line does not exist or no
// marker is left. A hidden mark needs no image marker, so it does not use up any of the 20
// numbers.
int TCodeEditor::addMark(int line, int imageIndex, bool visible)
{
    if (line < 1 || line > lines())
        return -1;
    const int number = visible ? markerForImage(imageIndex) : kHiddenMarker;
    if (number < 0) {
        // The warning comes once per editor; otherwise a file with many such marks would flood the
        // log.
        if (!m_warnedMarkers)
            qWarning("TCodeEditor: more than %d different gutter images; image %d not shown",
                     kImageMarkers, imageIndex);
        m_warnedMarkers = true;
        return -1;
    }
    const int handle = markerAdd(line - 1, number);
    if (handle < 0)
        return -1;
    // Callers get an id of the class's own, and the Scintilla handle stays private. The handle
    // follows the line through edits, so no line number is stored: it would be out of date after
    // the next inserted line.
    m_marks.append({m_nextMarkId, handle, imageIndex, visible});
    return m_nextMarkId++;
}

// 0-based, unlike the public methods, and -1 when the handle no longer exists.
int TCodeEditor::markLine(const MarkRecord &mark) const { return markerLine(mark.handle); }

bool TCodeEditor::removeMark(int id)
{
    for (qsizetype i = 0; i < m_marks.size(); ++i) {
        if (m_marks.at(i).id == id) {
            // Deleting by handle removes just this mark; another mark with the same image on the
            // same line stays.
            markerDeleteHandle(m_marks.at(i).handle);
            m_marks.removeAt(i);
            return true;
        }
    }
    return false;
}

QList<TGutterMark> TCodeEditor::marks() const
{
    QList<TGutterMark> result;
    result.reserve(m_marks.size());
    for (const MarkRecord &m : m_marks) {
        const int line = markLine(m);
        // A mark whose handle is gone has no line and is left out of the result, though its record
        // stays in m_marks.
        if (line >= 0)
            result.append({m.id, line + 1, m.imageIndex, m.visible});
    }
    return result;
}

int TCodeEditor::removeMarksWithImages(const QList<int> &images)
{
    // Finding a handle's line walks the document; an image loses all its marks here, so its
    // marker is cleared in one sweep instead.
    QSet<int> sweep;
    int removed = 0;
    // Runs from the end, so that removeAt does not shift the entries still to be visited.
    for (qsizetype i = m_marks.size() - 1; i >= 0; --i) {
        const MarkRecord &m = m_marks.at(i);
        if (!images.contains(m.imageIndex))
            continue;
        // Hidden marks of all images share one marker number. Sweeping it would also delete hidden
        // marks of images that are not in the list, so these go one by one.
        if (m.visible)
            sweep.insert(m_imageMarker.value(m.imageIndex));
        else
            markerDeleteHandle(m.handle);
        // m refers into the list, so it must not be used after this line.
        m_marks.removeAt(i);
        ++removed;
    }
    // Runs after the loop, once per number, however many marks the image had.
    for (int number : std::as_const(sweep))
        markerDeleteAll(number);
    return removed;
}

QList<int> TCodeEditor::marksAt(int line) const
{
    QList<int> ids;
    for (const MarkRecord &m : m_marks) {
        if (markLine(m) == line - 1)
            ids.append(m.id);
    }
    return ids;
}

bool TCodeEditor::hasMarkAt(int line, int imageIndex) const
{
    return std::any_of(m_marks.cbegin(), m_marks.cend(), [&](const MarkRecord &m) {
        // The image is compared first, which is cheap; the line is looked up only for marks that
        // match.
        return m.imageIndex == imageIndex && markLine(m) == line - 1;
    });
}

// --- Execution line ----------------------------------------------------------------------

void TCodeEditor::setExecutionLine(int line)
{
    // Clears the old line before the new one is checked, so any line outside the text, such as 0,
    // simply removes the display.
    if (m_executionHandle >= 0) {
        markerDeleteAll(kExecutionMarker);
        markerDeleteAll(kExecutionLineMarker);
        m_executionHandle = -1;
    }
    if (line < 1 || line > lines())
        return;
    // Only the arrow's handle is kept. The background sits on the same line and is removed by its
    // number, so it needs no handle.
    m_executionHandle = markerAdd(line - 1, kExecutionMarker);
    markerAdd(line - 1, kExecutionLineMarker);
}

int TCodeEditor::executionLine() const
{
    // 0 means that there is no execution line. A handle that no longer exists gives the same
    // result, as markerLine returns -1 for it.
    return m_executionHandle < 0 ? 0 : markerLine(m_executionHandle) + 1;
}

// --- Change bars --------------------------------------------------------------------------

void TCodeEditor::trackModification(int position, int type, const char *text, int length,
                                    int linesAdded)
{
    if ((type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)) && lexer()) {
        // Changes that arrive before the queued call add up to the furthest end, so a replacement
        // in many places is styled by one call. For a deletion this end may lie behind the text;
        // styleChangedLines limits it.
        m_styleUpTo = std::max(m_styleUpTo, position + std::max(length, 0));
        // A queued call runs before the low-priority repaint the change asked for.
        if (!m_stylingQueued) {
            m_stylingQueued = true;
            QMetaObject::invokeMethod(this, &TCodeEditor::styleChangedLines, Qt::QueuedConnection);
        }
    }
    if (!m_tracking || !(type & (SC_MOD_INSERTTEXT | SC_MOD_DELETETEXT)))
        return;
    const int first = static_cast<int>(
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
    // A deletion marks just the line where it happened. An insertion also marks the lines it
    // added.
    int last = first;
    if (type & SC_MOD_INSERTTEXT) {
        last += std::max(linesAdded, 0);
        // Whole lines inserted at a line start push the old line down untouched.
        const bool endsWithBreak = text && length > 0
                                   && (text[length - 1] == '\n' || text[length - 1] == '\r');
        if (linesAdded > 0 && endsWithBreak
            && position == SendScintilla(SCI_POSITIONFROMLINE, static_cast<unsigned long>(first)))
            --last;
    }
    for (int line = first; line <= last; ++line)
        markLineChanged(line);
}

// Styles and folds the changed lines before they are painted. Left to the paint, new styles
// or fold levels land outside the few lines it covers (the fold margin at least), and the paint
// gives up and repaints the whole view, at every key.
void TCodeEditor::styleChangedLines()
{
    // Both fields are reset before the styling, so that a change arriving from now on queues a new
    // call.
    m_stylingQueued = false;
    // The text may have become shorter since the change was noted, so the end is limited to its
    // present length. A value of -1 means that nothing is waiting.
    const int upTo = std::min(m_styleUpTo, length());
    m_styleUpTo = -1;
    if (!lexer() || upTo < 0)
        return;
    const int line = static_cast<int>(
        SendScintilla(SCI_LINEFROMPOSITION, static_cast<unsigned long>(upTo)));
    // The one message that styles ahead without a redraw: with a level no line is below, the
    // search for the last child styles up to two lines after its start line and stops.
    const int start = line + 1 < lines() ? line : std::max(line - 1, 0);
    // On the last line the search would have no following line to visit and so would style
    // nothing; that is why start is then one line earlier, or 0 in a text of one line.
    SendScintilla(SCI_GETLASTCHILD, static_cast<unsigned long>(start),
                  static_cast<long>(SC_FOLDLEVELNUMBERMASK));
}

void TCodeEditor::markLineChanged(int line)
{
    const unsigned present = static_cast<unsigned>(
        SendScintilla(SCI_MARKERGET, static_cast<unsigned long>(line)));
    // Scintilla would add a second copy of the marker at every key. Leaving early keeps it to one,
    // and a line shows either the changed or the saved bar, not both.
    if (present & kChangedBit)
        return;
    if (present & kSavedBit)
        markerDelete(line, kSavedMarker);
    markerAdd(line, kChangedMarker);
}

// Turns each changed bar into a saved one. Saved bars from earlier saves stay, so they show
// everything edited and saved since the text was set.
void TCodeEditor::markSaved()
{
    int line = markerFindNext(0, kChangedBit);
    while (line >= 0) {
        // Edits that joined lines can leave several copies on one line.
        while (markersAtLine(line) & kChangedBit)
            markerDelete(line, kChangedMarker);
        if (!(markersAtLine(line) & kSavedBit))
            markerAdd(line, kSavedMarker);
        // The search can go on below this line because its changed markers are all gone. It ends
        // with -1 when no further line has one.
        line = markerFindNext(line + 1, kChangedBit);
    }
}

TLineChange TCodeEditor::lineChange(int line) const
{
    if (line < 1 || line > lines())
        return TLineChange::None;
    const unsigned present = markersAtLine(line - 1);
    // Changed is tested first, so it wins should joined lines have left both markers on one line.
    if (present & kChangedBit)
        return TLineChange::Changed;
    if (present & kSavedBit)
        return TLineChange::Saved;
    return TLineChange::None;
}

// --- Search and replace -------------------------------------------------------------------

int TCodeEditor::searchReplace(const QString &text, const QString &replacement,
                               TSearchOptions options)
{
    if (text.isEmpty())
        return 0;
    const bool backwards = options.testFlag(TSearchOption::Backwards);
    const bool all = options.testFlag(TSearchOption::ReplaceAll);
    // ReplaceAll implies Replace, so callers need not set both.
    const bool replace = all || options.testFlag(TSearchOption::Replace);
    // A read-only text can still be searched; only a replacement is refused, and reported as 0
    // hits.
    if (replace && isReadOnly())
        return 0;
    const Qt::CaseSensitivity cs = options.testFlag(TSearchOption::MatchCase) ? Qt::CaseSensitive
                                                                              : Qt::CaseInsensitive;

    const long length = SendScintilla(SCI_GETLENGTH);
    long start;
    // Without EntireScope the search starts at the far edge of the selection. The hit selected by
    // the previous call is thus skipped, and repeated calls walk through the text. ReplaceAll then
    // covers only the part from there to the end, or to the start when going backwards.
    if (options.testFlag(TSearchOption::EntireScope))
        start = backwards ? length : 0;
    else
        start = SendScintilla(backwards ? SCI_GETSELECTIONSTART : SCI_GETSELECTIONEND);

    // Matched in UTF-16, because Scintilla's own search folds the case of ASCII letters
    // only. Hits go back to byte positions through Scintilla, relative to the previous one.
    const QString haystack = backwards ? QsciScintilla::text(0, static_cast<int>(start))
                                       : QsciScintilla::text(static_cast<int>(start),
                                                             static_cast<int>(length));
    const QByteArray substitute = replacement.toUtf8();
    // Moves a byte position by a number of UTF-16 units, which may be negative. In "éa" the "a" is
    // one unit but two bytes from the start, so plain addition would miss it.
    const auto advance = [this](long position, qsizetype codeUnits) {
        return SendScintilla(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(position),
                             static_cast<long>(codeUnits));
    };

    qsizetype cursor = backwards ? haystack.size() : 0;
    // haystack is not updated by replacements; this position follows the live text instead.
    // Replacing "ab" by "xyz" in "ab ab" leaves cursor at 2 but cursorPosition at 3. The next hit
    // is at unit 3, one unit further, so it starts at position 4, where the second "ab" now
    // stands.
    long cursorPosition = start; // the document position of haystack[cursor]
    int count = 0;
    long hitStart = -1;
    long hitEnd = -1;
    if (all)
        beginUndoAction();
    for (;;) {
        qsizetype found = -1;
        // Backwards, a hit must end at or before cursor, so the search starts at cursor -
        // text.size(). For "aa" in "aaaa" that finds 2, then 0, and no overlapping hit. The test
        // on cursor is needed because Qt counts a negative start from the end of the string, which
        // would find the same hits again.
        if (!backwards)
            found = haystack.indexOf(text, cursor, cs);
        else if (cursor >= text.size())
            found = haystack.lastIndexOf(text, cursor - text.size(), cs);
        if (found < 0)
            break;
        hitStart = advance(cursorPosition, found - cursor);
        hitEnd = advance(hitStart, text.size());
        ++count;
        if (replace) {
            SendScintilla(SCI_SETTARGETSTART, static_cast<unsigned long>(hitStart));
            SendScintilla(SCI_SETTARGETEND, static_cast<unsigned long>(hitEnd));
            // Scintilla returns the number of bytes inserted, so hitEnd now marks the end of the
            // new text. The forward search goes on from there and does not look into what it has
            // just inserted.
            hitEnd = hitStart
                     + SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(substitute.size()),
                                     substitute.constData());
        }
        if (!all)
            break;
        if (backwards) {
            // Text in front of a backward hit is untouched by the replacement, so the start of the
            // hit is a valid position to go on from.
            cursor = found;
            cursorPosition = hitStart;
        } else {
            cursor = found + text.size();
            cursorPosition = hitEnd;
        }
    }
    if (all)
        endUndoAction();

    if (count > 0) {
        const long firstLine = SendScintilla(SCI_LINEFROMPOSITION,
                                             static_cast<unsigned long>(hitStart));
        const long lastLine = SendScintilla(SCI_LINEFROMPOSITION,
                                            static_cast<unsigned long>(hitEnd));
        // Opens folds that hide any line of the last hit, which is the one selected below.
        for (long line = firstLine; line <= lastLine; ++line)
            SendScintilla(SCI_ENSUREVISIBLEENFORCEPOLICY, static_cast<unsigned long>(line));
        // The caret goes to the side the next search continues from.
        if (backwards)
            SendScintilla(SCI_SETSEL, static_cast<unsigned long>(hitEnd), hitStart);
        else
            SendScintilla(SCI_SETSEL, static_cast<unsigned long>(hitStart), hitEnd);
    }
    return count;
}

// --- Highlighters -------------------------------------------------------------------------

QsciLexer *TCodeEditor::lexerFor(THighlighter highlighter)
{
    // Lexers are created on first request and kept, so settings made on one last while another is
    // shown. They are children of the editor, and Qt deletes them with it. The result is null for
    // None, and for Custom while no custom lexer is set.
    if (highlighter == THighlighter::None)
        return nullptr;
    if (highlighter == THighlighter::Custom)
        return m_customLexer;
    if (QsciLexer *existing = m_lexers.value(static_cast<int>(highlighter)))
        return existing;

    QsciLexer *lx = nullptr;
    switch (highlighter) {
    case THighlighter::Cpp:
        lx = new QsciLexerCPP(this);
        break;
    case THighlighter::Java:
        lx = new QsciLexerJava(this);
        break;
    case THighlighter::Html:
        lx = new QsciLexerHTML(this);
        break;
    case THighlighter::Xml:
        lx = new QsciLexerXML(this);
        break;
    case THighlighter::Css:
        lx = new QsciLexerCSS(this);
        break;
    case THighlighter::Sql:
        lx = new QsciLexerSQL(this);
        break;
    case THighlighter::None:
    case THighlighter::Custom:
        return nullptr;
    }
    // The fonts are adjusted before the lexer is handed out, so attributes applied by callers come
    // on top of them.
    prepareLexer(lx);
    m_lexers.insert(static_cast<int>(highlighter), lx);
    return lx;
}

void TCodeEditor::setLexer(QsciLexer *lx)
{
    QsciScintilla::setLexer(lx);
    // With a lexer, Scintilla styles the rest of the text in idle time instead of holding up the
    // first display. Without one there is nothing to style.
    SendScintilla(SCI_SETIDLESTYLING,
                  static_cast<unsigned long>(lx ? SC_IDLESTYLING_ALL : SC_IDLESTYLING_NONE));
}

void TCodeEditor::setHighlighter(THighlighter highlighter)
{
    QsciLexer *lx = lexerFor(highlighter);
    // Recorded before the early return: None, and Custom without a lexer, both mean null.
    // setCustomLexer must still learn that Custom was chosen in order to show a lexer that arrives
    // later.
    m_highlighter = highlighter;
    if (lx == lexer())
        return;
    setLexer(lx);
    restyleChrome();
}

// Takes over the lexer and deletes the one before it. Passing the current lexer again returns
// early, as it would otherwise be deleted while in use. Null removes the custom lexer.
void TCodeEditor::setCustomLexer(QsciLexer *lx)
{
    QsciLexer *old = m_customLexer;
    if (old == lx)
        return;
    if (lx) {
        lx->setParent(this);
        prepareLexer(lx);
    }
    m_customLexer = lx;
    if (m_highlighter == THighlighter::Custom) {
        setLexer(lx);
        restyleChrome();
    }
    delete old; // detached above when it was current
}

void TCodeEditor::ApplyAttr(const QString &attr, QsciLexer *lx, int style)
{
    if (!lx)
        return;
    // '-' separates the fields, so no parsed colour can be negative: INT_MIN means untouched.
    int foreground = INT_MIN;
    int background = INT_MIN;
    bool bold = false;
    bool italic = false;
    bool underlined = false;
    ParseAttr(attr, foreground, background, bold, italic, underlined);
    // No colour was parsed, so the attribute counts as not set, and the style keeps its colours
    // and font, even if a font flag was read.
    if (foreground == INT_MIN && background == INT_MIN)
        return;

    QColor colour;
    // As soon as one colour is given, both are set: a field left out or out of range goes back to
    // the lexer's default. Foreground 0x0000FF alone gives red text on the default paper.
    lx->setColor(AttrColour(foreground, colour) ? colour : lx->defaultColor(style), style);
    lx->setPaper(AttrColour(background, colour) ? colour : lx->defaultPaper(style), style);
    QFont font = lx->font(style);
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underlined);
    lx->setFont(font, style);
}

void TCodeEditor::applyAttrToStyles(const QString &attr, const QList<int> &styles)
{
    // Works on the lexer shown at the moment. applyAttr instead names a highlighter and creates
    // its lexer if needed, so colours can be set before it is first shown.
    QsciLexer *lx = lexer();
    for (int style : styles)
        ApplyAttr(attr, lx, style);
}

void TCodeEditor::applyAttr(THighlighter highlighter, TAttrRole role, const QString &attr)
{
    QsciLexer *lx = lexerFor(highlighter);
    const QList<int> styles = StylesForRole(highlighter, role);
    for (int style : styles)
        ApplyAttr(attr, lx, style);
}

QList<int> TCodeEditor::StylesForRole(THighlighter highlighter, TAttrRole role)
{
    switch (highlighter) {
    case THighlighter::Cpp:
    case THighlighter::Java:
        // The Java lexer derives from the C++ lexer and uses the same style numbers.
        return CppStyles(role);
    case THighlighter::Html:
        return HtmlStyles(role);
    case THighlighter::Xml:
        return XmlStyles(role);
    case THighlighter::Css:
        return CssStyles(role);
    case THighlighter::Sql:
        return SqlStyles(role);
    case THighlighter::None:
    case THighlighter::Custom:
        break;
    }
    return {};
}

QString TCodeEditor::AttrSettingKey(TAttrRole role)
{
    switch (role) {
    case TAttrRole::String:
        return QStringLiteral("string_attr");
    case TAttrRole::Keyword:
        return QStringLiteral("keyword_attr");
    case TAttrRole::Comment:
        return QStringLiteral("comment_attr");
    case TAttrRole::Tag:
        return QStringLiteral("xmlhtml_attr");
    case TAttrRole::Script:
        return QStringLiteral("script_attr");
    }
    return {};
}

// --- Completion ---------------------------------------------------------------------------

void TCodeEditor::showCompletion(const QStringList &items, int prefixLength)
{
    if (items.isEmpty())
        return;
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    // The start of the typed word is kept as a position, because the user can go on typing while
    // the list is open. A negative prefix length counts as 0.
    m_completionStart = static_cast<int>(
        SendScintilla(SCI_POSITIONRELATIVE, static_cast<unsigned long>(caret),
                      static_cast<long>(-std::max(prefixLength, 0))));
    // Scintilla matches typed text by binary search: the list must be sorted.
    SendScintilla(SCI_AUTOCSETORDER, static_cast<unsigned long>(SC_ORDER_PERFORMSORT));
    showUserList(kCompletionListId, items);
    // Moves the list to the entry that fits what has already been typed. With an empty prefix the
    // selection is left as it is.
    if (m_completionStart < caret) {
        const QByteArray prefix = text(m_completionStart, static_cast<int>(caret)).toUtf8();
        SendScintilla(SCI_AUTOCSELECT, prefix.constData());
    }
}

void TCodeEditor::finishCompletion(int listId, const QString &item)
{
    // The start is negative when no completion is open, for example after setText has replaced the
    // text.
    if (listId != kCompletionListId || m_completionStart < 0)
        return;
    const long caret = SendScintilla(SCI_GETCURRENTPOS);
    // If the caret has moved in front of the start, the range becomes empty and the item is
    // inserted at the caret.
    const long start = std::min<long>(m_completionStart, caret);
    m_completionStart = -1;
    beginUndoAction();
    // The range reaches to the present caret, so letters typed since the list opened are replaced
    // too: with "pri" typed before and "n" after, "println" replaces all of "prin".
    SendScintilla(SCI_SETSEL, static_cast<unsigned long>(start), caret);
    replaceSelectedText(item);
    endUndoAction();
    emit completionChosen(item);
}

// --- Automatic indentation ----------------------------------------------------------------

void TCodeEditor::autoIndentAfterEnter()
{
    const int line = caretLine();
    if (line < 2 || isReadOnly())
        return;
    const QString current = lineText(line);
    const TAutoIndentResult result = ComputeAutoIndent(lineText(line - 1), current, tabWidth());
    beginUndoAction();
    // An unchanged line is not rewritten, which would add an undo step and a change bar for
    // nothing.
    if (result.newLine != current)
        replaceLine(line, result.newLine);
    // The column counts a tab as its full width, just as setCaret does: after a line indented by
    // one tab of width 4 the caret goes to column 5, right behind the copied tab.
    setCaret(line, result.caretColumn);
    endUndoAction();
}
