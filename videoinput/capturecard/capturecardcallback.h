#pragma once

class CaptureCardFrame;

// What the capture card driver calls while streams run, on a thread of its
// own. Registered with CaptureCardDriver::setCallback(); the driver stops
// calling, and no call is running any more, once stopStreams() returned.
class CaptureCardCallback {
public:
    virtual ~CaptureCardCallback() = default;
    // The signal's format changed. True: handled.
    virtual bool videoInputFormatChanged() = 0;
    // A frame arrived; it is the driver's, valid during the call. True:
    // handled (a skipped frame is handled too).
    virtual bool videoInputFrameArrived(CaptureCardFrame *frame) = 0;
};
