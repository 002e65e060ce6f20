// Event code in a code page of the generated language, the event row of the grid, and the
// preview of a form's generated code.
#pragma once
#include "designer/visualeditor.h"
#include "editors/editorbase.h"

#include <QDialog>
#include <functional>

class TCodeEditor;
class QPushButton;

// An instance's event bodies and their generated frame, for a code page in event mode.
class TInstanceEventSource : public TEventSource {
public:
    TInstanceEventSource(TFormDocument *doc, TVisualInstance *instance)
        : Doc(doc), Instance(instance)
    {
    }
    QString EventBody(const QString &eventName) const override;
    bool EventFrame(const QString &eventName, const QStringList &variables, QString &prefix,
                    QString &postfix) const override;
    TFormDocument *Doc;
    TVisualInstance *Instance;
};

class TEventViewForm : public QDialog {
    Q_OBJECT
public:
    explicit TEventViewForm(QWidget *parent = nullptr);
    ~TEventViewForm() override;

    void SetBreakpoints(TBreakpointList *list);
    void Embed(TVisualEditorFrame *designer, TEditorBaseFrame *page);
    void Commit();
    // Commits nothing more: the instance or the designer is about to go.
    void Detach();

    TEditorBaseFrame *EventPage = nullptr;
    TVisualEditorFrame *Designer = nullptr;
    TBreakpointList *DesignerBreakpoints = nullptr;
    TBreakpointList OpenBreakpoints;
    std::unique_ptr<TInstanceEventSource> Source;
    TVisualInstance *Instance() const { return Source ? Source->Instance : nullptr; }
    // Called when the Modified flag of the owner must rise (the designer, or the menu editor's
    // designer).
    std::function<void()> OnModified;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void closing();
};

// The event grid's current row: "X" deletes the event's code, "..." opens the event window.
class TEventRowEditor : public QWidget {
    Q_OBJECT
public:
    explicit TEventRowEditor(QWidget *parent);
    QPushButton *BtnDelete;
    QPushButton *BtnEdit;
    TEventViewForm *EventView;
};

// Builds the row editor for event EventIndex of Instance's component.
TEventRowEditor *CreateEventRowEditor(TVisualEditorFrame *designer, TVisualInstance *root,
                                      TVisualInstance *instance,
                                      std::function<void()> deleteHandler, int eventIndex);

// The generated code of a form; edits are not kept.
class TCodeViewForm : public QDialog {
    Q_OBJECT
public:
    explicit TCodeViewForm(QWidget *parent = nullptr);
    ~TCodeViewForm() override;
    void ShowCode(const QString &text, TEditorBaseFrame *tempPage);
    TCodeEditor *Editor;

private:
    TEditorBaseFrame *m_tempPage = nullptr;
};
