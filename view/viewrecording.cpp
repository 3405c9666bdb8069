/*
 * Drives a ViewRecorder from the presenting loop. beforePresent() starts a pixel read on every
 * second frame and hands the previous read to the recorder one frame later, so mapping the result
 * does not stall. Each picture carries its time since the first capture. stop() hands over the
 * last read, finishes the file and returns a Summary built before the recorder is destroyed. A
 * recorder failure seen in beforePresent() stops the recording the same way.
 */
#include "view/viewrecording.h"

#include <QGuiApplication>
#include <QScreen>
#include <cstring>

ViewRecording::ViewRecording(QOpenGLFunctions_4_0_Core *gl)
    : m_readback(gl)
{
}

ViewRecording::~ViewRecording() = default;

int ViewRecording::screenRefreshRate()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int hertz = screen ? int(screen->refreshRate()) : 0;
    // Falls back to 60 Hz when there is no primary screen or it reports no rate.
    return hertz > 0 ? hertz : 60;
}

bool ViewRecording::start(QSize size, int refreshRate, const QString &file, Summary *failed)
{
    if (m_recorder)
        return true;
    ViewRecorder::Failure failure;
    // Time base 2 / refreshRate: at 90 Hz one tick is 2/90 s, matching one picture every second
    // frame.
    m_recorder = ViewRecorder::create(size, 2, refreshRate, file, &failure);
    if (!m_recorder) {
        if (failed) {
            *failed = Summary {};
            failed->path = failure.path;
            failed->error = failure.userText();
        }
        return false;
    }
    m_sinceFirst.invalidate();
    m_pendingElapsed = -1;
    m_captureThisFrame = false;
    m_framesShown = 0;
    return true;
}

void ViewRecording::handOver()
{
    // The time set when this read was started, at least a frame ago, kept paired with these
    // pixels.
    const double elapsed = m_pendingElapsed;
    m_readback.take([&](const unsigned char *pixels, QSize size) {
        m_recorder->captureFrame(
            size.width(), size.height(),
            [&](unsigned char *buffer) {
                std::memcpy(buffer, pixels, size_t(size.width()) * size_t(size.height()) * 4);
            },
            elapsed);
    });
}

std::optional<ViewRecording::Summary> ViewRecording::beforePresent(QSize windowSize)
{
    if (!m_recorder)
        return std::nullopt;
    if (m_recorder->failure())
        return stop();
    ++m_framesShown;
    // Read a frame ago: the copy is done by now, mapping does not wait.
    if (m_readback.pending())
        handOver();
    // Alternates the flag, so a read starts on every second presented frame. The first frame after
    // start() captures, since start() clears the flag.
    m_captureThisFrame = !m_captureThisFrame;
    if (m_captureThisFrame) {
        // Started at the first captured frame, so the first picture's elapsed time is about 0.
        if (!m_sinceFirst.isValid())
            m_sinceFirst.start();
        m_pendingElapsed = double(m_sinceFirst.nsecsElapsed()) / 1e9;
        m_readback.start(windowSize);
    }
    return std::nullopt;
}

std::optional<ViewRecording::Summary> ViewRecording::stop()
{
    if (!m_recorder)
        return std::nullopt;
    // The last picture read belongs to the recording too.
    if (m_readback.pending())
        handOver();
    m_recorder->stopCaptureVideo();
    // Taken before reset(), which destroys the recorder that the summary reads from.
    const Summary result = summary();
    m_recorder.reset();
    return result;
}

ViewRecording::Summary ViewRecording::summary() const
{
    Summary s;
    s.path = m_recorder->filePath();
    s.framesShown = m_framesShown;
    s.captured = m_recorder->picturesCaptured();
    s.dropped = m_recorder->picturesDropped();
    s.written = m_recorder->picturesEncoded();
    if (const std::optional<ViewRecorder::Failure> failure = m_recorder->failure())
        s.error = failure->userText();
    return s;
}

void ViewRecording::release()
{
    m_readback.release();
}
