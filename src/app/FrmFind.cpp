// The find-and-replace window over TCodeEditor::searchReplace.
#include "app/FrmFind.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/translate.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

// Turns the state of the dialog's controls into search options and hands them, with the two texts,
// to the target editor, which does the actual searching and replacing. ShowFor sets the target and
// shows the window; both action buttons and Enter then end in run, which reads the controls afresh
// on each call. The direction radios also carry state between calls, because run moves them after
// a search from the start and FormShow puts them back. Callers reach the dialog through the global
// pointer, which is null before CreateFormFind and after the dialog is destroyed.
TFormFind *FormFind = nullptr;

// Caret sets no direction flag, so it is the absence of both EntireScope and Backwards. replaceAll
// counts only when replace is true, and then exactly one of the two replace flags is set. For
// example, (true, Backward, true, true) gives MatchCase, Backwards and ReplaceAll.
TSearchOptions FindOptions(bool matchCase, TFindStart start, bool replace, bool replaceAll)
{
    TSearchOptions options;
    if (matchCase)
        options |= TSearchOption::MatchCase;
    if (start == TFindStart::Beginning)
        options |= TSearchOption::EntireScope;
    else if (start == TFindStart::Backward)
        options |= TSearchOption::Backwards;
    if (replace)
        options |= replaceAll ? TSearchOption::ReplaceAll : TSearchOption::Replace;
    return options;
}

TFormFind::TFormFind(QWidget *parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    SetupForm(this);

    // Returns the widget with its own type, so creating, naming and assigning fit in one
    // statement.
    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    lblText = named(new QLabel(this), "lblText");
    lblSubst = named(new QLabel(this), "lblSubst");
    EdtText = named(new QLineEdit(this), "EdtText");
    EdtSubst = named(new QLineEdit(this), "EdtSubst");
    chkCase = named(new QCheckBox(this), "chkCase");
    chkRepAll = named(new QCheckBox(this), "chkRepAll");
    rdbStart = named(new QRadioButton(this), "rdbStart");
    rdbSelecion = named(new QRadioButton(this), "rdbSelecion");
    rdbBackward = named(new QRadioButton(this), "rdbBackward");
    BtnSearch = named(new QPushButton(this), "BtnSearch");
    BtnSubst = named(new QPushButton(this), "BtnSubst");
    BtnClose = named(new QPushButton(this), "BtnClose");
    rdbStart->setChecked(true);
    lblText->setBuddy(EdtText);
    lblSubst->setBuddy(EdtSubst);
    // Enter belongs to the edits (it searches); no button may take it as the default.
    for (QPushButton *b : {BtnSearch, BtnSubst, BtnClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto *fields = new QGridLayout;
    fields->addWidget(lblText, 0, 0);
    fields->addWidget(EdtText, 0, 1);
    fields->addWidget(lblSubst, 1, 0);
    fields->addWidget(EdtSubst, 1, 1);

    auto *options = new QVBoxLayout;
    options->addWidget(chkCase);
    options->addWidget(chkRepAll);
    options->addStretch();
    auto *direction = new QGroupBox(this);
    // Adding the radios to this layout makes the group box their parent; as siblings there,
    // checking one unchecks the others.
    auto *radios = new QVBoxLayout(direction);
    radios->addWidget(rdbStart);
    radios->addWidget(rdbSelecion);
    radios->addWidget(rdbBackward);
    auto *middle = new QHBoxLayout;
    middle->addLayout(options);
    middle->addWidget(direction);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnSearch);
    buttons->addWidget(BtnSubst);
    buttons->addWidget(BtnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(middle);
    layout->addLayout(buttons);

    setWindowTitle(Translate(QStringLiteral("find")));
    lblText->setText(Translate(QStringLiteral("text")));
    lblSubst->setText(Translate(QStringLiteral("replace")));
    rdbStart->setText(Translate(QStringLiteral("text_begining")));
    rdbSelecion->setText(Translate(QStringLiteral("text_selection")));
    rdbBackward->setText(Translate(QStringLiteral("backward")));
    BtnSearch->setText(Translate(QStringLiteral("search")));
    BtnSubst->setText(Translate(QStringLiteral("replace")));
    BtnClose->setText(Translate(QStringLiteral("close")));
    chkCase->setText(Translate(QStringLiteral("case_sensitive")));
    chkRepAll->setText(Translate(QStringLiteral("replace_all")));

    connect(BtnSearch, &QPushButton::clicked, this, &TFormFind::BtnSearchClick);
    connect(BtnSubst, &QPushButton::clicked, this, &TFormFind::BtnSubstClick);
    connect(BtnClose, &QPushButton::clicked, this, &TFormFind::BtnCloseClick);
    connect(EdtText, &QLineEdit::returnPressed, this, &TFormFind::BtnSearchClick);
    // Enter in the replacement field searches too; replacing takes a click on its button.
    connect(EdtSubst, &QLineEdit::returnPressed, this, &TFormFind::BtnSearchClick);
}

// The parent may delete the dialog, so the global is cleared here to keep it from dangling. The
// comparison leaves it alone when another instance is destroyed.
TFormFind::~TFormFind()
{
    if (FormFind == this)
        FormFind = nullptr;
}

// If the window is already visible, show() brings no new show event, so the chosen direction stays
// and only the target changes.
void TFormFind::ShowFor(TCodeEditor *editor)
{
    Target = editor;
    show();
    raise();
    activateWindow();
}

// A target that belongs to another page is kept.
void TFormFind::ForgetEditor(TCodeEditor *editor)
{
    if (Target == editor)
        Target = nullptr;
}

void TFormFind::BtnSearchClick() { run(false); }
void TFormFind::BtnSubstClick() { run(true); }
// Hiding keeps the dialog with its texts and check boxes for the next ShowFor.
void TFormFind::BtnCloseClick() { hide(); }

// An empty search text is refused, but blanks are not trimmed and can be searched for. The
// replacement may be empty.
void TFormFind::run(bool replace)
{
    if (!Target)
        return;
    const QString text = EdtText->text();
    if (text.isEmpty()) {
        Dialogs::Inform(Translate(QStringLiteral("text_empty")));
        return;
    }
    TFindStart start = TFindStart::Caret;
    if (rdbStart->isChecked()) {
        start = TFindStart::Beginning;
        // The next search goes on from where this one stops.
        rdbSelecion->setChecked(true);
    } else if (rdbBackward->isChecked()) {
        start = TFindStart::Backward;
    }
    const TSearchOptions options = FindOptions(chkCase->isChecked(), start, replace,
                                               chkRepAll->isChecked());
    // The replacement text is passed for plain searches as well; only the options tell the two
    // apart. A result of 0 brings up the message.
    if (Target->searchReplace(text, EdtSubst->text(), options) == 0)
        Dialogs::Inform(Translate(QStringLiteral("text_nfound")));
}

// Selecting the old text lets typing replace it at once.
void TFormFind::FormShow()
{
    rdbStart->setChecked(true);
    EdtText->selectAll();
    EdtText->setFocus();
}

void TFormFind::showEvent(QShowEvent *event)
{
    // Restoring a minimised window is not showing it anew.
    if (event->spontaneous()) {
        QDialog::showEvent(event);
        return;
    }
    if (QWidget *owner = parentWidget()) {
        // The size must be settled before centring, since rect() is used below. With the owner's
        // centre at (500, 400) and a 300 by 200 dialog, whose own centre is (149, 99), the window
        // moves to (351, 301).
        adjustSize();
        move(owner->window()->frameGeometry().center() - rect().center());
    }
    FormShow();
    QDialog::showEvent(event);
}

// A repeated call keeps the existing dialog and its first parent, which owns it.
void CreateFormFind(QWidget *mainWindow)
{
    if (!FormFind)
        FormFind = new TFormFind(mainWindow);
}
