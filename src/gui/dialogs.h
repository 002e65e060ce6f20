// Every question, message and file choice of the program goes through these hooks, so a
// test can answer them; by default they show the usual message boxes and dialogs.
#pragma once
#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QWidget;

namespace Dialogs {

// Yes/No (or Yes/No/Cancel) question with an empty title; returns the button pressed.
using AskFn = std::function<QMessageBox::StandardButton(const QString &text,
                                                        QMessageBox::StandardButtons buttons)>;
// Information or error box with an OK button.
using TellFn = std::function<void(const QString &text, bool isError)>;
// File or folder choice: mode 0 open file, 1 save file, 2 folder; empty when cancelled.
using ChooseFn = std::function<QString(int mode, const QString &startFolder)>;

QMessageBox::StandardButton Ask(const QString &text, QMessageBox::StandardButtons buttons);
void Inform(const QString &text);
void ShowError(const QString &text);
// Start may name a file to preselect; Title is the dialog's caption (empty: the default).
QString Choose(int mode, const QString &start, const QString &title = QString());

// Replace the handlers (tests); an empty function restores the default.
void SetAskHandler(AskFn fn);
void SetTellHandler(TellFn fn);
void SetChooseHandler(ChooseFn fn);
void SetParentWindow(QWidget *parent);

// The translated OK (default, accepts) and Cancel (rejects) buttons of a settings dialog, right
// aligned in a row for the caller to place.
QHBoxLayout *OkCancelRow(QDialog *dialog, QPushButton *&ok, QPushButton *&cancel);

// Runs fn; an error it raises reaches the user in an error box instead of ending the program.
void Guard(const std::function<void()> &fn);

// Text entry with a prompt, Value as the default; false when cancelled (Value then unchanged).
using InputFn = std::function<bool(const QString &prompt, QString &value)>;
bool InputQuery(const QString &prompt, QString &value);
void SetInputHandler(InputFn fn);

} // namespace Dialogs
