// Java settings and the command lines of jdb and Maven.
#include "toolchain/javatools.h"

#include "core/platform.h"
#include "core/settings.h"
#include "files/FileSystem.h"
#include "toolchain/syntaxhighlighter.h"

#include <QFileInfo>

namespace {

// Converts the Java settings between their stored text and lists, derives class names and source
// roots from a file, and composes the jdb and Maven commands. JavaClassPathEntries and
// JavaClassPathSetting are a parser and writer for one format, as are JarPackedFlags and
// JarPackedSetting, so a change to one side needs the other. JdbCommand draws on the rest: JdkTool
// finds the program and JavaClassPathVariable supplies the environment.
QString quotedIfNeeded(const QString &word)
{
    return word.contains(QLatin1Char(' ')) ? QuoteName(word) : word;
}

} // namespace

QStringList JavaClassPathEntries(const QString &settingValue)
{
    QStringList entries;
    QString current;
    bool quoted = false;
    const QString &s = settingValue;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"')) {
            // Inside quotes a doubled quote stands for one quote character, so "a""b" in the
            // setting reads as a"b; the extra step skips the second one. A single quote only
            // switches the quoted state, in which ";" is ordinary text.
            if (quoted && i + 1 < s.size() && s[i + 1] == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(';') && !quoted) {
            entries << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry has no ";" after it, so it is added here. Empty entries are then dropped:
    // "a;;b;" gives just a and b, and an empty setting gives an empty list.
    entries << current.trimmed();
    entries.removeAll(QString());
    return entries;
}

QString JavaClassPathSetting(const QStringList &entries)
{
    QStringList out;
    for (const QString &e : entries) {
        if (e.contains(QLatin1Char(' ')) || e.contains(QLatin1Char(';'))
            || e.contains(QLatin1Char('"')))
            out << QLatin1Char('"') + QString(e).replace(QLatin1String("\""), QLatin1String("\"\""))
                       + QLatin1Char('"');
        else
            out << e;
    }
    return out.join(QLatin1Char(';'));
}

QList<bool> JarPackedFlags(const QString &settingValue, int count)
{
    // "|True|False": the word before the first bar is empty, word i (from 1) is entry i.
    const QStringList words = settingValue.split(QLatin1Char('|'));
    QList<bool> flags;
    // Starts at 1 to pass over the empty word before the first bar. "|True|False" with a count of
    // 3 gives true, false, false; words beyond the count are ignored.
    for (int i = 1; i <= count; ++i)
        flags << (i < words.size()
                  && words[i].compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    return flags;
}

QString JarPackedSetting(const QList<bool> &flags)
{
    QString value;
    for (bool packed : flags)
        value += packed ? QStringLiteral("|True") : QStringLiteral("|False");
    return value;
}

QString JavaClassPathVariable(const QString &classPathSetting)
{
    QStringList parts{QStringLiteral(".")};
    for (const QString &e : JavaClassPathEntries(classPathSetting))
        parts << Platform::ToHostSeparators(e);
    return QStringLiteral("CLASSPATH=") + parts.join(Platform::ClassPathSeparator());
}

QString JdkTool(const QString &name)
{
    // The setting goes before the platform's Java home. A home that lacks an executable of that
    // name does not end the search; the next one is tried, and at last the bare name is returned.
    for (const QString &home : {ReadSetting(QStringLiteral("jdk_home")), Platform::JavaHome()}) {
        if (home.isEmpty())
            continue;
        const QString tool = JoinPath(
            JoinPath(Platform::ToHostSeparators(home), QStringLiteral("bin")), name);
        if (QFileInfo(tool).isExecutable())
            return tool;
    }
    return name;
}

bool IsJavaIdentifierChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

bool IsJavaClassName(const QString &name)
{
    if (name.isEmpty())
        return false;
    // The split keeps empty parts, so ".App", "p..App" and "App." are all refused, as is "p.1A"
    // for its leading digit. Blanks and commas fail the character test, which matters because
    // JdbCommand puts the name into a comma-separated argument.
    for (const QString &part : name.split(QLatin1Char('.'))) {
        if (part.isEmpty() || part[0].isDigit())
            return false;
        for (QChar c : part)
            if (!IsJavaIdentifierChar(c))
                return false;
    }
    return true;
}

QString DefaultMainClass(const QString &fileName, const QString &sourceText)
{
    // Cuts at the first dot, not the last: "App.test.java" in package p gives "p.App".
    const QString base = ExtractFileName(fileName).section(QLatin1Char('.'), 0, 0);
    const QString package = JavaPackageName(sourceText);
    return package.isEmpty() ? base : package + QLatin1Char('.') + base;
}

QString JavaSourceRootOf(const QString &fileName, const QString &sourceText)
{
    QString folder = QFileInfo(fileName).path();
    const QString package = JavaPackageName(sourceText);
    if (package.isEmpty())
        return folder;
    const QChar sep = Platform::PathSeparator();
    // Goes up one folder per package part, which is one more than the dots. For
    // "/src/p/q/App.java" in package p.q the folder "/src/p/q" is cut twice and leaves "/src".
    // Only the number of parts counts; the folder names are not compared with the package.
    for (qsizetype i = package.count(QLatin1Char('.')) + 1; i > 0; --i) {
        const qsizetype last = folder.lastIndexOf(sep);
        // Covers both a missing separator and one at position 0, where cutting would leave an
        // empty folder instead of the root.
        if (last <= 0)
            return QString(sep);
        folder.truncate(last);
    }
    return folder;
}

TJdbCommand JdbCommand(const QString &mainClass)
{
    TJdbCommand c;
    c.Program = JdkTool(QStringLiteral("jdb"));
    const QStringList options =
        ReadSetting(QStringLiteral("jdk_run_opts")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Without options the class is jdb's only argument. With "-Xmx1g -ea" there are two:
    // "-connect" and one string ending in "options=-Xmx1g -ea", whose blank must not split it.
    if (options.isEmpty()) {
        c.Arguments = {mainClass};
    } else {
        // The connector's arguments are separated by commas: an option holding one is kept
        // whole in single quotes.
        QString joined = options.join(QLatin1Char(' '));
        if (joined.contains(QLatin1Char(',')) && !joined.contains(QLatin1Char('\'')))
            joined = QLatin1Char('\'') + joined + QLatin1Char('\'');
        c.Arguments = {QStringLiteral("-connect"),
                       QStringLiteral("com.sun.jdi.CommandLineLaunch:main=") + mainClass
                           + QStringLiteral(",options=") + joined};
    }
    c.Environment = {JavaClassPathVariable(ReadSetting(QStringLiteral("java_class_path")))};
    QStringList shown{quotedIfNeeded(c.Program)};
    // Quotes are added only to the text for display; Arguments keeps the plain words.
    for (const QString &a : std::as_const(c.Arguments))
        shown << quotedIfNeeded(a);
    c.Shown = shown.join(QLatin1Char(' '));
    return c;
}

TCommand MavenCommand(const QString &folder, const QString &goal)
{
    TCommand c;
    const QString home = qEnvironmentVariable("M2_HOME");
    const QString mvn = home.isEmpty() ? QStringLiteral("mvn")
                                       : JoinPath(JoinPath(Platform::ToHostSeparators(home),
                                                           QStringLiteral("bin")),
                                                  QStringLiteral("mvn"));
    // The program is quoted because its path may hold a blank, but the goal is not, so that "clean
    // install" can still be split into two words.
    c.Lines = {quotedIfNeeded(mvn), goal};
    c.Folder = folder;
    return c;
}
