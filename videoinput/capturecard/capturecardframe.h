#pragma once

// One video frame of the capture card driver: a frame that arrives from the
// card, or one the input had the driver make as a conversion target. Its
// pixels stay where they are for as long as the frame lives; the driver
// decides their layout (a made frame: the size, row length and pixel format
// it was made with).
class CaptureCardFrame {
public:
    virtual ~CaptureCardFrame() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual void *bytes() = 0;
};
