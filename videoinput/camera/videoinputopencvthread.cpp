/*
 * Runs the camera input's capture loop on the worker thread through the plugin's CameraPluginApi.
 * The plugin is loaded once per work() call. The capture handle sits in a unique_ptr whose deleter
 * calls the plugin's close. Each pass opens the capture if needed, reads one picture and emits it.
 * Any failure shows a status text and pauses, then the loop starts over, so a missing plugin or
 * camera is retried for as long as the input runs.
 */
#include "videoinput/camera/videoinputopencvthread.h"

#include "base/logging.h"
#include "videoinput/camera/cameralibrary.h"
#include "videoinput/camera/plugin/cameraplugin.h"
#include "videoinput/camera/videoinputopencv.h"

#include <memory>

namespace {

// The plugin's capture, closed when it goes.
struct CaptureCloser {
    const CameraPluginApi *api;
    // unique_ptr calls this only for a non-null capture, and a capture becomes non-null only after
    // api was checked, so a null api is never used here.
    void operator()(void *capture) const { api->close(capture); }
};
using CapturePtr = std::unique_ptr<void, CaptureCloser>;

QString errorText(const char *error)
{
    // Trimmed so that surrounding whitespace, such as a trailing newline, does not reach the log
    // line.
    return QString::fromLocal8Bit(error).trimmed();
}

} // namespace

VideoInputOpenCVThread::VideoInputOpenCVThread(VideoInputOpenCV *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputOpenCVThread"));
}

VideoInputOpenCVThread::~VideoInputOpenCVThread() = default;

void *VideoInputOpenCVThread::open(const CameraPluginApi &api) const
{
    // Zero-filled so that a zero first byte means no error text was written.
    char error[512] = {};
    // An empty URL selects the camera by its index. The toUtf8() temporary lives to the end of the
    // full expression, so its pointer stays valid through the call.
    void *capture = m_input->m_streamUrl.isEmpty()
        ? api.openCamera(m_input->m_cameraIndex, error, sizeof error)
        : api.openStream(m_input->m_streamUrl.toUtf8().constData(), StreamTimeoutMs, error, sizeof error);
    if (!capture && *error)
        qCWarning(lcVideoInput).noquote() << "camera: opening failed:" << errorText(error);
    return capture;
}

void VideoInputOpenCVThread::failAndPause(const char *text)
{
    m_input->showStatus(QString::fromLatin1(text), true);
    // Waits up to RetryPauseMs (2000 ms) while the input runs, so a stop() ends the wait early.
    pauseWhile(RetryPauseMs, [this] { return m_input->isRunning(); });
}

void VideoInputOpenCVThread::work()
{
    const QString name = m_input->m_streamUrl.isEmpty()
        ? QStringLiteral("camera %1").arg(m_input->m_cameraIndex)
        : QStringLiteral("camera stream");
    // A null result is not fatal: each pass then shows "cam not available" and pauses until
    // stop().
    const CameraPluginApi *api = CameraLibrary::load();
    CapturePtr capture(nullptr, CaptureCloser { api });
    while (m_input->isRunning()) {
        if (!api) {
            // Without the plugin no camera opens; the log says why.
            failAndPause("cam not available");
            continue;
        }
        if (!capture) {
            capture.reset(open(*api));
            if (!capture) {
                qCDebug(lcVideoInput).noquote() << name << "not available";
                failAndPause("cam not available");
                continue;
            }
            qCInfo(lcVideoInput).noquote() << name << "opened";
        }
        const uint32_t *pixels = nullptr;
        int width = 0;
        int height = 0;
        char error[512] = {};
        if (!api->read(capture.get(), &pixels, &width, &height, error, sizeof error)) {
            if (*error)
                qCWarning(lcVideoInput).noquote() << name << "read failed:" << errorText(error);
            // Closing here makes the next pass open the camera again, which is how a replugged
            // camera is picked up.
            capture.reset();
            qCWarning(lcVideoInput).noquote() << name << "delivered no picture; opening it again";
            failAndPause("cam error");
            continue;
        }
        // Checked again because the read can block for long, so a stop that came meanwhile drops
        // this picture.
        if (!m_input->isRunning())
            break;
        // The size is taken from every picture, so a change of resolution is reported with the
        // next frame.
        m_input->description()->update(width, height, -1);
        emit m_input->videoInputFrameAvailable(m_input, width, height, pixels);
    }
}
