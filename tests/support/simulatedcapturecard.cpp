/*
 * Simulates the capture driver. Every driver call goes through answer(), which appends its text to
 * the shared Script and fails only the call whose name equals failAt; createVideoFrame counts
 * frames so failAt can name the nth. Frame delivery and format changes run on a card thread
 * started by runOnCardThread, which first joins the previous one, so one card job runs at a time.
 * m_streamMutex guards m_streaming and m_callback together and is held across callbacks, so
 * stopStreams() cannot return while a callback runs.
 */
#include "tests/support/simulatedcapturecard.h"

#include "videoinput/capturecard/capturecardcallback.h"
#include "videoinput/capturecard/capturecardframe.h"

#include <cstring>
#include <vector>

namespace {

// A frame of the simulated card: one colour, or (a made frame) pixels in the
// format it was made with.
class SimulatedFrame : public CaptureCardFrame {
public:
    // rowBytes per row times the height; a negative height gives an empty buffer.
    SimulatedFrame(QSize size, quint32 pixelFormat, int rowBytes)
        : m_size(size)
        , m_pixelFormat(pixelFormat)
        , m_bytes(size_t(rowBytes) * size_t(qMax(0, size.height())))
    {
    }
    int width() const override { return m_size.width(); }
    int height() const override { return m_size.height(); }
    void *bytes() override { return m_bytes.data(); }
    quint32 pixelFormat() const { return m_pixelFormat; }
    size_t byteCount() const { return m_bytes.size(); }
    // An arriving frame carries only this colour; convertFrame() paints it into the target, and
    // the frame's own bytes stay zero.
    QColor colour; // what an arriving frame shows

private:
    QSize m_size;
    quint32 m_pixelFormat;
    std::vector<unsigned char> m_bytes;
};

} // namespace

QStringList SimulatedCaptureCard::Script::calls() const
{
    // A copy under the lock gives the caller a snapshot while the card thread may still record.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void SimulatedCaptureCard::Script::record(const QString &call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls << call;
}

SimulatedCaptureCard::SimulatedCaptureCard(std::shared_ptr<Script> script)
    : m_script(std::move(script))
{
}

SimulatedCaptureCard::~SimulatedCaptureCard()
{
    joinCardThread();
}

QString SimulatedCaptureCard::codeText(quint32 code)
{
    // The bytes from most to least significant become the four characters, so a multi-character
    // constant such as 'hp60' reads back as "hp60".
    const char text[4] = { char(code >> 24), char(code >> 16), char(code >> 8), char(code) };
    return QString::fromLatin1(text, 4);
}

bool SimulatedCaptureCard::answer(const QString &call)
{
    m_script->record(call);
    // The name is the text before "(": "enableVideoInput(hp60,2vuy)" fails when failAt is
    // "enableVideoInput". Without "(" indexOf gives -1 and left(-1) keeps the whole text.
    const QString name = call.left(call.indexOf('('));
    return m_script->failAt != name;
}

void SimulatedCaptureCard::joinCardThread()
{
    if (m_cardThread.joinable())
        m_cardThread.join();
}

void SimulatedCaptureCard::runOnCardThread(std::function<void()> job, bool wait)
{
    // Assigning to a joinable std::thread would terminate the program, so the previous job is
    // joined first.
    joinCardThread();
    m_cardThread = std::thread(std::move(job));
    if (wait)
        joinCardThread();
}

bool SimulatedCaptureCard::deliver(const QList<QColor> &colours, QSize size)
{
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Checked and released at once, because sendFrames takes the same lock on the card thread
        // while this thread waits.
        if (!m_streaming)
            return false;
    }
    // sendFrames only ever clears it, so true means every frame was accepted; the join makes the
    // card thread's write visible here.
    m_lastAnswer = true;
    runOnCardThread([this, colours, size] { sendFrames(colours, size); }, true);
    return m_lastAnswer;
}

void SimulatedCaptureCard::deliverLater(const QList<QColor> &colours)
{
    const QSize size = m_script->modeSize;
    runOnCardThread([this, colours, size] { sendFrames(colours, size); }, false);
}

void SimulatedCaptureCard::sendFrames(const QList<QColor> &colours, QSize size)
{
    // Held for the whole batch, so stopStreams() and setCallback() block until every frame is
    // handed over.
    std::lock_guard<std::mutex> lock(m_streamMutex);
    for (const QColor &c : colours) {
        if (!m_streaming || !m_callback)
            return;
        // Pixel format 0 and 2 bytes per pixel: a 1280 x 720 frame holds 2560 x 720 = 1,843,200
        // bytes. The frame is destroyed once the callback returns.
        SimulatedFrame frame(size, 0, 2 * size.width());
        frame.colour = c;
        if (!m_callback->videoInputFrameArrived(&frame))
            m_lastAnswer = false;
    }
}

bool SimulatedCaptureCard::formatChange()
{
    bool handled = false;
    // handled is captured by reference, which works because the job is joined before handled is
    // read.
    runOnCardThread(
        [this, &handled] {
            std::lock_guard<std::mutex> lock(m_streamMutex);
            if (m_streaming && m_callback)
                handled = m_callback->videoInputFormatChanged();
        },
        true);
    return handled;
}

bool SimulatedCaptureCard::createConverter()
{
    return answer(QStringLiteral("createConverter()"));
}

bool SimulatedCaptureCard::openFirstDevice()
{
    return answer(QStringLiteral("openFirstDevice()"));
}

bool SimulatedCaptureCard::openInput()
{
    return answer(QStringLiteral("openInput()"));
}

bool SimulatedCaptureCard::doesSupportVideoMode(
    quint32 mode, quint32 pixelFormat, Support *support, std::optional<QSize> *modeSize)
{
    // A failed call leaves *support and *modeSize as they were.
    if (!answer(QStringLiteral("doesSupportVideoMode(%1,%2)").arg(codeText(mode), codeText(pixelFormat))))
        return false;
    *support = m_script->support;
    // With returnsMode false, *modeSize keeps whatever the caller put there.
    if (m_script->returnsMode)
        *modeSize = m_script->modeSize;
    return true;
}

void SimulatedCaptureCard::closeInput()
{
    answer(QStringLiteral("closeInput()"));
}

bool SimulatedCaptureCard::openOutput()
{
    return answer(QStringLiteral("openOutput()"));
}

std::unique_ptr<CaptureCardFrame> SimulatedCaptureCard::createVideoFrame(
    int width, int height, int rowBytes, quint32 pixelFormat)
{
    // Counted before any check, so "createVideoFrame#2" fails the second call even when the first
    // was refused.
    ++m_framesMade;
    const QString call = QStringLiteral("createVideoFrame(%1x%2,%3,%4)")
                             .arg(width)
                             .arg(height)
                             .arg(rowBytes)
                             .arg(codeText(pixelFormat));
    m_script->record(call);
    // Besides the script, a row under 4 bytes per pixel is refused: a width of 1280 needs rowBytes
    // of at least 5120.
    if (m_script->failAt == QStringLiteral("createVideoFrame#%1").arg(m_framesMade) || width <= 0
        || height <= 0 || rowBytes < 4 * width)
        return nullptr;
    return std::make_unique<SimulatedFrame>(QSize(width, height), pixelFormat, rowBytes);
}

void SimulatedCaptureCard::closeOutput()
{
    answer(QStringLiteral("closeOutput()"));
}

bool SimulatedCaptureCard::setCallback(CaptureCardCallback *callback)
{
    if (!answer(QStringLiteral("setCallback()")))
        return false;
    // Under the lock, so the callback cannot change during a batch.
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_callback = callback;
    return true;
}

bool SimulatedCaptureCard::enableVideoInput(quint32 mode, quint32 pixelFormat)
{
    return answer(QStringLiteral("enableVideoInput(%1,%2)").arg(codeText(mode), codeText(pixelFormat)));
}

bool SimulatedCaptureCard::startStreams()
{
    if (!answer(QStringLiteral("startStreams()")))
        return false;
    std::lock_guard<std::mutex> lock(m_streamMutex);
    m_streaming = true;
    return true;
}

void SimulatedCaptureCard::stopStreams()
{
    // The call is recorded, and even when the script fails it streaming still stops.
    answer(QStringLiteral("stopStreams()"));
    {
        std::lock_guard<std::mutex> lock(m_streamMutex);
        // Cleared before the join: a deliverLater job that has not yet taken the lock finds
        // streaming off and sends nothing.
        m_streaming = false;
    }
    joinCardThread();
}

void SimulatedCaptureCard::disableVideoInput()
{
    answer(QStringLiteral("disableVideoInput()"));
}

bool SimulatedCaptureCard::convertFrame(CaptureCardFrame &source, CaptureCardFrame &target)
{
    // Not recorded: it runs for every frame, on the card's thread.
    auto *from = dynamic_cast<SimulatedFrame *>(&source);
    auto *to = dynamic_cast<SimulatedFrame *>(&target);
    // Only simulated frames of equal size into a BGRA target convert.
    if (!from || !to || to->pixelFormat() != PixelFormatBgra || from->width() != to->width()
        || from->height() != to->height())
        return false;
    // BGRA byte order with full alpha: red gives the bytes 0, 0, 255, 255.
    const unsigned char pixel[4]
        = { uchar(from->colour.blue()), uchar(from->colour.green()), uchar(from->colour.red()), 255 };
    auto *out = static_cast<unsigned char *>(to->bytes());
    // Whole pixels up to byteCount, so row padding is filled too.
    for (size_t i = 0; i + 4 <= to->byteCount(); i += 4)
        std::memcpy(out + i, pixel, 4);
    return true;
}

void SimulatedCaptureCard::releaseConverter()
{
    answer(QStringLiteral("releaseConverter()"));
}

void SimulatedCaptureCard::releaseDevice()
{
    answer(QStringLiteral("releaseDevice()"));
}
