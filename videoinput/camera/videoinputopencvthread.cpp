#include "videoinput/camera/videoinputopencvthread.h"

#include "base/logging.h"
#include "videoinput/camera/cameraframeconverter.h"
#include "videoinput/camera/videoinputopencv.h"

#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace {

// OpenCV warns on standard error each time a camera index does not open,
// which is every 2 s while a camera is missing; the layer says so already.
// Its errors still show, and OPENCV_LOG_LEVEL, when set, decides.
void quietenOpenCv()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("OPENCV_LOG_LEVEL"))
            cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    });
}

// Cameras on Linux are V4L2 devices. Asking every backend instead (still
// cameras over USB, FireWire) takes seconds for an index without a camera,
// every 2 s while it is missing.
#ifdef Q_OS_LINUX
constexpr int kCameraBackend = cv::CAP_V4L2;
#else
constexpr int kCameraBackend = cv::CAP_ANY;
#endif

} // namespace

VideoInputOpenCVThread::VideoInputOpenCVThread(VideoInputOpenCV *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputOpenCVThread"));
}

VideoInputOpenCVThread::~VideoInputOpenCVThread() = default;

bool VideoInputOpenCVThread::open(cv::VideoCapture &capture) const
{
    try {
        if (m_input->m_streamUrl.isEmpty())
            return capture.open(m_input->m_cameraIndex, kCameraBackend) && capture.isOpened();
        const std::vector<int> timeouts { cv::CAP_PROP_OPEN_TIMEOUT_MSEC, StreamTimeoutMs,
            cv::CAP_PROP_READ_TIMEOUT_MSEC, StreamTimeoutMs };
        return capture.open(m_input->m_streamUrl.toStdString(), cv::CAP_FFMPEG, timeouts)
            && capture.isOpened();
    } catch (const cv::Exception &e) {
        qCWarning(lcVideoInput).noquote()
            << "camera: opening failed:" << QString::fromStdString(e.msg).trimmed();
        return false;
    }
}

void VideoInputOpenCVThread::failAndPause(const char *text)
{
    m_input->showStatus(QString::fromLatin1(text), true);
    pauseWhile(RetryPauseMs, [this] { return m_input->isRunning(); });
}

void VideoInputOpenCVThread::work()
{
    quietenOpenCv();
    const QString name = m_input->m_streamUrl.isEmpty()
        ? QStringLiteral("camera %1").arg(m_input->m_cameraIndex)
        : QStringLiteral("camera stream");
    std::unique_ptr<cv::VideoCapture> capture;
    cv::Mat frame;
    CameraFrameConverter converter;
    while (m_input->isRunning()) {
        if (!capture) {
            capture = std::make_unique<cv::VideoCapture>();
            if (!open(*capture)) {
                capture.reset();
                qCDebug(lcVideoInput).noquote() << name << "not available";
                failAndPause("cam not available");
                continue;
            }
            qCInfo(lcVideoInput).noquote() << name << "opened";
        }
        bool read = false;
        try {
            read = capture->read(frame) && converter.convert(frame);
        } catch (const cv::Exception &e) {
            qCWarning(lcVideoInput).noquote()
                << name << "read failed:" << QString::fromStdString(e.msg).trimmed();
        }
        if (!read) {
            capture.reset();
            qCWarning(lcVideoInput).noquote() << name << "delivered no picture; opening it again";
            failAndPause("cam error");
            continue;
        }
        if (!m_input->isRunning())
            break;
        m_input->description()->update(converter.width(), converter.height(), -1);
        emit m_input->videoInputFrameAvailable(
            m_input, converter.width(), converter.height(), converter.pixels());
    }
}
