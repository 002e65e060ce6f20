// The real program's start: the settings, the translation and the add-ons load on a second
// thread while the toolkit comes up, and the window then shows on the program's main thread.
#include "core/inifile.h"
#include "core/process.h"
#include "testtools.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(StartApp, AFirstAndASecondStartShowTheWindowOnTheSettingsLoadedMeanwhile)
{
    QTemporaryDir config, state, home;
    const QString ini = config.path() + QStringLiteral("/velmora/tavessa.ini");
    for (const char *run : {"first", "second"}) {
        SCOPED_TRACE(run);
        TProcess p;
        p.setProgram(QStringLiteral(VELMORA_PATH));
        p.setMergeChannels(false);
        p.setEnvironment({"QT_QPA_PLATFORM=offscreen", "VELMORA_QUIT_WHEN_SHOWN=1",
                          "LC_ALL=pt_BR.UTF-8", "HOME=" + home.path(),
                          "XDG_CONFIG_HOME=" + config.path(), "XDG_STATE_HOME=" + state.path()});
        ASSERT_TRUE(p.start()) << p.errorText().toStdString();
        ASSERT_TRUE(p.waitFinished(kWaitBoundMs));
        const QByteArray errors = p.readAvailableError();
        EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
        // The toolkit takes whichever thread first asks it about threads as its main one.
        EXPECT_FALSE(errors.contains("not created in the main() thread")) << errors.toStdString();
        // The first start's defaults come from the user's locale, read on the second thread.
        TIniFile settings(ini);
        EXPECT_EQ(settings.ReadString("global", "language", QString()), "pt_BR.ini");
        EXPECT_EQ(settings.ReadString("global", "tabs", QString()), home.path());
    }
}
