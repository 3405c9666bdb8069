#pragma once

#include "videoinput/video/audiosink.h"
#include "videoinput/video/audiothread.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QObject>
#include <atomic>

// Plays the decoded audio of one video on the default output device and keeps
// it in step with the picture: the video is the clock, and AudioBuffer cuts
// or pads the audio whenever it drifts away from the video time on screen.
//
// Lifecycle: created and owned by the video worker (VideoInputVideoThread),
// which hands it to its VideoPlayer as the AudioSink. The player's
// acceptFormat() takes the default device and fixes channels and rate; the
// output stays idle until the first start(), which runs AudioThread (the
// QAudioOutput lives there). Suspended and resumed through setPlaying(); a
// seek empties the queue (dropQueued). The destructor stops and joins the
// audio thread. Every call below comes from the video worker unless noted.
class AudioOut : public QObject, public AudioSink {
    Q_OBJECT
public:
    explicit AudioOut(QObject *parent = nullptr);
    ~AudioOut() override;

    // AudioSink: takes the default output device (naming it in the log),
    // keeps `channels` and chooses the rate (chooseSampleRate).
    int acceptFormat(int channels, int streamRate) override;
    void enqueue(const char *bytes, qint64 length, double time) override
    {
        m_thread.buffer.enqueue(bytes, length, time);
    }
    void dropQueued() override { m_thread.buffer.dropQueued(); }

    void setChannels(int channels);
    int channels() const { return m_channels; }
    // The stream's rate when the device supports it, else the device's
    // preferred rate (a device that names none keeps the stream's rate).
    // Returns the rate chosen.
    int chooseSampleRate(int rate);
    int sampleRate() const { return m_sampleRate; }

    // The video time `videoTime` is on screen now (see AudioBuffer::sync).
    void sync(double videoTime) { m_thread.buffer.sync(videoTime); }

    // Starts the audio thread once; later calls do nothing.
    void start();
    bool isStarted() const { return m_started; }
    // Asks the audio thread to resume (true) or suspend (false) the device;
    // applied within one poll of the thread. Playing is wanted initially.
    void setPlaying(bool playing) { m_playingWanted.store(playing); }
    bool isPlayingWanted() const { return m_playingWanted.load(); }

    // Fixed once the format was accepted / started; read by the audio thread.
    QAudioDeviceInfo device() const { return m_device; }
    QAudioFormat format() const { return m_format; }
    AudioBuffer *buffer() { return &m_thread.buffer; }
    const AudioThread *thread() const { return &m_thread; }

    // The pre-delay in seconds: predelay x the device buffer's duration.
    static double latencyOffsetFor(double predelay, int bufferBytes, int sampleRate, int channels);

private:
    // --- video worker only; the audio thread reads device and format after
    // start() (QThread::start orders the writes before its reads)
    QAudioDeviceInfo m_device;
    int m_channels = 2;
    int m_sampleRate = 44100;
    QAudioFormat m_format;
    bool m_started = false;

    // --- atomics, any thread
    std::atomic<bool> m_playingWanted { true };

    // The queue it shares with the video worker has a lock of its own.
    AudioThread m_thread;
};
