// The component sets beside the program ("componentsets", one folder of XML files per set):
// listing them, reading one, and the process-wide cache that designer pages share.
#pragma once
#include "core/visualcomponent.h"

#include <QString>
#include <QStringList>
#include <memory>

// The folder that holds the sets: "componentsets" in the program folder unless a test
// pointed it elsewhere (an empty text goes back to the program folder).
QString ComponentSetsFolder();
void SetComponentSetsFolder(const QString &folder);

// Display names ("_" shown as a space) of the set folders, by name in any case.
void ListComponentSets(QStringList &names);
// The cached set when its files are unchanged since it was read (one more use), else the
// set read afresh and cached; nullptr when the folder does not exist. Raises VelmoraError for
// a file that is not XML or a cycle of base classes: nothing is cached then.
TComponentSet *LoadComponentSet(const QString &name);
// Gives back one use; a set that left the cache is freed with its last use.
void ReleaseComponentSet(TComponentSet *set);
// One more use of a set already held (the copy buffer keeps its instance's set alive).
void RetainComponentSet(TComponentSet *set);
// The name the set is cached under; empty when it is not in the cache.
QString ComponentSetName(const TComponentSet *set);
// The set value "samedir" is "true" in any case.
bool IsSameDirSet(const TComponentSet *set);
// Reads the folder (spaces already replaced by "_") without touching the cache; nullptr when
// it does not exist. Raises VelmoraError as LoadComponentSet does.
std::unique_ptr<TComponentSet> ReadComponentSet(const QString &folderName);
// Reads the set folder at Path.
std::unique_ptr<TComponentSet> ReadComponentSetFolder(const QString &path);
// Reads one set file's text into Set (the "__data" values and the components); inheritance
// is resolved by the caller. FileName is for messages.
void ReadComponentSetText(TComponentSet &set, const QByteArray &xml, const QString &fileName);

// The folder of a set display name: every space becomes "_".
QString ComponentSetFolderName(const QString &name);
// Sets alive, cached or still in use after they left the cache (for tests).
int LiveComponentSetCount();
