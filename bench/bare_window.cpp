// Baseline for the start-up benchmark: a bare Qt program that shows an empty main window.
// With --text the window also shows a menu bar and a status line, so that it loads the fonts
// before it maps, as every window with text must.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    if (argc > 1 && QByteArray(argv[1]) == "--text") {
        for (const char *title : {"File", "Edit", "Run", "Help"})
            w.menuBar()->addMenu(QString::fromLatin1(title));
        w.statusBar()->showMessage(QStringLiteral("Ready"));
    }
    if (qEnvironmentVariableIsSet("VELMORA_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, [] { QApplication::quit(); });
    // As the IDE does: without a window manager "maximised" means nothing, and a window left
    // at its default size is too small for the measuring tool to take for a main window.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        w.resize(screen->availableGeometry().size());
    w.showMaximized();
    return app.exec();
}
