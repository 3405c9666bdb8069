/*
 * Drives a capture card through CaptureCardDriver. start() takes the converter, device and input,
 * checks the mode, makes two BGRA targets and starts the streams. Each resource it takes sets a
 * Held flag, so the destructor releases only what was taken, in reverse order. Frames then arrive
 * on the driver's thread, where one of every m_frameStep is converted into the next target and
 * emitted. A failed start leaves the worker thread repeating m_errorText.
 */
#include "videoinput/capturecard/videoinputblackmagic.h"

#include "base/logging.h"
#include "videoinput/capturecard/capturecardframe.h"

#include <QtGlobal>

VideoInputBlackmagic::VideoInputBlackmagic(quint32 displayMode, quint32 pixelFormat, int frameStep,
    std::unique_ptr<CaptureCardDriver> driver, QObject *parent)
    : VideoInput(parent)
    , m_displayMode(displayMode)
    , m_pixelFormat(pixelFormat)
    , m_frameStep(qBound(1, frameStep, 4))
    , m_driver(std::move(driver))
    , m_thread(this)
{
    // Reports the 1280 x 720 default until openAndStream learns the mode's size.
    m_description.update(m_width, m_height, -1);
}

VideoInputBlackmagic::~VideoInputBlackmagic()
{
    // stop() comes first so that a frame call still running hands nothing over. stopStreams then
    // returns only once no call runs, so the targets are no longer written when they are reset
    // below.
    stop();
    if (m_inputHeld) {
        m_driver->stopStreams();
        m_driver->disableVideoInput();
        m_driver->closeInput();
    }
    if (m_outputHeld) {
        // Made frames are destroyed before closeOutput, as the driver requires.
        m_conversion[0].reset();
        m_conversion[1].reset();
        m_driver->closeOutput();
    }
    if (m_converterHeld)
        m_driver->releaseConverter();
    if (m_deviceHeld)
        m_driver->releaseDevice();
    m_thread.join();
}

void VideoInputBlackmagic::defaultDescription(Description &out)
{
    VideoInput::defaultDescription(out);
    out.setType(1);
    out.setParam(QStringLiteral("hequir"), 1.1f);
    out.setDelay(0.4f);
}

void VideoInputBlackmagic::start()
{
    // m_started stays true after a failure too, so a later start() neither reopens the card nor
    // starts the worker a second time.
    if (m_started)
        return;
    m_started = true;
    if (openAndStream())
        return;
    // Failures without a text of their own (no driver, converter, card, input or a later step) get
    // the generic text.
    if (m_errorText.isEmpty())
        m_errorText = QStringLiteral("DeckLink error");
    qCCritical(lcVideoInput) << "Could not start DeckLink!";
    // The worker copies m_errorText when it begins, so the text is set before this line.
    m_thread.start(QThread::InheritPriority);
}

void VideoInputBlackmagic::stop()
{
    VideoInput::stop();
    m_thread.wakeUp();
}

bool VideoInputBlackmagic::openAndStream()
{
    if (!m_driver)
        return false; // CaptureCardLibrary said why
    // Each flag takes the call's result, so a failed step leaves its flag false and the destructor
    // skips it.
    if (!(m_converterHeld = m_driver->createConverter()))
        return false;
    if (!(m_deviceHeld = m_driver->openFirstDevice())) {
        qCWarning(lcVideoInput) << "capture card: no card found";
        return false;
    }
    if (!(m_inputHeld = m_driver->openInput())) {
        qCWarning(lcVideoInput) << "pDLInput == NULL";
        return false;
    }
    auto support = CaptureCardDriver::Support::No;
    std::optional<QSize> modeSize;
    if (!m_driver->doesSupportVideoMode(m_displayMode, m_pixelFormat, &support, &modeSize))
        return false;
    // Only a mode captured as it is counts; WithConversion gives "Mode not supported (only conv)".
    // The input is closed here, and its flag cleared, so the destructor does not stop streams that
    // never ran.
    if (support != CaptureCardDriver::Support::Yes || !modeSize) {
        m_driver->closeInput();
        m_inputHeld = false;
        m_errorText = QStringLiteral("Mode not supported");
        if (support == CaptureCardDriver::Support::WithConversion)
            m_errorText += QStringLiteral(" (only conv)");
        return false;
    }
    m_width = modeSize->width();
    m_height = modeSize->height();
    if (!(m_outputHeld = m_driver->openOutput())) {
        qCWarning(lcVideoInput) << "pDLOutput == NULL";
        return false;
    }
    // Row length is 4 bytes a pixel: 1920 x 1080 gives 7680 bytes a row. If one target fails, the
    // other stays for the destructor, since m_outputHeld is already true.
    for (auto &frame : m_conversion) {
        frame
            = m_driver->createVideoFrame(m_width, m_height, 4 * m_width, CaptureCardDriver::PixelFormatBgra);
        if (!frame)
            return false;
    }
    // Registered only after both targets exist, because frame calls write into them.
    if (!m_driver->setCallback(this)) {
        qCWarning(lcVideoInput) << "SetCallback";
        return false;
    }
    if (!m_driver->enableVideoInput(m_displayMode, m_pixelFormat)) {
        qCWarning(lcVideoInput) << "EnableVideoInput";
        return false;
    }
    if (!m_driver->startStreams()) {
        qCWarning(lcVideoInput) << "StartStreams";
        return false;
    }
    qCInfo(lcVideoInput) << "capture card streaming" << m_width << "x" << m_height << "every" << m_frameStep
                         << "frame";
    return true;
}

bool VideoInputBlackmagic::videoInputFormatChanged()
{
    // The input keeps its mode: the frames of another format no longer match
    // the conversion targets and are not handed over.
    qCInfo(lcVideoInput) << "Format Changed";
    return true;
}

bool VideoInputBlackmagic::videoInputFrameArrived(CaptureCardFrame *frame)
{
    const int old = m_frameCounter;
    // The counter runs 0 to step-1 and only a frame arriving at 0 is used. With step 3, the 1st,
    // 4th and 7th frames pass. Skipped, null or post-stop frames still advance it and count as
    // handled.
    m_frameCounter = (old + 1) % m_frameStep;
    if (old != 0 || !frame || !isRunning())
        return true;
    CaptureCardFrame &target = *m_conversion[m_nextFrame];
    const int w = frame->width();
    const int h = frame->height();
    // The targets hold a picture of the mode's size: a frame of another size
    // would be read beyond them.
    if (w != target.width() || h != target.height()) {
        if (!m_sizeMismatchLogged)
            qCWarning(lcVideoInput) << "capture card: a frame of" << w << "x" << h
                                    << "does not fit the mode's" << target.width() << "x" << target.height()
                                    << "; such frames are skipped";
        // Logged once per input, but every frame that does not fit is skipped.
        m_sizeMismatchLogged = true;
        return true;
    }
    if (!m_driver->convertFrame(*frame, target)) {
        qCDebug(lcVideoInput) << "capture card: a frame could not be converted";
        return true;
    }
    const auto *pixels = static_cast<const quint32 *>(target.bytes());
    // Alternates 0, 1, 0, so the picture just emitted is not the one the next kept frame writes
    // into.
    m_nextFrame = (m_nextFrame + 1) % 2;
    m_description.update(w, h, -1);
    // Emitted on the driver's thread; the pixels stay unchanged until the kept frame after next
    // writes this target again.
    emit videoInputFrameAvailable(this, w, h, pixels);
    return true;
}
