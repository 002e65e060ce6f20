// Translation of every user-visible text through the language file in force.
#include "core/translate.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

namespace {
// Keys lower-cased: lookups are as case-insensitive as the INI file itself.
QHash<QString, QString> g_texts;

QString languagesDir() { return ProgramDir() + QStringLiteral("/languages/"); }
} // namespace

// An absent key and a key with an empty value both give an empty string; TranslateOr relies on
// this to pick its English text.
QString Translate(const QString &key) { return g_texts.value(key.toLower()); }

namespace {
// printf-style: each "%s" (or %d) takes the next argument; "%%" is a literal percent.
QString format(const QString &fmt, const QStringList &args)
{
    QString out;
    out.reserve(fmt.size() + 32);
    int next = 0;
    // The format is read once and inserted arguments are not scanned again, so a "%s" inside a
    // file name stays as it is. A "%" before any other character, or at the very end, is copied
    // through.
    for (int i = 0; i < fmt.size(); ++i) {
        QChar c = fmt[i];
        if (c == QLatin1Char('%') && i + 1 < fmt.size()) {
            QChar d = fmt[i + 1];
            if (d == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
            if (d == QLatin1Char('s') || d == QLatin1Char('d')) {
                // A missing argument becomes empty text and surplus ones are ignored: "%s of %d"
                // with the single argument "3" gives "3 of ".
                out += next < args.size() ? args[next] : QString();
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}
} // namespace

QString TranslateFmt(const QString &key, const QStringList &args)
{
    return format(Translate(key), args);
}

QString TranslateOr(const char *key, const char *english, const QStringList &args)
{
    QString fmt = Translate(QString::fromLatin1(key));
    if (fmt.isEmpty())
        fmt = QString::fromUtf8(english);
    return format(fmt, args);
}

bool LoadLanguage(const QString &fileName)
{
    const QString path = languagesDir() + fileName;
    if (fileName.isEmpty() || !QFileInfo(path).isFile())
        return false;
    TIniFile ini(path);
    // The new table is built aside and swapped in whole, so a missing file leaves the old texts in
    // force.
    QHash<QString, QString> texts;
    // Keys that differ only in case fall together once lower-cased; the first one in the file
    // wins.
    for (const auto &[key, value] : ini.Pairs(QStringLiteral("global")))
        if (!texts.contains(key.toLower()))
            texts.insert(key.toLower(), value);
    g_texts = std::move(texts);
    // Runs after the swap: when WriteSetting raises, the new texts are already in force.
    WriteSetting(QStringLiteral("language"), fileName);
    return true;
}

QStringList ListLanguages()
{
    QStringList out;
    const QDir dir(languagesDir());
    for (const QString &name : dir.entryList(QDir::Files, QDir::Unsorted))
        if (name.endsWith(QStringLiteral(".ini"), Qt::CaseInsensitive))
            out << name;
    return out;
}

namespace {
// The Alt key a caption names itself: the character after a lone '&' ("&&" is an ampersand).
int ownMnemonic(const QString &caption)
{
    for (int i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        if (caption[i + 1] != QLatin1Char('&'))
            return i + 1;
        // Steps over the second '&' of a pair, so that "a&&b&c" yields index 5, the "c", and not
        // the "b".
        ++i;
    }
    return -1;
}
} // namespace

QStringList AddMnemonics(const QStringList &captions)
{
    QStringList out = captions;
    QSet<QChar> taken;
    std::vector<bool> named(captions.size());
    // The keys that captions name themselves are all collected before any is handed out. For
    // "File" and "&Format" the "f" is then already taken, and "File" becomes "F&ile".
    for (qsizetype i = 0; i < captions.size(); ++i) {
        const int at = ownMnemonic(captions[i]);
        named[i] = at >= 0;
        if (named[i])
            taken.insert(captions[i][at].toLower());
    }
    for (qsizetype i = 0; i < captions.size(); ++i) {
        if (named[i])
            continue;
        const QString &caption = captions[i];
        for (qsizetype c = 0; c < caption.size(); ++c) {
            const QChar key = caption[c].toLower();
            // Keys are compared in lower case, so "F" and "f" count as one. Digits qualify too;
            // blanks and punctuation, '&' included, do not.
            if (!caption[c].isLetterOrNumber() || taken.contains(key))
                continue;
            taken.insert(key);
            out[i] = caption.left(c) + QLatin1Char('&') + caption.mid(c);
            break;
        }
    }
    return out;
}

QString AsShown(const QString &name)
{
    return QString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}
