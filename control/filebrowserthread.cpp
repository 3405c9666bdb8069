#include "control/filebrowserthread.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <chrono>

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
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? fileName : fileName.left(dot);
}

QImage FileBrowserThread::renderImage(const QVector<FileBrowserColumn> &columns)
{
    int longest = 0;
    for (const FileBrowserColumn &c : columns)
        longest = std::max(longest, int(c.entries.size()));
    const int w = int(columns.size()) * FileBrowser::kColumnWidth;
    const int h = longest * FileBrowser::kEntryHeight;
    if (w <= 0 || h <= 0)
        return QImage();

    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(QColor(0, 0, 0, 192));
    QPainter p(&img);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(14);
    font.setStyleStrategy(QFont::PreferAntialias);
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (int c = 0; c < columns.size(); ++c) {
        const QVector<FileBrowserEntry> &entries = columns[c].entries;
        for (int e = 0; e < entries.size(); ++e) {
            p.setPen(FileBrowser::typeColour(entries[e].type));
            p.drawText(FileBrowser::cellRect(c, e), Qt::AlignLeft | Qt::AlignVCenter,
                displayName(entries[e].file.fileName()));
        }
    }
    return img;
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
        m_dirty = false;
        const QVector<FileBrowserColumn> columns = m_columns;
        lock.unlock();

        const QImage img = renderImage(columns);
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
            lock.unlock();
            emit m_browser->fbViewAvailable(
                img.width(), img.height(), reinterpret_cast<const quint32 *>(img.constBits()), &success);
            lock.lock();
        }
    }
}
