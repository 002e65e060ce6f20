// The editor page of ".vform" files: palette, canvas with rulers, object tree, property and
// event grid. It loads and saves the form, writes the generated code after every save, and
// compiles, runs and debugs the form through its set's "compileas" and "runas".
#pragma once
#include "designer/formfile.h"
#include "editors/editorbase.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class QComboBox;
class QIcon;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPushButton;
class QScrollBar;
class QSplitter;
class QTabBar;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class TCellEditor;
class TEventRowEditor;
class TMenuEditorForm;
class TVisualEditorFrame;

// A breakpoint in event code: "line:event" and the instance whose event it is.
struct TDesignerBreakpoint {
    QString Text;
    TVisualInstance *Instance = nullptr;
    int Line() const { return Text.section(QLatin1Char(':'), 0, 0).toInt(); }
    QString Event() const { return Text.section(QLatin1Char(':'), 1); }
};
using TBreakpointList = QList<TDesignerBreakpoint>;

// The control that shows one instance on the canvas, drawn after its display-control code.
class TDesignControl : public QWidget {
public:
    TDesignControl(TVisualEditorFrame *page, TVisualInstance *instance, QWidget *parent);
    TVisualInstance *Instance;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TVisualEditorFrame *m_page;
};

// A ruler beside or above the canvas.
class TRuler : public QWidget {
public:
    TRuler(TVisualEditorFrame *page, bool vertical, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TVisualEditorFrame *m_page;
    bool m_vertical;
};

class TVisualEditorFrame : public TEditorBaseFrame {
    Q_OBJECT
public:
    explicit TVisualEditorFrame(QWidget *parent = nullptr);
    ~TVisualEditorFrame() override;

    // Param: the component set's display name, or a list of it and the output folder.
    void NewFile(const QString &fileName, const QVariant &param) override;
    void LoadFromFile(const QString &fileName) override;
    void SaveToFile(const QString &fileName) override;
    void Save() override;
    void Compile() override;
    void Run() override;
    void UpdateMarks() override;
    void SendBreakpoints(TBreakpointSink *debugger, int lineOffset) override;
    QStringList GetVariables() override;
    QString GetBrowserFileName() override;
    // Recovery copies keep the form file's text.
    bool KeepsOwnRecoveryText() const override { return true; }
    QByteArray RecoveryText() const override;
    void RestoreRecoveryText(const QString &fileName, const QByteArray &text) override;

    void SetOutputFolder(const QString &text);
    void ApplyComponentSet(TComponentSet *set);
    TVisualInstance *AddInstance(TVisualComponent *component, TVisualInstance *container, int x,
                                 int y);
    void RefreshInstanceDisplay(TVisualInstance *instance);

    // Canvas mouse handlers; X and Y are relative to the control of Instance.
    void CanvasMouseDown(TVisualInstance *instance, Qt::MouseButton button, int x, int y,
                         const QPoint &globalPos = QPoint());
    void CanvasMouseMove(TVisualInstance *instance, Qt::MouseButtons buttons, int x, int y);
    void CanvasMouseUp();

    // Chooses a palette category and cell (0: the selection tool).
    void SelectCategory(int tab);
    void SelectPaletteCell(int cell);
    // Changes the form's root kind as the user would (the root list's index).
    void ChooseRoot(int index);
    void SelectInstance(TVisualInstance *instance);
    // The grid: tab 0 properties, 1 events; row 1.. is the property or event.
    void SelectGridTab(int tab);
    void SelectGridRow(int row);
    void CommitCellEditor();
    void PrepareMenu(); // what the popup shows, as on opening it

    // Popup menu commands.
    void mnuAddTabClick(const QString &component);
    void mnuSelectTabClick();
    void mnuDeleteClick();
    void mnuBringFrontClick();
    void mnuSendBackClick();
    void mnuCopyClick();
    void mnuCutClick();
    void mnuPasteClick();
    void BtnViewClick();
    void BtnHelpCompClick();

    // Removes the breakpoints of Instance's event (any event when Event is empty).
    void RemoveBreakpoints(TVisualInstance *instance, const QString &event = QString(),
                           bool subtree = false);
    // Points the breakpoints of From at To.
    void MoveBreakpoints(TVisualInstance *from, TVisualInstance *to);
    // Redraws the grid (the event marking).
    void RepaintGrid();
    TDesignControl *ControlOf(const TVisualInstance *instance) const;
    QTreeWidgetItem *NodeOf(const TVisualInstance *instance) const;

    TFormDocument Doc;
    TComponentSet *CurrentSet() const { return Doc.Set(); }
    TVisualInstance *Root() const { return Doc.Root.get(); }
    QList<TVisualComponent *> PaletteItems;
    QList<TVisualComponent *> RootItems;
    TVisualInstance *Selected = nullptr;
    int DragX = 0, DragY = 0;
    int DragMode = -1;
    QWidget *CellEditor = nullptr;
    int CurrentIndex = 0;
    TBreakpointList Breakpoints;
    bool LayoutDone = false;

    QSplitter *Spl;
    QTabBar *TbcCategory;
    QTableWidget *dgComps;
    QLabel *LblComp;
    TRuler *ShpTop;
    QWidget *PnlComps;
    TRuler *ShpLeft;
    QWidget *PnlCenter;
    QWidget *PnlDraw;
    QScrollBar *ScrX, *ScrY;
    QLabel *LblHierarch;
    QTreeWidget *TVComps;
    QTabBar *TbProps;
    QTableWidget *dgProps;
    QLabel *LblRoot;
    QComboBox *CbxRoot;
    QLabel *LblUrlOut;
    QLineEdit *EdtUrlOut;
    QPushButton *BtnView;
    QPushButton *BtnHelpComp;
    QMenu *Popup;
    QMenu *mnuAddTab;
    QAction *mnuSelectTab, *mnuSep0, *mnuDelete, *mnuBringFront, *mnuSendBack, *mnuCut, *mnuCopy,
        *mnuPaste;
    // The last code preview, for tests.
    QPointer<QWidget> LastPreview;

    // The shared copy buffer.
    static TVisualInstance *CopyBuffer();
    static bool CopyBufferFromCut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    friend class TRuler;
    void rootChange(bool byUser);
    // Reads a form with Read (which fills Doc) and shows it; the canvas stays when it raises.
    void loadForm(const QString &fileName, const std::function<void()> &read);
    void updateScrollRange();
    void restack(bool toFront);
    QIcon paletteIcon(TVisualComponent *component);
    void buildWidgets(TVisualInstance *instance);
    void dropWidgets(TVisualInstance *instance);
    void syncWidget(TVisualInstance *instance);
    void buildNodes(TVisualInstance *instance, QTreeWidgetItem *parentNode);
    QString nodeText(const TVisualInstance *instance) const;
    void fillGrid();
    void rebuildCellEditor();
    void placeCellEditor();
    void freeCellEditor(bool now = false);
    void deleteInstance(TVisualInstance *instance);
    void updateScroll();
    void drawHandles();
    void runGenerated(bool run);
    void editMenu(const TVisualProperty *property);
    void deleteEventCode();
    TVisualProperty *currentProperty() const;
    void joinPageLists();
    void leavePageLists();
    QHash<const TVisualInstance *, TDesignControl *> m_controls;
    QHash<const TVisualInstance *, QTreeWidgetItem *> m_nodes;
    int m_paletteCell = 0;
    int m_gridTab = 0;
    int m_gridRow = 1;
    bool m_filling = false;
    QString m_pageList; // "c++" or "java" while the page is in a page list
    QPointer<QWidget> m_handlesOn;
    bool m_ready = false; // every control exists
    mutable QByteArray m_recoveryText; // the last form text a recovery copy could take
};

// Makes ".vform" files open in the designer page.
void RegisterDesignerPage();
