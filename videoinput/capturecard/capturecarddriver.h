#pragma once

#include <QSize>
#include <QtGlobal>
#include <memory>
#include <optional>

class CaptureCardCallback;
class CaptureCardFrame;

// The capture card driver as the capture input uses it: the first card of
// the machine, its input streams, its output side only to make frames, and
// the driver's converter. One object stands for one loaded driver;
// CaptureCardLibrary loads the real one from the vendor's library, tests give
// a simulated one.
//
// The input calls, in this order, stopping at the first failure (a false
// result): createConverter, openFirstDevice, openInput, doesSupportVideoMode;
// then, for a mode supported as it is, openOutput, createVideoFrame twice,
// setCallback, enableVideoInput, startStreams. While streams run the driver
// calls the callback on its own thread, and the input calls convertFrame
// there. Teardown, for what was opened: stopStreams, disableVideoInput,
// closeInput; the made frames are destroyed, then closeOutput; then
// releaseConverter and releaseDevice. Everything but the callback's calls
// happens on one thread (the GUI thread). Made frames must not outlive the
// driver object.
//
// Codes are the driver's four-character codes, the first character in the
// highest byte.
class CaptureCardDriver {
public:
    // How the card can capture a display mode in a pixel format.
    enum class Support { No = 0, Yes = 1, WithConversion = 2 };

    // 8-bit B, G, R, A in memory, the pixel format of conversion targets.
    static constexpr quint32 PixelFormatBgra = 0x42475241; // "BGRA"

    virtual ~CaptureCardDriver() = default;

    // The driver's frame converter.
    virtual bool createConverter() = 0;
    // The first card the driver lists; false when there is none.
    virtual bool openFirstDevice() = 0;
    // The card's input side.
    virtual bool openInput() = 0;
    // Whether the card can capture `mode` in `pixelFormat` (no flags). False
    // when the question itself failed; otherwise `support`, and `modeSize`
    // holds the display mode's size when the driver returned the mode.
    virtual bool doesSupportVideoMode(
        quint32 mode, quint32 pixelFormat, Support *support, std::optional<QSize> *modeSize)
        = 0;
    virtual void closeInput() = 0;
    // The card's output side, used only to make frames.
    virtual bool openOutput() = 0;
    // A frame of width x height, `rowBytes` a row, in `pixelFormat` (no
    // flags); null on failure.
    virtual std::unique_ptr<CaptureCardFrame> createVideoFrame(
        int width, int height, int rowBytes, quint32 pixelFormat)
        = 0;
    virtual void closeOutput() = 0;
    virtual bool setCallback(CaptureCardCallback *callback) = 0;
    virtual bool enableVideoInput(quint32 mode, quint32 pixelFormat) = 0;
    virtual bool startStreams() = 0;
    // Returns once no callback runs any more.
    virtual void stopStreams() = 0;
    virtual void disableVideoInput() = 0;
    // Converts an arrived frame into a made one (callback thread).
    virtual bool convertFrame(CaptureCardFrame &source, CaptureCardFrame &target) = 0;
    virtual void releaseConverter() = 0;
    virtual void releaseDevice() = 0;
};
