// The vocabulary of designed forms: component kinds with their properties, events and code
// templates, and the set that holds them. Widget-free, so the form checker can generate forms.
#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// An ordered name = value table: lines keep their insertion order, names are looked up
// without regard to case and the first match wins (duplicates may stay).
class TNameValueTable {
public:
    struct TLine {
        QString Name;
        QString Value;
        bool operator==(const TLine &) const = default;
    };

    int IndexOf(const QString &name) const;
    bool Contains(const QString &name) const { return IndexOf(name) >= 0; }
    // Empty when absent.
    QString Value(const QString &name) const;
    // Replaces the first line of that name, or appends one.
    void SetValue(const QString &name, const QString &value);
    // Appends a line even when the name is there already.
    void Append(const QString &name, const QString &value) { m_lines.append({name, value}); }
    void Remove(const QString &name);
    void Clear() { m_lines.clear(); }
    int Count() const { return int(m_lines.size()); }
    bool IsEmpty() const { return m_lines.isEmpty(); }
    const TLine &At(int index) const { return m_lines[index]; }
    const QList<TLine> &Lines() const { return m_lines; }
    // "name=value" lines, and back (a line without "=" is a name with an empty value).
    QStringList ToStrings() const;
    static TNameValueTable FromStrings(const QStringList &lines);
    bool operator==(const TNameValueTable &) const = default;

private:
    QList<TLine> m_lines;
};

// Value types of properties ("type" attribute).
enum TPropType : int {
    ptString = 0,
    ptInteger,
    ptBoolean,
    ptFloat,
    ptHtmlCoord,
    ptHtmlSize,
    ptColor,
    ptFont,
    ptEnum,
    ptMultiline,
    ptSet,
    ptMenu,
    ptPopupMenu,
};

// The control that stands for an instance on the canvas ("displaycontrol" attribute).
enum TDisplayControl : int {
    dcButton = 0,
    dcEdit,
    dcLabel,
    dcMemo,
    dcCheckBox,
    dcRadio,
    dcListBox,
    dcComboBox,
    dcPanel,
    dcCustom,
    dcAnchor,
    dcTabs,
};

// How a new value shows on the canvas ("onchange" attribute).
enum TChangeKind : int {
    ckNone = 0,
    ckSetLabel,
    ckSetFont,
    ckSetColor,
    ckSetWidth,
    ckSetHeight,
    ckSetLeft,
    ckSetTop,
    ckSetRelativeUrl,
    ckSetVAlign,
    ckSetHAlign,
};

// The attribute names of the three tables, compared without regard to case. A type or change
// kind that is not listed gives 0; a display control that is not listed gives dcCustom.
int PropTypeFromName(const QString &name);
int DisplayControlFromName(const QString &name);
int ChangeKindFromName(const QString &name);

// The colour the widget library paints with when none is set, and "no colour": both are part
// of the stored format.
constexpr int ColorDefault = 536870912;
constexpr int ColorNone = 536870911;

struct TVisualProperty {
    QString Classes; // menu items allowed, "|"-separated
    int PropType = ptString;
    QString Name; // compared exactly
    QString Items; // enum and set choices, "|"-separated
    QString DefaultValue;
    int OnChange = ckNone;
    bool Unique = false;
};

struct TVisualEvent {
    QString Name; // compared exactly
    int ColCaret = 0;
    QString Prefix; // templates shown around the event's code
    QString Postfix;
    TNameValueTable Declarations; // templates used by list_events
};

class TComponentSet;

class TVisualComponent {
public:
    // Own entries first, then inherited ones (shared with the base, which owns them).
    QList<TVisualProperty *> Properties;
    QList<TVisualEvent *> Events;
    QString Name;
    bool Visible = true;
    TNameValueTable Declarations; // code templates; own lines before inherited ones
    QString ChildrenCoords;
    QString Image;
    int DisplayControl = dcButton;
    bool IsRoot = false;
    QString BaseClass;
    QString AllowedChildren;
    bool AllowChildren = false;
    int OwnPropertyCount = 0;
    int OwnEventCount = 0;
    QString Category;
    QString Icon;
    bool Resolved = false;
    QString HelpUrl;
    QString DefaultLabel;
    QString DefaultFont;
    int DefaultColor = ColorDefault;
    bool CanStretchW = true;
    bool CanStretchH = true;
    QString DefaultSize; // width "|" height
    TComponentSet *ComponentSet = nullptr;

    int PropertyCount() const { return int(Properties.size()); }
    int EventCount() const { return int(Events.size()); }
    // First entry of that exact name, or nullptr.
    TVisualProperty *FindProperty(const QString &name) const;
    TVisualEvent *FindEvent(const QString &name) const;
    // Own entries, inserted after the earlier own ones and before inherited ones.
    TVisualProperty *AddOwnProperty(std::unique_ptr<TVisualProperty> property);
    TVisualEvent *AddOwnEvent(std::unique_ptr<TVisualEvent> event);

private:
    std::vector<std::unique_ptr<TVisualProperty>> m_ownProperties;
    std::vector<std::unique_ptr<TVisualEvent>> m_ownEvents;
};

// A loaded set: entry 0 is the invisible "__data" component whose Declarations hold the set
// values, then the components in file and document order. Names look up without regard to
// case, first match.
class TComponentSet {
public:
    TComponentSet();
    TComponentSet(const TComponentSet &) = delete;
    TComponentSet &operator=(const TComponentSet &) = delete;

    int Count() const { return int(m_entries.size()); }
    const QString &NameAt(int index) const { return m_entries[size_t(index)].Name; }
    TVisualComponent *At(int index) const { return m_entries[size_t(index)].Component.get(); }
    TVisualComponent *Find(const QString &name) const;
    TVisualComponent *Data() const { return At(0); }
    TVisualComponent *Add(std::unique_ptr<TVisualComponent> component);

    // Applies the base classes of every component, in list order. A chain that leads back to
    // a component raises VelmoraError naming the chain.
    void ResolveInheritance();

    // What the cache needs to see that the set's files changed since it was read.
    QString Signature;

private:
    struct TEntry {
        QString Name;
        std::unique_ptr<TVisualComponent> Component;
    };
    void resolve(TVisualComponent *component, QList<TVisualComponent *> &chain);
    std::vector<TEntry> m_entries;
};

// A line of a component's Declarations (set values on the "__data" entry).
QString GetSetValue(const TVisualComponent *component, const QString &name);
void SetSetValue(TVisualComponent *component, const QString &name, const QString &value);
