// test-labels: gl threads slow
// The view as a whole: its layers and draw entries, the picture slots fed
// from the inputs' threads, the frame loop's orientation handling with a
// scripted head, failures, and teardown while inputs keep producing.
#include "app/viewfailure.h"
#include "tests/view/viewtestkit.h"
#include "videoinput/videoinputdummy.h"
#include "view/hmd/posescript.h"
#include "view/render/shaderprograms.h"

#include <QGLShaderProgram>
#include <QJsonDocument>
#include <QJsonObject>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QProcess>
#include <QSignalSpy>

using namespace ViewTestKit;
using TestSupport::colourNear;

namespace {

// Environment variable that makes the test program act as a child process
// for one of the failure tests.
const char *const kChildMode = "TESSERINE_VIEW_TEST_CHILD";

QQuaternion yawPitch(double yawDeg, double pitchDeg)
{
    return QQuaternion::fromAxisAndAngle(0, 1, 0, float(yawDeg))
        * QQuaternion::fromAxisAndAngle(1, 0, 0, float(pitchDeg));
}

QVariant orientationMeta(const QQuaternion &q)
{
    QJsonObject o { { "x", q.x() }, { "y", q.y() }, { "z", q.z() }, { "w", q.scalar() } };
    return QString::fromUtf8(
        QJsonDocument(QJsonObject { { "orientation", o } }).toJson(QJsonDocument::Compact));
}

// A flat screen 20 degrees wide, 100 m away, on layer `i` of `rig`.
void smallScreen(Rig &rig, int i)
{
    Description &set = rig.set(i);
    set.setType(0);
    set.setParam("dfov", 0.43f);
    set.setParam("screendist", 100);
}

int countNear(const QImage &image, QColor colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            if (colourNear(image.pixelColor(x, y), colour, tolerance))
                ++n;
        }
    }
    return n;
}

// R, G, B, A in memory: red when read in that order, blue as B, G, R, A.
QImage redInRgbaOrder()
{
    QImage rgba(8, 8, QImage::Format_ARGB32);
    for (int y = 0; y < 8; ++y) {
        uchar *line = rgba.scanLine(y);
        for (int x = 0; x < 8; ++x) {
            line[4 * x] = 230;
            line[4 * x + 1] = 30;
            line[4 * x + 2] = 20;
            line[4 * x + 3] = 255;
        }
    }
    return rgba;
}

} // namespace

class TestMyGLWidget : public QObject {
    Q_OBJECT

    // Runs this program again as a child that performs `mode`; returns its
    // exit code and standard error.
    int runChild(const QString &mode, QByteArray *errors)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildMode, mode);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), { "childProcess" });
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return -1;
        }
        *errors = child.readAllStandardError();
        return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -2;
    }

private slots:
    // --- the child side of the failure tests; skipped in a normal run
    void childProcess()
    {
        const QByteArray mode = qgetenv(kChildMode);
        if (mode.isEmpty())
            QSKIP("runs only as a child of the failure tests");
        Rig rig = headsetRig({ solid(64, 48, kRed) });
        // As in the program: the view reports, the program ends, and its
        // messages go to standard error rather than into the test log.
        ViewFailure::connect(rig.view.get());
        qInstallMessageHandler(nullptr);
        const QList<QByteArray> parts = mode.split(':');
        rig.view->setRenderMode(parts.value(1).toInt());
        rig.set(0).setType(parts.value(0) == "unknown" ? 7 : 0);
        showPictures(*rig.view, rig.inputs);
        rig.view->renderToImage(QSize(64, 48));
        std::fprintf(stderr, "frame drawn\n");
        std::fflush(stderr);
        // Only the exit code matters; leave before Qt's teardown.
        std::_Exit(0);
    }

    // A mapping type the view does not know ends the program with code 1,
    // except in the flat window, which shows every picture flat.
    void unknownMappingTypeEndsTheProgram_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("headset") << int(MyGLWidget::Rift) << 1;
        QTest::newRow("calibration") << int(MyGLWidget::Calib) << 1;
        QTest::newRow("flat window") << int(MyGLWidget::Raw) << 0;
    }

    void unknownMappingTypeEndsTheProgram()
    {
        QFETCH(int, mode);
        QFETCH(int, exitCode);
        QByteArray errors;
        QCOMPARE(runChild(QStringLiteral("unknown:%1").arg(mode), &errors), exitCode);
        QCOMPARE(errors.contains("unknown mapping type\n"), exitCode == 1);
        QCOMPARE(errors.contains("frame drawn"), exitCode == 0);
    }

    // A fatal error disables the view, also where no program is around to
    // end the process: it is reported once, and nothing is drawn after it.
    void fatalErrorDisablesTheView_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("fatal");
        QTest::newRow("headset") << int(MyGLWidget::Rift) << true;
        QTest::newRow("calibration") << int(MyGLWidget::Calib) << true;
        QTest::newRow("flat window") << int(MyGLWidget::Raw) << false;
    }

    void fatalErrorDisablesTheView()
    {
        QFETCH(int, mode);
        QFETCH(bool, fatal);
        Rig rig = headsetRig({ solid(64, 48, kRed) });
        QVERIFY(!rig.view->isDisabled());
        rig.view->setRenderMode(mode);
        QSignalSpy failures(rig.view.get(), &MyGLWidget::fatalError);
        QVERIFY(failures.isValid());
        // An unknown mapping type.
        rig.set(0).setType(7);
        rig.view->renderFrame();
        QCOMPARE(failures.count(), fatal ? 1 : 0);
        QCOMPARE(rig.view->isDisabled(), fatal);
        if (!fatal) {
            // The flat window shows every picture flat.
            QVERIFY(showPictures(*rig.view, rig.inputs));
            QCOMPARE(countNear(rig.view->renderToImage(QSize(64, 48)), kRed, 2), 32 * 24);
            QCOMPARE(failures.count(), 0);
            return;
        }
        QCOMPARE(failures[0][0].value<MyGLWidget::Failure>(), MyGLWidget::UnknownMappingType);
        QCOMPARE(failures[0][1].toString(), QStringLiteral("unknown mapping type"));

        const int frames = rig.view->frameCount();
        rig.view->renderFrame();
        QVERIFY(rig.view->renderToImage(QSize(64, 48)).isNull());
        QCOMPARE(rig.view->frameCount(), frames);
        // New layers are not taken either.
        PictureInput *later = nullptr;
        rig.view->setLayers({ layerOf(solid(64, 48, kGreen), &later) });
        QCOMPARE(rig.view->layers()[0].input.data(), static_cast<VideoInput *>(rig.inputs[0]));
        QCOMPARE(failures.count(), 1);
    }

    // Draw entries: a layer with dual-stereo pairing is the right eye of the
    // layer before it, and is not drawn when that one is paired too.
    void drawEntriesFromLayers_data()
    {
        QTest::addColumn<QList<bool>>("dual");
        QTest::addColumn<int>("layout"); // of every layer
        QTest::addColumn<QList<QPoint>>("entries"); // (left layer, right layer)
        QTest::addColumn<QList<bool>>("stereo");
        QTest::newRow("one") << QList<bool> { false } << 0 << QList<QPoint> { { 0, 0 } }
                             << QList<bool> { false };
        QTest::newRow("one LR") << QList<bool> { false } << 1 << QList<QPoint> { { 0, 0 } }
                                << QList<bool> { true };
        QTest::newRow("two") << QList<bool> { false, false } << 0 << QList<QPoint> { { 0, 0 }, { 1, 1 } }
                             << QList<bool> { false, false };
        QTest::newRow("pair") << QList<bool> { false, true } << 0 << QList<QPoint> { { 0, 1 } }
                              << QList<bool> { true };
        QTest::newRow("pair and a third paired")
            << QList<bool> { false, true, true } << 0 << QList<QPoint> { { 0, 1 } } << QList<bool> { true };
        QTest::newRow("first marked") << QList<bool> { true, false } << 0
                                      << QList<QPoint> { { 0, 0 }, { 1, 1 } } << QList<bool> { false, false };
        QTest::newRow("first marked, pair")
            << QList<bool> { true, true } << 0 << QList<QPoint> { { 0, 1 } } << QList<bool> { true };
        QTest::newRow("single then pair")
            << QList<bool> { false, false, true } << 0 << QList<QPoint> { { 0, 0 }, { 1, 2 } }
            << QList<bool> { false, true };
    }

    void drawEntriesFromLayers()
    {
        QFETCH(QList<bool>, dual);
        QFETCH(int, layout);
        QFETCH(QList<QPoint>, entries);
        QFETCH(QList<bool>, stereo);
        const QColor colours[3] = { kRed, kGreen, kBlue };
        QList<QImage> pictures;
        for (int i = 0; i < dual.size(); ++i)
            pictures << solid(320, 240, colours[i]);
        Rig rig = headsetRig(pictures, {}, dual);
        for (int i = 0; i < dual.size(); ++i) {
            rig.set(i).setStereo(layout);
            smallScreen(rig, i);
            // Side by side, so that none hides another.
            rig.set(i).setParam("yaw", float(qDegreesToRadians(25.0 * (1 - i))));
        }
        rig.view->rebuildDrawEntries();

        const std::vector<DrawEntry> &built = rig.view->drawEntries();
        QCOMPARE(int(built.size()), entries.size());
        QList<int> drawn;
        for (int e = 0; e < entries.size(); ++e) {
            QCOMPARE(built[size_t(e)].leftLayer, entries[e].x());
            QCOMPARE(built[size_t(e)].rightLayer, entries[e].y());
            QCOMPARE(built[size_t(e)].stereo, stereo[e]);
            const bool pair = entries[e].x() != entries[e].y();
            for (int layer : { entries[e].x(), entries[e].y() }) {
                QCOMPARE(rig.set(layer).layerIndex(), e);
                QCOMPARE(rig.set(layer).fullFrame(), pair);
                drawn << layer;
            }
        }
        // Every layer of an entry shows somewhere in the eyes; the others
        // nowhere.
        const QImage eyes = rig.eyes();
        QVERIFY(!eyes.isNull());
        for (int i = 0; i < dual.size(); ++i)
            QVERIFY2((countNear(eyes, colours[i]) > 0) == drawn.contains(i), qPrintable(QString::number(i)));
    }

    // A dummy input shows the picture of the layer before it a second time,
    // through its own parameters; as the first layer it has textures of its
    // own and shows nothing.
    void dummyLayers()
    {
        PictureInput *picture = nullptr;
        QList<LayerSpec> specs { layerOf(TestSupport::twoColourImage(320, 240, kRed, kGreen), &picture) };
        LayerSpec dummy;
        dummy.input = QSharedPointer<VideoInput>(new VideoInputDummy);
        dummy.input->setDescriptionGroup("dummy-second");
        specs << dummy;
        std::unique_ptr<MyGLWidget> view = headsetView(specs);
        Rig rig { std::move(view), { picture } };
        VideoInput *second = rig.view->layers()[1].input.data();
        QCOMPARE(rig.view->layers()[1].texture, rig.view->layers()[0].texture);
        QVERIFY(rig.view->layers()[1].texture);
        // Left and right of the head, both flat.
        rig.set(0).setParam("yaw", float(qDegreesToRadians(25.0)));
        rig.set(0).setParam("dfov", 0.5f);
        Description &dummySet = *second->description();
        dummySet.setParam("yaw", float(qDegreesToRadians(-25.0)));
        dummySet.setParam("dfov", 0.5f);
        dummySet.setParam("screendist", 100);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        // The picture's size reaches the dummy's set through the event loop.
        QTRY_COMPARE(dummySet.width(), 320);
        rig.view->renderFrame();
        const QImage eyes = rig.eyes();
        const double side = std::tan(qDegreesToRadians(25.0));
        for (int eye = 0; eye < 2; ++eye) {
            for (double at : { -side, side }) {
                // The picture's left (red) half left of each screen's middle.
                QVERIFY(colourNear(colourAt(eyes, *rig.view, eye, std::tan(std::atan(at) - 0.05)), kRed, 8));
                QVERIFY(
                    colourNear(colourAt(eyes, *rig.view, eye, std::tan(std::atan(at) + 0.05)), kGreen, 8));
            }
        }

        // A dummy in front gets its own, empty textures.
        LayerSpec first;
        first.input = QSharedPointer<VideoInput>(new VideoInputDummy);
        first.input->setDescriptionGroup("dummy-first");
        std::unique_ptr<MyGLWidget> alone = headsetView({ first });
        QVERIFY(alone->layers()[0].texture);
        QVERIFY(alone->layers()[0].messageTexture);
        alone->renderFrame();
        alone->renderFrame();
        QCOMPARE(countNear(alone->eyeImage(), kBlack, 0),
            alone->eyeImage().width() * alone->eyeImage().height() / 4);
    }

    // An orientation sent with a picture is the layer's camera data; a
    // camera-data layer turns with it.
    void orientationWithThePicture_data()
    {
        QTest::addColumn<QVariant>("meta");
        QTest::addColumn<bool>("hasCamData");
        QTest::addColumn<double>("screenAt"); // degrees right of the head
        QTest::newRow("turned left") << orientationMeta(yawPitch(30, 0)) << true << -30.0;
        QTest::newRow("turned right, as bytes")
            << QVariant(orientationMeta(yawPitch(-20, 0)).toString().toUtf8()) << true << 20.0;
        QTest::newRow("not unit length") << QVariant(QStringLiteral(
            "{\"orientation\":{\"x\":0,\"y\":0.5176381,\"z\":0,\"w\":1.9318517}}")) // 30 degrees, length 2
                                         << true << -30.0;
        QTest::newRow("zero") << QVariant(
            QStringLiteral("{\"orientation\":{\"x\":0,\"y\":0,\"z\":0,\"w\":0}}"))
                              << false << 0.0;
        QTest::newRow("no w") << QVariant(QStringLiteral("{\"orientation\":{\"x\":0,\"y\":0.5,\"z\":0}}"))
                              << false << 0.0;
        QTest::newRow("w not a number")
            << QVariant(QStringLiteral("{\"orientation\":{\"x\":0,\"y\":0,\"z\":0,\"w\":\"1\"}}")) << false
            << 0.0;
        QTest::newRow("not JSON") << QVariant(QStringLiteral("orientation: 1 0 0 0")) << false << 0.0;
        QTest::newRow("JSON array") << QVariant(QStringLiteral("[1,2,3]")) << false << 0.0;
        QTest::newRow("a point") << QVariant(QPoint(3, 4)) << false << 0.0;
        QTest::newRow("nothing") << QVariant() << false << 0.0;
    }

    void orientationWithThePicture()
    {
        QFETCH(QVariant, meta);
        QFETCH(bool, hasCamData);
        QFETCH(double, screenAt);
        Rig rig = headsetRig({ solid(320, 240, kRed) }, { 2 });
        smallScreen(rig, 0);
        rig.inputs[0]->setMeta(meta);
        const QImage eyes = rig.eyes();
        QCOMPARE(rig.view->layers()[0].orientation.hasCameraData(), hasCamData);
        const std::optional<Span> span
            = spanThrough(eyes, *rig.view, 0, std::tan(qDegreesToRadians(screenAt)), kRed);
        QVERIFY(span);
        QVERIFY2(std::abs(span->centre() - screenAt) < 0.3, qPrintable(QString::number(span->centre())));

        // The next picture without orientation clears it.
        rig.inputs[0]->setMeta(QVariant());
        QVERIFY(rig.inputs[0]->deliver());
        QVERIFY(!rig.view->layers()[0].orientation.hasCameraData());
    }

    // A point sent with a picture is marked in it: a black square in a white
    // frame, cut off at the picture's edge.
    void markedPoint_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::newRow("(100, 50)") << QPoint(100, 50);
        QTest::newRow("(0, 0): no mark") << QPoint(0, 0);
        QTest::newRow("corner") << QPoint(1, 1);
        QTest::newRow("far edge") << QPoint(318, 238);
    }

    void markedPoint()
    {
        QFETCH(QPoint, point);
        const QColor grey(120, 120, 120);
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(solid(320, 240, grey), &input) });
        view->setRenderMode(MyGLWidget::Raw);
        input->setMeta(point);
        QVERIFY(showPictures(*view, { input }));
        // Pixel for pixel in a window of the picture's size.
        const QImage shown = view->renderToImage(QSize(320, 240));
        const QPoint p = point;
        if (p.isNull()) {
            QCOMPARE(countNear(shown, grey, 2), 160 * 120);
            return;
        }
        const auto at = [&](int dx, int dy) {
            const QPoint q = p + QPoint(dx, dy);
            return QRect(0, 0, 320, 240).contains(q) ? std::optional<QColor>(shown.pixelColor(q))
                                                     : std::nullopt;
        };
        for (const QPoint d : { QPoint(0, 0), QPoint(-3, -3), QPoint(2, 2), QPoint(-3, 2) }) {
            if (const auto c = at(d.x(), d.y()))
                QVERIFY2(colourNear(*c, kBlack, 2), qPrintable(describe(*c)));
        }
        for (const QPoint d : { QPoint(-6, 0), QPoint(5, 0), QPoint(0, -6), QPoint(0, 5) }) {
            if (const auto c = at(d.x(), d.y()))
                QVERIFY2(colourNear(*c, Qt::white, 2), qPrintable(describe(*c)));
        }
        for (const QPoint d : { QPoint(-10, 0), QPoint(10, 0), QPoint(0, 10) }) {
            if (const auto c = at(d.x(), d.y()))
                QVERIFY2(colourNear(*c, grey, 2), qPrintable(describe(*c)));
        }
    }

    // An input's status picture is drawn over the layers until the input
    // delivers pictures again.
    void statusPictures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("isError");
        QTest::newRow("window, status") << int(MyGLWidget::Raw) << false;
        QTest::newRow("window, error") << int(MyGLWidget::Raw) << true;
        QTest::newRow("headset, error") << int(MyGLWidget::Rift) << true;
    }

    void statusPictures()
    {
        QFETCH(int, mode);
        QFETCH(bool, isError);
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(solid(800, 600, kBlue), &input) });
        view->setRenderMode(mode);
        QVERIFY(showPictures(*view, { input }));
        // Like an input, say it again: the first picture only makes the view
        // allocate the message's buffer.
        for (int i = 0; i < 2; ++i) {
            QVERIFY(input->deliverMessage("cam not available", isError));
            view->renderFrame();
        }
        const auto picture = [&] {
            return mode == MyGLWidget::Raw ? view->renderToImage(QSize(800, 600)) : view->eyeImage();
        };
        QImage shown = picture();
        const QColor text = isError ? QColor(255, 0, 0) : QColor(0, 255, 0);
        // The message's dark background at 95 % over the blue picture, and
        // its text.
        const QColor background(int(16 * 0.95 + kBlue.red() * 0.05), int(16 * 0.95 + kBlue.green() * 0.05),
            int(16 * 0.95 + kBlue.blue() * 0.05));
        QVERIFY2(countNear(shown, background, 6) > 1000,
            qPrintable(QString::number(countNear(shown, background, 6))));
        QVERIFY(countNear(shown,
                    QColor(int(text.red() * 0.95 + kBlue.red() * 0.05),
                        int(text.green() * 0.95 + kBlue.green() * 0.05), int(kBlue.blue() * 0.05)),
                    30)
            > 20);
        if (mode == MyGLWidget::Raw) {
            // 640 x 160, centred on the window.
            QVERIFY(colourNear(shown.pixelColor(95, 300), background, 6));
            QVERIFY(colourNear(shown.pixelColor(75, 300), kBlue, 6));
            QVERIFY(colourNear(shown.pixelColor(400, 215), kBlue, 6));
        }
        QVERIFY(view->layers()[0].showsMessage.value.load());

        QVERIFY(input->deliver());
        view->renderFrame();
        shown = picture();
        QVERIFY(!view->layers()[0].showsMessage.value.load());
        QCOMPARE(countNear(shown, background, 6), 0);
    }

    // A changed input makes the view read its byte order and layout again.
    void inputAnnouncesAChange()
    {
        const QImage rgba = redInRgbaOrder();
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(rgba, &input) });
        view->setRenderMode(MyGLWidget::Raw);
        QVERIFY(showPictures(*view, { input }));
        QVERIFY(colourNear(view->renderToImage(QSize(8, 8)).pixelColor(4, 4), QColor(20, 30, 230), 2));
        QVERIFY(!view->drawEntries()[0].stereo);

        input->setRgbaOrder(true);
        input->description()->setStereo(1);
        QVERIFY(input->announceChange());
        QTRY_VERIFY(view->drawEntries()[0].stereo);
        QVERIFY(showPictures(*view, { input }));
        QVERIFY(colourNear(view->renderToImage(QSize(8, 8)).pixelColor(4, 4), QColor(230, 30, 20), 2));
    }

    // An input whose byte order changes from one picture to the next (a
    // slideshow going from a video to a still) shows each picture in its own
    // order, without waiting for the announcement of the change.
    void byteOrderTravelsWithThePicture()
    {
        const QImage rgba = redInRgbaOrder();
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = headsetView({ layerOf(rgba, &input) });
        view->setRenderMode(MyGLWidget::Raw);
        QVERIFY(showPictures(*view, { input }));
        QVERIFY(colourNear(view->renderToImage(QSize(8, 8)).pixelColor(4, 4), QColor(20, 30, 230), 2));
        // No announcement: the next picture alone says it is R, G, B, A.
        input->setRgbaOrder(true);
        QVERIFY(showPictures(*view, { input }));
        QVERIFY(colourNear(view->renderToImage(QSize(8, 8)).pixelColor(4, 4), QColor(230, 30, 20), 2));
    }

    // A layer on the headset shows the head as it was `delay` seconds
    // before, to the frame; with a scripted head turning left at 60 degrees
    // a second the picture lags to the right.
    void delayedHead_data()
    {
        QTest::addColumn<double>("delay");
        QTest::addColumn<int>("framesBack"); // at 64 frames a second
        QTest::newRow("no delay") << 0.0 << 0;
        QTest::newRow("0.1 s") << 0.1 << 7;
        QTest::newRow("0.24 s") << 0.24 << 16;
    }

    void delayedHead()
    {
        QFETCH(double, delay);
        QFETCH(int, framesBack);
        Rig rig = headsetRig({ solid(320, 240, kRed) }, { 1 });
        smallScreen(rig, 0);
        rig.set(0).setDelay(float(delay));
        QString error;
        std::optional<PoseScript> script
            = PoseScript::parse("0 0 0 0 1\n1 0 0.5 0 0.8660254\n", "turn", &error); // 60 degrees in 1 s
        QVERIFY2(script, qPrintable(error));
        Hmd *hmd = rig.view->hmd();
        double clock = 5000.0;
        hmd->setClock([&clock] { return clock; });
        hmd->setPoseScript(script);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        for (int frame = 0; frame < 40; ++frame) {
            clock += 1.0 / 64;
            QVERIFY(rig.inputs[0]->deliver());
            rig.view->renderFrame();
        }
        const QImage eyes = rig.view->eyeImage();
        const double expected = 60.0 * framesBack / 64;
        for (int eye = 0; eye < 2; ++eye) {
            const std::optional<Span> span
                = spanThrough(eyes, *rig.view, eye, std::tan(qDegreesToRadians(expected)), kRed);
            QVERIFY(span);
            QVERIFY2(std::abs(span->centre() - expected) < 0.3,
                qPrintable(
                    QStringLiteral("eye %1 at %2, expected %3").arg(eye).arg(span->centre()).arg(expected)));
        }
    }

    // A fixed layer stays where its own angles put it while the head turns.
    void fixedLayerStaysPut_data()
    {
        QTest::addColumn<double>("headYaw");
        QTest::addColumn<double>("headPitch");
        QTest::addColumn<double>("ownYaw");
        QTest::addColumn<double>("right"); // degrees right of the head
        QTest::addColumn<double>("up"); // degrees above the head's horizon
        QTest::newRow("ahead") << 0.0 << 0.0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("head left") << 25.0 << 0.0 << 0.0 << 25.0 << 0.0;
        QTest::newRow("head right") << -18.0 << 0.0 << 0.0 << -18.0 << 0.0;
        QTest::newRow("head down") << 0.0 << -10.0 << 0.0 << 0.0 << 10.0;
        QTest::newRow("screen left") << 0.0 << 0.0 << 12.0 << -12.0 << 0.0;
        QTest::newRow("both left") << 20.0 << 0.0 << 20.0 << 0.0 << 0.0;
    }

    void fixedLayerStaysPut()
    {
        QFETCH(double, headYaw);
        QFETCH(double, headPitch);
        QFETCH(double, ownYaw);
        QFETCH(double, right);
        QFETCH(double, up);
        Rig rig = headsetRig({ solid(320, 240, kRed) }, { 0 });
        smallScreen(rig, 0);
        rig.set(0).setParam("yaw", float(qDegreesToRadians(ownYaw)));
        QVERIFY(showPictures(*rig.view, rig.inputs));
        rig.view->hmd()->setYawPitch(float(qDegreesToRadians(headYaw)), float(qDegreesToRadians(headPitch)));
        // No new picture needed: a fixed layer follows its angles at once.
        rig.view->renderFrame();
        const QImage eyes = rig.view->eyeImage();
        const int eye = 0;
        const QMatrix4x4 p = rig.view->eyeProjection(eye);
        const int y = eyes.height() - 1
            - int((p(1, 1) * std::tan(qDegreesToRadians(up)) - p(1, 2) + 1) / 2 * eyes.height());
        const int x = columnOf(*rig.view, eye, std::tan(qDegreesToRadians(right)));
        const auto run = runOn(eyes, *rig.view, eye, y, x, kRed);
        QVERIFY2(run, qPrintable(describe(eyes.pixelColor(x, y))));
        const double across = (columnAngleDeg(*rig.view, eye, run->first - 0.5)
                                  + columnAngleDeg(*rig.view, eye, run->second + 0.5))
            / 2;
        QVERIFY2(std::abs(across - right) < 0.5, qPrintable(QString::number(across)));
        const std::optional<Span> vertical = verticalSpanThrough(
            eyes, *rig.view, eye, std::tan(qDegreesToRadians(right)), std::tan(qDegreesToRadians(up)), kRed);
        QVERIFY(vertical);
        QVERIFY2(std::abs(vertical->centre() - up) < 0.5, qPrintable(QString::number(vertical->centre())));
    }

    // With tracking off the headset's picture freezes, while the layers'
    // orientations keep following the head.
    void trackingOffFreezesTheEyes()
    {
        Rig rig = headsetRig({ solid(320, 240, kRed) }, { 0 });
        smallScreen(rig, 0);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        const QImage before = rig.view->eyeImage();
        rig.view->setTracking(false);
        rig.view->hmd()->setYawPitch(float(qDegreesToRadians(30.0)), 0);
        rig.view->renderFrame();
        QCOMPARE(rig.view->eyeImage(), before);
        QVERIFY(std::abs(rig.view->headYaw() - float(qDegreesToRadians(30.0))) < 1e-3f);
        rig.view->setTracking(true);
        rig.view->renderFrame();
        QVERIFY(rig.view->eyeImage() != before);
    }

    // Dragging with the left button turns the simulated head; moving the
    // mouse without the button does not.
    void mouseLookTurnsTheSimulatedHead()
    {
        Rig rig = headsetRig({ solid(320, 240, kRed) }, { 0 });
        QVERIFY(rig.view->hmd()->isSimulated());
        rig.view->renderFrame();
        const float before = rig.view->headYaw();
        QTest::mouseMove(rig.view.get(), QPoint(100, 100));
        QTest::mouseMove(rig.view.get(), QPoint(160, 100));
        rig.view->renderFrame();
        QCOMPARE(rig.view->headYaw(), before);

        QTest::mousePress(rig.view.get(), Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent drag(QEvent::MouseMove, QPointF(160, 100), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(rig.view.get(), &drag);
        QTest::mouseRelease(rig.view.get(), Qt::LeftButton, {}, QPoint(160, 100));
        rig.view->renderFrame();
        QVERIFY2(std::abs(rig.view->headYaw() - before) > 0.1f, "a 60-pixel drag turns the head");
    }

    // The latency tester's layer flashes the eye images white and black;
    // each flash its camera sees flips the colour.
    void latencyTesterFlashes()
    {
        Rig rig = headsetRig({ solid(64, 64, QColor(0, 0, 0)) }, { 4 });
        rig.set(0).setParam("dfov", 0.1f);
        // A clock that stands still: no flip for lack of flashes.
        rig.view->hmd()->setClock([] { return 7000.0; });
        QVERIFY(showPictures(*rig.view, rig.inputs));
        QVERIFY(showPictures(*rig.view, rig.inputs));
        const auto background = [&] { return rig.view->eyeImage().pixelColor(5, 5); };
        const QColor before = background();
        QVERIFY(before == QColor(Qt::white) || before == QColor(Qt::black));
        const QColor other = before == QColor(Qt::white) ? QColor(Qt::black) : QColor(Qt::white);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        QCOMPARE(background(), before);
        // The camera sees the flash: the colour flips, once.
        rig.inputs[0]->setPicture(solid(64, 64, QColor(255, 255, 255)));
        QVERIFY(showPictures(*rig.view, rig.inputs));
        QCOMPARE(background(), other);
        QVERIFY(showPictures(*rig.view, rig.inputs));
        QCOMPARE(background(), other);
    }

    // Parameters move by 1/60 of their rate per painted frame, only on the
    // selected layer.
    void heldKeysAdvancePerFrame()
    {
        Rig rig = headsetRig({ solid(64, 64, kRed), solid(64, 64, kGreen) });
        QVERIFY(showPictures(*rig.view, rig.inputs));
        rig.view->setCurrentLayerIndex(1);
        QCOMPARE(rig.view->currentLayer(), &rig.view->layers()[1]);
        QCOMPARE(rig.view->currentDrawEntryIndex(), 1);
        for (int i = 0; i < 2; ++i) {
            rig.set(i).setParam("alpha", 0.0f);
            rig.set(i).keyPressed(Qt::Key_9, Qt::NoModifier, Description::GroupBlend);
        }
        Description expected(rig.set(1));
        for (int frame = 0; frame < 60; ++frame) {
            rig.view->renderFrame();
            expected.advance(1.0f / 60);
        }
        QVERIFY(rig.set(1).param("alpha") > 0.2f);
        QCOMPARE(rig.set(1).param("alpha"), expected.param("alpha"));
        QCOMPARE(rig.set(0).param("alpha"), 0.0f);
    }

    // The mouse pointer picture: a white disc whose alpha is the grey of an
    // antialiased disc on black.
    void dotTexture()
    {
        std::unique_ptr<MyGLWidget> view = headsetView({});
        view->renderFrame();
        QVERIFY(view->dotTexture() != 0);
        view->makeCurrent();
        auto *gl = QOpenGLContext::currentContext()->versionFunctions<QOpenGLFunctions_4_0_Core>();
        QVector<quint32> pixels(32 * 32);
        gl->glBindTexture(view->textureTarget(), view->dotTexture());
        gl->glGetTexImage(view->textureTarget(), 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        gl->glBindTexture(view->textureTarget(), 0);
        const auto at = [&](int x, int y) { return QColor::fromRgba(pixels[y * 32 + x]); };
        QCOMPARE(at(16, 16), QColor(255, 255, 255, 128));
        QCOMPARE(at(0, 0).alpha(), 0);
        QCOMPARE(at(31, 31).alpha(), 0);
        for (int x = 0; x < 32; ++x)
            QCOMPARE(at(x, 16).red(), 255);
        // Antialiased: a soft edge on the middle row.
        QVERIFY(at(0, 16).alpha() > 0 && at(0, 16).alpha() < 128);
    }

    // The shader programs are built from their resources with the sampler
    // lines for the view's texture kind; a broken one reports where.
    void shaderPrograms()
    {
        std::unique_ptr<MyGLWidget> view = headsetView({});
        view->renderFrame();
        view->makeCurrent();
        ShaderPrograms programs;
        QString log;
        QVERIFY2(programs.build(true, &log), qPrintable(log));
        for (int p = 0; p < ShaderPrograms::Count; ++p)
            QVERIFY(programs.program(ShaderPrograms::Program(p))->isLinked());
        const QByteArray difference = programs.fragmentSource(ShaderPrograms::Difference, true);
        QVERIFY(difference.startsWith("#version 400\nuniform sampler2DRect qt_Texture0;\n"
                                      "uniform sampler2DRect qt_Texture1;\nin vec2 qt_TexCoord0;\n"
                                      "layout(location=0) out vec4 colorOut;\n"));
        QVERIFY(programs.fragmentSource(ShaderPrograms::HighRes, true)
                    .contains("uniform sampler2D qt_Texture0;\n"));
        QVERIFY(programs.fragmentSource(ShaderPrograms::Basic, false)
                    .contains("uniform sampler2D qt_Texture0;\n"));

        ShaderPrograms broken([](const QString &path) {
            QByteArray source = ShaderPrograms::resourceSource(path);
            if (path.endsWith("ShaderChromaKey.frag"))
                source.replace("float k =", "floot k =");
            return source;
        });
        QVERIFY(!broken.build(true, &log));
        QVERIFY2(log.startsWith(":/rsc/ShaderChromaKey.frag: ") && log.contains("error"), qPrintable(log));
        QVERIFY(broken.program(ShaderPrograms::Basic));
        QVERIFY(!broken.program(ShaderPrograms::ChromaKey));
    }

    // The preview of one input: flat, opaque, not keyed, started by the view.
    void previewView()
    {
        auto *input = new PictureInput(solid(320, 240, kGreen));
        input->description()->setAlphaType(1);
        input->description()->setParam("alpha", 0.3f);
        MyGLWidget view { QSharedPointer<VideoInput>(input) };
        // Nothing happens before start().
        QVERIFY(view.isDisabled());
        QVERIFY(view.layers().empty());
        QCOMPARE(input->layerIndex.load(), 0);
        view.start();
        QVERIFY(!view.isDisabled());
        QCOMPARE(int(view.layers().size()), 1);
        QCOMPARE(view.renderMode(), int(MyGLWidget::Raw));
        QVERIFY(!view.hmd());
        QCOMPARE(input->layerIndex.load(), -1);
        QCOMPARE(input->description()->alphaType(), 0);
        QCOMPARE(input->description()->param("alpha"), 1.0f);
        QVERIFY(showPictures(view, { input }));
        const QImage shown = view.renderToImage(QSize(320, 240));
        QCOMPARE(countNear(shown, kGreen, 2), 160 * 120);
        view.setRenderMode(MyGLWidget::Rift);
        QCOMPARE(view.renderMode(), int(MyGLWidget::Raw));
    }

    // Layers are replaced and the view is destroyed while every input keeps
    // producing on its thread: no picture is lost into a layer that went,
    // nothing waits forever, and the old inputs end with their layers.
    void replacedWhileProducing()
    {
        Rig rig = headsetRig({ solid(640, 360, kRed), solid(320, 240, kGreen) }, { 1, 2 });
        for (PictureInput *input : rig.inputs) {
            input->setMeta(orientationMeta(yawPitch(10, 0)));
            input->setContinuous(true);
        }
        QList<QWeakPointer<VideoInput>> old;
        for (const Layer &layer : rig.view->layers())
            old << layer.input.toWeakRef();
        for (int frame = 0; frame < 20; ++frame)
            rig.view->renderFrame();
        for (PictureInput *input : rig.inputs)
            QVERIFY(input->taken() > 0);

        QList<PictureInput *> fresh;
        QList<LayerSpec> specs;
        for (const QColor &c : { kBlue, kGreen, kRed }) {
            PictureInput *input = nullptr;
            specs << layerOf(solid(200, 100, c), &input, 1);
            input->setContinuous(true);
            fresh << input;
        }
        rig.view->setLayers(specs);
        specs.clear(); // the view holds its inputs alone
        for (const QWeakPointer<VideoInput> &input : old)
            QVERIFY(!input.toStrongRef());
        QCOMPARE(int(rig.view->layers().size()), 3);
        for (int frame = 0; frame < 20; ++frame)
            rig.view->renderFrame();
        for (PictureInput *input : fresh)
            QTRY_VERIFY(input->taken() > 0);

        QList<QWeakPointer<VideoInput>> last;
        for (const Layer &layer : rig.view->layers())
            last << layer.input.toWeakRef();
        rig.view.reset();
        for (const QWeakPointer<VideoInput> &input : last)
            QVERIFY(!input.toStrongRef());
    }
};

TESSERINE_TEST_MAIN(TestMyGLWidget)
#include "tst_myglwidget.moc"
