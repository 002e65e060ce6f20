// The C/C++ settings dialog: the tool folder, the compiler flags and the include folders that
// generated Makefiles and the make and gdb command lines use.
#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TCppConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TCppConfForm(QWidget *parent = nullptr);

    QLabel *Lblgccdir, *LblGccFlags, *LblGccIncludes;
    QLineEdit *EdtGccDir, *EdtGccFlags;
    QListWidget *lsbGccIncludes; // several entries can be selected
    QPushButton *BtnGccFolder, *BtnAdd, *BtnRmv, *BtnOk, *BtnCancel;

    void BtnGccFolderClick();
    void BtnAddClick();
    void BtnRmvClick();

protected:
    // OK saves "gcc_dir", "gcc_flags" and "gcc_includes"; any other close saves nothing.
    void done(int result) override;
};
