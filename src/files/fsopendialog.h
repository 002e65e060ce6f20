// The program's own open, save and choose-folder dialog: it browses any file-system plugin
// (the local disk, connected scripted file systems, and the scripted definitions).
#pragma once
#include "files/fsdialogmodel.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TFileSystemPlugin;

// What Execute asks for; the numbers are those of Dialogs::Choose.
enum class TFsChoice : int { OpenFile = 0, SaveFile = 1, Folder = 2 };

class TFsOpenDialogForm : public QDialog {
    Q_OBJECT
public:
    // LocalFs is the local disk (default: the main window's); it is lent, not owned.
    explicit TFsOpenDialogForm(QWidget *parent = nullptr, TFileSystemPlugin *localFs = nullptr);
    // Releases FileSystem unless it was taken, and every file system the dialog created.
    ~TFsOpenDialogForm() override;

    // Set by the caller before the dialog is shown.
    int Mode = fdmFiles;
    bool SaveMode = false;
    bool ConfirmOverwrite = false;

    // After OK: the accepted full names (one for single choices).
    QStringList Selected;
    // The file system shown; the dialog holds one reference to it.
    TFileSystemPlugin *FileSystem = nullptr;
    int DriveIndex = -1;
    // Scripted file systems this dialog made; each holds one reference, given back on close.
    QList<TFileSystemPlugin *> CreatedFileSystems;

    // Controls, as the window description names them.
    QComboBox *cbxDrive;
    QLineEdit *EdtPath;
    QToolButton *BtnUp;
    QTreeWidget *lvFiles;
    QMenu *popMenu;
    QAction *mnuOpen, *mnuNewFolder, *mnuRename, *mnuDelete;
    QLineEdit *EdtFile;
    QComboBox *cbxFilter;
    QPushButton *BtnOK, *BtnCancel;
    QLabel *LblDrive, *LblPath, *LblFile, *LblFilter;
    QLabel *LblStatus; // why the folder could not be listed

    // Shows Folder of Fs (nullptr: the local disk). Fs is lent: a file system other than the
    // current one gets a reference and the current one is released. An empty folder means
    // the home folder on the local disk and the root elsewhere.
    void SetStart(TFileSystemPlugin *fs, const QString &folder);
    void SetFileName(const QString &name);
    // The folder shown, ending in the separator.
    QString CurrentFolder() const;
    // Hands FileSystem's reference to the caller (the dialog then holds none).
    TFileSystemPlugin *TakeFileSystem();
    const QList<TFsPlace> &Places() const { return m_places; }
    const QList<TFsRow> &Rows() const { return m_rows; }
    // Where the definition places come from (default DefinitionsFolder()); lists places again.
    void SetDefinitionsFolder(const QString &folder);

    // Event handlers.
    void cbxDriveChange(int index);
    void EdtPathChange(const QString &text);
    void BtnUpClick();
    void BtnOKClick();
    void lvFilesDblClick(QTreeWidgetItem *item);
    void mnuOpenClick();
    void mnuNewFolderClick();
    void mnuRenameClick();
    void mnuDeleteClick();

    // A saved file-system URL back as an object; one reference for the caller, always.
    static TFileSystemPlugin *PluginFromURL(const QString &url);

    // Runs the dialog modally. StartFs is lent (nullptr: the local disk). On true, ChosenFs
    // carries one reference that the caller owns: hand it on (OpenPage, AddWorkspace,
    // SetFileSystem) or Release it. On false ChosenFs is nullptr and nothing is owned.
    // SaveFile asks before an existing file is overwritten.
    static bool Execute(TFsChoice choice, TFileSystemPlugin *startFs, const QString &startFolder,
                        TFileSystemPlugin *&chosenFs, QString &chosenName,
                        QWidget *parent = nullptr, const QString &fileName = QString(),
                        const QString &title = QString());
    // Replaces Execute (tests of its callers); the handler follows the same reference rule.
    using ExecuteFn =
        std::function<bool(TFsChoice choice, TFileSystemPlugin *startFs, const QString &startFolder,
                           TFileSystemPlugin *&chosenFs, QString &chosenName)>;
    static void SetExecuteHandler(ExecuteFn fn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPlaces();
    void translateCaptions();
    void listFolder();
    void showRows();
    void selectPlace(int index);
    void chooseDefinition(int index);
    int addPlace(const TFsPlace &place);
    void updateFileFromSelection();
    QTreeWidgetItem *currentRowItem() const;
    const TFsRow *rowOf(QTreeWidgetItem *item) const;
    void openRow(const TFsRow &row);
    // A path typed into the file edit: shows a folder, chooses a file. False leaves the rest
    // of OK to the usual rules (a plain name, or the full name of a file to save).
    bool acceptTypedPath(TFileSystemPlugin *fs, TOkInput &in);

    TFileSystemPlugin *m_local = nullptr;
    QList<TFsPlace> m_places; // parallel to cbxDrive; every FileSystem holds one reference
    QList<TFsRow> m_rows;
    QString m_definitionFolder;
    bool m_started = false; // SetStart ran; else showing the dialog lists the home folder
};
