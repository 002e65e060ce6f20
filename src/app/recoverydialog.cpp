// The offer of unsaved edits at start-up.
#include "app/recoverydialog.h"
#include "core/translate.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Shows a table with one combo box per offered copy and hands back the picks. Execute is the
// entry: an installed handler answers alone, otherwise it builds the dialog, runs it modally and
// reads Choices only after acceptance. Offers, tree rows and m_choices share one order, so a
// caller matches answers to offers by index.
TRecoveryDialog::ExecuteFn &executeHandler()
{
    // The local static is built on first use, and the reference lets SetExecuteHandler replace the
    // very object that Execute tests.
    static TRecoveryDialog::ExecuteFn fn;
    return fn;
}

QString text(const char *key, const char *english) { return TranslateOr(key, english); }
} // namespace

TRecoveryDialog::TRecoveryDialog(const QList<TRecoveryOffer> &offers, QWidget *parent)
    : QDialog(parent)
{
    SetupForm(this);
    setWindowTitle(text("recovery_caption", "Unsaved edits"));
    LblIntro = new QLabel(text("recovery_intro",
                               "Velmora ended without saving these pages. A restored page shows "
                               "the kept text as modified; its file changes only when you save."),
                          this);
    LblIntro->setWordWrap(true);
    LstCopies = new QTreeWidget(this);
    LstCopies->setRootIsDecorated(false);
    LstCopies->setHeaderLabels({text("recovery_file", "File"), text("recovery_time", "Written"),
                                text("recovery_size", "Size"), text("recovery_note", "Note"),
                                text("action", "Action")});
    const QLocale locale;
    for (const TRecoveryOffer &offer : offers) {
        auto *item = new QTreeWidgetItem(
            LstCopies, {offer.FileName,
                        offer.Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                        locale.formattedDataSize(offer.Size), offer.Note});
        item->setToolTip(0, offer.FileName);
        item->setToolTip(3, offer.Note);
        auto *choice = new QComboBox(LstCopies);
        // The enum value travels as item data, so Choices depends neither on the translated text
        // nor on the order of entries. Restore is added first and is therefore what an untouched
        // row answers.
        choice->addItem(text("recovery_restore", "Restore"), int(TRecoveryChoice::Restore));
        choice->addItem(text("recovery_discard", "Discard"), int(TRecoveryChoice::Discard));
        choice->addItem(text("recovery_later", "Keep for later"), int(TRecoveryChoice::Later));
        // The tree takes ownership of the combo box here; m_choices holds plain pointers that must
        // not be deleted.
        LstCopies->setItemWidget(item, 4, choice);
        m_choices << choice;
    }
    // Widths are measured from the contents, so this has to follow the filling of the rows.
    for (int column = 0; column < LstCopies->columnCount(); ++column)
        LstCopies->resizeColumnToContents(column);
    // The file name takes the room left; the choice keeps its own width.
    LstCopies->header()->setStretchLastSection(false);
    LstCopies->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LblIntro);
    layout->addWidget(LstCopies, 1);
    layout->addLayout(Dialogs::OkCancelRow(this, BtnOk, BtnCancel));
    resize(760, 320);
}

QList<TRecoveryChoice> TRecoveryDialog::Choices() const
{
    QList<TRecoveryChoice> choices;
    for (const QComboBox *c : m_choices)
        choices << TRecoveryChoice(c->currentData().toInt());
    return choices;
}

void TRecoveryDialog::SetChoice(int row, TRecoveryChoice choice)
{
    // A row outside the list yields a null pointer, which makes the call do nothing.
    QComboBox *c = m_choices.value(row);
    if (c)
        c->setCurrentIndex(c->findData(int(choice)));
}

bool TRecoveryDialog::Execute(const QList<TRecoveryOffer> &offers, QList<TRecoveryChoice> &choices,
                              QWidget *parent)
{
    if (executeHandler())
        return executeHandler()(offers, choices);
    TRecoveryDialog dialog(offers, parent);
    // On cancel the caller's list stays as it was, so it must look at the result before using it.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    choices = dialog.Choices();
    return true;
}

void TRecoveryDialog::SetExecuteHandler(ExecuteFn fn) { executeHandler() = std::move(fn); }
