#include "base/workerthread.h"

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
