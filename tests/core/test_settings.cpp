// First and later starts of the settings store, the system language, translations.
#include "core/errors.h"
#include "core/inifile.h"
#include "core/settings.h"
#include "core/translate.h"
#include "testtools.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// Each test starts the global services against its own empty settings folder and locale.
class SettingsTest : public ::testing::Test {
protected:
    // The environment must be in place before InitSettings(), which picks the folder and the
    // language from it. LC_ALL overrides the other locale variables, so the machine's own locale
    // has no influence. A test may call this again to play a later start.
    void start(const char *locale)
    {
        qputenv("XDG_CONFIG_HOME", m_home.path().toUtf8());
        qputenv("LC_ALL", locale);
        InitSettings();
    }
    void TearDown() override
    {
        // Some tests have already finalized by the time this runs, so FinalizeSettings() must put
        // up with a second call.
        FinalizeSettings();
        qunsetenv("LC_ALL");
    }
    QString iniPath() const { return m_home.path() + QStringLiteral("/velmora/tavessa.ini"); }
    QTemporaryDir m_home;
};
} // namespace

TEST_F(SettingsTest, FirstRunWritesTheLanguageAndElevenDefaultsInOrder)
{
    start("pt_BR.UTF-8");
    // A reader of its own on the same file shows that the defaults are on disk already, before
    // FinalizeSettings().
    TIniFile ini(iniPath());
    EXPECT_EQ(ini.Keys("global"),
              QStringList({"language", "tabs", "encoding", "jdk_opts", "jdk_home", "gcc_flags",
                           "string_attr", "script_attr", "keyword_attr", "comment_attr",
                           "xmlhtml_attr", "default_navigator"}));
    EXPECT_EQ(ReadSetting("language"), "pt_BR.ini");
    EXPECT_EQ(ReadSetting("jdk_opts"), "-g");
    EXPECT_EQ(ReadSetting("gcc_flags"), "-O2 -g");
    EXPECT_EQ(ReadSetting("comment_attr"), "8421504-536870911-0-1-0");
    EXPECT_EQ(ReadSetting("tabs"), qEnvironmentVariable("HOME"));
    EXPECT_FALSE(ReadSetting("default_navigator").isEmpty());
    // A missing translation is empty, and an empty string would pass the inequality below, so both
    // checks are needed.
    EXPECT_FALSE(Translate("open").isEmpty());
    EXPECT_NE(Translate("open"), "open");
}

TEST_F(SettingsTest, SecondStartWritesNoDefaults)
{
    start("de_DE.UTF-8");
    WriteSetting("gcc_flags", "-O0");
    // An empty value still counts as set. The next start must not put the default -g back.
    WriteSetting("jdk_opts", "");
    FinalizeSettings();
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The different locale is deliberate: the language saved by the first start must win over that
    // of the system.
    start("pt_BR.UTF-8");
    EXPECT_EQ(ReadSetting("gcc_flags"), "-O0");
    EXPECT_EQ(ReadSetting("jdk_opts"), "");
    EXPECT_EQ(ReadSetting("language"), "de_DE.ini");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(SettingsTest, LanguageWithoutTranslationFileFallsBackToEnglish)
{
    start("fr_FR.UTF-8");
    // The system language is still reported as it is. The fallback to English applies only to the
    // choice of the translation file.
    EXPECT_EQ(SystemLanguage(), "fr_FR");
    EXPECT_EQ(ReadSetting("language"), "en.ini");
    EXPECT_EQ(Translate("open"), "Open");
}

TEST_F(SettingsTest, SystemLanguageCodesComeFromTheTable)
{
    start("en_US.UTF-8");
    // The codes are expected exactly as the table spells them, for example jp_JP for ja_JP.
    // Encodings and modifiers are dropped, though @latin selects the Serbian entry. A country
    // without an entry gives en, so de_AT does not become de_DE.
    struct Case {
        const char *locale;
        const char *code;
    } cases[] = {
        {"pt_BR.UTF-8", "pt_BR"},
        {"pt_PT", "pt_PT"},
        {"zh_TW.UTF-8", "zw_TH"},
        {"zh_CN.GB18030", "zw_CN"},
        {"ja_JP.UTF-8", "jp_JP"},
        {"ko_KR.EUC-KR", "ko_KO"},
        {"sr_RS.UTF-8@latin", "sr_Latn_CS"},
        {"de_AT.UTF-8", "en"},
        {"C", "en"},
        {"es_ES@euro", "es_ES"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // No restart is needed, since SystemLanguage() looks at the locale anew on each call.
        qputenv("LC_ALL", c.locale);
        EXPECT_EQ(SystemLanguage(), c.code);
    }
}

TEST_F(SettingsTest, TranslationsMissingKeysAreEmptyAndFormatsTakeArguments)
{
    start("en_US.UTF-8");
    EXPECT_EQ(Translate("no_such_key_anywhere"), QString());
    EXPECT_TRUE(TranslateFmt("ask_overwrite", {"a.txt"}).contains("a.txt"));
    // A failed load must leave the stored language alone, whereas the successful one below also
    // saves its choice.
    EXPECT_FALSE(LoadLanguage("xx_XX.ini"));
    EXPECT_EQ(ReadSetting("language"), "en.ini");
    EXPECT_TRUE(LoadLanguage("de_DE.ini"));
    EXPECT_EQ(ReadSetting("language"), "de_DE.ini");
    EXPECT_TRUE(ListLanguages().contains("en.ini"));
}

namespace {
// Opening a pipe normally blocks until somebody opens the other end, which is how such a settings
// file could hang the program. ASSERT_EQ needs a function returning void and leaves only this
// helper when it fails.
void mkfifoAt(const QString &path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); }
} // namespace

// A settings file that cannot be read or written must neither end nor hang the program: the
// settings live in memory and what is on disk is left as it is.
TEST_F(SettingsTest, UnusableSettingsFileKeepsTheProgramGoingAndIsLeftAlone)
{
    const struct {
        const char *what;
        std::function<void(const QString &)> make;
    } cases[] = {
        {"a folder", [](const QString &p) { QDir().mkpath(p); }},
        {"a pipe", [](const QString &p) { mkfifoAt(p); }},
        {"a dangling link", [](const QString &p) { QFile::link(p + QStringLiteral(".gone"), p); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears away what the previous case put at this path. The folder itself goes too, and the
        // next line creates it again.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path() + QStringLiteral("/velmora"));
        c.make(iniPath());
        const QFileInfo before(iniPath());
        start("en_US.UTF-8");
        EXPECT_FALSE(SettingsError().isEmpty());
        EXPECT_EQ(ReadSetting("gcc_flags"), "-O2 -g"); // the defaults, in memory
        EXPECT_EQ(Translate("open"), "Open");
        // The write must not throw here; the new value is simply kept in memory, as the read below
        // confirms.
        WriteSetting("gcc_flags", "-O0");
        EXPECT_EQ(ReadSetting("gcc_flags"), "-O0");
        FinalizeSettings();
        const QFileInfo after(iniPath());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isFile(), before.isFile());
    }
}

TEST_F(SettingsTest, SettingsThatCannotBeWrittenStayInMemory)
{
    // The folder is a file: nothing can be created in it.
    QFile(m_home.path() + QStringLiteral("/velmora")).open(QIODevice::WriteOnly);
    start("en_US.UTF-8");
    EXPECT_TRUE(SettingsError().contains("tavessa.ini")) << SettingsError().toStdString();
    EXPECT_EQ(ReadSetting("language"), "en.ini");
    // The exception reports only the failed save. The new value is in force all the same, so a
    // caller that catches it must not assume the old one.
    EXPECT_THROW(WriteSetting("gcc_flags", "-O0"), VelmoraError);
    EXPECT_EQ(ReadSetting("gcc_flags"), "-O0");
}

TEST_F(SettingsTest, BytesThatAreNotUtf8SurviveARewrite)
{
    QDir().mkpath(m_home.path() + QStringLiteral("/velmora"));
    // These bytes are not valid UTF-8: E9 lacks its continuation bytes, and FF does not occur in
    // that encoding. Decoding the line and encoding it again would replace them.
    const QByteArray latin1Line = "tabs=/home/caf\xe9/src;/home/\xff\xfe\n";
    {
        QFile f(iniPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[global]\nlanguage=en.ini\n" + latin1Line + "name=caf\xc3\xa9\n");
    }
    start("en_US.UTF-8");
    EXPECT_EQ(ReadSetting("name"), QStringLiteral("caf\u00e9"));
    // Writing a different key rewrites the file, and the untouched lines have to come through byte
    // for byte.
    WriteSetting("gcc_flags", "-O0");
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.contains(latin1Line)) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("name=caf\xc3\xa9\n"));
    EXPECT_TRUE(bytes.contains("gcc_flags=-O0\n"));
}

TEST_F(SettingsTest, AFullDiskLeavesTheSettingsFileWhole)
{
    start("en_US.UTF-8");
    WriteSetting("gcc_flags", "-O1");
    QFile f(iniPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    {
        // The limit of 64 bytes is less than the settings need, so the save fails partway. The
        // inner block ends the limit before the file is read again.
        TFileSizeLimit limit(64);
        EXPECT_THROW(WriteSetting("gcc_flags", "-O3"), VelmoraError);
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Rewriting the file in place would have cut it short, so the old content may only be replaced
    // once the new one is complete.
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(QDir(m_home.path() + QStringLiteral("/velmora")).entryList(QDir::Files),
              QStringList{"tavessa.ini"}); // no temporary left behind
}
