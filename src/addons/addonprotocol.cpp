// The add-on debugger's dialogue as data.
#include "addons/addonprotocol.h"

#include <QFileInfo>

namespace AddonProtocol {

QString Setting(const QStringList &settings, const QString &key)
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &s : settings)
        if (s.startsWith(prefix))
            return s.mid(prefix.size());
    return {};
}

QString LineEnding(const QString &value)
{
    return value == QLatin1String("unix") ? QStringLiteral("\n") : QStringLiteral("\r\n");
}

QString Location(const QString &fileName, int line)
{
    return QFileInfo(fileName).fileName() + QLatin1Char(':') + QString::number(line);
}

QString Fill(const QString &templ, const QString &value)
{
    QString out = templ;
    return out.replace(QLatin1Char('%'), value);
}

TLineMatch ClassifyLine(const QString &line, const QString *next, const QString &hunt,
                        const QString &prompt, const QString &exitText, bool haveCurrentFile)
{
    TLineMatch m;
    const qsizetype marker = hunt.isEmpty() ? -1 : line.indexOf(hunt);
    if (marker >= 0) {
        const QStringList words =
            line.mid(marker + hunt.size()).split(QLatin1Char(':'), Qt::SkipEmptyParts);
        bool ok = false;
        const int number = words.size() >= 2 ? QString(words[1]).remove(QLatin1Char('.')).toInt(&ok)
                                             : 0;
        if (!ok) {
            m.PassedOver = true;
            return m;
        }
        m.MarkerStop = true;
        m.File = words[0];
        m.Line = number;
    } else {
        // The number must begin the line (behind a prompt and blanks): a reply such as
        // "Deleted breakpoint 1" before the next prompt is no step to line 1.
        qsizetype d = !prompt.isEmpty() && line.startsWith(prompt) ? prompt.size() : 0;
        while (d < line.size() && line[d].isSpace())
            ++d;
        if (d < line.size() && line[d].isDigit()) {
            qsizetype e = d;
            while (e < line.size() && line[e].isDigit())
                ++e;
            bool ok = false;
            const int number = line.mid(d, e - d).toInt(&ok);
            if (ok && next && haveCurrentFile && !prompt.isEmpty() && next->startsWith(prompt)) {
                m.LineStop = true;
                m.Line = number;
            }
        }
    }
    m.Exit = !exitText.isEmpty() && line.contains(exitText, Qt::CaseInsensitive);
    // The end of the program is no step: its process number would move the caret.
    if (m.Exit)
        m.LineStop = false;
    return m;
}

void TTranscript::Add(const QString &text)
{
    if (text.isEmpty())
        return;
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString &p : parts)
        if (p.endsWith(QLatin1Char('\r')))
            p.chop(1);
    if (m_open && !m_lines.isEmpty())
        m_lines.last() += parts.takeFirst();
    m_open = !text.endsWith(QLatin1Char('\n'));
    if (!m_open)
        parts.removeLast(); // the empty text after the last break
    m_lines += parts;
}

} // namespace AddonProtocol
