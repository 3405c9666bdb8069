#include "videoinput/video/codecopener.h"

#include "base/logging.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

QByteArray withKind(const char *call, const char *kind)
{
    QByteArray text(call);
    if (kind)
        text += QByteArray(" (") + kind + ')';
    return text;
}

} // namespace

CodecOpener::Result CodecOpener::open(AVStream *stream, const char *kind, AVCodecContext **context,
    const std::function<void(AVCodecContext *)> &configure)
{
    *context = nullptr;
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) {
        qCWarning(lcVideoInput, "%s", withKind("avcodec_find_decoder", kind).constData());
        return NoDecoder;
    }
    AVCodecContext *codec = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec, stream->codecpar);
    codec->pkt_timebase = stream->time_base;
    if (configure)
        configure(codec);
    const int r = avcodec_open2(codec, decoder, nullptr);
    if (r < 0) {
        report(withKind("avcodec_open2", kind).constData(), r);
        avcodec_free_context(&codec);
        return OpenFailed;
    }
    *context = codec;
    return Opened;
}

void CodecOpener::report(const char *what, int code)
{
    qCWarning(lcVideoInput, "%s: %d %s", what, code, errorText(code).constData());
}

QByteArray CodecOpener::errorText(int code)
{
    char text[1024] = "UNKNOWN ERROR";
    av_strerror(code, text, sizeof text);
    return QByteArray(text);
}
