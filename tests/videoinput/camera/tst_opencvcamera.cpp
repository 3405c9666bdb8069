// test-labels: gl threads slow
// The camera input through OpenCV: a real MJPEG peer (the ffmpeg tool) read
// by the same worker that reads a camera by its index, a camera index that
// does not exist, and a peer that never answers. The input keeps trying
// every 2 s, picks up a source that appears later, and its destruction is
// bounded whatever the source does.
#include "tests/support/httptestserver.h"
#include "tests/videoinput/camera/cameratestkit.h"
#include "videoinput/camera/videoinputopencv.h"
#include "videoinput/camera/videoinputopencvthread.h"

#include <QElapsedTimer>

using namespace CameraTestKit;

namespace {

const QColor kFirst(32, 128, 224);
const QColor kSecond(224, 160, 32);

} // namespace

class TestOpenCvCamera : public QObject {
    Q_OBJECT
private slots:
    // Nothing listens yet: "cam not available". The peer comes: its
    // pictures, B, G, R, A and opaque, the set sized to them. The peer goes:
    // "cam error"; the next peer on the same address is shown without a new
    // input.
    void realPeer()
    {
        const quint16 port = HttpTestServer::unusedLocalPort();
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputOpenCV>(streamUrl(port));
        rx.attach(input.get());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(errorsShown(rx, "cam not available") >= 1, 5000);
        QCOMPARE(rx.frameCount(), 0);

        std::unique_ptr<QProcess> ffmpeg = serveColour(port, kFirst);
        QVERIFY(ffmpeg->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(rx, 0, kFirst) >= 25, 20000);
        QCOMPARE(framesOf(rx, 0, kSecond), 0);
        const ReceivedFrame f = rx.frame(-1);
        QVERIFY(f.onWorker);
        QCOMPARE(QSize(f.setWidth, f.setHeight), kStreamSize);
        QVERIFY(!f.meta.isValid());
        QCOMPARE(errorsShown(rx, "cam error"), 0);

        end(ffmpeg);
        QTRY_VERIFY_WITH_TIMEOUT(errorsShown(rx, "cam error") >= 1, 5000);
        const int seen = rx.frameCount();
        ffmpeg = serveColour(port, kSecond);
        QVERIFY(ffmpeg->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(framesOf(rx, seen, kSecond) >= 25, 20000);
        QCOMPARE(framesOf(rx, seen, kFirst), 0);

        QVERIFY(TestSupport::destroyTimed(input) < VideoInputOpenCV::StopWaitMs);
        end(ffmpeg);
    }

    // A camera index without a camera: "cam not available" in red, again
    // every 2 s, and no picture. Destroying the input ends its pause at once.
    void missingCamera()
    {
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputOpenCV>(99);
        QCOMPARE(input->cameraIndex(), 99);
        rx.attach(input.get());
        input->start();
        // Seconds under the race detector.
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 20000);
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 2, 10000);
        QVERIFY2(sinceFirst.elapsed() >= VideoInputOpenCVThread::RetryPauseMs - 100,
            qPrintable(QString::number(sinceFirst.elapsed())));
        QCOMPARE(errorsShown(rx, "cam not available"), rx.messageCount());
        QCOMPARE(rx.frameCount(), 0);

        QVERIFY(TestSupport::destroyTimed(input) < 500);
    }

    // A peer that takes the connection and never answers: opening gives up
    // after its bound, the layer says so, and the input is destroyed in time
    // while it waits there.
    void silentPeer()
    {
        HttpTestServer server;
        server.setNeverAnswer("/cam");
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputOpenCV>(server.url("/cam").toString());
        rx.attach(input.get());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(errorsShown(rx, "cam not available") >= 1, 5000);
        // Caught in its next attempt, inside the wait for the answer.
        const int asked = server.requests().size();
        QVERIFY(server.waitForRequests(asked + 1, 5000));
        QVERIFY(TestSupport::destroyTimed(input) < VideoInputOpenCV::StopWaitMs);
        QCOMPARE(rx.frameCount(), 0);
    }
};

TESSERINE_TEST_MAIN(TestOpenCvCamera)
#include "tst_opencvcamera.moc"
