#include "view/recordingencoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

QString errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

bool failWith(RecordingEncoder::Error *error, const char *call, const QString &reason)
{
    if (error)
        *error = RecordingEncoder::Error { QString::fromLatin1(call), reason };
    return false;
}

bool failWith(RecordingEncoder::Error *error, const char *call, int code)
{
    return failWith(error, call, errorText(code));
}

// A fragment about every second: what a failed write can lose at most, and
// small enough that the muxer's buffer stays small.
constexpr const char *kFragmentMicroseconds = "1000000";

} // namespace

RecordingEncoder::RecordingEncoder() = default;

QSize RecordingEncoder::outputSizeFor(QSize size)
{
    return QSize(qMax(2, size.width() & ~1), qMax(2, size.height() & ~1));
}

RecordingEncoder::~RecordingEncoder()
{
    close();
}

bool RecordingEncoder::open(const QString &path, QSize size, int tickNum, int tickDen, Error *error)
{
    close();
    const QByteArray file = QFile::encodeName(path);
    m_outputSize = outputSizeFor(size);
    // A file made before the failure holds nothing playable: it goes.
    const auto fail = [&](const char *call, const QString &reason) {
        const bool created = m_fileOpen;
        close();
        if (created)
            QFile::remove(path);
        return failWith(error, call, reason);
    };

    const AVOutputFormat *format = av_guess_format(nullptr, file.constData(), nullptr);
    if (!format)
        return fail("av_guess_format", QStringLiteral("no known video file type"));
    m_format = avformat_alloc_context();
    if (!m_format)
        return fail("avformat_alloc_context", errorText(AVERROR(ENOMEM)));
    m_format->oformat = format;
    m_format->url = av_strdup(file.constData());
    // Each fragment goes to the file when it is cut, not when the write
    // buffer happens to fill: what a crash or a full disk leaves plays up to
    // the last second or so, and a write failure shows while recording.
    m_format->flush_packets = 1;

    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec)
        return fail("avcodec_find_encoder", QStringLiteral("no H.264 encoder"));
    m_stream = avformat_new_stream(m_format, nullptr);
    if (!m_stream)
        return fail("avformat_new_stream", errorText(AVERROR(ENOMEM)));
    m_codec = avcodec_alloc_context3(codec);
    if (!m_codec)
        return fail("avcodec_alloc_context3", errorText(AVERROR(ENOMEM)));
    m_codec->width = m_outputSize.width();
    m_codec->height = m_outputSize.height();
    m_codec->time_base = AVRational { tickNum, tickDen };
    m_codec->framerate = AVRational { tickDen, tickNum };
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_codec->profile = FF_PROFILE_H264_MAIN;
    // The scaler converts with the BT.601 matrix in limited range; say so, so
    // that players do not take the HD default and shift the colours.
    m_codec->colorspace = AVCOL_SPC_SMPTE170M;
    m_codec->color_range = AVCOL_RANGE_MPEG;
    if (m_codec->priv_data) {
        av_opt_set(m_codec->priv_data, "crf", "20", 0);
        av_opt_set(m_codec->priv_data, "preset", "faster", 0);
    }
    int ret = avcodec_open2(m_codec, codec, nullptr);
    if (ret < 0)
        return fail("avcodec_open2", errorText(ret));
    ret = avcodec_parameters_from_context(m_stream->codecpar, m_codec);
    if (ret < 0)
        return fail("avcodec_parameters_from_context", errorText(ret));
    m_stream->time_base = m_codec->time_base;

    ret = avio_open2(&m_format->pb, file.constData(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (ret < 0)
        return fail("avio_open2", errorText(ret));
    m_fileOpen = true;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+delay_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", kFragmentMicroseconds, 0);
    ret = avformat_write_header(m_format, &options);
    av_dict_free(&options);
    if (ret < 0)
        return fail("avformat_write_header", errorText(ret));

    m_yuvFrame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_yuvFrame || !m_packet)
        return fail("av_frame_alloc", errorText(AVERROR(ENOMEM)));
    m_yuvFrame->format = AV_PIX_FMT_YUV420P;
    m_yuvFrame->width = m_outputSize.width();
    m_yuvFrame->height = m_outputSize.height();
    ret = av_frame_get_buffer(m_yuvFrame, 0);
    if (ret < 0)
        return fail("av_frame_get_buffer", errorText(ret));
    m_picturesEncoded = 0;
    return true;
}

bool RecordingEncoder::encode(const unsigned char *pixels, QSize size, std::int64_t pts, Error *error)
{
    if (!isOpen() || !m_yuvFrame)
        return failWith(error, "avcodec_encode_video2", QStringLiteral("the file is not open"));
    if (size.isEmpty())
        return failWith(error, "sws_scale", QStringLiteral("an empty picture"));
    if (size != m_scalerInput || !m_scaler) {
        // A window that changed its size keeps the file's size: the scaler
        // adapts the picture.
        m_scaler = sws_getCachedContext(m_scaler, size.width(), size.height(), AV_PIX_FMT_BGRA,
            m_outputSize.width(), m_outputSize.height(), AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
            nullptr);
        if (!m_scaler)
            return failWith(error, "sws_getContext", QStringLiteral("cannot convert this picture size"));
        m_scalerInput = size;
    }
    int ret = av_frame_make_writable(m_yuvFrame);
    if (ret < 0)
        return failWith(error, "av_frame_make_writable", ret);
    // The window's rows come bottom first: the scaler reads them upwards.
    const int stride = size.width() * 4;
    const uint8_t *source[4]
        = { pixels + std::ptrdiff_t(size.height() - 1) * stride, nullptr, nullptr, nullptr };
    const int sourceStride[4] = { -stride, 0, 0, 0 };
    ret = sws_scale(m_scaler, source, sourceStride, 0, size.height(), m_yuvFrame->data, m_yuvFrame->linesize);
    if (ret <= 0)
        return failWith(error, "sws_scale", ret < 0 ? errorText(ret) : QStringLiteral("no picture out"));

    m_yuvFrame->pts = pts;
    ret = avcodec_send_frame(m_codec, m_yuvFrame);
    if (ret < 0)
        return failWith(error, "avcodec_encode_video2", ret);
    ++m_picturesEncoded;
    return writePackets("avcodec_encode_video2", "av_write_frame", error);
}

bool RecordingEncoder::writePackets(const char *encodeCall, const char *writeCall, Error *error)
{
    for (;;) {
        int ret = avcodec_receive_packet(m_codec, m_packet);
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
            return true;
        if (ret < 0)
            return failWith(error, encodeCall, ret);
        // A picture lasts a tick unless the next comes later; the muxer needs
        // it for the last picture of each fragment.
        if (m_packet->duration <= 0)
            m_packet->duration = 1;
        av_packet_rescale_ts(m_packet, m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        // Takes the packet's data, leaves it empty.
        ret = av_interleaved_write_frame(m_format, m_packet);
        if (ret < 0)
            return failWith(error, writeCall, ret);
    }
}

bool RecordingEncoder::finish(bool afterFailure, Error *error)
{
    if (!isOpen())
        return true;
    bool ok = true;
    Error first;
    if (!afterFailure && m_yuvFrame) {
        const int ret = avcodec_send_frame(m_codec, nullptr);
        if (ret < 0)
            ok = failWith(&first, "avcodec_encode_video2 (stopCaptureVideo)", ret);
        else
            ok = writePackets("avcodec_encode_video2 (stopCaptureVideo)",
                "av_interleaved_write_frame (stopCaptureVideo)", &first);
    }
    // Also after a failure: the trailer writes the fragment still held by the
    // muxer and the index, when the file takes them.
    if (m_fileOpen) {
        const int ret = av_write_trailer(m_format);
        if (ret < 0 && ok)
            ok = failWith(&first, "av_write_trailer", ret);
        const int closed = avio_closep(&m_format->pb);
        m_fileOpen = false;
        if (closed < 0 && ok)
            ok = failWith(&first, "avio_closep", closed);
    }
    close();
    if (!ok && error)
        *error = first;
    return ok;
}

void RecordingEncoder::close()
{
    if (m_format && m_fileOpen)
        avio_closep(&m_format->pb);
    m_fileOpen = false;
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scalerInput = QSize();
    av_packet_free(&m_packet);
    av_frame_free(&m_yuvFrame);
    avcodec_free_context(&m_codec);
    avformat_free_context(m_format);
    m_format = nullptr;
    m_stream = nullptr;
}
