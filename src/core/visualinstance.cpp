// The form model: values with their validation, the unique-value rule, re-parenting, copies,
// stacking and the geometry rules between canvas controls and property values.
#include "core/visualinstance.h"
#include "core/translate.h"

#include <QRegularExpression>
#include <cmath>

// ---- Font text ----

int TFontSpec::Size() const
{
    // As the widget library derives points from pixels at 96 pixels per inch, rounded.
    return int(std::lround(-double(Height) * 72.0 / 96.0));
}

// A negative height counts pixels: 10 points are 13.33 pixels, stored as -13, and Size() turns -13
// back into 9.75, rounded to 10.
void TFontSpec::SetSize(int points) { Height = -int(std::lround(double(points) * 96.0 / 72.0)); }

// Reads fields separated by "-", skipping blanks around them. A field that contains a dash must be
// quoted: 0-10-Arial-"-13"-N gives the five fields 0, 10, Arial, -13 and N. Unquoted, the dash of
// -13 would end an empty field and shift the rest by one.
QStringList SplitFontText(const QString &text)
{
    QStringList fields;
    const qsizetype n = text.size();
    const auto blank = [&](qsizetype i) { return i < n && text[i] > QChar(0) && text[i] <= u' '; };
    qsizetype i = 0;
    while (blank(i))
        ++i;
    while (i < n) {
        QString field;
        if (text[i] == u'"') {
            // Up to the closing quote; a doubled quote stands for one.
            for (++i; i < n; ++i) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        field += u'"';
                        ++i;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i];
            }
        } else {
            const qsizetype start = i;
            while (i < n && text[i] > u' ' && text[i] != u'-')
                ++i;
            field = text.mid(start, i - start);
        }
        fields << field;
        while (blank(i))
            ++i;
        if (i < n && text[i] == u'-') {
            // A dash at the very end announces one more field, which is empty: "a-" gives "a" and
            // "".
            if (i + 1 == n)
                fields << QString();
            do
                ++i;
            while (blank(i));
        }
    }
    return fields;
}

namespace {

// The counterpart of SplitFontText: quotes a field holding a blank, a control character, a quote
// or a dash. An empty field stays bare, since nothing between two dashes already reads back as
// empty.
QString quoteField(const QString &field)
{
    bool quote = false;
    for (QChar c : field)
        if (c <= u' ' || c == u'"' || c == u'-')
            quote = true;
    if (!quote)
        return field;
    QString out = field;
    out.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

// The pattern checks the form and toInt the range. Text of the wrong form leaves value untouched,
// while a number too large for int, such as 3000000000, fails with value set to 0.
bool toInt(const QString &text, int &value)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch())
        return false;
    bool ok = false;
    value = text.toInt(&ok);
    return ok;
}

// Checks the form only, not the range: "5.", ".5" and "1e3" pass, "." and the empty text do not.
bool isFloat(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

} // namespace

QString FontToText(const TFontSpec &font)
{
    QString styles;
    if (font.Bold)
        styles += u'B';
    if (font.Italic)
        styles += u'I';
    if (font.Underline)
        styles += u'U';
    if (font.StrikeOut)
        styles += u'S';
    // Without any style the last field is "N", so that it is never empty.
    if (styles.isEmpty())
        styles = QStringLiteral("N");
    const QStringList fields = {QString::number(font.Color), QString::number(font.Size()),
                                font.Name, QString::number(font.Height), styles};
    QStringList quoted;
    for (const QString &f : fields)
        quoted << quoteField(f);
    return quoted.join(u'-');
}

bool TextToFont(const QString &text, TFontSpec &font, QString *error)
{
    const QStringList f = SplitFontText(text);
    int color = 0, size = 0, height = 0;
    // The size test comes first because the indexed reads depend on it. The numbers go into
    // locals, so a text that fails leaves the caller's font as it was.
    const bool ok = f.size() >= 5 && toInt(f[0], color) && toInt(f[1], size) && toInt(f[3], height);
    if (!ok) {
        if (error)
            *error = TranslateOr("invalid_font",
                                 "%s is not a valid font: it needs five fields (colour, size, "
                                 "name, height, styles) with whole numbers for colour, size and "
                                 "height.",
                                 {text});
        return false;
    }
    // Colour, size, name, then height: the height wins over the size.
    font.Color = color;
    font.SetSize(size);
    font.Name = f[2];
    font.Height = height;
    // Styles are capital letters in any order; other characters, "N" among them, set nothing.
    font.Bold = f[4].contains(u'B');
    font.Italic = f[4].contains(u'I');
    font.Underline = f[4].contains(u'U');
    font.StrikeOut = f[4].contains(u'S');
    return true;
}

// ---- Canvas controls ----

TCanvasControl::TCanvasControl(int displayControl) : DisplayControl(displayControl)
{
    // A panel starts with a colour of its own, every other kind with its parent's.
    ParentColor = displayControl != dcPanel;
}

// Leaves the parent together with any tab, then cuts the children's links back so that none points
// at a destroyed control. The children are not deleted here: each belongs to its own instance.
TCanvasControl::~TCanvasControl()
{
    SetParent(nullptr);
    for (TCanvasControl *c : m_children)
        c->m_parent = nullptr;
}

int TCanvasControl::TabOf(const TCanvasControl *page) const
{
    for (int i = 0; i < Tabs.size(); ++i)
        if (Tabs[i].Page == page)
            return i;
    return -1;
}

void TCanvasControl::SetParent(TCanvasControl *parent)
{
    if (m_parent == parent)
        return;
    if (m_parent) {
        // A tab never outlives its page's place in the strip.
        const int tab = m_parent->TabOf(this);
        if (tab >= 0) {
            m_parent->Tabs.removeAt(tab);
            // Keeps the selection inside the strip: with tab 2 of three selected, removing one
            // leaves index 1, and removing the only tab leaves -1.
            if (m_parent->TabIndex >= m_parent->Tabs.size())
                m_parent->TabIndex = int(m_parent->Tabs.size()) - 1;
        }
        m_parent->m_children.removeAll(this);
    }
    m_parent = parent;
    if (parent)
        parent->m_children.append(this);
}

void TCanvasControl::NotifyChanged()
{
    if (Changed)
        Changed(*this);
}

namespace {
// A static inside the function is built at first use, so a measurer can be set no matter in which
// order the program's globals are initialised.
TTextMeasure &textMeasure()
{
    static TTextMeasure measure;
    return measure;
}
} // namespace

void SetTextMeasure(TTextMeasure measure) { textMeasure() = std::move(measure); }

QSize MeasureText(const QString &text, const QString &fontText)
{
    if (textMeasure())
        return textMeasure()(text, fontText);
    qsizetype longest = 0;
    const QStringList lines = text.split(u'\n');
    for (const QString &l : lines)
        longest = std::max(longest, l.size());
    return QSize(int(longest) * 7, int(lines.size()) * 16);
}

// ---- Instances ----

namespace {

bool isGeometry(int kind)
{
    return kind == ckSetWidth || kind == ckSetHeight || kind == ckSetLeft || kind == ckSetTop;
}

bool isCoord(const TVisualProperty *p)
{
    return p->PropType == ptHtmlCoord || p->PropType == ptHtmlSize;
}

// The number of a coordinate without its unit.
QString numberPart(const QString &value)
{
    if (value.endsWith(QStringLiteral("px"), Qt::CaseInsensitive))
        return value.left(value.size() - 2);
    if (value.endsWith(u'%'))
        return value.left(value.size() - 1);
    return value;
}

double toNumber(const QString &text)
{
    bool ok = false;
    const double d = text.toDouble(&ok);
    // Text that does not read, or a number too large for a double, counts as 0, so the geometry
    // sums that follow stay finite.
    return ok && std::isfinite(d) ? d : 0.0;
}

// Nearest integer, ties to even, within the range of int.
int roundEven(double d)
{
    // Under the default rounding mode 2.5 becomes 2 and 3.5 becomes 4. The clamp has to come
    // before the cast, because converting a double outside the range of int is undefined.
    d = std::nearbyint(d);
    return int(std::clamp(d, -2147483648.0, 2147483647.0));
}

// Accepts abbreviations: "c" and "Cent" both match "center". The empty value is ruled out first,
// since every word starts with it.
bool isPrefixOf(const QString &value, const char *word)
{
    return !value.isEmpty() && QString::fromLatin1(word).startsWith(value, Qt::CaseInsensitive);
}

const QList<TVisualInstance *> *listIn(const QList<QPair<QString, QList<TVisualInstance *>>> &s,
                                       const QString &name)
{
    for (const auto &entry : s)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return &entry.second;
    return nullptr;
}

} // namespace

// Builds the control before any property is set, because SetProperty shows each value on it. The
// component must not be null and has to outlive the instance, which keeps only the pointer.
TVisualInstance::TVisualInstance(TVisualComponent *component)
    : Component(component), Control(std::make_unique<TCanvasControl>(component->DisplayControl))
{
    TCanvasControl &c = *Control;
    if (c.DisplayControl == dcCustom)
        c.Picture = component->Image;
    // Set before the properties, so a width or height property with its own default overrides this
    // size. A part that is missing or not a whole number leaves the control's size alone.
    if (!component->DefaultSize.isEmpty()) {
        const QStringList wh = component->DefaultSize.split(u'|');
        int w = 0, h = 0;
        if (toInt(wh.value(0).trimmed(), w))
            c.Width = w;
        if (toInt(wh.value(1).trimmed(), h))
            c.Height = h;
    }
    for (const TVisualProperty *p : component->Properties) {
        switch (p->PropType) {
        case ptInteger:
        case ptFloat:
            // Without a default the zero is written straight to Values. Going through SetProperty
            // would also show it, and a width of 0 would wipe out the size taken from DefaultSize.
            // Coordinates below are treated alike.
            if (!p->DefaultValue.isEmpty())
                SetProperty(p->Name, p->DefaultValue);
            else
                Values.SetValue(p->Name, QStringLiteral("0"));
            break;
        case ptHtmlCoord:
        case ptHtmlSize:
            if (!p->DefaultValue.isEmpty())
                SetProperty(p->Name, p->DefaultValue);
            else
                Values.SetValue(p->Name, QStringLiteral("0px"));
            break;
        case ptEnum:
            if (!p->DefaultValue.isEmpty())
                SetProperty(p->Name, p->DefaultValue);
            else if (!p->Items.isEmpty())
                Values.SetValue(p->Name, p->Items.split(u'|').first());
            break;
        default: // colours and fonts included, an empty default too
            SetProperty(p->Name, p->DefaultValue);
        }
    }
    // A temporary property carries the label through showChange, so the text appears on the canvas
    // without being stored in Values.
    if (!component->DefaultLabel.isEmpty()) {
        TVisualProperty label;
        label.OnChange = ckSetLabel;
        showChange(&label, component->DefaultLabel);
    }
    // Has to follow the loop: a font or colour property with an empty default resets the control,
    // and would undo these settings if they came earlier.
    ApplyComponentDefaults();
    // A default that was refused in the loop is not reported; a new instance starts out as valid.
    LastValid = true;
    LastError.clear();
}

TVisualInstance::~TVisualInstance()
{
    // SetParent clears Parent, so the owner is remembered for the menu lists, which SetParent does
    // not touch.
    TVisualInstance *owner = Parent;
    SetParent(nullptr);
    // A menu item leaves its owner's list.
    if (owner)
        for (auto &entry : owner->SubObjects)
            entry.second.removeAll(this);
    // Each child's destructor takes itself out of Children through SetParent(nullptr), which is
    // what makes this loop end.
    while (!Children.isEmpty())
        delete Children.last();
    // An item is taken off the list before it is deleted, because its destructor searches these
    // same lists for itself.
    for (auto &entry : SubObjects)
        while (!entry.second.isEmpty())
            delete entry.second.takeLast();
}

// Checks the value by the property's type, completes it where the type allows, stores it and shows
// it. A refusal leaves Values and the control unchanged, sets LastValid to false and puts the
// message in LastError.
bool TVisualInstance::SetProperty(const QString &name, const QString &value)
{
    LastError.clear();
    const TVisualProperty *p = Component->FindProperty(name);
    // Values are found in any case: a name that differs from a property's only in case
    // reaches that property's value, so it is checked as that property.
    for (int i = 0; !p && i < Component->PropertyCount(); ++i)
        if (Component->Properties[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            p = Component->Properties[i];
    if (!p) {
        // A name the component does not know is still stored, so its value is kept, but the result
        // is false. LastError stays empty, which tells this case from a refused value.
        storeValue(name, value);
        LastValid = false;
        return false;
    }
    const auto refuse = [this](const char *key, const char *english, const QString &text) {
        LastError = TranslateOr(key, english, {text});
        LastValid = false;
        return false;
    };
    // The instance's own value does not count as used, so setting the same unique value again is
    // accepted.
    if (p->Unique && IsValueUsed(name, value))
        return refuse("repeated_comp", "The value %s is already used by another object.", value);
    QString v = value;
    int number = 0;
    switch (p->PropType) {
    // An empty number becomes "0". Otherwise the text is stored as written, so "+5" stays "+5";
    // the parsed number serves only as a check.
    case ptInteger:
        if (v.isEmpty())
            v = QStringLiteral("0");
        if (!toInt(v, number))
            return refuse("invalid_integer", "%s is not a valid whole number.", v);
        break;
    case ptFloat:
        if (v.isEmpty())
            v = QStringLiteral("0");
        if (!isFloat(v))
            return refuse("invalid_float", "%s is not a valid number.", v);
        break;
    case ptHtmlCoord:
    case ptHtmlSize: {
        const bool px = v.endsWith(QStringLiteral("px"), Qt::CaseInsensitive);
        const bool percent = !px && v.endsWith(u'%');
        QString num = numberPart(v);
        // A bare unit gets a zero: "px" becomes "0px". An empty value becomes "0", which has no
        // unit and is therefore refused below, just as "10" is.
        if (num.isEmpty()) {
            num = QStringLiteral("0");
            v.prepend(u'0');
        }
        if (!(px || percent) || !isFloat(num))
            return refuse("invalid_coord",
                          "%s is not a valid position or size: use a number followed by px or "
                          "a percent sign.",
                          v);
        break;
    }
    case ptColor:
        if (!v.isEmpty() && !toInt(v, number))
            return refuse("invalid_integer", "%s is not a valid whole number.", v);
        break;
    default:
        break;
    }
    // Stored before it is shown, because the alignment code called from showChange reads the value
    // back from Values.
    storeValue(name, v);
    LastValid = true;
    showChange(p, v);
    return true;
}

// Brings one value to the canvas: OnChange chooses what it affects, and for labels, fonts and
// colours the kind of control decides how. It stores nothing in Values. The control is notified at
// the end even when nothing on it changed.
void TVisualInstance::showChange(const TVisualProperty *p, const QString &value)
{
    TCanvasControl &c = *Control;
    const int dc = c.DisplayControl;
    TCanvasControl *parentControl = Parent ? Parent->Control.get() : nullptr;
    // A size or a place: a whole number, or a length whose "%" is of the parent's size along
    // the same axis.
    const auto setLength = [&](int &target, bool horizontal) {
        if (p->PropType == ptInteger) {
            int n = 0;
            if (toInt(value, n))
                target = n;
        } else if (isCoord(p)) {
            const double n = toNumber(numberPart(value));
            const bool px = value.endsWith(QStringLiteral("px"), Qt::CaseInsensitive);
            // "50%" of a parent 300 wide gives 150. Without a parent there is nothing to measure
            // against and the number is taken as pixels, here 50.
            if (!px && Parent && value.endsWith(u'%'))
                target = roundEven(n * (horizontal ? parentControl->Width : parentControl->Height)
                                   / 100.0);
            else
                target = roundEven(n);
        }
    };
    switch (p->OnChange) {
    case ckSetLabel:
        switch (dc) {
        case dcButton:
        case dcEdit:
        case dcCheckBox:
        case dcRadio:
        case dcComboBox:
        case dcAnchor:
            c.Text = value;
            break;
        case dcLabel: {
            c.Text = value;
            // A label grows to fit its text plus 5 pixels but never shrinks: "Name" at the
            // fallback measure of 28 by 16 needs at least 33 by 21, and a larger label keeps its
            // size.
            const QSize size = MeasureText(value, c.FontText);
            c.Width = std::max(c.Width, size.width() + 5);
            c.Height = std::max(c.Height, size.height() + 5);
            break;
        }
        case dcMemo: {
            QString lines = value;
            // Everything is reduced to "\n" first; otherwise an existing "\r\n" would turn into
            // "\r\r\n".
            lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
            c.Text = lines;
            break;
        }
        case dcPanel:
            // On a panel the label shows only when the panel is a page of a tab strip, where it
            // becomes the caption of that page's tab.
            if (Parent && Parent->IsTabs()) {
                const int tab = parentControl->TabOf(&c);
                if (tab >= 0) {
                    parentControl->Tabs[tab].Caption = value;
                    parentControl->NotifyChanged();
                }
            }
            break;
        default:
            break;
        }
        break;
    case ckSetFont:
        if (!value.isEmpty()) {
            TFontSpec font;
            // A font text that does not read leaves the control's font as it was.
            if (TextToFont(value, font)) {
                c.FontText = value;
                c.ParentFont = false;
            }
        } else if (dc != dcCustom) {
            c.FontText.clear();
            c.ParentFont = true;
        }
        break;
    case ckSetColor:
        if (!value.isEmpty()) {
            int color = 0;
            if (toInt(value, color)) {
                if (dc == dcPanel)
                    c.ParentColor = false;
                c.Color = color;
            }
        } else {
            // An empty colour means "not set", and what that looks like depends on the kind: check
            // boxes, radios and panels follow the parent, an anchor has no colour, a custom
            // control keeps what it had, and the others take the default.
            switch (dc) {
            case dcCheckBox:
            case dcRadio:
            case dcPanel:
                c.ParentColor = true;
                break;
            case dcAnchor:
                c.Color = ColorNone;
                break;
            case dcCustom:
                break;
            default:
                c.Color = ColorDefault;
            }
        }
        break;
    case ckSetWidth:
    case ckSetHeight: {
        const bool width = p->OnChange == ckSetWidth;
        setLength(width ? c.Width : c.Height, width);
        break;
    }
    case ckSetLeft:
    case ckSetTop: {
        // The root's left and top are stored but do not move its control.
        if (Component->IsRoot)
            break;
        const bool left = p->OnChange == ckSetLeft;
        setLength(left ? c.Left : c.Top, left);
        // Aligning again after the move lets an alignment win over the coordinate just set.
        if (left)
            ApplyHAlign();
        else
            ApplyVAlign();
        break;
    }
    case ckSetVAlign:
        ApplyVAlign();
        break;
    case ckSetHAlign:
        ApplyHAlign();
        break;
    default: // pictures are the page's to load
        break;
    }
    c.NotifyChanged();
}

// Setting empty code removes the entry, so no event is left with an empty text.
void TVisualInstance::SetEventCode(const QString &name, const QString &code)
{
    if (code.isEmpty())
        EventCode.Remove(name);
    else
        EventCode.SetValue(name, code);
}

// Moves the instance in a fixed order: take its values out of the form's counts, re-hang the
// control according to the kind of the new parent, update the Children lists, count the values
// again and settle unique names. Passing null detaches it without deleting it; the caller then
// owns it.
void TVisualInstance::SetParent(TVisualInstance *newParent)
{
    // Must run while Parent still stands, since the counts are found through the topmost instance.
    // An instance without a parent has nothing to be taken out of.
    if (TUniqueIndex *index = Parent ? uniqueIndex() : nullptr)
        countSubtree(*index, -1);
    TVisualInstance *old = Parent;
    TCanvasControl &c = *Control;
    // A menu item has a Parent but is listed in SubObjects, not in Children, so the steps that
    // undo a place in a strip or panel do not apply to it.
    const bool oldInChildren = old && old->Children.contains(this);
    if (newParent && newParent->IsPanel()) {
        c.SetParent(newParent->Control.get());
    } else if (newParent && newParent->IsTabs()) {
        TCanvasControl &strip = *newParent->Control;
        // The other pages are hidden so that only the newly added one, selected below, shows.
        for (TVisualInstance *page : newParent->Children)
            page->Control->Visible = false;
        c.SetParent(&strip);
        strip.Tabs.append({LabelValue(), &c});
        strip.TabIndex = int(strip.Tabs.size()) - 1;
        c.Left = 0;
        c.Top = 0;
        // A page's size follows from its strip, not from its own properties: a strip 200 wide
        // gives a page of 198, and the height is what the tab row leaves.
        c.Width = strip.Width - 2;
        c.Height = strip.Height - strip.TabHeight;
        c.Visible = true;
        strip.NotifyChanged();
    } else if (!newParent && oldInChildren && old->IsTabs()) {
        TCanvasControl &strip = *old->Control;
        c.SetParent(nullptr); // takes the page's tab along
        // This instance is still in old->Children here and is hidden along with the others, which
        // is why it is made visible again afterwards.
        for (TVisualInstance *page : old->Children)
            page->Control->Visible = false;
        c.Visible = true;
        strip.NotifyChanged();
    } else if (!newParent && oldInChildren && old->IsPanel()) {
        c.SetParent(nullptr);
    } else if (newParent && oldInChildren && old->IsTabs()) {
        // Leaving a strip for a container that does not hold controls: the tab goes anyway,
        // or it would name a page the strip no longer has.
        c.SetParent(nullptr);
    }
    // Done after the branches above, because they still walk the old list of children.
    if (oldInChildren)
        old->Children.removeOne(this);
    Parent = newParent;
    if (newParent) {
        newParent->Children.append(this);
        // Counted only once the instance hangs in the new form, and before the unique names are
        // settled, so that the names are compared against complete counts.
        if (TUniqueIndex *index = uniqueIndex())
            countSubtree(*index, +1);
        AssignUniqueValues();
    }
    c.NotifyChanged();
}

// Sets only the link and keeps the counts in step. The instance is not entered in Children or
// SubObjects and its control stays where it is, so putting a menu item into the owner's list is up
// to the caller.
void TVisualInstance::SetParentLink(TVisualInstance *owner)
{
    if (TUniqueIndex *index = Parent ? uniqueIndex() : nullptr)
        countSubtree(*index, -1);
    Parent = owner;
    if (TUniqueIndex *index = owner ? uniqueIndex() : nullptr)
        countSubtree(*index, +1);
    AssignUniqueValues();
}

// Creates the list when the name is new, where FindSubObjects gives nullptr. The reference may
// dangle once another new name is appended, so it should not be kept across such a call.
QList<TVisualInstance *> &TVisualInstance::GetSubObjects(const QString &name)
{
    for (auto &entry : SubObjects)
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return entry.second;
    SubObjects.append({name, {}});
    return SubObjects.last().second;
}

const QList<TVisualInstance *> *TVisualInstance::FindSubObjects(const QString &name) const
{
    return listIn(SubObjects, name);
}

TVisualInstance *TVisualInstance::Top()
{
    TVisualInstance *top = this;
    // Bounded: a chain longer than any form means a loop, and the walk stops there.
    for (int steps = 0; top->Parent && steps < 1000000; ++steps)
        top = top->Parent;
    return top;
}

namespace {
// Every instance of the subtree: children, then the items of the menu lists.
template<typename Visit>
bool walk(const TVisualInstance *x, Visit &visit)
{
    // A visitor that returns true ends the whole walk at once, as a search wants; one that counts
    // or collects returns false to see every instance.
    if (visit(x))
        return true;
    for (const TVisualInstance *child : x->Children)
        if (walk(child, visit))
            return true;
    for (const auto &entry : x->SubObjects)
        for (const TVisualInstance *item : entry.second)
            if (walk(item, visit))
                return true;
    return false;
}
} // namespace

// Lower-case property name -> value -> how many instances of the form hold it (an instance
// without the value holds the empty text, as Values reads it).
struct TVisualInstance::TUniqueIndex {
    QHash<QString, QHash<QString, int>> counts;
    // Lower-case property name -> base -> n: base, base1 ... base(n-1) are all held, so the
    // search for a free name starts at n. A value that comes free lowers the n it belongs to.
    QHash<QString, QHash<QString, qint64>> next;

    void freed(const QString &key, const QString &value)
    {
        auto it = next.find(key);
        if (it == next.end())
            return;
        // Hints are only ever lowered, and only for bases that have one; a base without a hint
        // starts at 0 anyway.
        const auto lower = [&](const QString &base, qint64 n) {
            auto hint = it->find(base);
            if (hint != it->end() && *hint > n)
                *hint = n;
        };
        // The value may itself be a base, the candidate without a number, which the search tries
        // as number 0.
        lower(value, 0);
        // Every way of reading the value as a base and a number the search would make.
        for (qsizetype i = value.size() - 1; i >= 0 && value[i].isDigit(); --i) {
            // Freeing "edit12" lowers "edit1" to 2 and "edit" to 12. A number with a leading zero
            // is skipped, as the search never produces one: "edit05" is no candidate of "edit".
            // Digits too many for 64 bits are passed over as well.
            if (value[i] == u'0')
                continue;
            bool ok = false;
            const qint64 n = value.mid(i).toLongLong(&ok);
            if (ok)
                lower(value.left(i), n);
        }
    }
};

// Only the topmost instance holds the index; on any other the call does nothing. It starts empty,
// and each property is counted when it is first asked about.
void TVisualInstance::BeginUniqueIndex()
{
    if (!Parent)
        m_uniqueIndex = std::make_unique<TUniqueIndex>();
}

// From here on unique checks walk the form again.
void TVisualInstance::EndUniqueIndex() { m_uniqueIndex.reset(); }

TVisualInstance::TUniqueIndex *TVisualInstance::uniqueIndex() { return Top()->m_uniqueIndex.get(); }

// Counts a property by one walk of the form at its first use; later changes arrive through
// storeValue and countSubtree. The reference is good only until another name is tracked for the
// first time, since the hash may then move its entries.
QHash<QString, int> &TVisualInstance::tracked(TUniqueIndex &index, const QString &name)
{
    const QString key = name.toLower();
    auto it = index.counts.find(key);
    if (it != index.counts.end())
        return *it;
    QHash<QString, int> &counts = index.counts[key];
    auto add = [&](const TVisualInstance *x) {
        ++counts[x->Values.Value(key)];
        return false;
    };
    walk(Top(), add);
    return counts;
}

// Adds or removes the values of this instance and everything below it, for each property tracked
// so far. Properties not yet tracked need nothing: their first walk will see the form as it then
// is.
void TVisualInstance::countSubtree(TUniqueIndex &index, int delta)
{
    if (index.counts.isEmpty())
        return;
    auto count = [&](const TVisualInstance *x) {
        for (auto it = index.counts.begin(); it != index.counts.end(); ++it) {
            const QString value = x->Values.Value(it.key());
            // When the last holder of a value leaves, the hints must fall, or the search would
            // never offer the freed name again.
            if (((*it)[value] += delta) <= 0)
                index.freed(it.key(), value);
        }
        return false;
    };
    walk(this, count);
}

// Keeps the counts equal to what Values holds. Inside a form with an index values have to be
// changed through here; writing to Values directly would leave the counts behind. The constructor
// may do so because its instance is in no form yet.
void TVisualInstance::storeValue(const QString &name, const QString &value)
{
    const QString old = Values.Value(name);
    if (TUniqueIndex *index = old != value ? uniqueIndex() : nullptr) {
        const QString key = name.toLower();
        auto it = index->counts.find(key);
        if (it != index->counts.end()) {
            if (--(*it)[old] <= 0)
                index->freed(key, old);
            ++(*it)[value];
        }
    }
    Values.SetValue(name, value);
}

bool TVisualInstance::IsValueUsed(const QString &name, const QString &value) const
{
    // The cast is needed because asking can fill the index; the form's values stay unchanged.
    auto *self = const_cast<TVisualInstance *>(this);
    if (TUniqueIndex *index = self->uniqueIndex()) {
        // The count includes this instance if it holds the value: two holders, one of them this,
        // leave 1 other, so the value is used.
        const int others = self->tracked(*index, name).value(value)
                           - (Values.Value(name) == value ? 1 : 0);
        return others > 0;
    }
    const TVisualInstance *top = self->Top();
    auto holds = [&](const TVisualInstance *x) {
        return x != this && x->Values.Value(name) == value;
    };
    return walk(top, holds);
}

// Gathers the values of all other instances. One that lacks the property adds the empty text, so
// an empty value then counts as used.
void TVisualInstance::collectValues(const QString &name, QSet<QString> &used) const
{
    const TVisualInstance *top = const_cast<TVisualInstance *>(this)->Top();
    auto add = [&](const TVisualInstance *x) {
        if (x != this)
            used.insert(x->Values.Value(name));
        return false;
    };
    walk(top, add);
}

// Gives each unique property a value no other instance of the form holds. A value that differs
// from the default and is free stays. Otherwise numbers are tried in turn: with "Edit" and "Edit1"
// held, a new component named Edit becomes "Edit2".
void TVisualInstance::AssignUniqueValues()
{
    TUniqueIndex *index = uniqueIndex();
    for (const TVisualProperty *p : Component->Properties) {
        if (!p->Unique)
            continue;
        // With the form's counts a check is a look-up; without, one walk of the form per
        // property, not one per candidate.
        QSet<QString> others;
        QHash<QString, int> *counts = index ? &tracked(*index, p->Name) : nullptr;
        if (!counts)
            collectValues(p->Name, others);
        const auto used = [&](const QString &candidate) {
            if (!counts)
                return others.contains(candidate);
            return counts->value(candidate) - (Values.Value(p->Name) == candidate ? 1 : 0) > 0;
        };
        const QString v = Values.Value(p->Name);
        // A value still equal to the default is replaced even when nobody else holds it, so a new
        // instance gets a name built from its component's.
        if (v != p->DefaultValue && !used(v))
            continue;
        // A taken value serves as its own base, with blanks and dashes turned into underscores: a
        // second "Save-All" becomes "Save_All", or "Save_All1" if that is held too.
        QString base = v != p->DefaultValue ? v : Component->Name;
        base.replace(u' ', u'_');
        base.replace(u'-', u'_');
        // The names below the hint are held; this instance's own may be one of them, and
        // then the search starts at the base as without counts.
        qint64 n = 0;
        if (index && !v.startsWith(base))
            n = index->next[p->Name.toLower()].value(base);
        const auto name = [&](qint64 k) { return k == 0 ? base : base + QString::number(k); };
        while (used(name(n)))
            ++n;
        storeValue(p->Name, name(n));
        // Name n is now held as well, so the next search for this base starts one further on:
        // after "Edit2" the hint is 3.
        if (index)
            index->next[p->Name.toLower()][base] = n + 1;
    }
}

// The value of the first unique property, or empty text for a component that has none.
QString TVisualInstance::DisplayName() const
{
    for (const TVisualProperty *p : Component->Properties)
        if (p->Unique)
            return Values.Value(p->Name);
    return QString();
}

QString TVisualInstance::LabelValue() const
{
    for (const TVisualProperty *p : Component->Properties)
        if (p->OnChange == ckSetLabel)
            return Values.Value(p->Name);
    return QString();
}

// Copies the instance with its event code, menu items and children into a tree of its own with no
// parent. The caller owns the result, and its names are compared with a form's only when it is put
// into one.
std::unique_ptr<TVisualInstance> TVisualInstance::Clone() const
{
    auto copy = std::make_unique<TVisualInstance>(Component);
    copy->EventCode = EventCode;
    for (const TVisualProperty *p : Component->Properties) {
        // Going through SetProperty brings the copy's control up to date, which copying Values
        // alone would not do.
        copy->SetProperty(p->Name, Values.Value(p->Name));
        if (const QList<TVisualInstance *> *items = FindSubObjects(p->Name)) {
            QList<TVisualInstance *> &list = copy->GetSubObjects(p->Name);
            for (const TVisualInstance *item : *items) {
                TVisualInstance *itemCopy = item->Clone().release();
                // Linked directly instead of through SetParentLink, so the items keep their names.
                // The list owns them from here on, and the copy's destructor deletes them.
                itemCopy->Parent = copy.get();
                list.append(itemCopy);
            }
        }
    }
    // Replaces what SetProperty stored by the exact original, so values it refused or that belong
    // to no known property are carried over too.
    copy->Values = Values;
    copy->LastValid = true;
    copy->LastError.clear();
    // SetParent takes ownership of each released child and also settles its unique names within
    // the copy.
    for (const TVisualInstance *child : Children)
        child->Clone().release()->SetParent(copy.get());
    return copy;
}

// The front is the start of Children. On a strip the tab moves to the start as well, because
// TabChanged uses the tab's index as the index of the page in Children. A menu item is not in
// Children and stays put.
void TVisualInstance::BringToFront()
{
    if (!Parent || !Parent->Children.contains(this))
        return;
    Parent->Children.removeOne(this);
    Parent->Children.prepend(this);
    if (Parent->IsTabs()) {
        TCanvasControl &strip = *Parent->Control;
        const int tab = strip.TabOf(Control.get());
        if (tab >= 0) {
            strip.Tabs.move(tab, 0);
            strip.TabIndex = 0;
        }
        // With false the strip keeps the index just set, and only the page at that index is shown.
        Parent->TabChanged(false);
    }
}

// The mirror of BringToFront: the instance goes to the end of Children, and its tab to the end of
// the strip, where it is selected.
void TVisualInstance::SendToBack()
{
    if (!Parent || !Parent->Children.contains(this))
        return;
    Parent->Children.removeOne(this);
    Parent->Children.append(this);
    if (Parent->IsTabs()) {
        TCanvasControl &strip = *Parent->Control;
        const int tab = strip.TabOf(Control.get());
        if (tab >= 0) {
            strip.Tabs.move(tab, strip.Tabs.size() - 1);
            strip.TabIndex = int(strip.Tabs.size()) - 1;
        }
        Parent->TabChanged(false);
    }
}

void TVisualInstance::MoveUp()
{
    if (!Parent)
        return;
    const qsizetype i = Parent->Children.indexOf(this);
    // Nothing happens for the first child, or for a menu item, whose index is -1.
    if (i > 0)
        Parent->Children.swapItemsAt(i, i - 1);
}

void TVisualInstance::MoveDown()
{
    if (!Parent)
        return;
    const qsizetype i = Parent->Children.indexOf(this);
    if (i >= 0 && i + 1 < Parent->Children.size())
        Parent->Children.swapItemsAt(i, i + 1);
}

// Places the control along one axis by the first property of alignKind. In a parent 300 wide, a
// control of 100 goes to 100 for "center" and to 200 for "right". Only the control moves; Values
// follows when StoreGeometry runs.
void TVisualInstance::applyAlign(int alignKind, int moveKind)
{
    QString value;
    for (const TVisualProperty *p : Component->Properties)
        if (p->OnChange == alignKind) {
            value = Values.Value(p->Name);
            break;
        }
    TCanvasControl &c = *Control;
    const TCanvasControl *parent = c.Parent();
    const bool vertical = alignKind == ckSetVAlign;
    // Without a parent control only "top" and "left" can be honoured; the other words leave the
    // control where it is.
    const int extent = parent ? (vertical ? parent->Height : parent->Width) : 0;
    const int own = vertical ? c.Height : c.Width;
    int target = 0;
    if (isPrefixOf(value, vertical ? "top" : "left"))
        target = 0;
    else if (isPrefixOf(value, "center") && parent)
        target = (extent - own) / 2;
    else if (isPrefixOf(value, vertical ? "bottom" : "right") && parent)
        target = extent - own;
    else
        return;
    // The control is moved only if its component has a property for that coordinate.
    for (const TVisualProperty *p : Component->Properties)
        if (p->OnChange == moveKind) {
            (vertical ? c.Top : c.Left) = target;
            break;
        }
}

void TVisualInstance::ApplyVAlign() { applyAlign(ckSetVAlign, ckSetTop); }
void TVisualInstance::ApplyHAlign() { applyAlign(ckSetHAlign, ckSetLeft); }

namespace {
// Tests the other way round from isPrefixOf: the value must begin with the whole word, so
// "centered" passes and "cent" does not.
bool beginsWithOneOf(const QString &value, std::initializer_list<const char *> words)
{
    for (const char *w : words)
        if (value.startsWith(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}
} // namespace

// The first property of that change kind decides; later ones are not looked at.
bool TVisualInstance::HasVAlign() const
{
    for (const TVisualProperty *p : Component->Properties)
        if (p->OnChange == ckSetVAlign)
            return beginsWithOneOf(Values.Value(p->Name), {"top", "center", "bottom"});
    return false;
}

bool TVisualInstance::HasHAlign() const
{
    for (const TVisualProperty *p : Component->Properties)
        if (p->OnChange == ckSetHAlign)
            return beginsWithOneOf(Values.Value(p->Name), {"left", "center", "right"});
    return false;
}

// Carries the control's place and size back into the values, the reverse of showChange, keeping
// each value's unit. The children are laid out again afterwards, because their percentages and
// alignments depend on this size.
void TVisualInstance::StoreGeometry()
{
    const TCanvasControl &c = *Control;
    const TCanvasControl *parent = c.Parent();
    for (const TVisualProperty *p : Component->Properties) {
        if (!isGeometry(p->OnChange))
            continue;
        const bool horizontal = p->OnChange == ckSetWidth || p->OnChange == ckSetLeft;
        int n = 0;
        switch (p->OnChange) {
        case ckSetWidth:
            n = c.Width;
            break;
        case ckSetHeight:
            n = c.Height;
            break;
        case ckSetLeft:
            n = c.Left;
            break;
        default:
            n = c.Top;
        }
        const int extent = parent ? (horizontal ? parent->Width : parent->Height) : 0;
        const QString current = Values.Value(p->Name);
        QString value = QString::number(n);
        if (isCoord(p)) {
            // A width of 100 in a parent of 300 gives 10000 / 300, cut to 33%. The product is
            // formed in 64 bits so that it cannot overflow int.
            if (Parent && current.endsWith(u'%')) {
                // No extent to measure against: the percentage stays as it was.
                value = extent != 0 ? QString::number(qint64(n) * 100 / extent) + u'%' : current;
            } else {
                // A coordinate always keeps a unit, or the file would not read back.
                value += QStringLiteral("px");
            }
        }
        // Stored without showing it: SetProperty would turn 33% of 300 back into 99 and shift the
        // control the user has just placed at 100.
        storeValue(p->Name, value);
    }
    relayoutChildren();
}

void TVisualInstance::relayoutChildren()
{
    for (TVisualInstance *child : Children) {
        child->ApplyHAlign();
        child->ApplyVAlign();
        // Setting the stored values again makes percentages follow the parent's new size. Each
        // child is finished before its own children, which measure against it.
        for (const TVisualProperty *p : child->Component->Properties)
            if (isGeometry(p->OnChange))
                child->SetProperty(p->Name, child->Values.Value(p->Name));
        child->relayoutChildren();
    }
}

// Computes this instance first and then its children, since their percentages refer to its final
// size. This also corrects percentages that were shown as pixels while an instance had no parent.
void TVisualInstance::RelayoutAll()
{
    TCanvasControl &c = *Control;
    if (Parent && Parent->IsTabs()) {
        const TCanvasControl &strip = *Parent->Control;
        c.Width = strip.Width - 2;
        c.Height = strip.Height - strip.TabHeight;
    } else {
        // Besides sizes and places the alignments are set again, so a centred control finds its
        // middle after the parent has changed.
        for (const TVisualProperty *p : Component->Properties)
            if (isGeometry(p->OnChange) || p->OnChange == ckSetVAlign || p->OnChange == ckSetHAlign)
                SetProperty(p->Name, Values.Value(p->Name));
    }
    // The last page becomes the selected one after a full layout, whichever was selected before.
    if (IsTabs() && !Children.isEmpty())
        TabChanged(true);
    for (TVisualInstance *child : Children)
        child->RelayoutAll();
    c.NotifyChanged();
}

void TVisualInstance::ApplyComponentDefaults()
{
    TCanvasControl &c = *Control;
    // ColorDefault means that the component asks for no colour, so the control keeps its own.
    if (Component->DefaultColor != ColorDefault) {
        c.Color = Component->DefaultColor;
        c.ParentColor = false;
    }
    // The parsed font is not used further; parsing only makes sure that a text that does not read
    // never reaches the control.
    TFontSpec font;
    if (!Component->DefaultFont.isEmpty() && TextToFont(Component->DefaultFont, font)) {
        c.FontText = Component->DefaultFont;
        c.ParentFont = false;
    }
}

// Shows one page and hides the others, either the last one or the one at TabIndex. Tabs and
// Children must be in the same order for the index to mean the same page in both. With no children
// and selectLast the index becomes -1, and only the strip is notified.
void TVisualInstance::TabChanged(bool selectLast)
{
    TCanvasControl &strip = *Control;
    const int index = selectLast ? ChildCount() - 1 : strip.TabIndex;
    if (selectLast)
        strip.TabIndex = index;
    for (int i = 0; i < ChildCount(); ++i) {
        Children[i]->Control->Visible = i == index;
        Children[i]->Control->NotifyChanged();
    }
    strip.NotifyChanged();
}
