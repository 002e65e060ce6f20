// Background syntax checkers: the shared mark list and the registry of checkers.
#include "build/syntaxhighlighter.h"

#include <QHash>

namespace {
// A function-local static is built at its first use, so a checker registered during another unit's
// static initialisation already finds a working map.
QHash<QString, TBaseSyntax *> &byExtension()
{
    static QHash<QString, TBaseSyntax *> map;
    return map;
}
} // namespace

void TBaseSyntax::ClearMarks(const QString &fileName)
{
    // Runs backwards because erase shifts the later entries down: a forward loop would skip the
    // one after each erased mark. The test comes before the decrement, so an empty list ends at
    // once instead of wrapping.
    for (size_t i = m_marks.size(); i-- > 0;)
        if (m_marks[i].FileName.compare(fileName, Qt::CaseInsensitive) == 0)
            m_marks.erase(m_marks.begin() + long(i));
}

void TBaseSyntax::AddMark(int kind, int line, const QString &message, const QString &fileName)
{
    for (const TMark &m : m_marks)
        if (m.Line == line && m.Kind == kind && m.Message == message)
            return;
    m_marks.push_back(TMark{fileName, line, message, kind});
}

QList<TBaseSyntax *> &Checkers()
{
    static QList<TBaseSyntax *> list;
    return list;
}

TBaseSyntax *CheckerForExtension(const QString &ext)
{
    return byExtension().value(ext.toLower(), nullptr);
}

void RegisterChecker(TBaseSyntax *checker, const QStringList &extensions)
{
    if (!Checkers().contains(checker))
        Checkers().append(checker);
    // An extension registered again passes to the newer checker, as insert replaces the value.
    for (const QString &e : extensions)
        byExtension().insert(e.toLower(), checker);
}

void UnregisterChecker(TBaseSyntax *checker)
{
    Checkers().removeAll(checker);
    for (auto it = byExtension().begin(); it != byExtension().end();)
        it = it.value() == checker ? byExtension().erase(it) : std::next(it);
}
