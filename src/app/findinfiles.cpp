// The find-in-files window over TFindEngine: one directory entry per timer step (on the local
// disk, the walk of a few milliseconds while workers search), results in a two-column grid.
#include "app/findinfiles.h"
#include "gui/workbench.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "core/errors.h"
#include "core/settings.h"
#include "core/translate.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"
#include "files/fsopendialog.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Runs a folder search from a window and shows the results while it goes on. BtnFindClick passes
// the fields to the engine and starts the timer; each tick advances the engine and lets the model
// announce new rows, until the engine has no more and finish unlocks the inputs. The model keeps
// no results, only a count of announced rows, and reads the rest from the engine's lists. Each
// window enters itself in the list returned here and leaves it in its destructor, so that open
// windows can be freed while their file systems still exist.
QList<TFindInFilesForm *> &OpenWindows()
{
    static QList<TFindInFilesForm *> windows;
    return windows;
}
} // namespace

// The grid's rows: hits and skipped files in the order the walk met them.
class TFindResultsModel : public QAbstractTableModel {
public:
    explicit TFindResultsModel(const TFindEngine &engine, QObject *parent)
        : QAbstractTableModel(parent), m_engine(engine)
    {
    }

    // Hit index, or -1 - skipped index.
    int Item(int row) const { return row < m_shown ? m_engine.Order.value(row, 0) : 0; }

    // Takes all rows from the views but leaves the engine alone. BtnFindClick calls it before
    // Start, so that no view still counts on entries of the previous search.
    void Reset()
    {
        beginResetModel();
        m_shown = 0;
        endResetModel();
    }

    // Rows for what the engine found since the last call, hits and skipped files mixed as
    // the walk met them.
    void Sync()
    {
        // With 3 rows shown and 5 entries in Order, added is 2 and rows 3 to 4 are announced.
        // Nothing new must return early, since Qt does not accept an empty row range.
        const int added = int(m_engine.Order.size()) - m_shown;
        if (added <= 0)
            return;
        beginInsertRows(QModelIndex(), m_shown, m_shown + added - 1);
        // The count may change only between the begin and end calls, because views compare
        // rowCount before and after.
        m_shown += added;
        endInsertRows();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // The table is flat: a valid parent is a cell, and cells have no children.
        return parent.isValid() ? 0 : m_shown;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 2;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Checked against the announced rows, not Order, which may already be longer.
        if (!index.isValid() || index.row() >= m_shown)
            return QVariant();
        const int item = Item(index.row());
        if (item >= 0) {
            const TLineSelected &hit = m_engine.Hits[item];
            if (role == Qt::DisplayRole)
                return index.column() == 0 ? HitCaption(hit) : HitDisplayText(hit);
            if (role == Qt::ToolTipRole)
                return hit.FileName;
            return QVariant();
        }
        // Item -1 is Skipped[0] and -3 is Skipped[2]; the shift by one keeps the first skipped
        // file apart from hit 0.
        const TSkippedFile &skipped = m_engine.Skipped[-1 - item];
        if (role == Qt::DisplayRole)
            return index.column() == 0 ? ExtractFileName(skipped.FileName) : skipped.Message;
        if (role == Qt::ToolTipRole)
            return skipped.FileName + QLatin1Char('\n') + skipped.Message;
        if (role == Qt::ForegroundRole)
            return QColor(Qt::darkRed);
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QVariant();
        return Translate(section == 0 ? QStringLiteral("file_name") : QStringLiteral("text"));
    }

private:
    const TFindEngine &m_engine;
    int m_shown = 0; // rows of Order announced to the views
};

// Qt::Window makes this a window of its own even with a parent, which still owns it and deletes it
// with its other children.
TFindInFilesForm::TFindInFilesForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    SetupForm(this);
    OpenWindows().append(this);

    auto named = [](auto *w, const char *name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    PnlTop = named(new QWidget(this), "PnlTop");
    LblText = new QLabel(PnlTop);
    LblDir = new QLabel(PnlTop);
    LblExt = new QLabel(PnlTop);
    EdtText = named(new QLineEdit(PnlTop), "EdtText");
    EdtDir = named(new QLineEdit(PnlTop), "EdtDir");
    EdtExt = named(new QLineEdit(PnlTop), "EdtExt");
    BtnOpen = named(new QPushButton(QStringLiteral("..."), PnlTop), "BtnOpen");
    BtnFind = named(new QPushButton(PnlTop), "BtnFind");
    ChkCaseS = named(new QCheckBox(PnlTop), "ChkCaseS");
    ChkSubdir = named(new QCheckBox(PnlTop), "ChkSubdir");
    ChkSubdir->setChecked(true);
    DgFiles = named(new QTableView(this), "DgFiles");
    Timer = new QTimer(this);
    Timer->setInterval(5);

    auto *top = new QGridLayout(PnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(LblText, 0, 0);
    top->addWidget(EdtText, 0, 1, 1, 2);
    top->addWidget(LblDir, 1, 0);
    top->addWidget(EdtDir, 1, 1);
    top->addWidget(BtnOpen, 1, 2);
    top->addWidget(LblExt, 2, 0);
    top->addWidget(EdtExt, 2, 1, 1, 2);
    auto *checks = new QHBoxLayout;
    checks->addWidget(ChkCaseS);
    checks->addWidget(ChkSubdir);
    checks->addStretch();
    checks->addWidget(BtnFind);
    top->addLayout(checks, 3, 0, 1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(PnlTop);
    layout->addWidget(DgFiles, 1);

    m_model = new TFindResultsModel(m_engine, this);
    DgFiles->setModel(m_model);
    DgFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    DgFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    DgFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DgFiles->verticalHeader()->hide();
    DgFiles->setWordWrap(false);

    setWindowTitle(Translate(QStringLiteral("find_in_files")));
    LblText->setText(Translate(QStringLiteral("find")));
    LblDir->setText(Translate(QStringLiteral("directory")));
    LblExt->setText(Translate(QStringLiteral("extensions")));
    ChkCaseS->setText(Translate(QStringLiteral("case_sensitive")));
    ChkSubdir->setText(Translate(QStringLiteral("search_subdirs")));
    BtnFind->setText(Translate(QStringLiteral("find")));

    // An empty stored value counts as none, so clearing the field brings the default extensions
    // back in the next window.
    const QString extensions = ReadSetting(QStringLiteral("find_extensions"));
    EdtExt->setText(extensions.isEmpty() ? DefaultFindExtensions() : extensions);

    connect(BtnOpen, &QPushButton::clicked, this, &TFindInFilesForm::BtnOpenClick);
    connect(BtnFind, &QPushButton::clicked, this, &TFindInFilesForm::BtnFindClick);
    connect(EdtText, &QLineEdit::returnPressed, this, &TFindInFilesForm::BtnFindClick);
    connect(Timer, &QTimer::timeout, this, &TFindInFilesForm::TimerTimer);
    connect(DgFiles, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { DgFilesDblClick(index.row()); });
    resize(640, 420);
}

// The timer and the engine stop before the file system is released, because a running search still
// uses it.
TFindInFilesForm::~TFindInFilesForm()
{
    OpenWindows().removeAll(this);
    Timer->stop();
    m_engine.Stop();
    saveExtensions();
    // Without a workbench the main window is gone and its local disk with it, so that one must not
    // be touched. Any other file system still gets its Release.
    if (m_fs && !(m_fsIsMainWindowDisk && !Workbench()))
        m_fs->Release();
    m_fs = nullptr;
}

void TFindInFilesForm::SetFileSystem(TFileSystemPlugin *fs)
{
    // The same file system again leaves a running search and the reference count as they are.
    if (fs == m_fs)
        return;
    m_engine.Stop();
    Timer->stop();
    // A search stopped here never reaches finish, so the inputs are unlocked now.
    PnlTop->setEnabled(true);
    // Null is accepted and leaves the window without a file system; BtnFindClick then does
    // nothing.
    if (fs)
        fs->AddRef();
    if (m_fs)
        m_fs->Release();
    m_fs = fs;
    // Noted now because the destructor may run when there is no workbench left to compare with.
    m_fsIsMainWindowDisk =
        Workbench() && fs == static_cast<TFileSystemPlugin *>(Workbench()->LocalFileSystem());
}

void TFindInFilesForm::SetFolder(const QString &folder) { EdtDir->setText(folder); }

void TFindInFilesForm::BtnOpenClick()
{
    // The program's own dialog, on the file system searched: the folder chosen may lie on
    // another one, which is then the one searched.
    TFileSystemPlugin *chosen = nullptr;
    QString folder;
    if (!TFsOpenDialogForm::Execute(TFsChoice::Folder, m_fs, EdtDir->text(), chosen, folder, this))
        return;
    // If the folder lies on the current file system this returns at once, and the Release below
    // only gives back the dialog's reference.
    SetFileSystem(chosen);
    chosen->Release(); // SetFileSystem took its own
    EdtDir->setText(folder);
}

void TFindInFilesForm::BtnFindClick()
{
    if (m_engine.Running() || !m_fs)
        return;
    // An empty text would "occur" at every position of every file.
    if (EdtText->text().isEmpty()) {
        Dialogs::Inform(Translate(QStringLiteral("text_empty")));
        return;
    }
    PnlTop->setEnabled(false);
    m_model->Reset();
    const bool started = m_engine.Start(m_fs, EdtDir->text(), EdtText->text(),
                                        ParseExtensions(EdtExt->text()), ChkCaseS->isChecked(),
                                        ChkSubdir->isChecked());
    // Shows what Start itself recorded, which matters most when it returns false and no tick will
    // follow.
    m_model->Sync();
    if (started)
        Timer->start();
    else
        finish();
}

void TFindInFilesForm::TimerTimer()
{
    // With workers the walk only lists folders, so a step is short; a few milliseconds of
    // them per tick keep the workers fed and the window free.
    const bool more = m_engine.Advance(m_engine.Threaded() ? 8 : 0);
    // Comes before the check of more, since the last step can add results too.
    m_model->Sync();
    if (!more)
        finish();
}

void TFindInFilesForm::finish()
{
    Timer->stop();
    PnlTop->setEnabled(true);
}

void TFindInFilesForm::DgFilesDblClick(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int item = m_model->Item(row);
    if (item < 0) {
        const TSkippedFile &skipped = m_engine.Skipped[-1 - item];
        Dialogs::ShowError(skipped.FileName + QLatin1Char('\n') + skipped.Message);
        return;
    }
    if (!Workbench() || !m_fs)
        return;
    // A copy, not a reference: the search may still be running, and a list that grows can move its
    // entries while the page opens.
    const TLineSelected hit = m_engine.Hits[item];
    Dialogs::Guard([&] {
        TEditorBaseFrame *page = Workbench()->OpenPage(m_fs->AddRef(), hit.FileName,
                                                       TOpenOptions{true, 0, QString(), false});
        if (page && page->Editor) {
            page->Editor->setCaret(hit.Line, 1);
            page->Editor->ensureLineVisible(hit.Line - 1);
        }
    });
}

void TFindInFilesForm::saveExtensions()
{
    if (m_extensionsSaved)
        return;
    // Set before the write, so a failed attempt is not repeated.
    m_extensionsSaved = true;
    // This runs in the destructor, where an escaping exception would end the program, so a failed
    // write is only logged.
    try {
        WriteSetting(QStringLiteral("find_extensions"), EdtExt->text());
    } catch (const VelmoraError &e) {
        qWarning("find_extensions not saved: %s", qPrintable(e.message()));
    }
}

// Deletion after a close waits for the event loop, so the search is stopped here rather than left
// ticking until the destructor runs.
void TFindInFilesForm::closeEvent(QCloseEvent *event)
{
    Timer->stop();
    m_engine.Stop();
    PnlTop->setEnabled(true);
    QWidget::closeEvent(event);
}

void TFindInFilesForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A grid 600 wide gets columns of 145 and 450, which leaves 5 pixels over.
    DgFiles->setColumnWidth(1, 145);
    DgFiles->setColumnWidth(0, DgFiles->width() - 150);
}

void TFindInFilesForm::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, as after minimising, and must not move
    // a window the user has placed. Otherwise it is centred on its owner: with the owner's centre
    // at (800, 500), a 640 by 420 window goes to (481, 291).
    if (!event->spontaneous())
        if (QWidget *owner = parentWidget())
            move(owner->window()->frameGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

// The pointer returned is good only until the user closes the window, which deletes it.
TFindInFilesForm *ShowFindInFiles(QWidget *mainWindow, TFileSystemPlugin *fs, const QString &folder)
{
    auto *form = new TFindInFilesForm(mainWindow);
    form->SetFileSystem(fs);
    form->SetFolder(folder);
    form->show();
    return form;
}

// Uses delete rather than close, so each destructor has released its file system by the time this
// returns. Taking the last entry anew each round copes with the list shrinking.
void DestroyFindInFilesWindows()
{
    // Deleting one removes it from the list.
    while (!OpenWindows().isEmpty())
        delete OpenWindows().last();
}
