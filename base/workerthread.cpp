#include "base/workerthread.h"

#include <chrono>

void WorkerThread::run()
{
    work();
    m_workDone.store(true, std::memory_order_release);
}

bool WorkerThread::join(QDeadlineTimer deadline)
{
    const bool ended = wait(deadline);
    if (!ended)
        return false;
    // Pairs with the release store in run(); the value itself is not needed,
    // only the ordering it carries to the race detector.
    (void)m_workDone.load(std::memory_order_acquire);
    return true;
}

void WorkerThread::wakeUp()
{
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        ++m_wakeCount;
    }
    m_wakeCondition.notify_all();
}

bool WorkerThread::pauseWhile(int ms, const std::function<bool()> &keepWaiting)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    // The condition is asked under the lock: a wakeUp() that follows the
    // owner's change to it either comes before this answer (which then sees
    // the change) or bumps the count the wait below watches.
    for (;;) {
        if (!keepWaiting())
            return false;
        const std::uint64_t seen = m_wakeCount;
        if (!m_wakeCondition.wait_until(lock, deadline, [&] { return m_wakeCount != seen; }))
            return keepWaiting();
    }
}
