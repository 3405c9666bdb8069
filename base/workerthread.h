#pragma once

#include <QDeadlineTimer>
#include <QThread>
#include <atomic>

// The base of every worker thread of ours: a QThread whose end its owner can
// join in a way the race detector sees.
//
// Lifecycle: a subclass object is created and owned by its owner on the
// owner's thread; QThread::start() runs work() once on the new thread, and
// run() then publishes the end of the work (release). The owner makes work()
// return by its own means (a running flag, a wake-up; every wait bounded) and
// calls join() before it destroys anything work() used, at the latest in its
// destructor. Nothing of the subclass runs on the worker after work() returns.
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

protected:
    // The thread's body, run on the worker thread by start().
    virtual void work() = 0;

private:
    void run() final;

    // Stored (release) each time work() returns; join() loads it (acquire).
    std::atomic<bool> m_workDone { false };
};
