// The dialog in which the user sets the parameters a language add-on declares; each value is
// a setting named after its parameter.
#pragma once
#include <QDialog>
#include <QList>
#include <functional>

class QPushButton;
class QWidget;
class TPrLanguage;

class TAddonConfigForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddonConfigForm(QWidget *parent = nullptr);

    // One row per parameter: a line edit (string, file, directory) or a list (files,
    // directories), each with its browse buttons.
    void SetAddon(TPrLanguage *addon);
    // Stores every value and closes with OK.
    void BtnOKClick();

    QWidget *PnlClient;
    QWidget *PnlDown;
    QPushButton *BtnOK, *BtnCancel;
    QList<QWidget *> ValueControls;

    // Stand-ins for the file and folder dialogs in tests: (type, several) -> chosen names.
    using TBrowseFn = std::function<QStringList(int paramType, bool several)>;
    static void SetBrowseHandler(TBrowseFn fn);

private:
    QStringList browse(int paramType, bool several);
    TPrLanguage *m_addon = nullptr;
    QList<QWidget *> m_rowWidgets;
};

// Opens the dialog for an add-on, modal over Parent.
void ShowAddonConfig(TPrLanguage *addon, QWidget *parent);
