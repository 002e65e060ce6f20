// The terminal that a remote-file client's login helpers (ssh's askpass) talk to instead of a
// real one: their questions join the client's output, and the next line written answers them.
#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A listening socket in a folder only this user can enter. The helper program, started by the
// client with the question as its argument, connects, sends the question, and prints the answer
// it gets back on its standard output, where the client reads it. The secret so travels through
// neither a command line nor an environment variable.
class TPromptChannel {
public:
    TPromptChannel();
    ~TPromptChannel();
    TPromptChannel(const TPromptChannel &) = delete;
    TPromptChannel &operator=(const TPromptChannel &) = delete;

    bool valid() const { return m_listen >= 0; }
    // "NAME=VALUE" lines for the client's environment: the helper, its forced use, the socket.
    QStringList environment() const;
    // Questions that arrived since the last call (never blocks).
    QByteArray takeQuestions();
    // A helper has asked and waits for its answer.
    bool waiting();
    // Gives the waiting helper Line (without its line break) as its answer.
    void answer(const QByteArray &line);
    // Drops helpers that wait (they report no answer to the client).
    void dropAll();

    // The helper program; by default "velmora-askpass" beside the program.
    static void SetHelperPath(const QString &path);
    static QString HelperPath();

private:
    struct Peer {
        int fd = -1;
        QByteArray question;
        bool asked = false; // the whole question has arrived
    };
    void poll();

    QString m_folder;
    QString m_socketPath;
    int m_listen = -1;
    QList<Peer> m_peers;
    QByteArray m_pendingQuestions;
};
