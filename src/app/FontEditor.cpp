// The highlighter colours dialog: the five attributes kept in the settings, each as a
// foreground and background colour and three font styles.
#include "app/FontEditor.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/settings.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/dmfiletree.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Marks the "..." entry; no colour value can be it (values are 24-bit or NoColour).
constexpr int PickOther = -1;

// The order the attributes are written in: a write that fails leaves the later ones as they were.
const char *const WriteOrder[] = {"string_attr", "script_attr", "keyword_attr", "comment_attr",
                                  "xmlhtml_attr"};

// Paints the 16 by 16 icon of a list entry. NoColour is a white box with a red stroke across it,
// which keeps it apart from the real white entry.
QIcon swatch(int value)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(Qt::darkGray);
    if (value == NoColour) {
        p.setBrush(Qt::white);
        p.drawRect(1, 1, 13, 13);
        p.setPen(QPen(Qt::red, 1.5));
        p.drawLine(3, 13, 13, 3);
    } else {
        p.setBrush(ColourFromValue(value));
        p.drawRect(1, 1, 13, 13);
    }
    return QIcon(pixmap);
}

QString colourName(int value)
{
    return value == NoColour ? FileTreeMessage("no_colour", "Default")
                             : ColourFromValue(value).name().toUpper();
}
} // namespace

// The lowest byte is red, the next green, the third blue. 33023 is 0x0080FF, so it gives red 255,
// green 128 and blue 0. NoColour gives an invalid QColor, which ValueFromColour turns back into
// NoColour.
QColor ColourFromValue(int value)
{
    if (value == NoColour)
        return QColor();
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The inverse of ColourFromValue: red 255, green 128, blue 0 becomes 255 + 128 * 256 = 33023. The
// alpha channel is dropped, and an invalid colour becomes NoColour.
int ValueFromColour(const QColor &colour)
{
    if (!colour.isValid())
        return NoColour;
    return colour.red() | colour.green() << 8 | colour.blue() << 16;
}

TColourBox::TColourBox(QWidget *parent) : QComboBox(parent)
{
    static const Qt::GlobalColor basic[] = {
        Qt::black,    Qt::darkRed, Qt::darkGreen, Qt::darkYellow, Qt::darkBlue, Qt::darkMagenta,
        Qt::darkCyan, Qt::gray,    Qt::lightGray, Qt::red,        Qt::green,    Qt::yellow,
        Qt::blue,     Qt::magenta, Qt::cyan,      Qt::white};
    // NoColour must stay the first entry: m_last starts at 0, so a box that was never set falls
    // back to it when the colour dialog is cancelled.
    addItem(swatch(NoColour), colourName(NoColour), NoColour);
    for (Qt::GlobalColor c : basic) {
        const int value = ValueFromColour(QColor(c));
        addItem(swatch(value), colourName(value), value);
    }
    // This entry has to remain the last one, because SetColour inserts unlisted values at count()
    // - 1.
    addItem(QStringLiteral("..."), PickOther);
    // The activated signal comes from the user's choice only, so the setCurrentIndex calls in
    // SetColour and itemChosen do not lead back into itemChosen.
    connect(this, &QComboBox::activated, this, &TColourBox::itemChosen);
}

int TColourBox::Colour() const { return currentData().toInt(); }

void TColourBox::SetColour(int value)
{
    if (value == PickOther) // no attribute string holds it: "-" separates the fields
        value = NoColour;
    // A listed value is selected where it stands. The box starts with 18 entries, so the first
    // unlisted value goes in at index 17 and moves "..." to 18; setting the same value again finds
    // it there.
    int index = findData(value);
    if (index < 0) {
        index = count() - 1; // before "..."
        insertItem(index, swatch(value), colourName(value), value);
    }
    setCurrentIndex(index);
    m_last = index;
}

// An ordinary entry is only remembered in m_last. "..." opens the colour dialog, starting from the
// remembered colour; a valid answer goes through SetColour, and a cancelled dialog selects the
// remembered entry again, so "..." does not stay selected.
void TColourBox::itemChosen(int index)
{
    if (itemData(index).toInt() != PickOther) {
        m_last = index;
        return;
    }
    const QColor chosen = QColorDialog::getColor(ColourFromValue(itemData(m_last).toInt()), this);
    if (chosen.isValid())
        SetColour(ValueFromColour(chosen));
    else
        setCurrentIndex(m_last);
}

TFontEditorForm::TFontEditorForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    // The dialog frees itself when it closes, so whoever creates it with new must not delete it as
    // well.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("colors")));

    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    layout->addLayout(grid);
    int row = 0;
    // One row per attribute: title, the two colours with their labels, the three styles.
    auto makeGroup = [&](const char *key, const char *titleKey, QLabel *&title, TColourBox *&fore,
                         TColourBox *&back, QCheckBox *&bold, QCheckBox *&italic,
                         QCheckBox *&underlined) {
        // The widget parameters are references to the form's public pointers, so this lambda fills
        // those members. The same pointers go into m_groups, through which the settings are read
        // and written.
        title = new QLabel(Translate(QString::fromLatin1(titleKey)), this);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        fore = new TColourBox(this);
        back = new TColourBox(this);
        bold = new QCheckBox(Translate(QStringLiteral("bold")), this);
        italic = new QCheckBox(Translate(QStringLiteral("italic")), this);
        underlined = new QCheckBox(Translate(QStringLiteral("underlined")), this);
        // The title spans all five columns, and the controls go on the grid row below it. Each
        // call therefore uses up two rows.
        grid->addWidget(title, row, 0, 1, 5);
        ++row;
        grid->addWidget(new QLabel(Translate(QStringLiteral("foreground")), this), row, 0);
        grid->addWidget(fore, row, 1);
        grid->addWidget(new QLabel(Translate(QStringLiteral("background")), this), row, 2);
        grid->addWidget(back, row, 3);
        auto *styles = new QHBoxLayout;
        styles->addWidget(bold);
        styles->addWidget(italic);
        styles->addWidget(underlined);
        grid->addLayout(styles, row, 4);
        ++row;
        // Only the pointer to the key is stored, which holds because the callers pass string
        // literals.
        m_groups.push_back({key, fore, back, bold, italic, underlined});
    };
    makeGroup("string_attr", "string", LblString, ClbStringFor, ClbStringBack, ChkStringBold,
              ChkStringItalic, ChkStringUnderlined);
    makeGroup("keyword_attr", "keyword", LblKey, ClbKeyFor, ClbKeyBack, ChkKeyBold, ChkKeyItalic,
              ChkKeyUnderlined);
    makeGroup("script_attr", "script", LblScript, ClbScriptFor, ClbScriptBack, ChkScriptBold,
              ChkScriptItalic, ChkScriptUnderlined);
    makeGroup("comment_attr", "commentary", LblComm, ClbCommFor, ClbCommBack, ChkCommBold,
              ChkCommItalic, ChkCommUnderlined);
    makeGroup("xmlhtml_attr", "xmlhtmlattr", LblXML, ClbXMLFor, ClbXMLBack, ChkXMLBold,
              ChkXMLItalic, ChkXMLUnderlined);

    auto *buttons = Dialogs::OkCancelRow(this, BtnOK, BtnCancel);
    layout->addLayout(buttons);

    for (const TGroup &g : m_groups) {
        // The design state stays where the setting does not parse.
        int fore = NoColour, back = NoColour;
        bool bold = false, italic = false, underlined = false;
        ParseAttr(ReadSetting(QString::fromLatin1(g.Key)), fore, back, bold, italic, underlined);
        g.For->SetColour(fore);
        g.Back->SetColour(back);
        g.Bold->setChecked(bold);
        g.Italic->setChecked(italic);
        g.Underlined->setChecked(underlined);
    }
}

// Finds the group by the text of its key. The pointers cannot be compared, since WriteOrder and
// the makeGroup calls each have their own literals.
const TFontEditorForm::TGroup &TFontEditorForm::group(const char *key) const
{
    for (const TGroup &g : m_groups)
        if (qstrcmp(g.Key, key) == 0)
            return g;
    return m_groups.front(); // unreachable: every key has its group
}

void TFontEditorForm::done(int result)
{
    // The controls are read and written before QDialog::done closes the dialog, because closing
    // also brings its deletion. QDialog::done runs for each result, so the dialog closes after
    // Cancel too.
    if (result == QDialog::Accepted)
        Dialogs::Guard([this] {
            for (const char *key : WriteOrder) {
                const TGroup &g = group(key);
                WriteSetting(QString::fromLatin1(key),
                             AttrToString(g.For->Colour(), g.Back->Colour(), g.Bold->isChecked(),
                                          g.Italic->isChecked(), g.Underlined->isChecked()));
            }
        });
    QDialog::done(result);
}
