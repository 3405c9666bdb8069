#include "videoinput/camera/videoinputopencv.h"

#include "base/logging.h"

#include <QDeadlineTimer>
#include <cstdio>
#include <cstdlib>

VideoInputOpenCV::VideoInputOpenCV(int cameraIndex, QObject *parent)
    : VideoInput(parent)
    , m_cameraIndex(cameraIndex)
    , m_thread(this)
{
}

VideoInputOpenCV::VideoInputOpenCV(const QString &streamUrl, QObject *parent)
    : VideoInput(parent)
    , m_cameraIndex(-1)
    , m_streamUrl(streamUrl)
    , m_thread(this)
{
}

VideoInputOpenCV::~VideoInputOpenCV()
{
    stop();
    if (!m_thread.join(QDeadlineTimer(StopWaitMs))) {
        // The worker is inside the camera driver and uses this object when
        // it comes back: nothing safe is left but to end here.
        qCCritical(lcVideoInput) << "VideoInputOpenCV waiting failed";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
    qCDebug(lcVideoInput) << "~VideoInputOpenCV";
}

void VideoInputOpenCV::start()
{
    m_thread.start(QThread::InheritPriority);
}

void VideoInputOpenCV::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}
