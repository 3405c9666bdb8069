#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QLocalServer;
class QLocalSocket;

// Receives the arguments of later launches (see HandoffMessage) on a local
// socket that only the same user can reach.
//
// Lifecycle: created on the GUI thread by the first instance, which holds the
// instance lock; listen() as early as possible, so that later launches can
// deliver while this one is still starting; serve() once the program is ready
// for open requests; lives until the program ends. Connections made before
// serve() are kept (and their bytes collected by whatever event loop runs)
// and served then. Everything runs on the GUI thread and nothing blocks it:
// each connection is read as its bytes arrive and is dropped after
// readLimitMs() whether or not a message came, so a client that connects and
// sends nothing costs nothing but a socket. At most kMaxOpenConnections are
// kept: a burst of connections must not use up the process's descriptors
// (the listening socket closes for good when accepting fails), so the oldest
// one goes when another comes.
class HandoffServer : public QObject {
    Q_OBJECT
public:
    // How long one connection may take to deliver its message.
    static constexpr int kDefaultReadLimitMs = 5000;
    // Connections read at the same time at most; a second launch sends its
    // message as soon as it is connected, so this is plenty.
    static constexpr int kMaxOpenConnections = 64;

    explicit HandoffServer(QObject *parent = nullptr);
    ~HandoffServer() override;

    // Listens on the absolute socket path `path`, replacing a socket file left
    // behind by an instance that died (so call it only while holding the
    // instance lock). The socket is closed to group and others, and a
    // connection from a process of another user is closed unheard. Returns false
    // when listening fails (errorText() says why); the program then simply
    // receives no hand-offs.
    bool listen(const QString &path);
    bool isListening() const;

    // Starts serving: emits openRequested for the connections made so far and
    // for every later one.
    void serve();
    QString errorText() const;

    void setReadLimitMs(int ms) { m_readLimitMs = ms; }
    int readLimitMs() const { return m_readLimitMs; }

signals:
    // A later launch asked to open `text` (a path, a URL or a link). Emitted
    // on the GUI thread, at most once per connection.
    void openRequested(const QString &text);

private:
    void acceptPending();
    void watch(QLocalSocket *socket);

    struct OpenConnection {
        QLocalSocket *socket;
        std::function<void()> finish; // drops the connection, unheard if need be
    };

    QLocalServer *m_server;
    int m_readLimitMs = kDefaultReadLimitMs;
    bool m_serving = false;
    std::vector<OpenConnection> m_open; // oldest first
};
