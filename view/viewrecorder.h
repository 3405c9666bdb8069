#pragma once

#include <QSize>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class ViewRecorderThread;

// Records what the view shows into an H.264 video in an MP4 file, at half
// the display's refresh rate: the view creates it when recording starts,
// hands it every second frame's picture and destroys it when recording
// stops or the view closes. No sound.
//
// The file's time base is tickNum / tickDen seconds (2 / the refresh rate),
// so one picture per two display refreshes gets one tick. A picture's time
// stamp comes from its elapsed time since the first picture; pictures closer
// together than a tick get consecutive time stamps, and a gap in the pictures
// leaves a gap in the time stamps.
//
// Threads: every call on one thread (the GUI thread); the pictures are
// encoded and written on the recorder's own ViewRecorderThread, which takes
// up to ViewRecorderThread::kPictures of them. A picture that finds the
// encoder that far behind is dropped (and counted) instead of holding the
// view up. stopCaptureVideo() and the destructor wait for the worker to
// encode what is queued and finish the file.
//
// Failures: a file that cannot be made or an encoder that cannot be set up
// means no recorder (create() returns null). A failure while encoding or
// writing (a full disk) ends the recording: the file is finished with what
// was written and plays up to there, and failure() reports it. The process
// goes on either way.
class ViewRecorder {
public:
    struct Failure {
        QString call; // the failing call ("avio_open2", "av_write_frame", ...)
        QString reason; // the library's reason ("No space left on device")
        QString path; // the file
        bool starting = false; // the recording never started

        // For the log: "<call>: <reason> (<path>)".
        QString logText() const;
        // For the user, in the view's message.
        QString userText() const;
    };

    enum class Capture {
        Queued, // the picture will be encoded
        Dropped, // the encoder is behind; the picture is lost
        Ended, // the recording ended (stopped or failed): nothing is taken
    };

    // Starts a recording of `size` pictures (rounded down to even numbers)
    // with a time base of tickNum / tickDen seconds into `file`, or, when
    // `file` is empty, into the next numbered file of the desktop's "video"
    // folder (RecordingPaths). Null, with `*failure` set and logged, when it
    // cannot start.
    static std::unique_ptr<ViewRecorder> create(
        QSize size, int tickNum, int tickDen, const QString &file, Failure *failure);
    ~ViewRecorder();
    ViewRecorder(const ViewRecorder &) = delete;
    ViewRecorder &operator=(const ViewRecorder &) = delete;

    // Takes one picture of `width` x `height`: `fill` writes its BGRA pixels,
    // bottom row first, into the buffer it is given (width * height * 4
    // bytes). `elapsedSeconds` is the time since the first picture of the
    // recording, negative when unknown (the picture then follows the last one
    // by one tick). `fill` is not called for a picture that is not taken.
    Capture captureFrame(
        int width, int height, const std::function<void(unsigned char *)> &fill, double elapsedSeconds);

    // Encodes what is queued, drains the encoder, writes the file's trailer
    // and closes it; waits for the worker to do so. Later calls do nothing.
    void stopCaptureVideo();

    // The failure that ended the recording (also logged, once), when one
    // did; the file is already finished then.
    std::optional<Failure> failure();

    // Whether the recorder's worker can take a picture now (false while it
    // is behind, and after the end).
    bool canTakePicture() const;

    QString filePath() const { return m_path; }
    QSize outputSize() const { return m_outputSize; }
    int tickNum() const { return m_tickNum; }
    int tickDen() const { return m_tickDen; }
    // Pictures handed to captureFrame() while recording, those of them lost
    // because the encoder was behind, and those encoded so far (after the
    // stop: the pictures in the file).
    int picturesCaptured() const { return m_captured; }
    int picturesDropped() const { return m_dropped; }
    int picturesEncoded() const;
    // The last time stamp given out (ticks); -1 before the first picture.
    std::int64_t lastPts() const { return m_lastPts; }

private:
    ViewRecorder(const QString &path, QSize outputSize, int tickNum, int tickDen,
        std::unique_ptr<ViewRecorderThread> thread);
    Failure failureFrom(const QString &call, const QString &reason) const;

    const QString m_path;
    const QSize m_outputSize;
    const int m_tickNum;
    const int m_tickDen;
    std::unique_ptr<ViewRecorderThread> m_thread;
    std::int64_t m_lastPts = -1;
    int m_captured = 0;
    int m_dropped = 0;
    int m_encodedAtStop = 0;
    bool m_stopped = false;
    std::optional<Failure> m_failure;
    bool m_failureLogged = false;
};
