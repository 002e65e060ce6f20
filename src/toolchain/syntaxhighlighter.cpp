// Background syntax checkers: the javac and php -l checkers with their commands, the form
// checker and the registry of global checkers.
#include "toolchain/syntaxhighlighter.h"

#include "core/encodings.h"
#include "core/errors.h"
#include "core/filetypes.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/strparser.h"
#include "core/templateexpand.h"
#include "core/utils.h"
#include "core/visualinstance.h"
#include "files/FileSystem.h"
#include "toolchain/javatools.h"

#include <QDir>
#include <QProcess>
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

} // namespace

TBaseSyntax::TBaseSyntax() : TBaseSyntax(nullptr, nullptr) {}

TBaseSyntax::TBaseSyntax(std::unique_ptr<TLineParser> parser, TCheckRunner::TSetup setup)
    : m_parser(std::move(parser)), m_runner(m_parser.get(), m_marks, std::move(setup))
{
}

TBaseSyntax::~TBaseSyntax() = default;

void TBaseSyntax::ClearMarks(const QString &fileName) { m_marks.ClearFile(fileName); }

void TBaseSyntax::AddForm(TVisualInstance *, QStringList, const QString &, const QString &) {}

void TBaseSyntax::Cancel() { m_runner.Cancel(); }

void TBaseSyntax::AddMark(int kind, int line, const QString &message, const QString &fileName)
{
    m_marks.Add(TMark{fileName, line, message, kind});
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
        const bool wordStart = at == 0 || !IsJavaIdentifierChar(p.Text[at - 1]);
        const bool wordEnd = p.Position < p.Text.size()
                             && !IsJavaIdentifierChar(p.Text[p.Position]);
        const QString before = p.Text.mid(codeFrom, at - codeFrom).trimmed();
        if (!wordStart || !wordEnd || !(before.isEmpty() || before.startsWith(QLatin1Char('@'))))
            return QString();
        QString part;
        p.ReadUntil(QStringLiteral(";"), part);
        QString name;
        for (QChar c : part)
            if (!c.isSpace() && c != QLatin1Char(';'))
                name += c;
        return IsJavaClassName(name) ? name : QString();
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

namespace {
TCheckCommand javacCommand(const QString &fileName)
{
    QString jdk = setting("jdk_home");
    if (jdk.isEmpty())
        jdk = Platform::JavaHome();
    TCheckCommand command;
    command.Program = QStringLiteral("javac");
    if (!jdk.isEmpty()) {
        const QString inJdk = JoinPath(jdk, QStringLiteral("bin/javac"));
        // A JDK folder without javac (a JRE, a stale setting) leaves the one on the PATH.
        if (QFileInfo(inJdk).isExecutable())
            command.Program = inJdk;
    }
    command.Arguments = QProcess::splitCommand(setting("jdk_opts"));
    const QString encoding = setting("encoding");
    if (!encoding.isEmpty())
        command.Arguments << QStringLiteral("-encoding") << encoding;
    command.Arguments << fileName;
    command.Folder = JavaSourceRoot(fileName);
    command.Environment = {JavaClassPathVariable(setting("java_class_path"))};
    return command;
}
} // namespace

TJavaSyntax::TJavaSyntax() : TBaseSyntax(std::make_unique<TJavacParser>(), javacCommand) {}

// ---- PHP ----

namespace {
TCheckCommand phpLintCommand(const QString &fileName)
{
    TCheckCommand command;
    command.Program = setting("php_executable");
    if (command.Program.isEmpty())
        command.Program = QStringLiteral("php");
    // Lint only: the script never runs. Messages go through the error log, which the CLI
    // writes to stderr as "PHP Label:  text in FILE on line N" whatever php.ini says about
    // display_errors; E_ALL brings compile-time deprecations and warnings.
    command.Arguments = {QStringLiteral("-d"), QStringLiteral("display_errors=0"),
                         QStringLiteral("-d"), QStringLiteral("log_errors=1"),
                         QStringLiteral("-d"), QStringLiteral("error_log="),
                         QStringLiteral("-d"), QStringLiteral("html_errors=0"),
                         QStringLiteral("-d"), QStringLiteral("error_reporting=E_ALL"),
                         QStringLiteral("-l"), fileName};
    return command;
}
} // namespace

TPHPSyntax::TPHPSyntax() : TBaseSyntax(std::make_unique<TPhpParser>(), phpLintCommand) {}

// ---- Forms ----

TVFormSyntax::~TVFormSyntax() = default;

void TVFormSyntax::ClearMarks(const QString &fileName)
{
    TBaseSyntax *checker = CheckerForExtension(ExtractFileExt(fileName));
    if (checker && checker != this)
        checker->ClearMarks(fileName);
}

void TVFormSyntax::AddForm(TVisualInstance *form, QStringList variables, const QString &formFile,
                           const QString &outputFolder)
{
    // What saving refused to write is not there to check: a folder outside the form's, a
    // template that fails, an ending that is no plain file name. Saving showed why.
    if (!form || !IsSafeOutputFolder(outputFolder))
        return;
    TNameValueTable files;
    try {
        Expand(form, form->Component->Declarations.Value(QStringLiteral("default")), variables,
               &files);
    } catch (const VelmoraError &) {
        return;
    }
    const QString base = FormBaseName(formFile);
    for (const TNameValueTable::TLine &line : files.Lines())
        if (!IsSafeGeneratedName(base, line.Value))
            return;
    QueueGenerated(formFile, outputFolder, files.ToStrings());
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
    AddFile(formFile);
    // Entries queued with a bare AddFile have no TAggreg: pad so the two stay side by side.
    while (m_aggregs.size() + 1 < size_t(Files().size()))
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
    if (Files().isEmpty())
        return false;
    bool found = false;
    bool busy = false;
    if (const TAggreg *first = AggregAt(0)) {
        for (const TAggreg::TCheck &c : first->Checks)
            if (c.Checker->Check())
                found = true;
        for (const TAggreg::TCheck &c : first->Checks)
            busy = busy || c.Checker->Busy();
    }
    // The language checkers keep their own queues; the forms' part is done.
    if (!busy)
        clearQueue();
    return found;
}

void TVFormSyntax::Cancel() { clearQueue(); }

void TVFormSyntax::clearQueue()
{
    m_aggregs.clear();
    // The forms' queue has no tool to stop: the base only empties it.
    TBaseSyntax::Cancel();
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
    // The file kinds say which extensions each checker takes.
    const auto add = [&own](std::unique_ptr<TBaseSyntax> checker, const char *name) {
        own.push_back(std::move(checker));
        RegisterChecker(own.back().get(),
                        FileKinds().ExtensionsWithChecker(QString::fromLatin1(name)));
    };
    add(std::make_unique<TJavaSyntax>(), "java");
    add(std::make_unique<TPHPSyntax>(), "php");
    add(std::make_unique<TVFormSyntax>(), "vform");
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
