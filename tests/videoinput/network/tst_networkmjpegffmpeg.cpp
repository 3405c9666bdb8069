// test-labels: gl slow
// The network MJPEG input against a real peer: the ffmpeg tool serving a
// stream of one colour over HTTP. It listens only after probing its input
// and serves one client, so the input must keep trying; when the peer goes
// and another comes on the same port, the input follows.
#include "tests/videoinput/network/mjpegtestkit.h"

#include <QProcess>

using namespace MjpegTestKit;

namespace {

const QSize kSize(320, 240);

// Serves `colour` as MJPEG on 127.0.0.1:port for at most 60 s.
std::unique_ptr<QProcess> serveColour(quint16 port, QColor colour)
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
            "multipart/x-mixed-replace;boundary=ffmpeg", "-listen", "1",
            QStringLiteral("http://127.0.0.1:%1/stream").arg(port) });
    return ffmpeg;
}

void end(std::unique_ptr<QProcess> &process)
{
    if (!process)
        return;
    process->kill();
    process->waitForFinished(5000);
    process.reset();
}

int framesNear(const FrameReceiver &rx, int from, QColor colour)
{
    int n = 0;
    for (int i = from; i < rx.frameCount(); ++i) {
        const ReceivedFrame f = rx.frame(i);
        if (QSize(f.w, f.h) == kSize
            && TestSupport::colourNear(f.copy.pixelColor(f.w / 2, f.h / 2), colour, 12)
            && TestSupport::colourNear(f.copy.pixelColor(3, 3), colour, 12))
            ++n;
    }
    return n;
}

} // namespace

class TestNetworkMjpegFfmpeg : public QObject {
    Q_OBJECT
private slots:
    void realPeer()
    {
        const quint16 port = HttpTestServer::unusedLocalPort();
        const QColor first(32, 128, 224);
        const QColor second(224, 160, 32);
        LogCapture log;
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputNetworkMjpeg>(
            QUrl(QStringLiteral("http://127.0.0.1:%1/stream").arg(port)), QString(), QString());
        rx.attach(input.get());
        input->start();

        std::unique_ptr<QProcess> ffmpeg = serveColour(port, first);
        QVERIFY(ffmpeg->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(framesNear(rx, 0, first) >= 25, 20000);
        QCOMPARE(framesNear(rx, 0, second), 0);

        // The peer goes: the input says so and keeps trying; the next peer
        // on the same port is shown.
        end(ffmpeg);
        QTRY_VERIFY_WITH_TIMEOUT(showsError(rx, "Stream-Error"), 5000);
        const int seen = rx.frameCount();
        ffmpeg = serveColour(port, second);
        QVERIFY(ffmpeg->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(framesNear(rx, seen, second) >= 25, 20000);
        QCOMPARE(framesNear(rx, seen, first), 0);

        input.reset();
        end(ffmpeg);
    }
};

TESSERINE_TEST_MAIN(TestNetworkMjpegFfmpeg)
#include "tst_networkmjpegffmpeg.moc"
