#include "view/viewrecorderthread.h"

#include "base/logging.h"

#include <chrono>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Lowers the calling thread's priority (threads it starts later inherit it).
void yieldToTheView(int niceness)
{
#ifdef Q_OS_LINUX
    const auto thread = id_t(syscall(SYS_gettid));
    const int current = getpriority(PRIO_PROCESS, thread);
    if (setpriority(PRIO_PROCESS, thread, current + niceness) != 0)
        qCDebug(lcView, "the recording's encoder keeps the view's priority");
#else
    QThread::currentThread()->setPriority(QThread::LowPriority);
    Q_UNUSED(niceness)
#endif
}

} // namespace

ViewRecorderThread::ViewRecorderThread(const Setup &setup)
    : m_setup(setup)
{
    setObjectName(QStringLiteral("ViewRecorderThread"));
    for (int i = 0; i < kPictures; ++i)
        m_free.push_back(i);
}

bool ViewRecorderThread::waitUntilOpen(RecordingEncoder::Error *error)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait(lock, [this] { return m_opening != Opening::Pending; });
    if (m_opening == Opening::Failed && error && m_error)
        *error = *m_error;
    return m_opening == Opening::Open;
}

ViewRecorderThread::~ViewRecorderThread()
{
    finish();
    join();
}

unsigned char *ViewRecorderThread::freePicture(QSize size)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_opening != Opening::Open || m_finishing || m_error || m_free.empty() || size.isEmpty())
        return nullptr;
    m_filling = m_free.front();
    m_free.pop_front();
    Picture &picture = m_pictures[size_t(m_filling)];
    // Kept between pictures: the window's size rarely changes.
    picture.pixels.resize(size_t(size.width()) * size_t(size.height()) * 4);
    picture.size = size;
    return picture.pixels.data();
}

bool ViewRecorderThread::hasFreePicture() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_opening == Opening::Open && !m_finishing && !m_error && !m_free.empty();
}

void ViewRecorderThread::submit(std::int64_t pts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_filling < 0)
        return;
    m_pictures[size_t(m_filling)].pts = pts;
    m_queued.push_back(m_filling);
    m_filling = -1;
    m_wake.notify_all();
}

void ViewRecorderThread::finish()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_finishing = true;
    m_wake.notify_all();
}

std::optional<RecordingEncoder::Error> ViewRecorderThread::error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

void ViewRecorderThread::work()
{
    yieldToTheView(kNiceness);
    RecordingEncoder::Error error;
    const bool opened = m_encoder.open(m_setup.path, m_setup.size, m_setup.tickNum, m_setup.tickDen, &error);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_opening = opened ? Opening::Open : Opening::Failed;
    if (!opened)
        m_error = error;
    m_wake.notify_all();
    if (!opened)
        return;

    const auto wakeReason = [this] { return !m_queued.empty() || m_finishing; };
    bool ok = true;
    for (;;) {
        // Bounded, so that a stop is seen even without its wake-up.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs), wakeReason))
            continue;
        if (m_queued.empty())
            break; // finishing, and nothing left to encode
        const int index = m_queued.front();
        m_queued.pop_front();
        const Picture &picture = m_pictures[size_t(index)];
        lock.unlock();
        ok = m_encoder.encode(picture.pixels.data(), picture.size, picture.pts, &error);
        m_picturesEncoded.store(m_encoder.picturesEncoded(), std::memory_order_relaxed);
        lock.lock();
        m_free.push_back(index);
        if (!ok) {
            // Nothing more is taken; pictures still queued are lost.
            m_error = error;
            m_finishing = true;
            break;
        }
    }
    lock.unlock();

    // After a failure the encoder is not drained: its pictures would only
    // meet the same failure. What the file holds stays playable.
    RecordingEncoder::Error finishError;
    const bool finished = m_encoder.finish(!ok, &finishError);
    lock.lock();
    if (!finished && !m_error)
        m_error = finishError;
    // Published once the file is finished, so that the owner's join() after
    // seeing it returns at once.
    if (m_error)
        m_failed.store(true, std::memory_order_release);
}
