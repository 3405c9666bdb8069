#pragma once

#include <thread>

// The backstop behind SIGINT and SIGTERM: once a signal has asked the program
// to end, it has kDeadlineMs to leave main on its own (closing the view,
// writing the settings); past that, the process ends with 128 + the signal's
// number, whatever it is waiting for. The settings file is never cut by that:
// every write of it replaces the whole file in one rename.
//
// Lifecycle: one instance per process, owned by SignalWatcher. Its thread
// waits on a pipe; arm() writes to that pipe and is async-signal-safe, so the
// signal handler calls it. Destroying an unarmed deadline stops and joins the
// thread; an armed one is left running (detached) so that it still covers
// the rest of the way out of main, and ends with the process.
class ExitDeadline {
public:
    static constexpr int kDeadlineMs = 1500;

    ExitDeadline();
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline &) = delete;
    ExitDeadline &operator=(const ExitDeadline &) = delete;

    bool isActive() const { return m_thread.joinable(); }

    // Async-signal-safe: starts the count-down of the live deadline, if any.
    static void arm(int signalNumber);

private:
    static void watch(int readEnd);

    std::thread m_thread;
    int m_pipe[2] = { -1, -1 };
};
