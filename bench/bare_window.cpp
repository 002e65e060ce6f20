// Baseline for the start-up benchmark: a bare Qt program that shows an empty main window.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    if (qEnvironmentVariableIsSet("VELMORA_QUIT_WHEN_SHOWN"))
        QTimer::singleShot(0, &app, [] { QApplication::quit(); });
    w.showMaximized();
    return app.exec();
}
