/*
 * Records what one VideoInput hands over during a test, so the test can inspect it afterwards.
 * attach() connects the input's signals with direct connections, so onFrame, onMessage and
 * onDescChanged run on whatever thread emits them. Each slot first builds its record outside the
 * lock: a detached copy of the pixels and the sender's state at that moment. It then appends the
 * record to a list and an event name to m_events, both under m_mutex. The getters take the same
 * mutex and return copies, so the test thread may read while a worker keeps appending. onFrame
 * answers each picture from the test-set atomics accept and refuse.
 */
#include "tests/support/framereceiver.h"

#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"

#include <QDateTime>
#include <QTest>
#include <QThread>

namespace {

// Reads the sender's buffer as ARGB32 rows of 4 * w bytes. copy() detaches the result, so the
// image stays valid after the sender reuses or frees that buffer.
QImage copyOf(int w, int h, const quint32 *pixels)
{
    return QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32).copy();
}

// A negative index counts from the end: with 5 entries, -1 gives index 4. std::vector::at throws
// std::out_of_range for an index outside the list.
template <typename T> T pick(const std::vector<T> &list, int i)
{
    return list.at(std::size_t(i < 0 ? int(list.size()) + i : i));
}

} // namespace

QColor ReceivedFrame::rgbaAt(int x, int y) const
{
    // ARGB32 holds a pixel as the value 0xAARRGGBB. On a little-endian host, bytes sent in R, G,
    // B, A order put red in the value's blue field and blue in its red field, so the two are
    // swapped back here.
    const QRgb p = copy.pixel(x, y);
    return QColor(qBlue(p), qGreen(p), qRed(p), qAlpha(p));
}

void FrameReceiver::attach(VideoInput *input)
{
    // Set before the connections, so every record made afterwards can compare its sender with it.
    m_input = input;
    connect(
        input, &VideoInput::videoInputFrameAvailable, this, &FrameReceiver::onFrame, Qt::DirectConnection);
    connect(
        input, &VideoInput::videoInputMsgImgAvailable, this, &FrameReceiver::onMessage, Qt::DirectConnection);
    connect(input, &VideoInput::descChanged, this, &FrameReceiver::onDescChanged, Qt::DirectConnection);
    // Only video inputs have an end; for other inputs endedCount() stays 0.
    if (auto *video = qobject_cast<VideoInputVideo *>(input))
        connect(
            video, &VideoInputVideo::videoEnded, this, [this] { ++m_ended; }, Qt::DirectConnection);
}

int FrameReceiver::frameCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_frames.size());
}

ReceivedFrame FrameReceiver::frame(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The lookup runs under the lock, and the frame is returned by value, so a caller never holds
    // a reference into the growing vector.
    return pick(m_frames, i);
}

std::vector<ReceivedFrame> FrameReceiver::frames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frames;
}

int FrameReceiver::messageCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_messages.size());
}

ReceivedMessage FrameReceiver::message(int i) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return pick(m_messages, i);
}

QImage FrameReceiver::lastFrame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a null image for an empty list, so callers test isNull() rather than needing a count
    // first.
    return m_frames.empty() ? QImage() : m_frames.back().copy;
}

QImage FrameReceiver::lastMessage() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.empty() ? QImage() : m_messages.back().copy;
}

QStringList FrameReceiver::events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

QStringList FrameReceiver::pictureEvents() const
{
    QStringList out;
    // Drops every entry starting with "desc", including "desc from another sender".
    for (const QString &e : events()) {
        if (!e.startsWith("desc"))
            out << e;
    }
    return out;
}

int FrameReceiver::countPixels(const QImage &img, bool red)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            const int main = red ? c.red() : c.green();
            const int other = red ? c.green() : c.red();
            // A pixel counts when its main channel is above 200 and the other two are below 80:
            // (255, 0, 0) counts as red, but (255, 128, 0) does not.
            if (main > 200 && other < 80 && c.blue() < 80)
                ++n;
        }
    }
    return n;
}

bool FrameReceiver::holdsFor(int ms, const std::function<bool()> &condition)
{
    // qWaitFor polls every few milliseconds and returns true as soon as its
    // predicate does: here, as soon as the condition breaks.
    return !QTest::qWaitFor([&] { return !condition(); }, ms);
}

void FrameReceiver::onFrame(
    VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *meta, bool *success)
{
    // inSlot covers the whole slot, the optional sleep included, so a test can see that a picture
    // slot is still running.
    ++inSlot;
    ReceivedFrame f;
    if (meta)
        f.meta = *meta;
    f.w = w;
    f.h = h;
    f.pixels = pixels;
    f.copy = copyOf(w, h, pixels);
    // Compares the calling thread with the receiver's own thread; with the direct connection this
    // is the emitting thread.
    f.onWorker = QThread::currentThread() != thread();
    f.fromInput = vi == m_input;
    const Description::Geometry g = vi->description()->geometry();
    f.setWidth = g.width;
    f.setHeight = g.height;
    f.setAspect = g.aspect;
    f.interleaved = vi->description()->isInterleaved();
    if (auto *video = qobject_cast<VideoInputVideo *>(vi))
        f.position = video->position();
    f.wallMs = QDateTime::currentMSecsSinceEpoch();
    // fetch_sub runs for every picture, so refuse keeps going down past zero. With refuse = 2 the
    // values seen are 2, 1, 0 and -1, so the first two pictures are refused and every later one is
    // accepted.
    const bool refused = refuse.fetch_sub(1) > 0;
    f.accepted = accept.load() && !refused;
    // The answer is written before the optional sleep, so slotDelayMs only delays when the slot
    // returns.
    if (success)
        *success = f.accepted;
    if (const int ms = slotDelayMs.load())
        QThread::msleep(ms);
    {
        // The frame is appended and its event recorded under one lock, so frames and events()
        // never disagree about order.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_frames.push_back(f);
        record(vi, "frame");
    }
    --inSlot;
}

// The success pointer is not written; both pixel counts are taken before the lock, so the lock is
// held only for the appends.
void FrameReceiver::onMessage(VideoInput *vi, int w, int h, const quint32 *pixels, bool *)
{
    ReceivedMessage m;
    m.copy = copyOf(w, h, pixels);
    m.red = countPixels(m.copy, true);
    m.green = countPixels(m.copy, false);
    m.fromInput = vi == m_input;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_messages.push_back(m);
    record(vi, "message");
}

void FrameReceiver::onDescChanged(VideoInput *vi)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record(vi, "desc");
}

// The caller must hold m_mutex. Events from any sender other than the attached input are kept, but
// marked with a suffix.
void FrameReceiver::record(VideoInput *vi, const char *kind)
{
    m_events << (vi == m_input ? QString(kind) : QString(kind) + " from another sender");
}
