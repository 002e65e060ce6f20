/*
 * Relays questions from helper processes to the owner and carries one answer back to each over a
 * Unix socket. The constructor sets up a private folder and a listening socket, and the
 * environment lines tell the client's helper where to connect. Nothing here runs by itself:
 * takeQuestions() and waiting() both call poll(), which accepts connections and collects question
 * bytes until a zero byte ends them. A peer then stays in m_peers until answer() or dropAll()
 * closes it.
 */
#include "core/promptchannel.h"

#include "core/platform.h"
#include "core/utils.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// An empty path means that none was set, and HelperPath() then falls back to its default.
QString &helperPath()
{
    static QString path;
    return path;
}

} // namespace

// Any failed step returns with m_listen still -1, so valid() is false; the paths stored so far let
// the destructor remove what was made.
TPromptChannel::TPromptChannel()
{
    QByteArray pattern = QFile::encodeName(QDir::tempPath()
                                           + QStringLiteral("/velmora-prompt-XXXXXX"));
    if (!mkdtemp(pattern.data())) // mode 0700: nobody else can reach the socket
        return;
    m_folder = QFile::decodeName(pattern);
    m_socketPath = m_folder + QStringLiteral("/s");
    const QByteArray path = QFile::encodeName(m_socketPath);
    sockaddr_un address{};
    // Equality is refused too, because the path needs room for its terminating zero: a 108-byte
    // sun_path takes at most 107 bytes.
    if (size_t(path.size()) >= sizeof(address.sun_path))
        return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0
        || listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_listen = fd;
}

TPromptChannel::~TPromptChannel()
{
    dropAll();
    if (m_listen >= 0)
        ::close(m_listen);
    // The socket file goes first, since rmdir removes only an empty folder.
    if (!m_socketPath.isEmpty())
        QFile::remove(m_socketPath);
    if (!m_folder.isEmpty())
        QDir().rmdir(m_folder);
}

QStringList TPromptChannel::environment() const
{
    if (!valid())
        return {};
    return {QStringLiteral("SSH_ASKPASS=") + HelperPath(),
            QStringLiteral("SSH_ASKPASS_REQUIRE=force"),
            QStringLiteral("VELMORA_PROMPT_SOCKET=") + m_socketPath};
}

// Never blocks, as the listener and the accepted sockets are non-blocking; a partly received
// question stays in its Peer for the next call.
void TPromptChannel::poll()
{
    if (m_listen < 0)
        return;
    for (;;) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            break;
        ucred cred{};
        socklen_t length = sizeof(cred);
        // Peers running under another user id are turned away before anything is read from them.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || cred.uid != getuid()) {
            ::close(fd);
            continue;
        }
        m_peers << Peer{fd, {}, false};
    }
    for (int i = 0; i < m_peers.size(); ++i) {
        Peer &peer = m_peers[i];
        if (peer.asked)
            continue;
        char buffer[256];
        for (;;) {
            const ssize_t n = ::read(peer.fd, buffer, sizeof(buffer));
            if (n > 0) {
                peer.question.append(buffer, n);
                const int end = peer.question.indexOf('\0');
                if (end >= 0) {
                    peer.question.truncate(end);
                    peer.asked = true;
                    m_pendingQuestions += peer.question;
                    break;
                }
                if (peer.question.size() > 4096)
                    break; // not our helper; dropped below
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            // Growing the question to 4097 bytes marks the peer as dead, so the size check after
            // the loop closes it like an oversized one.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                peer.question.resize(4097); // gone before asking
            break;
        }
        if (!peer.asked && peer.question.size() > 4096) {
            ::close(peer.fd);
            // Stepping back makes the loop visit the peer that moved into this slot.
            m_peers.removeAt(i--);
        }
    }
}

QByteArray TPromptChannel::takeQuestions()
{
    poll();
    return std::exchange(m_pendingQuestions, QByteArray());
}

bool TPromptChannel::waiting()
{
    poll();
    for (const Peer &peer : std::as_const(m_peers))
        if (peer.asked)
            return true;
    return false;
}

// Serves the earliest connected peer that has asked, and only that one; without such a peer the
// line is dropped. It doesn't poll, so the question must have been collected before.
void TPromptChannel::answer(const QByteArray &line)
{
    for (int i = 0; i < m_peers.size(); ++i) {
        if (!m_peers[i].asked)
            continue;
        QByteArray data = line;
        data.append('\n');
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(m_peers[i].fd, data.constData() + sent,
                                     size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            sent += n;
        }
        // The answer may hold a password: wipe our copy.
        data.fill('\0');
        ::close(m_peers[i].fd);
        m_peers.removeAt(i);
        return;
    }
}

void TPromptChannel::dropAll()
{
    for (const Peer &peer : std::as_const(m_peers))
        ::close(peer.fd);
    m_peers.clear();
}

void TPromptChannel::SetHelperPath(const QString &path) { helperPath() = path; }

QString TPromptChannel::HelperPath()
{
    if (!helperPath().isEmpty())
        return helperPath();
    return ProgramDir() + QStringLiteral("/velmora-askpass");
}
