#pragma once

#include "base/workerthread.h"
#include "control/filebrowser.h"
#include "control/filebrowserpainter.h"

#include <QImage>
#include <QVector>
#include <atomic>
#include <condition_variable>
#include <mutex>

// The media browser's model and renderer.
//
// Lifecycle: FileBrowser's constructor creates, owns and starts it (low
// priority); work() runs the render loop on this thread. FileBrowser's
// destructor clears m_running under m_mutex, wakes the loop and join()s it;
// every wait is bounded (kIdleCheckMs, kRetryMs), nothing is emitted once the
// destructor has returned. The rendered image is the renderer's own (its
// painter keeps it, bounded to FileBrowser::kImageRows rows, to paint only
// what changes next time); a receiver of fbViewAvailable copies the pixels
// during the call.
//
// The loop sleeps until the model is marked dirty, paints a copy of the
// columns without holding the lock and offers the image again every kRetryMs
// until a receiver takes it or a newer model replaces it.
class FileBrowserThread : public WorkerThread {
    Q_OBJECT
public:
    static constexpr int kRetryMs = 100;
    // The idle loop looks at m_running at least this often, wake-up or not.
    static constexpr int kIdleCheckMs = 1000;

    explicit FileBrowserThread(FileBrowser *browser);

    // Renders all entries of `columns` at once: columnCount * 320 by the
    // longest column * 20 pixels, ARGB32, black at alpha 192, each entry's
    // name without extension in the colour of its type. Null when either side
    // is 0. The browser itself shows a window of this (FileBrowser::kImageRows
    // rows); this whole picture is what each window is cut from.
    static QImage renderImage(const QVector<FileBrowserColumn> &columns);
    // A file name with everything from its last "." on cut.
    static QString displayName(const QString &fileName);

protected:
    void work() override;

private:
    friend class FileBrowser;

    // Marks the image dirty and wakes the renderer (m_mutex held).
    void markDirtyLocked();
    // m_firstRow clamped so that the window is as full as the longest
    // column allows (m_mutex held).
    int clampedFirstRowLocked() const;

    // --- set at construction, read on both threads
    FileBrowser *const m_browser; // owns this thread and outlives its loop

    // --- the guard and its wake-up: notified with m_mutex held
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;

    // --- guarded by m_mutex (written by the browser's callers, read by work())
    bool m_dirty = false;
    bool m_running = true;
    QVector<FileBrowserColumn> m_columns; // column 0 is the file system root
    int m_firstRow = 0; // set by scrollTo(), clamped then and again when painted

    // --- written by the renderer, read anywhere
    std::atomic<int> m_imageFirstRow { 0 }; // of the image offered last
    std::atomic<int> m_paintedCells { 0 }; // by the last painting

    // --- renderer thread only
    FileBrowserPainter m_painter;
};
