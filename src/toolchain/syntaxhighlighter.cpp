// Background syntax checkers: the shared queue and mark handling, javac and php -l runners
// with their line parsers, the form checker and the registry of global checkers.
#include "toolchain/syntaxhighlighter.h"

#include "core/encodings.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/strparser.h"
#include "core/utils.h"
#include "files/FileSystem.h"

#include <QProcess>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace {

QHash<QString, TBaseSyntax *> &byExtension()
{
    static QHash<QString, TBaseSyntax *> map;
    return map;
}

QString setting(const char *key) { return ReadSetting(QString::fromLatin1(key)); }

bool isIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// "a.b.c" with Java identifiers between the dots.
bool isQualifiedName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QString &word : name.split(QLatin1Char('.'))) {
        if (word.isEmpty() || word[0].isDigit())
            return false;
        for (QChar c : word)
            if (!isIdentifierChar(c))
                return false;
    }
    return true;
}

} // namespace

bool SameMarkFile(const QString &a, const QString &b)
{
    return a.compare(b, Platform::LocalCaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive)
           == 0;
}

bool TMark::IsFor(const QString &fileName) const { return SameMarkFile(FileName, fileName); }

// ---- TBaseSyntax ----

void TBaseSyntax::ClearMarks(const QString &fileName)
{
    for (qsizetype i = Marks.size(); i-- > 0;)
        if (Marks[i].IsFor(fileName))
            Marks.removeAt(i);
}

void TBaseSyntax::AddForm(TVisualInstance *, QStringList, const QString &, const QString &) {}

void TBaseSyntax::Cancel()
{
    if (Process.running())
        Process.kill();
    Files.clear();
    Busy = false;
}

void TBaseSyntax::AddMark(int kind, int line, const QString &message, const QString &fileName)
{
    for (const TMark &m : Marks)
        if (m.Line == line && m.Kind == kind && m.Message == message)
            return;
    Marks.append(TMark{fileName, line, message, kind});
}

void TBaseSyntax::AppendOutput(const QByteArray &bytes, bool ended)
{
    m_pending += bytes;
    // A line break byte never lies inside a multi-byte character, so cutting there also
    // keeps characters whole for the decoder.
    const qsizetype cut = m_pending.lastIndexOf('\n');
    if (cut >= 0) {
        Output += Platform::FromSystemCodePage(m_pending.left(cut + 1));
        m_pending.remove(0, cut + 1);
    }
    if (ended && !m_pending.isEmpty()) {
        Output += Platform::FromSystemCodePage(m_pending) + QLatin1Char('\n');
        m_pending.clear();
    }
}

bool TBaseSyntax::ParseOutput()
{
    bool found = false;
    for (;;) {
        const qsizetype end = Output.indexOf(QLatin1Char('\n'), OutputStart);
        if (end < 0)
            break;
        QString line = Output.mid(OutputStart, end - OutputStart);
        OutputStart = int(end + 1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        TMark mark;
        if (ParseLine(line, mark)) {
            AddMark(mark.Kind, mark.Line, mark.Message, mark.FileName);
            found = true;
        }
    }
    return found;
}

bool TBaseSyntax::ParseLine(const QString &, TMark &) { return false; }

bool TBaseSyntax::RunQueue()
{
    // A file that is gone holds the queue until it is back: nothing to check meanwhile.
    if (Files.isEmpty() || !QFileInfo(Files.first()).isFile()) {
        Busy = false;
        return false;
    }
    if (!Busy && !Process.running()) {
        const QString file = Files.first();
        ClearMarks(file);
        Output.clear();
        OutputStart = 0;
        m_pending.clear();
        PrepareRun(file);
        // A failed start is no message and no mark; the entry leaves the queue just below.
        StartError = Process.start() ? QString() : Process.errorText();
        Busy = true;
    }
    // Asking first lets TProcess notice the end, which puts all of the run's output in its
    // buffer: the read below then gets everything.
    const bool ended = !Process.running();
    if (ended) {
        Files.removeFirst();
        Busy = false;
    }
    AppendOutput(Process.readAvailable(), ended);
    return ParseOutput();
}

// ---- Java ----

QString JavaPackageName(const QString &source)
{
    TStrParser p(source);
    const QString keyword = QStringLiteral("package");
    int codeFrom = 0; // where text that is no comment begins
    while (!p.Eof) {
        const int found = p.FindFirstOf(
            {keyword, QStringLiteral("//"), QStringLiteral("/**"), QStringLiteral("/*")}, true);
        if (found < 0)
            break;
        if (found == 1) {
            p.Skip(QStringLiteral("\n"));
            codeFrom = p.Position;
            continue;
        }
        if (found > 1) {
            p.Skip(QStringLiteral("*/"));
            codeFrom = p.Position;
            continue;
        }
        // Only the declaration itself counts: a whole word, with nothing but blanks and
        // annotations before it, so "packageName" or a string in a class is no package.
        const int at = p.Position - int(keyword.size());
        const bool wordStart = at == 0 || !isIdentifierChar(p.Text[at - 1]);
        const bool wordEnd = p.Position < p.Text.size() && !isIdentifierChar(p.Text[p.Position]);
        const QString before = p.Text.mid(codeFrom, at - codeFrom).trimmed();
        if (!wordStart || !wordEnd || !(before.isEmpty() || before.startsWith(QLatin1Char('@'))))
            return QString();
        QString part;
        p.ReadUntil(QStringLiteral(";"), part);
        QString name;
        for (QChar c : part)
            if (!c.isSpace() && c != QLatin1Char(';'))
                name += c;
        return isQualifiedName(name) ? name : QString();
    }
    return QString();
}

QString JavaSourceRoot(const QString &fileName)
{
    QString text;
    QFile f(fileName);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = f.read(1 << 20); // the declaration stands at the top
        QString encoding = setting("encoding");
        if (encoding.isEmpty())
            encoding = QStringLiteral("utf-8");
        try {
            text = DecodeText(bytes, encoding);
        } catch (const VelmoraError &) {
            // Package names are ASCII: a file javac will reject for its encoding still
            // gets its root.
            text = QString::fromLatin1(bytes);
        }
    }
    QString folder = QFileInfo(fileName).path();
    const QString package = JavaPackageName(text);
    if (package.isEmpty())
        return folder;
    const QChar sep = Platform::PathSeparator();
    for (qsizetype i = package.count(QLatin1Char('.')) + 1; i > 0; --i) {
        const qsizetype last = folder.lastIndexOf(sep);
        if (last <= 0)
            return QString(sep); // the root: nothing above it
        folder.truncate(last);
    }
    return folder;
}

QString JavaClassPath(const QString &settingValue)
{
    QStringList entries{QStringLiteral(".")};
    for (const QString &e : settingValue.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!e.trimmed().isEmpty())
            entries.append(e.trimmed());
    return entries.join(Platform::ClassPathSeparator());
}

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

bool TJavaSyntax::Check() { return RunQueue(); }

bool TJavaSyntax::ParseLine(const QString &line, TMark &mark)
{
    return ParseJavacLine(line, m_runFolder, mark);
}

void TJavaSyntax::PrepareRun(const QString &fileName)
{
    QString jdk = setting("jdk_home");
    if (jdk.isEmpty())
        jdk = Platform::JavaHome();
    QString javac = QStringLiteral("javac");
    if (!jdk.isEmpty()) {
        const QString inJdk = JoinPath(jdk, QStringLiteral("bin/javac"));
        // A JDK folder without javac (a JRE, a stale setting) leaves the one on the PATH.
        if (QFileInfo(inJdk).isExecutable())
            javac = inJdk;
    }
    QStringList args = QProcess::splitCommand(setting("jdk_opts"));
    const QString encoding = setting("encoding");
    if (!encoding.isEmpty())
        args << QStringLiteral("-encoding") << encoding;
    args << fileName;
    m_runFolder = JavaSourceRoot(fileName);
    Process.setProgram(javac);
    Process.setArguments(args);
    Process.setWorkingFolder(m_runFolder);
    Process.setEnvironment(
        {QStringLiteral("CLASSPATH=") + JavaClassPath(setting("java_class_path"))});
    Process.setMergeChannels(true);
}

// ---- PHP ----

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

bool TPHPSyntax::Check() { return RunQueue(); }

bool TPHPSyntax::ParseLine(const QString &line, TMark &mark)
{
    return ParsePhpLine(line, m_runFile, mark);
}

void TPHPSyntax::PrepareRun(const QString &fileName)
{
    QString php = setting("php_executable");
    if (php.isEmpty())
        php = QStringLiteral("php");
    m_runFile = fileName;
    Process.setProgram(php);
    // Lint only: the script never runs. Messages go through the error log, which the CLI
    // writes to stderr as "PHP Label:  text in FILE on line N" whatever php.ini says about
    // display_errors; E_ALL brings compile-time deprecations and warnings.
    Process.setArguments({QStringLiteral("-d"), QStringLiteral("display_errors=0"),
                          QStringLiteral("-d"), QStringLiteral("log_errors=1"),
                          QStringLiteral("-d"), QStringLiteral("error_log="), QStringLiteral("-d"),
                          QStringLiteral("html_errors=0"), QStringLiteral("-d"),
                          QStringLiteral("error_reporting=E_ALL"), QStringLiteral("-l"), fileName});
    Process.setWorkingFolder(QString());
    Process.setEnvironment({});
    Process.setMergeChannels(true);
}

// ---- Forms ----

TVFormSyntax::~TVFormSyntax() = default;

void TVFormSyntax::ClearMarks(const QString &fileName)
{
    TBaseSyntax *checker = CheckerForExtension(ExtractFileExt(fileName));
    if (checker && checker != this)
        checker->ClearMarks(fileName);
}

void TVFormSyntax::AddForm(TVisualInstance *, QStringList, const QString &, const QString &)
{
    // Generation arrives with the form designer: expand the form's "default" template with
    // the variables, then hand the file table it reports to QueueGenerated. Until then a
    // form has no generated files and nothing is queued.
}

void TVFormSyntax::QueueGenerated(const QString &formFile, const QString &outputFolder,
                                  const QStringList &fileTable)
{
    QString folder = Platform::ToHostSeparators(outputFolder.trimmed());
    if (QDir::isRelativePath(folder))
        folder = JoinPath(QFileInfo(formFile).path(), folder);
    folder = IncludeSlash(QDir::cleanPath(folder));
    const QString stem = ExtractFileName(formFile).section(QLatin1Char('.'), 0, 0);

    auto aggreg = std::make_unique<TAggreg>();
    for (const QString &entry : fileTable) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString ending = entry.mid(eq + 1);
        TBaseSyntax *checker = CheckerForExtension(ExtractFileExt(ending));
        if (!checker || checker == this)
            continue;
        const QString path = folder + stem + ending;
        aggreg->Checks.append({entry.left(eq) + QLatin1Char(':') + path, checker});
        checker->ClearMarks(path);
        checker->AddFile(path);
    }
    Files.append(formFile);
    // Entries queued with a bare AddFile have no TAggreg: pad so the two stay side by side.
    while (m_aggregs.size() + 1 < size_t(Files.size()))
        m_aggregs.push_back(std::make_unique<TAggreg>());
    m_aggregs.push_back(std::move(aggreg));
}

const TAggreg *TVFormSyntax::AggregAt(int index) const
{
    return index >= 0 && size_t(index) < m_aggregs.size() ? m_aggregs[size_t(index)].get()
                                                          : nullptr;
}

bool TVFormSyntax::Check()
{
    if (Files.isEmpty())
        return false;
    bool found = false;
    bool busy = false;
    if (const TAggreg *first = AggregAt(0)) {
        for (const TAggreg::TCheck &c : first->Checks)
            if (c.Checker->Check())
                found = true;
        for (const TAggreg::TCheck &c : first->Checks)
            busy = busy || c.Checker->Busy;
    }
    // The language checkers keep their own queues; the forms' part is done.
    if (!busy)
        clearQueue();
    return found;
}

void TVFormSyntax::Cancel()
{
    clearQueue();
    Busy = false;
}

void TVFormSyntax::clearQueue()
{
    m_aggregs.clear();
    Files.clear();
}

// ---- Registry ----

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
    for (const QString &e : extensions)
        byExtension().insert(e.toLower(), checker);
}

void UnregisterChecker(TBaseSyntax *checker)
{
    Checkers().removeAll(checker);
    for (auto it = byExtension().begin(); it != byExtension().end();)
        it = it.value() == checker ? byExtension().erase(it) : std::next(it);
}

namespace {
std::vector<std::unique_ptr<TBaseSyntax>> &globalCheckers()
{
    static std::vector<std::unique_ptr<TBaseSyntax>> list;
    return list;
}
} // namespace

void CreateCheckers()
{
    auto &own = globalCheckers();
    if (!own.empty())
        return;
    own.push_back(std::make_unique<TJavaSyntax>());
    RegisterChecker(own.back().get(), {QStringLiteral(".java")});
    own.push_back(std::make_unique<TPHPSyntax>());
    RegisterChecker(own.back().get(), {QStringLiteral(".php"), QStringLiteral(".php3"),
                                       QStringLiteral(".php4"), QStringLiteral(".php5")});
    own.push_back(std::make_unique<TVFormSyntax>());
    RegisterChecker(own.back().get(), {QStringLiteral(".vform")});
}

void DestroyCheckers()
{
    auto &own = globalCheckers();
    // The form checker points at the others: it goes first.
    while (!own.empty()) {
        UnregisterChecker(own.back().get());
        own.pop_back();
    }
}
