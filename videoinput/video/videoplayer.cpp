#include "videoinput/video/videoplayer.h"

#include "base/logging.h"
#include "videoinput/video/codecopener.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/stereo3d.h>
}

#include <algorithm>

namespace {

// A demuxer that interleaves badly (or audio that ends early) must not pull
// the whole file into memory: reading stops when a video queue is this long.
const std::size_t kMaxQueuedPackets = 512;

double seconds(int64_t ts, double timeBase)
{
    return double(ts) * timeBase;
}

} // namespace

VideoPlayer::VideoPlayer(const QString &path, int audioSelection, int subtitleSelection, AudioSink *audio,
    StreamGuard::StopRequested stop, int stallMs)
    : m_guard(std::move(stop), stallMs)
{
    m_packet = av_packet_alloc();
    if (!open(path, audioSelection, subtitleSelection, audio))
        closeInput();
}

VideoPlayer::~VideoPlayer()
{
    closeInput();
    av_packet_free(&m_packet);
}

bool VideoPlayer::open(const QString &path, int audioSelection, int subtitleSelection, AudioSink *audio)
{
    const QByteArray name = path.toUtf8();
    // The guard goes on before the first byte is asked for: opening a
    // stream already waits for its server.
    m_format = avformat_alloc_context();
    if (!m_format) {
        m_errorString = QStringLiteral("incompatible file");
        return true;
    }
    m_guard.attach(m_format);
    const int r = avformat_open_input(&m_format, name.constData(), nullptr, nullptr);
    if (r < 0) {
        m_format = nullptr; // freed by the failed call
        m_guard.detach();
        if (!interrupted()) {
            m_errorString = CodecOpener::openFailureText(r, QStringLiteral("incompatible file"));
            qCWarning(lcVideoInput, "%s (avformat_open_input: %d %s)", qPrintable(m_errorString), r,
                CodecOpener::errorText(r).constData());
        }
        return true; // nothing to close
    }

    m_guard.arm();
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return !interrupted(); // else open, without streams
    av_dump_format(m_format, 0, name.constData(), 0);
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        m_duration = double(m_format->duration) / 1000000.0;

    if (!openVideo())
        return false;
    if (audioSelection >= 1)
        m_audio.open(m_format, audioSelection, audio);
    if (subtitleSelection >= 1)
        m_subtitles.open(m_format, subtitleSelection);
    return true;
}

bool VideoPlayer::openVideo()
{
    for (unsigned i = 0; i < m_format->nb_streams && m_videoStreams.size() < 2; ++i) {
        if (av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, int(i), -1, nullptr, 0) != int(i))
            continue;
        AVStream *stream = m_format->streams[i];
        VideoStreamState s;
        s.index = int(i);
        s.timeBase = av_q2d(stream->time_base);
        const AVRational rate
            = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0)
            s.frameLength = av_q2d(av_inv_q(rate));
        const CodecOpener::Result opened
            = CodecOpener::open(stream, nullptr, &s.codec, [](AVCodecContext *c) {
                  c->thread_count = 0;
                  c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
              });
        if (opened == CodecOpener::NoDecoder) {
            m_errorString = QStringLiteral("unsupported video-codec");
            return false;
        }
        if (opened == CodecOpener::OpenFailed) {
            m_errorString = QStringLiteral("could not open codec");
            return false;
        }
        const bool sizeKnown = s.codec->width > 0 && s.codec->height > 0;
        const bool differs = !m_videoStreams.empty()
            && (s.codec->width != m_videoStreams[0].codec->width
                || s.codec->height != m_videoStreams[0].codec->height);
        if (!sizeKnown || differs) {
            avcodec_free_context(&s.codec);
            if (m_videoStreams.empty())
                continue; // a stream without a picture size is no picture
            break;
        }
        s.frame = av_frame_alloc();
        m_videoStreams.push_back(std::move(s));
    }

    if (m_videoStreams.empty()) {
        qCDebug(lcVideoInput, "no video-streams");
        return true;
    }
    // Both eyes of a stereo pair turn as the first stream does.
    const VideoStreamState &first = m_videoStreams[0];
    m_rotation = PictureConverter::rotationOf(m_format->streams[first.index]);
    if (m_rotation != 0)
        qCInfo(lcVideoInput, "pictures turned by %d degrees to show upright", m_rotation);
    for (VideoStreamState &s : m_videoStreams) {
        s.converter = std::make_unique<PictureConverter>();
        s.converter->setGeometry(first.codec->width, first.codec->height, m_rotation);
    }
    m_width = first.converter->outWidth();
    m_height = first.converter->outHeight();
    m_aspect = float(m_width) / float(totalHeight());
    const AVRational sar = av_guess_sample_aspect_ratio(m_format, m_format->streams[first.index], nullptr);
    if (sar.num != 0 && sar.den != 0) {
        // A turned picture's pixels are as wide as they were high.
        const float ratio = float(av_q2d(sar));
        m_aspect *= m_rotation == 90 || m_rotation == 270 ? 1.0f / ratio : ratio;
    }
    return true;
}

bool VideoPlayer::interrupted()
{
    if (m_guard.stopRequested()) {
        m_errorString = QStringLiteral("stopped");
        return true;
    }
    if (m_guard.stalled()) {
        m_errorString = QStringLiteral("the stream stalled");
        qCWarning(lcVideoInput).noquote() << m_errorString
                + QStringLiteral(": no byte for %1 s").arg(QString::number(m_guard.stallMs() / 1000.0));
        return true;
    }
    return false;
}

void VideoPlayer::closeInput()
{
    freeQueues();
    for (VideoStreamState &s : m_videoStreams) {
        avcodec_free_context(&s.codec);
        av_frame_free(&s.frame);
        s.converter.reset();
    }
    m_videoStreams.clear();
    av_frame_free(&m_kept);
    m_planarReady = false;
    m_audio.close();
    m_subtitles.close();
    m_guard.detach();
    if (m_format)
        avformat_close_input(&m_format);
    m_pixels.clear();
    m_pixels.shrink_to_fit();
    m_width = 0;
    m_height = 0;
}

void VideoPlayer::freeQueues()
{
    for (VideoStreamState &s : m_videoStreams) {
        for (AVPacket *p : s.queue)
            av_packet_free(&p);
        s.queue.clear();
    }
}

int VideoPlayer::videoThreadCount() const
{
    return m_videoStreams.empty() ? 0 : m_videoStreams[0].codec->thread_count;
}

bool VideoPlayer::readPackets()
{
    if (!m_format || m_endOfInput)
        return false;
    m_guard.arm();
    for (;;) {
        bool filled = true;
        bool full = false;
        for (const VideoStreamState &s : m_videoStreams) {
            filled = filled && !s.queue.empty();
            full = full || s.queue.size() >= kMaxQueuedPackets;
        }
        const bool audioAhead = !m_audio.isOpen() || m_audio.lastTime() >= m_videoTime.load() + m_readAhead;
        if ((filled && audioAhead) || full)
            return true;

        if (av_read_frame(m_format, m_packet) < 0) {
            // A stalled stream is a failure, not the end of the media.
            interrupted();
            m_endOfInput = true;
            return true;
        }
        AVPacket *packet = m_packet;
        auto video = std::find_if(m_videoStreams.begin(), m_videoStreams.end(),
            [&](const VideoStreamState &s) { return s.index == packet->stream_index; });
        // Containers that store only presentation times (Matroska, and any
        // stream with B-frames at its start) leave the decoding time unset,
        // often on the key frame itself: a picture packet always goes to its
        // decoder, which orders the pictures and gives each its best-effort
        // time. Sound and text are timed by their packet alone, so a packet
        // without any time has no place in them.
        const bool timed = packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE;
        if (video != m_videoStreams.end()) {
            AVPacket *queued = av_packet_alloc();
            av_packet_move_ref(queued, packet);
            video->queue.push_back(queued);
        } else if (timed && m_audio.isOpen() && packet->stream_index == m_audio.streamIndex()) {
            m_audio.decode(packet);
        } else if (timed && m_subtitles.isOpen() && packet->stream_index == m_subtitles.streamIndex()) {
            m_subtitles.decode(packet);
        }
        av_packet_unref(packet);
    }
}

quint32 *VideoPlayer::pixelBuffer()
{
    const std::size_t size = std::size_t(m_width) * std::size_t(m_height) * m_videoStreams.size();
    if (m_pixels.size() != size)
        m_pixels.assign(size, 0);
    return m_pixels.data();
}

void VideoPlayer::storePicture(VideoStreamState &s, int k)
{
    AVFrame *frame = s.frame;
    const bool planar = m_keepsPlanar && m_videoStreams.size() == 1 && m_rotation == 0
        && frame->width == m_width && frame->height == m_height && PictureConverter::planarOf(frame, nullptr);
    if (planar) {
        // Kept as decoded: the receiver turns it into RGB itself, or asks
        // for RGBA (rgbaPicture()) when it must.
        if (!m_kept)
            m_kept = av_frame_alloc();
        av_frame_unref(m_kept);
        av_frame_move_ref(m_kept, frame);
        m_keptConverted = false;
        m_planarReady = true;
    } else if (!s.converter->convert(frame, pixelBuffer() + std::size_t(k) * m_width * m_height)) {
        // A stream that changes its size mid-way is scaled to the size it opened with.
        ++m_decodeErrors;
        return;
    } else {
        m_planarReady = false;
    }
    frame = planar ? m_kept : frame;

    // The decoder's guess from the presentation and decoding times it saw;
    // a picture without either keeps the time of the one before it.
    const int64_t ts = frame->best_effort_timestamp;
    if (ts != AV_NOPTS_VALUE) {
        const double t = seconds(ts, s.timeBase);
        m_videoTime.store(t);
        m_position.store(t);
    }
    ++m_decodedPictures;
    if (k == 0 && m_pictureStereoType < 0) {
        const AVFrameSideData *sd = av_frame_get_side_data(frame, AV_FRAME_DATA_STEREO3D);
        if (sd && sd->size >= sizeof(AVStereo3D)) {
            const auto *stereo = reinterpret_cast<const AVStereo3D *>(sd->data);
            m_pictureStereoType = stereo->type;
            m_pictureStereoFlags = stereo->flags;
        }
    }
}

bool VideoPlayer::dropLate(const VideoStreamState &s)
{
    if (!m_lateClock || m_videoStreams.size() != 1 || s.frameLength <= 0.0) {
        m_lateInARow = 0;
        return false;
    }
    const int64_t ts = s.frame->best_effort_timestamp;
    const double now = ts == AV_NOPTS_VALUE ? -1.0 : m_lateClock();
    if (now < 0.0 || m_lateInARow >= kMaxLateDrops || seconds(ts, s.timeBase) + s.frameLength > now) {
        m_lateInARow = 0;
        return false;
    }
    // The dropped picture's time still counts as read: the sound and the
    // subtitles follow it.
    const double t = seconds(ts, s.timeBase);
    m_videoTime.store(t);
    m_position.store(t);
    ++m_lateInARow;
    ++m_lateDrops;
    return true;
}

const AVStream *VideoPlayer::firstVideoStream() const
{
    return m_format && !m_videoStreams.empty() ? m_format->streams[m_videoStreams[0].index] : nullptr;
}

bool VideoPlayer::decodePicture(VideoStreamState &s, int k, bool atEnd)
{
    // Bounded: every turn either stores or drops a picture, consumes a
    // queued packet, or sends the end-of-stream packet (once).
    bool refused = false;
    for (;;) {
        const int r = avcodec_receive_frame(s.codec, s.frame);
        if (r == 0 && dropLate(s)) {
            av_frame_unref(s.frame);
            continue;
        }
        if (r == 0) {
            storePicture(s, k);
            av_frame_unref(s.frame);
            return true;
        }
        if (r == AVERROR_EOF)
            return false;
        if (r != AVERROR(EAGAIN)) {
            // A picture that could not be decoded: say so and go on.
            qCWarning(lcVideoInput, "avcodec_decode_video2");
            ++m_decodeErrors;
        }

        if (s.queue.empty()) {
            if (!atEnd || s.draining)
                return false;
            s.draining = true;
            if (avcodec_send_packet(s.codec, nullptr) < 0) {
                qCWarning(lcVideoInput, "avcodec_decode_video2 (2)");
                ++m_decodeErrors;
                return false;
            }
            continue;
        }

        AVPacket *packet = s.queue.front();
        const int sent = avcodec_send_packet(s.codec, packet);
        if (sent == AVERROR(EAGAIN) && !refused) {
            refused = true; // the decoder wants its pictures taken first
            continue;
        }
        refused = false;
        s.queue.pop_front();
        av_packet_free(&packet);
        if (sent < 0) {
            qCWarning(lcVideoInput, "avcodec_decode_video2");
            ++m_decodeErrors;
        }
    }
}

const quint32 *VideoPlayer::decodeNextFrame(bool keepCurrent)
{
    return decodeNextPicture(keepCurrent) ? rgbaPicture() : nullptr;
}

const quint32 *VideoPlayer::rgbaPicture()
{
    if (m_planarReady && !m_keptConverted) {
        if (!m_videoStreams[0].converter->convert(m_kept, pixelBuffer()))
            ++m_decodeErrors;
        m_keptConverted = true;
    }
    return pixelBuffer();
}

bool VideoPlayer::planarPicture(PlanarPicture *out) const
{
    return m_planarReady && PictureConverter::planarOf(m_kept, out);
}

bool VideoPlayer::decodeNextPicture(bool keepCurrent)
{
    if (m_videoStreams.empty())
        return false;
    if (keepCurrent)
        return true;

    // Each stream contributes one picture per call, so the two eyes of a
    // stereo pair stay on the same picture.
    std::vector<bool> got(m_videoStreams.size(), false);
    for (;;) {
        readPackets();
        const bool atEnd = m_endOfInput;
        bool all = true;
        bool any = false;
        for (std::size_t k = 0; k < m_videoStreams.size(); ++k) {
            if (!got[k])
                got[k] = decodePicture(m_videoStreams[k], int(k), atEnd);
            all = all && got[k];
            any = any || got[k];
        }
        if (all) {
            readPackets();
            return true;
        }
        if (atEnd) {
            if (any)
                return true;
            if (m_decodedPictures == 0 && m_errorString.isEmpty()) {
                // Pictures that would not decode, or none to decode at all.
                m_errorString = m_decodeErrors > 0 ? QStringLiteral("could not decode video")
                                                   : QStringLiteral("no picture in this file");
                qCWarning(lcVideoInput).noquote() << m_errorString;
            }
            return false;
        }
    }
}

void VideoPlayer::seek(double t)
{
    if (!m_format)
        return;
    double target = t < 0.0 ? 0.0 : std::min(t, m_duration - 2.0);
    // Media shorter than two seconds (or of unknown length) start over.
    target = std::max(0.0, target);
    const int flags = m_videoTime.load() > target ? AVSEEK_FLAG_BACKWARD : 0;
    const int64_t timestamp = int64_t(target * 1000000.0);
    m_guard.arm();
    int r = av_seek_frame(m_format, -1, timestamp, flags);
    // No key frame after the target (the last stretch of a file): take the
    // one before it rather than staying where the reading stopped.
    if (r < 0 && flags == 0)
        r = av_seek_frame(m_format, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    if (r < 0)
        CodecOpener::report("av_seek_frame", r);

    for (VideoStreamState &s : m_videoStreams) {
        avcodec_flush_buffers(s.codec);
        s.draining = false;
    }
    m_audio.flush();
    m_subtitles.flush();
    m_endOfInput = false;
    freeQueues();
    m_videoTime.store(-1.0);
    m_position.store(target);
}

void VideoPlayer::withSubtitles(const std::function<void(QList<SubtitleEntry> &)> &fn)
{
    m_subtitles.withSubtitles(fn);
}
