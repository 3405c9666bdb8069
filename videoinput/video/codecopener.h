#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

struct AVCodecContext;
struct AVStream;

// The one way a stream's decoder is opened (find the decoder, allocate its
// context, copy the stream's parameters into it, open it), shared by the
// video, audio and subtitle streams, and the diagnostics of FFmpeg calls.
//
// A failure is logged with the stream kind in brackets after the call's name,
// so that a log tells which stream lacked what: "avcodec_find_decoder (audio)"
// or "avcodec_open2 (subtitle): <code> <text>"; the video streams go without
// the bracket ("avcodec_find_decoder", "avcodec_open2: <code> <text>").
//
// Reentrant: any thread, one stream at a time.
class CodecOpener {
public:
    enum Result { Opened, NoDecoder, OpenFailed };

    // Opens the decoder of `stream` into `*context` (null unless Opened);
    // `kind` is null for video, else "audio" or "subtitle". The packet time
    // base is the stream's; `configure`, when given, adjusts the context
    // before it is opened.
    static Result open(AVStream *stream, const char *kind, AVCodecContext **context,
        const std::function<void(AVCodecContext *)> &configure = {});

    // Logs "`what`: <code> <FFmpeg's text for code>" as a warning.
    static void report(const char *what, int code);
    // FFmpeg's text for an error code ("UNKNOWN ERROR" when it has none).
    static QByteArray errorText(int code);
    // What a failed opening of a file or stream means to the user, in a few
    // words: "HTTP 404 Not Found" (and the other HTTP failures FFmpeg
    // names), "connection refused", "no answer from the server", and
    // `fallback` for everything else.
    static QString openFailureText(int code, const QString &fallback);
};
