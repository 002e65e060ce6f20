// A designed form is a tree of placed components (TVisualInstance): their property values,
// event code, menu items and the canvas state that stands for each of them. Widget-free: the
// designer's canvas mirrors TCanvasControl onto real controls.
#pragma once
#include "core/visualcomponent.h"

#include <QList>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

// A font as the font text describes it.
struct TFontSpec {
    int Color = 0;
    QString Name;
    int Height = 0; // pixels, usually negative; the size in points follows from it
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    int Size() const; // points at 96 pixels per inch
    void SetSize(int points);
    bool operator==(const TFontSpec &) const = default;
};

// The fields of a font text: split at "-" and at blanks outside double quotes, quotes removed.
QStringList SplitFontText(const QString &text);
// colour-size-name-height-styles; a field holding a blank, a control character, a double
// quote or "-" is quoted with inner quotes doubled.
QString FontToText(const TFontSpec &font);
// False (Font untouched, Error set) for fewer than five fields or numbers that are not.
bool TextToFont(const QString &text, TFontSpec &font, QString *error = nullptr);

// What the canvas shows for one instance. The designer's widgets follow it; geometry rules
// and generated code ("topixels") read it.
class TCanvasControl {
public:
    explicit TCanvasControl(int displayControl);
    TCanvasControl(const TCanvasControl &) = delete;
    TCanvasControl &operator=(const TCanvasControl &) = delete;
    ~TCanvasControl();

    int DisplayControl;
    int Left = 0;
    int Top = 0;
    int Width = 75;
    int Height = 25;
    QString Text; // caption, text or lines
    QString FontText; // empty: the parent's font
    bool ParentFont = true;
    int Color = ColorDefault;
    bool ParentColor = true;
    bool Visible = true;
    QString Picture; // a "custom" control's picture file; empty: the stock picture

    // Tab strips: one tab per page control, and the tab shown.
    struct TTab {
        QString Caption;
        TCanvasControl *Page = nullptr;
    };
    QList<TTab> Tabs;
    int TabIndex = -1;
    int TabHeight = 24;
    int TabOf(const TCanvasControl *page) const;

    TCanvasControl *Parent() const { return m_parent; }
    void SetParent(TCanvasControl *parent);
    // Called after the model changed the control, for the canvas to follow.
    std::function<void(TCanvasControl &)> Changed;
    void NotifyChanged();

private:
    TCanvasControl *m_parent = nullptr;
    QList<TCanvasControl *> m_children;
};

// Measures a caption in a font text, for labels that grow to their text; the designer puts
// in the real font metrics, the default estimates from character counts.
using TTextMeasure = std::function<QSize(const QString &text, const QString &fontText)>;
void SetTextMeasure(TTextMeasure measure);
QSize MeasureText(const QString &text, const QString &fontText);

class TVisualInstance {
public:
    // A new instance with its canvas control and the component's initial values.
    explicit TVisualInstance(TVisualComponent *component);
    // Detaches from the parent, frees children, items and the control.
    virtual ~TVisualInstance();
    TVisualInstance(const TVisualInstance &) = delete;
    TVisualInstance &operator=(const TVisualInstance &) = delete;

    TVisualComponent *Component;
    QList<TVisualInstance *> Children; // owned; stacking and generation order
    TVisualInstance *Parent = nullptr;
    TNameValueTable Values;
    TNameValueTable EventCode; // only events that have code
    std::unique_ptr<TCanvasControl> Control;
    bool LastValid = true;
    // Why the last SetProperty refused its value (translated), empty when it did not.
    QString LastError;
    // Items of menu properties, by property name; owned.
    QList<QPair<QString, QList<TVisualInstance *>>> SubObjects;

    int ChildCount() const { return int(Children.size()); }

    // Validates, stores and shows a value; false with LastError when refused, false without
    // one for a property the component does not define (the value is stored all the same).
    bool SetProperty(const QString &name, const QString &value);
    QString GetProperty(const QString &name) const { return Values.Value(name); }
    // Empty code removes the entry.
    void SetEventCode(const QString &name, const QString &code);
    QString GetEventCode(const QString &name) const { return EventCode.Value(name); }
    void SetParent(TVisualInstance *newParent);
    // Parent only (menu items), then AssignUniqueValues.
    void SetParentLink(TVisualInstance *owner);
    // The item list of a menu property, created empty when missing.
    QList<TVisualInstance *> &GetSubObjects(const QString &name);
    const QList<TVisualInstance *> *FindSubObjects(const QString &name) const;
    void AssignUniqueValues();
    // Another instance of the same form holds Value for Name.
    bool IsValueUsed(const QString &name, const QString &value) const;
    QString DisplayName() const;
    QString LabelValue() const;
    // Deep copy: values, event code, menu items and children.
    std::unique_ptr<TVisualInstance> Clone() const;
    void BringToFront();
    void SendToBack();
    void MoveUp();
    void MoveDown();
    void ApplyVAlign();
    void ApplyHAlign();
    bool HasVAlign() const;
    bool HasHAlign() const;
    void StoreGeometry();
    void RelayoutAll();
    void ApplyComponentDefaults();
    void TabChanged(bool selectLast);
    // The top of the Parent chain (the form's root).
    TVisualInstance *Top();
    // While bulk work builds a form (reading a file), keeps count of the values of unique
    // properties, so that a check does not walk the whole form each time. Call on the form's
    // top; meanwhile only the model's own operations may change values.
    void BeginUniqueIndex();
    void EndUniqueIndex();
    bool IsTabs() const { return Component->DisplayControl == dcTabs; }
    bool IsPanel() const { return Component->DisplayControl == dcPanel; }

private:
    struct TUniqueIndex;
    TUniqueIndex *uniqueIndex();
    QHash<QString, int> &tracked(TUniqueIndex &index, const QString &name);
    void countSubtree(TUniqueIndex &index, int delta);
    // Stores a value, keeping the form's unique-value counts right.
    void storeValue(const QString &name, const QString &value);
    void showChange(const TVisualProperty *p, const QString &value);
    void applyAlign(int alignKind, int moveKind);
    void relayoutChildren();
    void collectValues(const QString &name, QSet<QString> &used) const;

    std::unique_ptr<TUniqueIndex> m_uniqueIndex;
};
