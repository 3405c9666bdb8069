/*
 * Every call that changes what the desktop worker should do also wakes it, so it acts without
 * waiting out its interval.
 */
#include "videoinput/desktop/videoinputdisplay.h"

VideoInputDisplay::VideoInputDisplay(int intervalMs, QObject *parent)
    : VideoInput(parent)
    , m_intervalMs(intervalMs)
    , m_thread(this)
{
}

VideoInputDisplay::~VideoInputDisplay()
{
    stop();
    m_thread.join();
}

void VideoInputDisplay::requestRestart()
{
    // Stored with release before the wake, so the worker's acquire load sees it once woken.
    m_restart.store(true, std::memory_order_release);
    m_thread.wakeUp();
}

void VideoInputDisplay::start()
{
    m_thread.start(QThread::LowPriority);
}

void VideoInputDisplay::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}
