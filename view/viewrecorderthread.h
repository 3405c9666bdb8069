#pragma once

#include "base/workerthread.h"
#include "view/recordingencoder.h"

#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// The encoder of a recording, off the GUI thread, fed through a few picture
// buffers.
//
// Lifecycle: the ViewRecorder creates it on the GUI thread, owns it, starts
// it and waits in waitUntilOpen() while work() opens the file and the
// encoder on this thread; work() then encodes queued pictures. finish()
// (GUI thread) lets it encode what is queued, drain the encoder, write the
// trailer and end; the owner then join()s it. Every wait of the loop is
// bounded (kIdleCheckMs). A failure ends the loop early: the file is
// finished with what it has, nothing is encoded after. It emits nothing. The
// picture buffers are the thread's: the GUI thread fills a free one between
// freePicture() and submit(), the worker reads it until it is free again.
//
// The thread and the encoder's own threads (started from it, so they inherit
// its lower priority) yield to the view: the frame rate of the headset comes
// first, a picture the encoder has no time for is dropped.
class ViewRecorderThread : public WorkerThread {
    Q_OBJECT
public:
    // Pictures that can wait for the encoder: one being encoded, two more
    // queued. A picture that finds none free is dropped.
    static constexpr int kPictures = 3;
    // The idle loop looks at the stop request at least this often.
    static constexpr int kIdleCheckMs = 100;

    // How much lower than the view the encoder runs (a nice value on Linux).
    static constexpr int kNiceness = 10;

    struct Setup {
        QString path;
        QSize size;
        int tickNum = 2;
        int tickDen = 60;
    };

    explicit ViewRecorderThread(const Setup &setup);
    // Joins the thread (after finish() when the owner did not call it).
    ~ViewRecorderThread() override;

    // --- GUI thread
    // Waits until work() has opened the file and the encoder (as long as
    // that takes: milliseconds, unless the file is on a hanging share).
    // False, with the reason in `*error`, when that failed; the thread then
    // ends by itself.
    bool waitUntilOpen(RecordingEncoder::Error *error);
    // A free buffer of `size`.width() x `size`.height() BGRA pixels to fill,
    // or null when all are taken (the encoder is behind) or the thread
    // failed or was asked to finish. Hand it back with submit().
    unsigned char *freePicture(QSize size);
    // Whether freePicture() would give a buffer now.
    bool hasFreePicture() const;
    // Queues the picture filled since freePicture() with its time stamp.
    void submit(std::int64_t pts);
    // Encodes what is queued, then finishes the file and ends the loop.
    void finish();

    // --- any thread
    // Set once a failure ended the loop; error() then holds it.
    bool failed() const { return m_failed.load(std::memory_order_acquire); }
    std::optional<RecordingEncoder::Error> error() const;
    // Pictures the encoder took so far.
    int picturesEncoded() const { return m_picturesEncoded.load(std::memory_order_relaxed); }

protected:
    void work() override;

private:
    struct Picture {
        std::vector<unsigned char> pixels;
        QSize size;
        std::int64_t pts = 0;
    };

    enum class Opening { Pending, Open, Failed };

    const Setup m_setup;
    // Used only on the worker.
    RecordingEncoder m_encoder;
    std::atomic<bool> m_failed { false };
    std::atomic<int> m_picturesEncoded { 0 };

    // --- the guard and its wake-up: notified with m_mutex held
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    // --- guarded by m_mutex
    std::array<Picture, kPictures> m_pictures; // contents: see the class comment
    std::deque<int> m_free; // indexes of pictures nobody uses
    std::deque<int> m_queued; // filled pictures, oldest first
    int m_filling = -1; // the picture the GUI thread fills, -1 when none
    bool m_finishing = false;
    Opening m_opening = Opening::Pending;
    std::optional<RecordingEncoder::Error> m_error;
};
