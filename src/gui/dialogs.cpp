// Questions, messages and file choices, replaceable by tests.
#include "gui/dialogs.h"
#include "core/errors.h"
#include "core/translate.h"

#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QInputDialog>
#include <QPointer>

namespace Dialogs {
namespace {
AskFn g_ask;
TellFn g_tell;
ChooseFn g_choose;
// Becomes null by itself when the window is destroyed, so a later box opens without a parent
// instead of using a dangling pointer.
QPointer<QWidget> g_parent;
} // namespace

QMessageBox::StandardButton Ask(const QString &text, QMessageBox::StandardButtons buttons)
{
    if (g_ask)
        return g_ask(text, buttons);
    QMessageBox box(QMessageBox::Question, QString(), text, buttons, g_parent);
    int r = box.exec();
    // Closing the box counts as the last way out: Cancel when offered, else No.
    if (r == QMessageBox::Escape || r == 0)
        return buttons.testFlag(QMessageBox::Cancel) ? QMessageBox::Cancel : QMessageBox::No;
    return QMessageBox::StandardButton(r);
}

static void tell(const QString &text, bool isError)
{
    if (g_tell) {
        g_tell(text, isError);
        return;
    }
    QMessageBox box(isError ? QMessageBox::Critical : QMessageBox::Information, QString(), text,
                    QMessageBox::Ok, g_parent);
    box.exec();
}

void Inform(const QString &text) { tell(text, false); }
void ShowError(const QString &text) { tell(text, true); }

QString Choose(int mode, const QString &start, const QString &title)
{
    // The handler is not given the title.
    if (g_choose)
        return g_choose(mode, start);
    switch (mode) {
    case 0:
        return QFileDialog::getOpenFileName(g_parent, title, start);
    case 1:
        // The name of an existing file comes back without a question, so asking before overwriting
        // is up to the caller.
        return QFileDialog::getSaveFileName(g_parent, title, start, QString(), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    // Any mode other than 0 and 1 chooses a folder.
    default:
        return QFileDialog::getExistingDirectory(g_parent, title, start);
    }
}

void SetAskHandler(AskFn fn) { g_ask = std::move(fn); }
void SetTellHandler(TellFn fn) { g_tell = std::move(fn); }
void SetChooseHandler(ChooseFn fn) { g_choose = std::move(fn); }
void SetParentWindow(QWidget *parent) { g_parent = parent; }

QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel)
{
    ok = new QPushButton(Translate(QStringLiteral("ok")), dialog);
    cancel = new QPushButton(Translate(QStringLiteral("cancel")), dialog);
    ok->setDefault(true);
    // The row is made without a parent; the caller has to add it to a layout, which then takes
    // ownership. The buttons already belong to the dialog.
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return row;
}

void Guard(const std::function<void()> &fn)
{
    // A VelmoraError shows its own message, other standard exceptions their what() text, read in
    // the local 8-bit encoding. Anything else that is thrown passes through to the caller.
    try {
        fn();
    } catch (const VelmoraError &e) {
        ShowError(e.message());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
}

namespace {
InputFn g_input;
} // namespace

bool InputQuery(const QString &prompt, QString &value)
{
    if (g_input)
        return g_input(prompt, value);
    // An empty text can mean a cancel or an emptied field; only ok tells them apart, so value is
    // written only when it is true.
    bool ok = false;
    const QString text = QInputDialog::getText(g_parent, QString(), prompt, QLineEdit::Normal,
                                               value, &ok);
    if (ok)
        value = text;
    return ok;
}

void SetInputHandler(InputFn fn) { g_input = std::move(fn); }

} // namespace Dialogs
