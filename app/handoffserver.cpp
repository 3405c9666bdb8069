#include "app/handoffserver.h"

#include "app/handoffmessage.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket file is already closed to other users; checking the peer as well
// keeps a process of another user that can reach it anyway (root, or a socket
// file whose mode was changed) from steering this instance. The check runs at
// accept time, while the descriptor is certainly open: a client that has sent
// its message and closed may be taken from the queue only later.
class SameUserServer : public QLocalServer {
public:
    using QLocalServer::QLocalServer;

protected:
    void incomingConnection(quintptr socketDescriptor) override
    {
        const int fd = static_cast<int>(socketDescriptor);
        struct ucred credentials { };
        socklen_t size = sizeof(credentials);
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0
            || credentials.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        QLocalServer::incomingConnection(socketDescriptor);
    }
};

} // namespace

HandoffServer::HandoffServer(QObject *parent)
    : QObject(parent)
    , m_server(new SameUserServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &HandoffServer::acceptPending);
}

HandoffServer::~HandoffServer()
{
    // The connections still open go with the server; nothing of theirs may
    // run once this object is being torn down.
    for (const OpenConnection &open : m_open)
        open.socket->disconnect();
}

bool HandoffServer::listen(const QString &path)
{
    QLocalServer::removeServer(path);
    return m_server->listen(path);
}

bool HandoffServer::isListening() const
{
    return m_server->isListening();
}

QString HandoffServer::errorText() const
{
    return m_server->errorString();
}

void HandoffServer::serve()
{
    m_serving = true;
    acceptPending();
}

void HandoffServer::acceptPending()
{
    if (!m_serving)
        return;
    while (QLocalSocket *socket = m_server->nextPendingConnection())
        watch(socket);
}

void HandoffServer::watch(QLocalSocket *socket)
{
    // The collected bytes live with the socket; `finished` keeps a message
    // from being delivered twice when the last bytes and the close arrive in
    // one go.
    auto buffer = std::make_shared<QByteArray>();
    auto finished = std::make_shared<bool>(false);

    auto finish = [this, socket, finished] {
        if (*finished)
            return;
        *finished = true;
        const auto entry = std::find_if(m_open.begin(), m_open.end(),
            [socket](const OpenConnection &open) { return open.socket == socket; });
        if (entry != m_open.end())
            m_open.erase(entry);
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    };

    auto consume = [this, socket, buffer, finished, finish](bool senderClosed) {
        if (*finished)
            return;
        buffer->append(socket->readAll());
        if (buffer->size() > HandoffMessage::kMaxBytes) {
            finish();
            return;
        }
        const HandoffMessage::Decoded message = HandoffMessage::decode(*buffer);
        if (message.status == HandoffMessage::Status::Incomplete && !senderClosed)
            return;
        finish();
        if (message.status == HandoffMessage::Status::Open)
            emit openRequested(message.text);
    };

    if (int(m_open.size()) >= kMaxOpenConnections) {
        // A copy: finishing removes the entry, and with it the original.
        const std::function<void()> dropOldest = m_open.front().finish;
        dropOldest();
    }
    m_open.push_back({ socket, finish });

    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, socket, finish);
    connect(socket, &QLocalSocket::readyRead, socket, [consume] { consume(false); });
    connect(socket, &QLocalSocket::disconnected, socket, [consume] { consume(true); });
    timer->start(m_readLimitMs);

    // Bytes (or the close) may have arrived before the connections were made.
    if (socket->bytesAvailable() > 0 || socket->state() != QLocalSocket::ConnectedState)
        consume(socket->state() != QLocalSocket::ConnectedState);
}
