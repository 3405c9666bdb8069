// test-labels: gl threads slow
// The camera input through OpenCV: a real MJPEG peer (the ffmpeg tool) read
// by the same worker that reads a camera by its index, a camera index that
// does not exist, and a peer that never answers. The input keeps trying
// every 2 s, picks up a source that appears later, and its destruction is
// bounded whatever the source does. OpenCV lives in a plugin that loads with
// the first camera.
#include "tests/support/httptestserver.h"
#include "tests/videoinput/camera/cameratestkit.h"
#include "videoinput/camera/cameralibrary.h"
#include "videoinput/camera/plugin/cameraplugin.h"
#include "videoinput/camera/videoinputopencv.h"
#include "videoinput/camera/videoinputopencvthread.h"

#include <QElapsedTimer>
#include <dlfcn.h>

using namespace CameraTestKit;

namespace {

const QColor kFirst(32, 128, 224);
const QColor kSecond(224, 160, 32);

// Whether a shared library whose file name starts with `prefix` is mapped
// into this process.
bool isLoaded(const QString &prefix)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray &line) {
        const int slash = line.lastIndexOf('/');
        return slash >= 0 && line.mid(slash + 1).startsWith(prefix.toLatin1());
    });
}

} // namespace

class TestOpenCvCamera : public QObject {
    Q_OBJECT
private slots:
    // First, while no camera has started: OpenCV is not in the process. The
    // first camera input loads the plugin and OpenCV with it; a camera that
    // is not there is then reported as before.
    void openCvLoadsWithTheFirstCamera()
    {
        QVERIFY(!isLoaded(QStringLiteral("libopencv_")));
        QVERIFY(!isLoaded(CameraLibrary::fileName()));
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputOpenCV>(99);
        rx.attach(input.get());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 20000);
        QCOMPARE(errorsShown(rx, "cam not available"), 1);
        QVERIFY(isLoaded(CameraLibrary::fileName()));
        QVERIFY(isLoaded(QStringLiteral("libopencv_videoio")));
        QVERIFY(TestSupport::destroyTimed(input) < 500);
    }

    // What loading a plugin file says: the built plugin loads with this
    // program's version; a missing file, a bare name and a library that is
    // no plugin are refused with the reason.
    void pluginFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason");
        Dl_info info {};
        QVERIFY(dladdr(reinterpret_cast<void *>(&qVersion), &info) && info.dli_fname);
        const QStringList paths = CameraLibrary::searchPaths();
        QVERIFY(!paths.isEmpty());
        QTest::newRow("built plugin") << paths.last() << QString();
        QTest::newRow("missing") << paths.last() + QStringLiteral(".gone") << QStringLiteral("is not there");
        QTest::newRow("bare name") << CameraLibrary::fileName() << QStringLiteral("is not there");
        QTest::newRow("not a plugin")
            << QString::fromLocal8Bit(info.dli_fname) << QStringLiteral("is no camera plugin");
    }
    void pluginFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        QString why;
        const CameraPluginApi *api = CameraLibrary::loadFrom(path, &why);
        if (reason.isEmpty()) {
            QVERIFY2(api, qPrintable(why));
            QCOMPARE(api->version, CameraPluginVersion);
            QVERIFY(why.isEmpty());
            QCOMPARE(CameraLibrary::load(), api);
        } else {
            QVERIFY(!api);
            QVERIFY2(why.contains(reason), qPrintable(why));
        }
    }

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
