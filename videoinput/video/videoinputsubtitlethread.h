#pragma once

#include "base/workerthread.h"

class VideoInputSubtitle;

// The worker of VideoInputSubtitle: every 100 ms it reads the decoder's video
// time, takes the subtitle that is due from the decoder's list, and hands the
// 640 x 320 picture to the view when its content changed or the view did not
// take the last one.
//
// Lifecycle: a member of its input, created with it on the GUI thread; the
// input's start() runs work() once, on this thread. The loop polls the
// input's running flag and pauses between cycles in pauseWhile(), which the
// input's stop() wakes, so it ends at once (or after the cycle under way).
// The input's destructor stops and join()s the thread; nothing is emitted
// after work() returns. The picture belongs to this thread; the view sees its
// pixels only inside its direct-connected slot.
class VideoInputSubtitleThread : public WorkerThread {
    Q_OBJECT
public:
    static constexpr int CycleMs = 100;
    // Subtitles are shown this much before their start time.
    static constexpr double LeadSeconds = 0.05;

    explicit VideoInputSubtitleThread(VideoInputSubtitle *input);

protected:
    void work() override;

private:
    VideoInputSubtitle *const m_input;
};
