/*
 * Runs the shutdown deadline. The constructor opens a pipe and starts a watcher thread on its read
 * end. arm() writes the signal number into the write end from a signal handler, and the watcher
 * then waits kDeadlineMs more before ending the process. g_armEnd publishes the write end to
 * arm(), and g_armed lets only the first arm() count.
 */
#include "app/exitdeadline.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// -1 means no live deadline; while it is set, a second constructor starts nothing.
volatile sig_atomic_t g_armEnd = -1;
volatile sig_atomic_t g_armed = 0;

// Waits up to `ms` for a byte on `fd`; returns the byte, 0 on time-out, -1
// when the pipe was closed.
int waitForByte(int fd, int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // A negative `ms` waits without limit.
        if (ms >= 0 && left.count() <= 0)
            return 0;
        pollfd p { fd, POLLIN, 0 };
        const int n = ::poll(&p, 1, ms < 0 ? -1 : int(left.count()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? 0 : -1;
        unsigned char byte = 0;
        const ssize_t r = ::read(fd, &byte, 1);
        if (r == 1)
            return byte;
        if (r < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return -1;
    }
}

} // namespace

ExitDeadline::ExitDeadline()
{
    if (g_armEnd >= 0 || ::pipe2(m_pipe, O_CLOEXEC) != 0)
        return;
    ::fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    g_armEnd = m_pipe[1];
    m_thread = std::thread(&ExitDeadline::watch, m_pipe[0]);
}

ExitDeadline::~ExitDeadline()
{
    if (!m_thread.joinable())
        return;
    if (g_armed) {
        // The way out of main is still covered; the pipe stays open for it.
        m_thread.detach();
        return;
    }
    g_armEnd = -1;
    const unsigned char stop = 0;
    (void)!::write(m_pipe[1], &stop, 1);
    m_thread.join();
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ExitDeadline::arm(int signalNumber)
{
    const int fd = g_armEnd;
    if (fd < 0 || g_armed)
        return;
    g_armed = 1;
    // The handler's write() may change errno under the code it interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(fd, &byte, 1);
    errno = savedErrno;
}

void ExitDeadline::watch(int readEnd)
{
    const int signalNumber = waitForByte(readEnd, -1);
    if (signalNumber <= 0)
        return;
    // Only a closed or failed pipe cancels; a time-out or another byte goes on to end the process.
    if (waitForByte(readEnd, kDeadlineMs) < 0)
        return;
    // Plain write(): the logging machinery may be what is stuck.
    static const char text[] = "tesserine.app: still not ended 1.5 s after the signal; ending now\n";
    (void)!::write(STDERR_FILENO, text, sizeof(text) - 1);
    ::_exit(128 + signalNumber);
}
