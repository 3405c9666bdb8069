#pragma once

#include "videoinput/capturecard/capturecardcallback.h"
#include "videoinput/capturecard/capturecarddriver.h"
#include "videoinput/capturecard/videoinputblackmagicthread.h"
#include "videoinput/videoinput.h"

#include <QString>
#include <memory>

class CaptureCardFrame;

// Shows the video of a capture card (the first card the driver lists) in a
// display mode and pixel format chosen in the layer panel, every
// frame-step-th frame.
//
// Lifecycle: created on the GUI thread with the driver (null when no driver
// is installed). start() opens the card and starts its streams, once: a
// second start() does nothing. From then on the driver calls
// videoInputFrameArrived() on its own thread, which converts the frame into
// one of two B, G, R, A frames made beforehand (used in turn, so the one
// handed over is not the next one written) and hands it to the view there.
// When starting fails the layer shows why ("Mode not supported", with
// " (only conv)" when the card could capture the mode only by converting;
// "DeckLink error" otherwise) every second, on the worker
// (VideoInputBlackmagicThread), and nothing is tried again. stop() clears the
// running flag: no picture is handed over after it, and the worker's pause
// ends. The destructor stops the streams (the driver returns once no frame
// call runs any more), closes what was opened and joins the worker.
class VideoInputBlackmagic : public VideoInput, public CaptureCardCallback {
    Q_OBJECT
public:
    // How often the error text is shown after a failed start.
    static constexpr int ErrorRepeatMs = 1000;

    // `frameStep` is kept within 1 to 4.
    VideoInputBlackmagic(quint32 displayMode, quint32 pixelFormat, int frameStep,
        std::unique_ptr<CaptureCardDriver> driver, QObject *parent = nullptr);
    ~VideoInputBlackmagic() override;

    // --- fixed at construction (any thread)
    quint32 displayMode() const { return m_displayMode; }
    quint32 pixelFormat() const { return m_pixelFormat; }
    int frameStep() const { return m_frameStep; }

    // The text a failed start shows; empty while none failed (GUI thread).
    QString errorText() const { return m_errorText; }

    // Fisheye (type 1), "hequir" 1.1 and a delay of 0.4 s over the base
    // defaults.
    void defaultDescription(Description &out) override;

    // --- CaptureCardCallback, on the driver's thread
    bool videoInputFormatChanged() override;
    bool videoInputFrameArrived(CaptureCardFrame *frame) override;

public slots:
    void start() override;
    void stop() override;

private:
    friend class VideoInputBlackmagicThread;
    // Opens the card and starts the streams; false on the first failure,
    // with m_errorText set when the failure has a text of its own.
    bool openAndStream();
    void showStatus(const QString &text, bool isError) { showMessage(text, isError); }

    const quint32 m_displayMode;
    const quint32 m_pixelFormat;
    const int m_frameStep;
    const std::unique_ptr<CaptureCardDriver> m_driver;

    // --- GUI thread; read by the worker only after start() started it
    bool m_started = false;
    bool m_converterHeld = false;
    bool m_deviceHeld = false;
    bool m_inputHeld = false;
    bool m_outputHeld = false;
    int m_width = 1280; // the display mode's size once it is known
    int m_height = 720;
    QString m_errorText;
    // The conversion targets: made on the GUI thread before the streams
    // start, written on the driver's thread while they run.
    std::unique_ptr<CaptureCardFrame> m_conversion[2];

    // --- driver's thread only (while streams run)
    int m_nextFrame = 0; // which conversion target comes next
    int m_frameCounter = 0; // arrived frames modulo the frame step
    bool m_sizeMismatchLogged = false;

    VideoInputBlackmagicThread m_thread;
};
