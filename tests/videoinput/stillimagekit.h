/*
 * Fixtures for the still-image input tests: pictures encoded in known colours, a Receiver that
 * records what a VideoInput hands over, and reference message pictures. A test attaches a
 * Receiver, starts the input, then reads frames, messages and their order of arrival from the test
 * thread. Meanwhile the slots run on the input's worker thread and append under a mutex.
 * MessageProbe draws reference pictures through VideoInput's own showMessage, so they can be
 * compared with what the Receiver got.
 */
#pragma once
// Fixtures shared by the still-image input tests: encoded pictures, a
// stand-in for the view that receives pictures on the worker thread, and
// reference message pictures.
#include "videoinput/videoinput.h"

#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

namespace StillImageKit {

// Size of every encoded fixture picture.
constexpr int W = 64;
constexpr int H = 32;
const QColor kA(220, 30, 30);
const QColor kB(30, 30, 220);
const QColor kC(30, 200, 30);
const QColor kD(230, 220, 30);

inline QByteArray encode(const QImage &img, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality 95. A failed encoding aborts the run through qFatal instead of yielding an empty
    // fixture.
    if (!img.save(&buffer, format, 95))
        qFatal("could not encode a %s fixture", format);
    return bytes;
}

inline QByteArray stereoPair()
{
    // Two JPEG files back to back in one byte array: the first coloured kA and kB, the second kC
    // and kD.
    return encode(TestSupport::twoColourImage(W, H, kA, kB), "JPG")
        + encode(TestSupport::twoColourImage(W, H, kC, kD), "JPG");
}

inline QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write is fatal too, so a test never reads a truncated fixture.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write fixture %s", qPrintable(path));
    return path;
}

struct Frame {
    int w = 0;
    int h = 0;
    // Points into the input's own buffer and is only valid during the slot. copy holds the pixel
    // data that tests read.
    const quint32 *pixels = nullptr;
    QImage copy; // w x h as reported
    // True when the slot ran on a thread other than the Receiver's own.
    bool onWorker = false;
    int setWidth = 0; // the set's geometry while the picture is handed over
    int setHeight = 0;
    float setAspect = 0;
    bool accepted = false;
};

struct Message {
    QImage copy;
    int red = 0;
    int green = 0;
};

inline int countPixels(const QImage &img, bool red)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c(img.pixel(x, y));
            const int main = red ? c.red() : c.green();
            const int other1 = red ? c.green() : c.red();
            // Counts strongly red or green pixels. For example, (220, 30, 30) counts as red, but
            // kD (230, 220, 30) counts as neither, because its other channel is not below 80.
            if (main > 200 && other1 < 80 && c.blue() < 80)
                ++n;
        }
    return n;
}

// Stands in for the view: connected directly, so its slots run on the
// input's worker thread, copy the pixels and report whether they were taken.
class Receiver : public QObject {
public:
    // Declare the receiver before the input, so the input (joining its
    // worker) is destroyed first.
    void attach(VideoInput *input)
    {
        connect(input, &VideoInput::videoInputFrameAvailable, this, &Receiver::onFrame,
                Qt::DirectConnection);
        connect(input, &VideoInput::videoInputMsgImgAvailable, this, &Receiver::onMessage,
                Qt::DirectConnection);
    }

    // accept decides the success value handed back to the input. inSlot counts slot runs in
    // progress, and slotDelayMs holds each frame slot that long before recording it.
    std::atomic<bool> accept{true};
    std::atomic<int> inSlot{0};
    std::atomic<int> slotDelayMs{0};

    int frameCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_frames.size());
    }
    int messageCount() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_messages.size());
    }
    Frame frame(int i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A negative index counts from the end, so -1 is the latest frame. An index out of range
        // throws from at().
        return m_frames.at(std::size_t(i < 0 ? int(m_frames.size()) + i : i));
    }
    std::vector<Frame> frames() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_frames;
    }
    Message message(int i) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages.at(std::size_t(i < 0 ? int(m_messages.size()) + i : i));
    }
    // Order of arrival: 'f' for a frame, 'm' for a message.
    QByteArray events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

    // Both run on the input's worker thread.
    void onFrame(VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *, bool *success)
    {
        ++inSlot;
        Frame f;
        f.w = w;
        f.h = h;
        f.pixels = pixels;
        // The stride of 4 * w assumes tightly packed 32-bit pixels. copy() detaches the picture
        // from the input's buffer.
        f.copy = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32).copy();
        f.onWorker = QThread::currentThread() != thread();
        // The geometry is read while the picture is being handed over, so tests see the set's
        // state at that moment.
        const Description::Geometry g = vi->description()->geometry();
        f.setWidth = g.width;
        f.setHeight = g.height;
        f.setAspect = g.aspect;
        f.accepted = accept.load();
        // success may be null and is only written when given.
        if (success)
            *success = f.accepted;
        // The delay comes before recording, so frameCount only rises once the slot is about to
        // return.
        if (const int ms = slotDelayMs.load())
            QThread::msleep(ms);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_frames.push_back(f);
            m_events.append('f');
        }
        --inSlot;
    }
    void onMessage(VideoInput *, int w, int h, const quint32 *pixels, bool *)
    {
        Message m;
        m.copy = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w, QImage::Format_ARGB32).copy();
        m.red = countPixels(m.copy, true);
        m.green = countPixels(m.copy, false);
        // One lock covers both appends, so m_events stays in step with m_messages and m_frames.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(m);
        m_events.append('m');
    }

private:
    // Mutable so the const accessors can lock it.
    mutable std::mutex m_mutex;
    std::vector<Frame> m_frames;
    std::vector<Message> m_messages;
    QByteArray m_events;
};

// Draws reference message pictures through the same base-class routine.
class MessageProbe : public VideoInput {
public:
    void start() override {}
    QImage render(const QString &text, bool isError, int index)
    {
        // The index is stored in layerIndex before drawing, so the reference picture is made for
        // that layer.
        layerIndex = index;
        QImage result;
        // The connection lasts only through the showMessage call below. result holds what was
        // emitted during it, or stays a null image if nothing was emitted.
        auto c = connect(this, &VideoInput::videoInputMsgImgAvailable, this,
                         [&](VideoInput *, int w, int h, const quint32 *pixels, bool *) {
                             result = QImage(reinterpret_cast<const uchar *>(pixels), w, h, 4 * w,
                                             QImage::Format_ARGB32)
                                          .copy();
                         });
        showMessage(text, isError);
        disconnect(c);
        return result;
    }
};

inline QImage referenceMessage(const QString &text, bool isError, int index = 0)
{
    MessageProbe probe;
    // Uses a fresh probe for every call, so no state carries over between reference pictures.
    return probe.render(text, isError, index);
}

inline bool near(const QImage &img, int x, int y, QColor expected, int tolerance)
{
    return TestSupport::colourNear(QColor(img.pixel(x, y)), expected, tolerance);
}

} // namespace StillImageKit
