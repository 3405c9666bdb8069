#pragma once

#include <QIODevice>
#include <mutex>
#include <vector>

// The device side of AudioOut: a read-only QIODevice that a pull-mode
// QAudioOutput reads from. The video worker appends decoded PCM with the time
// of its first sample (enqueue) and, after every shown picture, the video time
// on screen (sync). Each device read compares the time of the audio about to
// be handed over with that video time; when they are more than three picture
// intervals apart, the queue is cut forward to the queued audio nearest the
// video time, or the device gets silence until the video reaches the queued
// audio.
//
// Threads: enqueue, sync, dropQueued and the setters run on the video worker; the
// audio thread reads. Every field below is guarded by m_mutex.
class AudioBuffer : public QIODevice {
    Q_OBJECT
public:
    // Upper bounds of the queue; beyond them audio is dropped, not queued.
    static constexpr qint64 kMaxDataBytes = 16 * 1024 * 1024;
    static constexpr int kMaxMarks = 8388608;

    // Opens the device read-only. The limits exist as arguments so that the
    // limit behaviour can be exercised without filling hundreds of megabytes.
    explicit AudioBuffer(
        qint64 maxDataBytes = kMaxDataBytes, int maxMarks = kMaxMarks, QObject *parent = nullptr);

    // Appends `length` bytes of signed 16-bit interleaved PCM whose first
    // sample has time `time` (seconds). Dropped when the data would grow
    // beyond the limit; at the mark limit the last mark is overwritten.
    void enqueue(const char *bytes, qint64 length, double time);
    // The video time `videoTime` is on screen now.
    void sync(double videoTime);
    // Drops everything queued (the decoder seeked).
    void dropQueued();
    // Sample size 16 x rate x channels / 8.
    void setBytesPerSecond(double bytesPerSecond);
    // The configured pre-delay in seconds, added to every synced video time.
    void setLatencyOffset(double seconds);

    // Snapshots (any thread).
    double audioTime() const;
    double targetTime() const;
    double latencyOffset() const;
    qint64 queuedBytes() const;
    int markCount() const;
    int resyncCount() const;

    bool isSequential() const override { return true; }

    // Hands up to maxLength bytes of queued audio to the device and fills the
    // rest with silence; always returns maxLength, so the device never runs
    // dry and never sees an end. Called by the device on the audio thread.
    qint64 readData(char *data, qint64 maxLength) override;

protected:
    // Writing is not supported; returns 0.
    qint64 writeData(const char *data, qint64 length) override;

private:
    struct Mark {
        qint64 offset; // byte offset into m_data
        double time; // seconds of the sample at that offset
    };

    // Drops the first `bytes` bytes of m_data and every mark before them.
    void dropFront(qint64 bytes, int marks);

    const qint64 m_maxDataBytes;
    const int m_maxMarks;

    mutable std::mutex m_mutex;
    // --- guarded by m_mutex
    double m_latencyOffset = 0.0;
    double m_targetTime = 0.0;
    double m_previousTargetTime = 0.0;
    std::vector<char> m_data;
    std::vector<Mark> m_marks;
    double m_audioTime = 0.0;
    double m_bytesPerSecond = 0.0;
    int m_resyncCount = 0;
};
