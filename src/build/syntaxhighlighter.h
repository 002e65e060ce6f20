// Background syntax checkers: each runs an outside tool on one queued file at a time and
// turns its messages into marks. Polled only: Check never blocks.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

struct TMark {
    QString FileName; // compared without regard to case
    int Line = 0;     // 1-based
    QString Message;  // the tool's whole output line
    int Kind = 2;     // 2 error, 1 warning or notice
};

class TBaseSyntax {
public:
    virtual ~TBaseSyntax() = default;

    QStringList Files; // queue; the first entry is the one being checked
    bool Busy = false;

    virtual void ClearMarks(const QString &fileName);
    // One polling step; true when a message line was turned into a mark during this call.
    virtual bool Check() = 0;

    void AddFile(const QString &fileName) { Files.append(fileName); }
    // Appends unless a mark with the same line, message and kind exists.
    void AddMark(int kind, int line, const QString &message, const QString &fileName);
    int MarkCount() const { return int(m_marks.size()); }
    const TMark &MarkAt(int index) const { return m_marks[size_t(index)]; }

protected:
    std::vector<TMark> m_marks;
};

// The global checkers, in polling order; they live for the whole run.
QList<TBaseSyntax *> &Checkers();
// The checker of a file extension (with dot, any case), or nullptr.
TBaseSyntax *CheckerForExtension(const QString &ext);
// Registers the checker that handles these extensions (lower case, with dot).
void RegisterChecker(TBaseSyntax *checker, const QStringList &extensions);
void UnregisterChecker(TBaseSyntax *checker);
