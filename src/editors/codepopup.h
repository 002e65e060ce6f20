// What the code browser popup shows and where it jumps, without widgets: the element list
// the scanners fill, each element's one-line text, the preselection and the jump line.
#pragma once
#include "editors/cppscanner.h"

#include <QList>
#include <QString>

// One element's text as the list shows it: Level x three blanks, then the source text from
// StartPos to EndPos with comments dropped and each run of blanks written as one space, then
// the suffix. "*/" is looked for from a comment's third character on, which is also where a
// documentation comment's search begins, so the text does not depend on DocComments.
QString CodeMarkDisplayText(const QString &source, const TCodeMark &element);

class TCodePopupModel {
public:
    // Forgets every element and the preselection.
    void Prepare(const QString &source, bool docComments, int caretOffset);
    // EndPos is kept inside the source.
    void AddElement(int startPos, int endPos, const QString &suffix, bool bold, int color,
                    int level);
    // Sets BodyEnd of the last element; nothing when there is none.
    void SetLastBodyEnd(int offset);
    // A scanner's result, in order: AddElement for each and SetLastBodyEnd where one is set.
    void AddElements(const QList<TCodeMark> &marks);

    // The element whose text holds the caret: the one before the first element starting at
    // or after the caret. None (-1) when the caret is at or before the first element's start
    // or after the last one's start. Returns and keeps it as Preselected.
    int Preselect();

    QString DisplayText(int index) const;
    // 1-based line where the element's shown text begins (its leading blanks and comments
    // left out); the line of StartPos when it shows nothing.
    int ElementLine(int index) const;
    // Where the caret goes when the user picks an element (-1: none): ElementLine, or 0 when
    // the caret stays because the preselected element or no element was chosen.
    int JumpLine(int chosen) const;

    const QList<TCodeMark> &Elements() const { return m_elements; }
    const QString &Source() const { return m_source; }
    bool DocComments() const { return m_docComments; }
    int CaretOffset() const { return m_caretOffset; }
    int Preselected() const { return m_preselected; }

private:
    QString m_source;
    bool m_docComments = false;
    int m_caretOffset = 0;
    int m_preselected = -1;
    QList<TCodeMark> m_elements;
};
