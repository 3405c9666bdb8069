/*
 * Sends one hand-off message over a Unix domain stream socket, with time limits and no event loop.
 * send() builds the address, then retries connectOnce() every kRetryPauseMs while the socket is
 * missing or refusing, until the connect budget runs out. It then writes the encoded message under
 * a separate write budget. Descriptor closes any socket not handed on, so every early return
 * releases it.
 */
#include "app/handoffclient.h"

#include "app/handoffmessage.h"

#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kRetryPauseMs = 25;

// Owns one descriptor and closes it on destruction unless release() has passed it on.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Clamped to 0 and never negative, so poll() never gets -1, which would mean "wait forever"; 0
// makes it return at once.
int remainingMs(const QElapsedTimer &clock, int budgetMs)
{
    const qint64 left = budgetMs - clock.elapsed();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until `fd` is writable; false on time-out or error.
bool waitWritable(int fd, const QElapsedTimer &clock, int budgetMs)
{
    for (;;) {
        struct pollfd p {
            fd, POLLOUT, 0
        };
        const int rc = ::poll(&p, 1, remainingMs(clock, budgetMs));
        if (rc > 0)
            return (p.revents & POLLOUT) != 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
        if (rc == 0 || errno != EINTR)
            return false;
    }
}

// One connection attempt. Returns the connected descriptor, -1 for a failure
// worth retrying (nobody listening yet, backlog full) and -2 for one that is not.
int connectOnce(const sockaddr_un &address, const QElapsedTimer &clock, int budgetMs)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -2;
    Descriptor guard(fd);
    int rc;
    do {
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // No socket file, no listener, or a full backlog: the first instance may still be
        // starting, so the caller retries.
        if (errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN)
            return -1;
        // The non-blocking connect is still in progress; it waits within the same connect budget,
        // and running out is final.
        if (errno != EINPROGRESS || !waitWritable(fd, clock, budgetMs))
            return -2;
        int soError = 0;
        socklen_t size = sizeof(soError);
        // A pending connect that then failed is retried like a refusal.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &size) != 0 || soError != 0)
            return -1;
    }
    return guard.release();
}

} // namespace

bool HandoffClient::send(
    const QString &socketPath, const QString &text, int connectBudgetMs, int writeBudgetMs)
{
    const QByteArray native = QFile::encodeName(socketPath);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating zero; the zeroed address supplies it after memcpy.
    if (native.isEmpty() || static_cast<size_t>(native.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));

    QElapsedTimer clock;
    clock.start();
    int fd = -1;
    for (;;) {
        fd = connectOnce(address, clock, connectBudgetMs);
        if (fd >= 0 || fd == -2)
            break;
        const int left = remainingMs(clock, connectBudgetMs);
        if (left == 0)
            break;
        ::usleep(static_cast<useconds_t>(qMin(left, kRetryPauseMs)) * 1000);
    }
    if (fd < 0)
        return false;
    Descriptor connection(fd);

    const QByteArray message = HandoffMessage::encode(text);
    QElapsedTimer writeClock;
    writeClock.start();
    qsizetype written = 0;
    // Loops because send() may accept only part of the message.
    while (written < message.size()) {
        const ssize_t n = ::send(
            fd, message.constData() + written, static_cast<size_t>(message.size() - written), MSG_NOSIGNAL);
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!waitWritable(fd, writeClock, writeBudgetMs))
                return false;
        } else {
            return false;
        }
    }
    return true;
}
