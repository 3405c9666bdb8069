// test-labels: gl threads
// Camera and capture card pictures in a layer of the view: a real MJPEG peer
// (the ffmpeg tool) read through OpenCV, and a simulated capture card, each
// drawn as a flat screen straight ahead in its own colour.
#include "tests/support/httptestserver.h"
#include "tests/support/simulatedcapturecard.h"
#include "tests/videoinput/camera/cameratestkit.h"
#include "tests/view/viewtestkit.h"
#include "videoinput/camera/videoinputopencv.h"
#include "videoinput/capturecard/videoinputblackmagic.h"

using namespace ViewTestKit;

namespace {

// A flat screen straight ahead, a little narrower than the eye's view.
void flatAhead(VideoInput &input)
{
    Description &set = *input.description();
    set.setType(0);
    set.setParam("dfov", 0.43f);
    set.setParam("screendist", 100);
}

// Draws two frames and checks that the layer's colour is straight ahead,
// centred there.
bool showsAhead(MyGLWidget &view, QColor colour)
{
    view.renderFrame();
    view.renderFrame();
    const QImage eyes = view.eyeImage();
    const QColor ahead = colourAt(eyes, view, 0, 0);
    const std::optional<Span> span = spanThrough(eyes, view, 0, 0, colour);
    if (!span || std::abs(span->centre()) > 0.5) {
        qWarning().noquote() << "ahead:" << describe(ahead) << "expected" << describe(colour);
        return false;
    }
    return true;
}

} // namespace

class TestCameraLayers : public QObject {
    Q_OBJECT
private slots:
    void camera()
    {
        const quint16 port = HttpTestServer::unusedLocalPort();
        std::unique_ptr<QProcess> ffmpeg = CameraTestKit::serveColour(port, kGreen);
        QVERIFY(ffmpeg->waitForStarted(10000));
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(new VideoInputOpenCV(CameraTestKit::streamUrl(port)));
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        flatAhead(*spec.input);
        QTRY_VERIFY_WITH_TIMEOUT(view->layers()[0].texture->counts().received >= 2, 20000);
        QVERIFY(showsAhead(*view, kGreen));
        spec.input.reset();
        view.reset();
        CameraTestKit::end(ffmpeg);
    }

    void captureCard()
    {
        auto script = std::make_shared<SimulatedCaptureCard::Script>();
        script->modeSize = QSize(64, 36);
        auto driver = std::make_unique<SimulatedCaptureCard>(script);
        SimulatedCaptureCard *card = driver.get();
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(
            new VideoInputBlackmagic(0x68703630, 0x32767579, 1, std::move(driver)));
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        flatAhead(*spec.input);
        // The card sends while the view draws: the first picture of a new
        // size waits for a frame of the view to make room for it.
        for (int i = 0; i < 100 && view->layers()[0].texture->counts().received < 2; ++i) {
            card->deliverLater({ kBlue });
            view->renderFrame();
            QTest::qWait(10);
        }
        QVERIFY(view->layers()[0].texture->counts().received >= 2);
        QVERIFY(showsAhead(*view, kBlue));
        spec.input.reset();
        view.reset();
    }
};

TESSERINE_TEST_MAIN(TestCameraLayers)
#include "tst_cameralayers.moc"
