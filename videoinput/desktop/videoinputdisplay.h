#pragma once

#include "videoinput/desktop/videoinputdisplaythread.h"
#include "videoinput/videoinput.h"

#include <atomic>

// Shows the desktop in a layer: the first monitor of the X11 desktop that is
// not the headset's own screen, with the pointer's position sent along with
// each picture so that the view marks it.
//
// Lifecycle: created on the GUI thread. start() runs the worker
// (VideoInputDisplayThread) at low priority; it captures every `intervalMs`
// (20 ms: about 50 pictures a second, a still desktop included). When the
// desktop cannot be captured (no X server: a Wayland session says "desktop
// capture needs X11"; only the headset's screen; no shared memory) the layer
// shows why and the worker ends. requestRestart() makes the worker set the
// capture up again with the monitors of that moment (the view asks after a
// switch between window and full screen). stop() clears the running flag and
// wakes the worker; the destructor stops and joins it.
class VideoInputDisplay : public VideoInput {
    Q_OBJECT
public:
    explicit VideoInputDisplay(int intervalMs = 20, QObject *parent = nullptr);
    ~VideoInputDisplay() override;

    // Any thread: set up the capture again before the next picture.
    void requestRestart();
    int intervalMs() const { return m_intervalMs; }

public slots:
    void start() override;
    void stop() override;

private:
    friend class VideoInputDisplayThread;
    void showStatus(const QString &text, bool isError) { showMessage(text, isError); }

    const int m_intervalMs;
    // Set by requestRestart (any thread), taken by the worker.
    std::atomic<bool> m_restart { false };
    VideoInputDisplayThread m_thread;
};
