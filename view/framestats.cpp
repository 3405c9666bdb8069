/*
 * Collects the pacer's tick times as intervals, for the whole run and for a window the caller
 * restarts, and reduces them to frame rates and interval percentiles. record() is called once per
 * tick. window() and total() summarize the two sets, and line() turns a summary and the per-layer
 * counts into one text line.
 */
#include "view/framestats.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

void FrameStats::record(qint64 nowNs, bool drawn)
{
    // The first call only sets the start times, so n ticks give n - 1 intervals.
    if (m_firstNs < 0) {
        m_firstNs = nowNs;
        m_windowStartNs = nowNs;
    } else {
        const float ms = float(double(nowNs - m_lastNs) / 1e6);
        m_window.push_back(ms);
        // The run's list stops growing at kMaxKept, so total percentiles cover only the earliest
        // intervals. The window is emptied only by startWindow().
        if (m_all.size() < kMaxKept)
            m_all.push_back(ms);
    }
    m_lastNs = nowNs;
    ++m_ticks;
    ++m_windowTicks;
    if (drawn) {
        ++m_drawn;
        ++m_windowDrawn;
    }
}

void FrameStats::startWindow()
{
    m_window.clear();
    m_windowTicks = 0;
    m_windowDrawn = 0;
    // The window starts at the last tick, so its first interval and its seconds are counted from
    // that tick.
    m_windowStartNs = m_lastNs;
}

FrameStats::Summary FrameStats::window() const
{
    // The span is reported as 0 seconds while m_lastNs is negative.
    const double seconds = m_lastNs >= 0 ? double(m_lastNs - m_windowStartNs) / 1e9 : 0.0;
    return summarize(m_window, m_windowTicks, m_windowDrawn, seconds);
}

FrameStats::Summary FrameStats::total() const
{
    const double seconds = m_lastNs >= 0 ? double(m_lastNs - m_firstNs) / 1e9 : 0.0;
    return summarize(m_all, m_ticks, m_drawn, seconds);
}

FrameStats::Summary FrameStats::summarize(
    std::vector<float> intervalsMs, int ticks, int drawn, double seconds)
{
    Summary s;
    s.seconds = seconds;
    s.ticks = ticks;
    s.drawn = drawn;
    if (intervalsMs.empty())
        return s;
    // Nearest rank: the value below which the given share of intervals lies.
    const auto rank = [&](double share) {
        const std::size_t n = intervalsMs.size();
        // k is ceil(share * n) - 1, capped at n - 1. With 10 intervals the median is the 5th
        // smallest (k = 4) and the 99% value is the largest (ceil(9.9) = 10, k = 9).
        const std::size_t k
            = std::min(n - 1, std::size_t(std::ceil(share * double(n))) - (share > 0 ? 1 : 0));
        std::nth_element(intervalsMs.begin(), intervalsMs.begin() + std::ptrdiff_t(k), intervalsMs.end());
        return double(intervalsMs[k]);
    };
    s.medianMs = rank(0.5);
    s.p99Ms = rank(0.99);
    s.maxMs = double(*std::max_element(intervalsMs.begin(), intervalsMs.end()));
    return s;
}

QString FrameStats::line(const Summary &summary, const QVector<LayerPictures> &layers)
{
    QString text = QStringLiteral("%1 fps (%2 refreshes), interval median %3 ms, 99% %4 ms, max %5 ms")
                       .arg(summary.drawnPerSecond(), 0, 'f', 1)
                       .arg(summary.ticks)
                       .arg(summary.medianMs, 0, 'f', 1)
                       .arg(summary.p99Ms, 0, 'f', 1)
                       .arg(summary.maxMs, 0, 'f', 1);
    // Layers are numbered from 1 in the text.
    for (int i = 0; i < layers.size(); ++i) {
        text += QStringLiteral("; layer %1: %2 received, %3 shown, %4 dropped")
                    .arg(i + 1)
                    .arg(layers[i].received)
                    .arg(layers[i].shown)
                    .arg(layers[i].dropped);
    }
    return text;
}
