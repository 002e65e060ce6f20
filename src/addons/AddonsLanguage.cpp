// Language add-ons: the global list of loaded definitions and the lookup by extension.
#include "addons/AddonsLanguage.h"
#include "core/utils.h"

#include <QDir>

QList<TPrLanguage *> &AddonList()
{
    static QList<TPrLanguage *> list;
    return list;
}

void LoadAddons()
{
    // The definition reader arrives with the add-on engine; until then no folder entry
    // is taken for a definition, so no extension is claimed.
    qDeleteAll(AddonList());
    AddonList().clear();
}

TPrLanguage *FindLanguageAddon(const QString &extension)
{
    const QString ext = extension.toLower();
    for (TPrLanguage *l : AddonList())
        if (l->Extensions.contains(ext))
            return l;
    return nullptr;
}
