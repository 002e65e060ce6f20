// Component-set folders: reading the XML files of one set and the shared cache.
#include "designer/componentsets.h"
#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "designer/xmltree.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Reads component sets from folders of XML files into TComponentSet objects and shares them
// between designer pages through one process-wide cache. LoadComponentSet finds a set by name and
// compares the signature kept on it with the files now on disk; it then hands the set out with one
// more use, or drops it and reads the folder again. The use count lives in the set's own data, so
// a load has to be paired with ReleaseComponentSet. A stale set leaves the cache at once but stays
// alive until its last use is given back. There is no locking: callers must stay on one thread.
QString &folderOverride()
{
    static QString folder;
    return folder;
}

// "live" owns the sets and "cached" only points at them. An entry must therefore leave "cached"
// before its set is freed, and a set must be in "live" before it is cached.
struct TCache {
    // Every set alive: cached, or out of the cache and still used by a page.
    std::vector<std::unique_ptr<TComponentSet>> live;
    // The name is the text passed to LoadComponentSet and is compared exactly. "My Set" and
    // "My_Set" lead to the same folder but get separate entries and separate sets.
    QList<QPair<QString, TComponentSet *>> cached;

    int indexOf(const TComponentSet *set) const
    {
        for (int i = 0; i < cached.size(); ++i)
            if (cached[i].second == set)
                return i;
        // Tells ReleaseComponentSet that the set has left the cache and may go with its last use.
        return -1;
    }
    void free(TComponentSet *set)
    {
        std::erase_if(live, [set](const auto &s) { return s.get() == set; });
    }
};

TCache &cache()
{
    static TCache c;
    return c;
}

// Both values sit in the set's data beside the root attributes of its XML files. LoadComponentSet
// writes them after reading, so an attribute of the same name does not decide the count.
const QString kRefCount = QStringLiteral("__refcount");
const QString kLoadTime = QStringLiteral("__loadtime");

bool isTrue(const QString &value) { return value.compare(u"true", Qt::CaseInsensitive) == 0; }

// The ".xml" files of a set folder (any case), by name without regard to case.
QFileInfoList setFiles(const QString &path)
{
    QFileInfoList files;
    const QDir dir(path);
    for (const QFileInfo &fi : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted))
        if (fi.fileName().endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive))
            files << fi;
    // The listing comes unsorted, and a fixed order matters twice: the files are read in it, and
    // the signature is joined in it, so an unchanged folder gives the same text at each check.
    std::sort(files.begin(), files.end(), [](const QFileInfo &a, const QFileInfo &b) {
        return a.fileName().compare(b.fileName(), Qt::CaseInsensitive) < 0;
    });
    return files;
}

// Names, times and sizes of the set's files: a change shows here even when a file is put back
// with an older time, or its time lies ahead of the clock.
QString signatureOf(const QFileInfoList &files)
{
    QStringList parts;
    // Two files give for example "a.xml|1000|20/b.xml|2000|35". Adding, removing or renaming a
    // file changes the text too; no files give an empty one.
    for (const QFileInfo &fi : files)
        parts << fi.fileName() + u'|' + QString::number(fi.lastModified().toMSecsSinceEpoch())
                     + u'|' + QString::number(fi.size());
    return parts.join(u'/');
}

// A set name comes from form files too: it must name a folder right inside the sets folder.
bool isSafeSetFolder(const QString &folder)
{
    // Both kinds of slash are refused on every platform, so "a/b" and "..\x" fail, while a name
    // that merely contains dots, such as "v1..2", passes.
    return !folder.isEmpty() && folder != u"." && folder != u".." && !folder.contains(u'/')
           && !folder.contains(u'\\') && !folder.contains(QChar(0));
}

bool attrIs(const QString &name, const char *expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

void readProperty(TVisualComponent &c, const TXmlElement &e)
{
    // Attributes that are absent leave the defaults of TVisualProperty in place, and unknown ones
    // are skipped.
    auto p = std::make_unique<TVisualProperty>();
    for (const auto &[n, v] : e.Attributes) {
        if (attrIs(n, "name"))
            p->Name = v;
        else if (attrIs(n, "type"))
            p->PropType = PropTypeFromName(v);
        else if (attrIs(n, "onchange"))
            p->OnChange = ChangeKindFromName(v);
        else if (attrIs(n, "items"))
            p->Items = v;
        else if (attrIs(n, "default"))
            p->DefaultValue = v;
        else if (attrIs(n, "unique"))
            p->Unique = isTrue(v);
        else if (attrIs(n, "classes"))
            p->Classes = v;
    }
    c.AddOwnProperty(std::move(p));
}

void readEvent(TVisualComponent &c, const TXmlElement &e)
{
    auto ev = std::make_unique<TVisualEvent>();
    for (const auto &[n, v] : e.Attributes) {
        if (attrIs(n, "name")) {
            ev->Name = v;
        } else if (attrIs(n, "colcaret")) {
            // Text that is not a whole decimal number keeps the default caret: "3" is taken, "3px"
            // is not.
            bool ok = false;
            const int caret = v.toInt(&ok);
            if (ok)
                ev->ColCaret = caret;
        } else if (attrIs(n, "prefix")) {
            ev->Prefix = v;
        } else if (attrIs(n, "postfix")) {
            ev->Postfix = v;
        }
    }
    // The element name of a child does not matter here: its "name" attribute becomes the key and
    // its text the value. In readComponent the child must be a "declaration".
    for (const TXmlElement *child : e.Elements())
        for (const auto &[n, v] : child->Attributes)
            if (attrIs(n, "name"))
                ev->Declarations.SetValue(v, child->Text());
    c.AddOwnEvent(std::move(ev));
}

std::unique_ptr<TVisualComponent> readComponent(const TXmlElement &e)
{
    auto c = std::make_unique<TVisualComponent>();
    for (const auto &[n, v] : e.Attributes) {
        if (attrIs(n, "name"))
            c->Name = v;
        else if (attrIs(n, "visible"))
            c->Visible = isTrue(v);
        else if (attrIs(n, "childrencoords"))
            c->ChildrenCoords = v;
        else if (attrIs(n, "image"))
            c->Image = v;
        else if (attrIs(n, "displaycontrol"))
            c->DisplayControl = DisplayControlFromName(v);
        else if (attrIs(n, "isroot"))
            c->IsRoot = isTrue(v);
        else if (attrIs(n, "baseclass"))
            c->BaseClass = v;
        else if (attrIs(n, "allowedchildren"))
            c->AllowedChildren = v;
        else if (attrIs(n, "allowchildren"))
            c->AllowChildren = isTrue(v);
        else if (attrIs(n, "category"))
            c->Category = v;
        else if (attrIs(n, "icon"))
            c->Icon = v;
        else if (attrIs(n, "helpurl"))
            c->HelpUrl = v;
        else if (attrIs(n, "defaultlabel"))
            c->DefaultLabel = v;
        else if (attrIs(n, "defaultfont"))
            c->DefaultFont = v;
        else if (attrIs(n, "defaultcolor")) {
            // Parsed as a decimal number; a text such as "0xFF" fails and leaves the default
            // colour.
            bool ok = false;
            const int color = v.toInt(&ok);
            if (ok)
                c->DefaultColor = color;
        } else if (attrIs(n, "canstretch_w"))
            c->CanStretchW = isTrue(v);
        else if (attrIs(n, "canstretch_h"))
            c->CanStretchH = isTrue(v);
        else if (attrIs(n, "defaultsize"))
            c->DefaultSize = v;
    }
    for (const TXmlElement *child : e.Elements()) {
        if (attrIs(child->Name, "property"))
            readProperty(*c, *child);
        else if (attrIs(child->Name, "event"))
            readEvent(*c, *child);
        else if (attrIs(child->Name, "declaration"))
            for (const auto &[n, v] : child->Attributes)
                if (attrIs(n, "name"))
                    c->Declarations.SetValue(v, child->Text());
    }
    return c;
}

} // namespace

QString ComponentSetsFolder()
{
    return folderOverride().isEmpty() ? IncludeSlash(ProgramDir()) + QStringLiteral("componentsets")
                                      : folderOverride();
}

void SetComponentSetsFolder(const QString &folder) { folderOverride() = folder; }

QString ComponentSetFolderName(const QString &name)
{
    // Turns a listed name back into its folder: "my_set" is listed as "my set" and becomes
    // "my_set" again here.
    QString folder = name;
    folder.replace(u' ', u'_');
    return folder;
}

void ListComponentSets(QStringList &names)
{
    const QDir dir(ComponentSetsFolder());
    for (const QString &folder :
         dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
        if (Platform::IsHiddenName(folder))
            continue;
        QString name = folder;
        names << name.replace(u'_', u' ');
    }
}

void ReadComponentSetText(TComponentSet &set, const QByteArray &xml, const QString &fileName)
{
    QString error;
    const std::unique_ptr<TXmlElement> root = ReadXmlTree(xml, error);
    if (!root)
        throw VelmoraError(TranslateOr("componentset_xml",
                                       "The component set file %s is not valid XML: %s",
                                       {fileName, error}));
    // All files of a set write their root attributes into this one table.
    for (const auto &[n, v] : root->Attributes)
        SetSetValue(set.Data(), n, v);
    for (const TXmlElement *e : root->Elements())
        if (attrIs(e->Name, "component"))
            set.Add(readComponent(*e));
}

std::unique_ptr<TComponentSet> ReadComponentSetFolder(const QString &path)
{
    // A missing folder gives nullptr, whereas an existing folder without XML files gives an empty
    // set.
    if (!QFileInfo(path).isDir())
        return nullptr;
    // The files as they are before reading: a change while reading shows at the next load.
    const QFileInfoList files = setFiles(path);
    auto set = std::make_unique<TComponentSet>();
    set->Signature = signatureOf(files);
    for (const QFileInfo &fi : files) {
        QFile f(fi.filePath());
        if (!f.open(QIODevice::ReadOnly))
            throw VelmoraError(TranslateOr("componentset_unreadable",
                                           "The component set file %s cannot be read: %s",
                                           {fi.filePath(), f.errorString()}));
        ReadComponentSetText(*set, f.readAll(), fi.filePath());
    }
    // This has to wait until all files are read, because a base class may be in a different file
    // from the component that names it.
    set->ResolveInheritance();
    return set;
}

std::unique_ptr<TComponentSet> ReadComponentSet(const QString &folderName)
{
    if (!isSafeSetFolder(folderName))
        return nullptr;
    return ReadComponentSetFolder(ComponentSetsFolder() + u'/' + folderName);
}

// A returned set carries one use for the caller. If reading throws, a stale entry has already left
// the cache, and pages that hold the old set keep it.
TComponentSet *LoadComponentSet(const QString &name)
{
    TCache &c = cache();
    const QString folder = ComponentSetFolderName(name);
    for (int i = 0; i < c.cached.size(); ++i) {
        if (c.cached[i].first != name)
            continue;
        TComponentSet *set = c.cached[i].second;
        // The folder is listed again on each hit. If it has been deleted, the signature comes out
        // empty, differs from that of a set read from files, and the read below returns nullptr.
        if (isSafeSetFolder(folder)
            && signatureOf(setFiles(ComponentSetsFolder() + u'/' + folder)) == set->Signature) {
            SetSetValue(set->Data(), kRefCount,
                        QString::number(GetSetValue(set->Data(), kRefCount).toInt() + 1));
            return set;
        }
        // Stale: pages that use the old set keep it until they release it.
        c.cached.removeAt(i);
        // A count of zero means a set that was cached but unused. No later release would free it,
        // so it goes here.
        if (GetSetValue(set->Data(), kRefCount).toInt() <= 0)
            c.free(set);
        break;
    }
    std::unique_ptr<TComponentSet> read = ReadComponentSet(folder);
    if (!read)
        return nullptr;
    TComponentSet *set = read.get();
    SetSetValue(set->Data(), kRefCount, QStringLiteral("1"));
    // Days since 30 December 1899, as the stored date-time numbers count.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0;
    // Noon UTC on 1 January 1970 gives 0.5 + 25569 = 25569.5. Ten decimals are enough to keep the
    // millisecond, which is about 0.0000000116 of a day.
    SetSetValue(set->Data(), kLoadTime, QString::number(now, 'f', 10));
    c.live.push_back(std::move(read));
    c.cached.append({name, set});
    return set;
}

void ReleaseComponentSet(TComponentSet *set)
{
    if (!set)
        return;
    TCache &c = cache();
    const int uses = GetSetValue(set->Data(), kRefCount).toInt();
    // A cached set is kept even when its count falls to zero, so the next load can reuse it
    // without reading. With a count of 1, a stale set is freed here, while a cached one drops to 0
    // and stays.
    if (uses <= 1 && c.indexOf(set) < 0) {
        c.free(set);
        return;
    }
    // Keeps the count from going below zero when an unused cached set is released once more.
    if (uses - 1 >= 0)
        SetSetValue(set->Data(), kRefCount, QString::number(uses - 1));
}

void RetainComponentSet(TComponentSet *set)
{
    if (set)
        SetSetValue(set->Data(), kRefCount,
                    QString::number(GetSetValue(set->Data(), kRefCount).toInt() + 1));
}

QString ComponentSetName(const TComponentSet *set)
{
    // A null set is not found either and gives the empty name.
    const int i = cache().indexOf(set);
    return i < 0 ? QString() : cache().cached[i].first;
}

bool IsSameDirSet(const TComponentSet *set)
{
    return set && isTrue(GetSetValue(set->Data(), QStringLiteral("samedir")));
}

// Cached sets with no uses count as well, so the number need not return to zero after the last
// release.
int LiveComponentSetCount() { return int(cache().live.size()); }
