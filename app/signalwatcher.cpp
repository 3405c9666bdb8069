/*
 * Carries SIGINT and SIGTERM into the event loop through a self-pipe. The constructor publishes
 * the pipe's write end in g_writeEnd and installs onSignal, which writes one byte per signal. A
 * notifier on the read end then calls drain(), which emits signalled(). The destructor restores
 * the default actions before it clears g_writeEnd and closes the pipe, so the handler never writes
 * to a closed descriptor.
 */
#include "app/signalwatcher.h"

#include "app/exitdeadline.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the GUI thread; -1 while no watcher lives.
volatile sig_atomic_t g_writeEnd = -1;
// While a watcher lives, g_pipe[0] is non-negative; the constructor uses this to refuse a second
// instance.
int g_pipe[2] = { -1, -1 };

constexpr int kSignals[] = { SIGINT, SIGTERM };

extern "C" void onSignal(int signalNumber)
{
    // write() may change errno, and the interrupted code may be reading it, so the handler
    // restores errno.
    const int savedErrno = errno;
    const int fd = g_writeEnd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        // A full pipe means a wake-up is already pending; losing this byte is fine.
        (void)!::write(fd, &byte, 1);
    }
    errno = savedErrno;
    ExitDeadline::arm(signalNumber);
}

} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    // O_NONBLOCK keeps the handler's write and drain's read loop from blocking. If this fails,
    // m_notifier stays null, so isActive() is false and the destructor does nothing.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_deadline = std::make_unique<ExitDeadline>();
    // The write end is published before the handlers are installed, so the first signal already
    // finds it.
    g_writeEnd = g_pipe[1];
    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);

    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::drain);
}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
    g_writeEnd = -1;
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void SignalWatcher::drain()
{
    unsigned char bytes[16];
    ssize_t n;
    // Only the latest signal is kept: bytes 2 and 15 emit signalled(15). A read that gets nothing
    // leaves 0, so nothing is emitted.
    int last = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof(bytes))) > 0)
        last = bytes[n - 1];
    if (last == 0)
        return;
    m_received = true;
    emit signalled(last);
}
