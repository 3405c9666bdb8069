#pragma once
// A real MJPEG peer for the tests of network and camera inputs: the ffmpeg
// tool serving a stream of one colour over HTTP, as a network camera would.
// ffmpeg listens only once it has probed its input, and serves one client.
#include <QColor>
#include <QProcess>
#include <QSize>
#include <QString>
#include <memory>

namespace MjpegPeer {

const QSize kSize(320, 240);

inline QString url(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/stream").arg(port);
}

// Serves `colour` at 25 pictures a second as MJPEG on url(port) for at most
// 60 s.
inline std::unique_ptr<QProcess> serveColour(quint16 port, QColor colour)
{
    auto ffmpeg = std::make_unique<QProcess>();
    ffmpeg->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ffmpeg->start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
            QStringLiteral("color=c=%1:size=%2x%3:rate=25")
                .arg(colour.name().replace('#', "0x"))
                .arg(kSize.width())
                .arg(kSize.height()),
            "-t", "60", "-q:v", "3", "-f", "mpjpeg", "-content_type",
            "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1", url(port) });
    return ffmpeg;
}

// Stops the peer (if any) and waits for it.
inline void end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
}

} // namespace MjpegPeer
