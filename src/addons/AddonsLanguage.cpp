// Language add-ons: the global list of loaded definitions and the lookup by extension.
#include "addons/AddonsLanguage.h"
#include "core/filetypes.h"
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
    RegisterAddonKinds();
}

void RegisterAddonKinds()
{
    FileKinds().RemoveAddonKinds();
    for (const TPrLanguage *l : AddonList()) {
        TFileKind kind;
        kind.Name = l->Name;
        kind.Extensions = l->Extensions;
        kind.Page = QStringLiteral("addon");
        kind.Icon = QStringLiteral("other");
        kind.Highlighter = QStringLiteral("none");
        kind.Addon = l->Name;
        kind.IconFile = l->IconFile;
        FileKinds().AddInFront(kind);
    }
}

TPrLanguage *FindLanguageAddon(const QString &extension)
{
    const QString ext = extension.toLower();
    for (TPrLanguage *l : AddonList())
        if (l->Extensions.contains(ext))
            return l;
    return nullptr;
}
