#pragma once

#include "base/workerthread.h"

#include <memory>

class VideoInputOpenCV;
struct CameraPluginApi;

// The worker of VideoInputOpenCV: owns the camera plugin's capture (OpenCV's
// video capture, see CameraLibrary), reads the camera's pictures, which the
// plugin converts to B, G, R, A, and hands them to the view.
//
// Lifecycle: a member of its input, created with it on the GUI thread; the
// input's start() runs work() here. The capture lives on this thread only and
// is closed when work() returns. Each pass of the loop opens the capture when
// there is none ("cam not available" in the layer and a 2 s pause when it
// does not open), reads one picture ("cam error", the capture closed and a
// 2 s pause when that fails), converts and hands it over; there is no pacing
// but the camera's own. The pause is woken by the input's stop(); the reads
// block in the camera driver for as long as it takes to deliver a picture.
// The input's destructor join()s the thread (at most 1500 ms); nothing is
// emitted after work() returns. The converted picture belongs to the worker;
// the view sees it only inside its direct-connected slot.
class VideoInputOpenCVThread : public WorkerThread {
    Q_OBJECT
public:
    static constexpr int RetryPauseMs = 2000; // after a failed open or read
    static constexpr int StreamTimeoutMs = 1000; // stream URLs: open, each read

    explicit VideoInputOpenCVThread(VideoInputOpenCV *input);
    ~VideoInputOpenCVThread() override;

protected:
    void work() override;

private:
    // Opens the plugin's capture; null when the camera is not there.
    void *open(const CameraPluginApi &api) const;
    // Shows `text` as an error and pauses (woken by a stop).
    void failAndPause(const char *text);

    VideoInputOpenCV *const m_input;
};
