/*
 * Runs desktop capture as two loops. The outer loop sets up a fresh grabber that skips the
 * headset's monitor. The inner loop grabs, emits and pauses once per interval, until a stop or a
 * restart request. A failed setup shows its error and ends work(). A failed grab pauses once and
 * then sets up again.
 */
#include "videoinput/desktop/videoinputdisplaythread.h"

#include "base/appsettings.h"
#include "base/logging.h"
#include "videoinput/desktop/videoinputdisplay.h"
#include "videoinput/desktop/x11desktopgrabber.h"

#include <QVariant>

VideoInputDisplayThread::VideoInputDisplayThread(VideoInputDisplay *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputDisplayThread"));
}

void VideoInputDisplayThread::work()
{
    const auto running = [this] { return m_input->isRunning(); };
    const auto capturing
        = [this] { return m_input->isRunning() && !m_input->m_restart.load(std::memory_order_acquire); };
    while (running()) {
        // Cleared before setup, so a request arriving during setup is kept and ends the inner loop
        // after its first picture.
        m_input->m_restart.store(false, std::memory_order_release);
        // A new grabber each outer pass; leaving the pass destroys it, closing its X connection
        // and shared memory.
        X11DesktopGrabber grabber;
        QString error;
        if (!grabber.open(AppSettings::riftDisplayName(), &error)) {
            qCWarning(lcVideoInput).noquote() << "desktop capture:" << error;
            m_input->showStatus(error, true);
            return;
        }
        const QRect area = grabber.area();
        qCDebug(lcVideoInput) << "desktop capture of" << grabber.monitorName() << area;
        m_input->description()->update(area.width(), area.height(), -1);
        while (capturing()) {
            if (!grabber.grab()) {
                // The screen changed under the capture: set it up again.
                qCDebug(lcVideoInput) << "desktop capture failed; setting it up again";
                // One interval's pause keeps a screen that keeps failing from being retried in a
                // busy loop.
                pauseWhile(m_input->intervalMs(), capturing);
                break;
            }
            m_input->description()->update(area.width(), area.height(), -1);
            const std::optional<QPoint> pointer = grabber.pointer();
            // The pointer goes along as a QVariant only when it is on the captured monitor; meta
            // lives until the emit returns.
            if (pointer) {
                const QVariant meta(*pointer);
                emit m_input->videoInputFrameAvailable(
                    m_input, area.width(), area.height(), grabber.pixels(), &meta);
            } else {
                emit m_input->videoInputFrameAvailable(
                    m_input, area.width(), area.height(), grabber.pixels());
            }
            pauseWhile(m_input->intervalMs(), capturing);
        }
    }
}
