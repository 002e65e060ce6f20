// File systems reached through a command-line client, driven by the scripts of an XML
// definition from the "shadow" folder (sftp.xml serves "sftp://" URLs).
#pragma once
#include "files/FileSystem.h"
#include "files/xmlfsscript.h"

#include <QDomDocument>
#include <QFile>
#include <functional>
#include <memory>

// What the connection dialog shows and gives back.
struct TXmlFsLogin {
    QString Host;
    QString User;
    QString Password;
    QString Port; // text: the dialog's value is checked when the connection is made
};

class TXMLFilePlugin : public TFileSystemPlugin {
public:
    TXMLFilePlugin();
    ~TXMLFilePlugin() override;

    QDomDocument Definition;
    QDomElement ActiveTry; // null while no command runs
    QString TempDir;
    QString DefinitionFile;
    QString Host;
    QString User;
    int Port = 0;

    // Raises VelmoraError for an unreadable file, malformed XML or a missing or non-numeric
    // "defaultport".
    void LoadDefinition(const QString &fileName);

    bool Connect() override;
    TDirList ListDir(const QString &path, bool sorted) override;
    TDirList ListAllEntries(const QString &path) override;
    std::unique_ptr<TStream> OpenFile(const QString &fileName, int mode) override;
    void CreateFile(const QString &fileName) override;
    bool CreateDir(const QString &path) override;
    bool Rename(const QString &oldName, const QString &newName) override;
    bool Delete(const QString &fileName) override;
    bool Exists(const QString &fileName) override;
    QDateTime GetFileDate(const QString &fileName) override;
    QString GetTitle() override;
    QString GetURL() override;

    // The scheme: the definition file's name up to its first ".".
    QString Scheme() const;
    // Runs the active "onputfile" for a written temporary file; false when the upload failed.
    bool PutFile(const QString &remoteName, const QString &tempName);
    TXmlFsSession &session() { return m_session; }

    // The connection dialog: fills Login in place; false when cancelled. Without a handler
    // nothing connects.
    using TLoginFn = std::function<bool(TXmlFsLogin &login)>;
    static void SetLoginHandler(TLoginFn fn);
    // Yes/No questions of the scripts ("ask"); without a handler the answer is No.
    using TQuestionFn = std::function<bool(const QString &text)>;
    static void SetQuestionHandler(TQuestionFn fn);
    // Makes "sftp://..." URLs open through TXMLFilePlugin (see PluginFromURL).
    static void Register();

private:
    bool ensureConnected();
    bool tryConnect(const TXmlFsLogin &login);
    // Runs operation Name; false (with nothing run) when the connection or the script is
    // missing or a name cannot be put into a script safely.
    bool runOperation(const QString &name, const TScriptVars &vars, QString &result);
    bool runBoolean(const QString &name, const TScriptVars &vars);
    TDirList listing(const QString &path);
    QString newTempName();

    TXmlFsSession m_session;
    TXmlFsLogin m_login; // kept in memory only, to reconnect after the client ended
    bool m_haveLogin = false;
    int m_tempCounter = 0;
};

// The stream OpenFile returns: a local temporary copy of the remote file. A written one is
// uploaded by Commit, and the copy is deleted when the stream goes.
class TTempFile : public TStream {
public:
    TTempFile(TXMLFilePlugin *fs, const QString &remoteName, const QString &tempName, int mode);
    ~TTempFile() override;
    qint64 Read(char *data, qint64 maxSize) override;
    void Write(const char *data, qint64 size) override;
    qint64 Size() override;
    // Closes the copy and uploads it; raises VelmoraError when that fails.
    void Commit() override;

    QString RemoteName;
    QString TempName;
    TXMLFilePlugin *FileSystem;
    int Mode;

private:
    QFile m_file;
    bool m_committed = false;
};
