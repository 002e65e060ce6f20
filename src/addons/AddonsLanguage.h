// Language add-ons: the global list of loaded definitions and the lookup by extension.
#pragma once
#include <QString>
#include <QStringList>
#include <QList>

class TPrLanguage {
public:
    QString Name;
    QStringList Extensions; // with dot, lower case
    QString IconFile;
    int IconIndex = -1; // -1 not loaded yet, -2 no icon
};

// Every definition found at start-up; the list owns them.
QList<TPrLanguage *> &AddonList();
// Reads every ".xml" file of the program folder's "quorvengine" folder.
void LoadAddons();
// Puts a file kind for every loaded add-on in front of the file-kind table.
void RegisterAddonKinds();
// The add-on that claims the extension (with dot, compared in lower case), or nullptr.
TPrLanguage *FindLanguageAddon(const QString &extension);
