#pragma once

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

// The base of every worker thread of ours: a QThread whose end its owner can
// join in a way the race detector sees, and whose pauses end at once when the
// owner asks it to stop.
//
// Lifecycle: a subclass object is created and owned by its owner on the
// owner's thread; QThread::start() runs work() once on the new thread, and
// run() then publishes the end of the work (release). The owner makes work()
// return by its own means (a running flag, then wakeUp(); every wait bounded)
// and calls join() before it destroys anything work() used, at the latest in
// its destructor. Nothing of the subclass runs on the worker after work()
// returns.
//
// Why join() and not wait(): QThread::wait() synchronises inside Qt, through a
// futex-based mutex that ThreadSanitizer cannot see, so the worker's last
// writes look unordered with the owner destroying what they touched. The
// release store at the end of run() and the acquire load in join() make the
// same ordering visible. Only the owner's thread calls join().
class WorkerThread : public QThread {
    Q_OBJECT
public:
    using QThread::QThread;

    // Waits until the thread has finished (at once when it never started or
    // has been joined already) or `deadline` has passed. Returns true when the
    // thread is not running any more; everything work() did is then ordered
    // before this call's return. False: the deadline passed, nothing joined.
    bool join(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    // Ends a pauseWhile() in progress at once, so that it looks at its
    // condition again (any thread). The owner calls it after clearing the
    // flag that condition reads.
    void wakeUp();

protected:
    // The thread's body, run on the worker thread by start().
    virtual void work() = 0;

    // Sleeps on the worker thread for up to `ms` milliseconds (a steady
    // clock), and less when `keepWaiting` returns false: it is asked at the
    // start and after every wakeUp(). Returns keepWaiting()'s last answer.
    bool pauseWhile(int ms, const std::function<bool()> &keepWaiting);

private:
    void run() final;

    // Stored (release) each time work() returns; join() loads it (acquire).
    std::atomic<bool> m_workDone { false };

    std::mutex m_wakeMutex;
    std::condition_variable m_wakeCondition;
    // --- guarded by m_wakeMutex
    std::uint64_t m_wakeCount = 0; // wakeUp() calls so far
};
