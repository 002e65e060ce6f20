// The settings store and the initialisation of the global services.
#include "core/settings.h"
#include "core/encodings.h"
#include "core/errors.h"
#include "core/inifile.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"

#include <QDir>
#include <QFileInfo>
#include <memory>

namespace {
const QString Global = QStringLiteral("global");
std::unique_ptr<TIniFile> g_settings;
// A change that has not reached the disk yet (its write failed, or writes are deferred).
bool g_unsaved = false;
// The settings file is there but could not be read: writing it would replace what it holds.
bool g_inMemoryOnly = false;
// Start-up writes once, at its end.
bool g_deferSaves = false;
QString g_settingsError;
QString g_configDir;

struct LanguageId {
    int id;
    const char *locale; // host locale language_COUNTRY
    const char *code; // translation file name without ".ini"
};
// Language identifiers of the code table and the host locales they stand for.
const LanguageId LanguageTable[] = {
    {1025, "ar_SA", "ar_SA"}, {1026, "bg_BG", "bg_BG"}, {1027, "ca_ES", "ca_ES"},
    {1028, "zh_TW", "zw_TH"}, {1029, "cs_CZ", "cs_CZ"}, {1030, "da_DK", "da_DK"},
    {1031, "de_DE", "de_DE"}, {1032, "el_GR", "el_GR"}, {1035, "fi_FI", "fi_FI"},
    {1036, "fr_FR", "fr_FR"}, {1037, "he_IL", "he_IL"}, {1038, "hu_HU", "hu_HU"},
    {1040, "it_IT", "it_IT"}, {1041, "ja_JP", "jp_JP"}, {1042, "ko_KR", "ko_KO"},
    {1043, "nl_NL", "nl_NL"}, {1044, "nb_NO", "nb_NO"}, {1045, "pl_PL", "pl_PL"},
    {1046, "pt_BR", "pt_BR"}, {1048, "ro_RO", "ro_RO"}, {1049, "ru_RU", "ru_RU"},
    {1050, "hr_HR", "hr_HR"}, {1051, "sk_SK", "sk_SK"}, {1053, "sv_SE", "sv_SE"},
    {1054, "th_TH", "th_TH"}, {1055, "tr_TR", "tr_TR"}, {1058, "uk_UA", "uk_UA"},
    {1060, "sl_SI", "sl_SI"}, {1061, "et_EE", "et_EE"}, {1062, "lv_LV", "lv_LV"},
    {1063, "lt_LT", "lt_LT"}, {1066, "vi_VN", "vi_VN"}, {1069, "eu_ES", "eu_ES"},
    {2052, "zh_CN", "zw_CN"}, {2070, "pt_PT", "pt_PT"}, {2074, "sr_Latn", "sr_Latn_CS"},
    {3082, "es_ES", "es_ES"},
};

void ensureFolder(const QString &path)
{
    QDir d;
    if (!QFileInfo::exists(path))
        d.mkdir(path);
}
} // namespace

QString SystemLanguage()
{
    const QString locale = Platform::SystemLanguageCode();
    for (const LanguageId &l : LanguageTable) {
        const QString name = QString::fromLatin1(l.locale);
        // "sr_Latn" stands for every Serbian Latin locale, whatever the country.
        if (locale == name || (name == QLatin1String("sr_Latn") && locale.startsWith(name)))
            return QString::fromLatin1(l.code);
    }
    return QStringLiteral("en");
}

QString SystemEncoding()
{
    const QString cs = Platform::SystemCodeset();
    int i = FindEncodingByName(cs);
    return i < 0 ? QStringLiteral("utf-8") : QString::fromLatin1(EncodingTable()[i].name);
}

QString SettingsFolder() { return g_configDir; }

QString SettingsFileName() { return g_configDir + QStringLiteral("tavessa.ini"); }

QString ReadSetting(const QString &key)
{
    return g_settings ? g_settings->ReadString(Global, key) : QString();
}

void WriteSetting(const QString &key, const QString &value)
{
    if (!g_settings)
        return;
    // The file already says so: writing it again would only cost a disk flush.
    if (g_settings->ValueExists(Global, key) && g_settings->ReadString(Global, key) == value
        && !g_unsaved)
        return;
    g_settings->WriteString(Global, key, value);
    g_unsaved = true;
    if (g_deferSaves || g_inMemoryOnly)
        return;
    g_settings->Save();
    g_unsaved = false;
}

QString SettingsError() { return g_settingsError; }

bool InitSettings()
{
    // The settings folder's parent, then the folder itself: one level each.
    const QString base = Platform::UserConfigBase();
    ensureFolder(QDir::cleanPath(base));
    g_configDir = base + QStringLiteral("velmora/");
    ensureFolder(QDir::cleanPath(g_configDir));

    g_settings = std::make_unique<TIniFile>(SettingsFileName());
    g_settingsError.clear();
    g_inMemoryOnly = !g_settings->LoadError().isEmpty();
    if (g_inMemoryOnly)
        g_settingsError = TranslateOr(
            "settings_unreadable",
            "The settings cannot be read (%s). The defaults are used for this session and the "
            "file is left as it is.",
            {g_settings->LoadError()});
    const bool existed = QFileInfo::exists(SettingsFileName()) && !g_inMemoryOnly;
    bool languageFound = true;
    // Nothing here may end the program: settings that cannot be written stay in memory.
    g_deferSaves = true;
    if (existed) {
        languageFound = LoadLanguage(ReadSetting(QStringLiteral("language")));
    } else {
        const QString wanted = SystemLanguage() + QStringLiteral(".ini");
        const QString path = ProgramDir() + QStringLiteral("/languages/") + wanted;
        const QString lang = QFileInfo::exists(path) ? wanted : QStringLiteral("en.ini");
        WriteSetting(QStringLiteral("language"), lang);
        languageFound = LoadLanguage(lang);

        WriteSetting(QStringLiteral("tabs"), UserHomeDir());
        WriteSetting(QStringLiteral("encoding"), SystemEncoding());
        WriteSetting(QStringLiteral("jdk_opts"), QStringLiteral("-g"));
        WriteSetting(QStringLiteral("jdk_home"), Platform::JavaHome());
        WriteSetting(QStringLiteral("gcc_flags"), QStringLiteral("-O2 -g"));
        WriteSetting(QStringLiteral("string_attr"), QStringLiteral("16711680-536870911-0-0-0"));
        WriteSetting(QStringLiteral("script_attr"), QStringLiteral("536870911-65535-1-0-0"));
        WriteSetting(QStringLiteral("keyword_attr"), QStringLiteral("536870911-536870911-1-0-0"));
        WriteSetting(QStringLiteral("comment_attr"), QStringLiteral("8421504-536870911-0-1-0"));
        WriteSetting(QStringLiteral("xmlhtml_attr"), QStringLiteral("536870911-536870911-1-0-0"));
        WriteSetting(QStringLiteral("default_navigator"), Platform::DefaultBrowser());
    }
    g_deferSaves = false;
    if (g_unsaved && !g_inMemoryOnly) {
        try {
            g_settings->Save();
            g_unsaved = false;
        } catch (const VelmoraError &e) {
            g_settingsError = TranslateOr("settings_not_saved",
                                          "The settings cannot be written (%s). Changes are kept "
                                          "for this session only.",
                                          {e.message()});
        }
    }
    return languageFound;
}

void FinalizeSettings()
{
    if (g_settings && g_unsaved && !g_inMemoryOnly) {
        try {
            g_settings->Save();
        } catch (const VelmoraError &) {
            // Shutting down: the last write already happened with the last change.
        }
    }
    g_settings.reset();
    g_unsaved = false;
    g_inMemoryOnly = false;
    g_settingsError.clear();
    g_configDir.clear();
}
