// Start-up: the settings store comes first and depends on nothing above it; the add-ons are
// loaded after it, since they read the program folder the settings fix.
#include "app/startup.h"
#include "addons/AddonsLanguage.h"
#include "core/settings.h"
#include "core/translate.h"

#include <QString>

bool StartUp()
{
    const bool languageFound = InitSettings();
    if (!languageFound)
        LoadLanguage(QStringLiteral("en.ini"));
    LoadAddons();
    return languageFound;
}

void ShutDown() { FinalizeSettings(); }
