// Reading and writing form files: the "objects" document with one "object" tree.
#include "designer/formfile.h"
#include "core/errors.h"
#include "core/translate.h"
#include "designer/componentsets.h"
#include "designer/xmltree.h"
#include "files/FileSystem.h"

#include <QHash>
#include <QXmlStreamWriter>

namespace {

// Deeper than any form a person designs; keeps a hostile file from exhausting the stack.
constexpr int kMaxFormDepth = 100;

// XML names match in any case here, so "Object" and "object" read alike.
bool nameIs(const QString &name, const char *expected)
{
    return name.compare(QLatin1String(expected), Qt::CaseInsensitive) == 0;
}

VelmoraError formError(const char *key, const char *english, const QStringList &args)
{
    return VelmoraError(TranslateOr(key, english, args));
}

// One context serves the whole recursion of a single read. Each name added to the three missing
// strings starts with its own line feed, so the strings can simply be joined behind the message's
// colon; a name met twice is listed twice.
struct TReadContext {
    TComponentSet *set;
    QString fileName;
    QString missingTypes, missingProperties, missingEvents;
    QStringList problems;
};

// Characters XML 1.0 cannot hold in any form, not even as a reference.
bool xmlCanHold(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A proper surrogate pair is one character above U+FFFF, which XML allows, so both halves
        // are skipped together. A lone half falls through to the next test and is refused.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || c == QChar(0xFFFE) || c == QChar(0xFFFF))
            return false;
        // Tab, line feed and carriage return are the only characters below the space that XML 1.0
        // accepts; U+000B, for one, is refused.
        if (c < u' ' && c != u'\t' && c != u'\n' && c != u'\r')
            return false;
    }
    return true;
}

// Builds one instance and, by recursion, what lies under it. With a parent, the new object joins
// the parent's tree and the result may be ignored; without one, the caller must take ownership of
// the returned pointer. The result is null only when the element has no "type" attribute.
TVisualInstance *readObject(TReadContext &ctx, const TXmlElement &e, bool hidden,
                            TVisualInstance *parent, int depth)
{
    // The root has depth 0, so an object at depth 100 still loads and one at 101 throws.
    if (depth > kMaxFormDepth)
        throw formError("form_too_deep", "%s nests objects more than %s levels deep.",
                        {ctx.fileName, QString::number(kMaxFormDepth)});
    bool hasType = false;
    const QString type = e.Attribute(QStringLiteral("type"), &hasType);
    if (!hasType)
        return nullptr;
    QString componentName = type;
    const QStringList words = type.split(u'.');
    // The root has no owner to hold it as a menu item: its type is its component's name.
    if (words.size() > 1 && depth > 0) {
        // A dotted type is "list.Name": for "items.Entry" the component looked up is "Entry",
        // while the caller uses "items" to pick the list.
        componentName = words[1];
        hidden = true;
    }
    TVisualComponent *component = ctx.set ? ctx.set->Find(componentName) : nullptr;
    if (!component) {
        // The full type text is reported, but the placeholder gets just the component part.
        // Setting hidden also keeps the object's own properties and events, and those of its plain
        // children, out of the report, so one unknown type does not drown it in follow-up lines.
        ctx.missingTypes += u'\n' + type;
        hidden = true;
        // Named like the component part, so an item is written back as "list.Name".
        component = PlaceholderComponent(componentName);
    }
    auto owned = std::make_unique<TVisualInstance>(component);
    TVisualInstance *x = owned.get();
    // A form of thousands reads without walking itself at every name.
    if (!parent && depth == 0)
        x->BeginUniqueIndex();
    if (hidden)
        x->Control->Visible = false;
    if (parent) {
        // From here the object belongs to the parent's tree, so the local pointer lets go first;
        // otherwise a throw from a deeper object would free it a second time.
        owned.release();
        x->SetParent(parent);
    }
    const auto where = [&](const QString &name) { return component->Name + u'.' + name; };
    for (const TXmlElement *child : e.Elements()) {
        if (nameIs(child->Name, "property")) {
            bool named = false;
            const QString name = child->Attribute(QStringLiteral("name"), &named);
            if (!named)
                continue;
            const TVisualProperty *p = component->FindProperty(name);
            // An unknown property is reported but still handed to SetProperty below, so p may be
            // null from here on.
            if (!hidden && !p)
                ctx.missingProperties += u'\n' + where(name);
            const QString value = child->Text();
            // A refusal counts as a problem only when LastError has a text; a plain false is
            // passed over.
            if (!x->SetProperty(name, value) && !x->LastError.isEmpty())
                ctx.problems << where(name) + QStringLiteral(": ") + x->LastError;
            QString fontError;
            TFontSpec font;
            // The font is parsed into a scratch variable just to obtain the error text; the value
            // itself was already handed over above. An empty font text is not checked.
            if (p && p->PropType == ptFont && !value.isEmpty()
                && !TextToFont(value, font, &fontError))
                ctx.problems << where(name) + QStringLiteral(": ") + fontError;
        } else if (nameIs(child->Name, "event")) {
            bool named = false;
            const QString name = child->Attribute(QStringLiteral("name"), &named);
            if (!named)
                continue;
            if (!hidden && !component->FindEvent(name))
                ctx.missingEvents += u'\n' + where(name);
            // The code is handed on even when the component does not define the event, since the
            // report above does not stop the load.
            x->SetEventCode(name, child->Text());
        } else if (nameIs(child->Name, "object")) {
            const QString childType = child->Attribute(QStringLiteral("type"));
            if (childType.contains(u'.')) {
                // Read without a parent, so the item comes back unowned and is put into the named
                // list, with a link to its owner instead of a place among the plain children.
                // writeObject relies on that split to give items their "list." prefix back.
                TVisualInstance *item = readObject(ctx, *child, true, nullptr, depth + 1);
                if (item) {
                    x->GetSubObjects(childType.section(u'.', 0, 0)).append(item);
                    item->SetParentLink(x);
                }
            } else {
                // The result can be dropped because x already holds the child. A child without a
                // type yields null and is skipped.
                readObject(ctx, *child, hidden, x, depth + 1);
            }
        }
    }
    // Alignment waits until all properties and children of this object are read. The recursion has
    // by then aligned the visible children, so the work runs from the innermost objects outwards.
    if (!hidden) {
        x->ApplyVAlign();
        x->ApplyHAlign();
    }
    // For a root or a list item this passes ownership to the caller; for an object with a parent
    // the pointer is already empty and nothing happens. Until this line, a throw frees a
    // parentless object.
    owned.release();
    return x;
}

// A carriage return written as it is would come back as a line feed: XML readers fold line
// ends. As a character reference it survives.
void writeText(QXmlStreamWriter &w, const QString &text)
{
    // Splitting keeps empty pieces, so the number of references equals the number of carriage
    // returns: "a\r\nb" becomes "a", a reference, then a line feed and "b".
    const QStringList pieces = text.split(u'\r');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            w.writeEntityReference(QStringLiteral("#13"));
        w.writeCharacters(pieces[i]);
    }
}

// Writes the element in the order properties, events, list items, plain children. The prefix is
// empty for the root and plain children and "list." for items, which is what readObject uses to
// tell the two apart.
void writeObject(QXmlStreamWriter &w, const TVisualInstance *x, const QString &prefix)
{
    w.writeStartElement(QStringLiteral("object"));
    w.writeAttribute(QStringLiteral("type"), prefix + x->Component->Name);
    for (const TNameValueTable::TLine &line : x->Values.Lines()) {
        const TVisualProperty *p = x->Component->FindProperty(line.Name);
        const QList<TVisualInstance *> *items = x->FindSubObjects(line.Name);
        // A value equal to its default is left out, unless the instance has a non-empty item list
        // of the same name. A property the component does not define has no default to compare
        // with and is written whatever its value, so it survives a load and save.
        if (p && line.Value == p->DefaultValue && (!items || items->isEmpty()))
            continue;
        w.writeStartElement(QStringLiteral("property"));
        w.writeAttribute(QStringLiteral("name"), line.Name);
        writeText(w, line.Value);
        w.writeEndElement();
    }
    for (const TNameValueTable::TLine &line : x->EventCode.Lines()) {
        // An empty body is dropped for a defined event. For an undefined one the element is
        // written even when empty, so that its name is kept.
        if (x->Component->FindEvent(line.Name) && line.Value.isEmpty())
            continue;
        w.writeStartElement(QStringLiteral("event"));
        w.writeAttribute(QStringLiteral("name"), line.Name);
        writeText(w, line.Value);
        w.writeEndElement();
    }
    for (const auto &[list, items] : x->SubObjects)
        for (const TVisualInstance *item : items)
            writeObject(w, item, list + u'.');
    for (const TVisualInstance *child : x->Children)
        writeObject(w, child, QString());
    w.writeEndElement();
}

// The first text XML cannot hold, named by object and property, or empty.
QString unwritable(const TVisualInstance *x)
{
    // The name is tested as well as the value, since both end up in the file, one as an attribute
    // and one as text.
    const auto check = [x](const QString &kind, const TNameValueTable &t) -> QString {
        for (const TNameValueTable::TLine &line : t.Lines())
            if (!xmlCanHold(line.Name) || !xmlCanHold(line.Value))
                return x->DisplayName() + u' ' + kind + u' ' + line.Name;
        return QString();
    };
    QString found = check(QStringLiteral("property"), x->Values);
    if (found.isEmpty())
        found = check(QStringLiteral("event"), x->EventCode);
    // The search follows the order in which writeObject writes. Once something is found, the
    // remaining loops run on without looking further, so the first hit is the one reported.
    for (const auto &[list, items] : x->SubObjects)
        for (const TVisualInstance *item : items)
            if (found.isEmpty())
                found = unwritable(item);
    for (const TVisualInstance *child : x->Children)
        if (found.isEmpty())
            found = unwritable(child);
    return found;
}

} // namespace

TFormDocument::~TFormDocument()
{
    // Instances point at components of the set, so the form must be gone before the set is given
    // back.
    Root.reset();
    ReleaseComponentSet(m_set);
}

void TFormDocument::SetComponentSet(TComponentSet *set, const QString &name)
{
    // A different set destroys the current form, so a new Root must be assigned after this call.
    // When the same set comes in again, the document would hold two uses of it; one is given back
    // and the form stays.
    if (set != m_set) {
        Root.reset();
        ReleaseComponentSet(m_set);
    } else if (set) {
        ReleaseComponentSet(set); // the caller's new use of the same set
    }
    m_set = set;
    m_setName = name;
}

TNameValueTable TFormDocument::Variables() const
{
    TNameValueTable v;
    v.SetValue(QStringLiteral("encoding"),
               FileSystem ? FileSystem->Encoding : QStringLiteral("utf-8"));
    // Cuts at the first dot, so "main.page.vform" gives "main".
    v.SetValue(QStringLiteral("filename"), ExtractFileName(FileName).section(u'.', 0, 0));
    return v;
}

TVisualComponent *PlaceholderComponent(const QString &name)
{
    static QHash<QString, std::shared_ptr<TVisualComponent>> table;
    // The key is lower case, so all spellings share one component and the first spelling met
    // becomes its Name. The table is shared by all documents and holds the components by pointer,
    // so results stay valid as it grows.
    std::shared_ptr<TVisualComponent> &c = table[name.toLower()];
    if (!c) {
        c = std::make_shared<TVisualComponent>();
        c->Name = name;
        c->DisplayControl = dcPanel;
        c->AllowChildren = true;
        c->Resolved = true;
    }
    return c.get();
}

void ReadFormText(TFormDocument &doc, const QByteArray &xml, const QString &fileName)
{
    QString error;
    const std::unique_ptr<TXmlElement> root = ReadXmlTree(xml, error, 2 * kMaxFormDepth + 4);
    if (!root)
        throw formError("form_not_xml", "%s is not a form file: it is not valid XML (%s).",
                        {fileName, error});

    // The set first, without touching the document: a file that fails leaves it as it was.
    TComponentSet *set = doc.Set();
    QString setName = doc.SetName();
    bool newSet = false;
    QString urlOut = doc.OutputFolder;
    // The document's current set and output folder are the starting values, so a file without
    // these attributes keeps them.
    for (const auto &[n, v] : root->Attributes) {
        if (nameIs(n, "componentset")) {
            TComponentSet *loaded = LoadComponentSet(v);
            if (!loaded)
                throw formError("componentset_nfound", "Component set not found: %s", {v});
            // Two attributes that differ only in case both match; the later one wins and the use
            // gained for the earlier one is given back. The newSet test keeps the document's own
            // set from being released here.
            if (newSet)
                ReleaseComponentSet(set);
            set = loaded;
            setName = v;
            newSet = true;
        } else if (nameIs(n, "urlout")) {
            urlOut = v;
        }
    }
    const auto releaseNew = [&] {
        if (newSet)
            ReleaseComponentSet(set);
    };
    if (!set) {
        throw formError("form_no_componentset",
                        "%s names no component set: its \"objects\" element needs a "
                        "\"componentset\" attribute.",
                        {fileName});
    }
    const QList<const TXmlElement *> elements = root->Elements();
    // Only the first element counts as the form. Requiring a non-empty type here also ensures that
    // readObject does not return null for the root, which is dereferenced below without a test.
    if (elements.isEmpty() || !nameIs(elements.first()->Name, "object")
        || elements.first()->Attribute(QStringLiteral("type")).isEmpty()) {
        releaseNew();
        throw formError("form_no_object",
                        "%s holds no form: the first element inside \"objects\" must be an "
                        "\"object\" with a \"type\".",
                        {fileName});
    }
    TReadContext ctx{set, fileName, {}, {}, {}, {}};
    std::unique_ptr<TVisualInstance> form;
    try {
        form.reset(readObject(ctx, *elements.first(), false, nullptr, 0));
    } catch (...) {
        // Unwinding has already freed the partly read objects when this runs, so the set outlives
        // the instances made from it.
        releaseNew();
        throw;
    }
    form->EndUniqueIndex();
    // Committed: the old form goes before the old set.
    doc.Root.reset();
    if (newSet)
        doc.SetComponentSet(set, setName);
    // This must follow SetComponentSet, which clears Root when the set changes and would destroy
    // the new form.
    doc.Root = std::move(form);
    doc.OutputFolder = urlOut;
    doc.Problems = ctx.problems;
    doc.MissingReport.clear();
    if (!ctx.missingTypes.isEmpty() || !ctx.missingProperties.isEmpty()
        || !ctx.missingEvents.isEmpty())
        doc.MissingReport = TranslateOr(
            "props_evts_missing",
            "The component set does not define these types, properties or events:%s",
            {ctx.missingTypes + ctx.missingProperties + ctx.missingEvents + u'\n'});
}

void ReadFormFile(TFormDocument &doc, const QString &fileName)
{
    // Needs doc.FileSystem to be set. The document's FileName is not changed here, so a caller
    // that opens another file must set it.
    auto stream = doc.FileSystem->OpenFile(fileName, TFileSystemPlugin::fmOpenRead);
    ReadFormText(doc, ReadAllBytes(*stream), fileName);
}

QByteArray FormFileText(const TFormDocument &doc)
{
    if (!doc.Root)
        throw formError("form_empty", "There is no form to write.", {});
    // Checked before the writer starts, so the error can name the object and the property or
    // event.
    const QString bad = unwritable(doc.Root.get());
    if (!bad.isEmpty())
        throw formError("form_unwritable",
                        "The form cannot be saved: %s holds a control character that a form "
                        "file cannot store.",
                        {bad});
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("objects"));
    // The file stores the set's name up to its first dot, so a set held as "basic.xml" is written
    // as "basic".
    w.writeAttribute(QStringLiteral("componentset"), doc.SetName().section(u'.', 0, 0));
    w.writeAttribute(QStringLiteral("urlout"), doc.OutputFolder);
    writeObject(w, doc.Root.get(), QString());
    w.writeEndElement();
    w.writeEndDocument();
    return bytes;
}

void WriteFormFile(TFormDocument &doc, const QString &fileName)
{
    // The bytes are complete before the file is opened, so a form that cannot be written raises
    // its error without touching the disk.
    const QByteArray bytes = FormFileText(doc);
    auto stream = doc.FileSystem->OpenFile(fileName, TFileSystemPlugin::fmCreate);
    stream->Write(bytes.constData(), bytes.size());
    stream->Commit();
}
