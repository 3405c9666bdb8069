#pragma once

#include "videoinput/video/audiodecoder.h"
#include "videoinput/video/pictureconverter.h"
#include "videoinput/video/streamguard.h"
#include "videoinput/video/subtitledecoder.h"
#include "videoinput/video/subtitleentry.h"

#include <QList>
#include <QString>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
class AudioSink;

// Opens one media file or stream URL with FFmpeg, decodes up to two video
// streams into one RGBA picture buffer (two streams of equal size are a stereo
// pair, stacked: stream 0 on top), hands the sound of one audio stream to the
// AudioSink it was given (AudioDecoder) and collects the timed texts of one
// subtitle stream (SubtitleDecoder). It decodes and nothing else: it paces
// nothing and plays nothing. The caller asks for the next picture when it is
// due, reports the video time shown (setVideoTime) and keeps its sound output
// in step. A player without video streams serves as the audio source for a
// separate audio URL.
//
// Threads: everything runs on the thread of the owning video input, except
// withSubtitles() (any thread, under the subtitle list's lock) and the atomic
// getters videoTime() and position().
//
// A damaged packet never ends the program: it is skipped with
// "avcodec_decode_video2" in the log and decoding goes on. A stream of which
// not a single picture could be decoded gives errorString() "could not decode
// video" once the end is reached, and one without a single picture to decode
// "no picture in this file".
//
// Every blocking FFmpeg call (opening, probing, reading, seeking) runs under a
// StreamGuard: it ends within about 100 ms once the stop predicate answers
// true, and when no byte arrives for the stall time it ends with
// errorString() "the stream stalled". So neither a stream that trickles nor
// one that stalls can hold the owning thread beyond a stop.
class VideoPlayer {
public:
    // audioSelection: 0 none, 1 automatic, k >= 2 the (k - 1)-th audio stream
    // in stream order; the sound goes to `audio` (not owned; it must outlive
    // every decoding call), and without a sink no audio is decoded.
    // subtitleSelection: 0 none, k >= 1 the k-th subtitle stream. The path or
    // URL is handed to FFmpeg as UTF-8. Opening failures leave the player
    // closed with errorString() set. stop: asked (on this thread) while
    // FFmpeg waits; true ends the wait. stallMs: the longest wait for a byte.
    VideoPlayer(const QString &path, int audioSelection, int subtitleSelection, AudioSink *audio = nullptr,
        StreamGuard::StopRequested stop = {}, int stallMs = StreamGuard::kDefaultStallMs);
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer &) = delete;
    VideoPlayer &operator=(const VideoPlayer &) = delete;

    bool isOpen() const { return m_format != nullptr; }
    // "incompatible file", "HTTP 404 Not Found" (and the other failures
    // CodecOpener::openFailureText names), "the stream stalled", "stopped",
    // "unsupported video-codec", "could not open codec", "could not decode
    // video", "no picture in this file", or empty. A player without video
    // streams has no error for that alone: it may serve as a sound source.
    QString errorString() const { return m_errorString; }

    int videoStreamCount() const { return int(m_videoStreams.size()); }
    // Width of the first video stream as it is shown (turned upright when
    // its display matrix asks for it); 0 without video.
    int width() const { return m_width; }
    // Stream count x height of the first video stream as it is shown; 0
    // without video.
    int totalHeight() const { return m_height * videoStreamCount(); }
    // width / totalHeight, times the first stream's sample aspect ratio when
    // it is known (its inverse for a picture turned a quarter); 1 without
    // video.
    float aspect() const { return m_aspect; }
    // Container duration in seconds; 0 when unknown or not open.
    double duration() const { return m_duration; }
    // Time of the last decoded picture (its best-effort time stamp; -1 after
    // a seek until the next one), or the time last reported by setVideoTime().
    double videoTime() const { return m_videoTime.load(); }
    // Time of the last decoded picture, or the target of the last seek.
    double position() const { return m_position.load(); }

    // Whether an audio stream was opened and its sound goes to the sink.
    bool hasAudio() const { return m_audio.isOpen(); }
    // The format agreed with the sink (meaningful with hasAudio()).
    int outChannels() const { return m_audio.outChannels(); }
    int outSampleRate() const { return m_audio.outSampleRate(); }
    bool hasSubtitleStream() const { return m_subtitles.isOpen(); }
    // Decoding threads of the first video stream (after FFmpeg's automatic
    // choice); 0 without video.
    int videoThreadCount() const;
    // Packets or pictures that failed to decode so far.
    int decodeErrorCount() const { return m_decodeErrors; }
    // Pictures decoded and converted since opening.
    int decodedPictureCount() const { return m_decodedPictures; }
    // Pictures dropped unconverted because they were late (setLateClock).
    int lateDropCount() const { return m_lateDrops; }
    // The first video stream, for what its container says about it (side
    // data); null without video.
    const AVStream *firstVideoStream() const;
    // The stereo arrangement the decoded pictures of the first stream carry
    // (AVStereo3D type and flags: H.264 and HEVC frame-packing messages,
    // which only the decoder sees); type -1 until a picture had one.
    int pictureStereoType() const { return m_pictureStereoType; }
    int pictureStereoFlags() const { return m_pictureStereoFlags; }

    // Demultiplexes until every video stream has a packet queued and the audio
    // is decoded 3 s ahead of the picture. Every picture packet goes to its
    // decoder, with or without time stamps; sound and subtitle packets that
    // carry neither a presentation nor a decoding time are dropped. False
    // once the end had been reached by an earlier call.
    bool readPackets();
    // The next picture: width() x totalHeight() RGBA pixels, valid until the
    // next call. keepCurrent returns the buffer as it is. Null at the end
    // (and at once for media without video).
    const quint32 *decodeNextFrame(bool keepCurrent);
    // The same without the conversion: true when there is a picture, which
    // planarPicture() or rgbaPicture() then give.
    bool decodeNextPicture(bool keepCurrent);
    // The picture decoded last as RGBA (see decodeNextFrame()), converted
    // now when it was kept as YUV.
    const quint32 *rgbaPicture();
    // With setKeepsPlanarPictures(), the picture decoded last as its
    // decoder left it, when it is YUV 4:2:0 of the stream's size, upright
    // and alone (not one eye of a pair); valid until the next decoding call.
    bool planarPicture(PlanarPicture *out) const;
    // Keep YUV 4:2:0 pictures unconverted (planarPicture()). Before
    // decoding.
    void setKeepsPlanarPictures(bool on) { m_keepsPlanar = on; }
    // Seeks to `seconds`, at least 0 and at most duration() - 2; drops all
    // queued packets, and the sink drops its queued sound.
    void seek(double seconds);
    // The video time on screen is `t`: the audio of a player without video
    // is read ahead of it, and the subtitles follow it.
    void setVideoTime(double t) { m_videoTime.store(t); }
    // The video time that is on screen now (negative while it is not known:
    // paused, after a seek, before the first picture). With a clock set, a
    // decoded picture whose successor is already due is dropped before it
    // is converted, at most kMaxLateDrops in a row, so that a decoder that
    // cannot keep up still shows a picture now and then. Only a single
    // video stream drops: the eyes of a pair must stay on the same picture.
    // The clock is called on the owning thread during decodeNextFrame();
    // an empty function (the default) drops nothing.
    using LateClock = std::function<double()>;
    void setLateClock(LateClock clock) { m_lateClock = std::move(clock); }
    static constexpr int kMaxLateDrops = 5;

    // Runs fn on the list of subtitles not yet consumed, under the subtitle
    // lock (any thread). fn may remove entries; it must not call back into
    // the player.
    void withSubtitles(const std::function<void(QList<SubtitleEntry> &)> &fn);

private:
    struct VideoStreamState {
        int index = -1;
        std::deque<AVPacket *> queue;
        AVCodecContext *codec = nullptr;
        AVFrame *frame = nullptr;
        std::unique_ptr<PictureConverter> converter;
        double timeBase = 0.0;
        // Seconds from one picture to the next, from the stream's frame
        // rate; 0 when the container does not say.
        double frameLength = 0.0;
        bool draining = false; // the end-of-stream packet was sent
    };

    bool open(const QString &path, int audioSelection, int subtitleSelection, AudioSink *audio);
    // Sets errorString() for a call the guard interrupted; false when it
    // did not interrupt (the failure is the call's own).
    bool interrupted();
    // Opens the decoders of the first two video streams of equal size; false
    // when one of them cannot be decoded (errorString() set).
    bool openVideo();
    void closeInput();
    void freeQueues();
    // Feeds queued packets to stream k until it yields a picture; at the end
    // of the input also drains the decoder. True when a picture was stored.
    bool decodePicture(VideoStreamState &s, int k, bool atEnd);
    void storePicture(VideoStreamState &s, int k);
    // The RGBA buffer, sized for the pictures of every stream.
    quint32 *pixelBuffer();
    // Whether the picture just received by `s` is due after its successor
    // (setLateClock); counts the drop.
    bool dropLate(const VideoStreamState &s);

    // --- owning video input's thread only (except the decoders' lists)
    std::vector<quint32> m_pixels; // allocated when first converted into
    bool m_keepsPlanar = false;
    AVFrame *m_kept = nullptr; // the last picture, kept as YUV
    bool m_planarReady = false; // m_kept is the last picture
    bool m_keptConverted = false; // m_pixels holds m_kept converted
    std::vector<VideoStreamState> m_videoStreams;
    StreamGuard m_guard; // installed on m_format
    AVFormatContext *m_format = nullptr;
    AVPacket *m_packet = nullptr;
    AudioDecoder m_audio;
    SubtitleDecoder m_subtitles;
    bool m_endOfInput = false;
    const double m_readAhead = 3.0;
    QString m_errorString;
    int m_width = 0;
    int m_height = 0;
    float m_aspect = 1.0f;
    int m_rotation = 0; // PictureConverter::rotationOf() the first stream
    double m_duration = 0.0;
    int m_decodeErrors = 0;
    int m_decodedPictures = 0;
    int m_lateDrops = 0;
    int m_lateInARow = 0;
    LateClock m_lateClock;
    int m_pictureStereoType = -1;
    int m_pictureStereoFlags = 0;

    // Written by the owning thread, read by others (subtitle input, GUI).
    std::atomic<double> m_videoTime { -1.0 };
    std::atomic<double> m_position { 0.0 };
};
