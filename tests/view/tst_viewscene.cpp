// test-labels: gl
// The headset view inside an FBX scene: layers on the scene's screens with
// their aspect kept, the scene's background and camera, screens that are
// hidden or missing.
#include "scene/builtinscenes.h"
#include "scene/fbxscene.h"
#include "tests/scene/scenefixtures.h"
#include "tests/view/viewtestkit.h"

#include <QTemporaryDir>

using namespace ViewTestKit;
using namespace SceneFixtures;

namespace {

const QColor kBackground(40, 80, 160);
const QColor kMarker(240, 200, 20);

// Image row of the direction with vertical tangent `ty` (upwards) in `eye`.
int rowOf(const MyGLWidget &view, int eye, double ty, int imageHeight)
{
    const QRect vp = view.eyeViewport(eye);
    const QMatrix4x4 p = view.eyeProjection(eye);
    const double ndc = p(1, 1) * ty - p(1, 2);
    const double glY = (ndc + 1.0) / 2.0 * vp.height() + vp.y();
    return imageHeight - 1 - int(std::floor(glY));
}

struct SceneOptions {
    bool camera = false; // a camera node turned to look along -x
    bool hiddenScreenFirst = false; // a hidden screen before the real one
};

// A screen of aspect 1.778, 1 high, 2 in front of the viewer; a marker
// wall with its own texture 2 to the viewer's left, facing it; the
// background colour node.
QString writeScene(const QString &folder, const SceneOptions &options)
{
    FbxAsciiWriter writer;
    writer.add(empty(QStringLiteral("sky_TSR_BG40d80d160")));
    if (options.hiddenScreenFirst) {
        FbxNodeSpec hidden = quad(QStringLiteral("TSR_LAYER_hidden_aspect1d0"), 0.5f, 0.5f);
        hidden.translation = QVector3D(0, 0, -1);
        hidden.visibility = FbxNodeSpec::Visibility::HiddenByVisibility;
        writer.add(hidden);
    }
    FbxNodeSpec screen = quad(QStringLiteral("TSR_LAYER_aspect1d778"), 1.778f, 1.0f);
    screen.translation = QVector3D(0, 0, -2);
    writer.add(screen);
    FbxNodeSpec marker = quad(QStringLiteral("marker"), 2.0f, 2.0f);
    marker.translation = QVector3D(-2, 0, 0);
    marker.rotation = QVector3D(0, 90, 0); // faces +x, the viewer
    marker.embeddedPicture = png(filled(kMarker));
    writer.add(marker);
    if (options.camera) {
        FbxNodeSpec camera = empty(QStringLiteral("TSR_CAM"));
        camera.rotation = QVector3D(0, 90, 0);
        writer.add(camera);
    }
    const QString path = folder + QStringLiteral("/room.fbx");
    return writer.save(path) ? path : QString();
}

struct SceneRig {
    std::unique_ptr<MyGLWidget> view;
    QList<PictureInput *> inputs;
};

SceneRig sceneRig(const QString &scenePath, const QList<QImage> &pictures, float scale = 1.0f)
{
    SceneRig rig;
    QList<LayerSpec> layers;
    for (const QImage &picture : pictures) {
        PictureInput *input = nullptr;
        layers << layerOf(picture, &input);
        rig.inputs << input;
    }
    ViewConfig config = testViewConfig(layers);
    config.scene = new FBXScene(scenePath, scale);
    config.native = true;
    rig.view = startedView(config);
    return rig;
}

QColor pixelAt(const QImage &image, const MyGLWidget &view, double tx, double ty)
{
    return image.pixelColor(columnOf(view, 0, tx), rowOf(view, 0, ty, image.height()));
}

} // namespace

class TestViewScene : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pictureKeepsItsAspect_data();
    void pictureKeepsItsAspect();
    void cameraMovesTheViewer();
    void hiddenScreenGetsNoIndex();
    void surplusLayersAreProjectedFreely();
    void builtInScenes_data();
    void builtInScenes();

private:
    QTemporaryDir m_dir;
};

void TestViewScene::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestViewScene::pictureKeepsItsAspect_data()
{
    // Tangents seen from the viewer: the screen spans ±0.4445 across and
    // ±0.25 up and down (0.889 × 0.5 at distance 2).
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QPointF>("bar");
    QTest::addColumn<QPointF>("picture");
    QTest::addColumn<bool>("yuv"); // handed over as YUV 4:2:0

    for (bool yuv : { false, true }) {
        const char *kind = yuv ? "YUV" : "RGBA";
        // 2.35 fills the width: picture up to ±0.189, bars above and below.
        QTest::addRow("2.35 letterboxed, %s", kind)
            << QSize(470, 200) << QPointF(0.0, 0.22) << QPointF(0.4, 0.0) << yuv;
        // 1.333 fills the height: picture across ±0.333, bars at the sides.
        QTest::addRow("1.333 pillarboxed, %s", kind)
            << QSize(400, 300) << QPointF(0.39, 0.0) << QPointF(0.0, 0.22) << yuv;
    }
}

void TestViewScene::pictureKeepsItsAspect()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QPointF, bar);
    QFETCH(QPointF, picture);
    QFETCH(bool, yuv);
    const QString path = writeScene(m_dir.path(), {});
    QVERIFY(!path.isEmpty());
    if (yuv)
        PictureInput::yuvByDefault = YuvFormat {};
    SceneRig rig = sceneRig(path, { solid(pictureSize.width(), pictureSize.height(), kRed) });
    PictureInput::yuvByDefault.reset();
    QVERIFY(showPictures(*rig.view, rig.inputs));
    QCOMPARE(rig.view->layers()[0].texture->samples() != StreamingTexture::Samples::Rgba32, yuv);
    QVERIFY(rig.view->scene()->hasLayerScreen(0));
    QVERIFY(rig.view->drawEntries().at(0).onScreen);
    const QImage eyes = rig.view->eyeImage();
    QVERIFY(!eyes.isNull());

    const auto expect = [&](QPointF at, QColor colour, const char *what) {
        const QColor seen = pixelAt(eyes, *rig.view, at.x(), at.y());
        QVERIFY2(TestSupport::colourNear(seen, colour, 40),
            qPrintable(QStringLiteral("%1 at (%2, %3): %4")
                           .arg(QLatin1String(what))
                           .arg(at.x())
                           .arg(at.y())
                           .arg(seen.name())));
    };
    expect(QPointF(0, 0), kRed, "picture");
    expect(picture, kRed, "picture");
    expect(bar, kBlack, "bar");
    expect(QPointF(0.0, 0.35), kBackground, "background above the screen");
    expect(QPointF(0.6, 0.0), kBackground, "background beside the screen");
}

void TestViewScene::cameraMovesTheViewer()
{
    QTemporaryDir dir;
    const QString path = writeScene(dir.path(), { true, false });
    SceneRig rig = sceneRig(path, { solid(178, 100, kRed) });
    QVERIFY(showPictures(*rig.view, rig.inputs));
    const QImage eyes = rig.view->eyeImage();
    // Turned to the left: the marker wall ahead, the screen out of sight.
    QVERIFY2(TestSupport::colourNear(pixelAt(eyes, *rig.view, 0, 0), kMarker, 40),
        qPrintable(pixelAt(eyes, *rig.view, 0, 0).name()));
    QCOMPARE(TestSupport::countNear(eyes, kRed, 40), 0);
}

void TestViewScene::hiddenScreenGetsNoIndex()
{
    QTemporaryDir dir;
    const QString path = writeScene(dir.path(), { false, true });
    SceneRig rig = sceneRig(path, { solid(178, 100, kRed) });
    QVERIFY(showPictures(*rig.view, rig.inputs));
    QVERIFY(rig.view->scene()->hasLayerScreen(0));
    QVERIFY(!rig.view->scene()->hasLayerScreen(1));
    const QImage eyes = rig.view->eyeImage();
    // The visible screen shows the first layer (had the hidden one taken
    // index 0, this screen would wait for a second layer and stay dark).
    QVERIFY2(TestSupport::colourNear(pixelAt(eyes, *rig.view, 0.4, 0.2), kRed, 40),
        qPrintable(pixelAt(eyes, *rig.view, 0.4, 0.2).name()));
}

void TestViewScene::surplusLayersAreProjectedFreely()
{
    const QString path = writeScene(m_dir.path(), {});
    SceneRig rig = sceneRig(path, { solid(178, 100, kRed), solid(178, 100, kGreen) });
    QVERIFY(showPictures(*rig.view, rig.inputs));
    const std::vector<DrawEntry> &entries = rig.view->drawEntries();
    QCOMPARE(int(entries.size()), 2);
    QVERIFY(entries[0].onScreen);
    QVERIFY(!entries[1].onScreen);
    // The second layer is drawn in front of the viewer on its own (it may
    // well cover the screen).
    QVERIFY(TestSupport::countNear(rig.view->eyeImage(), kGreen, 40) > 0);
}

void TestViewScene::builtInScenes_data()
{
    QTest::addColumn<QString>("key");
    for (const BuiltinScenes::Entry &entry : BuiltinScenes::entries())
        QTest::newRow(entry.key) << QString::fromLatin1(entry.key);
}

void TestViewScene::builtInScenes()
{
    QFETCH(QString, key);
    const BuiltinScenes::Entry *entry = BuiltinScenes::byKey(key);
    QVERIFY(entry);
    const QString path
        = BuiltinScenes::resolve(QCoreApplication::applicationDirPath(), QLatin1String(entry->file));
    QVERIFY2(path.startsWith(QLatin1String(":/")), qPrintable(path)); // no replacement next to the tests
    SceneRig rig = sceneRig(path, { solid(320, 180, kRed) }, entry->scale);
    QVERIFY(showPictures(*rig.view, rig.inputs));
    QVERIFY(rig.view->drawEntries().at(0).onScreen);
    QVERIFY(rig.view->scene()->backgroundColor().isValid());
    const QImage eyes = rig.view->eyeImage();
    // Seen from the scene's camera, the screen is straight ahead, showing the
    // first layer; around it is the scene, not the bare background.
    const QColor centre = pixelAt(eyes, *rig.view, 0, 0);
    QVERIFY2(TestSupport::colourNear(centre, kRed, 40), qPrintable(centre.name()));
    const int sceneColoured = eyes.width() * eyes.height() - TestSupport::countNear(eyes, kRed, 40)
        - TestSupport::countNear(eyes, rig.view->scene()->backgroundColor(), 3);
    QVERIFY(sceneColoured > eyes.width() * eyes.height() / 10);
}

TESSERINE_TEST_MAIN(TestViewScene)
#include "tst_viewscene.moc"
