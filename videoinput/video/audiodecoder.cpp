/*
 * Turns the packets of one audio stream into timed blocks of 16-bit PCM for an AudioSink. open()
 * picks the stream, opens its decoder through CodecOpener, lets the sink choose the output rate
 * and builds a resampler to mono or stereo at that rate. decode() feeds a packet, drains every
 * frame the decoder has ready, converts it and enqueues it with its media time; flush() after a
 * seek clears both the decoder and the sink's queue. close() frees the libav objects and resets
 * the index, so it can also run on a half-opened decoder.
 */
#include "videoinput/video/audiodecoder.h"

#include "base/logging.h"
#include "videoinput/video/audiosink.h"
#include "videoinput/video/codecopener.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {

// Selection 1 defers to libavformat's choice; k >= 2 counts audio streams only, so with streams
// video, audio, audio a selection of 3 gives index 2; a selection of 0 or below wraps to a huge
// size_t at the check and yields -1.
int selectStream(AVFormatContext *format, int selection)
{
    if (selection == 1)
        return av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    std::vector<int> audio;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            audio.push_back(int(i));
    }
    if (std::size_t(selection - 2) < audio.size())
        return audio[std::size_t(selection - 2)];
    return -1;
}

} // namespace

AudioDecoder::~AudioDecoder()
{
    close();
}

void AudioDecoder::open(AVFormatContext *format, int selection, AudioSink *sink)
{
    // Without a sink nothing is selected, so the decoder stays closed and isOpen() is false.
    const int index = sink ? selectStream(format, selection) : -1;
    if (index < 0)
        return;
    if (CodecOpener::open(format->streams[index], "audio", &m_codec) != CodecOpener::Opened)
        return;
    // The time step in decode() divides by this rate, so a decoder without one is refused like a
    // failed open.
    if (m_codec->sample_rate <= 0) {
        CodecOpener::report("avcodec_open2 (audio)", 0);
        avcodec_free_context(&m_codec);
        return;
    }

    m_frame = av_frame_alloc();
    // Zeroed: copying into a layout first frees what it holds.
    AVChannelLayout inLayout {};
    // An unordered or empty layout is replaced by the default layout for its channel count (at
    // least one).
    if (m_codec->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && m_codec->ch_layout.nb_channels > 0)
        av_channel_layout_copy(&inLayout, &m_codec->ch_layout);
    else
        av_channel_layout_default(&inLayout, std::max(1, m_codec->ch_layout.nb_channels));
    // Only mono stays mono; two, six or eight input channels all become stereo.
    m_outChannels = inLayout.nb_channels == 1 ? 1 : 2;
    // The output decides the rate; the resampler converts to it.
    m_outSampleRate = sink->acceptFormat(m_outChannels, m_codec->sample_rate);

    AVChannelLayout outLayout {};
    av_channel_layout_from_mask(
        &outLayout, m_outChannels == 1 ? AV_CH_LAYOUT_MONO : AV_CH_LAYOUT_STEREO_DOWNMIX);
    int r = swr_alloc_set_opts2(&m_resampler, &outLayout, AV_SAMPLE_FMT_S16, m_outSampleRate, &inLayout,
        m_codec->sample_fmt, m_codec->sample_rate, 0, nullptr);
    if (r >= 0)
        r = swr_init(m_resampler);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    // close() also frees the codec and frame set up above; m_format, m_sink and the index are set
    // only after success, so a failed open leaves isOpen() false.
    if (r < 0) {
        CodecOpener::report("swr_init (audio)", r);
        close();
        return;
    }
    m_format = format;
    m_sink = sink;
    m_streamIndex = index;
}

void AudioDecoder::close()
{
    avcodec_free_context(&m_codec);
    av_frame_free(&m_frame);
    swr_free(&m_resampler);
    m_format = nullptr;
    m_sink = nullptr;
    m_streamIndex = -1;
}

void AudioDecoder::decode(AVPacket *packet)
{
    if (avcodec_send_packet(m_codec, packet) < 0) {
        qCWarning(lcVideoInput, "avcodec_decode_audio4");
        return;
    }
    const double timeBase = av_q2d(m_format->streams[m_streamIndex]->time_base);
    const int inRate = m_codec->sample_rate;
    // Presentation time: the decoding time is unset in containers that store
    // only the former, and for sound the two are the same where both exist.
    double t = double(packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts) * timeBase;
    while (avcodec_receive_frame(m_codec, m_frame) == 0) {
        // The decoder's own time of the frame accounts for samples it skipped
        // (encoder delay), which the packet's time does not.
        if (m_frame->best_effort_timestamp != AV_NOPTS_VALUE)
            t = double(m_frame->best_effort_timestamp) * timeBase;
        // Output room: samples still held in the resampler plus this frame's, rescaled to the
        // output rate and rounded up; 1024 input samples at 48000 Hz with none held give 941 at
        // 44100 Hz (940.8 rounded up).
        const int64_t capacity = av_rescale_rnd(
            swr_get_delay(m_resampler, inRate) + m_frame->nb_samples, m_outSampleRate, inRate, AV_ROUND_UP);
        // Two bytes per sample and channel.
        m_bytes.resize(std::size_t(capacity) * std::size_t(m_outChannels) * 2);
        uint8_t *out = m_bytes.data();
        const int converted = swr_convert(m_resampler, &out, int(capacity),
            const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
        // Zero or less means nothing to hand over yet; the time still advances below.
        if (converted > 0) {
            m_lastTime = t;
            m_sink->enqueue(reinterpret_cast<const char *>(out), qint64(converted) * m_outChannels * 2, t);
        }
        // A packet holding several frames: the next one starts where this ends.
        t += double(m_frame->nb_samples) / inRate;
        // Releases the frame's buffers so the next receive can reuse m_frame.
        av_frame_unref(m_frame);
    }
}

void AudioDecoder::flush()
{
    if (!isOpen())
        return;
    avcodec_flush_buffers(m_codec);
    m_sink->dropQueued();
    m_lastTime = 0.0;
}
