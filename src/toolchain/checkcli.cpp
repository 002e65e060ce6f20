// "velmora --check FILE...": queue each file with its checker, poll until the checker is
// idle, print the file's marks in the gcc style.
#include "toolchain/checkcli.h"

#include "core/translate.h"
#include "toolchain/syntaxhighlighter.h"
#include "files/FileSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

namespace {

constexpr int kPollMs = 10;

// The command line may run with a translation that lacks these keys; English then.
QString message(const char *key, const char *english, const QStringList &args)
{
    const QString k = QString::fromLatin1(key);
    if (!Translate(k).isEmpty())
        return TranslateFmt(k, args);
    // All at once, so a "%2" inside a file name stays as it is.
    const QString text = QString::fromUtf8(english);
    return args.size() == 1 ? text.arg(args[0]) : text.arg(args.value(0), args.value(1));
}

// The tool's text without the file, line and kind that the printed line states already.
QString markText(const TMark &m)
{
    const QString number = QString::number(m.Line);
    const QString &msg = m.Message;

    // javac: "FILE:LINE: KIND: text"; FILE may be relative to the run folder.
    const QString lineField = QLatin1Char(':') + number + QLatin1Char(':');
    const qsizetype at = msg.indexOf(lineField);
    if (at > 0 && m.FileName.endsWith(msg.left(at))) {
        QString rest = msg.mid(at + lineField.size()).trimmed();
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        if (colon > 0 && !rest.left(colon).contains(QLatin1Char(' ')))
            rest = rest.mid(colon + 1).trimmed();
        return rest;
    }

    // PHP: "PHP Label:  text in FILE on line N".
    const QString tail = QStringLiteral(" on line ") + number;
    if (msg.endsWith(tail)) {
        QString head = msg.left(msg.size() - tail.size());
        const QString in = QStringLiteral(" in ");
        if (head.endsWith(in + m.FileName))
            head.chop(in.size() + m.FileName.size());
        else if (const qsizetype i = head.lastIndexOf(in); i >= 0)
            head.truncate(i);
        if (head.startsWith(QLatin1String("PHP ")))
            head.remove(0, 4);
        const qsizetype colon = head.indexOf(QLatin1String(":  "));
        if (colon > 0)
            head.remove(colon + 1, 1);
        return head;
    }
    return msg;
}

} // namespace

int RunCheckCommand(const QStringList &files, QTextStream &out, QTextStream &err, int boundSeconds)
{
    const bool ownCheckers = Checkers().isEmpty();
    if (ownCheckers)
        CreateCheckers();

    int result = 0;
    for (const QString &given : files) {
        TBaseSyntax *checker = CheckerForExtension(ExtractFileExt(given));
        // Forms are checked through their generated files, which need the form designer.
        if (!checker || dynamic_cast<TVFormSyntax *>(checker))
            continue;
        const QString file = QDir::cleanPath(QFileInfo(given).absoluteFilePath());
        if (!QFileInfo(file).isFile()) {
            err << message("check_file_nfound", "File not found: %1", {given}) << Qt::endl;
            result = 2;
            continue;
        }

        checker->AddFile(file);
        QElapsedTimer clock;
        clock.start();
        bool timedOut = false;
        for (;;) {
            checker->Check();
            if (checker->Idle())
                break;
            if (clock.elapsed() > qint64(boundSeconds) * 1000) {
                checker->Cancel();
                timedOut = true;
                break;
            }
            QThread::msleep(kPollMs);
        }

        bool errorMark = false;
        for (const TMark &m : std::as_const(checker->Marks())) {
            if (!m.IsFor(file))
                continue;
            errorMark = errorMark || m.Kind != 1;
            out << given << ':' << m.Line << (m.Kind == 1 ? ": warning: " : ": error: ")
                << markText(m) << Qt::endl;
        }
        if (errorMark)
            result = qMax(result, 1);

        if (timedOut) {
            err << message("check_timeout",
                           "Checking %1 took longer than %2 seconds; the check was stopped.",
                           {given, QString::number(boundSeconds)})
                << Qt::endl;
            result = 2;
        } else if (!checker->StartError().isEmpty()) {
            err << message("check_tool_nstart", "Could not check %1: %2",
                           {given, checker->StartError()})
                << Qt::endl;
            result = 2;
        } else if (checker->Process().crashed()
                   || (checker->Process().exitCode() != 0 && !errorMark)) {
            err << message("check_tool_failed",
                           "The check of %1 ended with exit code %2 without a recognised "
                           "message; the tool wrote:",
                           {given, QString::number(checker->Process().exitCode())})
                << Qt::endl
                << checker->Output();
            err.flush();
            result = checker->Process().crashed() ? 2 : qMax(result, 1);
        }
    }
    out.flush();
    err.flush();

    if (ownCheckers)
        DestroyCheckers();
    return result;
}
