// Component kinds, their tables of codes, the loaded set and its inheritance.
#include "core/visualcomponent.h"
#include "core/errors.h"
#include "core/translate.h"

namespace {

// The index found is used as the enum value, so each name table must keep the order of its enum in
// the header. Returns -1 for a name that is not listed.
int indexIn(const char *const *names, int count, const QString &name)
{
    for (int i = 0; i < count; ++i)
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Position is the TPropType value: "string" is 0 and "popupmenu" is 12. A new type needs its name
// at the same place as its enumerator.
const char *const kTypeNames[] = {"string",   "integer", "boolean",  "float", "htmlcoord",
                                  "htmlsize", "color",   "font",     "enum",  "multiline",
                                  "set",      "menu",    "popupmenu"};
// Ordered as TDisplayControl. An unlisted name becomes dcCustom rather than entry 0, which would
// be a button.
const char *const kControlNames[] = {"button",  "edit",     "label", "memo",   "checkbox", "radio",
                                     "listbox", "combobox", "panel", "custom", "anchor",   "tabs"};
// Index 0 is "none", which the attribute never names.
const char *const kChangeNames[] = {
    "",        "setlabel", "setfont",        "setcolor",  "setwidth", "setheight",
    "setleft", "settop",   "setrelativeurl", "setvalign", "sethalign"};

} // namespace

int PropTypeFromName(const QString &name)
{
    return std::max(0, indexIn(kTypeNames, int(std::size(kTypeNames)), name));
}

int DisplayControlFromName(const QString &name)
{
    const int i = indexIn(kControlNames, int(std::size(kControlNames)), name);
    return i < 0 ? dcCustom : i;
}

int ChangeKindFromName(const QString &name)
{
    if (name.isEmpty())
        return ckNone;
    return std::max(0, indexIn(kChangeNames, int(std::size(kChangeNames)), name));
}

// ---- TNameValueTable ----

int TNameValueTable::IndexOf(const QString &name) const
{
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TNameValueTable::Value(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? QString() : m_lines[i].Value;
}

// Only the value changes. The stored spelling of the name stays, so setting "WIDTH" on a line
// "Width" keeps "Width", and later duplicates are untouched.
void TNameValueTable::SetValue(const QString &name, const QString &value)
{
    const int i = IndexOf(name);
    if (i < 0)
        m_lines.append({name, value});
    else
        m_lines[i].Value = value;
}

// Takes out the first match only. If the name was repeated, the next line of that name becomes the
// one that Value returns.
void TNameValueTable::Remove(const QString &name)
{
    const int i = IndexOf(name);
    if (i >= 0)
        m_lines.removeAt(i);
}

QStringList TNameValueTable::ToStrings() const
{
    QStringList out;
    out.reserve(m_lines.size());
    for (const TLine &l : m_lines)
        out << l.Name + QLatin1Char('=') + l.Value;
    return out;
}

TNameValueTable TNameValueTable::FromStrings(const QStringList &lines)
{
    TNameValueTable t;
    for (const QString &line : lines) {
        // Splitting at the first "=" lets values contain the sign: "a=b=c" gives the name "a" and
        // the value "b=c". Append keeps repeated names, so a table survives the trip through
        // ToStrings.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            t.Append(line, QString());
        else
            t.Append(line.left(eq), line.mid(eq + 1));
    }
    return t;
}

// ---- TVisualComponent ----

TVisualProperty *TVisualComponent::FindProperty(const QString &name) const
{
    for (TVisualProperty *p : Properties)
        if (p->Name == name)
            return p;
    return nullptr;
}

TVisualEvent *TVisualComponent::FindEvent(const QString &name) const
{
    for (TVisualEvent *e : Events)
        if (e->Name == name)
            return e;
    return nullptr;
}

TVisualProperty *TVisualComponent::AddOwnProperty(std::unique_ptr<TVisualProperty> property)
{
    // The raw pointer is taken before the move empties the unique_ptr. m_ownProperties keeps the
    // object alive, while Properties only refers to it.
    TVisualProperty *p = property.get();
    m_ownProperties.push_back(std::move(property));
    // With two own and three inherited entries the new one goes to index 2 and the inherited ones
    // shift to 3 to 5. ResolveInheritance relies on the own entries filling the first
    // OwnPropertyCount places.
    Properties.insert(OwnPropertyCount, p);
    ++OwnPropertyCount;
    return p;
}

TVisualEvent *TVisualComponent::AddOwnEvent(std::unique_ptr<TVisualEvent> event)
{
    TVisualEvent *e = event.get();
    m_ownEvents.push_back(std::move(event));
    Events.insert(OwnEventCount, e);
    ++OwnEventCount;
    return e;
}

// ---- TComponentSet ----

TComponentSet::TComponentSet()
{
    // Must be the first entry added, because Data() simply returns entry 0.
    auto data = std::make_unique<TVisualComponent>();
    data->Name = QStringLiteral("__data");
    data->Visible = false;
    Add(std::move(data));
}

TVisualComponent *TComponentSet::Find(const QString &name) const
{
    for (const TEntry &e : m_entries)
        if (e.Name.compare(name, Qt::CaseInsensitive) == 0)
            return e.Component.get();
    return nullptr;
}

// The entry takes its own copy of the name, and Find searches that copy. Renaming the component
// afterwards does not change how it is found.
TVisualComponent *TComponentSet::Add(std::unique_ptr<TVisualComponent> component)
{
    component->ComponentSet = this;
    TVisualComponent *c = component.get();
    m_entries.push_back({c->Name, std::move(component)});
    return c;
}

void TComponentSet::ResolveInheritance()
{
    QList<TVisualComponent *> chain;
    for (const TEntry &e : m_entries)
        resolve(e.Component.get(), chain);
}

// Resolves the base before copying from it, so the base already carries what it inherits itself.
// The Resolved mark lets each component pass once; a second pass would append the inherited
// declarations again.
void TComponentSet::resolve(TVisualComponent *c, QList<TVisualComponent *> &chain)
{
    if (c->Resolved)
        return;
    // A base name that is not in the set counts as no base, and the component is still marked as
    // resolved.
    TVisualComponent *base = c->BaseClass.isEmpty() ? nullptr : Find(c->BaseClass);
    if (base) {
        // The chain holds the components waiting for their base. The component itself is not in it
        // yet, hence the separate test for one that names itself.
        if (base == c || chain.contains(base)) {
            QStringList names;
            // For A based on B, B on C and C on A, the chain is A, B when C is reached, and the
            // text reads "A -> B -> C -> A". For a component naming itself indexOf gives -1, the
            // loop is skipped and "A -> A" remains.
            for (qsizetype i = chain.indexOf(base); i >= 0 && i < chain.size(); ++i)
                names << chain[i]->Name;
            names << c->Name << base->Name;
            throw VelmoraError(
                TranslateOr("componentset_cycle",
                            "The base classes of the component %s lead back to it: %s. Change one "
                            "\"baseclass\" of the set.",
                            {base->Name, names.join(QStringLiteral(" -> "))}));
        }
        chain.append(c);
        resolve(base, chain);
        chain.removeLast();
        for (QString TVisualComponent::*field :
             {&TVisualComponent::ChildrenCoords, &TVisualComponent::Icon,
              &TVisualComponent::Category, &TVisualComponent::HelpUrl})
            if ((c->*field).isEmpty())
                c->*field = base->*field;
        // Looks only at the own entries at the front, so the inherited ones being appended do not
        // affect the answer.
        const auto ownProperty = [c](const QString &name) {
            for (int i = 0; i < c->OwnPropertyCount; ++i)
                if (c->Properties[i]->Name == name)
                    return true;
            return false;
        };
        // The pointers are shared, not copied: changing an inherited property through this
        // component changes it for the base and for its other descendants.
        for (TVisualProperty *p : base->Properties)
            if (!ownProperty(p->Name))
                c->Properties.append(p);
        const auto ownEvent = [c](const QString &name) {
            for (int i = 0; i < c->OwnEventCount; ++i)
                if (c->Events[i]->Name == name)
                    return true;
            return false;
        };
        for (TVisualEvent *e : base->Events)
            if (!ownEvent(e->Name))
                c->Events.append(e);
        // No check for repeated names is needed. Inherited lines come after the own ones and the
        // first match wins, so an own template overrides the base's.
        for (const TNameValueTable::TLine &l : base->Declarations.Lines())
            c->Declarations.Append(l.Name, l.Value);
    }
    c->Resolved = true;
}

QString GetSetValue(const TVisualComponent *component, const QString &name)
{
    return component ? component->Declarations.Value(name) : QString();
}

void SetSetValue(TVisualComponent *component, const QString &name, const QString &value)
{
    if (component)
        component->Declarations.SetValue(name, value);
}
