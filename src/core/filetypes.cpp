// The file-kind table and its reader.
#include "core/filetypes.h"
#include "core/inifile.h"
#include "core/utils.h"

#include <QFile>

namespace {

// Turns INI text into a list of file kinds and answers which kind an extension belongs to.
// LoadFromText checks each section against the word lists below and replaces the table only once
// the whole text has passed. Lookups scan the list from the front, so add-on kinds placed there
// win over the table's, and a separate fallback answers for the rest. FileKinds builds the shared
// table on first use and leaves the reason for a failed read in g_loadError.
const QStringList kPages{"text", "web", "cpp", "java", "form"};
const QStringList kIcons{"web", "text", "java", "cpp", "form", "lock", "other"};
const QStringList kHighlighters{"none", "cpp", "java", "html", "php", "css", "xml"};
// The empty word makes the key optional. Page and icon have no such entry, so a section without
// them is refused.
const QStringList kCheckers{"", "java", "php", "vform"};
const QStringList kMakefileParts{"", "source", "header"};

QString g_loadError;

} // namespace

bool TFileKinds::LoadFromText(const QString &text)
{
    TIniFile ini;
    ini.LoadFromText(text);
    QList<TFileKind> kinds;
    TFileKind fallback;
    bool haveFallback = false;
    QStringList seen;
    const auto invalid = [this](const QString &section, const QString &key, const QString &value) {
        m_error = QStringLiteral("[%1] %2 = %3: not a known value").arg(section, key, value);
        return false;
    };
    for (const QString &section : ini.Sections()) {
        if (section.isEmpty())
            continue;
        TFileKind kind;
        kind.Name = section;
        // Values are trimmed and lower-cased here because TIniFile keeps the spaces around them
        // and the word lists compare exactly.
        const auto read = [&](const char *key) {
            return ini.ReadString(section, QString::fromLatin1(key)).trimmed().toLower();
        };
        kind.Page = read("page");
        kind.Icon = read("icon");
        kind.Highlighter = read("highlighter");
        kind.Checker = read("checker");
        kind.Makefile = read("makefile");
        if (kind.Highlighter.isEmpty())
            kind.Highlighter = QStringLiteral("none");
        if (!kPages.contains(kind.Page))
            return invalid(section, QStringLiteral("page"), kind.Page);
        if (!kIcons.contains(kind.Icon))
            return invalid(section, QStringLiteral("icon"), kind.Icon);
        if (!kHighlighters.contains(kind.Highlighter))
            return invalid(section, QStringLiteral("highlighter"), kind.Highlighter);
        if (!kCheckers.contains(kind.Checker))
            return invalid(section, QStringLiteral("checker"), kind.Checker);
        if (!kMakefileParts.contains(kind.Makefile))
            return invalid(section, QStringLiteral("makefile"), kind.Makefile);
        // A lone "." is refused as too short. With ".c .h" in one section and ".h .hpp" in a later
        // one, the later kind keeps only ".hpp".
        for (const QString &word : read("extensions").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!word.startsWith(QLatin1Char('.')) || word.size() < 2)
                return invalid(section, QStringLiteral("extensions"), word);
            // The first kind that names an extension has it.
            if (!seen.contains(word)) {
                seen << word;
                kind.Extensions << word;
            }
        }
        // The raw value is checked too, so a kind that lost all its extensions to earlier sections
        // is not mistaken for the fallback. If several sections name no extension, the last one is
        // the fallback.
        if (kind.Extensions.isEmpty() && !ini.ReadString(section, "extensions").contains('.')) {
            fallback = kind;
            haveFallback = true;
        } else {
            kinds << kind;
        }
    }
    if (!haveFallback) {
        m_error = QStringLiteral("no kind without extensions for the files no kind names");
        return false;
    }
    // Kinds added by add-ons stay in front.
    QList<TFileKind> addons;
    for (const TFileKind &k : std::as_const(m_kinds))
        if (!k.Addon.isEmpty())
            addons << k;
    m_kinds = addons + kinds;
    m_fallback = fallback;
    m_error.clear();
    return true;
}

const TFileKind &TFileKinds::ForExtension(const QString &extension) const
{
    const QString ext = extension.toLower();
    if (!ext.isEmpty())
        for (const TFileKind &k : m_kinds)
            if (k.Extensions.contains(ext))
                return k;
    return m_fallback;
}

// The reference points into the list, so it must not be kept across a call that adds, removes or
// reloads kinds.
TFileKind &TFileKinds::ForExtension(const QString &extension)
{
    return const_cast<TFileKind &>(std::as_const(*this).ForExtension(extension));
}

// The kind added last is found first. Extensions are lower-cased because ForExtension lower-cases
// what it looks up.
void TFileKinds::AddInFront(const TFileKind &kind)
{
    TFileKind k = kind;
    for (QString &e : k.Extensions)
        e = e.toLower();
    m_kinds.prepend(k);
}

void TFileKinds::RemoveAddonKinds()
{
    m_kinds.removeIf([](const TFileKind &k) { return !k.Addon.isEmpty(); });
}

// An extension counts only if a lookup leads back to this very entry. If an add-on kind without a
// checker claims ".java", that extension is left out for "java".
QStringList TFileKinds::ExtensionsWithChecker(const QString &checker) const
{
    QStringList out;
    for (const TFileKind &k : m_kinds)
        if (k.Checker == checker)
            for (const QString &e : k.Extensions)
                if (&ForExtension(e) == &k) // not shadowed by a kind in front
                    out << e;
    return out;
}

TFileKinds &FileKinds()
{
    static TFileKinds kinds = [] {
        TFileKinds k;
        QFile file(IncludeSlash(ProgramDir()) + QStringLiteral("filetypes.ini"));
        if (!file.open(QIODevice::ReadOnly)) {
            g_loadError = file.fileName() + QStringLiteral(": ") + file.errorString();
        } else if (!k.LoadFromText(QString::fromUtf8(file.readAll()))) {
            g_loadError = file.fileName() + QStringLiteral(": ") + k.Error();
        } else {
            return k;
        }
        // Loading the built-in text clears the table's own error on success, which is why the
        // reason was copied to g_loadError before this.
        k.LoadFromText(BuiltInFileKindsText());
        return k;
    }();
    return kinds;
}

QString FileKindsError()
{
    // Makes sure the table has been read, since g_loadError is filled only during that first call.
    FileKinds();
    return g_loadError;
}
