#pragma once

#include "base/workerthread.h"

class VideoInputBlackmagic;

// The worker of VideoInputBlackmagic, run only after its start failed: it
// shows the input's error text in the layer every second.
//
// Lifecycle: a member of its input, created with it on the GUI thread; a
// failed start() runs work() here, after the error text was set (it does not
// change afterwards). The loop ends when the input's running flag is cleared;
// its pause is woken by the input's stop(). The input's destructor join()s
// the thread; nothing is emitted after work() returns. Pictures never pass
// through this thread: they are handed over on the driver's.
class VideoInputBlackmagicThread : public WorkerThread {
    Q_OBJECT
public:
    explicit VideoInputBlackmagicThread(VideoInputBlackmagic *input);

protected:
    void work() override;

private:
    VideoInputBlackmagic *const m_input;
};
