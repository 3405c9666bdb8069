/*
 * Repeats the failed start's error text in the layer, once per ErrorRepeatMs, until stop() clears
 * the running flag and wakes the pause.
 */
#include "videoinput/capturecard/videoinputblackmagicthread.h"

#include "videoinput/capturecard/videoinputblackmagic.h"

VideoInputBlackmagicThread::VideoInputBlackmagicThread(VideoInputBlackmagic *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputBlackmagicThread"));
}

void VideoInputBlackmagicThread::work()
{
    // Copied once, because the text no longer changes after start().
    const QString text = m_input->m_errorText;
    const auto running = [this] { return m_input->isRunning(); };
    while (running()) {
        m_input->showStatus(text, true);
        pauseWhile(VideoInputBlackmagic::ErrorRepeatMs, running);
    }
}
