// The New project dialog: the shipped project templates as an icon view; the chosen one is
// copied into the project folder the main window asks for afterwards.
#include "app/templates.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/translate.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Lists the project templates of one folder as icons and copies the selected one into a project
// folder. LoadTemplates keeps the templates in m_templates and stores each one's index in its
// item; SelectedTemplate follows that index back. Both done and CreateProject go through
// SelectedTemplate, and CreateProject reads the live selection, so the dialog object must still
// exist when it is called.
constexpr int IconSize = 48;
constexpr int TemplateRole = Qt::UserRole;
} // namespace

TTemplatesForm::TTemplatesForm(QWidget *parent, const QString &templatesFolder)
    : QDialog(parent), ImgIcons(std::make_unique<TImageList>(IconSize)),
      m_templatesFolder(templatesFolder)
{
    SetupForm(this);
    setWindowTitle(Translate(QStringLiteral("new")));
    LVTemplates = new QListWidget(this);
    LVTemplates->setViewMode(QListView::IconMode);
    LVTemplates->setIconSize(QSize(IconSize, IconSize));
    // With 48 pixel icons each cell is 144 by 104, which leaves room for a wrapped name below the
    // icon.
    LVTemplates->setGridSize(QSize(IconSize * 3, IconSize * 2 + 8));
    LVTemplates->setMovement(QListView::Static);
    LVTemplates->setResizeMode(QListView::Adjust);
    LVTemplates->setWordWrap(true);
    LVTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LVTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    LVTemplates->setMinimumSize(460, 260);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LVTemplates);
    auto *buttons = Dialogs::OkCancelRow(this, BtnOK, BtnCancel);
    layout->addLayout(buttons);

    // accept ends in done, so a double click passes the same selection check as OK.
    connect(LVTemplates, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    LoadTemplates();
}

// Defined here because the header only forward-declares TImageList, and unique_ptr needs the
// complete type to delete it.
TTemplatesForm::~TTemplatesForm() = default;

void TTemplatesForm::LoadTemplates()
{
    LVTemplates->clear();
    // Replacing the list invalidates pointers that SelectedTemplate returned earlier.
    m_templates = ListTemplates(m_templatesFolder);
    for (int i = 0; i < m_templates.size(); ++i) {
        const TProjectTemplate &t = m_templates[i];
        auto *item = new QListWidgetItem(t.Name, LVTemplates);
        item->setData(TemplateRole, i);
        // A template with no icon, or one whose image cannot be read, keeps its row and shows the
        // name alone.
        if (t.IconFile.isEmpty())
            continue;
        QImageReader reader(t.IconFile);
        const QImage image = reader.read();
        if (!image.isNull())
            item->setIcon(ImgIcons->Icon(ImgIcons->Add(QPixmap::fromImage(image))));
    }
}

const TProjectTemplate *TTemplatesForm::SelectedTemplate() const
{
    const QList<QListWidgetItem *> selected = LVTemplates->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int index = selected.first()->data(TemplateRole).toInt();
    return index >= 0 && index < m_templates.size() ? &m_templates[index] : nullptr;
}

bool TTemplatesForm::CreateProject(TFileSystemPlugin *fs, const QString &folder)
{
    const TProjectTemplate *t = SelectedTemplate();
    if (!t)
        return false;
    // Only an explicit Yes counts as consent; closing the question is not a Yes.
    return CreateProjectFromTemplate(*t, fs, folder, [](const QStringList &names) {
        const QString list = QStringLiteral("\n") + names.join(QLatin1Char('\n'))
                             + QStringLiteral("\n");
        return Dialogs::Ask(TranslateFmt(QStringLiteral("ask_template_overwrite"), {list}),
                            QMessageBox::Yes | QMessageBox::No)
               == QMessageBox::Yes;
    });
}

void TTemplatesForm::done(int result)
{
    // Only acceptance is held back, so Cancel still closes the dialog with nothing selected.
    if (result == QDialog::Accepted && !SelectedTemplate())
        return;
    QDialog::done(result);
}
