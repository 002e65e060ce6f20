// Language add-ons: reading the definition files, the global list and the lookup by extension.
#include "addons/AddonsLanguage.h"
#include "core/filetypes.h"
#include "core/platform.h"
#include "core/utils.h"

#include <QDir>
#include <algorithm>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNamedNodeMap>
#include <QFile>
#include <stdexcept>

namespace {
// One message for each definition the latest load had to skip; emptied at the start of every load.
QStringList g_loadErrors;

// Lowers only A to Z and leaves every other character as it is, whatever the locale.
QString asciiLower(const QString &s)
{
    QString out = s;
    for (QChar &c : out)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return out;
}

// An attribute by its name ignoring case; empty when absent.
QString attr(const QDomElement &e, const char *name)
{
    const QDomNamedNodeMap attrs = e.attributes();
    QString value;
    // The loop runs to the end on purpose of the result: of two names that differ only in case,
    // the later one in the map wins.
    for (int i = 0; i < attrs.count(); ++i) {
        const QDomAttr a = attrs.item(i).toAttr();
        if (a.name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            value = a.value();
    }
    return value;
}

// Tells an attribute that is present but empty from one that is absent; attr gives an empty string
// for both.
bool hasAttr(const QDomElement &e, const char *name)
{
    const QDomNamedNodeMap attrs = e.attributes();
    for (int i = 0; i < attrs.count(); ++i)
        if (attrs.item(i).toAttr().name().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool is(const QDomElement &e, const char *name)
{
    return e.tagName().compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Deletes the items, then the list, and clears the caller's pointer, which is taken by reference.
// A null list is fine, so lists that were never made need no check.
template<typename T>
void deleteList(QList<T *> *&list)
{
    if (list)
        qDeleteAll(*list);
    delete list;
    list = nullptr;
}

// The definition writes keywords apart by any of these.
bool isWordBreak(QChar c)
{
    // Besides the blank these are the codes of tab, line feed, carriage return, form feed and
    // backspace.
    switch (c.unicode()) {
    case ' ':
    case 9:
    case 10:
    case 13:
    case 12:
    case 8:
        return true;
    default:
        return false;
    }
}
} // namespace

// Deleting a child runs this destructor again, so a whole subtree goes. Parent and Language are
// plain back pointers and are left alone.
TComNode::~TComNode() { deleteList(Children); }

// The kind is the place in the table plus one: "function" gives 1, "exec" 7, "addnode" 16.
// readReader tests for 1 and 7 by number, so the order must stay, and the loop bound must follow
// the table's length.
int ComNodeKind(const QString &elementName)
{
    static const char *const names[] = {
        "function",  "read", "case",   "test",         "default", "if",   "exec", "while",
        "readuntil", "set",  "return", "searchplugin", "include", "exit", "else", "addnode"};
    for (int i = 0; i < 16; ++i)
        if (elementName.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

// Functions needs no clean-up of its own: its nodes are the ones in Readers and are deleted with
// them.
TPrLanguage::~TPrLanguage()
{
    deleteList(Parameters);
    deleteList(SearchPaths);
    deleteList(Readers);
}

// Also returns false when the file cannot be opened, with the message from OpenRegularFile. The
// XML is parsed completely before any field but Error is touched. Lists are added to, not
// replaced, so call this once on a fresh object.
bool TPrLanguage::LoadDefinition(const QString &fileName)
{
    QFile file(fileName);
    QString error;
    if (!Platform::OpenRegularFile(file, fileName, error)) {
        Error = error;
        return false;
    }
    QDomDocument doc;
    QString message;
    int line = 0, column = 0;
    if (!doc.setContent(&file, &message, &line, &column)) {
        // Reads like "name.xml:3:7: message", with the line before the column.
        Error = QStringLiteral("%1:%2:%3: %4").arg(fileName).arg(line).arg(column).arg(message);
        return false;
    }
    const QDomElement root = doc.documentElement();
    LanguageName = attr(root, "language");
    for (const QString &item : attr(root, "extensions").split(QLatin1Char('|'), Qt::SkipEmptyParts))
        Extensions << asciiLower(item);
    // Must be known before the child elements are read, because keywords are stored in lower case
    // unless this is true.
    CaseSensitive = attr(root, "casesensitive").compare(QLatin1String("true"), Qt::CaseInsensitive)
                    == 0;
    NamespaceSeparator = attr(root, "namespaceseparator");
    IconFile = Platform::ToHostSeparators(attr(root, "icon"));
    TypeName = attr(root, "typename");
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        readElement(e);
    return true;
}

// Picks the fields to fill by the element's name. Elements may repeat: keywords, parameters,
// search paths and debugger settings add up, while the comment types, the run command and the
// compile command come from the last such element.
void TPrLanguage::readElement(const QDomElement &e)
{
    if (is(e, "keywords")) {
        const QString text = e.text();
        QString word;
        // Runs one step past the end so that the last word is stored too: "if else" stores "if" at
        // 2 and "else" at 7, the size. The size is tested first, so text[7] is not read. Several
        // breaks in a row add no empty keyword.
        for (int i = 0; i <= text.size(); ++i) {
            if (i == text.size() || isWordBreak(text[i])) {
                if (!word.isEmpty())
                    Keywords << (CaseSensitive ? word : word.toLower());
                word.clear();
            } else {
                word += text[i];
            }
        }
    } else if (is(e, "comment")) {
        // Unlike attr, e.attribute needs the exact spelling, here "types" in lower case.
        CommentTypes = e.attribute(QStringLiteral("types"));
    } else if (is(e, "template")) {
        const QString text = e.text();
        // One entry is stored for each extension: ".php|.inc" gives ".php=" and ".inc=", both
        // followed by the same text. Empty parts are kept, so a template without extensions is
        // stored under the empty one.
        for (const QString &item : attr(e, "extensions").split(QLatin1Char('|'))) {
            const QString key = item.toLower() + QLatin1Char('=');
            // Drops an earlier template of the same extension, so that there is at most one and
            // the last in the file wins.
            Templates.removeIf([&](const QString &t) { return t.startsWith(key); });
            Templates << key + text;
        }
    } else if (is(e, "parameter")) {
        auto *p = new TParamConf;
        p->Name = attr(e, "name");
        p->Description = attr(e, "description");
        p->DefaultValue = attr(e, "default");
        static const QStringList types{"string", "file", "files", "directory", "directories"};
        // The place in the list is the number ParamType documents: "files" gives 2. An unknown or
        // missing type gives -1, which max turns into 0, a string. The match is case-sensitive.
        p->ParamType = std::max(0, int(types.indexOf(attr(e, "type"))));
        // Made with the first parameter only; a null list means there are none, as ParamCount
        // takes it.
        if (!Parameters)
            Parameters = new QList<TParamConf *>;
        Parameters->append(p);
    } else if (is(e, "searchpath")) {
        auto *s = new TSearchPath;
        s->Directories = attr(e, "directories");
        const QString reader = attr(e, "reader"), naming = attr(e, "typename");
        // Matched by exact case; any other word, or no attribute at all, gives 2, and the same
        // goes for the naming below.
        s->ReaderKind = reader == QLatin1String("directory") ? 0
                        : reader == QLatin1String("command") ? 1
                                                             : 2;
        s->TypeNaming = naming == QLatin1String("integral")      ? 0
                        : naming == QLatin1String("noextension") ? 1
                                                                 : 2;
        if (!SearchPaths)
            SearchPaths = new QList<TSearchPath *>;
        SearchPaths->append(s);
    } else if (is(e, "completor")) {
        // Only "filereader" elements count here; others in a completor are passed over, not
        // searched as groups.
        for (QDomElement r = e.firstChildElement(); !r.isNull(); r = r.nextSiblingElement())
            if (is(r, "filereader"))
                readReader(r);
    } else if (is(e, "runcommand")) {
        RunTemplate = e.attribute(QStringLiteral("command"));
        // A child element named port with the text 9000 is stored as "port=9000".
        for (QDomElement s = e.firstChildElement(); !s.isNull(); s = s.nextSiblingElement())
            DebuggerSettings << s.tagName() + QLatin1Char('=') + s.text();
    } else if (is(e, "compilecommand")) {
        CompileTemplate = e.text();
    } else {
        // Definitions may group their parts in elements of their own.
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            readElement(c);
    }
}

// Makes one node for each direct child element and appends it to Readers, which owns it. Several
// readers share that one list. An unknown element name still gives a node, with Kind 0.
void TPrLanguage::readReader(const QDomElement &reader)
{
    for (QDomElement e = reader.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        auto *node = new TComNode;
        node->Kind = ComNodeKind(e.tagName());
        node->Language = this;
        const QDomNamedNodeMap attrs = e.attributes();
        // Attribute names are matched in lower case. "return" only acts as a marker: the node
        // takes the element's text, not the attribute's value.
        for (int i = 0; i < attrs.count(); ++i) {
            const QDomAttr a = attrs.item(i).toAttr();
            const QString n = a.name().toLower(), v = a.value();
            if (n == QLatin1String("var"))
                node->Var = v;
            else if (n == QLatin1String("value"))
                node->Value = v;
            else if (n == QLatin1String("type"))
                node->Type = v;
            else if (n == QLatin1String("stopvar"))
                node->StopVar = v;
            else if (n == QLatin1String("delimiters"))
                node->Delimiters = v;
            else if (n == QLatin1String("namevar"))
                node->NameVar = v;
            else if (n == QLatin1String("paramsvar"))
                node->ParamsVar = v;
            else if (n == QLatin1String("function"))
                node->Function = v;
            else if (n == QLatin1String("file"))
                node->File = v;
            else if (n == QLatin1String("namespace")) {
                // Any other value leaves Namespace at 0.
                if (v == QLatin1String("open"))
                    node->Namespace = 1;
                else if (v == QLatin1String("close"))
                    node->Namespace = 2;
            } else if (n == QLatin1String("return"))
                node->Return = e.text();
            else if (n == QLatin1String("global"))
                node->Global = v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
        // The reader does not keep the order of attributes: of several names, the one
        // latest in this list wins, whatever order the file gives them in.
        for (const char *n : {"name", "test", "modifiers", "pluginfo", "unitname"})
            if (const QString v = attr(e, n); !v.isEmpty() || hasAttr(e, n))
                node->Name = v;
        // Functions and exec commands take param0, param1 and so on. The attribute count bounds
        // the search, and empty or missing ones are left out: with name, param0 and param2 the
        // numbers 0 to 2 are tried and Params gets two entries.
        if (node->Kind == 1 || node->Kind == 7)
            for (int k = 0; k < attrs.count(); ++k) {
                const QString v = e.attribute(QStringLiteral("param") + QString::number(k));
                if (!v.isEmpty())
                    node->Params << v;
            }
        // The check is needed because QMap::insert would replace the first node of that name. A
        // later one still goes into Readers, but is not found by name.
        if (node->Kind == 1 && !node->Name.isEmpty() && !Functions.contains(node->Name))
            Functions.insert(node->Name, node);
        if (!Readers)
            Readers = new QList<TComNode *>;
        Readers->append(node);
    }
}

// The "=" is part of the key, so ".c" does not match an entry for ".cpp".
QString TPrLanguage::TemplateFor(const QString &extension) const
{
    const QString key = extension.toLower() + QLatin1Char('=');
    for (const QString &t : Templates)
        if (t.startsWith(key))
            return t.mid(key.size());
    return {};
}

// The key is matched by exact case, and the first of several equal keys wins.
QString TPrLanguage::DebuggerSetting(const QString &key) const
{
    const QString prefix = key + QLatin1Char('=');
    for (const QString &s : DebuggerSettings)
        if (s.startsWith(prefix))
            return s.mid(prefix.size());
    return {};
}

// Asks Resolve only while the index is -1. A result of -2 is kept as well, so a missing icon file
// is not looked up again.
void TPrLanguage::ResolveIconIndex(const std::function<int(const QString &)> &resolve)
{
    if (IconFile.isEmpty())
        IconIndex = -2;
    else if (IconIndex == -1)
        IconIndex = resolve(IncludeSlash(ProgramDir()) + IconFile);
}

int TPrLanguage::ParamCount() const { return Parameters ? int(Parameters->size()) : 0; }

TParamConf *TPrLanguage::ParamAt(int index) const
{
    // ParamCount is 0 without a list, so this check also keeps the null pointer below from being
    // used.
    if (index < 0 || index >= ParamCount())
        throw std::out_of_range("add-on parameter index out of range");
    return Parameters->at(index);
}

// A static inside the function is made on first use, so callers do not depend on the order in
// which globals are set up.
QList<TPrLanguage *> &AddonList()
{
    static QList<TPrLanguage *> list;
    return list;
}

QStringList AddonLoadErrors() { return g_loadErrors; }

// Replaces the whole list. The old add-ons are deleted, so pointers obtained earlier from the list
// or the lookups must not be used after this call.
void LoadAddonsFrom(const QString &folder)
{
    qDeleteAll(AddonList());
    AddonList().clear();
    g_loadErrors.clear();
    QDir dir(folder);
    // Sorted by name, which fixes the load order and with it which add-on wins when two claim the
    // same extension.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : entries) {
        if (!name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
            continue;
        auto *l = new TPrLanguage;
        if (!l->LoadDefinition(dir.filePath(name))) {
            // The message has to be copied before the add-on that holds it is deleted.
            g_loadErrors << l->Error;
            delete l;
            continue;
        }
        AddonList().append(l);
    }
    // Needed even when nothing was loaded, since it also takes the kinds of the deleted add-ons
    // out of the table.
    RegisterAddonKinds();
}

// Only this start-up path prints the load errors; LoadAddonsFrom just collects them.
void LoadAddons()
{
    LoadAddonsFrom(IncludeSlash(ProgramDir()) + QStringLiteral("quorvengine"));
    for (const QString &e : std::as_const(g_loadErrors))
        qWarning("language add-on skipped: %s", qPrintable(e));
}

void RegisterAddonKinds()
{
    // Clears the kinds of an earlier call first, so repeated loads do not leave duplicates.
    FileKinds().RemoveAddonKinds();
    // In front in reverse, so that the first add-on loaded stays first.
    for (auto it = AddonList().crbegin(); it != AddonList().crend(); ++it) {
        const TPrLanguage *l = *it;
        TFileKind kind;
        kind.Name = l->TypeName.isEmpty() ? l->LanguageName : l->TypeName;
        kind.Extensions = l->Extensions;
        kind.Page = QStringLiteral("addon");
        kind.Icon = QStringLiteral("other");
        kind.Highlighter = QStringLiteral("none");
        kind.Addon = l->LanguageName.isEmpty() ? kind.Name : l->LanguageName;
        // An empty name must stay empty; joined to the program folder it would become the path of
        // the folder itself.
        kind.IconFile = l->IconFile.isEmpty() ? QString()
                                              : IncludeSlash(ProgramDir()) + l->IconFile;
        FileKinds().AddInFront(kind);
    }
}

// Extensions are stored in lower case, so the argument is lowered before the search. The first
// match in load order wins.
TPrLanguage *FindLanguageAddon(const QString &extension)
{
    const QString ext = extension.toLower();
    for (TPrLanguage *l : AddonList())
        if (l->Extensions.contains(ext))
            return l;
    return nullptr;
}

// Unlike the lookup by extension, this compares by exact case.
TPrLanguage *AddonByName(const QString &name)
{
    for (TPrLanguage *l : AddonList())
        if (l->LanguageName == name)
            return l;
    return nullptr;
}
