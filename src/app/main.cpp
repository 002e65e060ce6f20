// Program entry: global services first, then the image module and the main window.
#include "app/FormPrincipal.h"
#include "addons/AddonsLanguage.h"
#include "gui/appstyle.h"
#include "gui/dmIcons.h"
#include "app/startup.h"
#include "core/filetypes.h"
#include "core/platform.h"
#include "core/settings.h"
#include "files/dmfiletree.h"
#include "gui/dialogs.h"
#include "core/translate.h"
#include "designer/generatecli.h"
#include "designer/visualeditor.h"
#include "toolchain/checkcli.h"
#include "toolchain/javacli.h"
#include "toolchain/makefilecli.h"
#include "toolchain/syntaxhighlighter.h"
#include "editors/codeeditor.h"
#include "editors/editorbase.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <clocale>
#include <cstdio>

// "velmora --check FILE...", "velmora --makefile FOLDER", "velmora --jar|--war FOLDER
// TARGET" and "velmora --generate FORM" work without a window, for scripts and CI.
static int runWithoutWindow(int argc, char **argv, bool &handled)
{
    const bool archive = argc >= 2
                         && (qstrcmp(argv[1], "--jar") == 0 || qstrcmp(argv[1], "--war") == 0);
    handled = archive
              || (argc >= 2
                  && (qstrcmp(argv[1], "--check") == 0 || qstrcmp(argv[1], "--makefile") == 0
                      || qstrcmp(argv[1], "--generate") == 0));
    if (!handled)
        return 0;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    std::setlocale(LC_ALL, "");
    StartUp();
    QTextStream out(stdout), err(stderr);
    if (!FileKindsError().isEmpty())
        err << FileKindsError() << "\n";
    if (!SettingsError().isEmpty())
        err << SettingsError() << "\n";
    const QStringList args = app.arguments().mid(2);
    int result = 0;
    if (archive) {
        result = RunArchiveCommand(qstrcmp(argv[1], "--jar") == 0, args, out, err);
    } else if (qstrcmp(argv[1], "--check") == 0) {
        result = RunCheckCommand(args, out, err);
    } else if (qstrcmp(argv[1], "--generate") == 0) {
        result = RunGenerateCommand(args.size() == 1 ? args[0] : QString(), out, err);
    } else if (args.size() != 1) {
        err << "usage: velmora --makefile FOLDER\n";
        result = 2;
    } else {
        result = RunMakefileCommand(args[0], out, err);
    }
    out.flush();
    err.flush();
    ShutDown();
    return result;
}

// "--help" and "--version" answer before anything is set up: no display, no settings.
static bool printInformation(int argc, char **argv)
{
    if (argc != 2)
        return false;
    if (qstrcmp(argv[1], "--version") == 0) {
        std::printf("velmora %s\n", VELMORA_VERSION);
        return true;
    }
    if (qstrcmp(argv[1], "--help") != 0 && qstrcmp(argv[1], "-h") != 0)
        return false;
    std::printf("Usage: velmora [FILE...]\n"
                "       velmora --check FILE...\n"
                "       velmora --makefile FOLDER\n"
                "       velmora --jar|--war FOLDER TARGET\n"
                "       velmora --generate FORM.vform\n"
                "\n"
                "Opens the FILEs in the development environment (none: the last workspaces).\n"
                "\n"
                "  --check FILE...    check the files' syntax with their checkers and print the\n"
                "                     messages; exit 1 when a file has errors\n"
                "  --makefile FOLDER  write FOLDER's Makefile (when it has none) and Makefile.dep\n"
                "  --jar FOLDER TARGET  pack FOLDER into the jar TARGET as the file tree does\n"
                "                     (manifest merge, packed class-path entries); --war alike\n"
                "  --generate FORM    write the files a designed form generates and print their\n"
                "                     names\n"
                "  --help             show this text\n"
                "  --version          show the version\n");
    return true;
}

// First uses of shared services that the window's thread would otherwise wait for before the
// window maps, done on the warm-up thread while the window is built: the toolkit's font list
// and the fallback fonts of the window's font, both kept for all threads; the pointer theme,
// which the window reads as it shows; and the pictures of the first paint, left unfinished
// when the program ends first.
static void warmUpFirstUses(Platform::TStartWarmUp &warmUp)
{
    QFontDatabase::families();
    QFontMetrics(QGuiApplication::font()).horizontalAdvance(QStringLiteral("Velmora"));
    if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        Platform::PreparePointerTheme(x11->display());
    PrerenderIcons(16, [&warmUp] { return warmUp.Ending(); });
}

int main(int argc, char **argv)
{
    if (printInformation(argc, argv))
        return 0;
    bool handled = false;
    const int cliResult = runWithoutWindow(argc, argv, handled);
    if (handled)
        return cliResult;

    // Before any thread starts, as it changes the environment.
    Platform::SkipSessionBusSearch();

    // The toolkit's window-system plugin, the settings, the translation and the add-ons load on
    // the other core while the toolkit starts, and then the fonts while the window is built.
    // The plugin comes first, before even the thread's own locale: the toolkit asks for it
    // within a millisecond or two, and waits for the loader until it is in. A settings file
    // naming a translation that is gone gives English rather than blanks.
    Platform::TStartWarmUp warmUp(StartUp, Platform::WindowSystemPlugins(argc, argv));
    QApplication app(argc, argv);
    // The session bus, beside the fonts rather than before them and as soon as it can be had:
    // its connection is a few round trips to the bus, and the window needs both (the menu bar
    // asks the bus whether the desktop shows menus in a bar of its own, the accessibility
    // bridge, at the window's first tabs, whether a screen reader listens).
    warmUp.Beside([] { QDBusConnection::sessionBus(); });
    QApplication::setApplicationName(QStringLiteral("velmora"));
    QApplication::setStyle(new TAppStyle);
    // The main window's own title: the window system adds the display name to every title that
    // does not end with it, which made it "The Velmora 1.7 — The Velmora".
    QApplication::setApplicationDisplayName(QStringLiteral("The Velmora 1.7"));
    warmUp.Then([&warmUp] { warmUpFirstUses(warmUp); });
    std::setlocale(LC_ALL, "");
    // From here on a logout, a shutdown or Ctrl+C waits in the pipe for the event loop.
    const int endRequests = Platform::WatchEndRequests();

    warmUp.WaitFirst();

    CreateDataIcons();
    CreateCheckers();
    RegisterDesignerPage();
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
        if (!FileKindsError().isEmpty())
            QTimer::singleShot(0, &form, [] {
                Dialogs::ShowError(FileTreeMessage(
                    "filetypes_broken",
                    "The file kinds could not be read; the built-in table is used.\n%s",
                    {FileKindsError()}));
            });
        if (!SettingsError().isEmpty())
            QTimer::singleShot(0, &form, [] { Dialogs::ShowError(SettingsError()); });
        if (!AddonLoadErrors().isEmpty())
            QTimer::singleShot(0, &form, [] {
                Dialogs::ShowError(TranslateFmt(QStringLiteral("addon_skipped"),
                                                {AddonLoadErrors().join(QLatin1Char('\n'))}));
            });
        if (endRequests >= 0) {
            auto *notifier = new QSocketNotifier(endRequests, QSocketNotifier::Read, &form);
            QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form, endRequests] {
                if (Platform::TakeEndRequest(endRequests) == 0)
                    return;
                form.EndWithoutQuestions();
                // Every event loop ends, a question's too; the window is not asked to close.
                QCoreApplication::exit(0);
            });
        }
        QTimer::singleShot(0, &form, [&form] { form.OfferRecovery(); });
        // Tests of the end by signal: types into the active page as a user would, then says so.
        const QString typed = qEnvironmentVariable("VELMORA_TEST_TYPE");
        if (!typed.isEmpty())
            QTimer::singleShot(0, &form, [&form, typed] {
                const int i = form.ActiveIndex();
                if (i >= 1 && form.Pages()[i]->Editor)
                    form.Pages()[i]->Editor->insert(typed);
                std::printf("typed\n");
                std::fflush(stdout);
            });
        result = app.exec();
    }
    // The warm-up's first uses may still run while the window paints; they end before the
    // application object goes.
    warmUp.Finish();
    DestroyCheckers();
    DestroyDataIcons();
    ShutDown();
    return result;
}
