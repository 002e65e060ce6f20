// The Java settings dialog: the JDK folder, javac's options, the run options of the debugged
// program and the class path, each entry checked when it is packed into built jars.
#pragma once
#include <QDialog>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class TJavaConfForm : public QDialog {
    Q_OBJECT
public:
    explicit TJavaConfForm(QWidget *parent = nullptr);

    QLabel *lblPath, *LblOpts, *LblRunOpts, *lblClassp;
    QLineEdit *EdtJavaHome, *EdtOpts, *EdtRunOpts;
    QListWidget *chkJars; // checkable entries; several can be selected
    QPushButton *BtnDir, *BtnAddFolder, *BtnJarAdd, *BtnJarRmv, *BtnOK, *BtnCancel;

    void BtnDirClick();
    void BtnAddFolderClick();
    void BtnJarAddClick();
    void BtnJarRmvClick();

    // The class-path entries in the list and whether each is checked.
    QStringList Entries() const;
    QList<bool> Packed() const;

    // Several jar files chosen at once (empty: cancelled); tests replace the dialog, an empty
    // function restores it.
    using TChooseFilesFn = std::function<QStringList(const QString &startFolder)>;
    static void SetChooseFilesHandler(TChooseFilesFn fn);

protected:
    // OK saves "jdk_home", "jdk_opts", "jdk_run_opts", "java_class_path" and "jar_packed";
    // any other close saves nothing.
    void done(int result) override;

private:
    void addEntry(const QString &path, bool packed);
};
