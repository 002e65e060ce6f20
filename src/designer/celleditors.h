// The editors a property grid places in its current value cell, one per property type, and
// the small windows some of them open: the set editor and the multi-line text editor. The
// designer page and the menu editor share them.
#pragma once
#include "core/visualcomponent.h"
#include "core/visualinstance.h"

#include <QDialog>
#include <QFont>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class TVisualInstance;

// Shows a dialog modally. Tests put in a handler that drives the dialog instead.
int ExecModal(QDialog *dialog);
void SetModalHandler(std::function<void(QDialog *)> handler);

// Colours in the stored form: the widget library's order (red in the low byte).
QColor StoredColorToQt(int value, const QColor &fallback);
int QtColorToStored(const QColor &color);
// The Qt font a stored font describes, on top of base; base itself when the text is empty or
// unreadable.
QFont QtFontFrom(const TFontSpec &desc, const QFont &base);
QFont QtFontFromText(const QString &fontText, const QFont &base);

// A "set" value as a column of check boxes.
class TSetEditorForm : public QDialog {
    Q_OBJECT
public:
    explicit TSetEditorForm(QWidget *parent = nullptr);
    // Items given: one box per "|"-separated entry. Items empty: ticks the existing boxes.
    void SetItemsAndValue(const QString &items, const QString &value, bool itemsGiven = true);
    QString GetValue() const;
    QList<QCheckBox *> Boxes() const { return m_boxes; }

private:
    QVBoxLayout *ChkSets;
    QList<QCheckBox *> m_boxes;
};

// The text of a "multiline" property.
class TEditorTextForm : public QDialog {
    Q_OBJECT
public:
    explicit TEditorTextForm(QWidget *parent = nullptr);
    void SetText(const QString &value);
    QString GetText() const;
    QPlainTextEdit *MemText;
};

// What a cell editor needs of its owner.
struct TCellContext {
    // Opens the menu editor for the property (the designer page or the menu editor decides
    // where the items live).
    std::function<void(const TVisualProperty *)> EditMenu;
    // A change that takes effect at once (colour, font): stored, shown, marks the form.
    std::function<void(const QString &value)> ApplyNow;
    // A change that only marks the form (check box, drop-down).
    std::function<void()> Touched;
};

class TCellEditor : public QWidget {
    Q_OBJECT
public:
    TCellEditor(const TVisualProperty *property, const QString &value, TCellContext context,
                QWidget *parent = nullptr);
    ~TCellEditor() override;

    const TVisualProperty *Property;
    // The value the editor holds now, in the stored form.
    QString Value() const;
    // Shows Value again (after a refused change or a drag).
    void SetValue(const QString &value);
    // Puts the focus into a text editor.
    void FocusText();
    bool IsMenuEditor() const
    {
        return Property->PropType == ptMenu || Property->PropType == ptPopupMenu;
    }
    // The "..." button of multi-line, set, font and menu editors.
    QPushButton *MoreButton() const { return m_more; }
    QPushButton *ClearButton() const { return m_clear; }
    QLineEdit *Edit() const { return m_edit; }
    QComboBox *Combo() const { return m_combo; }
    QCheckBox *Check() const { return m_check; }
    TSetEditorForm *SetEditor() const { return m_setEditor; }
    TEditorTextForm *TextEditor() const { return m_textEditor; }

private:
    void moreClick();
    TCellContext m_context;
    QLineEdit *m_edit = nullptr;
    QComboBox *m_combo = nullptr;
    QCheckBox *m_check = nullptr;
    QPushButton *m_more = nullptr;
    QPushButton *m_clear = nullptr;
    TSetEditorForm *m_setEditor = nullptr;
    TEditorTextForm *m_textEditor = nullptr;
    QString m_text; // font and set values
    int m_color = ColorDefault;
};

// What the value column of a property grid shows for a value ("true", "(font)" ...); empty
// for types that are drawn (colours) or show nothing (menus).
QString CellDisplayText(const TVisualProperty *property, const QString &value);
// Paints a value cell: text, colour swatch or the font sample.
void PaintValueCell(class QPainter &painter, const QRect &cell, const TVisualProperty *property,
                    const QString &value, const QFont &font);
