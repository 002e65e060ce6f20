// Paths, names and highlighter attribute strings shared by every window.
#include "core/utils.h"
#include "core/platform.h"
#include "core/settings.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <climits>

QString ProgramDir()
{
    // Asked for before the toolkit's application object exists as well: the settings and the
    // add-ons load while the toolkit starts.
    static const QString dir = [] {
        // The platform is asked first because applicationDirPath() needs the application object.
        // The result is kept in a static, so the first call fixes the folder for the rest of the
        // run.
        QString d = Platform::ProgramFolder();
        if (d.isEmpty())
            d = QCoreApplication::applicationDirPath();
        // The size check keeps a root folder such as "/" from being cut down to nothing.
        while (d.size() > 1 && d.endsWith(Platform::PathSeparator()))
            d.chop(1);
        return d;
    }();
    return dir;
}

QString ConfigDir() { return SettingsFolder(); }

QString UserHomeDir() { return Platform::HomeDir(); }

void GetUserAndComputer(QString &user, QString &computer)
{
    user = Platform::UserName();
    computer = Platform::ComputerName();
}

QString IncludeSlash(const QString &path)
{
    if (path.isEmpty() || path.endsWith(Platform::PathSeparator()))
        return path;
    return path + Platform::PathSeparator();
}

QString QuoteName(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

QString AttrToString(int foreground, int background, bool bold, bool italic, bool underlined)
{
    // Each flag brings its own leading "-", so 255 on NoColour in bold gives
    // "255-536870911-1-0-0". As "-" is also what ParseAttr splits at, colours must not be
    // negative.
    auto flag = [](bool b) { return b ? QStringLiteral("-1") : QStringLiteral("-0"); };
    return QString::number(foreground) + QLatin1Char('-') + QString::number(background) + flag(bold)
           + flag(italic) + flag(underlined);
}

void ParseAttr(const QString &s, int &foreground, int &background, bool &bold, bool &italic,
               bool &underlined)
{
    const QStringList parts = s.split(QLatin1Char('-'));
    if (parts.size() <= 4)
        return;
    // A colour that is not a number reads as 0, and a flag is set only by exactly "1". Parts after
    // the fifth are ignored.
    foreground = parts[0].trimmed().toInt();
    background = parts[1].trimmed().toInt();
    bold = parts[2] == QLatin1String("1");
    italic = parts[3] == QLatin1String("1");
    underlined = parts[4] == QLatin1String("1");
}

TLineComment LineCommentFor(const QString &fileName)
{
    // Without a separator lastIndexOf gives -1, so the name starts at 0 and is taken whole.
    const QString name = fileName.mid(fileName.lastIndexOf(Platform::PathSeparator()) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : name.mid(dot).toLower();
    static const struct {
        const char *prefix, *suffix, *extensions;
    } table[] = {
        {"//", "", " .c .cc .cpp .cxx .c++ .h .hh .hpp .hxx .java .js .ts .php .cs .go .rs .kt "},
        {"#", "", " .py .sh .bash .rb .pl .mk .cmake .yml .yaml .conf .toml .properties "},
        {";", "", " .ini .asm .s "},
        {"--", "", " .sql .lua .hs "},
        {"<!--", "-->", " .html .htm .xml .xsd .xsl .jsp .asp .svg "},
        {"/*", "*/", " .css "},
    };
    // Tested before the table and on the part up to the first ".", so "Makefile.win" gets "#"
    // although ".win" is not listed. A ".dep" file is left to the table, which has no entry for
    // it.
    if (name.section(QLatin1Char('.'), 0, 0).compare(QLatin1String("makefile"), Qt::CaseInsensitive)
            == 0
        && ext != QLatin1String(".dep"))
        return {QStringLiteral("#"), QString()};
    // The extension is searched with a blank on both sides, so ".c" cannot match inside ".cpp";
    // each list in the table must therefore begin and end with a blank.
    if (!ext.isEmpty())
        for (const auto &row : table)
            if (QString::fromLatin1(row.extensions)
                    .contains(QLatin1Char(' ') + ext + QLatin1Char(' ')))
                return {QString::fromLatin1(row.prefix), QString::fromLatin1(row.suffix)};
    return {};
}

QStringList ToggleLineComments(const QStringList &lines, const TLineComment &comment)
{
    if (comment.Prefix.isEmpty())
        return lines;
    auto indentOf = [](const QString &line) {
        int i = 0;
        while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t')))
            ++i;
        return i;
    };
    // The first pass looks at every line before any is changed, since one uncommented line means
    // that all of them get a comment.
    bool allCommented = true;
    int indent = INT_MAX;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const int i = indentOf(line);
        // Indentation is counted in characters, a tab as one.
        indent = std::min(indent, i);
        const QString rest = line.mid(i).trimmed();
        if (!rest.startsWith(comment.Prefix)
            || (!comment.Suffix.isEmpty() && !rest.endsWith(comment.Suffix)))
            allCommented = false;
    }
    if (indent == INT_MAX)
        return lines; // only blank lines
    QStringList out;
    out.reserve(lines.size());
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty()) {
            out << line;
            continue;
        }
        if (allCommented) {
            // Each line keeps its own indentation here; the common one is used only for adding.
            const int i = indentOf(line);
            QString rest = line.mid(i);
            rest.remove(0, comment.Prefix.size());
            // Takes off just the one blank that commenting out adds, so deeper indentation behind
            // the prefix survives.
            if (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
            if (!comment.Suffix.isEmpty()) {
                // Blanks after the suffix go first, so that the chop below removes the suffix
                // itself.
                while (rest.endsWith(QLatin1Char(' ')) || rest.endsWith(QLatin1Char('\t')))
                    rest.chop(1);
                rest.chop(comment.Suffix.size());
                if (rest.endsWith(QLatin1Char(' ')))
                    rest.chop(1);
            }
            out << line.left(i) + rest;
        } else {
            // The prefix goes in at the same column on every line, which keeps the relative
            // indentation: "  a" and "    b" become "  // a" and "  //   b", and toggling again
            // restores both. In a mixed selection a line already commented gets a second prefix,
            // and the next toggle takes off only that one.
            QString commented = line.left(indent) + comment.Prefix + QLatin1Char(' ')
                                + line.mid(indent);
            if (!comment.Suffix.isEmpty())
                commented += QLatin1Char(' ') + comment.Suffix;
            out << commented;
        }
    }
    return out;
}
