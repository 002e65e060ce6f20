// The code browser popup: a borderless list of a page's declarations laid over the main
// window; picking one moves the page editor's caret to that element's line.
#pragma once
#include "editors/codepopup.h"

#include <QDialog>
#include <QPointer>

class QListView;
class QModelIndex;
class TCodeEditor;
class TCodeElementList;

// Used like this by a page: create without owner; Prepare; AddElements (or AddElement and
// SetLastBodyEnd in text order); Place; exec. The popup deletes itself when it closes.
// Enter or a click on an element jumps; Escape or a click outside closes without a jump.
class TPopupForm : public QDialog {
    Q_OBJECT

public:
    explicit TPopupForm(QWidget *parent = nullptr);
    ~TPopupForm() override;

    // Drops any earlier elements. caretOffset counts characters of source (CaretOffsetOf).
    void Prepare(const QString &source, TCodeEditor *editor, bool docComments, int caretOffset);
    void AddElement(int startPos, int endPos, const QString &suffix, bool bold, int color,
                    int level);
    void SetLastBodyEnd(int offset);
    void AddElements(const QList<TCodeMark> &marks);
    // Preselects the element the caret is in, fills the list and covers the window that
    // holds anchor, leaving 50 pixels left and right, 40 above and 20 below.
    void Place(QWidget *anchor);

    // Offset of the editor's selection start in characters of editor->text(), whatever
    // its line breaks.
    static int CaretOffsetOf(const TCodeEditor *editor);

    const TCodePopupModel &Model() const { return m_model; }
    TCodeEditor *TargetEditor() const;
    QListView *dgElements = nullptr;

public slots:
    // Accepted: the caret goes to the chosen element unless it is the preselected one.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void dgElementsClick(const QModelIndex &index);

    TCodePopupModel m_model;
    QPointer<TCodeEditor> m_editor;
    TCodeElementList *m_list = nullptr;
};
