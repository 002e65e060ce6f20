/*
 * Turns file operations into runs of scripts that an XML definition holds for a command-line
 * client. LoadDefinition has to come first; after that an operation goes through runOperation,
 * which connects when needed, looks up the script by tag name under ActiveTry and hands it to
 * m_session. ActiveTry is the "trycommand" element whose client started, so it decides which
 * scripts are in use. File contents do not pass through the session as data: OpenFile has the
 * client download to a local temporary file, and TTempFile writes to such a file and uploads it on
 * Commit. The login and question handlers are shared by all plugins.
 */
#include "files/xmlfs.h"

#include "core/errors.h"
#include "core/platform.h"
#include "core/translate.h"
#include "core/utils.h"
#include "files/fsdialogmodel.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <cstdlib>

namespace {

// Returns a reference to a static local, so SetLoginHandler assigns through it and one handler
// serves every plugin. It is built on first use, which makes it independent of the initialization
// order of other globals.
TXMLFilePlugin::TLoginFn &loginHandler()
{
    static TXMLFilePlugin::TLoginFn fn;
    return fn;
}

TXMLFilePlugin::TQuestionFn &questionHandler()
{
    static TXMLFilePlugin::TQuestionFn fn;
    return fn;
}

// The whole text must match: "TRUE" counts, while an empty result, "1" or "true" followed by a
// blank does not.
bool isTrue(const QString &result)
{
    return result.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// A value that could end a client's command line early or smuggle in another command.
bool hasControl(const QString &value)
{
    for (const QChar c : value)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// Trailing slashes go first, so "/a/b/" becomes "/a/b", whose last slash is at 2, giving "/a". For
// "/a" the slash is at 0 and for "a" it is -1; both give "/".
QString parentOf(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : p.left(slash);
}

} // namespace

TXMLFilePlugin::TXMLFilePlugin()
{
    CaseSensitive = false;
    // A folder only this user can enter: downloaded copies are nobody else's to read.
    QByteArray pattern = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmora-fs-XXXXXX"));
    // mkdtemp replaces the X characters inside the buffer, so pattern holds the real folder name
    // afterwards.
    TempDir = mkdtemp(pattern.data()) ? QFile::decodeName(pattern) : QDir::tempPath();
    // The handler is looked up at each question, not captured here, so one set after the plugin
    // was built still takes effect.
    m_session.Ask = [](const QString &text) {
        return questionHandler() && questionHandler()(text);
    };
    m_session.DeleteFile = [this](const QString &name) { return Delete(name); };
}

TXMLFilePlugin::~TXMLFilePlugin()
{
    m_session.terminate();
    m_login.Password.fill(QLatin1Char('\0'));
    // TempDir equals the system's temporary folder when mkdtemp failed in the constructor. Without
    // this test the recursive removal would delete that shared folder.
    if (TempDir != QDir::tempPath())
        QDir(TempDir).removeRecursively();
}

void TXMLFilePlugin::LoadDefinition(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw VelmoraError(TranslateOr("xmlfs_definition_unreadable", "Cannot read %s: %s",
                                       {fileName, file.errorString()}));
    QDomDocument doc;
    QString error;
    if (!doc.setContent(&file, &error))
        throw VelmoraError(TranslateOr("xmlfs_definition_malformed",
                                       "%s is not well-formed XML: %s", {fileName, error}));
    bool ok = false;
    // A missing attribute reads as an empty string, for which toInt reports failure, so it ends in
    // the same error as text that is no number.
    const int port =
        doc.documentElement().attribute(QStringLiteral("defaultport")).trimmed().toInt(&ok);
    if (!ok)
        throw VelmoraError(
            TranslateOr("xmlfs_definition_port", "%s has no numeric \"defaultport\"", {fileName}));
    // The members change only after every check has passed, so a failed load leaves the previous
    // definition usable. ActiveTry is cleared because it would still point into the old document.
    Definition = doc;
    DefinitionFile = QFileInfo(fileName).absoluteFilePath();
    Port = port;
    ActiveTry.clear();
}

QString TXMLFilePlugin::Scheme() const
{
    const QString name = QFileInfo(DefinitionFile).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString TXMLFilePlugin::GetTitle() { return Scheme() + QStringLiteral("://") + Host; }

QString TXMLFilePlugin::GetURL()
{
    return Scheme() + QStringLiteral("://") + User + QLatin1Char('@') + Host + QLatin1Char(':')
           + QString::number(Port) + QLatin1Char('/');
}

// A live client is kept as it is. One that has ended is first restarted with the remembered login,
// without a dialog; only if that fails, or on a first connection, is the login handler asked.
// False covers both a cancelled dialog and a failed attempt, while a port that is no number raises
// VelmoraError.
bool TXMLFilePlugin::Connect()
{
    if (Connected && m_session.running())
        return true;
    if (Connected) {
        // The client has ended since: start it again with the login of this run.
        Connected = false;
        ActiveTry.clear();
        ConnectedFileSystems().removeAll(this);
        if (m_haveLogin && tryConnect(m_login))
            return true;
    }
    TXmlFsLogin login{Host, User, QString(), QString::number(Port)};
    if (!loginHandler() || !loginHandler()(login))
        return false;
    bool ok = false;
    const int port = login.Port.trimmed().toInt(&ok);
    // User and Host are stored before the port is judged, so after an error the next dialog starts
    // with what was typed.
    User = login.User;
    Host = login.Host;
    if (!ok)
        throw VelmoraError(
            TranslateOr("xmlfs_bad_port", "The port \"%s\" is not a number", {login.Port}));
    // Must be set before tryConnect, which takes the port for the scripts from this member and not
    // from login.Port.
    Port = port;
    const bool connected = tryConnect(login);
    login.Password.fill(QLatin1Char('\0'));
    return connected;
}

// Tries the "trycommand" elements in document order until one client starts and gets through its
// "onconnect" script. A failed start or an exception moves on to the next element. ActiveTry stays
// null unless a client is still running at the end, and Connected is derived from it.
bool TXMLFilePlugin::tryConnect(const TXmlFsLogin &login)
{
    ActiveTry.clear();
    const QString program = ProgramDir();
    TScriptVars vars{{QStringLiteral("base"), program + QLatin1Char('/')},
                     {QStringLiteral("datadir"), program},
                     {QStringLiteral("host"), login.Host},
                     {QStringLiteral("user"), login.User},
                     {QStringLiteral("password"), login.Password},
                     {QStringLiteral("port"), QString::number(Port)},
                     {QStringLiteral("tmpdir"), TempDir}};
    // Host and user reach the client's command line: a blank, a quote, a line break or a
    // leading "-" would add arguments or options of their own.
    for (const QString &word : {login.Host, login.User})
        if (hasControl(word) || word.startsWith(QLatin1Char('-')) || word.contains(QLatin1Char('"'))
            || word.contains(QLatin1Char('\'')) || word.contains(QLatin1Char(' ')))
            return false;
    const QDomNodeList tries = Definition.elementsByTagName(QStringLiteral("trycommand"));
    for (int i = 0; i < tries.size(); ++i) {
        const QDomElement tryElement = tries.item(i).toElement();
        try {
            QString error;
            // Expansion works on a copy, so nothing it does to the variables can reach "onconnect"
            // or the next try.
            TScriptVars execVars = vars;
            if (!m_session.start(
                    ExpandScriptText(tryElement.attribute(QStringLiteral("exec")), execVars),
                    error)) {
                m_session.terminate();
                continue;
            }
            const QDomElement onConnect =
                tryElement.elementsByTagName(QStringLiteral("onconnect")).item(0).toElement();
            if (!onConnect.isNull())
                m_session.run(onConnect, vars);
        } catch (const std::exception &) {
            m_session.terminate();
            continue;
        }
        // Gives the client time to exit by itself, for example after a refused connection, before
        // running() is believed. A client that is gone by then ends the search: later elements are
        // not tried. The wait blocks the calling thread.
        QThread::msleep(700);
        if (!m_session.running())
            break;
        ActiveTry = tryElement;
        break;
    }
    for (auto &v : vars)
        v.second.fill(QLatin1Char('\0'));
    Connected = !ActiveTry.isNull();
    if (Connected) {
        if (!ConnectedFileSystems().contains(this))
            ConnectedFileSystems() << this;
        // On a reconnect Connect passes m_login itself, so there is nothing to copy.
        if (&login != &m_login)
            m_login = login;
        m_haveLogin = true;
    }
    return Connected;
}

bool TXMLFilePlugin::ensureConnected()
{
    if (Connected && m_session.running())
        return true;
    return Connect();
}

// Every variable reaches the script twice: "file" as given and "file_slashes" in the form
// EscapeForClient makes. All values are checked before connecting, so a bad name never opens the
// login dialog. False is also returned when the client ended during the script, even though result
// may then hold text. Exceptions from the session pass through to the caller.
bool TXMLFilePlugin::runOperation(const QString &name, const TScriptVars &given, QString &result)
{
    result.clear();
    TScriptVars vars;
    for (const auto &v : given) {
        // A name with a line break would be a second command for the client.
        if (hasControl(v.second))
            return false;
        vars << v << qMakePair(v.first + QStringLiteral("_slashes"), EscapeForClient(v.second));
    }
    if (!ensureConnected())
        return false;
    const QDomElement script = ActiveTry.elementsByTagName(name).item(0).toElement();
    if (script.isNull())
        return false;
    result = m_session.run(script, vars);
    return !m_session.clientEnded();
}

// Exceptions count as false here, so a false from Exists can also mean that the connection or the
// script failed.
bool TXMLFilePlugin::runBoolean(const QString &name, const TScriptVars &vars)
{
    QString result;
    try {
        return runOperation(name, vars, result) && isTrue(result);
    } catch (const std::exception &) {
        return false;
    }
}

TDirList TXMLFilePlugin::listing(const QString &path)
{
    QString result;
    if (!runOperation(QStringLiteral("ongetdirectory"), {{QStringLiteral("file"), path}}, result))
        return {};
    // The script's text result is not used; the entries are taken from the session, which gathered
    // them during the run.
    return m_session.takeEntries();
}

TDirList TXMLFilePlugin::ListDir(const QString &path, bool sorted)
{
    TDirList list = listing(path);
    list.removeIf([](const TDirEntry &e) { return Platform::IsHiddenName(e.Name); });
    if (sorted)
        SortDirList(list);
    return list;
}

TDirList TXMLFilePlugin::ListAllEntries(const QString &path) { return listing(path); }

// The counter keeps the names of one plugin apart: the first starts with "Velmora1-", followed by
// a number from 0 to 99999.
QString TXMLFilePlugin::newTempName()
{
    return TempDir + QStringLiteral("/Velmora") + QString::number(++m_tempCounter)
           + QLatin1Char('-') + QString::number(std::rand() % 100000) + QStringLiteral(".tmp");
}

// Reading downloads the whole file before the stream exists, and a failed download removes
// whatever part arrived. With fmCreate nothing is sent to the server until Commit.
std::unique_ptr<TStream> TXMLFilePlugin::OpenFile(const QString &fileName, int mode)
{
    const QString temp = newTempName();
    if (mode == fmOpenRead) {
        QString result;
        const bool ran = runOperation(
            QStringLiteral("onopenfile"),
            {{QStringLiteral("file"), fileName}, {QStringLiteral("tmpfile"), temp}}, result);
        if (!ran || !isTrue(result)) {
            QFile::remove(temp);
            throw VelmoraError(TranslateOr("xmlfs_download_failed", "%s could not be read from %s",
                                           {fileName, GetTitle()}));
        }
    }
    return std::make_unique<TTempFile>(this, fileName, temp, mode);
}

bool TXMLFilePlugin::PutFile(const QString &remoteName, const QString &tempName)
{
    QString result;
    if (!runOperation(QStringLiteral("onputfile"),
                      {{QStringLiteral("file"), remoteName}, {QStringLiteral("tmpfile"), tempName}},
                      result))
        return false;
    // A definition that says nothing is taken at its word; one that answers must say "true".
    return result.isEmpty() || isTrue(result);
}

void TXMLFilePlugin::CreateFile(const QString &) {}

bool TXMLFilePlugin::CreateDir(const QString &path)
{
    return runBoolean(QStringLiteral("oncreatedir"), {{QStringLiteral("file"), path}});
}

bool TXMLFilePlugin::Rename(const QString &oldName, const QString &newName)
{
    return runBoolean(QStringLiteral("onrenamefile"),
                      {{QStringLiteral("file"), oldName}, {QStringLiteral("file2"), newName}});
}

// Drops one trailing slash, so "/a/b/" is deleted as "/a/b", while "/" alone stays as it is.
// Scripts reach this method too, through the session's DeleteFile hook.
bool TXMLFilePlugin::Delete(const QString &fileName)
{
    QString name = fileName;
    if (name.size() > 1 && name.endsWith(QLatin1Char('/')))
        name.chop(1);
    return runBoolean(QStringLiteral("ondeletefile"), {{QStringLiteral("file"), name}});
}

bool TXMLFilePlugin::Exists(const QString &fileName)
{
    return runBoolean(QStringLiteral("onfileexists"), {{QStringLiteral("file"), fileName}});
}

// Lists the parent folder and picks the entry by name, so each call costs a full listing. An
// invalid date means that the entry was not found or the listing failed.
QDateTime TXMLFilePlugin::GetFileDate(const QString &fileName)
{
    const QString name = ExtractFileName(fileName);
    TDirList list;
    try {
        list = listing(parentOf(fileName));
    } catch (const std::exception &) {
        return {};
    }
    for (const TDirEntry &e : std::as_const(list))
        if (e.Name == name)
            return UnpackFileTime(e.Time);
    return {};
}

void TXMLFilePlugin::SetLoginHandler(TLoginFn fn) { loginHandler() = std::move(fn); }

void TXMLFilePlugin::SetQuestionHandler(TQuestionFn fn) { questionHandler() = std::move(fn); }

void TXMLFilePlugin::Register()
{
    SetScriptedFsFactory(
        [](const QString &definitionFile, const TFsUrl &url) -> TFileSystemPlugin * {
            // Held by unique_ptr until release, so the plugin is freed when LoadDefinition throws.
            // A negative url.Port keeps the definition's "defaultport". Nothing connects yet; the
            // first operation does that.
            auto fs = std::make_unique<TXMLFilePlugin>();
            fs->LoadDefinition(definitionFile);
            fs->User = url.User;
            fs->Host = url.Host;
            if (url.Port >= 0)
                fs->Port = url.Port;
            return fs.release();
        });
}

TTempFile::TTempFile(TXMLFilePlugin *fs, const QString &remoteName, const QString &tempName,
                     int mode)
    : RemoteName(remoteName), TempName(tempName), FileSystem(fs), Mode(mode), m_file(tempName)
{
    const auto openMode = mode == TFileSystemPlugin::fmCreate
                              ? QIODevice::WriteOnly | QIODevice::Truncate
                              : QIODevice::ReadOnly;
    if (!m_file.open(openMode)) {
        const QString error = m_file.errorString();
        // The destructor does not run when a constructor throws, so the local copy has to be
        // removed here. For the same reason AddRef comes only after the open has succeeded: its
        // matching Release is in the destructor.
        QFile::remove(TempName);
        throw VelmoraError(TranslateOr("xmlfs_temp_failed", "Cannot open the local copy of %s: %s",
                                       {remoteName, error}));
    }
    FileSystem->AddRef();
}

// A stream dropped without Commit uploads nothing and its data is lost. Release comes last, once
// the copy is gone and the plugin is no longer needed.
TTempFile::~TTempFile()
{
    m_file.close();
    QFile::remove(TempName);
    FileSystem->Release();
}

qint64 TTempFile::Read(char *data, qint64 maxSize)
{
    const qint64 n = m_file.read(data, maxSize);
    if (n < 0)
        throw VelmoraError(m_file.errorString());
    return n;
}

void TTempFile::Write(const char *data, qint64 size)
{
    if (m_file.write(data, size) != size)
        throw VelmoraError(TranslateOr("xmlfs_temp_failed", "Cannot open the local copy of %s: %s",
                                       {RemoteName, m_file.errorString()}));
}

qint64 TTempFile::Size() { return m_file.size(); }

// Does nothing for a stream opened for reading or already uploaded. The flush brings out write
// errors that buffering had held back, such as a full disk, and the file is closed before the
// client reads it.
void TTempFile::Commit()
{
    if (Mode != TFileSystemPlugin::fmCreate || m_committed)
        return;
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        throw VelmoraError(TranslateOr("xmlfs_temp_failed", "Cannot open the local copy of %s: %s",
                                       {RemoteName, m_file.errorString()}));
    m_file.close();
    if (!FileSystem->PutFile(RemoteName, TempName))
        throw VelmoraError(TranslateOr("xmlfs_upload_failed", "%s could not be saved on %s",
                                       {RemoteName, FileSystem->GetTitle()}));
    m_committed = true;
}
