#pragma once

#include "base/workerthread.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

class AudioOut;
class VideoInputVideo;
class VideoPlayer;

// The worker of VideoInputVideo: owns the decoder (and, for a separate audio
// URL, an audio decoder) and the sound output each of them feeds, paces the
// pictures by a steady clock against their time stamps, hands each one to
// the view and then tells the sound output which video time is on screen.
//
// Lifecycle: a member of its input, created with it on the GUI thread;
// start() (or ytUrlsFound) runs work() once, on this thread. The loop sleeps
// 1 ms per pass and ends within about one decode step of the input's running
// flag clearing. A medium that cannot be opened or played says why once per
// attempt and is opened again after pauses of 1, 2, 4 ... 30 s (RetryPause);
// one without a picture, or a failed one whose input moves on, is not tried
// again. Every pause is woken at once by stop(). Opening and reading a
// stream wait for its server only under the decoder's StreamGuard: a cleared
// running flag ends such a wait within about 100 ms, ten seconds without a
// byte end it with "the stream stalled". Decoders and sound outputs are
// released on this thread at the end of each attempt, before any pause and
// before work() returns. The input's destructor join()s the thread, so
// nothing is emitted afterwards. The pixels handed over belong to the
// decoder and are valid only during the emit.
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
    std::atomic<bool> movesOn { false }; // see VideoInputVideo::setMovesOnAfterFailure
    std::atomic<bool> dropsLate { true }; // see VideoInputVideo::setDropsLatePictures
    const bool subtitlesEnabled;

    // The current decoder, or null while there is none (any thread). The
    // returned pointer keeps the decoder alive; only its subtitle list and
    // its atomic getters may be used off this thread.
    std::shared_ptr<VideoPlayer> player() const;
    // The output playing the sound (the separate audio URL's when there is
    // one), or null while there is none (any thread). Off this thread only
    // its device figures (thread(), buffer() snapshots) and the format it
    // accepted may be read.
    std::shared_ptr<AudioOut> audioOut() const;

protected:
    void work() override;

private:
    // How one attempt to play the medium ended.
    struct Outcome {
        enum Kind {
            Stopped, // the input's running flag cleared
            Failed, // not opened, nothing decoded, or the stream broke off
            NothingToShow, // opened, and not a single picture in it
        } kind;
        QString reason; // the text the layer shows (not for Stopped)
    };

    // Opens the medium and plays it until the input stops or it cannot go
    // on; `shown` tells whether a picture was handed over. Everything it
    // opened is released when it returns.
    Outcome playOnce(bool &shown);
    void publish(std::shared_ptr<VideoPlayer> player, std::shared_ptr<AudioOut> audioOut);

    VideoInputVideo *const m_input;

    mutable std::mutex m_publishMutex;
    // --- guarded by m_publishMutex
    std::shared_ptr<VideoPlayer> m_player;
    std::shared_ptr<AudioOut> m_audioOut;
};
