// The about window: the program's name and version, who wrote it, the libraries it is built
// on, and where to report problems.
#include "app/about.h"
#include "gui/dmIcons.h"
#include "core/translate.h"
#include "files/dmfiletree.h"

#include <Qsci/qsciglobal.h>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

// Builds the about dialog entirely in its constructor: the program's icon at the left, and a
// column of texts, language icons and one default button beside it. The free functions hold the
// title and the report address as fixed strings, so other code can use them without a dialog.
// Pictures come from the shared icon store, and both places that use it check that it exists
// first.
QString ProgramTitle() { return QStringLiteral("The Velmora 1.7"); }

QString ProblemReportAddress() { return QStringLiteral("the Velmora issue tracker"); }

namespace {
// The language pages' icons side by side: C/C++, Java, web, text.
QPixmap languagesPicture()
{
    const int size = 32, gap = 8;
    const int indices[] = {Img::Cpp, Img::Java, Img::Web, Img::Text};
    const int count = int(std::size(indices));
    // Four icons and the three gaps between them: 4 * 32 + 3 * 8 = 152 pixels wide, 32 high.
    QPixmap picture(count * size + (count - 1) * gap, size);
    // A new pixmap has undefined contents, so it is cleared before painting, and before the early
    // return that hands it out blank.
    picture.fill(Qt::transparent);
    if (!dataIcons())
        return picture;
    QPainter p(&picture);
    for (int i = 0; i < count; ++i)
        p.drawPixmap(i * (size + gap), 0, dataIcons()->Icons32x32->Pixmap(indices[i]));
    return picture;
}
} // namespace

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    SetupForm(this);
    // Closing frees the dialog, so it has to be created with new and not touched afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(Translate(QStringLiteral("about")));

    Img = new QLabel(this);
    // The label Img does not hide the scope in Img::AppIcon, because a name before "::" is never
    // looked up as a variable.
    if (dataIcons())
        Img->setPixmap(dataIcons()->Icons64x64->Pixmap(Img::AppIcon));
    Image1 = new QLabel(this);
    Image1->setPixmap(languagesPicture());
    lblTitle = new QLabel(ProgramTitle(), this);
    QFont f = lblTitle->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.5);
    lblTitle->setFont(f);
    // qVersion() reports the Qt loaded at run time, while the QScintilla version is the one
    // compiled against.
    lblAuthor = new QLabel(
        FileTreeMessage("about_author", "Written by the Velmora developers. Built with %s and %s.",
                        {QStringLiteral("Qt ") + QString::fromLatin1(qVersion()),
                         QStringLiteral("QScintilla ") + QStringLiteral(QSCINTILLA_VERSION_STR)}),
        this);
    lblAuthor->setWordWrap(true);
    lblemail = new QLabel(
        FileTreeMessage("about_report", "Please report problems to %s", {ProblemReportAddress()}),
        this);
    lblemail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BtnOK = new QPushButton(Translate(QStringLiteral("ok")), this);
    BtnOK->setDefault(true);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(Img, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    text->addWidget(lblTitle);
    text->addWidget(Image1);
    text->addWidget(lblAuthor);
    text->addWidget(lblemail);
    text->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOK);
    text->addLayout(buttons);
    layout->addLayout(text);
    setMinimumWidth(420);

    connect(BtnOK, &QPushButton::clicked, this, &QDialog::accept);
}
