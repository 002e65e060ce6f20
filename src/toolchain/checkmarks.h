// The marks the checkers find: one message of a tool at a line of a file, and the store a
// checker keeps them in.
#pragma once
#include <QList>
#include <QString>

struct TMark {
    QString FileName; // compared by the host's file-name rule (SameMarkFile)
    int Line = 0; // 1-based
    QString Message; // the tool's whole output line
    int Kind = 2; // 2 error, 1 warning or notice

    bool IsFor(const QString &fileName) const;
};

// Whether two local file names name the same file for marks (case rule of the host).
bool SameMarkFile(const QString &a, const QString &b);

// Every current mark of one checker, for every file, in the order found.
class TMarkStore {
public:
    // Appends unless a mark with the same line, message and kind is there; false then.
    bool Add(const TMark &mark);
    // Removes every mark of FileName.
    void ClearFile(const QString &fileName);
    int Count() const { return int(m_marks.size()); }
    const TMark &At(int index) const { return m_marks[index]; }
    QList<TMark>::const_iterator begin() const { return m_marks.cbegin(); }
    QList<TMark>::const_iterator end() const { return m_marks.cend(); }

private:
    QList<TMark> m_marks;
};
