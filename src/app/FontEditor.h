// The highlighter colours dialog: the five attributes kept in the settings, each as a
// foreground and background colour and three font styles.
#pragma once
#include <QComboBox>
#include <QDialog>
#include <QString>
#include <vector>

class QCheckBox;
class QColor;
class QLabel;
class QPushButton;

// Settings colour value (decimal 0x00BBGGRR) to a colour and back; NoColour has no colour.
QColor ColourFromValue(int value);
int ValueFromColour(const QColor &colour);

// A drop-down of colours holding a settings colour value: "no colour", the sixteen basic
// colours, any other value it was given, and "..." for the colour dialog.
class TColourBox : public QComboBox {
    Q_OBJECT
public:
    explicit TColourBox(QWidget *parent = nullptr);
    int Colour() const;
    // A value that is not listed is added, so whatever the settings held comes back unchanged.
    void SetColour(int value);

private:
    void itemChosen(int index);
    int m_last = 0;
};

class TFontEditorForm : public QDialog {
    Q_OBJECT
public:
    explicit TFontEditorForm(QWidget *parent = nullptr);

    QLabel *LblString, *LblKey, *LblScript, *LblComm, *LblXML;
    TColourBox *ClbStringFor, *ClbStringBack, *ClbKeyFor, *ClbKeyBack, *ClbScriptFor,
        *ClbScriptBack, *ClbCommFor, *ClbCommBack, *ClbXMLFor, *ClbXMLBack;
    QCheckBox *ChkStringBold, *ChkStringItalic, *ChkStringUnderlined, *ChkKeyBold, *ChkKeyItalic,
        *ChkKeyUnderlined, *ChkScriptBold, *ChkScriptItalic, *ChkScriptUnderlined, *ChkCommBold,
        *ChkCommItalic, *ChkCommUnderlined, *ChkXMLBold, *ChkXMLItalic, *ChkXMLUnderlined;
    QPushButton *BtnOK, *BtnCancel;

protected:
    // OK writes the five attributes; any other close writes nothing.
    void done(int result) override;

private:
    struct TGroup {
        const char *Key;
        TColourBox *For, *Back;
        QCheckBox *Bold, *Italic, *Underlined;
    };
    const TGroup &group(const char *key) const;
    std::vector<TGroup> m_groups; // in the dialog's order
};
