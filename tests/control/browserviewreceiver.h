#pragma once
// Shared by the media browser's tests: stands in for the view that takes the
// browser's images.
#include "control/filebrowser.h"
#include "control/filebrowserthread.h"

#include <QElapsedTimer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// How long to watch for an offer that must not come: four of the renderer's
// pauses between offers of a refused image, still short.
constexpr int QuietMs = 4 * FileBrowserThread::kRetryMs;

// Collects the images the renderer offers; refuses the first `refuse` offers
// (or all of them when negative), as a view whose texture is busy would.
class ViewReceiver {
public:
    explicit ViewReceiver(int refuse = 0)
        : m_refuse(refuse)
    {
        m_clock.start();
    }

    // Declare the receiver before the browser: the browser's renderer must
    // be gone before the receiver is.
    void attach(FileBrowser &browser)
    {
        QObject::connect(
            &browser, &FileBrowser::fbViewAvailable, &browser,
            [this, &browser](int w, int h, const quint32 *pixels, bool *success) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastFirstRow = browser.imageFirstRow();
                const int n = m_offers.fetch_add(1);
                m_times.push_back(m_clock.elapsed());
                QImage copy(reinterpret_cast<const uchar *>(pixels), w, h, w * 4, QImage::Format_ARGB32);
                m_last = copy.copy();
                if (m_refuse >= 0 && n >= m_refuse) {
                    *success = true;
                    m_taken.fetch_add(1);
                }
                m_offered.notify_all();
            },
            Qt::DirectConnection);
    }

    int offers() const { return m_offers.load(); }
    // True once `count` offers have come, false when `timeoutMs` passed
    // first. The offers come on the renderer thread: no event loop needed.
    bool waitForOffers(int count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_offered.wait_for(
            lock, std::chrono::milliseconds(timeoutMs), [&] { return m_offers.load() >= count; });
    }
    int taken() const { return m_taken.load(); }
    QImage last() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last;
    }
    std::vector<qint64> times() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }
    // The entry row at the top of the last offered image, as the browser
    // told it during the offer.
    int lastFirstRow() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lastFirstRow;
    }

private:
    const int m_refuse;
    QElapsedTimer m_clock;
    std::atomic<int> m_offers { 0 };
    std::atomic<int> m_taken { 0 };
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_offered; // with m_mutex
    QImage m_last;
    int m_lastFirstRow = -1;
    std::vector<qint64> m_times;
};
