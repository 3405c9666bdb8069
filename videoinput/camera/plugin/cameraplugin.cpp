#include "videoinput/camera/plugin/cameraplugin.h"

#include "videoinput/camera/plugin/cameraframeconverter.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

namespace {

// One open camera or stream with the buffers its pictures pass through.
struct Capture {
    cv::VideoCapture capture;
    cv::Mat frame;
    CameraFrameConverter converter;
};

void setError(char *error, int errorSize, const char *text)
{
    if (error && errorSize > 0)
        std::snprintf(error, size_t(errorSize), "%s", text);
}

// OpenCV warns on standard error each time a camera index does not open,
// which is every 2 s while a camera is missing; the layer says so already.
// Its errors still show, and OPENCV_LOG_LEVEL, when set, decides.
void quietenOpenCv()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char *level = std::getenv("OPENCV_LOG_LEVEL");
        if (!level || !*level)
            cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    });
}

// Cameras on Linux are V4L2 devices. Asking every backend instead (still
// cameras over USB, FireWire) takes seconds for an index without a camera,
// every 2 s while it is missing.
#ifdef __linux__
constexpr int kCameraBackend = cv::CAP_V4L2;
#else
constexpr int kCameraBackend = cv::CAP_ANY;
#endif

// Runs `open` on a new capture; the capture when it opened, else null.
template <typename Open> void *openWith(Open open, char *error, int errorSize)
{
    quietenOpenCv();
    setError(error, errorSize, "");
    auto c = new (std::nothrow) Capture;
    if (!c) {
        setError(error, errorSize, "out of memory");
        return nullptr;
    }
    try {
        if (open(c->capture) && c->capture.isOpened())
            return c;
    } catch (const cv::Exception &e) {
        setError(error, errorSize, e.msg.c_str());
    } catch (const std::exception &e) {
        setError(error, errorSize, e.what());
    }
    delete c;
    return nullptr;
}

void *openCamera(int index, char *error, int errorSize)
{
    return openWith(
        [index](cv::VideoCapture &capture) { return capture.open(index, kCameraBackend); }, error, errorSize);
}

void *openStream(const char *url, int timeoutMs, char *error, int errorSize)
{
    if (!url) {
        setError(error, errorSize, "no URL");
        return nullptr;
    }
    const std::string address(url);
    return openWith(
        [&](cv::VideoCapture &capture) {
            const std::vector<int> timeouts { cv::CAP_PROP_OPEN_TIMEOUT_MSEC, timeoutMs,
                cv::CAP_PROP_READ_TIMEOUT_MSEC, timeoutMs };
            return capture.open(address, cv::CAP_FFMPEG, timeouts);
        },
        error, errorSize);
}

int read(void *capture, const uint32_t **pixels, int *width, int *height, char *error, int errorSize)
{
    setError(error, errorSize, "");
    auto *c = static_cast<Capture *>(capture);
    if (!c || !pixels || !width || !height)
        return 0;
    try {
        if (!c->capture.read(c->frame) || !c->converter.convert(c->frame))
            return 0;
    } catch (const cv::Exception &e) {
        setError(error, errorSize, e.msg.c_str());
        return 0;
    } catch (const std::exception &e) {
        setError(error, errorSize, e.what());
        return 0;
    }
    *pixels = c->converter.pixels();
    *width = c->converter.width();
    *height = c->converter.height();
    return 1;
}

void close(void *capture)
{
    auto *c = static_cast<Capture *>(capture);
    if (!c)
        return;
    try {
        c->capture.release();
    } catch (...) {
        // Closing a capture that failed: the driver's error is of no use now.
    }
    delete c;
}

constexpr CameraPluginApi kApi { CameraPluginVersion, openCamera, openStream, read, close };

} // namespace

extern "C" __attribute__((visibility("default"))) const CameraPluginApi *tesserine_camera_plugin(void)
{
    return &kApi;
}
