#pragma once

#include "videoinput/video/videoinputvideothread.h"
#include "videoinput/videoinput.h"

#include <QString>
#include <atomic>
#include <memory>

class AudioOut;
class VideoPlayer;

// Plays a video file or stream URL in a layer: its worker
// (VideoInputVideoThread) decodes with VideoPlayer, paces the pictures by
// their time stamps, hands them over as RGBA, and plays the sound through an
// AudioOut of its own, kept in step with the pictures.
// Supports pause, seeking, looping, autostart, stereo videos with two video
// streams (stacked, layout "TB" by default), a separate audio URL and a
// subtitle layer reading the decoder's subtitles. What cannot be played says
// why in red, in place of the pictures, and is tried again after pauses that
// grow from 1 s to 30 s: "incompatible file", "HTTP 404 Not Found",
// "connection refused", "the stream stalled", "could not decode video". "no
// picture in this file" (sound only, or a video stream without a picture) is
// said once and not tried again.
//
// Lifecycle: created on the GUI thread; the creator sets looping and
// autostart before start(). start() runs the worker at once, or, for a link
// that first has to be resolved into stream URLs, shows "Loading..." and lets
// ytUrlsFound() start it. stop() clears the running flag and wakes the
// worker; the destructor stops and joins it, so videoEnded and pictures are
// never emitted after that.
class VideoInputVideo : public VideoInput {
    Q_OBJECT
public:
    // audioSelection: 0 none, 1 automatic, k >= 2 the (k - 1)-th audio
    // stream; subtitleSelection: 0 none, k >= 1 the k-th subtitle stream.
    VideoInputVideo(
        const QString &path, int audioSelection, int subtitleSelection, QObject *parent = nullptr);
    ~VideoInputVideo() override;

    // True for texts that name a YouTube video (a watch-page link, a short
    // link or a video ID), which must be resolved into stream URLs before
    // playing (youtubePageUrl).
    static bool isYoutubeLink(const QString &text);

    // --- set by the creator before start() (GUI thread)
    void setLooping(bool on) { m_looping = on; }
    bool isLooping() const { return m_looping; }
    void setAutostart(bool on) { m_autostart = on; }
    bool isAutostart() const { return m_autostart; }
    // A medium that fails, or that has no picture, counts as ended once its
    // reason has been on screen for a moment (videoEnded), instead of being
    // tried again: for a slideshow with other slides to show.
    void setMovesOnAfterFailure(bool on) { m_thread.movesOn.store(on); }
    // Pictures that are late when they are decoded are dropped before they
    // are converted (on by default); off, every picture is handed over, for
    // callers that must see each one.
    void setDropsLatePictures(bool on) { m_thread.dropsLate.store(on); }

    // --- any thread
    bool isPlaying() const { return m_thread.playing.load(); }
    void setPlaying(bool playing) { m_thread.playing.store(playing); }
    // Asks the worker to seek; negative values seek to 0.
    void requestSeek(double seconds) { m_thread.seekRequest.store(seconds < 0.0 ? 0.0 : seconds); }
    // The decoder's values in seconds; 0 while there is no decoder.
    double duration() const;
    double position() const;
    // Whether a subtitle stream was asked for; the view then adds a subtitle
    // layer that reads player()'s subtitles.
    bool hasSubtitles() const { return m_thread.subtitlesEnabled; }
    // The current decoder (null before the worker opened it and after it
    // ended); see VideoInputVideoThread::player().
    std::shared_ptr<VideoPlayer> player() const { return m_thread.player(); }
    // The output playing the sound, or null while there is none; see
    // VideoInputVideoThread::audioOut().
    std::shared_ptr<AudioOut> audioOut() const { return m_thread.audioOut(); }
    // Number of video streams the decoder found (0 until it opened).
    int videoStreamCount() const { return m_thread.videoStreamCount.load(); }

    // Fixed before the worker starts; read by it.
    QString path() const { return m_path; }
    QString streamUrl() const { return m_streamUrl; }
    QString audioUrl() const { return m_audioUrl; }
    int audioSelection() const { return m_audioSelection; }
    int subtitleSelection() const { return m_subtitleSelection; }

public slots:
    void start() override;
    void stop() override;
    bool isRgbaOrder() const override;
    // Re-sends the shown picture while paused.
    void reloadPicture() override;
    // The defaults, with layout 5 ("TB") for a video with two video streams
    // (once the worker has counted them; the layer's set then follows, see
    // applyStreamDefaults).
    // The defaults with the layout detected from the file (its metadata,
    // then its name, then a 2:1 picture size), layout 5 ("TB") for a video
    // with two video streams, and the layout chosen for this run over all.
    void defaultDescription(Description &out) override;
    bool hasMedia() override;
    QUrl mediaUrl() override;
    bool isRemote() override;

    // Stream URLs found for a link (GUI thread): both null shows "Error";
    // otherwise the worker starts on them, with "Loading <format>..." shown.
    void ytUrlsFound(const QString &urlVideo, const QString &urlAudio, const QString &videoFormat);

signals:
    // The end of the media was reached (worker thread); sent once per end.
    // A medium that failed, or has no picture, ends only for an input that
    // moves on (setMovesOnAfterFailure), after saying why.
    void videoEnded(VideoInputVideo *vi = nullptr);

private:
    friend class VideoInputVideoThread;

    // GUI thread, once the worker has counted two video streams: the layer's
    // set, loaded before that with the defaults of one stream, takes the
    // layout of two, unless one was stored for it (by the user, or from a
    // parameter file) or it was changed from the default since.
    void applyStreamDefaults();
    // Worker, with the first picture (frame-packing messages come with the
    // pictures): what the opened medium says about its layout.
    void detectLayout(const VideoPlayer &player);

    // --- fixed at construction (any thread)
    const QString m_path;
    const int m_audioSelection;
    const int m_subtitleSelection;

    // --- GUI thread only
    bool m_looping = false;
    bool m_autostart = true;
    bool m_loopConnected = false;

    // --- written on the GUI thread before the worker starts, read by it
    // (QThread::start orders the writes before the worker's reads)
    QString m_streamUrl;
    QString m_audioUrl;

    // Shared state with the worker: see its atomics and guarded fields.
    VideoInputVideoThread m_thread;
};
