// The code editor every editor page uses: QScintilla set up once, with gutter marks by
// image index, change bars, search and replace, highlighters and automatic indentation.
#pragma once

#include <QFlags>
#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <Qsci/qsciscintilla.h>

#include <functional>

class QsciLexer;

enum class TSearchOption {
    MatchCase = 1,
    Backwards = 2,
    EntireScope = 4, // from the document start (end when Backwards) instead of the caret
    Replace = 8, // replace the first hit
    ReplaceAll = 16, // replace every hit from the start point on, in one undo step
};
Q_DECLARE_FLAGS(TSearchOptions, TSearchOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSearchOptions)

enum class THighlighter { None, Cpp, Java, Html, Xml, Css, Sql, Custom };

// The highlighter attribute settings a page applies; see TCodeEditor::StylesForRole.
enum class TAttrRole { String, Keyword, Comment, Tag, Script };

enum class TLineChange { None, Changed, Saved };

struct TGutterMark {
    int id = -1;
    int line = 0; // 1-based, where the mark stands now
    int imageIndex = -1;
    bool visible = true;

    bool operator==(const TGutterMark &) const = default;
};

class TCodeEditor : public QsciScintilla {
    Q_OBJECT

public:
    // Margin numbers, left to right.
    enum Margin { MarksMargin = 0, LineNumberMargin = 1, ChangeMargin = 2, FoldMargin = 3 };

    explicit TCodeEditor(QWidget *parent = nullptr);
    ~TCodeEditor() override;

    // The host's fixed-pitch family at the given size (the pages' "courier" 12).
    static QFont DefaultFont(qreal pointSize = 11);
    // Font of the text, the line numbers and every lexer style (bold/italic kept per style).
    void setEditorFont(const QFont &font);
    QFont editorFont() const { return m_font; }

    // --- Text -----------------------------------------------------------------------------
    // Replaces the whole text; clears undo history, gutter marks and change bars.
    void setText(const QString &text) override;
    // Same reset as setText with an empty text.
    void clear() override;
    // Background styling only while a lexer can finish it: without one nothing ever marks the
    // text styled and Scintilla would ask again on every pass of the event loop.
    void setLexer(QsciLexer *lexer = nullptr) override;
    int lineCount() const { return lines(); }
    // 1-based; without the line break. Empty outside the document.
    QString lineText(int line) const;
    // Replaces the text of a line (not its break) in one undo step; false when read-only
    // or outside the document.
    bool replaceLine(int line, const QString &text);

    // --- Caret ----------------------------------------------------------------------------
    int caretLine() const; // 1-based
    int caretColumn() const; // 1-based display column: a tab reaches the next tab stop
    // Clamped to the document and to the line's end.
    void setCaret(int line, int column);
    // "12: 5" as the status lines show it; the C/C++ page passes ":".
    QString caretLabel(const QString &separator = QStringLiteral(": ")) const;

    // --- Gutter marks ---------------------------------------------------------------------
    // Image of a 16x16 list by index; set once by the application. Editors that already
    // drew an image keep it.
    static void setImageProvider(std::function<QPixmap(int imageIndex)> provider);
    // Returns the mark id, or -1 when the line does not exist or no marker is left for a
    // new image (a warning is logged once per editor).
    int addMark(int line, int imageIndex, bool visible = true);
    bool removeMark(int id);
    // In the order they were added, each on its current line (marks follow edits).
    QList<TGutterMark> marks() const;
    // Removes from the last added to the first; returns how many went.
    int removeMarksWithImages(const QList<int> &images);
    QList<int> marksAt(int line) const; // ids
    bool hasMarkAt(int line, int imageIndex) const;
    // How many images may be on show in one editor at once.
    static int maxImages();

    // --- Execution line -------------------------------------------------------------------
    // Where a debugger holds the program: an arrow in the marks margin and a tinted line. No
    // gutter mark (marks() leaves it out), so it never counts as a breakpoint. 0 clears it.
    void setExecutionLine(int line);
    int executionLine() const; // 1-based; 0 when there is none

    // --- Change bars ----------------------------------------------------------------------
    // Lines edited since setText become "saved" (green) instead of "changed" (yellow).
    void markSaved();
    TLineChange lineChange(int line) const;

    // --- Search and replace ---------------------------------------------------------------
    // Plain text. Returns hits found (search, Replace: 0 or 1) or replacements made
    // (ReplaceAll); 0 = not found. The last hit or replacement is selected and shown.
    int searchReplace(const QString &text, const QString &replacement, TSearchOptions options);

    // --- Highlighters ---------------------------------------------------------------------
    void setHighlighter(THighlighter highlighter);
    THighlighter highlighter() const { return m_highlighter; }
    // The editor's lexer for a kind, created on first use and kept, so attributes applied
    // to it survive switching. Null for None, and for Custom until setCustomLexer.
    QsciLexer *lexerFor(THighlighter highlighter);
    // The add-on page's own lexer; the editor takes ownership (replacing any earlier one).
    void setCustomLexer(QsciLexer *lexer);

    // Attribute string "fg-bg-bold-italic-underlined" onto one style; colours 0x00BBGGRR,
    // 536870911 (or any non-RGB value) restores the lexer's default. Strings with fewer
    // than five fields change nothing.
    static void ApplyAttr(const QString &attr, QsciLexer *lexer, int style);
    void applyAttrToStyles(const QString &attr, const QList<int> &styles); // current lexer
    // The role's styles of that highlighter's lexer (created if needed, current or not).
    void applyAttr(THighlighter highlighter, TAttrRole role, const QString &attr);

    // Which lexer styles each attribute setting colours, per highlighter.
    static QList<int> StylesForRole(THighlighter highlighter, TAttrRole role);
    static QList<int> StringStyles(THighlighter h) { return StylesForRole(h, TAttrRole::String); }
    static QList<int> KeywordStyles(THighlighter h) { return StylesForRole(h, TAttrRole::Keyword); }
    static QList<int> CommentStyles(THighlighter h) { return StylesForRole(h, TAttrRole::Comment); }
    static QList<int> TagStyles(THighlighter h) { return StylesForRole(h, TAttrRole::Tag); }
    static QList<int> ScriptStyles(THighlighter h) { return StylesForRole(h, TAttrRole::Script); }
    // "string_attr", "keyword_attr", "comment_attr", "xmlhtml_attr", "script_attr".
    static QString AttrSettingKey(TAttrRole role);

    // --- Completion -----------------------------------------------------------------------
    // Shows a list under the caret; prefixLength characters before the caret are the part
    // already typed and are replaced by the chosen item.
    void showCompletion(const QStringList &items, int prefixLength);

    // --- Automatic indentation ------------------------------------------------------------
    // After Enter: indent the caret's line like the one above, in one undo step.
    void autoIndentAfterEnter();

signals:
    void gutterClicked(int line, Qt::KeyboardModifiers modifiers); // 1-based
    void caretMoved();
    void completionChosen(const QString &item);

private:
    struct MarkRecord {
        int id;
        int handle;
        int imageIndex;
        bool visible;
    };

    void setUpView();
    void restyleChrome();
    void updateLineNumberWidth(bool force = false);
    void prepareLexer(QsciLexer *lexer) const;
    int markerForImage(int imageIndex);
    int markLine(const MarkRecord &mark) const;
    void resetMarksAndBars();
    void trackModification(int position, int type, const char *text, int length, int linesAdded);
    void styleChangedLines();
    void markLineChanged(int line);
    void finishCompletion(int listId, const QString &item);

    QFont m_font;
    THighlighter m_highlighter = THighlighter::None;
    QHash<int, QsciLexer *> m_lexers; // by THighlighter, owned through QObject parenthood
    QPointer<QsciLexer> m_customLexer;

    QList<MarkRecord> m_marks;
    int m_nextMarkId = 1;
    QHash<int, int> m_imageMarker; // image index -> marker number
    bool m_warnedMarkers = false;
    int m_executionHandle = -1;

    bool m_tracking = true;
    bool m_stylingQueued = false;
    int m_styleUpTo = -1; // bytes: the last place changed since the last styling
    int m_lineDigits = 0;
    int m_completionStart = -1;
};
