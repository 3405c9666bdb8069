#pragma once

#include "base/workerthread.h"
#include "control/filebrowser.h"

#include <QImage>
#include <QVector>
#include <condition_variable>
#include <mutex>

// The media browser's model and renderer.
//
// Lifecycle: created and started (QThread::LowPriority) by FileBrowser's
// constructor; work() sleeps on `m_wake` until the model is marked dirty,
// renders a copy of the columns without holding the lock and offers the image
// through the browser's fbViewAvailable, again every 100 ms until a receiver
// takes it. FileBrowser's destructor clears `m_running`, wakes the thread and
// join()s it; every wait is bounded or woken by that, and nothing is emitted
// once work() sees the flag cleared. The image belongs to the renderer.
class FileBrowserThread : public WorkerThread {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 100;

    explicit FileBrowserThread(FileBrowser *browser);

    // Renders `columns` as the browser image: columnCount * 320 by the longest
    // column * 20 pixels, ARGB32, black at alpha 192, each entry's name
    // without extension in the colour of its type. Null when either side is 0.
    static QImage renderImage(const QVector<FileBrowserColumn> &columns);
    // A file name with everything from its last "." on cut.
    static QString displayName(const QString &fileName);

protected:
    void work() override;

private:
    friend class FileBrowser;

    // Marks the image dirty and wakes the renderer (m_mutex held).
    void markDirtyLocked();

    FileBrowser *const m_browser;

    // --- guarded by m_mutex
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_dirty = false;
    bool m_running = true;
    QVector<FileBrowserColumn> m_columns; // column 0 is the file system root
};
