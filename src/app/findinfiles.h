// The find-in-files window: searches a folder of any file system in timer steps (the local
// disk's files on worker threads), lists every hit with its line in walk order, and opens a
// hit's file at its line on double click.
#pragma once
#include "files/findengine.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;
class TFindResultsModel;
class TFileSystemPlugin;

class TFindInFilesForm : public QWidget {
    Q_OBJECT
public:
    // Not modal; frees itself when closed.
    explicit TFindInFilesForm(QWidget *parent = nullptr);
    ~TFindInFilesForm() override;

    // Takes a reference on fs and releases the previous one.
    void SetFileSystem(TFileSystemPlugin *fs);
    void SetFolder(const QString &folder);
    TFileSystemPlugin *FileSystem() const { return m_fs; }
    const TFindEngine &Engine() const { return m_engine; }
    TFindEngine &Engine() { return m_engine; }

    QWidget *PnlTop;
    QLabel *LblText, *LblDir, *LblExt;
    QLineEdit *EdtText, *EdtDir, *EdtExt;
    QPushButton *BtnOpen, *BtnFind;
    QCheckBox *ChkCaseS, *ChkSubdir;
    QTableView *DgFiles;
    QTimer *Timer;

    void BtnOpenClick();
    void BtnFindClick();
    void TimerTimer();
    // A row of the grid: a hit opens its file at its line; a skipped file tells why.
    void DgFilesDblClick(int row);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void finish();
    void saveExtensions();

    TFileSystemPlugin *m_fs = nullptr;
    // The local disk of the main window dies with it, before its child windows.
    bool m_fsIsMainWindowDisk = false;
    TFindEngine m_engine;
    TFindResultsModel *m_model;
    bool m_extensionsSaved = false;
};

// The main window's Find in files: a new window on fs (lent: the window takes its own
// reference) and folder, shown.
TFindInFilesForm *ShowFindInFiles(QWidget *mainWindow, TFileSystemPlugin *fs,
                                  const QString &folder);
// Every find-in-files window still open; the main window frees them before its file systems.
void DestroyFindInFilesWindows();
