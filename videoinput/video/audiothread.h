#pragma once

#include "base/workerthread.h"
#include "videoinput/video/audiobuffer.h"

#include <atomic>

class AudioOut;

// The thread in which the QAudioOutput of one AudioOut lives.
//
// Lifecycle: a member of its AudioOut, created with it on the video worker.
// AudioOut::start() runs work() once: it creates the QAudioOutput for the
// AudioOut's device and format, starts it in pull mode on `buffer`, and then
// polls every 5 ms (pending events of this thread, the wanted playing state)
// until stop() clears the running flag; the output is stopped and deleted on
// this thread before work() returns. AudioOut's destructor stops and join()s.
// It emits nothing; the sound it plays is the video worker's, queued in
// `buffer`, and is copied out of it under the buffer's lock.
class AudioThread : public WorkerThread {
    Q_OBJECT
public:
    explicit AudioThread(AudioOut *out);

    // Clears the running flag; the loop ends within one 5 ms poll.
    void stop() { m_running.store(false); }

    // The queue the device reads (shared with the video worker, which fills
    // it; it has its own lock).
    AudioBuffer buffer;

    // What the device reports once started (any thread): its buffer size in
    // bytes (-1 until started) and its error state (QAudio::Error).
    int deviceBufferBytes() const { return m_deviceBufferBytes.load(); }
    int deviceError() const { return m_deviceError.load(); }

protected:
    void work() override;

private:
    AudioOut *const m_out;

    // --- atomics, any thread
    std::atomic<bool> m_running { true };
    std::atomic<int> m_deviceBufferBytes { -1 };
    std::atomic<int> m_deviceError { 0 };
};
