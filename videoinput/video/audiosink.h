#pragma once

#include <QtGlobal>

// Where a VideoPlayer hands the sound it decoded. The player knows nothing of
// devices: the sink says which sample rate it wants, and then receives signed
// 16-bit interleaved PCM in that rate, each block with the media time of its
// first sample. AudioOut is the sink that plays it.
//
// Threads: every call comes from the thread that drives the player (the video
// worker), in the order acceptFormat, then enqueue and dropQueued as decoding
// and seeking go on. The sink must outlive every decoding call of the player.
class AudioSink {
public:
    virtual ~AudioSink() = default;

    // An audio stream opened: its sound will come with `channels` channels
    // (1 or 2). Returns the sample rate the sink takes, given that the stream
    // has `streamRate`; the player resamples to it. Called once per player,
    // and only when the stream's decoder opened.
    virtual int acceptFormat(int channels, int streamRate) = 0;
    // `length` bytes of PCM whose first sample has media time `time` (s).
    virtual void enqueue(const char *bytes, qint64 length, double time) = 0;
    // The player seeked: everything queued so far is stale.
    virtual void dropQueued() = 0;

protected:
    AudioSink() = default;
    AudioSink(const AudioSink &) = default;
    AudioSink &operator=(const AudioSink &) = default;
};
