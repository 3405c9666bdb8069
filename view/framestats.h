#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>
#include <vector>

// Figures of the view's frame loop: how regularly it ran (the interval from
// one refresh tick to the next, which a long stall of the GUI thread
// stretches) and how many frames it drew, for the last second and since the
// start. The pictures of each layer (received, shown, dropped) come from its
// texture and are added to the line by the caller.
//
// GUI thread only.
class FrameStats {
public:
    struct Summary {
        double seconds = 0; // time covered
        int ticks = 0; // refreshes the loop ran
        int drawn = 0; // of them, frames drawn
        double medianMs = 0; // tick-to-tick intervals
        double p99Ms = 0;
        double maxMs = 0;
        double drawnPerSecond() const { return seconds > 0 ? drawn / seconds : 0.0; }
    };
    struct LayerPictures {
        quint64 received = 0;
        quint64 shown = 0;
        quint64 dropped = 0;
    };

    // One refresh tick at `nowNs` (a monotonic clock), drawn or not.
    void record(qint64 nowNs, bool drawn);
    // Since startWindow() (or the first tick).
    Summary window() const;
    void startWindow();
    // Since the first tick.
    Summary total() const;

    // "12.0 fps (60 refreshes), interval median 16.7 ms, 99% 17.1 ms, max
    // 18.0 ms; layer 1: 25 received, 25 shown, 0 dropped"
    static QString line(const Summary &summary, const QVector<LayerPictures> &layers);

private:
    static Summary summarize(std::vector<float> intervalsMs, int ticks, int drawn, double seconds);

    // Enough for hours at 60 Hz; later intervals count in the window only.
    static constexpr std::size_t kMaxKept = 1u << 20;

    qint64 m_firstNs = -1;
    qint64 m_lastNs = -1;
    qint64 m_windowStartNs = -1;
    std::vector<float> m_window;
    std::vector<float> m_all;
    int m_windowTicks = 0;
    int m_windowDrawn = 0;
    int m_ticks = 0;
    int m_drawn = 0;
};
