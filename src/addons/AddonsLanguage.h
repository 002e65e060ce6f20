// Language add-ons: the definitions read from the program folder's "quorvengine" folder, the
// global list of them and the lookup by extension. Widget-free.
#pragma once
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>

class QDomElement;
class TPrLanguage;

class TParamConf {
public:
    QString Name; // also the settings key of the value
    QString Description;
    QString DefaultValue;
    int ParamType = 0; // 0 string, 1 file, 2 files, 3 directory, 4 directories
};

class TSearchPath {
public:
    QString Directories;
    int TypeNaming = 2; // 0 integral, 1 noextension, 2 other
    int ReaderKind = 2; // 0 directory, 1 command, 2 other
};

// One command of a completion reader; kept with the add-on, run by nothing yet.
class TComNode {
public:
    ~TComNode();
    QString Delimiters, Function;
    int Kind = 0;
    QString Var, File, Type;
    bool Global = false;
    QString Name;
    int Namespace = 0; // 0 none, 1 open, 2 close
    QString NameVar, ParamsVar;
    TComNode *Parent = nullptr;
    QString StopVar;
    QList<TComNode *> *Children = nullptr; // owned, made with the first child
    QStringList Params;
    QString Return, Value;
    TPrLanguage *Language = nullptr;
};

// The kind of a command node by its element name (ignoring case); 0 for any other name.
int ComNodeKind(const QString &elementName);

class TPrLanguage {
public:
    TPrLanguage() = default;
    ~TPrLanguage();
    TPrLanguage(const TPrLanguage &) = delete;
    TPrLanguage &operator=(const TPrLanguage &) = delete;

    bool CaseSensitive = false;
    QString CommentTypes;
    QString CompileTemplate;
    QStringList DebuggerSettings; // name=value
    QString IconFile;
    int IconIndex = -1; // -1 not resolved yet, -2 no icon
    QStringList Keywords;
    QString LanguageName;
    QString NamespaceSeparator;
    QList<TComNode *> *Readers = nullptr; // owned
    QList<TSearchPath *> *SearchPaths = nullptr; // owned
    QString RunTemplate;
    QStringList Templates; // extension=text
    QStringList Extensions; // with dot, lower case
    // Sorted by name (case-sensitive); the first node of a name stays. Nodes not owned.
    QMap<QString, TComNode *> Functions;
    QList<TParamConf *> *Parameters = nullptr; // owned
    QString TypeName;

    // Fills the fields from a definition file. False with Error (naming the file and the
    // line) when it is not well-formed XML; the fields then keep their defaults.
    bool LoadDefinition(const QString &fileName);
    QString Error;
    // The template for new files of an extension (with dot, lower case); empty when none.
    QString TemplateFor(const QString &extension) const;
    // A debugger setting's value; empty when the key is missing.
    QString DebuggerSetting(const QString &key) const;

    // Icon in the 16-pixel list; Resolve gives an index for a full path (-2: no such file).
    void ResolveIconIndex(const std::function<int(const QString &fullPath)> &resolve);
    int ParamCount() const;
    // Raises std::out_of_range for an index outside the list.
    TParamConf *ParamAt(int index) const;

private:
    void readElement(const QDomElement &element);
    void readReader(const QDomElement &reader);
};

// Every definition read at start-up, in load order; the list owns them.
QList<TPrLanguage *> &AddonList();
// Reads every ".xml" entry (any case) of the folder "quorvengine" beside the program. A file
// that is not well-formed is skipped; its message (file and line) is in AddonLoadErrors().
void LoadAddons();
// The same for any folder (tests, other installs).
void LoadAddonsFrom(const QString &folder);
QStringList AddonLoadErrors();
// Puts a file kind for every loaded add-on in front of the file-kind table.
void RegisterAddonKinds();
// The first add-on that claims the extension (with dot, any case), or nullptr.
TPrLanguage *FindLanguageAddon(const QString &extension);
// The add-on whose LanguageName is Name, or nullptr.
TPrLanguage *AddonByName(const QString &name);
