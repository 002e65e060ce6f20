// Program entry: global services first, then the image module and the main window.
#include "app/FormPrincipal.h"
#include "app/dmIcons.h"
#include "app/settings.h"
#include "app/translate.h"
#include "editors/codeeditor.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>
#include <clocale>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setApplicationDisplayName(QStringLiteral("The Velmora"));
    std::setlocale(LC_ALL, "");

    // A settings file naming a translation that is gone: show English rather than blanks.
    if (!InitSettings())
        LoadLanguage(QStringLiteral("en.ini"));

    CreateDataIcons();
    TCodeEditor::setImageProvider([](int index) { return dataIcons()->Icons16x16->Pixmap(index); });

    const QStringList files = app.arguments().mid(1);
    int result = 0;
    {
        TMainForm form(files);
        // Start-up benchmark: leave as soon as the window has been shown and painted.
        if (qEnvironmentVariableIsSet("VELMORA_QUIT_WHEN_SHOWN"))
            QTimer::singleShot(0, &app, [] { QApplication::quit(); });
        // Without a window manager "maximised" means nothing; start at the screen's size.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            form.resize(screen->availableGeometry().size());
        form.showMaximized();
        result = app.exec();
    }
    DestroyDataIcons();
    FinalizeSettings();
    return result;
}
