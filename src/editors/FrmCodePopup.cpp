// The code browser popup: a thin list view over TCodePopupModel; texts are made only for
// the rows on show, so a large file's browser opens at once.
#include "editors/FrmCodePopup.h"

#include "gui/dmIcons.h"
#include "editors/codeeditor.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QKeyEvent>
#include <QListView>
#include <QSize>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

constexpr int kRowHeight = 20;

class TCodeElementList : public QAbstractListModel {
public:
    TCodeElementList(const TCodePopupModel &model, QObject *parent)
        : QAbstractListModel(parent), m_model(model)
    {
    }

    // Shows the model's elements as they are now (none after Prepare until Place).
    void Reset(int rows, const QFont &font)
    {
        beginResetModel();
        m_rows = rows;
        m_bold = font;
        m_bold.setBold(true);
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows)
            return {};
        const TCodeMark &e = m_model.Elements()[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return m_model.DisplayText(index.row());
        case Qt::SizeHintRole: // rows stretch to the list's width
            return QSize(1, kRowHeight);
        case Qt::FontRole:
            return e.Bold ? QVariant(m_bold) : QVariant();
        case Qt::ForegroundRole:
            // 0x00BBGGRR; 0 keeps the palette's text colour.
            return e.Color == CodeMarkColor::Default
                       ? QVariant()
                       : QVariant(
                           QColor(e.Color & 0xFF, (e.Color >> 8) & 0xFF, (e.Color >> 16) & 0xFF));
        default:
            return {};
        }
    }

private:
    const TCodePopupModel &m_model;
    int m_rows = 0;
    QFont m_bold;
};

TPopupForm::TPopupForm(QWidget *parent) : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint)
{
    SetupForm(this);
    setAttribute(Qt::WA_DeleteOnClose);

    dgElements = new QListView(this);
    dgElements->setObjectName(QStringLiteral("dgElements"));
    dgElements->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgElements->setSelectionMode(QAbstractItemView::SingleSelection);
    dgElements->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Every row has the same height; this also spares measuring thousands of texts.
    dgElements->setUniformItemSizes(true);
    dgElements->setTextElideMode(Qt::ElideRight);
    m_list = new TCodeElementList(m_model, this);
    dgElements->setModel(m_list);
    connect(dgElements, &QListView::clicked, this, &TPopupForm::dgElementsClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(dgElements);
    setFocusProxy(dgElements);
}

TPopupForm::~TPopupForm() = default;

void TPopupForm::Prepare(const QString &source, TCodeEditor *editor, bool docComments,
                         int caretOffset)
{
    m_editor = editor;
    m_list->Reset(0, dgElements->font());
    m_model.Prepare(source, docComments, caretOffset);
}

void TPopupForm::AddElement(int startPos, int endPos, const QString &suffix, bool bold, int color,
                            int level)
{
    m_model.AddElement(startPos, endPos, suffix, bold, color, level);
}

void TPopupForm::SetLastBodyEnd(int offset) { m_model.SetLastBodyEnd(offset); }

void TPopupForm::AddElements(const QList<TCodeMark> &marks) { m_model.AddElements(marks); }

void TPopupForm::Place(QWidget *anchor)
{
    const int preselected = m_model.Preselect();
    QWidget *window = anchor ? anchor->window() : m_editor ? m_editor->window() : nullptr;
    if (window) {
        const QRect g = window->geometry();
        // A tiny main window still gets a usable list.
        setGeometry(g.left() + 50, g.top() + 40, std::max(g.width() - 100, 200),
                    std::max(g.height() - 60, 120));
        // Created without owner; window systems that place popups relative to their
        // parent window (Wayland) still need to know which one it is.
        if (!parentWidget() && window->windowHandle()) {
            winId();
            if (QWindow *handle = windowHandle())
                handle->setTransientParent(window->windowHandle());
        }
    }
    m_list->Reset(int(m_model.Elements().size()), dgElements->font());
    if (preselected >= 0)
        dgElements->setCurrentIndex(m_list->index(preselected));
    else
        dgElements->clearSelection();
}

TCodeEditor *TPopupForm::TargetEditor() const { return m_editor; }

int TPopupForm::CaretOffsetOf(const TCodeEditor *editor)
{
    if (!editor)
        return 0;
    const int start = int(editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART));
    QByteArray bytes = editor->bytes(0, start);
    bytes.truncate(start); // QScintilla adds the range's terminating NUL
    return int(QString::fromUtf8(bytes).size());
}

void TPopupForm::done(int result)
{
    if (result == QDialog::Accepted && m_editor) {
        const QModelIndex current = dgElements->currentIndex();
        const int line = m_model.JumpLine(current.isValid() ? current.row() : -1);
        if (line > 0) {
            m_editor->setCaret(line, 1);
            m_editor->ensureCursorVisible();
            m_editor->setFocus();
        }
    }
    QDialog::done(result);
}

void TPopupForm::keyPressEvent(QKeyEvent *event)
{
    // The list hands Enter on to its window after it has seen it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TPopupForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    const QModelIndex current = dgElements->currentIndex();
    if (current.isValid())
        dgElements->scrollTo(current, QAbstractItemView::PositionAtTop);
}

void TPopupForm::dgElementsClick(const QModelIndex &index)
{
    if (!index.isValid() || !isVisible())
        return;
    dgElements->setCurrentIndex(index);
    accept();
}
