// What the code browser popup shows and where it jumps, without widgets.
#include "editors/codepopup.h"

#include <algorithm>

namespace {

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
           || c == QLatin1Char('\r') || c == QLatin1Char('\f');
}

// Offset of the next character shown at or after pos, blanks and comments left out; end
// when there is none before end. A comment whose end is missing hides the rest. The search
// for "*/" starts at the comment's third character, so "/*/" does not close itself and a
// documentation comment "/**/" does.
int NextShown(const QString &s, int pos, int end)
{
    while (pos < end) {
        const QChar c = s[pos];
        if (IsBlank(c)) {
            ++pos;
            continue;
        }
        if (c == QLatin1Char('/') && pos + 1 < s.size()) {
            const QChar next = s[pos + 1];
            if (next == QLatin1Char('*')) {
                const int close = int(s.indexOf(QLatin1String("*/"), pos + 2));
                if (close < 0)
                    return end;
                pos = close + 2;
                continue;
            }
            if (next == QLatin1Char('/')) {
                const int lf = int(s.indexOf(QLatin1Char('\n'), pos + 2));
                if (lf < 0)
                    return end;
                pos = lf + 1;
                continue;
            }
        }
        return pos;
    }
    return end;
}

int ClampToSource(int offset, const QString &source)
{
    return std::clamp(offset, 0, int(source.size()));
}

} // namespace

QString CodeMarkDisplayText(const QString &source, const TCodeMark &element)
{
    QString out(std::max(element.Level, 0) * 3, QLatin1Char(' '));
    const int end = ClampToSource(element.EndPos, source);
    int pos = ClampToSource(element.StartPos, source);
    while ((pos = NextShown(source, pos, end)) < end) {
        out += source[pos++];
        // A run of characters ends in one space when blanks or the end of the text follow.
        if (pos >= source.size() || IsBlank(source[pos]))
            out += QLatin1Char(' ');
    }
    return out + element.Suffix;
}

void TCodePopupModel::Prepare(const QString &source, bool docComments, int caretOffset)
{
    m_source = source;
    m_docComments = docComments;
    m_caretOffset = caretOffset;
    m_preselected = -1;
    m_elements.clear();
}

void TCodePopupModel::AddElement(int startPos, int endPos, const QString &suffix, bool bold,
                                 int color, int level)
{
    TCodeMark mark;
    mark.Suffix = suffix;
    mark.StartPos = startPos;
    mark.EndPos = ClampToSource(endPos, m_source);
    mark.Level = level;
    mark.Color = color;
    mark.Bold = bold;
    m_elements.append(mark);
}

void TCodePopupModel::SetLastBodyEnd(int offset)
{
    if (!m_elements.isEmpty())
        m_elements.last().BodyEnd = offset;
}

void TCodePopupModel::AddElements(const QList<TCodeMark> &marks)
{
    m_elements.reserve(m_elements.size() + marks.size());
    for (const TCodeMark &m : marks) {
        AddElement(m.StartPos, m.EndPos, m.Suffix, m.Bold, m.Color, m.Level);
        if (m.BodyEnd != 0)
            SetLastBodyEnd(m.BodyEnd);
    }
}

int TCodePopupModel::Preselect()
{
    const auto after = std::find_if(
        m_elements.cbegin(), m_elements.cend(),
        [this](const TCodeMark &m) { return m.StartPos >= m_caretOffset; });
    m_preselected = after == m_elements.cend() ? -1 : int(after - m_elements.cbegin()) - 1;
    return m_preselected;
}

QString TCodePopupModel::DisplayText(int index) const
{
    if (index < 0 || index >= m_elements.size())
        return {};
    return CodeMarkDisplayText(m_source, m_elements[index]);
}

int TCodePopupModel::ElementLine(int index) const
{
    if (index < 0 || index >= m_elements.size())
        return 0;
    const TCodeMark &e = m_elements[index];
    const int start = ClampToSource(e.StartPos, m_source);
    const int end = ClampToSource(e.EndPos, m_source);
    int offset = NextShown(m_source, start, end);
    if (offset >= end)
        offset = start;
    return 1 + int(QStringView(m_source).left(offset).count(QLatin1Char('\n')));
}

int TCodePopupModel::JumpLine(int chosen) const
{
    if (chosen < 0 || chosen >= m_elements.size() || chosen == m_preselected)
        return 0;
    return ElementLine(chosen);
}
