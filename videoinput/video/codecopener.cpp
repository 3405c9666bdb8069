/*
 * Opens stream decoders and turns FFmpeg error codes into log lines and short texts for the user.
 * open() finds the decoder, allocates its context, copies the stream's parameters and time base,
 * runs the optional configure callback and calls avcodec_open2; on any failure it logs the call
 * with the stream kind and leaves *context null, so the caller has nothing to free.
 */
#include "videoinput/video/codecopener.h"

#include "base/logging.h"

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace {

// A null `kind` gives the bare call name; "audio" turns "avcodec_open2" into "avcodec_open2
// (audio)".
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
    // Set before configure, so a callback can still change the packet time base.
    codec->pkt_timebase = stream->time_base;
    if (configure)
        configure(codec);
    const int r = avcodec_open2(codec, decoder, nullptr);
    if (r < 0) {
        report(withKind("avcodec_open2", kind).constData(), r);
        // Frees the unopened context, so only an Opened result leaves the caller something to own.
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
    // av_strerror writes at most sizeof text bytes into the array.
    char text[1024] = "UNKNOWN ERROR";
    av_strerror(code, text, sizeof text);
    return QByteArray(text);
}

QString CodecOpener::openFailureText(int code, const QString &fallback)
{
    switch (code) {
    case AVERROR_HTTP_BAD_REQUEST: return QStringLiteral("HTTP 400 Bad Request");
    case AVERROR_HTTP_UNAUTHORIZED: return QStringLiteral("HTTP 401 Unauthorized");
    case AVERROR_HTTP_FORBIDDEN: return QStringLiteral("HTTP 403 Forbidden");
    case AVERROR_HTTP_NOT_FOUND: return QStringLiteral("HTTP 404 Not Found");
    case AVERROR_HTTP_OTHER_4XX: return QStringLiteral("HTTP client error (4xx)");
    case AVERROR_HTTP_SERVER_ERROR: return QStringLiteral("HTTP server error (5xx)");
    case AVERROR(ECONNREFUSED): return QStringLiteral("connection refused");
    case AVERROR(ETIMEDOUT): return QStringLiteral("no answer from the server");
    // Both unreachable codes share one text.
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETUNREACH): return QStringLiteral("host unreachable");
    default: return fallback;
    }
}
