/*
 * Holds the browser's model and runs its render loop. Callers change m_columns or m_firstRow under
 * m_mutex and call markDirtyLocked(). work() then wakes, copies the model and paints the copy
 * through its own painter without holding the lock. It offers the result through the browser's
 * fbViewAvailable signal until the image is taken, a newer model replaces it, or the loop is
 * stopped.
 */
#include "control/filebrowserthread.h"

#include <algorithm>
#include <chrono>
#include <limits>

FileBrowserThread::FileBrowserThread(FileBrowser *browser)
    : m_browser(browser)
{
    setObjectName(QStringLiteral("FileBrowserThread"));
}

void FileBrowserThread::markDirtyLocked()
{
    m_dirty = true;
    m_wake.notify_all();
}

QString FileBrowserThread::displayName(const QString &fileName)
{
    // "clip.v1.mp4" becomes "clip.v1"; a name without a dot stays as it is.
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

int FileBrowserThread::clampedFirstRowLocked() const
{
    int longest = 0;
    for (const FileBrowserColumn &c : m_columns)
        longest = std::max(longest, int(c.entries.size()));
    // A longest column of 100 with kImageRows 64 allows 0..36, so a stored 50 paints from 36. A
    // longest column of 30 always paints from 0.
    return std::clamp(m_firstRow, 0, std::max(0, longest - FileBrowser::kImageRows));
}

QImage FileBrowserThread::renderImage(const QVector<FileBrowserColumn> &columns)
{
    // A local painter with first row 0 and no row limit paints every entry; the returned QImage
    // outlives the painter.
    FileBrowserPainter painter;
    return painter.paint(columns, 0, std::numeric_limits<int>::max());
}

void FileBrowserThread::work()
{
    const auto wakeReason = [this] { return m_dirty || !m_running; };
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Each wait is bounded, so a stop is seen even without its wake-up;
        // with the wake-up (the destructor sends one) it is seen at once.
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(kIdleCheckMs), wakeReason))
            continue;
        if (!m_running)
            break;
        // Cleared before the lock is released, so a change made during painting marks the model
        // dirty again and brings another pass.
        m_dirty = false;
        const QVector<FileBrowserColumn> columns = m_columns;
        const int firstRow = clampedFirstRowLocked();
        lock.unlock();

        // img refers to m_painter's image, which only this thread repaints, so it stays valid
        // through the offers below.
        const QImage &img = m_painter.paint(columns, firstRow, FileBrowser::kImageRows);
        // Stored before the emit, so imageFirstRow() read inside the signal matches the image
        // being offered.
        m_paintedCells.store(m_painter.paintedCells());
        m_imageFirstRow.store(m_painter.firstRow());
        // A null image is not offered and counts as taken.
        bool success = img.isNull();
        if (!success) {
            emit m_browser->fbViewAvailable(
                img.width(), img.height(), reinterpret_cast<const quint32 *>(img.constBits()), &success);
        }

        lock.lock();
        // Offer the image again until it is taken; a newer model replaces it
        // and destruction ends the wait at once.
        while (!success) {
            m_wake.wait_for(lock, std::chrono::milliseconds(kRetryMs), wakeReason);
            if (m_dirty || !m_running)
                break;
            // The lock is released around each emit. A receiver that reads the browser takes
            // m_mutex, which this thread would otherwise still hold.
            lock.unlock();
            emit m_browser->fbViewAvailable(
                img.width(), img.height(), reinterpret_cast<const quint32 *>(img.constBits()), &success);
            lock.lock();
        }
    }
}
