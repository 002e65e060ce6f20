// The designer page with a form of 200 controls: one drag step (press, move, release on a
// control, with the geometry stored and the canvas following) and one repaint of the whole
// page, each against the repaint of the page with an empty form. Also a new form's page
// while the palette pictures of its set are still to be drawn, against one made after them. Run
// with QT_QPA_PLATFORM=offscreen; the ratios matter, not the milliseconds.
#include "core/settings.h"
#include "designer/visualeditor.h"
#include "gui/dmIcons.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

namespace {
double msPer(int rounds, const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < rounds; ++i)
        work();
    return double(t.nsecsElapsed()) / 1e6 / rounds;
}

TVisualEditorFrame *makePage(int controls)
{
    auto *page = new TVisualEditorFrame;
    page->resize(1280, 900);
    page->NewFile(QDir::tempPath() + QStringLiteral("/bench.vform"), QStringLiteral("HTML Page"));
    TVisualInstance *root = page->Root();
    root->Control->Width = 1200;
    root->Control->Height = 800;
    root->Control->NotifyChanged();
    TVisualComponent *kinds[] = {page->CurrentSet()->Find(QStringLiteral("Button")),
                                 page->CurrentSet()->Find(QStringLiteral("Edit")),
                                 page->CurrentSet()->Find(QStringLiteral("Label")),
                                 page->CurrentSet()->Find(QStringLiteral("CheckBox"))};
    for (int i = 0; i < controls; ++i)
        page->AddInstance(kinds[i % 4], root, 10 + (i % 10) * 110, 10 + (i / 10) * 38);
    page->show();
    QApplication::processEvents();
    return page;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QApplication app(argc, argv);
    InitSettings();
    CreateDataIcons();
    RegisterDesignerPage();
    {
        TVisualEditorFrame *empty = makePage(0);
        TVisualEditorFrame *full = makePage(200);
        const double base = msPer(20, [&] { empty->grab(); });
        const double repaint = msPer(20, [&] { full->grab(); });
        TVisualInstance *target = full->Root()->Children[105];
        int step = 0;
        const double drag = msPer(200, [&] {
            // Out and back, so the control stays on the form.
            const int dx = (step++ % 2) ? -5 : 5;
            full->CanvasMouseDown(target, Qt::LeftButton, 20, 10);
            full->CanvasMouseMove(target, Qt::LeftButton, 20 + dx, 10);
            full->CanvasMouseUp();
            QApplication::processEvents();
        });
        std::printf("empty page repaint:      %8.3f ms (baseline)\n", base);
        std::printf("200-control repaint:     %8.3f ms  ratio %.2f\n", repaint, repaint / base);
        std::printf("200-control drag step:   %8.3f ms  ratio %.2f\n", drag, drag / base);
        delete full;
        delete empty;
    }
    {
        auto open = [] {
            QElapsedTimer t;
            t.start();
            auto *page = new TVisualEditorFrame;
            page->NewFile(QDir::tempPath() + QStringLiteral("/bench.vform"),
                          QStringLiteral("Java Swing"));
            const double ms = double(t.nsecsElapsed()) / 1e6;
            delete page;
            return ms;
        };
        const double cold = open();
        const double warm = open();
        std::printf("new page, palette drawn: %8.3f ms\n", cold);
        std::printf("new page, palette kept:  %8.3f ms  ratio %.2f\n", warm, cold / warm);
    }
    DestroyDataIcons();
    FinalizeSettings();
    return 0;
}
