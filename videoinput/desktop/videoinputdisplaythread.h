#pragma once

#include "base/workerthread.h"

class VideoInputDisplay;

// The worker of VideoInputDisplay: sets up an X11DesktopGrabber for the
// monitor that is not the headset's, then captures and hands over a picture
// every interval, with the pointer's position as a QPoint when it is on that
// monitor.
//
// Lifecycle: a member of its input, created with it on the GUI thread; the
// input's start() runs work() here. The grabber and its X server connection
// live on this thread only. The loop looks at the running flag and the
// restart request after every picture; its pause is woken by stop() and
// requestRestart(), so both act within one capture. A capture that cannot be
// set up shows its reason and ends the worker. The input's destructor
// join()s the thread; nothing is emitted after work() returns. The captured
// pixels belong to the grabber; the view sees them only inside its
// direct-connected slot.
class VideoInputDisplayThread : public WorkerThread {
    Q_OBJECT
public:
    explicit VideoInputDisplayThread(VideoInputDisplay *input);

protected:
    void work() override;

private:
    VideoInputDisplay *const m_input;
};
