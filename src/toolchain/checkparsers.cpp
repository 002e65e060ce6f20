// The javac and php -l line parsers.
#include "toolchain/checkparsers.h"

#include "files/FileSystem.h"

#include <QDir>
#include <QStringList>

bool ParseJavacLine(const QString &line, const QString &runFolder, TMark &mark)
{
    // The file is the text before the first ":LINE:" that is followed by a kind word and
    // one more colon; a path may contain colons of its own.
    // javac's translations of "error" (de, ja, zh_CN) count as errors too.
    static const QStringList errorWords{QStringLiteral("error"), QStringLiteral("Fehler"),
                                        QString::fromUtf8("エラー"), QString::fromUtf8("错误")};
    for (qsizetype colon = line.indexOf(QLatin1Char(':')); colon > 0;
         colon = line.indexOf(QLatin1Char(':'), colon + 1)) {
        qsizetype digitsEnd = colon + 1;
        while (digitsEnd < line.size() && line[digitsEnd].isDigit())
            ++digitsEnd;
        if (digitsEnd == colon + 1 || digitsEnd >= line.size()
            || line[digitsEnd] != QLatin1Char(':'))
            continue;
        const qsizetype kindEnd = line.indexOf(QLatin1Char(':'), digitsEnd + 1);
        if (kindEnd < 0)
            return false;
        const QString kind = line.mid(digitsEnd + 1, kindEnd - digitsEnd - 1).trimmed();
        if (kind.isEmpty() || kind.contains(QLatin1Char(' ')) || kind.contains(QLatin1Char('/')))
            continue;
        bool ok = false;
        const int number = line.mid(colon + 1, digitsEnd - colon - 1).toInt(&ok);
        if (!ok)
            continue;
        QString file = line.left(colon);
        if (QDir::isRelativePath(file) && !runFolder.isEmpty())
            file = JoinPath(runFolder, file);
        mark = TMark{file, number, line, errorWords.contains(kind) ? 2 : 1};
        return true;
    }
    return false;
}

bool ParsePhpLine(const QString &line, const QString &checkedFile, TMark &mark)
{
    // php -l's own verdict lines name the file too, and a path may hold " on line 3".
    if (line.startsWith(QLatin1String("No syntax errors detected in "))
        || line.startsWith(QLatin1String("Errors parsing ")))
        return false;
    const QString onLine = QStringLiteral(" on line ");
    const qsizetype on = line.lastIndexOf(onLine);
    if (on < 0)
        return false;
    bool ok = false;
    const int number = line.mid(on + onLine.size()).trimmed().toInt(&ok);
    if (!ok)
        return false;

    // "PHP Warning:  text" as logged, or "Warning: text" as displayed.
    QString label = line.left(qMax<qsizetype>(line.indexOf(QLatin1Char(':')), 0));
    if (label.startsWith(QLatin1String("PHP ")))
        label.remove(0, 4);
    static const QStringList noticeLevel{QStringLiteral("Warning"), QStringLiteral("Notice"),
                                         QStringLiteral("Deprecated"),
                                         QStringLiteral("Strict Standards")};
    const int kind = noticeLevel.contains(label) ? 1 : 2;

    const QString head = line.left(on);
    const QString in = QStringLiteral(" in ");
    QString file;
    if (!checkedFile.isEmpty() && head.endsWith(in + checkedFile)) {
        file = checkedFile;
    } else {
        const qsizetype at = head.lastIndexOf(in);
        if (at >= 0)
            file = head.mid(at + in.size());
    }
    mark = TMark{file, number, line, kind};
    return true;
}
