// The start-up offer of unsaved edits that an earlier run left behind: one row per recovery
// copy (file, when it was written, its size, what changed since), restore or discard each.
#pragma once
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

enum class TRecoveryChoice { Restore, Discard, Later };

struct TRecoveryOffer {
    QString FileName;
    QDateTime Time;
    qint64 Size = 0; // bytes of text
    QString Note; // the file changed on disk since, or is gone; empty otherwise
};

class TRecoveryDialog : public QDialog {
    Q_OBJECT
public:
    explicit TRecoveryDialog(const QList<TRecoveryOffer> &offers, QWidget *parent = nullptr);

    QList<TRecoveryChoice> Choices() const;
    void SetChoice(int row, TRecoveryChoice choice);

    // Shows the dialog; false when it was cancelled (every copy is kept for the next start).
    static bool Execute(const QList<TRecoveryOffer> &offers, QList<TRecoveryChoice> &choices,
                        QWidget *parent);
    // Tests answer in its place; an empty function shows the dialog again.
    using ExecuteFn =
        std::function<bool(const QList<TRecoveryOffer> &offers, QList<TRecoveryChoice> &choices)>;
    static void SetExecuteHandler(ExecuteFn fn);

    QLabel *LblIntro;
    QTreeWidget *LstCopies;
    QPushButton *BtnOk, *BtnCancel;

private:
    QList<QComboBox *> m_choices;
};
