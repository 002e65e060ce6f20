// The New project dialog: the shipped project templates as an icon view; the chosen one is
// copied into the project folder the main window asks for afterwards.
#pragma once
#include "files/templatestore.h"

#include <QDialog>
#include <QList>
#include <memory>

class QListWidget;
class QPushButton;
class TImageList;
class TFileSystemPlugin;

class TTemplatesForm : public QDialog {
    Q_OBJECT
public:
    // TemplatesFolder: where the templates lie (the program's own by default).
    explicit TTemplatesForm(QWidget *parent = nullptr,
                            const QString &templatesFolder = TemplatesFolder());
    ~TTemplatesForm() override;

    QListWidget *LVTemplates;
    std::unique_ptr<TImageList> ImgIcons;
    QPushButton *BtnOK, *BtnCancel;

    void LoadTemplates();
    // The template of the selected item; nullptr when none is selected.
    const TProjectTemplate *SelectedTemplate() const;
    // Copies the selected template's files into Folder on Fs; nothing when none is selected.
    // Files it would replace are named in one question first, and a No copies nothing.
    // True when the project was copied. Raises VelmoraError (see CopyTemplateTree).
    bool CreateProject(TFileSystemPlugin *fs, const QString &folder);

protected:
    // OK without a selected template keeps the dialog open.
    void done(int result) override;

private:
    QString m_templatesFolder;
    QList<TProjectTemplate> m_templates;
};
