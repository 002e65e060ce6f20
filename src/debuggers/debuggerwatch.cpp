// The watch window: one read-only text filling a dialog that stays on top.
#include "debuggers/debuggerwatch.h"

#include "gui/dmIcons.h"
#include "core/translate.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TDebuggerWatchForm::TDebuggerWatchForm(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("TDebuggerWatchForm"));
    SetupForm(this);
    resize(240, 482);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mmText = new QPlainTextEdit(this);
    mmText->setObjectName(QStringLiteral("mmText"));
    mmText->setReadOnly(true);
    // Both scroll bars: backtrace lines are long and are not folded.
    mmText->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmText->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mmText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(mmText);
    setWindowTitle(Translate(QStringLiteral("debugger")));
}
