#pragma once

#include <atomic>

// Tells the view's frame loop that its next refresh must draw: a picture was
// handed over, a producer waits for a buffer, an input event or a parameter
// changed something on screen. Any thread may ask; the GUI thread takes the
// request once per refresh. Without requests (and without a moving head) the
// view does not redraw at all.
class FrameDemand {
public:
    // Any thread.
    void request() { m_wanted.store(true, std::memory_order_release); }
    // GUI thread: whether a frame was asked for since the last call.
    bool take() { return m_wanted.exchange(false, std::memory_order_acq_rel); }

    // Any thread: a picture is on its way up in strips, and the next refresh
    // that draws nothing should upload more of it.
    void requestUpload() { m_upload.store(true, std::memory_order_release); }
    // GUI thread: whether such a refresh was asked for since the last call.
    bool takeUpload() { return m_upload.exchange(false, std::memory_order_acq_rel); }

private:
    std::atomic<bool> m_wanted { true }; // the first frame is always drawn
    std::atomic<bool> m_upload { false };
};
