// Marks and their store, shared by every checker.
#include "toolchain/checkmarks.h"

#include "core/platform.h"

bool SameMarkFile(const QString &a, const QString &b)
{
    return a.compare(b, Platform::LocalCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive)
           == 0;
}

bool TMark::IsFor(const QString &fileName) const { return SameMarkFile(FileName, fileName); }

bool TMarkStore::Add(const TMark &mark)
{
    // The file is not compared: the message names it already.
    for (const TMark &m : m_marks)
        if (m.Line == mark.Line && m.Kind == mark.Kind && m.Message == mark.Message)
            return false;
    m_marks.append(mark);
    return true;
}

void TMarkStore::ClearFile(const QString &fileName)
{
    m_marks.removeIf([&](const TMark &m) { return m.IsFor(fileName); });
}
