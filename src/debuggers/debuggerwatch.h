// The watch window of a debugger front end: what it read back for the watched expression,
// the local variables and the call stack, in a small window that stays on top.
#pragma once
#include <QDialog>

class QPlainTextEdit;

class TDebuggerWatchForm : public QDialog {
    Q_OBJECT
public:
    explicit TDebuggerWatchForm(QWidget *owner);

    QPlainTextEdit *mmText;
};
