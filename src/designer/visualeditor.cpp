// The designer page: canvas, palette, object tree and property grid around a TFormDocument.
#include "designer/visualeditor.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/translate.h"
#include "core/utils.h"
#include "designer/celleditors.h"
#include "designer/componentsets.h"
#include "designer/eventview.h"
#include "designer/formgen.h"
#include "designer/menueditor.h"
#include "debuggers/debuggerbase.h"
#include "editors/CppEditor.h"
#include "editors/JavaEditor.h"
#include "editors/codeeditor.h"
#include "files/FileSystem.h"
#include "files/filetree.h"
#include "gui/dialogs.h"
#include "gui/dmIcons.h"
#include "gui/workbench.h"
#include "toolchain/cppbuild.h"
#include "toolchain/javabuild.h"
#include "toolchain/makefilegen.h"
#include "toolchain/syntaxhighlighter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Runs the form designer page: it draws the component tree of a document as widgets, lets the
// mouse place, move and stretch them, and edits the selected one in a grid. The document owns the
// instances; m_controls and m_nodes map each one to its canvas widget and tree node, and changes
// of a control reach its widget through its Changed callback. SelectInstance commits the old cell
// before the selection moves. Loading, saving, previewing and running go through the shared form
// generator. This buffer holds one copied instance for the designer pages together.
struct TCopyBuffer {
    TVisualInstance *Instance = nullptr;
    bool FromCut = false;
    // One use of the instance's set: its components must outlive the buffer, or a set read
    // anew could be given their addresses and take a stale instance for one of its own.
    TComponentSet *Set = nullptr;
    // The instance goes before the use of its set is given back, because it still points to
    // components of that set.
    void Clear()
    {
        delete Instance;
        Instance = nullptr;
        ReleaseComponentSet(Set);
        Set = nullptr;
    }
    // The buffer is emptied without freeing its instance, which now belongs to a form.
    void Give()
    {
        Instance = nullptr;
        ReleaseComponentSet(Set);
        Set = nullptr;
    }
};
// Never freed at exit: its components may belong to a set that is gone by then.
TCopyBuffer &copyBuffer()
{
    static TCopyBuffer *buffer = new TCopyBuffer;
    return *buffer;
}

// Rounds to the 5 pixel grid toward zero: 13 becomes 10 and -7 becomes -5.
int snap(int v) { return v - v % 5; }

// Tab headers of a strip: each as wide as its caption plus 16.
QList<QRect> tabRects(const TCanvasControl &c, const QFontMetrics &fm)
{
    QList<QRect> rects;
    // The strip starts 2 pixels in. Captions 30 and 50 pixels wide give headers at x 2 and 48,
    // with widths 46 and 66. The painter and the mouse press both use these rectangles, with the
    // same font, so a click lands on the header that is seen.
    int x = 2;
    for (const TCanvasControl::TTab &t : c.Tabs) {
        const int w = fm.horizontalAdvance(t.Caption) + 16;
        rects << QRect(x, 2, w, c.TabHeight - 2);
        x += w;
    }
    return rects;
}

// What a combo box shows closed: its first choice. The choices are the lines of the caption
// property, or the entries of a set.
QString firstChoice(const TVisualInstance &instance)
{
    const QString &text = instance.Control->Text;
    for (const TVisualProperty *p : instance.Component->Properties)
        if (p->OnChange == ckSetLabel) {
            // For a set the text "red|green|blue" gives "red". Another kind of label property ends
            // the search, and the first line of the text is used below.
            if (p->PropType == ptSet)
                return text.section(QLatin1Char('|'), 0, 0);
            break;
        }
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    // Text with Windows line ends leaves a carriage return after the split at the newline.
    if (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    return line;
}

// Paints the grid's value and name columns; marks events that have code.
class TGridDelegate : public QStyledItemDelegate {
public:
    TGridDelegate(TVisualEditorFrame *page, QObject *parent)
        : QStyledItemDelegate(parent), m_page(page)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const int row = index.row();
        const TVisualInstance *sel = m_page->Selected;
        // Row 0 is the heading and holds real table items. The other rows hold none: their text is
        // read from the selected instance at each paint, so a repaint of the viewport is enough to
        // show a new value.
        if (row == 0 || !sel) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool events = m_page->TbProps->currentIndex() == 1;
        // On the events tab only the name is drawn. The value column is left to the button that
        // placeCellEditor puts there.
        if (events) {
            const int e = row - 1;
            if (e < sel->Component->EventCount()
                && !sel->GetEventCode(sel->Component->Events[e]->Name).isEmpty())
                painter->fillRect(option.rect, QColor(0, 0, 255));
            if (index.column() == 0 && e < sel->Component->EventCount())
                painter->drawText(option.rect.adjusted(5, 0, 0, 0), Qt::AlignVCenter,
                                  sel->Component->Events[e]->Name);
            return;
        }
        const int p = row - 1;
        if (p >= sel->Component->PropertyCount())
            return;
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.highlight());
        const TVisualProperty *prop = sel->Component->Properties[p];
        if (index.column() == 0)
            painter->drawText(option.rect.adjusted(5, 0, 0, 0), Qt::AlignVCenter, prop->Name);
        else
            PaintValueCell(*painter, option.rect, prop, sel->GetProperty(prop->Name), option.font);
    }

private:
    TVisualEditorFrame *m_page;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Canvas controls

TDesignControl::TDesignControl(TVisualEditorFrame *page, TVisualInstance *instance, QWidget *parent)
    : QWidget(parent), Instance(instance), m_page(page)
{
    // Without tracking, Qt sends no move events while the buttons are up, and CanvasMouseMove
    // could not change the cursor near an edge.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The canvas behind the form is dark, and a widget takes its parent's background role:
    // without these, captions would be drawn in the light colour meant for a dark ground.
    setBackgroundRole(QPalette::Window);
    setForegroundRole(QPalette::WindowText);
}

void TDesignControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const TCanvasControl &c = *Instance->Control;
    p.setFont(QtFontFromText(c.FontText, font()));
    QStyle *st = style();
    const QRect r = rect();
    QPalette pal = palette();
    // A control has a colour of its own only when it doesn't take its parent's and the stored
    // value is a real colour. Otherwise each kind falls back to its usual background, such as Base
    // for an edit and Window for a panel.
    const bool own = !c.ParentColor && c.Color != ColorDefault && c.Color != ColorNone;
    const QColor back = own ? StoredColorToQt(c.Color, pal.color(QPalette::Window))
                            : pal.color(QPalette::Window);
    switch (c.DisplayControl) {
    case dcButton: {
        QStyleOptionButton o;
        o.initFrom(this);
        o.rect = r;
        o.text = c.Text;
        o.state |= QStyle::State_Raised;
        if (own)
            o.palette.setColor(QPalette::Button, back);
        st->drawControl(QStyle::CE_PushButton, &o, &p, this);
        break;
    }
    case dcEdit:
    case dcMemo:
    case dcListBox: {
        p.fillRect(r, own ? back : pal.color(QPalette::Base));
        QStyleOptionFrame o;
        o.initFrom(this);
        o.rect = r;
        o.lineWidth = 1;
        o.state |= QStyle::State_Sunken;
        st->drawPrimitive(c.DisplayControl == dcEdit ? QStyle::PE_FrameLineEdit : QStyle::PE_Frame,
                          &o, &p, this);
        p.setPen(pal.color(QPalette::Text));
        if (c.DisplayControl == dcEdit)
            p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft, c.Text);
        else
            p.drawText(r.adjusted(4, 3, -4, -3), Qt::AlignTop | Qt::AlignLeft, c.Text);
        if (c.DisplayControl == dcMemo) {
            // The vertical scroll bar that tells a memo from a list.
            QStyleOptionSlider s;
            s.initFrom(this);
            s.orientation = Qt::Vertical;
            s.rect = QRect(r.right() - 16, 1, 16, r.height() - 2);
            s.maximum = 10;
            st->drawComplexControl(QStyle::CC_ScrollBar, &s, &p, this);
        }
        break;
    }
    case dcLabel:
    case dcAnchor: {
        if (own)
            p.fillRect(r, back);
        if (c.DisplayControl == dcAnchor) {
            QFont f = p.font();
            f.setUnderline(true);
            p.setFont(f);
            p.setPen(QColor(0, 0, 238));
        }
        p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, c.Text);
        break;
    }
    case dcCheckBox:
    case dcRadio: {
        if (own)
            p.fillRect(r, back);
        QStyleOptionButton o;
        o.initFrom(this);
        o.rect = r;
        o.text = c.Text;
        o.state |= QStyle::State_Off;
        st->drawControl(c.DisplayControl == dcCheckBox ? QStyle::CE_CheckBox
                                                       : QStyle::CE_RadioButton,
                        &o, &p, this);
        break;
    }
    case dcComboBox: {
        QStyleOptionComboBox o;
        o.initFrom(this);
        o.rect = r;
        o.currentText = firstChoice(*Instance);
        o.editable = false;
        st->drawComplexControl(QStyle::CC_ComboBox, &o, &p, this);
        st->drawControl(QStyle::CE_ComboBoxLabel, &o, &p, this);
        break;
    }
    case dcTabs: {
        const QFontMetrics fm(p.font());
        const QList<QRect> heads = tabRects(c, fm);
        p.fillRect(r, pal.color(QPalette::Window));
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(r.adjusted(0, c.TabHeight, -1, -1));
        for (int i = 0; i < heads.size(); ++i) {
            QRect h = heads[i];
            // The current header is drawn 2 pixels higher and 1 pixel lower than the others, so
            // that it covers the page's top border and looks joined to the page.
            if (i == c.TabIndex)
                h.adjust(0, -2, 0, 1);
            p.fillRect(h,
                       i == c.TabIndex ? pal.color(QPalette::Window) : pal.color(QPalette::Button));
            p.setPen(pal.color(QPalette::Mid));
            p.drawRect(h.adjusted(0, 0, -1, 0));
            p.setPen(pal.color(QPalette::WindowText));
            p.drawText(h, Qt::AlignCenter, c.Tabs[i].Caption);
        }
        break;
    }
    case dcCustom: {
        // With no picture file, or one that yields no image, a built-in icon stands in for it;
        // either is stretched to the control's size.
        QPixmap pic = c.Picture.isEmpty() ? QPixmap() : GetPicture(c.Picture);
        if (pic.isNull())
            pic = dataIcons()->Icons64x64->Pixmap(1);
        p.drawPixmap(r, pic);
        break;
    }
    case dcPanel:
    default: {
        p.fillRect(r, back);
        // An instance without a parent is the form itself. It gets the dots instead of a frame,
        // and its text is not drawn.
        if (Instance->Parent) {
            QStyleOptionFrame o;
            o.initFrom(this);
            o.rect = r;
            o.lineWidth = 1;
            o.state |= QStyle::State_Raised;
            st->drawPrimitive(QStyle::PE_Frame, &o, &p, this);
        } else {
            // The form: a dotted grid every 10 pixels helps to line controls up.
            p.setPen(pal.color(QPalette::Mid));
            for (int y = 0; y < r.height(); y += 10)
                for (int x = 0; x < r.width(); x += 10)
                    p.drawPoint(x, y);
        }
        if (!c.Text.isEmpty() && Instance->Parent)
            p.drawText(r, Qt::AlignCenter, c.Text);
        break;
    }
    }
    // Handles of a selected child sit on this control, just outside the child.
    TVisualInstance *sel = m_page->Selected;
    // A widget can't paint outside its own rectangle, so the handles around a child are the
    // container's work. Those of the form, which has no parent instance, are drawn on PnlDraw in
    // eventFilter.
    if (sel && sel->Parent == Instance) {
        if (TDesignControl *w = m_page->ControlOf(sel); w && w->isVisible()) {
            const QRect g = w->geometry();
            // The handles are 4 pixels square. For a child at x 20 that is 81 wide they start at
            // 16, 58 and 101: left of it, centred on it and right of it.
            const int midX = g.left() + g.width() / 2 - 2, midY = g.top() + g.height() / 2 - 2;
            const int xs[] = {g.left() - 4, midX, g.left() + g.width()};
            const int ys[] = {g.top() - 4, midY, g.top() + g.height()};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (i != 1 || j != 1)
                        p.fillRect(xs[i], ys[j], 4, 4, Qt::black);
        }
    }
}

void TDesignControl::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    Dialogs::Guard([&] {
        m_page->CanvasMouseDown(Instance, e->button(), pos.x(), pos.y(),
                                e->globalPosition().toPoint());
    });
}

void TDesignControl::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    m_page->CanvasMouseMove(Instance, e->buttons(), pos.x(), pos.y());
}

void TDesignControl::mouseReleaseEvent(QMouseEvent *) { m_page->CanvasMouseUp(); }

// ---------------------------------------------------------------------------------------
// Rulers

TRuler::TRuler(TVisualEditorFrame *page, bool vertical, QWidget *parent)
    : QWidget(parent), m_page(page), m_vertical(vertical)
{
    if (vertical)
        setFixedWidth(25);
    else
        setFixedHeight(25);
}

void TRuler::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const TVisualInstance *root = m_page->Root();
    if (!root)
        return;
    const int scrX = m_page->ScrX->value(), scrY = m_page->ScrY->value();
    if (const TVisualInstance *sel = m_page->Selected) {
        // The selection's place in form coordinates: offsets summed up to the form.
        int l = 0, t = 0;
        // Stops before the form, so the form's own offset is not counted. The widget's place is
        // preferred to the stored one because syncWidget puts pages of a tab strip lower by the
        // height of the headers.
        for (const TVisualInstance *i = sel; i && i->Parent; i = i->Parent) {
            const TDesignControl *w = m_page->ControlOf(i);
            l += w ? w->x() : i->Control->Left;
            t += w ? w->y() : i->Control->Top;
        }
        if (m_vertical)
            p.fillRect(QRect(QPoint(0, t - scrY), QPoint(25, t + sel->Control->Height - scrY)),
                       QColor(0x80, 0x80, 0x80));
        else
            p.fillRect(
                QRect(QPoint(l + 25 - scrX, 0), QPoint(l + 25 + sel->Control->Width - scrX, 25)),
                QColor(0x80, 0x80, 0x80));
    }
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics fm(p.font());
    // The marks are 50 pixels apart and every second one carries a number, so the numbers go up by
    // 100.
    bool labelled = true;
    if (m_vertical) {
        // Starts at form position 0 even when that is scrolled out of view, which keeps numbers
        // and marks in step. Scrolled by 120, the marks fall at -120, -70 and -20, and the first
        // number in sight is 100.
        for (int y = -scrY; y < root->Control->Height; y += 50, labelled = !labelled) {
            if (labelled) {
                p.drawLine(20, y, 25, y);
                p.drawText(0, y + fm.ascent() / 2 - 1, QString::number(y + scrY));
            } else {
                p.drawLine(5, y, 25, y);
            }
        }
    } else {
        for (int x = 25 - scrX; x <= 25 + root->Control->Width; x += 50, labelled = !labelled) {
            if (labelled) {
                p.drawLine(x, 19, x, 24);
                const QString n = QString::number(x + scrX - 25);
                p.drawText(x - fm.horizontalAdvance(n) / 2, 2 + fm.ascent(), n);
            } else {
                p.drawLine(x, 7, x, 24);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// The page

TVisualInstance *TVisualEditorFrame::CopyBuffer() { return copyBuffer().Instance; }
bool TVisualEditorFrame::CopyBufferFromCut() { return copyBuffer().FromCut; }

TVisualEditorFrame::TVisualEditorFrame(QWidget *parent) : TEditorBaseFrame(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    Spl = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(Spl);

    // Left: palette and canvas.
    auto *left = new QWidget(Spl);
    auto *lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    dgComps = new QTableWidget(1, 1, left);
    dgComps->horizontalHeader()->hide();
    dgComps->verticalHeader()->hide();
    dgComps->horizontalHeader()->setDefaultSectionSize(65);
    dgComps->verticalHeader()->setDefaultSectionSize(79);
    dgComps->setFixedHeight(79 + 2 * dgComps->frameWidth() + 16);
    dgComps->setIconSize(QSize(48, 48));
    dgComps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgComps->setSelectionMode(QAbstractItemView::NoSelection);
    QFont small = dgComps->font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    dgComps->setFont(small);
    connect(dgComps, &QTableWidget::cellClicked, this,
            [this](int, int col) { SelectPaletteCell(col); });
    TbcCategory = new QTabBar(left);
    TbcCategory->setShape(QTabBar::RoundedSouth);
    // Adding and removing tabs makes Qt change the current one by itself. ApplyComponentSet does
    // that under m_filling and then calls SelectCategory once.
    connect(TbcCategory, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_filling)
            SelectCategory(i);
    });
    LblComp = new QLabel(left);
    QFont bold = LblComp->font();
    bold.setBold(true);
    LblComp->setFont(bold);
    lv->addWidget(dgComps);
    lv->addWidget(TbcCategory);
    lv->addWidget(LblComp);
    ShpTop = new TRuler(this, false, left);
    lv->addWidget(ShpTop);
    auto *canvasRow = new QWidget(left);
    auto *cg = new QGridLayout(canvasRow);
    cg->setContentsMargins(0, 0, 0, 0);
    cg->setSpacing(0);
    PnlComps = new QWidget(canvasRow);
    auto *ph = new QHBoxLayout(PnlComps);
    ph->setContentsMargins(0, 0, 0, 0);
    ph->setSpacing(0);
    ShpLeft = new TRuler(this, true, PnlComps);
    PnlCenter = new QWidget(PnlComps);
    PnlCenter->setAutoFillBackground(true);
    PnlCenter->setBackgroundRole(QPalette::Dark);
    PnlDraw = new QWidget(PnlCenter);
    // PnlDraw is a plain widget, so the handles around the form are drawn for it in eventFilter.
    PnlDraw->installEventFilter(this);
    ph->addWidget(ShpLeft);
    ph->addWidget(PnlCenter, 1);
    ScrX = new QScrollBar(Qt::Horizontal, canvasRow);
    ScrY = new QScrollBar(Qt::Vertical, canvasRow);
    for (QScrollBar *s : {ScrX, ScrY}) {
        s->setRange(0, 3000);
        s->setSingleStep(10);
        s->setPageStep(20);
        connect(s, &QScrollBar::valueChanged, this, [this] { updateScroll(); });
    }
    cg->addWidget(PnlComps, 0, 0);
    cg->addWidget(ScrY, 0, 1);
    cg->addWidget(ScrX, 1, 0);
    lv->addWidget(canvasRow, 1);
    PnlCenter->installEventFilter(this);

    // Right: tree and grid.
    auto *right = new QWidget(Spl);
    auto *rv = new QVBoxLayout(right);
    rv->setContentsMargins(2, 2, 2, 2);
    LblHierarch = new QLabel(Translate(QStringLiteral("object_hierarchy")), right);
    TVComps = new QTreeWidget(right);
    TVComps->setHeaderHidden(true);
    TVComps->setContextMenuPolicy(Qt::CustomContextMenu);
    // The tree's items carry the address of their instance. m_filling is true while code builds
    // the tree or moves its current item, so that only the user's choice arrives as a selection
    // here.
    connect(TVComps, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (m_filling || !item)
            return;
        Dialogs::Guard([&] {
            SelectInstance(
                static_cast<TVisualInstance *>(item->data(0, Qt::UserRole).value<void *>()));
        });
    });
    // Qt normally makes the node under the pointer current on the press, so by the time the menu
    // is prepared the selection is that node's instance.
    connect(TVComps, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PrepareMenu();
        Popup->popup(TVComps->viewport()->mapToGlobal(pos));
    });
    TbProps = new QTabBar(right);
    TbProps->addTab(Translate(QStringLiteral("properties")));
    TbProps->addTab(Translate(QStringLiteral("events")));
    connect(TbProps, &QTabBar::currentChanged, this, [this](int i) {
        if (!m_filling)
            Dialogs::Guard([&] { SelectGridTab(i); });
    });
    dgProps = new QTableWidget(0, 2, right);
    dgProps->horizontalHeader()->hide();
    dgProps->verticalHeader()->hide();
    dgProps->verticalHeader()->setDefaultSectionSize(26);
    dgProps->setSelectionBehavior(QAbstractItemView::SelectRows);
    dgProps->setSelectionMode(QAbstractItemView::SingleSelection);
    dgProps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dgProps->setItemDelegate(new TGridDelegate(this, dgProps));
    dgProps->viewport()->installEventFilter(this);
    connect(dgProps, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!m_filling && row >= 1)
            Dialogs::Guard([&] { SelectGridRow(row); });
    });
    // The editor is a widget laid over a cell and not part of the table's model, so it is put back
    // over its row after each scroll.
    connect(dgProps->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { placeCellEditor(); });
    auto *rootRow = new QHBoxLayout;
    LblRoot = new QLabel(Translate(QStringLiteral("form_type")), right);
    CbxRoot = new QComboBox(right);
    // True marks a choice made in the box: then the old generated files are deleted and new ones
    // written. ChooseRoot comes the same way, through the box's signal.
    connect(CbxRoot, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            Dialogs::Guard([&] { rootChange(true); });
    });
    rootRow->addWidget(LblRoot);
    rootRow->addWidget(CbxRoot, 1);
    auto *urlRow = new QHBoxLayout;
    LblUrlOut = new QLabel(Translate(QStringLiteral("url_out")), right);
    EdtUrlOut = new QLineEdit(right);
    // textEdited is sent for typing but not for setText, so showing a loaded form's folder doesn't
    // mark the form as modified.
    connect(EdtUrlOut, &QLineEdit::textEdited, this, [this](const QString &text) {
        Doc.OutputFolder = text;
        SetModified(true);
    });
    urlRow->addWidget(LblUrlOut);
    urlRow->addWidget(EdtUrlOut, 1);
    auto *buttons = new QHBoxLayout;
    BtnView = new QPushButton(QStringLiteral("</>"), right);
    BtnView->setToolTip(Translate(QStringLiteral("code_preview")));
    connect(BtnView, &QPushButton::clicked, this,
            [this] { Dialogs::Guard([&] { BtnViewClick(); }); });
    BtnHelpComp = new QPushButton(QStringLiteral("?"), right);
    BtnHelpComp->setToolTip(Translate(QStringLiteral("help")));
    BtnHelpComp->setEnabled(false);
    connect(BtnHelpComp, &QPushButton::clicked, this,
            [this] { Dialogs::Guard([&] { BtnHelpCompClick(); }); });
    buttons->addWidget(BtnView);
    buttons->addWidget(BtnHelpComp);
    buttons->addStretch();
    rv->addWidget(LblHierarch);
    rv->addWidget(TVComps, 1);
    rv->addWidget(TbProps);
    rv->addWidget(dgProps, 2);
    rv->addLayout(rootRow);
    rv->addLayout(urlRow);
    rv->addLayout(buttons);
    Spl->addWidget(left);
    Spl->addWidget(right);
    Spl->setStretchFactor(0, 1);

    Popup = new QMenu(this);
    mnuAddTab = Popup->addMenu(Translate(QStringLiteral("add_tab")));
    mnuSelectTab = Popup->addAction(Translate(QStringLiteral("sel_tab")));
    mnuSep0 = Popup->addSeparator();
    mnuDelete = Popup->addAction(Translate(QStringLiteral("delete")));
    mnuBringFront = Popup->addAction(Translate(QStringLiteral("bring_to_front")));
    mnuSendBack = Popup->addAction(Translate(QStringLiteral("send_to_back")));
    mnuCut = Popup->addAction(Translate(QStringLiteral("cut")));
    mnuCopy = Popup->addAction(Translate(QStringLiteral("copy")));
    mnuPaste = Popup->addAction(Translate(QStringLiteral("paste")));
    auto wire = [this](QAction *a, void (TVisualEditorFrame::*fn)()) {
        connect(a, &QAction::triggered, this,
                [this, fn] { Dialogs::Guard([&] { (this->*fn)(); }); });
    };
    wire(mnuSelectTab, &TVisualEditorFrame::mnuSelectTabClick);
    wire(mnuDelete, &TVisualEditorFrame::mnuDeleteClick);
    wire(mnuBringFront, &TVisualEditorFrame::mnuBringFrontClick);
    wire(mnuSendBack, &TVisualEditorFrame::mnuSendBackClick);
    wire(mnuCut, &TVisualEditorFrame::mnuCutClick);
    wire(mnuCopy, &TVisualEditorFrame::mnuCopyClick);
    wire(mnuPaste, &TVisualEditorFrame::mnuPasteClick);

    Syntax = CheckerForExtension(QStringLiteral(".vform"));
    // Gives the form code a way to measure text with a widget font, without needing the page
    // itself.
    SetTextMeasure([](const QString &text, const QString &fontText) {
        return QFontMetrics(QtFontFromText(fontText, QFont())).size(0, text);
    });
    // resizeEvent and eventFilter can run while the widgets above are still being made. They look
    // at this flag before they touch any of them.
    m_ready = true;
}

// The order matters: marks and debugger breakpoints are found through the document, so they go
// while the form is whole. The open editor and the widgets follow, and the document goes last, as
// a member.
TVisualEditorFrame::~TVisualEditorFrame()
{
    if (Syntax && !FileName.isEmpty())
        ClearGeneratedMarks(Doc, Syntax);
    if (!m_pageList.isEmpty()) {
        leavePageLists();
        if (TWorkbench *wb = Workbench(); wb && wb->ActiveDebugger()) {
            // The debugger knows file names and lines, while the page knows instances and events,
            // so the form is generated once more to translate between them. An error must not
            // leave a destructor; then the debugger just keeps these breakpoints.
            try {
                TNameValueTable files;
                TEventPositions positions;
                const QString text = GenerateForm(Doc, &files, &positions);
                for (const TDesignerBreakpoint &b : std::as_const(Breakpoints)) {
                    const TEventLocation loc = LocateEventCode(Doc, b.Instance, b.Event(), b.Line(),
                                                               text, files, positions);
                    if (loc.Found)
                        wb->ActiveDebugger()->RemoveBreakpoint(loc.FileName, loc.Line);
                }
            } catch (const VelmoraError &) {
            }
        }
    }
    // Deleted at once rather than later: an editor waiting for the event loop would outlive the
    // page and the instance it was made for.
    freeCellEditor(true);
    if (Root())
        dropWidgets(Root());
    // The document frees the form and gives back the set.
}

// The lists hold the pages whose forms run as C++ or Java. Any other kind of set leaves the page
// in neither list and m_pageList empty, and then SendBreakpoints does nothing and the destructor
// skips the debugger.
void TVisualEditorFrame::joinPageLists()
{
    const QString runAs = GetSetValue(CurrentSet()->Data(), QStringLiteral("runas"));
    if (runAs == m_pageList)
        return;
    leavePageLists();
    if (runAs == QLatin1String("c++"))
        CppPages().append(this);
    else if (runAs == QLatin1String("java"))
        JavaPages().append(this);
    else
        return;
    m_pageList = runAs;
}

void TVisualEditorFrame::leavePageLists()
{
    CppPages().removeAll(this);
    JavaPages().removeAll(this);
    m_pageList.clear();
}

// --- Component set, root ---------------------------------------------------------------

void TVisualEditorFrame::ApplyComponentSet(TComponentSet *set)
{
    m_filling = true;
    while (TbcCategory->count())
        TbcCategory->removeTab(0);
    CbxRoot->clear();
    RootItems.clear();
    TVComps->clear();
    m_nodes.clear();
    m_filling = false;
    const bool sameDir = IsSameDirSet(set);
    LblUrlOut->setVisible(!sameDir);
    EdtUrlOut->setVisible(!sameDir);
    // Such a set has no output folder, so the field is hidden and an old value cleared, lest it
    // still be used in building paths.
    if (sameDir) {
        EdtUrlOut->clear();
        Doc.OutputFolder.clear();
    }
    QStringList categories;
    m_filling = true;
    // Entry 0 is left out, as it is in the palette and in the check made before pasting.
    for (int i = 1; i < set->Count(); ++i) {
        TVisualComponent *c = set->At(i);
        if (!c->Visible)
            continue;
        if (c->IsRoot) {
            RootItems << c;
            CbxRoot->addItem(c->Name);
        } else if (!categories.contains(c->Category)) {
            // A category gets its tab when its first visible component is met, so the tabs keep
            // the order of the set.
            categories << c->Category;
            TbcCategory->addTab(c->Category);
        }
    }
    m_filling = false;
    SelectCategory(0);
    if (!RootItems.isEmpty() && !Root()) {
        m_filling = true;
        CbxRoot->setCurrentIndex(0);
        m_filling = false;
        rootChange(false);
    }
    joinPageLists();
}

void TVisualEditorFrame::ChooseRoot(int index) { CbxRoot->setCurrentIndex(index); }

// Swaps the form's own component for the one chosen in the box and keeps the controls on it. The
// same component again is no change, and so is an index outside RootItems, such as the -1 of an
// emptied box.
void TVisualEditorFrame::rootChange(bool byUser)
{
    const int index = CbxRoot->currentIndex();
    if (index < 0 || index >= RootItems.size())
        return;
    TVisualComponent *chosen = RootItems[index];
    TVisualInstance *old = Root();
    if (old && old->Component == chosen)
        return;
    // An empty form is swapped without a question; one with controls or event code is not.
    if (old && (old->ChildCount() > 0 || !old->EventCode.IsEmpty())) {
        if (Dialogs::Ask(TranslateFmt(QStringLiteral("ask_overwrite_form"),
                                      {old->Component->Name, chosen->Name}),
                         QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::No) {
            // The box already shows the refused choice. It is set back under m_filling, or this
            // would start another change of root.
            m_filling = true;
            CbxRoot->setCurrentIndex(int(RootItems.indexOf(old->Component)));
            m_filling = false;
            return;
        }
    }
    freeCellEditor();
    if (old) {
        if (!FileName.isEmpty() && byUser)
            DeleteGeneratedFiles(Doc);
        // Without the subtree flag only the form's own breakpoints go. The controls are moved to
        // the new form below and keep theirs.
        RemoveBreakpoints(old);
        SetModified(true);
        dropWidgets(old);
        auto fresh = std::make_unique<TVisualInstance>(chosen);
        // A copy of the list, as SetParent takes each child out of the old form's own list.
        const QList<TVisualInstance *> children = old->Children;
        for (TVisualInstance *child : children)
            child->SetParent(fresh.get());
        // Event code moves over where the new component has an event of the same name; the rest is
        // lost with the old form. Property values are not carried over.
        for (const TVisualEvent *e : old->Component->Events)
            if (chosen->FindEvent(e->Name) && !old->GetEventCode(e->Name).isEmpty())
                fresh->SetEventCode(e->Name, old->GetEventCode(e->Name));
        Selected = nullptr;
        TVComps->clear();
        m_nodes.clear();
        // This frees the old form. The widgets, the tree's nodes and Selected pointed into it,
        // which is why they were cleared just before.
        Doc.Root = std::move(fresh);
    } else {
        Doc.Root = std::make_unique<TVisualInstance>(chosen);
    }
    TVisualInstance *root = Root();
    root->Control->Width = 600;
    root->Control->Height = 350;
    // The size shown is the size kept: else the next load gives the defaults back.
    root->StoreGeometry();
    m_filling = true;
    buildNodes(root, nullptr);
    m_filling = false;
    buildWidgets(root);
    root->Control->NotifyChanged();
    SelectInstance(root);
    if (!FileName.isEmpty() && byUser)
        WriteGeneratedFiles(Doc);
}

// --- Widgets and nodes -----------------------------------------------------------------

TDesignControl *TVisualEditorFrame::ControlOf(const TVisualInstance *instance) const
{
    return m_controls.value(instance);
}

QTreeWidgetItem *TVisualEditorFrame::NodeOf(const TVisualInstance *instance) const
{
    return m_nodes.value(instance);
}

// Makes the missing widgets of a subtree and brings the present ones up to date, so it can be
// called again for a part that already has some. Parents come first because a child's widget is
// created inside its parent's.
void TVisualEditorFrame::buildWidgets(TVisualInstance *instance)
{
    if (!m_controls.contains(instance)) {
        QWidget *parent = instance->Parent ? static_cast<QWidget *>(ControlOf(instance->Parent))
                                           : PnlDraw;
        if (!parent)
            return; // a placeholder's children stay off the canvas
        auto *w = new TDesignControl(this, instance, parent);
        m_controls.insert(instance, w);
        // From here on a change of the control's data reaches the widget by itself. dropWidgets
        // must clear this before the widget goes, as the callback holds the page and the instance.
        instance->Control->Changed = [this, instance](TCanvasControl &) { syncWidget(instance); };
    }
    syncWidget(instance);
    for (TVisualInstance *child : std::as_const(instance->Children))
        buildWidgets(child);
    // The first child is in front.
    for (qsizetype i = instance->Children.size() - 1; i >= 0; --i)
        if (TDesignControl *w = ControlOf(instance->Children[i]))
            w->raise();
}

// Children go before their parent: deleting the parent's widget would also free theirs, and
// m_controls would then hold dead pointers.
void TVisualEditorFrame::dropWidgets(TVisualInstance *instance)
{
    for (TVisualInstance *child : std::as_const(instance->Children))
        dropWidgets(child);
    instance->Control->Changed = nullptr;
    delete m_controls.take(instance);
}

// Copies place, visibility and font from the control's data to its widget. An instance without a
// widget, such as one under a placeholder, is passed over.
void TVisualEditorFrame::syncWidget(TVisualInstance *instance)
{
    TDesignControl *w = ControlOf(instance);
    if (!w)
        return;
    const TCanvasControl &c = *instance->Control;
    QWidget *parent = instance->Parent ? static_cast<QWidget *>(ControlOf(instance->Parent))
                                       : PnlDraw;
    // The instance may have moved to another container. Qt hides a widget when its parent is set,
    // so the setVisible below is also what brings it back.
    if (parent && w->parentWidget() != parent)
        w->setParent(parent);
    // A page's stored top counts from below the headers. With headers 24 pixels high, a page
    // stored at 0 is placed at 24.
    int top = c.Top;
    if (instance->Parent && instance->Parent->IsTabs())
        top += instance->Parent->Control->TabHeight;
    const QRect g(c.Left, top, qMax(0, c.Width), qMax(0, c.Height));
    if (w->geometry() != g) {
        // The old place and the handles around it are on the container.
        if (QWidget *pw = w->parentWidget())
            pw->update(w->geometry().adjusted(-5, -5, 5, 5));
        w->setGeometry(g);
    }
    w->setVisible(c.Visible);
    // A strip hides its other pages without telling each of them.
    if (instance->IsTabs())
        for (const TVisualInstance *pageOf : std::as_const(instance->Children))
            if (TDesignControl *pw = ControlOf(pageOf))
                pw->setVisible(pageOf->Control->Visible);
    w->setFont(QtFontFromText(c.FontText, PnlDraw->font()));
    w->update();
    if (instance == Root())
        updateScrollRange();
    if (instance == Selected)
        if (QWidget *pw = w->parentWidget())
            pw->update(g.adjusted(-5, -5, 5, 5));
}

QString TVisualEditorFrame::nodeText(const TVisualInstance *instance) const
{
    return instance->DisplayName() + QStringLiteral(": ") + instance->Component->Name;
}

// Adds nodes for an instance and its children. An instance whose component isn't the current set's
// own object of that name gets no node, and neither do its children.
void TVisualEditorFrame::buildNodes(TVisualInstance *instance, QTreeWidgetItem *parentNode)
{
    if (!CurrentSet() || CurrentSet()->Find(instance->Component->Name) != instance->Component)
        return;
    auto *node = parentNode ? new QTreeWidgetItem(parentNode) : new QTreeWidgetItem(TVComps);
    node->setText(0, nodeText(instance));
    // The node keeps a bare address, so it must not outlive its instance: deleteInstance removes
    // both together.
    node->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void *>(instance)));
    m_nodes.insert(instance, node);
    for (TVisualInstance *child : std::as_const(instance->Children))
        buildNodes(child, node);
    node->setExpanded(true);
}

// --- Palette ---------------------------------------------------------------------------

void TVisualEditorFrame::SelectCategory(int tab)
{
    if (TbcCategory->currentIndex() != tab && tab < TbcCategory->count()) {
        m_filling = true;
        TbcCategory->setCurrentIndex(tab);
        m_filling = false;
    }
    const QString category = TbcCategory->tabText(TbcCategory->currentIndex());
    // Entry 0 is the selection tool and has no component. Entry i matches column i of the palette,
    // so a cell number serves as an index into this list.
    PaletteItems = {nullptr};
    if (TComponentSet *set = CurrentSet())
        for (int i = 1; i < set->Count(); ++i) {
            TVisualComponent *c = set->At(i);
            if (c->Visible && !c->IsRoot && c->Category == category)
                PaletteItems << c;
        }
    dgComps->setColumnCount(int(PaletteItems.size()));
    auto *tool = new QTableWidgetItem(Translate(QStringLiteral("select_object")));
    tool->setIcon(dataIcons()->Icons64x64->Icon(0));
    tool->setText(QString());
    dgComps->setItem(0, 0, tool);
    for (int i = 1; i < PaletteItems.size(); ++i) {
        const TVisualComponent *c = PaletteItems[i];
        auto *item = new QTableWidgetItem(c->Name);
        item->setIcon(paletteIcon(PaletteItems[i]));
        item->setToolTip(c->Name);
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        dgComps->setItem(0, i, item);
    }
    SelectPaletteCell(0);
}

// The component's own icon file, else a control of its kind at its default size drawn by the
// canvas code. Made when a palette first shows the component and kept for the run.
QIcon TVisualEditorFrame::paletteIcon(TVisualComponent *component)
{
    if (!component->Icon.isEmpty()) {
        const QPixmap file = GetSizedBitmap(
            JoinPath(ProgramDir(), Platform::ToHostSeparators(component->Icon)), 64, 64);
        if (!file.isNull())
            return QIcon(file);
    }
    // A set read again is another set: its load time is part of the key. Never freed: a pixmap
    // must not be destroyed after the application object.
    static auto &cache = *new QHash<QString, QIcon>;
    const TComponentSet *set = CurrentSet();
    const QString key = ComponentSetsFolder() + QLatin1Char('\n') + ComponentSetName(set)
                        + QLatin1Char('\n')
                        + (set ? GetSetValue(set->Data(), QStringLiteral("__loadtime")) : QString())
                        + QLatin1Char('\n') + component->Name;
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    // Declared before the widget that paints it, so the widget is destroyed first.
    TVisualInstance sample(component);
    TDesignControl w(this, &sample, nullptr);
    const TCanvasControl &c = *sample.Control;
    // A component without a default size is drawn 64 by 24, since an empty widget would give no
    // picture.
    w.resize(c.Width > 0 ? c.Width : 64, c.Height > 0 ? c.Height : 24);
    w.setFont(QtFontFromText(c.FontText, PnlDraw->font()));
    const int side = dgComps->iconSize().width();
    QPixmap shot = w.grab();
    // Large controls are shrunk with their shape kept, and small ones stay as they are. With icons
    // of 48, one of 96 by 24 becomes 48 by 12.
    if (shot.width() > side || shot.height() > side)
        shot = shot.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QIcon icon(shot);
    cache.insert(key, icon);
    return icon;
}

// Makes one palette cell the active one. Cell 0 means that a press on the canvas selects; any
// other cell means that it places that component. An unknown cell falls back to 0.
void TVisualEditorFrame::SelectPaletteCell(int cell)
{
    if (cell < 0 || cell >= PaletteItems.size())
        cell = 0;
    m_paletteCell = cell;
    for (int i = 0; i < dgComps->columnCount(); ++i)
        if (QTableWidgetItem *item = dgComps->item(0, i))
            item->setBackground(i == cell ? QBrush(QColor(0, 0, 255)) : QBrush());
    LblComp->setText(cell == 0 ? Translate(QStringLiteral("select_object"))
                               : PaletteItems[cell]->Name);
}

// --- File operations -------------------------------------------------------------------

QStringList TVisualEditorFrame::GetVariables() { return Doc.Variables().ToStrings(); }

// Starts an empty form on the page. The set is looked up before anything is changed, so an unknown
// name throws and leaves the present form alone.
void TVisualEditorFrame::NewFile(const QString &fileName, const QVariant &param)
{
    // The set's name, or the name and the output folder (a new form from the file tree).
    const QStringList fields = param.toStringList();
    const QString setName = fields.value(0, param.toString());
    TComponentSet *set = LoadComponentSet(setName);
    if (!set)
        throw VelmoraError(
            TranslateOr("set_not_found", "The component set %s was not found.", {setName}));
    freeCellEditor();
    if (Root())
        dropWidgets(Root());
    // SelectInstance would otherwise use the address of an instance of the old form as the
    // previous selection.
    Selected = nullptr;
    Doc.FileSystem = FileSystem;
    Doc.SetComponentSet(set, setName);
    ApplyComponentSet(set);
    // Sets that write beside the form have no folder. Otherwise the second field decides, and
    // "out/" is used when only the name was given.
    SetOutputFolder(IsSameDirSet(set)   ? QString()
                    : fields.size() > 1 ? fields[1]
                                        : QStringLiteral("out/"));
    // Cleared before FileName changes, since the marks belong to the files generated under the old
    // name.
    if (Syntax)
        ClearGeneratedMarks(Doc, Syntax);
    FileName = fileName;
    Doc.FileName = fileName;
    if (Syntax && onLocalDisk())
        Syntax->AddForm(Root(), GetVariables(), FileName, Doc.OutputFolder);
    SetModified(false);
}

void TVisualEditorFrame::LoadFromFile(const QString &fileName)
{
    loadForm(fileName, [&] { ReadFormFile(Doc, fileName); });
    // Set after the load, because building the page may mark it as modified. What the set lacks
    // and the values it refused are told last, when the form is already on the page.
    SetModified(false);
    if (!Doc.MissingReport.isEmpty() || !Doc.Problems.isEmpty())
        Dialogs::Inform((QStringList{Doc.MissingReport} + Doc.Problems).join(u'\n').trimmed());
}

// Writes the form as text without committing the open cell editor, as the call should not change
// what the user is doing. The last good text is kept in m_recoveryText.
QByteArray TVisualEditorFrame::RecoveryText() const
{
    try {
        m_recoveryText = FormFileText(Doc);
    } catch (const VelmoraError &) {
        // A value the file cannot hold yet: the copy keeps the last form that could be written.
    }
    return m_recoveryText;
}

void TVisualEditorFrame::RestoreRecoveryText(const QString &fileName, const QByteArray &text)
{
    loadForm(fileName, [&] { ReadFormText(Doc, text, fileName); });
    // The restored text need not match the file on disk, so the page counts as modified until it
    // is saved.
    SetModified(true);
}

// Shared by loading a file and restoring a recovery copy; Read fills the document from either. The
// editor and the widgets go first, because a successful read replaces the instances they point to.
void TVisualEditorFrame::loadForm(const QString &fileName, const std::function<void()> &read)
{
    Doc.FileSystem = FileSystem;
    freeCellEditor();
    TVisualInstance *oldRoot = Root();
    if (oldRoot)
        dropWidgets(oldRoot);
    try {
        read();
    } catch (...) {
        // The form stays as it was, and so does the canvas.
        if (Root() == oldRoot && oldRoot)
            buildWidgets(oldRoot);
        throw;
    }
    Selected = nullptr;
    TComponentSet *set = Doc.Set();
    FileName = fileName;
    Doc.FileName = fileName;
    ApplyComponentSet(set);
    if (TVisualInstance *root = Root()) {
        m_filling = true;
        CbxRoot->setCurrentIndex(int(RootItems.indexOf(root->Component)));
        buildNodes(root, nullptr);
        m_filling = false;
        buildWidgets(root);
        // Pictures and alignment are not known from the stored values alone, so every instance is
        // refreshed once its widget exists to show the result.
        std::function<void(TVisualInstance *)> refresh = [&](TVisualInstance *i) {
            RefreshInstanceDisplay(i);
            for (TVisualInstance *c : std::as_const(i->Children))
                refresh(c);
        };
        refresh(root);
        SelectInstance(root);
    }
    EdtUrlOut->setText(Doc.OutputFolder);
    // Makes the next UpdateMarks lay the whole form out once.
    LayoutDone = false;
    if (Syntax && onLocalDisk())
        Syntax->AddForm(Root(), GetVariables(), FileName, Doc.OutputFolder);
}

void TVisualEditorFrame::SetOutputFolder(const QString &text)
{
    Doc.OutputFolder = text;
    EdtUrlOut->setText(text);
}

// Marks of the files made under the old name are cleared before the document gets the new one;
// Save then writes everything under that name.
void TVisualEditorFrame::SaveToFile(const QString &fileName)
{
    if (Syntax)
        ClearGeneratedMarks(Doc, Syntax);
    FileName = fileName;
    Doc.FileName = fileName;
    Save();
}

// An open event view is closed and the cell committed first, so that both files hold what is on
// screen. The form is written before the generated files, and the modified mark goes last: an
// error on the way leaves it set.
void TVisualEditorFrame::Save()
{
    if (auto *row = qobject_cast<TEventRowEditor *>(CellEditor); row && row->EventView->isVisible())
        row->EventView->close();
    auto *cell = qobject_cast<TCellEditor *>(CellEditor);
    // A menu cell has no text of its own to commit; the menu editor stores its items itself.
    if (!cell || !cell->IsMenuEditor())
        CommitCellEditor();
    Doc.FileSystem = FileSystem;
    Doc.FileName = FileName;
    WriteFormFile(Doc, FileName);
    WriteGeneratedFiles(Doc);
    if (Syntax && onLocalDisk())
        Syntax->AddForm(Root(), GetVariables(), FileName, Doc.OutputFolder);
    SetModified(false);
}

QString TVisualEditorFrame::GetBrowserFileName() { return ::GetBrowserFileName(Doc); }

// Runs or compiles the first generated file with the page type of its extension. That page has no
// owner and is never shown: the pointer frees it at the end.
void TVisualEditorFrame::runGenerated(bool run)
{
    TNameValueTable files;
    GenerateForm(Doc, &files, nullptr);
    if (files.IsEmpty())
        return;
    const QString name = GeneratedFileNames(Doc, files, false).value(0);
    std::unique_ptr<TEditorBaseFrame> page(CreatePage(ExtractFileExt(name), nullptr));
    page->SetFileSystem(FileSystem->AddRef());
    page->NewFile(name, 0);
    page->LoadFromFile(name);
    if (run)
        page->Run();
    else
        page->Compile();
}

// The set's "compileas" value picks the way: "c++" runs make for the target all, "java" does
// nothing here, and any other value compiles the generated file through its own page.
void TVisualEditorFrame::Compile()
{
    if (!onLocalDisk())
        return;
    const QString how = GetSetValue(CurrentSet()->Data(), QStringLiteral("compileas"));
    if (how == QLatin1String("c++"))
        RunMake(FileName, QStringLiteral("all"), FileSystem, false);
    else if (how != QLatin1String("java"))
        runGenerated(false);
}

void TVisualEditorFrame::Run()
{
    if (!onLocalDisk())
        return;
    const QString how = GetSetValue(CurrentSet()->Data(), QStringLiteral("runas"));
    if (how == QLatin1String("c++")) {
        RunCppProgram(FileName, FindMakefileFolder(FileName, FileSystem), FileSystem);
    } else if (how == QLatin1String("java")) {
        // Cuts the file name off and leaves the separator: "/w/a.vform" gives "/w/", and the
        // program beside it is "/w/a.java".
        const QString folder = FileName.left(FileName.size() - ExtractFileName(FileName).size());
        RunJavaProgram(folder + FormBaseName(FileName) + QStringLiteral(".java"),
                       GenerateForm(Doc, nullptr, nullptr));
    } else {
        runGenerated(true);
    }
}

void TVisualEditorFrame::UpdateMarks()
{
    TEditorBaseFrame::UpdateMarks();
    if (isVisible())
        drawHandles();
    // The full layout is put off until the page is first refreshed after a load, then done once.
    if (!LayoutDone && Root()) {
        Root()->RelayoutAll();
        LayoutDone = true;
    }
}

// Asks the container to paint again where the selection's handles are. m_handlesOn remembers the
// last container, which is repainted when the selection has moved elsewhere, so its old handles
// vanish.
void TVisualEditorFrame::drawHandles()
{
    if (!Selected)
        return;
    QWidget *on = Selected->Parent ? static_cast<QWidget *>(ControlOf(Selected->Parent)) : PnlDraw;
    if (m_handlesOn && m_handlesOn != on)
        m_handlesOn->update();
    m_handlesOn = on;
    // Only the band the handles occupy: a whole form of controls need not paint again.
    if (TDesignControl *w = ControlOf(Selected); on && w)
        on->update(QRegion(w->geometry().adjusted(-5, -5, 5, 5))
                   - QRegion(w->geometry().adjusted(1, 1, -1, -1)));
}

// Designer breakpoints are kept as an instance, an event and a line of its code. The form is
// generated to find where that code lands; a breakpoint whose place isn't found is not sent.
void TVisualEditorFrame::SendBreakpoints(TBreakpointSink *debugger, int)
{
    if (m_pageList.isEmpty() || Breakpoints.isEmpty())
        return;
    TNameValueTable files;
    TEventPositions positions;
    const QString text = GenerateForm(Doc, &files, &positions);
    for (const TDesignerBreakpoint &b : std::as_const(Breakpoints)) {
        const TEventLocation loc = LocateEventCode(Doc, b.Instance, b.Event(), b.Line(), text,
                                                   files, positions);
        if (loc.Found)
            debugger->AddBreakpoint(loc.FileName, loc.Line, loc.FileText);
    }
}

// --- Instances -------------------------------------------------------------------------

TVisualInstance *TVisualEditorFrame::AddInstance(TVisualComponent *component,
                                                 TVisualInstance *container, int x, int y)
{
    auto *instance = new TVisualInstance(component);
    instance->Control->Left = snap(x);
    instance->Control->Top = snap(y);
    instance->SetParent(container);
    m_filling = true;
    buildNodes(instance, NodeOf(container));
    m_filling = false;
    buildWidgets(instance);
    if (ControlOf(container))
        for (qsizetype i = container->Children.size() - 1; i >= 0; --i)
            if (TDesignControl *w = ControlOf(container->Children[i]))
                w->raise();
    // One choice from the palette places one component; the next press selects again.
    SelectPaletteCell(0);
    SelectInstance(instance);
    instance->StoreGeometry();
    // SelectInstance opened the cell editor before the geometry was stored, so its text is read
    // again.
    if (auto *cell = qobject_cast<TCellEditor *>(CellEditor))
        cell->SetValue(instance->GetProperty(cell->Property->Name));
    dgProps->viewport()->update();
    SetModified(true);
    return instance;
}

// Brings the parts of the display that depend on files or on the container up to date: the picture
// of a custom control and the alignments.
void TVisualEditorFrame::RefreshInstanceDisplay(TVisualInstance *instance)
{
    for (const TVisualProperty *p : instance->Component->Properties) {
        if (p->OnChange == ckSetRelativeUrl && instance->Component->DisplayControl == dcCustom) {
            const QString value = instance->GetProperty(p->Name);
            // The picture's address is taken relative to the output folder, and that folder
            // relative to the form's own, because the generated page will look for it from there.
            const QString folder = ResolvePath(
                FileName.left(FileName.size() - ExtractFileName(FileName).size()), Doc.OutputFolder,
                nullptr);
            const QString file = ResolvePath(folder, value, nullptr);
            QString picture;
            if (!value.isEmpty() && FileSystem && FileSystem->Exists(file)) {
                try {
                    // Through the file system: a remote form's pictures are remote too.
                    auto stream = FileSystem->OpenFile(file, 0);
                    QByteArray bytes;
                    char buf[8192];
                    for (qint64 n; (n = stream->Read(buf, sizeof buf)) > 0;)
                        bytes.append(buf, n);
                    QPixmap pic;
                    if (pic.loadFromData(bytes)) {
                        dataIcons()->Pictures.insert(file, pic);
                        picture = file;
                    }
                } catch (const VelmoraError &) {
                }
            }
            instance->Control->Picture = picture;
            instance->Control->NotifyChanged();
        } else if (p->OnChange == ckSetVAlign || p->OnChange == ckSetHAlign) {
            instance->ApplyVAlign();
            instance->ApplyHAlign();
        }
    }
}

// The single way to change the selection, since tree, grid, help button, handles and rulers must
// follow it. Null is ignored, so the old selection then stays.
void TVisualEditorFrame::SelectInstance(TVisualInstance *instance)
{
    if (!instance)
        return;
    // Must come before Selected changes: the commit writes the editor's value into the selected
    // instance.
    if (CellEditor)
        CommitCellEditor();
    TVisualInstance *previous = Selected;
    Selected = instance;
    if (QTreeWidgetItem *node = NodeOf(instance); node && TVComps->currentItem() != node) {
        m_filling = true;
        TVComps->setCurrentItem(node);
        m_filling = false;
    }
    fillGrid();
    BtnHelpComp->setEnabled(!instance->Component->HelpUrl.isEmpty());
    // The old container still shows handles around the previous selection and has to paint without
    // them.
    if (previous && previous != instance) {
        QWidget *pc = previous->Parent ? static_cast<QWidget *>(ControlOf(previous->Parent))
                                       : PnlDraw;
        if (pc)
            pc->update();
    }
    drawHandles();
    ShpTop->update();
    ShpLeft->update();
}

// --- Grid ------------------------------------------------------------------------------

TVisualProperty *TVisualEditorFrame::currentProperty() const
{
    if (!Selected || m_gridTab != 0 || m_gridRow < 1
        || m_gridRow > Selected->Component->PropertyCount())
        return nullptr;
    return Selected->Component->Properties[m_gridRow - 1];
}

// Sizes the grid for the selection and opens the editor on the current row. It drops an open
// property editor without storing its value, so callers commit first.
void TVisualEditorFrame::fillGrid()
{
    freeCellEditor();
    if (!Selected)
        return;
    const int count = m_gridTab == 0 ? Selected->Component->PropertyCount()
                                     : Selected->Component->EventCount();
    m_filling = true;
    dgProps->setRowCount(count + 1);
    if (!dgProps->item(0, 0)) {
        dgProps->setItem(0, 0, new QTableWidgetItem(Translate(QStringLiteral("name"))));
        dgProps->setItem(0, 1, new QTableWidgetItem(Translate(QStringLiteral("value"))));
    }
    // Keeps the row across selections when it exists. Row 9 on a component with 5 properties
    // becomes 1; on one with none it becomes 0, and it returns to 1 at the next that has some.
    if (m_gridRow > count)
        m_gridRow = count > 0 ? 1 : 0;
    if (m_gridRow < 1 && count > 0)
        m_gridRow = 1;
    if (m_gridRow >= 1)
        dgProps->setCurrentCell(m_gridRow, 1);
    m_filling = false;
    dgProps->viewport()->update();
    rebuildCellEditor();
}

void TVisualEditorFrame::RepaintGrid() { dgProps->viewport()->update(); }

void TVisualEditorFrame::SelectGridTab(int tab)
{
    CommitCellEditor();
    m_gridTab = tab;
    if (TbProps->currentIndex() != tab) {
        m_filling = true;
        TbProps->setCurrentIndex(tab);
        m_filling = false;
    }
    m_gridRow = 1;
    fillGrid();
}

void TVisualEditorFrame::SelectGridRow(int row)
{
    // A click on the row being edited leaves its editor as it is, so the typed text and the cursor
    // stay.
    if (row == m_gridRow && CellEditor)
        return;
    CommitCellEditor();
    m_gridRow = row;
    if (dgProps->currentRow() != row) {
        m_filling = true;
        dgProps->setCurrentCell(row, 1);
        m_filling = false;
    }
    rebuildCellEditor();
}

// Closes the editor over the grid. Event code is committed here, but a property's typed value is
// not: for that, CommitCellEditor has to run before.
void TVisualEditorFrame::freeCellEditor(bool now)
{
    if (!CellEditor)
        return;
    QWidget *old = CellEditor;
    // Cleared first, so that code reached from the commit below doesn't find an editor that is on
    // its way out.
    CellEditor = nullptr;
    if (auto *row = qobject_cast<TEventRowEditor *>(old)) {
        // Committed now: the instance may go before the editor does.
        row->EventView->Commit();
        row->EventView->Detach();
    }
    old->hide();
    if (now)
        delete old;
    else
        old->deleteLater(); // it may be a button's own click that ends here
}

void TVisualEditorFrame::rebuildCellEditor()
{
    freeCellEditor();
    if (!Selected || m_gridRow < 1)
        return;
    CurrentIndex = m_gridRow - 1;
    if (m_gridTab == 0) {
        TVisualProperty *prop = currentProperty();
        if (!prop)
            return;
        TVisualInstance *instance = Selected;
        TCellContext ctx;
        ctx.Touched = [this] { SetModified(true); };
        // The instance and property are captured, so a value applied at once goes to the instance
        // the editor was opened for. This path refreshes the display itself, as it bypasses
        // CommitCellEditor.
        ctx.ApplyNow = [this, instance, prop](const QString &value) {
            instance->SetProperty(prop->Name, value);
            RefreshInstanceDisplay(instance);
            SetModified(true);
            RepaintGrid();
        };
        ctx.EditMenu = [this](const TVisualProperty *p) { editMenu(p); };
        auto *editor = new TCellEditor(prop, instance->GetProperty(prop->Name), ctx,
                                       dgProps->viewport());
        CellEditor = editor;
        placeCellEditor();
        editor->show();
        editor->FocusText();
    } else {
        if (CurrentIndex >= Selected->Component->EventCount())
            return;
        auto *editor = CreateEventRowEditor(
            this, Root(), Selected, [this] { deleteEventCode(); }, CurrentIndex);
        editor->setParent(dgProps->viewport());
        CellEditor = editor;
        placeCellEditor();
        editor->show();
    }
}

// Puts the editor over its cell in viewport coordinates. An event's button is 50 pixels wide at
// the right end; a property's editor fills the cell within a small margin, and a check box or
// combo box is not stretched past its natural height.
void TVisualEditorFrame::placeCellEditor()
{
    if (!CellEditor || m_gridRow < 1)
        return;
    const QRect cell = dgProps->visualRect(dgProps->model()->index(m_gridRow, 1));
    if (m_gridTab == 1) {
        CellEditor->setGeometry(cell.right() - 50, cell.top() + 1, 50, cell.height() - 3);
        return;
    }
    QRect r = cell.adjusted(1, 1, -1, -2);
    auto *editor = qobject_cast<TCellEditor *>(CellEditor);
    if (editor && (editor->Check() || editor->Combo()))
        r.setHeight(qMin(r.height(), CellEditor->sizeHint().height()));
    CellEditor->setGeometry(r);
}

// Stores the open editor's value in the selection. Focus changes and selections call it often, so
// an equal value returns early and doesn't mark the form as modified.
void TVisualEditorFrame::CommitCellEditor()
{
    if (auto *row = qobject_cast<TEventRowEditor *>(CellEditor)) {
        row->EventView->Commit();
        return;
    }
    auto *editor = qobject_cast<TCellEditor *>(CellEditor);
    if (!editor || !Selected || editor->IsMenuEditor())
        return;
    const QString name = editor->Property->Name;
    const QString value = editor->Value();
    if (value == Selected->GetProperty(name))
        return;
    const bool ok = Selected->SetProperty(name, value);
    // A refused value is put back to the stored one before the message appears. A false result
    // without an error text is handled as a normal change.
    if (!ok && !Selected->LastError.isEmpty()) {
        editor->SetValue(Selected->GetProperty(name));
        Dialogs::Inform(Selected->LastError);
        return;
    }
    RefreshInstanceDisplay(Selected);
    // Setting one property may change the place or size, for instance through an alignment, and
    // this writes the result back to the geometry properties.
    Selected->StoreGeometry();
    if (QTreeWidgetItem *node = NodeOf(Selected))
        node->setText(0, nodeText(Selected));
    SetModified(true);
    RepaintGrid();
}

void TVisualEditorFrame::deleteEventCode()
{
    if (!Selected || CurrentIndex >= Selected->Component->EventCount())
        return;
    const QString event = Selected->Component->Events[CurrentIndex]->Name;
    if (Dialogs::Ask(TranslateFmt(QStringLiteral("ask_delete_event"), {event}),
                     QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::No)
        return;
    // The code editor of the event may still hold the deleted text. It is emptied together with
    // its marks, or the next commit would write the old code and breakpoints back.
    auto *row = qobject_cast<TEventRowEditor *>(CellEditor);
    if (row && row->EventView->EventPage && row->EventView->EventPage->Editor) {
        TCodeEditor *editor = row->EventView->EventPage->Editor;
        for (const TGutterMark &m : editor->marks())
            editor->removeMark(m.id);
        editor->clear();
    }
    Selected->SetEventCode(event, QString());
    RemoveBreakpoints(Selected, event);
    if (row)
        row->EventView->OpenBreakpoints.clear();
    SetModified(true);
    RepaintGrid();
}

// Opens the menu editor on a property of the selection. Page, Property and FormSet are set before
// SetClasses, which looks the class names up in that set; the items are loaded when the dialog
// shows.
void TVisualEditorFrame::editMenu(const TVisualProperty *property)
{
    if (!Selected)
        return;
    TMenuEditorForm form(this);
    form.Folder = FileName.left(FileName.size() - ExtractFileName(FileName).size());
    form.FileSystem = FileSystem;
    form.SetIsPopup(property->PropType == ptPopupMenu);
    form.Page = this;
    form.Property = property->Name;
    form.FormSet = CurrentSet();
    form.SetClasses(property->Classes);
    ExecModal(&form);
}

// --- Breakpoints -----------------------------------------------------------------------

void TVisualEditorFrame::RemoveBreakpoints(TVisualInstance *instance, const QString &event,
                                           bool subtree)
{
    QSet<const TVisualInstance *> gone{instance};
    if (subtree) {
        // Collects addresses first and filters the list once, so the instances must still exist
        // when this is called.
        std::function<void(const TVisualInstance *)> walk = [&](const TVisualInstance *i) {
            gone.insert(i);
            for (const TVisualInstance *c : i->Children)
                walk(c);
            for (const auto &[name, items] : i->SubObjects)
                for (const TVisualInstance *item : items)
                    walk(item);
        };
        walk(instance);
    }
    Breakpoints.removeIf([&](const TDesignerBreakpoint &b) {
        return gone.contains(b.Instance) && (event.isEmpty() || b.Event() == event);
    });
}

// Moves the breakpoints of one instance and not of its children; the menu editor calls it for each
// item as it copies a tree.
void TVisualEditorFrame::MoveBreakpoints(TVisualInstance *from, TVisualInstance *to)
{
    for (TDesignerBreakpoint &b : Breakpoints)
        if (b.Instance == from)
            b.Instance = to;
}

// --- Mouse -----------------------------------------------------------------------------

void TVisualEditorFrame::CanvasMouseDown(TVisualInstance *instance, Qt::MouseButton button, int x,
                                         int y, const QPoint &globalPos)
{
    if (button == Qt::RightButton) {
        if (instance != Selected)
            SelectInstance(instance);
        PrepareMenu();
        // A caller without a screen position gets the selection and the prepared menu, but no
        // popup.
        if (!globalPos.isNull())
            Popup->popup(globalPos);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    if (m_paletteCell > 0) {
        TVisualComponent *c = PaletteItems[m_paletteCell];
        const QString allowed = instance->Component->AllowedChildren;
        // An empty list permits any component. With "A|B" a C is refused by type, while a
        // component that takes no children at all is refused with the other message.
        const bool listed = allowed.isEmpty() || allowed.split(QLatin1Char('|')).contains(c->Name);
        if (instance->Component->AllowChildren && listed) {
            AddInstance(c, instance, x, y);
        } else {
            if (listed)
                Dialogs::Inform(TranslateFmt(QStringLiteral("component_nchildren"),
                                             {instance->Component->Name}));
            else
                Dialogs::Inform(TranslateFmt(
                    QStringLiteral("component_nchildren_type"),
                    {instance->Component->Name, c->Name,
                     QString(allowed).replace(QLatin1Char('|'), QStringLiteral(", "))}));
            return;
        }
    } else {
        // A press on a tab header shows that page.
        TCanvasControl &c = *instance->Control;
        if (instance->IsTabs() && y < c.TabHeight) {
            const QList<QRect> heads = tabRects(
                c, QFontMetrics(QtFontFromText(c.FontText, PnlDraw->font())));
            for (int i = 0; i < heads.size(); ++i)
                if (heads[i].contains(x, y) && i != c.TabIndex) {
                    c.TabIndex = i;
                    instance->TabChanged(false);
                    SetModified(true);
                }
        }
        SelectInstance(instance);
    }
    // The snapped press point is where drags are measured from, and it is also the place where
    // mnuPasteClick puts a pasted control.
    DragX = snap(x);
    DragY = snap(y);
    const TCanvasControl &c = *instance->Control;
    const TVisualComponent *sc = Selected ? Selected->Component : instance->Component;
    // The modes are 0 move, 1 top, 2 right, 3 bottom and 4 left edge, each edge being a band about
    // 5 pixels deep. The first match wins: on a control 200 wide and 80 high, a press at 197, 78
    // stretches the right edge if the width may change.
    if (y >= 0 && y <= 5 && sc->CanStretchH)
        DragMode = 1;
    else if (x >= c.Width - 5 && sc->CanStretchW)
        DragMode = 2;
    else if (y >= c.Height - 5 && sc->CanStretchH)
        DragMode = 3;
    else if (x >= 0 && x <= 5 && sc->CanStretchW)
        DragMode = 4;
    else
        DragMode = 0;
    ShpTop->update();
    ShpLeft->update();
}

void TVisualEditorFrame::CanvasMouseMove(TVisualInstance *instance, Qt::MouseButtons buttons, int x,
                                         int y)
{
    TVisualInstance *s = instance;
    // A page fills its tab strip, so a drag that begins on the page is taken as a drag of the
    // strip.
    if (s->Parent && s->Parent->IsTabs())
        s = s->Parent;
    if (buttons & Qt::LeftButton) {
        // No press is active at -1. A move that is still on the snapped press point does nothing,
        // so a plain click there doesn't modify the form.
        if (DragMode < 0 || (x == DragX && y == DragY) || !Selected)
            return;
        if (Selected->Parent && Selected->Parent->IsTabs() && Selected->Parent == s)
            SelectInstance(Selected->Parent);
        if (s != Selected)
            return;
        const bool isRoot = s == Root();
        // The form itself stays at its place and can be stretched only to the right and downward.
        if (isRoot && DragMode != 2 && DragMode != 3)
            return;
        SetModified(true);
        x = snap(x);
        y = snap(y);
        TCanvasControl &c = *s->Control;
        switch (DragMode) {
        // Positions are relative to the widget, which moves along. Pressed at 12 the start is 10;
        // at 24 the point snaps to 20 and Left grows by 10. The widget then lies 10 further, the
        // same pointer reads 14, snaps to 10 and adds nothing.
        case 0:
            if (!s->HasVAlign())
                c.Top += y - DragY;
            if (!s->HasHAlign())
                c.Left += x - DragX;
            break;
        case 1:
            // Top and Height change by opposite amounts, so the bottom edge stays put: with a
            // start of 0 and the pointer at -10, Top falls by 15 and Height grows by 15. Mode 4
            // does the same with Left and Width.
            c.Top += y - DragY - 5;
            c.Height -= y - DragY - 5;
            break;
        case 2:
            c.Width = x + 10;
            break;
        case 3:
            c.Height = y + 10 + (s->IsTabs() ? c.TabHeight : 0);
            break;
        case 4:
            c.Left += x - DragX - 5;
            c.Width -= x - DragX - 5;
            break;
        default:
            break;
        }
        // The drag changes only the control's data; this copies it to the properties, from which
        // the form is saved and the grid below is read.
        s->StoreGeometry();
        if (s->IsTabs())
            s->RelayoutAll();
        c.NotifyChanged();
        if (m_gridTab == 0)
            if (TVisualProperty *p = currentProperty()) {
                // When the row being edited is a place, size or alignment, its editor is filled
                // anew during the drag. Otherwise it would hold the old value, and the next commit
                // would undo the move.
                switch (p->OnChange) {
                case ckSetWidth:
                case ckSetHeight:
                case ckSetLeft:
                case ckSetTop:
                case ckSetVAlign:
                case ckSetHAlign:
                    if (auto *cell = qobject_cast<TCellEditor *>(CellEditor))
                        cell->SetValue(s->GetProperty(p->Name));
                    s->ApplyVAlign();
                    s->ApplyHAlign();
                    break;
                default:
                    break;
                }
            }
        if (s->Parent && s->Parent->IsPanel())
            if (TDesignControl *pw = ControlOf(s->Parent))
                pw->update();
        ShpTop->update();
        ShpLeft->update();
        return;
    }
    if (buttons != Qt::NoButton || !Selected)
        return;
    TDesignControl *w = ControlOf(s);
    if (!w)
        return;
    const int h = s->Control->Height, wd = s->Control->Width;
    // The cursor shows the same 5 pixel bands that start a stretch on a press.
    if (((y >= 0 && y <= 5) || y >= h - 5) && Selected->Component->CanStretchH)
        w->setCursor(Qt::SplitVCursor);
    else if (((x >= 0 && x <= 5) || x >= wd - 5) && Selected->Component->CanStretchW)
        w->setCursor(Qt::SplitHCursor);
    else
        w->unsetCursor();
}

void TVisualEditorFrame::CanvasMouseUp()
{
    // With -1 further moves are ignored until the next press sets a mode.
    DragMode = -1;
    ShpTop->update();
    ShpLeft->update();
}

// --- Scrolling -------------------------------------------------------------------------

// The usual range reaches 3000 pixels past the view; a larger form is reachable to its far
// edges too.
void TVisualEditorFrame::updateScrollRange()
{
    const TVisualInstance *root = Root();
    if (!root)
        return;
    const TCanvasControl &c = *root->Control;
    // A form 4000 wide at 0 in a view of 800 gives 3225: its whole width less the view, plus 25 to
    // spare. A smaller form keeps the usual 3000.
    ScrX->setMaximum(qMax(3000, c.Left + c.Width + 25 - PnlCenter->width()));
    ScrY->setMaximum(qMax(3000, c.Top + c.Height + 25 - PnlCenter->height()));
}

void TVisualEditorFrame::updateScroll()
{
    // The panel moves left and up by the scroll value and grows by as much, so its right and
    // bottom edges stay at the edges of the view: scrolled by 100, it starts at -100 and is 100
    // wider.
    PnlDraw->setGeometry(-ScrX->value(), -ScrY->value(), PnlComps->width() + ScrX->value(),
                         PnlComps->height() + ScrY->value());
    ShpTop->update();
    ShpLeft->update();
}

void TVisualEditorFrame::resizeEvent(QResizeEvent *event)
{
    TEditorBaseFrame::resizeEvent(event);
    if (!m_ready)
        return;
    // The right side gets 230 pixels at each resize and the canvas the rest, so a divider moved by
    // hand returns to this place.
    Spl->setSizes({qMax(100, width() - 230), 230});
}

void TVisualEditorFrame::wheelEvent(QWheelEvent *event)
{
    // Wheel turns above the canvas, over the palette, do not scroll it. One usual notch gives 120,
    // which moves the view by 120 pixels.
    const QPoint p = PnlComps->mapFromGlobal(event->globalPosition().toPoint());
    if (p.y() >= 0)
        ScrY->setValue(ScrY->value() - event->angleDelta().y());
}

// Handles events of three plain widgets: the size of the canvas view, the size of the grid and the
// painting of PnlDraw. Each event is still passed on afterwards.
bool TVisualEditorFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_ready)
        return TEditorBaseFrame::eventFilter(watched, event);
    if (watched == PnlCenter && event->type() == QEvent::Resize) {
        updateScrollRange();
        updateScroll();
    }
    if (watched == dgProps->viewport() && event->type() == QEvent::Resize) {
        // The name column is a little narrower than half: a grid 430 wide gives 200 and 230.
        // Neither column falls under 40.
        const int half = dgProps->viewport()->width() / 2 - 15;
        dgProps->setColumnWidth(0, qMax(40, half));
        dgProps->setColumnWidth(1, qMax(40, dgProps->viewport()->width() - qMax(40, half)));
        placeCellEditor();
    }
    // PnlDraw contains the form's widget, so the handles of a selected form are drawn here; those
    // of other controls are drawn by their container's paintEvent.
    if (watched == PnlDraw && event->type() == QEvent::Paint && Selected == Root() && Selected) {
        if (TDesignControl *w = ControlOf(Selected)) {
            QPainter p(PnlDraw);
            const QRect g = w->geometry();
            const int midX = g.left() + g.width() / 2 - 2, midY = g.top() + g.height() / 2 - 2;
            const int xs[] = {g.left() - 4, midX, g.left() + g.width()};
            const int ys[] = {g.top() - 4, midY, g.top() + g.height()};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    if (i != 1 || j != 1)
                        p.fillRect(xs[i], ys[j], 4, 4, Qt::black);
        }
    }
    return TEditorBaseFrame::eventFilter(watched, event);
}

// --- Popup menu ------------------------------------------------------------------------

namespace {
// Finds the tab strip a command is meant for: the selection itself, or its parent when a page is
// selected. A control deeper inside a page gives null.
TVisualInstance *tabContainer(TVisualInstance *selected)
{
    if (!selected)
        return nullptr;
    if (selected->IsTabs())
        return selected;
    if (selected->Parent && selected->Parent->IsTabs())
        return selected->Parent;
    return nullptr;
}
} // namespace

// Fits the popup to the selection and must run before each showing. The tab entries are rebuilt
// every time, one for each component the strip allows, as another strip may allow others.
void TVisualEditorFrame::PrepareMenu()
{
    mnuPaste->setEnabled(CopyBuffer() != nullptr);
    TVisualInstance *tabs = tabContainer(Selected);
    mnuAddTab->menuAction()->setVisible(tabs != nullptr);
    mnuSelectTab->setVisible(tabs != nullptr);
    mnuSep0->setVisible(tabs != nullptr);
    mnuAddTab->clear();
    if (tabs)
        for (const QString &name :
             tabs->Component->AllowedChildren.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            QAction *a = mnuAddTab->addAction(name);
            connect(a, &QAction::triggered, this,
                    [this, name] { Dialogs::Guard([&] { mnuAddTabClick(name); }); });
        }
}

void TVisualEditorFrame::mnuAddTabClick(const QString &component)
{
    TVisualInstance *tabs = tabContainer(Selected);
    TVisualComponent *c = CurrentSet() ? CurrentSet()->Find(component) : nullptr;
    if (tabs && c)
        AddInstance(c, tabs, 0, 0);
}

void TVisualEditorFrame::mnuSelectTabClick()
{
    if (TVisualInstance *tabs = tabContainer(Selected))
        SelectInstance(tabs);
}

// Removes an instance from every place that knows it and then frees it. The order keeps each step
// on live objects. The callers refuse the form itself, which has no parent to take the selection.
void TVisualEditorFrame::deleteInstance(TVisualInstance *instance)
{
    // If the buffer holds this very instance it gives it up here, or a later Clear would free it a
    // second time.
    if (CopyBuffer() == instance)
        copyBuffer().Give();
    RemoveBreakpoints(instance, QString(), true);
    TVisualInstance *parent = instance->Parent;
    // Moves the selection away first, which also commits the open cell while its instance still
    // exists.
    SelectInstance(parent);
    freeCellEditor();
    dropWidgets(instance);
    // Takes the whole subtree out of the map. Deleting the top node below frees its child nodes
    // too, so their entries would be left pointing at nothing.
    std::function<void(const TVisualInstance *)> forget = [&](const TVisualInstance *i) {
        m_nodes.remove(i);
        for (const TVisualInstance *c : i->Children)
            forget(c);
    };
    QTreeWidgetItem *node = NodeOf(instance);
    forget(instance);
    delete node;
    delete instance;
    if (parent)
        parent->Control->NotifyChanged();
    fillGrid();
    SetModified(true);
}

void TVisualEditorFrame::mnuDeleteClick()
{
    if (!Selected)
        return;
    if (Selected == Root()) {
        Dialogs::Inform(Translate(QStringLiteral("root_panel_ndeleted")));
        return;
    }
    if (Dialogs::Ask(TranslateFmt(QStringLiteral("ask_delete_object"), {Selected->DisplayName()}),
                     QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    deleteInstance(Selected);
}

void TVisualEditorFrame::mnuBringFrontClick() { restack(true); }

void TVisualEditorFrame::mnuSendBackClick() { restack(false); }

// The first child is in front: the model, the canvas and the tree change together.
void TVisualEditorFrame::restack(bool toFront)
{
    if (!Selected || Selected == Root())
        return;
    if (toFront)
        Selected->BringToFront();
    else
        Selected->SendToBack();
    if (TDesignControl *w = ControlOf(Selected))
        toFront ? w->raise() : w->lower();
    if (QTreeWidgetItem *node = NodeOf(Selected); node && node->parent()) {
        QTreeWidgetItem *parent = node->parent();
        // Taking the node out changes the tree's current item for a moment. Without m_filling that
        // would select another instance halfway through.
        m_filling = true;
        QTreeWidgetItem *taken = parent->takeChild(parent->indexOfChild(node));
        parent->insertChild(toFront ? 0 : parent->childCount(), taken);
        TVComps->setCurrentItem(node);
        m_filling = false;
    }
    SetModified(true);
}

// The buffer gets a clone, so later edits of the original don't change what will be pasted. The
// open cell is committed first, to have its value in the clone.
void TVisualEditorFrame::mnuCopyClick()
{
    if (!Selected || Selected == Root())
        return;
    CommitCellEditor();
    copyBuffer().Clear();
    copyBuffer().Instance = Selected->Clone().release();
    copyBuffer().FromCut = false;
    copyBuffer().Set = CurrentSet();
    // Keeps the set in use after this page closes, since the clone points to its components.
    RetainComponentSet(copyBuffer().Set);
}

void TVisualEditorFrame::mnuCutClick()
{
    if (!Selected || Selected == Root())
        return;
    mnuCopyClick();
    copyBuffer().FromCut = true;
    deleteInstance(Selected);
}

// Puts the buffer's instance into the selected container, at the point of the last press. The
// buffer is empty afterwards, so a second paste needs a new copy.
void TVisualEditorFrame::mnuPasteClick()
{
    TVisualInstance *buffer = CopyBuffer();
    if (!buffer || !Selected)
        return;
    bool ours = false;
    // Compares addresses and not names: a component of the same name from another set, or from the
    // same set read again, does not count as ours.
    for (int i = 1; CurrentSet() && i < CurrentSet()->Count(); ++i)
        ours = ours || CurrentSet()->At(i) == buffer->Component;
    if (!ours) {
        Dialogs::ShowError(Translate(QStringLiteral("paste_diff_comps")));
        return;
    }
    if (!Selected->Component->AllowChildren) {
        Dialogs::Inform(
            TranslateFmt(QStringLiteral("component_nchildren"), {Selected->Component->Name}));
        return;
    }
    TVisualInstance *container = Selected;
    copyBuffer().Give(); // pasted once; the page holds a use of the same set
    buffer->SetParent(container);
    // The clone carries the values of its original, so unique values are given out anew through
    // the whole subtree, before the tree shows any name.
    std::function<void(TVisualInstance *)> prepare = [&](TVisualInstance *i) {
        i->AssignUniqueValues();
        i->ApplyComponentDefaults();
        for (TVisualInstance *c : std::as_const(i->Children))
            prepare(c);
    };
    prepare(buffer);
    m_filling = true;
    buildNodes(buffer, NodeOf(container));
    m_filling = false;
    buildWidgets(buffer);
    std::function<void(TVisualInstance *)> refresh = [&](TVisualInstance *i) {
        RefreshInstanceDisplay(i);
        for (TVisualInstance *c : std::as_const(i->Children))
            refresh(c);
    };
    refresh(buffer);
    for (const TVisualProperty *p : buffer->Component->Properties) {
        // Properties of the HTML kinds need a unit: a last press at 35 stores "35px" there and
        // "35" in the others.
        const bool html = p->PropType == ptHtmlCoord || p->PropType == ptHtmlSize;
        const QString unit = html ? QStringLiteral("px") : QString();
        if (p->OnChange == ckSetLeft)
            buffer->SetProperty(p->Name, QString::number(DragX) + unit);
        else if (p->OnChange == ckSetTop)
            buffer->SetProperty(p->Name, QString::number(DragY) + unit);
        else if (p->OnChange == ckSetVAlign || p->OnChange == ckSetHAlign)
            buffer->SetProperty(p->Name, buffer->GetProperty(p->Name));
    }
    buffer->StoreGeometry();
    SelectInstance(buffer);
    SetModified(true);
}

// --- Preview and help ------------------------------------------------------------------

void TVisualEditorFrame::BtnViewClick()
{
    CommitCellEditor();
    if (!Root())
        return;
    TNameValueTable files;
    TEventPositions positions;
    const QString text = GenerateForm(Doc, &files, &positions);
    if (files.IsEmpty())
        return;
    const QStringList names = GeneratedFileNames(Doc, files, false);
    auto *temp = CreatePage(ExtractFileExt(names.value(0)), nullptr);
    // The temporary page only serves the view and must not be found as an open Java or C++ page.
    JavaPages().removeAll(temp);
    CppPages().removeAll(temp);
    auto *view = new TCodeViewForm(Workbench() ? Workbench()->Window() : this);
    view->ShowCode(text, temp);
    LastPreview = view;
    // Turns an offset in the generated text into the number of lines before it; a negative offset
    // counts as 0.
    auto linesBefore = [&](qsizetype pos) {
        return int(QStringView(text).left(qMax<qsizetype>(0, pos)).count(u'\n'));
    };
    for (const TDesignerBreakpoint &b : std::as_const(Breakpoints))
        for (const TEventPosition &e : std::as_const(positions)) {
            const QStringList f = e.Text.split(u':');
            if (e.Object == b.Instance && f.size() >= 3 && f[2] == b.Event()) {
                view->Editor->addMark(linesBefore(f[0].toLongLong() + 1) + b.Line(),
                                      Img::Breakpoint);
                break;
            }
        }
    if (TBaseSyntax *checker = CheckerForExtension(ExtractFileExt(names.value(0))))
        for (int i = 0; i < files.Count(); ++i)
            for (const TMark &m : checker->Marks())
                if (m.IsFor(names[i]))
                    view->Editor->addMark(linesBefore(files.At(i).Name.toLongLong()) + m.Line,
                                          m.Kind == 2 ? Img::Error : Img::Warning);
}

void TVisualEditorFrame::BtnHelpCompClick()
{
    if (!Selected || Selected->Component->HelpUrl.isEmpty())
        return;
    const QString url = Selected->Component->HelpUrl;
    TWorkbench *wb = Workbench();
    // Without a workbench, or when the browser doesn't start, the message names the browser
    // setting and the address that was to be opened.
    if (!wb || !wb->StartBrowser(url))
        Dialogs::ShowError(TranslateFmt(
            QStringLiteral("navigator_nfound"),
            {ReadSetting(QStringLiteral("default_navigator")) + QLatin1Char(' ') + url}));
}

// Connects the designer to code that knows nothing of it: a query about component sets, and the
// factory that makes a page for a form. Both must be registered before a form is opened.
void RegisterDesignerPage()
{
    SetSameDirSetQuery([](const QString &name) {
        TComponentSet *set = LoadComponentSet(name);
        // The answer is taken before the set is given back, as the release may free it. A set that
        // can't be loaded counts as false.
        const bool same = set && IsSameDirSet(set);
        if (set)
            ReleaseComponentSet(set);
        return same;
    });
    SetPageFactory(TPageKind::Form, [](QWidget *owner) -> TEditorBaseFrame * {
        return new TVisualEditorFrame(owner);
    });
}
