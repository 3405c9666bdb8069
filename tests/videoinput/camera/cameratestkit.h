#pragma once
// Fixtures of the camera input tests: a real MJPEG peer (the ffmpeg tool
// serving one colour over HTTP, as a network camera would) and reading the
// message pictures the input showed.
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"

#include <QProcess>
#include <memory>

namespace CameraTestKit {

const QSize kStreamSize(320, 240);

// Serves `colour` at 25 pictures a second as MJPEG on
// http://127.0.0.1:port/cam for at most 60 s. ffmpeg listens only once it
// has probed its input, and serves one client.
inline std::unique_ptr<QProcess> serveColour(quint16 port, QColor colour)
{
    auto ffmpeg = std::make_unique<QProcess>();
    ffmpeg->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg->start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            QStringLiteral("color=c=%1:size=%2x%3:rate=25")
                .arg(colour.name().replace('#', "0x"))
                .arg(kStreamSize.width())
                .arg(kStreamSize.height()),
            "-t", "60", "-q:v", "3", "-f", "mpjpeg", "-content_type",
            "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1",
            QStringLiteral("http://127.0.0.1:%1/cam").arg(port) });
    return ffmpeg;
}

inline QString streamUrl(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/cam").arg(port);
}

inline void end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
}

// Pictures from index `from` on that are of the stream's size and show
// `colour`, opaque, in the middle and in the last pixel.
inline int framesOf(const FrameReceiver &rx, int from, QColor colour)
{
    int n = 0;
    for (int i = from; i < rx.frameCount(); ++i) {
        const ReceivedFrame f = rx.frame(i);
        const QRgb middle = f.copy.pixel(f.w / 2, f.h / 2);
        const QRgb last = f.copy.pixel(f.w - 1, f.h - 1);
        if (QSize(f.w, f.h) == kStreamSize && qAlpha(middle) == 255 && qAlpha(last) == 255
            && TestSupport::colourNear(QColor(middle), colour, 12)
            && TestSupport::colourNear(QColor(last), colour, 12))
            ++n;
    }
    return n;
}

// How many message pictures from index `from` on show `text` in red.
inline int errorsShown(const FrameReceiver &rx, const QString &text, int from = 0)
{
    const QImage reference = referenceMessage(text, true, 0);
    int n = 0;
    for (int i = from; i < rx.messageCount(); ++i)
        if (rx.message(i).copy == reference)
            ++n;
    return n;
}

} // namespace CameraTestKit
