#include "videoinput/video/videoplayer.h"

#include "videoinput/video/audioout.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A demuxer that interleaves badly (or audio that ends early) must not pull
// the whole file into memory: reading stops when a video queue is this long.
const std::size_t kMaxQueuedPackets = 512;

QByteArray errorText(int code)
{
    char text[1024] = "UNKNOWN ERROR";
    av_strerror(code, text, sizeof text);
    return QByteArray(text);
}

void report(const char *what, int code)
{
    std::fprintf(stderr, "%s: %d %s\n", what, code, errorText(code).constData());
}

double seconds(int64_t ts, double timeBase)
{
    return double(ts) * timeBase;
}

} // namespace

VideoPlayer::VideoPlayer(const QString &path, int audioSelection, int subtitleSelection)
{
    m_packet = av_packet_alloc();
    if (!open(path, audioSelection, subtitleSelection))
        closeInput();
}

VideoPlayer::~VideoPlayer()
{
    // The audio thread reads the queue until it is joined.
    m_audioOut.reset();
    closeInput();
    av_packet_free(&m_packet);
}

bool VideoPlayer::open(const QString &path, int audioSelection, int subtitleSelection)
{
    const QByteArray name = path.toUtf8();
    int r = avformat_open_input(&m_format, name.constData(), nullptr, nullptr);
    if (r < 0) {
        std::fprintf(stderr, "avformat_open_input: %d\n%s\n", r, errorText(r).constData());
        m_errorString = QStringLiteral("incompatible file");
        m_format = nullptr;
        return true; // nothing to close
    }

    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return true; // open, without streams
    av_dump_format(m_format, 0, name.constData(), 0);
    if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0)
        m_duration = double(m_format->duration) / 1000000.0;

    for (unsigned i = 0; i < m_format->nb_streams && m_videoStreams.size() < 2; ++i) {
        if (av_find_best_stream(m_format, AVMEDIA_TYPE_VIDEO, int(i), -1, nullptr, 0) != int(i))
            continue;
        AVStream *stream = m_format->streams[i];
        const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder) {
            std::fprintf(stderr, "avcodec_find_decoder\n");
            m_errorString = QStringLiteral("unsupported video-codec");
            return false;
        }
        VideoStreamState s;
        s.index = int(i);
        s.timeBase = av_q2d(stream->time_base);
        s.codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(s.codec, stream->codecpar);
        s.codec->pkt_timebase = stream->time_base;
        s.codec->thread_count = 0;
        s.codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        r = avcodec_open2(s.codec, decoder, nullptr);
        if (r < 0) {
            std::fprintf(stderr, "avcodec_open2: %d %s\n", r, errorText(r).constData());
            m_errorString = QStringLiteral("could not open codec");
            avcodec_free_context(&s.codec);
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
        m_videoStreams.push_back(s);
    }

    if (!m_videoStreams.empty()) {
        const VideoStreamState &first = m_videoStreams[0];
        m_width = first.codec->width;
        m_height = first.codec->height;
        m_pixels.assign(std::size_t(m_width) * std::size_t(m_height) * m_videoStreams.size(), 0);
        m_aspect = float(m_width) / float(totalHeight());
        const AVRational sar
            = av_guess_sample_aspect_ratio(m_format, m_format->streams[first.index], nullptr);
        if (sar.num != 0 && sar.den != 0)
            m_aspect *= float(av_q2d(sar));
    } else {
        std::fprintf(stderr, "no video-streams\n");
    }

    if (audioSelection >= 1)
        openAudio(audioSelection);
    if (subtitleSelection >= 1)
        openSubtitles(subtitleSelection);
    return true;
}

void VideoPlayer::openAudio(int audioSelection)
{
    int index = -1;
    if (audioSelection == 1) {
        index = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    } else {
        std::vector<int> audio;
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                audio.push_back(int(i));
        }
        if (std::size_t(audioSelection - 2) < audio.size())
            index = audio[std::size_t(audioSelection - 2)];
    }
    if (index < 0)
        return;

    AVStream *stream = m_format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        std::fprintf(stderr, "avcodec_find_decoder (audio)\n");
        return;
    }
    m_audioCodec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(m_audioCodec, stream->codecpar);
    m_audioCodec->pkt_timebase = stream->time_base;
    int r = avcodec_open2(m_audioCodec, decoder, nullptr);
    if (r < 0 || m_audioCodec->sample_rate <= 0) {
        report("avcodec_open2 (audio)", r);
        avcodec_free_context(&m_audioCodec);
        return;
    }

    m_audioOut = std::make_unique<AudioOut>();
    m_audioFrame = av_frame_alloc();
    AVChannelLayout inLayout;
    if (m_audioCodec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && m_audioCodec->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inLayout, &m_audioCodec->ch_layout);
    else
        av_channel_layout_default(&inLayout, std::max(1, m_audioCodec->ch_layout.nb_channels));
    m_outChannels = inLayout.nb_channels == 1 ? 1 : 2;
    m_audioOut->setChannels(m_outChannels);
    m_outSampleRate = m_audioOut->chooseSampleRate(m_audioCodec->sample_rate);

    AVChannelLayout outLayout;
    av_channel_layout_from_mask(
        &outLayout, m_outChannels == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO_DOWNMIX);
    r = swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_outSampleRate, &inLayout,
        m_audioCodec->sample_fmt, m_audioCodec->sample_rate, 0, nullptr);
    if (r >= 0)
        r = swr_init(m_resampler);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0) {
        report("swr_init (audio)", r);
        swr_free(&m_resampler);
        m_audioOut.reset();
        av_frame_free(&m_audioFrame);
        avcodec_free_context(&m_audioCodec);
        return;
    }
    m_audioStreamIndex = index;
}

void VideoPlayer::openSubtitles(int subtitleSelection)
{
    std::vector<int> subtitles;
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (m_format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
            subtitles.push_back(int(i));
    }
    if (std::size_t(subtitleSelection - 1) >= subtitles.size()) {
        std::fprintf(stderr, "subtitle-stream not available\n");
        return;
    }
    const int index = subtitles[std::size_t(subtitleSelection - 1)];
    AVStream *stream = m_format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        std::fprintf(stderr, "avcodec_find_decoder (subtitle)\n");
        return;
    }
    m_subtitleCodec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(m_subtitleCodec, stream->codecpar);
    m_subtitleCodec->pkt_timebase = stream->time_base;
    const int r = avcodec_open2(m_subtitleCodec, decoder, nullptr);
    if (r < 0) {
        report("avcodec_open2 (subtitle)", r);
        avcodec_free_context(&m_subtitleCodec);
        return;
    }
    m_subtitleStreamIndex = index;
    std::printf("subtitle opened!\n");
    std::fflush(stdout);
}

void VideoPlayer::closeInput()
{
    freeQueues();
    for (VideoStreamState &s : m_videoStreams) {
        avcodec_free_context(&s.codec);
        av_frame_free(&s.frame);
        sws_freeContext(s.scaler);
        s.scaler = nullptr;
    }
    m_videoStreams.clear();
    m_audioOut.reset();
    avcodec_free_context(&m_audioCodec);
    avcodec_free_context(&m_subtitleCodec);
    av_frame_free(&m_audioFrame);
    swr_free(&m_resampler);
    m_audioStreamIndex = -1;
    m_subtitleStreamIndex = -1;
    if (m_format)
        avformat_close_input(&m_format);
    m_pixels.clear();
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
    for (;;) {
        bool filled = true;
        bool full = false;
        for (const VideoStreamState &s : m_videoStreams) {
            filled = filled && !s.queue.empty();
            full = full || s.queue.size() >= kMaxQueuedPackets;
        }
        const bool audioAhead = !m_audioOut || m_lastAudioTime >= m_videoTime.load() + m_readAhead;
        if ((filled && audioAhead) || full)
            return true;

        if (av_read_frame(m_format, m_packet) < 0) {
            m_endOfInput = true;
            return true;
        }
        AVPacket *packet = m_packet;
        if (packet->dts != AV_NOPTS_VALUE) {
            auto video = std::find_if(m_videoStreams.begin(), m_videoStreams.end(),
                [&](const VideoStreamState &s) { return s.index == packet->stream_index; });
            if (video != m_videoStreams.end()) {
                AVPacket *queued = av_packet_alloc();
                av_packet_move_ref(queued, packet);
                video->queue.push_back(queued);
            } else if (packet->stream_index == m_audioStreamIndex) {
                decodeAudio(packet);
            } else if (packet->stream_index == m_subtitleStreamIndex) {
                decodeSubtitle(packet);
            }
        }
        av_packet_unref(packet);
    }
}

void VideoPlayer::decodeAudio(AVPacket *packet)
{
    if (avcodec_send_packet(m_audioCodec, packet) < 0) {
        std::fprintf(stderr, "avcodec_decode_audio4\n");
        return;
    }
    const double timeBase = av_q2d(m_format->streams[m_audioStreamIndex]->time_base);
    const int inRate = m_audioCodec->sample_rate;
    double t = seconds(packet->dts, timeBase);
    while (avcodec_receive_frame(m_audioCodec, m_audioFrame) == 0) {
        // The decoder's own time of the frame accounts for samples it skipped
        // (encoder delay), which the packet's time does not.
        if (m_audioFrame->best_effort_timestamp != AV_NOPTS_VALUE)
            t = seconds(m_audioFrame->best_effort_timestamp, timeBase);
        const int64_t capacity = av_rescale_rnd(swr_get_delay(m_resampler, inRate) + m_audioFrame->nb_samples,
            m_outSampleRate, inRate, AV_ROUND_UP);
        m_audioBytes.resize(std::size_t(capacity) * std::size_t(m_outChannels) * 2);
        uint8_t *out = m_audioBytes.data();
        const int converted = swr_convert(m_resampler, &out, int(capacity),
            const_cast<const uint8_t **>(m_audioFrame->extended_data), m_audioFrame->nb_samples);
        if (converted > 0) {
            m_lastAudioTime = t;
            m_audioOut->enqueue(
                reinterpret_cast<const char *>(out), qint64(converted) * m_outChannels * 2, t);
        }
        // A packet holding several frames: the next one starts where this ends.
        t += double(m_audioFrame->nb_samples) / inRate;
        av_frame_unref(m_audioFrame);
    }
}

void VideoPlayer::decodeSubtitle(AVPacket *packet)
{
    AVSubtitle sub;
    int got = 0;
    if (avcodec_decode_subtitle2(m_subtitleCodec, &sub, &got, packet) < 0 || !got)
        return;

    const double timeBase = av_q2d(m_format->streams[m_subtitleStreamIndex]->time_base);
    const double base = seconds(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts, timeBase);
    const double start = base + sub.start_display_time / 1000.0;
    double end = base + seconds(packet->duration, timeBase);
    if (sub.end_display_time > 0 && sub.end_display_time != UINT32_MAX)
        end = base + sub.end_display_time / 1000.0;

    for (unsigned i = 0; i < sub.num_rects; ++i) {
        const AVSubtitleRect *rect = sub.rects[i];
        if (rect->type == SUBTITLE_TEXT && rect->text) {
            std::printf("text: %s\n", rect->text);
            std::fflush(stdout);
        } else if (rect->type == SUBTITLE_ASS && rect->ass) {
            SubtitleEntry entry;
            if (m_assParser.parse(QByteArray(rect->ass), start, end, &entry)) {
                std::lock_guard<std::mutex> lock(m_subtitleLock);
                m_subtitles.append(entry);
            }
        }
    }
    avsubtitle_free(&sub);
}

void VideoPlayer::storePicture(VideoStreamState &s, int k)
{
    AVFrame *frame = s.frame;
    const AVPixelFormat format = AVPixelFormat(frame->format);
    if (frame->width <= 0 || frame->height <= 0 || format == AV_PIX_FMT_NONE) {
        ++m_decodeErrors;
        return;
    }
    // A stream that changes its size mid-way is scaled to the size it opened with.
    s.scaler = sws_getCachedContext(s.scaler, frame->width, frame->height, format, m_width, m_height,
        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        ++m_decodeErrors;
        return;
    }
    uint8_t *dst[4] = { reinterpret_cast<uint8_t *>(m_pixels.data() + std::size_t(k) * m_width * m_height),
        nullptr, nullptr, nullptr };
    int dstStride[4] = { 4 * m_width, 0, 0, 0 };
    sws_scale(s.scaler, frame->data, frame->linesize, 0, frame->height, dst, dstStride);

    const int64_t ts
        = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pkt_dts;
    if (ts != AV_NOPTS_VALUE) {
        const double t = seconds(ts, s.timeBase);
        m_videoTime.store(t);
        m_position.store(t);
    }
    ++m_decodedPictures;
}

bool VideoPlayer::decodePicture(VideoStreamState &s, int k, bool atEnd)
{
    // Bounded: every turn either stores a picture, consumes a queued packet,
    // or sends the end-of-stream packet (once).
    bool refused = false;
    for (;;) {
        const int r = avcodec_receive_frame(s.codec, s.frame);
        if (r == 0) {
            storePicture(s, k);
            av_frame_unref(s.frame);
            return true;
        }
        if (r == AVERROR_EOF)
            return false;
        if (r != AVERROR(EAGAIN)) {
            // A picture that could not be decoded: say so and go on.
            std::fprintf(stderr, "avcodec_decode_video2\n");
            ++m_decodeErrors;
        }

        if (s.queue.empty()) {
            if (!atEnd || s.draining)
                return false;
            s.draining = true;
            if (avcodec_send_packet(s.codec, nullptr) < 0) {
                std::fprintf(stderr, "avcodec_decode_video2 (2)\n");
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
            std::fprintf(stderr, "avcodec_decode_video2\n");
            ++m_decodeErrors;
        }
    }
}

const quint32 *VideoPlayer::decodeNextFrame(bool keepCurrent)
{
    if (m_videoStreams.empty())
        return nullptr;
    if (keepCurrent)
        return m_pixels.data();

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
            return m_pixels.data();
        }
        if (atEnd) {
            if (any)
                return m_pixels.data();
            if (m_decodedPictures == 0 && m_errorString.isEmpty())
                m_errorString = QStringLiteral("could not decode video");
            return nullptr;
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
    int r = av_seek_frame(m_format, -1, timestamp, flags);
    // No key frame after the target (the last stretch of a file): take the
    // one before it rather than staying where the reading stopped.
    if (r < 0 && flags == 0)
        r = av_seek_frame(m_format, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    if (r < 0)
        report("av_seek_frame", r);

    for (VideoStreamState &s : m_videoStreams) {
        avcodec_flush_buffers(s.codec);
        s.draining = false;
    }
    if (m_audioCodec)
        avcodec_flush_buffers(m_audioCodec);
    if (m_subtitleCodec)
        avcodec_flush_buffers(m_subtitleCodec);
    if (m_audioOut)
        m_audioOut->reset();
    m_endOfInput = false;
    m_lastAudioTime = 0.0;
    freeQueues();
    m_videoTime.store(-1.0);
    m_position.store(target);
}

void VideoPlayer::setAudioPlaying(bool playing)
{
    if (!m_audioOut)
        return;
    m_audioOut->setPlaying(playing);
    if (playing)
        m_audioOut->start();
}

void VideoPlayer::syncAudio(double t)
{
    if (t >= 0.0)
        m_videoTime.store(t);
    const double shown = m_videoTime.load();
    if (shown >= 0.0 && m_audioOut)
        m_audioOut->sync(shown);
}

void VideoPlayer::withSubtitles(const std::function<void(QList<SubtitleEntry> &)> &fn)
{
    std::lock_guard<std::mutex> lock(m_subtitleLock);
    fn(m_subtitles);
}
