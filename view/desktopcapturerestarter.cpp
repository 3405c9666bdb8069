/*
 * Restarts desktop captures after the view's window state changes. An event filter on the view
 * starts a one-shot timer, and when the timer fires, every layer whose input is a
 * VideoInputDisplay gets requestRestart().
 */
#include "view/desktopcapturerestarter.h"

#include "videoinput/desktop/videoinputdisplay.h"
#include "view/myglwidget.h"

#include <QEvent>

DesktopCaptureRestarter::DesktopCaptureRestarter(MyGLWidget *view)
    : QObject(view)
    , m_view(view)
{
    m_timer.setSingleShot(true);
    // Not a coarse timer: those may fire up to 5 % early.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(DelayMs);
    connect(&m_timer, &QTimer::timeout, this, &DesktopCaptureRestarter::restartCaptures);
    view->installEventFilter(this);
}

bool DesktopCaptureRestarter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::WindowStateChange)
        m_timer.start();
    // Returning false lets the view still handle the event itself.
    return false;
}

void DesktopCaptureRestarter::restartCaptures()
{
    for (const Layer &layer : m_view->layers())
        if (auto *desktop = qobject_cast<VideoInputDisplay *>(layer.input.data()))
            desktop->requestRestart();
}
