// test-labels: gl threads
// A network camera that sends its orientation with each picture steers a
// layer whose camera set-up follows the camera's data: the stream comes from
// a real HTTP server on 127.0.0.1, through the MJPEG input, into the view.
#include "tests/support/httptestserver.h"
#include "tests/view/viewtestkit.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace ViewTestKit;

namespace {

QByteArray orientationPragma(double yawDeg)
{
    const QQuaternion q = QQuaternion::fromAxisAndAngle(0, 1, 0, float(yawDeg));
    const QJsonObject o { { "x", q.x() }, { "y", q.y() }, { "z", q.z() }, { "w", q.scalar() } };
    return QJsonDocument(QJsonObject { { "orientation", o } }).toJson(QJsonDocument::Compact);
}

} // namespace

class TestNetworkCamera : public QObject {
    Q_OBJECT
private slots:
    void orientationFromTheCamera_data()
    {
        QTest::addColumn<QByteArray>("pragma");
        QTest::addColumn<int>("camMode");
        QTest::addColumn<bool>("hasCamData");
        QTest::addColumn<double>("screenAt"); // degrees right of the head
        // The expected screen position is the negated yaw (30 gives -30, -20 gives 20); with
        // camMode 0 the data still arrives (hasCamData true) but the screen stays straight ahead.
        QTest::newRow("turned left") << orientationPragma(30) << 2 << true << -30.0;
        QTest::newRow("turned right") << orientationPragma(-20) << 2 << true << 20.0;
        QTest::newRow("no orientation sent") << QByteArray() << 2 << false << 0.0;
        QTest::newRow("not JSON") << QByteArray("no-cache") << 2 << false << 0.0;
        QTest::newRow("fixed layer ignores it") << orientationPragma(30) << 0 << true << 0.0;
    }
    void orientationFromTheCamera()
    {
        QFETCH(QByteArray, pragma);
        QFETCH(int, camMode);
        QFETCH(bool, hasCamData);
        QFETCH(double, screenAt);

        HttpTestServer server;
        HttpTestServer::StreamPart part;
        part.body = TestSupport::encodeImage(solid(320, 240, kRed), "JPG");
        if (!pragma.isEmpty())
            part.headers = { { "Pragma", pragma } };
        HttpTestServer::Stream stream;
        stream.source = HttpTestServer::partsSource({ part }, true);
        server.setStream("/cam", stream);

        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(
            new VideoInputNetworkMjpeg(server.url("/cam"), QString(), QString()));
        spec.camMode = camMode;
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        Description &set = *spec.input->description();
        set.setType(0);
        set.setParam("dfov", 0.43f);
        set.setParam("screendist", 100);

        // Waits up to 5 s for two received pictures, so the orientation from the stream has
        // reached the layer before it is checked.
        QTRY_VERIFY_WITH_TIMEOUT(view->layers()[0].texture->counts().received >= 2, 5000);
        QCOMPARE(view->layers()[0].orientation.hasCameraData(), hasCamData);
        view->renderFrame();
        view->renderFrame();
        const QImage eyes = view->eyeImage();
        // Looks from eye 0 along the direction whose tangent matches screenAt, e.g. 20 degrees
        // gives about 0.364, and finds the red span there.
        const std::optional<Span> span
            = spanThrough(eyes, *view, 0, std::tan(qDegreesToRadians(screenAt)), kRed);
        QVERIFY(span);
        // The span's centre must lie within 0.5 degrees of screenAt; the message shows the
        // measured centre.
        QVERIFY2(std::abs(span->centre() - screenAt) < 0.5, qPrintable(QString::number(span->centre())));
    }
};

TESSERINE_TEST_MAIN(TestNetworkCamera)
#include "tst_networkcamera.moc"
