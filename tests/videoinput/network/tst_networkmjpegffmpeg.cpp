// test-labels: gl slow
// The network MJPEG input against a real peer: the ffmpeg tool serving a
// stream of one colour over HTTP. It listens only after probing its input
// and serves one client, so the input must keep trying; when the peer goes
// and another comes on the same port, the input follows.
#include "tests/support/mjpegpeer.h"
#include "tests/videoinput/network/mjpegtestkit.h"

using namespace MjpegTestKit;

namespace {

using MjpegPeer::end;
using MjpegPeer::kSize;
using MjpegPeer::serveColour;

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
        auto input
            = std::make_unique<VideoInputNetworkMjpeg>(QUrl(MjpegPeer::url(port)), QString(), QString());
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
