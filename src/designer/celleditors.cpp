// Cell editors of the property grids and the set and text windows they open.
#include "designer/celleditors.h"

#include "core/translate.h"
#include "core/visualinstance.h"
#include "gui/dmIcons.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {
// Builds the editor widget of a property grid cell from the property's type and turns its state
// into the stored text and back. TCellEditor creates the controls in its constructor and fills
// them through SetValue(); Value() reads them again. Colours and fonts are handed to ApplyNow as
// soon as they are chosen, some other types only report Touched, and the rest wait until Value()
// is asked. Sets and long texts live in child dialogs that keep the value between openings. Those
// dialogs run through ExecModal(), where a handler set beforehand can take the place of the event
// loop.
std::function<void(QDialog *)> &modalHandler()
{
    static std::function<void(QDialog *)> handler;
    return handler;
}

// Captions hold each "_" twice, and undoubled() halves them again: "my_item" is shown from
// "my__item" and read back as "my_item". Text taken from a caption has to go through undoubled()
// before it is compared or stored.
QString doubled(QString s) { return s.replace(QLatin1Char('_'), QStringLiteral("__")); }
QString undoubled(QString s) { return s.replace(QStringLiteral("__"), QStringLiteral("_")); }

// Stored colours keep red in the lowest byte and blue in the highest of three, the reverse of the
// usual RGB notation: Red is 0x0000FF and Blue 0xFF0000.
const struct {
    const char *name;
    int value;
} kStandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080},  {"Green", 0x008000}, {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080},  {"Teal", 0x808000},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},     {"Lime", 0x00FF00},  {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},  {"White", 0xFFFFFF},
};
} // namespace

// With a handler set, the dialog is not executed here; the handler has to finish it, and the
// result it leaves there is returned.
int ExecModal(QDialog *dialog)
{
    if (modalHandler()) {
        modalHandler()(dialog);
        return dialog->result();
    }
    return dialog->exec();
}

void SetModalHandler(std::function<void(QDialog *)> handler)
{
    modalHandler() = std::move(handler);
}

// Maroon, 0x000080, becomes red 128, green 0, blue 0. A value outside the three bytes is no plain
// colour and gives the fallback, so the caller decides how it looks.
QColor StoredColorToQt(int value, const QColor &fallback)
{
    if (value < 0 || value > 0xFFFFFF)
        return fallback; // the default, "none" and the system colours
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int QtColorToStored(const QColor &color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// An empty name and a height of 0 keep the family and size of the base font. The four styles are
// set in any case, so a bold base becomes plain when the description is not bold. The sign of the
// height is dropped and the rest taken as pixels.
QFont QtFontFrom(const TFontSpec &desc, const QFont &base)
{
    QFont f = base;
    if (!desc.Name.isEmpty())
        f.setFamily(desc.Name);
    if (desc.Height != 0)
        f.setPixelSize(qAbs(desc.Height));
    f.setBold(desc.Bold);
    f.setItalic(desc.Italic);
    f.setUnderline(desc.Underline);
    f.setStrikeOut(desc.StrikeOut);
    return f;
}

// Empty text and text that cannot be read both leave the base font unchanged.
QFont QtFontFromText(const QString &fontText, const QFont &base)
{
    TFontSpec desc;
    if (fontText.isEmpty() || !TextToFont(fontText, desc))
        return base;
    return QtFontFrom(desc, base);
}

TFontSpec FontSpecFromQt(const QFont &font)
{
    TFontSpec desc;
    desc.Name = font.family();
    // A font of 16 pixels is stored as height -16, which QtFontFrom() turns back into 16. Qt
    // reports -1 pixels for a font set in points; its size is then rounded to whole points. The
    // colour is not filled in, since QFont has none.
    if (font.pixelSize() > 0)
        desc.Height = -font.pixelSize();
    else
        desc.SetSize(qRound(font.pointSizeF()));
    desc.Bold = font.bold();
    desc.Italic = font.italic();
    desc.Underline = font.underline();
    desc.StrikeOut = font.strikeOut();
    return desc;
}

// Set editor

TSetEditorForm::TSetEditorForm(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(Translate(QStringLiteral("event_editor")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(339, 279);
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    ChkSets = new QVBoxLayout(inner);
    // The stretch stays the last item and pushes the boxes to the top; SetItemsAndValue() inserts
    // in front of it.
    ChkSets->addStretch();
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    SetupForm(this);
}

// With itemsGiven the boxes are built anew, otherwise only their ticks change and items is
// ignored. Entries of the value that match no box are dropped: with the items "a|b|c" the value
// "b|x|a" comes back from GetValue() as "a|b", in the order of the boxes.
void TSetEditorForm::SetItemsAndValue(const QString &items, const QString &value, bool itemsGiven)
{
    const QStringList ticked = value.split(QLatin1Char('|'));
    if (itemsGiven) {
        // Deleting a box also takes it out of the layout, so the stretch is the only item left
        // when the new boxes go in.
        qDeleteAll(m_boxes);
        m_boxes.clear();
        const QStringList entries = items.split(QLatin1Char('|'));
        for (const QString &entry : entries) {
            // A single "_" would be a mnemonic marker in a caption.
            auto *box = new QCheckBox(doubled(entry), ChkSets->parentWidget());
            box->setChecked(ticked.contains(entry));
            ChkSets->insertWidget(ChkSets->count() - 1, box);
            m_boxes << box;
        }
        return;
    }
    for (QCheckBox *box : std::as_const(m_boxes))
        box->setChecked(ticked.contains(undoubled(box->text())));
}

QString TSetEditorForm::GetValue() const
{
    QStringList out;
    for (const QCheckBox *box : m_boxes)
        if (box->isChecked())
            out << undoubled(box->text());
    return out.join(QLatin1Char('|'));
}

// Text editor

TEditorTextForm::TEditorTextForm(QWidget *parent) : QDialog(parent)
{
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(750, 550);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    MemText = new QPlainTextEdit(this);
    MemText->setTabChangesFocus(false);
    MemText->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(MemText);
    SetupForm(this);
}

void TEditorTextForm::SetText(const QString &value)
{
    // The memo keeps line feeds; the stored value never holds carriage returns.
    QString text = value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    MemText->setPlainText(text);
}

QString TEditorTextForm::GetText() const
{
    QString text = MemText->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Cell editor

TCellEditor::TCellEditor(const TVisualProperty *property, const QString &value,
                         TCellContext context, QWidget *parent)
    : QWidget(parent), Property(property), m_context(std::move(context))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    auto touched = [this] {
        if (m_context.Touched)
            m_context.Touched();
    };
    auto button = [&](const QString &text, int width) {
        auto *b = new QPushButton(text, this);
        b->setFixedWidth(width);
        return b;
    };
    // The cases here, in Value() and in SetValue() have to agree: each type reads and writes the
    // very controls created for it, and types not named share the plain line edit of the default
    // branch.
    switch (property->PropType) {
    case ptBoolean:
        m_check = new QCheckBox(this);
        row->addWidget(m_check);
        connect(m_check, &QCheckBox::toggled, this, touched);
        break;
    case ptHtmlCoord:
    case ptHtmlSize:
        m_edit = new QLineEdit(this);
        m_combo = new QComboBox(this);
        m_combo->addItems({QStringLiteral("px"), QStringLiteral("%")});
        row->addWidget(m_edit, 1);
        row->addWidget(m_combo);
        break;
    case ptColor: {
        m_combo = new QComboBox(this);
        m_combo->addItem(QStringLiteral("Default"), ColorDefault);
        for (const auto &c : kStandardColors)
            m_combo->addItem(QString::fromLatin1(c.name), c.value);
        m_combo->addItem(QStringLiteral("..."), -1);
        row->addWidget(m_combo);
        // QComboBox::activated comes only from the user's choice, so the setCurrentIndex() in
        // SetValue() does not lead back in here.
        connect(m_combo, &QComboBox::activated, this, [this](int index) {
            int v = m_combo->itemData(index).toInt();
            if (v == -1) {
                const QColor chosen = QColorDialog::getColor(StoredColorToQt(m_color, Qt::white),
                                                             this);
                if (!chosen.isValid()) {
                    // The combo already stands on "..." at this point; setting the old colour
                    // again moves it back after a cancelled dialog.
                    SetValue(m_color == ColorDefault ? QString() : QString::number(m_color));
                    return;
                }
                v = QtColorToStored(chosen);
            }
            const QString text = v == ColorDefault ? QString() : QString::number(v);
            // The editor takes the colour over before it is applied, so Value() already gives the
            // new text while ApplyNow runs. A colour outside the list gets its own entry on the
            // way.
            SetValue(text);
            if (m_context.ApplyNow)
                m_context.ApplyNow(text);
        });
        break;
    }
    case ptFont:
        m_more = button(QStringLiteral("..."), 23);
        m_clear = button(QStringLiteral("X"), 20);
        m_clear->setToolTip(Translate(QStringLiteral("default_font")));
        row->addStretch();
        row->addWidget(m_more);
        row->addWidget(m_clear);
        connect(m_clear, &QPushButton::clicked, this, [this] {
            m_text.clear();
            if (m_context.ApplyNow)
                m_context.ApplyNow(QString());
        });
        break;
    case ptEnum: {
        m_combo = new QComboBox(this);
        const QStringList items = property->Items.isEmpty()
                                      ? QStringList{QString()}
                                      : property->Items.split(QLatin1Char('|'));
        m_combo->addItems(items);
        row->addWidget(m_combo);
        connect(m_combo, &QComboBox::activated, this, touched);
        break;
    }
    case ptMultiline:
        m_textEditor = new TEditorTextForm(this);
        m_more = button(QStringLiteral("..."), 23);
        row->addStretch();
        row->addWidget(m_more);
        break;
    case ptSet:
        m_setEditor = new TSetEditorForm(this);
        // The boxes have to be built here, because the SetValue() at the end of the constructor
        // only changes their ticks.
        m_setEditor->SetItemsAndValue(property->Items, value);
        m_more = button(QStringLiteral("..."), 23);
        row->addStretch();
        row->addWidget(m_more);
        break;
    case ptMenu:
    case ptPopupMenu:
        m_more = button(QStringLiteral("..."), 23);
        row->addStretch();
        row->addWidget(m_more);
        break;
    default:
        m_edit = new QLineEdit(this);
        row->addWidget(m_edit);
        break;
    }
    if (m_more)
        connect(m_more, &QPushButton::clicked, this, &TCellEditor::moreClick);
    // Comes last because it needs the controls of the type. The check box blocks its signals
    // meanwhile, so filling the cell is not reported as a change by the user.
    SetValue(value);
}

TCellEditor::~TCellEditor() = default;

void TCellEditor::moreClick()
{
    switch (Property->PropType) {
    case ptFont: {
        TFontSpec desc;
        TextToFont(m_text, desc);
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, QtFontFrom(desc, font()), this);
        if (!ok)
            return;
        TFontSpec out = FontSpecFromQt(chosen);
        // The font dialog knows no colour, so the one in the old text is carried over; without
        // this a new font would lose it.
        out.Color = desc.Color;
        m_text = FontToText(out);
        if (m_context.ApplyNow)
            m_context.ApplyNow(m_text);
        break;
    }
    case ptMultiline:
        m_textEditor->setWindowTitle(Translate(QStringLiteral("text_editor")));
        // The result is not looked at: the text stays in the window's memo, where Value() reads
        // it.
        ExecModal(m_textEditor);
        break;
    case ptSet:
        ExecModal(m_setEditor);
        // Reported however the window was closed, as the ticks changed in it count either way.
        if (m_context.Touched)
            m_context.Touched();
        break;
    case ptMenu:
    case ptPopupMenu:
        if (m_context.EditMenu)
            m_context.EditMenu(Property);
        break;
    default:
        break;
    }
}

// A boolean is stored as "TRUE" or as empty text, and a default colour as empty text too. Menus
// have no text of their own here; they are edited through EditMenu.
QString TCellEditor::Value() const
{
    switch (Property->PropType) {
    case ptBoolean:
        return m_check->isChecked() ? QStringLiteral("TRUE") : QString();
    case ptHtmlCoord:
    case ptHtmlSize:
        return m_edit->text() + m_combo->currentText();
    case ptColor:
        return m_color == ColorDefault ? QString() : QString::number(m_color);
    case ptFont:
        return m_text;
    case ptEnum:
        return m_combo->currentText();
    case ptMultiline:
        return m_textEditor->GetText();
    case ptSet:
        return m_setEditor->GetValue();
    case ptMenu:
    case ptPopupMenu:
        return QString();
    default:
        return m_edit->text();
    }
}

void TCellEditor::SetValue(const QString &value)
{
    switch (Property->PropType) {
    case ptBoolean: {
        const QSignalBlocker block(m_check);
        // Any text that is not empty counts as true.
        m_check->setChecked(!value.isEmpty());
        break;
    }
    case ptHtmlCoord:
    case ptHtmlSize: {
        // "120px" is split after three digits and the "p" selects the first unit; "50%" gives 50
        // and the second one.
        int digits = 0;
        while (digits < value.size() && value[digits].isDigit())
            ++digits;
        m_edit->setText(value.left(digits));
        const bool px = digits < value.size() && value[digits] == QLatin1Char('p');
        m_combo->setCurrentIndex(px ? 0 : 1);
        break;
    }
    case ptColor: {
        bool ok = false;
        const int v = value.toInt(&ok);
        // Empty text is no number and so becomes the default colour.
        m_color = ok ? v : ColorDefault;
        int index = m_combo->findData(m_color);
        if (index < 0) {
            // A colour outside the standard list gets an entry showing its number, in front of
            // "...", which thus stays last.
            m_combo->insertItem(m_combo->count() - 1, QString::number(m_color), m_color);
            index = m_combo->findData(m_color);
        }
        const QSignalBlocker block(m_combo);
        m_combo->setCurrentIndex(index);
        break;
    }
    case ptFont:
        m_text = value;
        break;
    case ptEnum: {
        const QSignalBlocker block(m_combo);
        // A value that is not among the items gives index -1, which leaves the combo without a
        // selection.
        m_combo->setCurrentIndex(m_combo->findText(value, Qt::MatchExactly));
        break;
    }
    case ptMultiline:
        m_textEditor->SetText(value);
        break;
    case ptSet:
        m_setEditor->SetItemsAndValue(QString(), value, false);
        break;
    case ptMenu:
    case ptPopupMenu:
        break;
    default:
        m_edit->setText(value);
        break;
    }
}

void TCellEditor::FocusText()
{
    if (m_edit)
        m_edit->setFocus();
}

// A colour gives no text because PaintValueCell() draws it as a swatch; for fonts, sets and long
// texts a fixed word stands in for the value.
QString CellDisplayText(const TVisualProperty *property, const QString &value)
{
    switch (property->PropType) {
    case ptBoolean:
        return value.isEmpty() ? QStringLiteral("false") : QStringLiteral("true");
    case ptColor:
    case ptMenu:
    case ptPopupMenu:
        return QString();
    case ptFont:
        return QStringLiteral("(font)");
    case ptMultiline:
        return QStringLiteral("(text)");
    case ptSet:
        return QStringLiteral("(set)");
    default:
        return value;
    }
}

void PaintValueCell(QPainter &painter, const QRect &cell, const TVisualProperty *property,
                    const QString &value, const QFont &font)
{
    if (property->PropType == ptColor) {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (!ok) // no colour of its own: nothing to show, not black
            return;
        // The black area is one pixel larger on each side than the colour drawn over it, which
        // leaves a thin frame. Stored values outside the plain colours show as light grey.
        painter.fillRect(cell.adjusted(4, 4, -4, -4), Qt::black);
        painter.fillRect(cell.adjusted(5, 5, -5, -5), StoredColorToQt(v, Qt::lightGray));
        return;
    }
    QFont f = font;
    if (property->PropType == ptFont) {
        // The word "(font)" is drawn in the very font it stands for.
        f = QtFontFromText(value, font);
    }
    // Saving and restoring keeps this cell's font from carrying over to whatever is drawn next
    // with the same painter.
    painter.save();
    painter.setFont(f);
    painter.drawText(cell.adjusted(5, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     CellDisplayText(property, value));
    painter.restore();
}
