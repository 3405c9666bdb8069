#pragma once
// Stands in for the view in input tests: connected directly to an input, so
// its slots run on the input's worker thread, where it copies each picture
// and message and answers whether the picture was taken.
//
// Declare the receiver before the input: the input (joining its worker) is
// then destroyed first, and nothing reaches a receiver that is gone.
#include <QColor>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class VideoInput;
class VideoInputVideo;

// One picture as it was handed over.
struct ReceivedFrame {
    int w = 0; // the size reported with the picture
    int h = 0;
    const quint32 *pixels = nullptr; // the sender's buffer: compare, never read
    QImage copy; // the w x h pixels as handed over, read as ARGB32
    bool onWorker = false; // arrived on another thread than the receiver's
    bool fromInput = true; // the sender was the attached input itself
    int setWidth = 0; // the sender's set geometry while the picture is handed over
    int setHeight = 0;
    float setAspect = 0;
    bool interleaved = false; // the sender's set was in an interleaved layout
    double position = 0; // a video sender's position while the picture is handed over
    // When the picture arrived: ms since the epoch, the clock on which
    // SoundCapture places its recording.
    qint64 wallMs = 0;
    bool accepted = false; // what the receiver answered
    QVariant meta; // the metadata sent with the picture; invalid when none

    // The colour at (x, y) of `copy` read in R, G, B, A byte order, the
    // order of inputs whose isRgbaOrder() is true.
    QColor rgbaAt(int x, int y) const;
};

// One message picture.
struct ReceivedMessage {
    QImage copy;
    int red = 0; // pixels of bright red (error text)
    int green = 0; // pixels of bright green (notice text)
    bool fromInput = true;
};

class FrameReceiver : public QObject {
    Q_OBJECT
public:
    // Connects to the input's pictures, messages and set announcements, and
    // to the end of a video when the input is one. GUI thread.
    void attach(VideoInput *input);

    // --- set by the test, read on the worker thread
    std::atomic<bool> accept { true }; // the answer to every picture
    std::atomic<int> refuse { 0 }; // refuses this many pictures first
    std::atomic<int> slotDelayMs { 0 }; // a slow view: sleeps in the picture slot
    std::atomic<int> inSlot { 0 }; // picture slots running right now

    // --- any thread; negative indexes count from the end
    int frameCount() const;
    ReceivedFrame frame(int i) const;
    std::vector<ReceivedFrame> frames() const;
    int messageCount() const;
    ReceivedMessage message(int i) const;
    QImage lastFrame() const; // null when there was none
    QImage lastMessage() const; // null when there was none
    int endedCount() const { return m_ended.load(); }
    // Order of arrival: "desc", "frame" and "message", each followed by
    // " from another sender" when the attached input did not send it.
    QStringList events() const;
    // The same without the set announcements.
    QStringList pictureEvents() const;

    // Counts the bright pixels of one colour in a message picture.
    static int countPixels(const QImage &img, bool red);

    // A bounded negative check: true when `condition` holds on every poll
    // for `ms` (events are processed meanwhile), false as soon as it does
    // not. Keep `ms` short and, where the test can, follow it with a positive
    // event that shows the input was still at work during the stretch.
    static bool holdsFor(int ms, const std::function<bool()> &condition);

public slots:
    // Worker thread of the sender.
    void onFrame(VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *meta, bool *success);
    void onMessage(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success);
    void onDescChanged(VideoInput *vi);

private:
    void record(VideoInput *vi, const char *kind); // m_mutex held

    VideoInput *m_input = nullptr; // set by attach() before the input starts
    std::atomic<int> m_ended { 0 };

    // --- guarded by m_mutex
    mutable std::mutex m_mutex;
    std::vector<ReceivedFrame> m_frames;
    std::vector<ReceivedMessage> m_messages;
    QStringList m_events;
};
