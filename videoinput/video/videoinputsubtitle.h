#pragma once

#include "videoinput/video/videoinputsubtitlethread.h"
#include "videoinput/videoinput.h"

#include <QSharedPointer>
#include <QString>
#include <functional>
#include <memory>

class VideoPlayer;

// A layer of its own for the subtitles of a playing video: a transparent
// 640 x 320 picture with the current subtitle text, white, at its bottom.
// The view adds it right after a video layer whose input has subtitles
// switched on. It reads the timed texts that the video's decoder collects and
// follows the decoder's video time.
//
// Lifecycle: created and destroyed with its layer on the GUI thread; keeps
// the video input alive as long as it exists. start() runs the worker
// (VideoInputSubtitleThread); the destructor clears the running flag, joins
// the worker and only then releases the video input, so nothing is emitted
// afterwards. Without a decoder or without subtitles the layer stays
// transparent; it never shows a message.
class VideoInputSubtitle : public VideoInput {
    Q_OBJECT
public:
    static constexpr int Width = 640;
    static constexpr int Height = 320;

    // Gives the decoder whose subtitles are shown, or null while there is
    // none. Called on the worker thread every cycle.
    using PlayerSource = std::function<std::shared_ptr<VideoPlayer>()>;

    // Follows the decoder of `video` when it is a VideoInputVideo; any other
    // input leaves the layer empty (its worker ends at once). The set is
    // stored in the video's settings group followed by "_sub".
    explicit VideoInputSubtitle(const QSharedPointer<VideoInput> &video, QObject *parent = nullptr);
    // Follows whatever decoder `source` gives; the set is stored in
    // `videoGroup` followed by "_sub".
    VideoInputSubtitle(PlayerSource source, const QString &videoGroup, QObject *parent = nullptr);
    ~VideoInputSubtitle() override;

    QSharedPointer<VideoInput> video() const { return m_video; }

public slots:
    // Starts the worker (inheriting the caller's priority).
    void start() override;
    // Clears the running flag and wakes the worker from its pause.
    void stop() override;

private:
    friend class VideoInputSubtitleThread;

    // --- fixed at construction; the worker reads them
    const QSharedPointer<VideoInput> m_video;
    const PlayerSource m_source; // empty: nothing to follow
    VideoInputSubtitleThread m_thread;
};
