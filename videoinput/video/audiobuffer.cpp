/*
 * A bounded queue of decoded audio bytes that an audio output reads as a read-only QIODevice, with
 * marks tying byte offsets to media times. The decoder enqueues bytes with their time, and the
 * video side calls sync() with its picture time. Each read hands out bytes and moves audioTime to
 * the last mark read plus the bytes after it. When audio and the video target are more than three
 * sync intervals apart, a read skips ahead to the nearest mark or holds back. One mutex guards all
 * state, and dropFront runs only while it is held.
 */
#include "videoinput/video/audiobuffer.h"

#include "base/logging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
const std::size_t kInitialDataBytes = 65536;
const std::size_t kInitialMarks = 65536;
} // namespace

AudioBuffer::AudioBuffer(qint64 maxDataBytes, int maxMarks, QObject *parent)
    : QIODevice(parent)
    , m_maxDataBytes(maxDataBytes)
    , m_maxMarks(std::max(1, maxMarks))
{
    // Reserves no more than the cap, so a small buffer does not reserve 64 KiB.
    m_data.reserve(std::min<std::size_t>(kInitialDataBytes, std::size_t(maxDataBytes)));
    m_marks.reserve(std::min<std::size_t>(kInitialMarks, std::size_t(m_maxMarks)));
    // Opened at once so readers need not open it; Unbuffered sends every read straight to
    // readData.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void AudioBuffer::enqueue(const char *bytes, qint64 length, double time)
{
    if (length <= 0)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    const Mark mark { qint64(m_data.size()), time };
    // With the mark list full, the newest mark replaces the last one instead of growing the list.
    if (int(m_marks.size()) < m_maxMarks)
        m_marks.push_back(mark);
    else
        m_marks.back() = mark;

    // A chunk that would pass the byte cap is dropped whole, together with the mark just set for
    // it.
    if (qint64(m_data.size()) + length > m_maxDataBytes) {
        m_marks.pop_back();
        return;
    }
    m_data.insert(m_data.end(), bytes, bytes + length);
}

void AudioBuffer::sync(double videoTime)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_previousTargetTime = m_targetTime;
    // The previous target gives the interval between two syncs, which readData uses as its
    // tolerance.
    m_targetTime = m_latencyOffset + videoTime;
}

void AudioBuffer::dropQueued()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Data and marks go together; audioTime and the targets stay as they were.
    m_data.clear();
    m_marks.clear();
}

void AudioBuffer::setBytesPerSecond(double bytesPerSecond)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytesPerSecond = bytesPerSecond;
}

void AudioBuffer::setLatencyOffset(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latencyOffset = seconds;
}

double AudioBuffer::audioTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_audioTime;
}

double AudioBuffer::targetTime() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_targetTime;
}

double AudioBuffer::latencyOffset() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_latencyOffset;
}

qint64 AudioBuffer::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return qint64(m_data.size());
}

int AudioBuffer::markCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_marks.size());
}

int AudioBuffer::resyncCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_resyncCount;
}

void AudioBuffer::dropFront(qint64 bytes, int marks)
{
    // Remaining marks shift by the dropped bytes: a mark at offset 4096 moves to 3072 after
    // dropping 1024.
    m_data.erase(m_data.begin(), m_data.begin() + bytes);
    m_marks.erase(m_marks.begin(), m_marks.begin() + marks);
    for (Mark &m : m_marks)
        m.offset -= bytes;
}

qint64 AudioBuffer::readData(char *data, qint64 maxLength)
{
    if (maxLength <= 0)
        return 0;
    std::lock_guard<std::mutex> lock(m_mutex);

    const qint64 queued = qint64(m_data.size());
    qint64 n = std::min(queued, maxLength);
    const double interval = m_targetTime - m_previousTargetTime;
    // Resyncs only with two marks and a forward interval; with syncs every 0.04 s, audio more than
    // 0.12 s from the target counts as drifted.
    if (m_marks.size() >= 2 && interval > 0.0 && std::fabs(m_targetTime - m_audioTime) > 3.0 * interval) {
        std::size_t nearest = 0;
        double distance = 1000000.0;
        for (std::size_t i = 0; i < m_marks.size(); ++i) {
            const double d = std::fabs(m_marks[i].time - m_targetTime);
            if (d < distance) {
                distance = d;
                nearest = i;
            }
        }
        // Marks at 10.00 and 10.05 with target 10.04: the nearest is 0.01 away, within the
        // interval, so the bytes before the 10.05 mark are dropped.
        if (distance <= interval) {
            dropFront(m_marks[nearest].offset, int(nearest));
            ++m_resyncCount;
            qCDebug(lcVideoInput, "resynchronized %d, %g", m_resyncCount, interval);
            n = std::min(qint64(m_data.size()), maxLength);
        } else {
            // The queued audio lies ahead of the picture: wait for the video.
            n = 0;
        }
    }

    // The clock follows the last mark inside the handed-over bytes.
    std::size_t inside = 0;
    // Counts the marks inside the n bytes handed out: marks at 0 and 8000 with n = 4096 gives one.
    while (inside < m_marks.size() && m_marks[inside].offset < n)
        ++inside;
    const double bps = m_bytesPerSecond;
    if (inside > 0) {
        const Mark &last = m_marks[inside - 1];
        // Last mark 2.0 s at offset 0, n = 4096 and 192000 bytes per second give an audioTime of
        // about 2.021 s.
        if (bps > 0.0)
            m_audioTime = last.time + double(n - last.offset) / bps;
        else
            m_audioTime = last.time;
    } else if (bps > 0.0) {
        // Without a mark inside, the clock advances by the bytes handed out; with no rate set it
        // stands still.
        m_audioTime += double(n) / bps;
    }

    std::memcpy(data, m_data.data(), std::size_t(n));
    // The rest is zero-filled and the full length reported, so the output plays silence rather
    // than reaching an end of data.
    std::memset(data + n, 0, std::size_t(maxLength - n));
    dropFront(n, int(inside));
    return maxLength;
}

qint64 AudioBuffer::writeData(const char *, qint64)
{
    // The device is read-only, so every write is refused.
    return 0;
}
