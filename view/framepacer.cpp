/*
 * Drives the frame loop with a single-shot precise timer that re-arms itself after every tick.
 * start() resets the monotonic clock and fires at once. Each onTimer() takes the shared
 * FrameDemand, asks the continuous predicate, records the tick, emits tick() and schedules the
 * next deadline one period after the last one. The event filter feeds the same FrameDemand from
 * input and window events.
 */
#include "view/framepacer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>

FramePacer::FramePacer(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::onTimer);
}

double FramePacer::refreshRateOf(const QWidget *widget, const QString &screenName)
{
    const QScreen *screen = nullptr;
    for (const QScreen *s : QGuiApplication::screens()) {
        // A named screen wins over the widget's own; if several share the name, the last one in
        // Qt's list is used.
        if (!screenName.isEmpty() && s->name() == screenName)
            screen = s;
    }
    if (!screen && widget && widget->window()->windowHandle())
        screen = widget->window()->windowHandle()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Qt takes the rate from the X server's mode of the screen (XRandR).
    const double hz = screen ? screen->refreshRate() : 0.0;
    return hz >= 1.0 && hz <= 1000.0 ? hz : 60.0;
}

void FramePacer::setRefreshRate(double hz)
{
    // The negated test also refuses NaN. 60 Hz gives 16666667 ns and 144 Hz gives 6944444 ns.
    if (!(hz >= 1.0 && hz <= 1000.0))
        return;
    m_periodNs = qint64(std::llround(1e9 / hz));
}

void FramePacer::start()
{
    m_clock.start();
    m_nextNs = 0;
    m_timer.start(0);
}

void FramePacer::stop()
{
    m_timer.stop();
}

void FramePacer::onTimer()
{
    // take() runs first and clears the request in every case, and the predicate is asked only when
    // no frame was requested.
    const bool draw = m_demand->take() || (m_continuous && m_continuous());
    m_stats.record(m_clock.nsecsElapsed(), draw);
    emit tick(draw);
    schedule();
}

void FramePacer::schedule()
{
    if (!m_clock.isValid())
        return;
    const qint64 now = m_clock.nsecsElapsed();
    // Deadlines advance from the previous deadline, not from now, so the millisecond truncation
    // below does not add up. At 60 Hz a tick at 0.1 ms waits 16 ms for 16.67 ms, and the next tick
    // waits 17 ms for 33.33 ms.
    m_nextNs += m_periodNs;
    // A tick that came late (a blocking swap, a long frame) does not make the
    // next ones hurry to catch up: the refreshes it missed are gone.
    if (m_nextNs <= now)
        m_nextNs = now;
    const qint64 waitNs = m_nextNs - now;
    m_timer.start(int(waitNs / 1000000));
}

bool FramePacer::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Expose:
    case QEvent::WindowStateChange:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Enter:
    case QEvent::Leave: m_demand->request(); break;
    default: break;
    }
    // The event is only noted and passed on, so the watched object still receives it.
    return QObject::eventFilter(watched, event);
}
