// The add-on parameter dialog.
#include "addons/addonconfig.h"
#include "addons/AddonsLanguage.h"
#include "core/settings.h"
#include "core/translate.h"
#include "gui/dmIcons.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

namespace {
// Builds one row per add-on parameter from the stored settings and writes the rows back on OK.
// SetAddon puts each value widget into ValueControls at the index of its parameter, and BtnOKClick
// walks the same indexes, so both must keep that order. Cancel only rejects the dialog and stores
// nothing. Paths are chosen through browse, which asks g_browse when one is set and otherwise
// opens the Qt dialogs.
TAddonConfigForm::TBrowseFn g_browse;
constexpr int kWidth = 646, kHeight = 408, kDownHeight = 32;
} // namespace

// The handler is shared by all forms; setting an empty function brings the Qt dialogs back.
void TAddonConfigForm::SetBrowseHandler(TBrowseFn fn) { g_browse = std::move(fn); }

TAddonConfigForm::TAddonConfigForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TAddonConfigForm"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    auto *scroll = new QScrollArea(this);
    scroll->setGeometry(0, 0, kWidth, kHeight - kDownHeight);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PnlClient = new QWidget;
    PnlClient->setObjectName(QStringLiteral("PnlClient"));
    // Room for a vertical scroll bar when the rows need more than the window.
    PnlClient->resize(kWidth - 20, kHeight - kDownHeight);
    // The scroll area takes ownership of the panel but does not resize it, so SetAddon sets the
    // height after laying out the rows.
    scroll->setWidget(PnlClient);
    PnlDown = new QWidget(this);
    PnlDown->setObjectName(QStringLiteral("PnlDown"));
    PnlDown->setGeometry(0, kHeight - kDownHeight, kWidth, kDownHeight);
    BtnOK = new QPushButton(Translate(QStringLiteral("ok")), PnlDown);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnCancel = new QPushButton(Translate(QStringLiteral("cancel")), PnlDown);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnOK->setGeometry(kWidth - 180, 4, 80, 24);
    BtnCancel->setGeometry(kWidth - 90, 4, 80, 24);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this, &TAddonConfigForm::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setWindowTitle(Translate(QStringLiteral("config")));
    SetupForm(this);
}

// Types 3 and 4 pick folders, the others files. The folder dialog yields one folder even when
// several is true. A cancelled dialog gives an empty list, which callers take as no change.
QStringList TAddonConfigForm::browse(int paramType, bool several)
{
    if (g_browse)
        return g_browse(paramType, several);
    const bool folder = paramType == 3 || paramType == 4;
    if (folder) {
        const QString d = QFileDialog::getExistingDirectory(this);
        return d.isEmpty() ? QStringList() : QStringList{d};
    }
    if (several)
        return QFileDialog::getOpenFileNames(this);
    const QString f = QFileDialog::getOpenFileName(this);
    return f.isEmpty() ? QStringList() : QStringList{f};
}

// May be called again: the old rows go first. The add-on is not owned and must live until the
// dialog closes; with null the form stays empty and OK stores nothing.
void TAddonConfigForm::SetAddon(TPrLanguage *addon)
{
    // ValueControls points at some of these same widgets, so it has to be cleared together with
    // them.
    qDeleteAll(m_rowWidgets);
    m_rowWidgets.clear();
    ValueControls.clear();
    m_addon = addon;
    if (!addon)
        return;
    const int w = PnlClient->width();
    int y = 0;
    for (int i = 0; i < addon->ParamCount(); ++i) {
        const TParamConf *p = addon->ParamAt(i);
        auto *label = new QLabel(p->Description, PnlClient);
        label->setGeometry(0, y + 5, 140, label->sizeHint().height());
        m_rowWidgets << label;
        const QString stored = ReadSetting(p->Name);
        if (p->ParamType == 2 || p->ParamType == 4) {
            auto *list = new QListWidget(PnlClient);
            list->setSelectionMode(QAbstractItemView::ExtendedSelection);
            // With w = 626 the list is 416 wide and ends at 566, where the 60 wide buttons begin.
            list->setGeometry(150, y, w - 210, 100);
            // Empty parts are dropped: "a;;b" gives two rows and an empty setting none.
            list->addItems(stored.split(QLatin1Char(';'), Qt::SkipEmptyParts));
            auto *add = new QPushButton(Translate(QStringLiteral("add_dirs")), PnlClient);
            add->setObjectName(QStringLiteral("add_dirs"));
            add->setToolTip(add->text());
            add->setGeometry(w - 60, y, 60, 24);
            auto *remove = new QPushButton(Translate(QStringLiteral("remove")), PnlClient);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setToolTip(remove->text());
            remove->setGeometry(w - 60, y + 24 + 5, 60, 24);
            const int type = p->ParamType;
            connect(add, &QPushButton::clicked, this,
                    [this, list, type] { list->addItems(browse(type, true)); });
            connect(remove, &QPushButton::clicked, this, [list] {
                // Runs from the last row down, because taking a row shifts the later ones up and a
                // forward loop would skip some. takeItem hands the item over, hence the delete.
                for (int k = list->count() - 1; k >= 0; --k)
                    if (list->item(k)->isSelected())
                        delete list->takeItem(k);
            });
            m_rowWidgets << list << add << remove;
            ValueControls << list;
            y += 110;
        } else {
            auto *edit = new QLineEdit(PnlClient);
            edit->setGeometry(150, y, w - 210, edit->sizeHint().height());
            // Only a one-line text falls back to the default; a path stays as stored.
            edit->setText(p->ParamType == 0 && stored.isEmpty() ? p->DefaultValue : stored);
            m_rowWidgets << edit;
            ValueControls << edit;
            if (p->ParamType == 1 || p->ParamType == 3) {
                auto *button = new QPushButton(QStringLiteral("..."), PnlClient);
                button->setObjectName(QStringLiteral("browse"));
                button->setGeometry(w - 60, y, 60, edit->height());
                const int type = p->ParamType;
                connect(button, &QPushButton::clicked, this, [this, edit, type] {
                    const QStringList chosen = browse(type, false);
                    if (!chosen.isEmpty())
                        edit->setText(chosen.first());
                });
                m_rowWidgets << button;
            }
            y += edit->height() + 10;
        }
    }
    // At least the visible 376 pixels; four lists need 440, and then the area scrolls.
    PnlClient->resize(PnlClient->width(), std::max(y, kHeight - kDownHeight));
    // Widgets added to a parent that is already visible stay hidden until shown.
    for (QWidget *wgt : std::as_const(m_rowWidgets))
        wgt->show();
}

// The kind of widget, not the parameter type, decides how a value is stored. A default that was
// only displayed becomes a stored value here.
void TAddonConfigForm::BtnOKClick()
{
    for (int i = 0; m_addon && i < m_addon->ParamCount() && i < ValueControls.size(); ++i) {
        const QString name = m_addon->ParamAt(i)->Name;
        if (auto *edit = qobject_cast<QLineEdit *>(ValueControls[i])) {
            WriteSetting(name, edit->text());
        } else if (auto *list = qobject_cast<QListWidget *>(ValueControls[i])) {
            QStringList items;
            for (int k = 0; k < list->count(); ++k)
                items << list->item(k)->text();
            // The counterpart of the split in SetAddon, so the same separator is needed in both.
            WriteSetting(name, items.join(QLatin1Char(';')));
        }
    }
    accept();
}

void ShowAddonConfig(TPrLanguage *addon, QWidget *parent)
{
    auto *form = new TAddonConfigForm(parent);
    form->SetAddon(addon);
    // WA_DeleteOnClose makes exec delete the form before it returns, so the form must come from
    // new and not be touched afterwards.
    form->exec();
}
