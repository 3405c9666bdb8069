#pragma once

#include "base/workerthread.h"

#include <atomic>
#include <memory>
#include <mutex>

class VideoInputVideo;
class VideoPlayer;

// The worker of VideoInputVideo: owns the decoder (and, for a separate audio
// URL, an audio decoder), paces the pictures by the wall clock against their
// time stamps, hands each one to the view and then tells the audio output
// which video time is on screen.
//
// Lifecycle: a member of its input, created with it on the GUI thread;
// start() (or the YouTube handler) runs work() once. The loop sleeps 1 ms per
// pass (1 s in 10 ms slices while the media cannot be opened) and ends within
// about one decode step of the input's running flag clearing; the decoders are
// released on this thread before work() returns. The input's destructor join()s
// the thread, so nothing is emitted afterwards. The pixels handed over belong
// to the decoder and are valid only during the emit.
class VideoInputVideoThread : public WorkerThread {
    Q_OBJECT
public:
    VideoInputVideoThread(VideoInputVideo *input, bool subtitlesEnabled);

    // Written by the GUI thread (keys, slideshow, reload requests) and by the
    // looping handler on this thread; read here every pass.
    std::atomic<double> seekRequest { -1.0 }; // seconds; -1 for none
    std::atomic<bool> playing { false };
    std::atomic<bool> refreshRequested { false };
    // Written here once the decoder is open; read anywhere.
    std::atomic<int> videoStreamCount { 0 };
    // Written on the GUI thread before the thread starts.
    std::atomic<bool> isRemote { false };
    const bool subtitlesEnabled;

    // The current decoder, or null while there is none (any thread). The
    // returned pointer keeps the decoder alive; only its subtitle list and
    // its atomic getters may be used off this thread.
    std::shared_ptr<VideoPlayer> player() const;

protected:
    void work() override;

private:
    void setPlayer(std::shared_ptr<VideoPlayer> player);
    // Sleeps up to `ms` in short slices; returns early once the input stops.
    void pause(int ms) const;

    VideoInputVideo *const m_input;

    mutable std::mutex m_playerMutex;
    std::shared_ptr<VideoPlayer> m_player; // guarded by m_playerMutex
};
