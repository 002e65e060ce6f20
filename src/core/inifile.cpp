// An INI file held whole in memory.
#include "core/inifile.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/safefile.h"

#include <QFile>
#include <QFileInfo>

// Parses INI text into sections of lines, lets callers look up and change keys, and writes the
// text back. Load decodes the file and passes it to LoadFromText, while Save encodes what ToText
// builds; edits stay in memory until Save is called. Lines without a key keep their raw text, and
// key lines are rebuilt from key and value. Reading and editing by name go through findSection and
// findKey, which return the first match.
TIniFile::TIniFile(const QString &fileName) : m_fileName(fileName) { Load(); }

bool TIniFile::Load()
{
    m_sections.clear();
    m_loadError.clear();
    // exists() follows links and is false for a dangling one. The extra check sends such a link on
    // to OpenRegularFile instead of treating it as an absent file.
    if (!QFileInfo::exists(m_fileName) && !QFileInfo(m_fileName).isSymLink())
        return false;
    QFile f;
    if (!Platform::OpenRegularFile(f, m_fileName, m_loadError))
        return false;
    LoadFromText(Platform::FromSystemCodePageKeepingBytes(f.readAll()));
    return true;
}

void TIniFile::LoadFromText(const QString &text)
{
    m_sections.clear();
    // The nameless section comes first and takes the lines before any header, so back() below has
    // a section to add to.
    m_sections.push_back(Section{});
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString raw = lines[i];
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        // A final line break does not start another line.
        if (i == lines.size() - 1 && raw.isEmpty())
            break;
        const QString t = raw.trimmed();
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            m_sections.push_back(Section{t.mid(1, t.size() - 2).trimmed(), {}});
            continue;
        }
        Line line{raw, {}, {}};
        int eq = raw.indexOf(QLatin1Char('='));
        // Only the first "=" splits, and the value keeps its spaces: "a = b=c" gives key "a" and
        // value " b=c". A line starting with "=" has no key and stays as raw text.
        if (eq > 0 && !t.startsWith(QLatin1Char(';')) && !t.startsWith(QLatin1Char('#'))) {
            line.key = raw.left(eq).trimmed();
            line.value = raw.mid(eq + 1);
        }
        m_sections.back().lines.push_back(line);
    }
}

QString TIniFile::ToText() const
{
    QString out;
    for (const Section &s : m_sections) {
        // Only the leading nameless section goes without a header; a later one came from "[]" and
        // is written that way again.
        if (!s.name.isEmpty() || &s != &m_sections.front())
            out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const Line &l : s.lines) {
            out += l.key.isEmpty() ? l.raw : l.key + QLatin1Char('=') + l.value;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

void TIniFile::Save() const
{
    WriteFileAtomically(m_fileName, Platform::ToSystemCodePage(ToText()));
}

// Nameless sections are skipped, so keys above the first header cannot be reached by name. The
// pointer holds only until m_sections changes.
TIniFile::Section *TIniFile::findSection(const QString &name)
{
    for (Section &s : m_sections)
        if (!s.name.isEmpty() && s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

const TIniFile::Section *TIniFile::findSection(const QString &name) const
{
    return const_cast<TIniFile *>(this)->findSection(name);
}

int TIniFile::findKey(const Section &s, const QString &key)
{
    for (size_t i = 0; i < s.lines.size(); ++i)
        if (!s.lines[i].key.isEmpty() && s.lines[i].key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// The default stands in for a missing section or key only; a key with nothing after "=" returns
// its empty value.
QString TIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    const Section *s = findSection(section);
    if (!s)
        return def;
    int i = findKey(*s, key);
    return i < 0 ? def : s->lines[size_t(i)].value;
}

void TIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A line break would split the value into a second, unrelated line of the file.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (m_sections.empty())
        m_sections.push_back(Section{});
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back(Section{section, {}});
        // Taken after the push, which may move the sections in memory.
        s = &m_sections.back();
    }
    int i = findKey(*s, key);
    if (i >= 0) {
        s->lines[size_t(i)].value = v;
        return;
    }
    // New keys go after the section's last key, so blank lines and comments that lead into
    // the next section stay with it.
    size_t at = s->lines.size();
    // For "a=1", "b=2", a blank line and a comment, this stops at 2, right after "b=2".
    while (at > 0 && s->lines[at - 1].key.isEmpty())
        --at;
    // With no key in the section, the new one goes below its comments but above trailing blank
    // lines.
    if (at == 0) {
        at = s->lines.size();
        while (at > 0 && s->lines[at - 1].raw.trimmed().isEmpty())
            --at;
    }
    s->lines.insert(s->lines.begin() + long(at), Line{{}, key, v});
}

bool TIniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && findKey(*s, key) >= 0;
}

void TIniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    int i = findKey(*s, key);
    if (i >= 0)
        s->lines.erase(s->lines.begin() + i);
}

// A header that occurs twice is listed twice, though lookups by that name reach only the first.
QStringList TIniFile::Sections() const
{
    QStringList out;
    for (const Section &s : m_sections)
        if (!s.name.isEmpty())
            out << s.name;
    return out;
}

QStringList TIniFile::Keys(const QString &section) const
{
    QStringList out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                out << l.key;
    return out;
}

QList<QPair<QString, QString>> TIniFile::Pairs(const QString &section) const
{
    QList<QPair<QString, QString>> out;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty())
                out.append({l.key, l.value});
    return out;
}
