/*
 * Samples the centre brightness of each delivered camera picture into one atomic word, and on the
 * frame loop turns a large jump between the last two samples into a timed flip of the clear
 * colour. samplePicture() only pushes the newest brightness into the pair. frameStep() reads the
 * pair, takes the time since the previous flip, stores it in the ring, prints it and flips.
 * clearColour() then gives the colour for the next frame.
 */
#include "view/hmd/latencytester.h"

#include <QtGlobal>
#include <cstdlib>

LatencyTester::LatencyTester(std::FILE *out)
    : m_out(out)
{
}

void LatencyTester::samplePicture(const quint32 *pixels, int w, int h)
{
    if (!pixels || w <= 0 || h <= 0) {
        return;
    }
    // Green is byte 1 of each 4-byte pixel in both accepted byte orders.
    const auto *bytes = reinterpret_cast<const uchar *>(pixels);
    // Clamped so that a 1-pixel-wide or -high picture samples its only
    // column or row instead of reading before the buffer.
    const int x0 = qMax(w / 2 - 1, 0);
    const int x1 = qMin(w / 2, w - 1);
    const int y0 = qMax(h / 2 - 1, 0);
    const int y1 = qMin(h / 2, h - 1);
    auto green = [&](int x, int y) { return int(bytes[(qsizetype(y) * w + x) * 4 + 1]); };
    const int value = (green(x0, y0) + green(x1, y0) + green(x0, y1) + green(x1, y1)) / 4;

    // Shifts the current low half into the high half; the loop retries if another sample landed in
    // between, so both halves always come from consecutive samples.
    quint32 old = m_brightnessPair.load(std::memory_order_relaxed);
    quint32 next;
    do {
        next = ((old & 0xffffu) << 16) | quint32(value);
    } while (!m_brightnessPair.compare_exchange_weak(
        old, next, std::memory_order_release, std::memory_order_relaxed));
}

bool LatencyTester::frameStep(double t, bool newPicture)
{
    if (!newPicture) {
        return false;
    }
    const quint32 pair = m_brightnessPair.load(std::memory_order_acquire);
    const int dv = std::abs(int(pair & 0xffffu) - int(pair >> 16));
    const double e = t - m_lastToggle;
    // With no flash, a frame at t = 2.5 s after a flip at t = 0.4 s (e = 2.1 s) still records a
    // measurement and flips.
    if (dv <= kFlashThreshold && e <= kTimeoutSeconds) {
        return false;
    }
    // m_ringIndex starts at -1, so the first measurement lands in slot 0.
    m_ringIndex = (m_ringIndex + 1) % kRingSize;
    m_ring[m_ringIndex] = e;
    double sum = 0.0;
    for (double v : m_ring) {
        sum += v;
    }
    const double mean = sum / kRingSize;
    std::fprintf(
        m_out, "Latency: %.1f ms (mean%d: %.1f ms), dv: %d\n", e * 1000.0, kRingSize, mean * 1000.0, dv);
    std::fflush(m_out);
    m_white = !m_white;
    m_lastToggle = t;
    return true;
}

QVector4D LatencyTester::clearColour() const
{
    return m_white ? QVector4D(1, 1, 1, 1) : QVector4D(0, 0, 0, 1);
}

int LatencyTester::brightness() const
{
    return int(m_brightnessPair.load(std::memory_order_acquire) & 0xffffu);
}

int LatencyTester::previousBrightness() const
{
    return int(m_brightnessPair.load(std::memory_order_acquire) >> 16);
}
