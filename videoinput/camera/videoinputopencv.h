#pragma once

#include "videoinput/camera/videoinputopencvthread.h"
#include "videoinput/videoinput.h"

#include <QString>

// Shows a camera (a webcam, a capture device: on Linux a V4L2 device) read
// through OpenCV's video capture by its index, 0 to 99 as the layer panel
// offers it.
//
// Lifecycle: created on the GUI thread. start() runs the worker
// (VideoInputOpenCVThread) with the caller's priority; it opens the camera,
// hands over every picture the camera delivers and, when the camera cannot
// be opened or stops delivering, shows "cam not available" or "cam error" in
// the layer and opens it again 2 seconds later, for as long as the input
// runs, so a camera plugged in later is picked up without restarting the
// view. stop() clears the running flag and wakes the worker from its pause.
// The destructor stops the worker and waits for it at most 1500 ms; a worker
// still held by the camera driver after that (a read that does not return)
// ends the process with exit code 1 rather than leave a thread running on a
// destroyed input.
class VideoInputOpenCV : public VideoInput {
    Q_OBJECT
public:
    // The longest the destructor waits for the worker.
    static constexpr int StopWaitMs = 1500;

    explicit VideoInputOpenCV(int cameraIndex, QObject *parent = nullptr);
    // Reads a stream by its URL instead of a camera by its index, through the
    // same worker (OpenCV's FFmpeg reader; opening and each read wait at most
    // 1000 ms). For sources that are not local devices, such as the tests'.
    explicit VideoInputOpenCV(const QString &streamUrl, QObject *parent = nullptr);
    ~VideoInputOpenCV() override;

    // --- fixed at construction (any thread)
    int cameraIndex() const { return m_cameraIndex; }
    QString streamUrl() const { return m_streamUrl; }

public slots:
    void start() override;
    void stop() override;

private:
    friend class VideoInputOpenCVThread;
    // Worker: shows a message picture in the layer.
    void showStatus(const QString &text, bool isError) { showMessage(text, isError); }

    const int m_cameraIndex;
    const QString m_streamUrl; // empty: the camera by its index
    VideoInputOpenCVThread m_thread;
};
