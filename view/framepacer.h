#pragma once

#include "view/framedemand.h"
#include "view/framestats.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

class QWidget;

// Paces the view's frame loop at the refresh rate of the display it is on.
//
// Every refresh it emits tick(); `draw` says whether the frame must be drawn:
// when something asked for it through demand() (a picture handed over, an
// input event on the watched widget, a parameter change), or while the
// view's own `continuous` predicate holds (a tracked headset, a moving head,
// a recording). A view that shows a still picture and is not touched draws
// nothing at all.
//
// The clock is monotonic. Where presenting a frame blocks until the display's
// refresh, the ticks follow the swaps (a late tick comes at once); where it
// does not block (software rendering, no vertical sync), the pacer itself
// waits for the next refresh, so the loop never runs faster than the display.
//
// Threads: GUI thread, except demand(), which any thread may ask.
class FramePacer : public QObject {
    Q_OBJECT
public:
    explicit FramePacer(QObject *parent = nullptr);

    // Refreshes per second of the screen `widget` is on, or of the screen
    // named `screenName` when there is one (a headset's own display); 60 when
    // the screen does not tell.
    static double refreshRateOf(const QWidget *widget, const QString &screenName);
    // Refreshes per second; values outside 1..1000 keep the current rate (60
    // at first).
    void setRefreshRate(double hz);
    double refreshRate() const { return 1e9 / double(m_periodNs); }

    // Whether frames are drawn at every refresh whatever asked for them.
    void setContinuous(std::function<bool()> continuous) { m_continuous = std::move(continuous); }

    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }

    // Shared with the textures, which may outlive the view by a moment.
    std::shared_ptr<FrameDemand> demand() const { return m_demand; }
    void requestFrame() { m_demand->request(); }

    // The loop's figures, one record per tick.
    FrameStats &stats() { return m_stats; }
    const FrameStats &stats() const { return m_stats; }

    // Input, resizing and showing of a watched object ask for a frame.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void tick(bool draw);

private:
    void onTimer();
    void schedule();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_periodNs = 1000000000 / 60;
    qint64 m_nextNs = 0; // when the next tick is due, on m_clock
    std::shared_ptr<FrameDemand> m_demand = std::make_shared<FrameDemand>();
    std::function<bool()> m_continuous;
    FrameStats m_stats;
};
