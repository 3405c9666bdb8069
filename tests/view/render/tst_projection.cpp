// test-labels: gl threads slow
#include "tests/view/viewtestkit.h"

#include <QOpenGLContext>

using namespace ViewTestKit;
using TestSupport::colourNear;

namespace {

enum Mapping { Flat = 0, Equidistant = 1, Stereographic = 2, Equirectangular = 3, Cylindrical = 4 };

// Parameters that give each mapping a 60 degree wide picture (the flat
// screen's width follows from its diagonal and aspect).
void setSixtyDegrees(Description &set, int mapping)
{
    set.setType(mapping);
    switch (mapping) {
    case Flat: set.setParam("dfov", 1.2f); break;
    case Equidistant: set.setParam("hequir", 3.0f); break;
    case Stereographic: set.setParam("hstereor", 3.7320508f); break;
    case Equirectangular:
        set.setParam("equirectlong", float(M_PI / 3));
        set.setParam("equirectlat", float(M_PI / 3));
        break;
    case Cylindrical: set.setParam("cylindriclat", float(M_PI / 3)); break;
    }
}

QSize pictureSize(int layout)
{
    // Each eye's part is 480 x 360 (4:3) in every layout; "sq" layouts
    // squeeze both eyes into one 4:3 picture.
    switch (layout) {
    case 1:
    case 2: return QSize(960, 360);
    case 5:
    case 6: return QSize(480, 720);
    default: return QSize(480, 360);
    }
}

} // namespace

class TestProjection : public QObject {
    Q_OBJECT

    std::unique_ptr<MyGLWidget> m_view;
    PictureInput *m_input = nullptr;

    // Gives the single layer a new picture, layout and parameters (the rest
    // at their defaults) and hands the picture to the view.
    bool setUpLayer(const QImage &picture, int layout, const std::function<void(Description &)> &setUp)
    {
        Description &set = *m_input->description();
        set.resetToDefaults();
        set.setStereo(layout);
        m_input->setPicture(picture);
        setUp(set);
        // A new layout reaches the draw entries the way inputs announce it.
        m_input->announceChange();
        QCoreApplication::processEvents();
        return showPictures(*m_view, { m_input });
    }

    // The same, then one headset frame.
    QImage headsetFrame(const QImage &picture, int layout, const std::function<void(Description &)> &setUp)
    {
        if (!setUpLayer(picture, layout, setUp))
            return QImage();
        m_view->renderFrame();
        return m_view->eyeImage();
    }

private slots:
    void initTestCase()
    {
        m_view = headsetView({ layerOf(solid(64, 64, kRed), &m_input) });
        QVERIFY(!m_view->isDisabled());
        m_view->renderFrame();
        QVERIFY(!m_view->eyeTargetSize().isEmpty());
        // The pictures take the path this run is for.
        QVERIFY(showPictures(*m_view, { m_input }));
        const bool yuv = m_view->layers()[0].texture->samples() == StreamingTexture::Samples::Yuv8;
        QCOMPARE(yuv, PictureInput::yuvByDefault.has_value());
    }

    void cleanupTestCase() { m_view.reset(); }

    void init()
    {
        m_view->setRenderMode(MyGLWidget::Rift);
        m_view->setStereoPreview(MyGLWidget::PreviewOff);
        m_view->hmd()->setYawPitch(0, 0);
    }

    // The picture of every mapping spans the horizontal angle its set gives,
    // centred straight ahead, and each eye sees its own part of a stereo
    // picture.
    void pictureSpansItsFieldOfView_data()
    {
        QTest::addColumn<int>("mapping");
        QTest::addColumn<int>("layout");
        const char *mappings[] = { "flat", "equidistant", "stereographic", "equirectangular", "cylindrical" };
        const struct {
            int layout;
            const char *name;
        } layouts[] = { { 0, "mono" }, { 1, "LR" }, { 2, "RL" }, { 3, "LR sq" }, { 5, "TB" }, { 6, "BT" },
            { 8, "BT sq" } };
        for (int m = 0; m < 5; ++m) {
            for (const auto &l : layouts)
                QTest::addRow("%s %s", mappings[m], l.name) << m << l.layout;
        }
    }

    void pictureSpansItsFieldOfView()
    {
        QFETCH(int, mapping);
        QFETCH(int, layout);
        const QImage picture = stereoPicture(layout, pictureSize(layout), kRed, kGreen);
        const QImage eyes
            = headsetFrame(picture, layout, [&](Description &set) { setSixtyDegrees(set, mapping); });
        QVERIFY(!eyes.isNull());
        // The flat screen's width follows from the picture's aspect, known
        // once the picture arrived.
        const double expected = qRadiansToDegrees(m_input->description()->horizontalFov());
        QVERIFY(std::abs(expected - 60) < 6);
        const QColor wanted[2] = { kRed, layout == 0 ? kRed : kGreen };
        for (int eye = 0; eye < 2; ++eye) {
            const std::optional<Span> span = spanThrough(eyes, *m_view, eye, 0.0, wanted[eye]);
            QVERIFY2(span,
                qPrintable(QStringLiteral("eye %1 shows %2 straight ahead")
                               .arg(eye)
                               .arg(describe(colourAt(eyes, *m_view, eye, 0.0)))));
            QVERIFY2(std::abs(span->width() - expected) < 0.6,
                qPrintable(QStringLiteral("eye %1 spans %2 degrees, expected %3")
                               .arg(eye)
                               .arg(span->width())
                               .arg(expected)));
            QVERIFY2(std::abs(span->centre()) < 0.4,
                qPrintable(QStringLiteral("eye %1 centred at %2 degrees").arg(eye).arg(span->centre())));
        }
    }

    // The calibration window shows the left eye's picture: a flat screen
    // fills 70 % of its width, a panorama looks up rays of a window whose
    // half angle is 0.65 of the picture's (at most 72.5 degrees).
    void calibrationWindow_data()
    {
        QTest::addColumn<int>("mapping");
        QTest::addColumn<int>("layout");
        const char *mappings[] = { "flat", "equidistant", "stereographic", "equirectangular", "cylindrical" };
        for (int m = 0; m < 5; ++m) {
            QTest::addRow("%s mono", mappings[m]) << m << 0;
            QTest::addRow("%s TB", mappings[m]) << m << 5;
        }
    }

    void calibrationWindow()
    {
        QFETCH(int, mapping);
        QFETCH(int, layout);
        m_view->setRenderMode(MyGLWidget::Calib);
        QVERIFY(setUpLayer(stereoPicture(layout, pictureSize(layout), kRed, kGreen), layout,
            [&](Description &set) { setSixtyDegrees(set, mapping); }));
        const Description &set = *m_input->description();
        const QSize size(800, 600);
        const QImage window = m_view->renderToImage(size);
        QCOMPARE(window.size(), size);

        const double h = set.horizontalFov();
        double expectedWidth;
        if (mapping == Flat) {
            expectedWidth = 0.7 * size.width();
        } else {
            const double fov = std::min(0.65 * h, 1.2653637);
            expectedWidth = std::tan(h / 2) / std::tan(fov) * size.width();
        }
        const int y = size.height() / 2;
        int first = -1;
        int last = -1;
        for (int x = 0; x < size.width(); ++x) {
            if (colourNear(window.pixelColor(x, y), kRed, 40)) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        QVERIFY2(first >= 0, qPrintable("no red on the middle row: " + describe(window.pixelColor(400, y))));
        QVERIFY2(std::abs((last - first + 1) - expectedWidth) <= 3,
            qPrintable(
                QStringLiteral("%1 pixels wide, expected %2").arg(last - first + 1).arg(expectedWidth)));
        QVERIFY(std::abs((first + last + 1) / 2.0 - size.width() / 2.0) <= 2);
        if (mapping == Flat) {
            // As high as its aspect asks for.
            int top = y;
            while (top > 0 && colourNear(window.pixelColor(400, top - 1), kRed, 40))
                --top;
            const double expectedHeight = expectedWidth / set.eyeAspect();
            QVERIFY2(std::abs(2 * (y - top) - expectedHeight) <= 4,
                qPrintable(
                    QStringLiteral("%1 pixels high, expected %2").arg(2 * (y - top)).arg(expectedHeight)));
        }
    }

    // The flat window shows the whole picture: pixel for pixel when it fits,
    // else fitted and centred.
    void rawWindow_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QRect>("shown");
        QTest::newRow("smaller") << QSize(320, 240) << 0 << QSize(640, 480) << QRect(160, 120, 320, 240);
        QTest::newRow("wider") << QSize(1920, 1080) << 0 << QSize(640, 480) << QRect(0, 60, 640, 360);
        QTest::newRow("taller") << QSize(480, 960) << 0 << QSize(640, 480) << QRect(200, 0, 240, 480);
        QTest::newRow("LR whole") << QSize(1920, 1080) << 1 << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
        QTest::newRow("TB fitted") << QSize(640, 960) << 5 << QSize(640, 480) << QRect(160, 0, 320, 480);
    }

    void rawWindow()
    {
        QFETCH(QSize, picture);
        QFETCH(int, layout);
        QFETCH(QSize, window);
        QFETCH(QRect, shown);
        m_view->setRenderMode(MyGLWidget::Raw);
        // The window ignores the mapping.
        QVERIFY(setUpLayer(stereoPicture(layout == 0 ? 1 : layout, picture, kRed, kGreen), layout,
            [](Description &set) { set.setType(Equidistant); }));
        const QImage image = m_view->renderToImage(window);

        // Both halves of the picture appear, side by side or one above the
        // other, inside `shown` and nowhere else.
        const bool vertical = layout == 5;
        const QRect firstHalf = vertical ? QRect(shown.x(), shown.y(), shown.width(), shown.height() / 2)
                                         : QRect(shown.x(), shown.y(), shown.width() / 2, shown.height());
        const QRect secondHalf = vertical ? firstHalf.translated(0, shown.height() / 2)
                                          : firstHalf.translated(shown.width() / 2, 0);
        const QColor grey(25, 25, 25); // the window's background
        const struct {
            QPoint at;
            QColor colour;
        } probes[] = {
            { firstHalf.topLeft() + QPoint(1, 1), kRed },
            { firstHalf.bottomRight() - QPoint(1, 1), kRed },
            { secondHalf.topLeft() + QPoint(1, 1), kGreen },
            { secondHalf.bottomRight() - QPoint(1, 1), kGreen },
            { shown.topLeft() - QPoint(1, 1), grey },
            { shown.bottomRight() + QPoint(1, 1), grey },
        };
        for (const auto &probe : probes) {
            if (!image.rect().contains(probe.at))
                continue;
            QVERIFY2(colourNear(image.pixelColor(probe.at), probe.colour, 12),
                qPrintable(QStringLiteral("(%1, %2) is %3, expected %4")
                               .arg(probe.at.x())
                               .arg(probe.at.y())
                               .arg(describe(image.pixelColor(probe.at)), describe(probe.colour))));
        }
    }

    // An equirectangular panorama around the viewer: what lies ahead changes
    // as the head turns.
    void panoramaFollowsTheHead_data()
    {
        QTest::addColumn<double>("yawDeg");
        QTest::addColumn<double>("pitchDeg");
        QTest::addColumn<QColor>("ahead");
        QTest::newRow("straight ahead") << 0.0 << 0.0 << kRed;
        QTest::newRow("turned left") << 90.0 << 0.0 << kGreen;
        QTest::newRow("turned right") << -90.0 << 0.0 << kBlue;
        QTest::newRow("turned round") << 180.0 << 0.0 << QColor(200, 200, 40);
        QTest::newRow("looking up") << 0.0 << 75.0 << QColor(240, 240, 240);
    }

    void panoramaFollowsTheHead()
    {
        QFETCH(double, yawDeg);
        QFETCH(double, pitchDeg);
        QFETCH(QColor, ahead);
        // Longitude -180..180 across, latitude 90..-90 down: red ahead, green
        // on the left, blue on the right, yellow behind, white sky above 60.
        QImage picture(720, 360, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const double lon = (x + 0.5) / picture.width() * 360.0 - 180.0;
                const double lat = 90.0 - (y + 0.5) / picture.height() * 180.0;
                QColor c = std::abs(lon) < 45 ? kRed
                    : lon < -45 && lon > -135 ? kGreen
                    : lon > 45 && lon < 135   ? kBlue
                                              : QColor(200, 200, 40);
                if (lat > 60)
                    c = QColor(240, 240, 240);
                picture.setPixelColor(x, y, c);
            }
        }
        m_view->hmd()->setYawPitch(float(qDegreesToRadians(yawDeg)), float(qDegreesToRadians(pitchDeg)));
        const QImage eyes = headsetFrame(picture, 0, [](Description &set) { set.setType(Equirectangular); });
        QVERIFY(!eyes.isNull());
        for (int eye = 0; eye < 2; ++eye) {
            const QColor seen = colourAt(eyes, *m_view, eye, 0.0);
            QVERIFY2(colourNear(seen, ahead, 12),
                qPrintable(QStringLiteral("eye %1 sees %2 ahead").arg(eye).arg(describe(seen))));
        }
    }

    // Convergence turns each eye's picture towards the middle, by the same
    // angle on every path that turns (and as a shift for the flat screen).
    void convergenceShiftsTheEyes_data()
    {
        QTest::addColumn<int>("mapping");
        QTest::addColumn<double>("convergence");
        for (int m : { Flat, Equidistant, Equirectangular, Cylindrical }) {
            for (double c : { 0.0, 0.1, -0.15 })
                QTest::addRow("mapping %d, %.2f", m, c) << m << c;
        }
    }

    void convergenceShiftsTheEyes()
    {
        QFETCH(int, mapping);
        QFETCH(double, convergence);
        const QImage eyes
            = headsetFrame(stereoPicture(1, pictureSize(1), kRed, kGreen), 1, [&](Description &set) {
                  setSixtyDegrees(set, mapping);
                  set.setParam("convergence", float(convergence));
              });
        QVERIFY(!eyes.isNull());
        // A turn for the look-ups and meshes; a sideways shift of the flat
        // screen, whose angular middle then lies between its edges' angles.
        const double t = std::tan(m_input->description()->horizontalFov() / 2);
        const double shift = mapping == Flat
            ? qRadiansToDegrees(std::atan((convergence + 1) * t) + std::atan((convergence - 1) * t)) / 2
            : convergence * 90.0;
        const QColor colours[2] = { kRed, kGreen };
        for (int eye = 0; eye < 2; ++eye) {
            const double expected = eye == 0 ? shift : -shift;
            const std::optional<Span> span
                = spanThrough(eyes, *m_view, eye, std::tan(qDegreesToRadians(expected)), colours[eye]);
            QVERIFY2(span, qPrintable(QStringLiteral("eye %1 lost its picture").arg(eye)));
            QVERIFY2(std::abs(span->centre() - expected) < 0.5,
                qPrintable(QStringLiteral("eye %1 centred at %2, expected %3")
                               .arg(eye)
                               .arg(span->centre())
                               .arg(expected)));
        }
    }

    // The y repair moves each eye's picture up or down, the left one down
    // for a positive value: turned on the look-up and mesh paths, shifted on
    // the flat screen.
    void yRepairMovesTheEyes_data()
    {
        QTest::addColumn<int>("mapping");
        QTest::addColumn<double>("repair");
        for (int m : { Flat, Equidistant, Stereographic, Equirectangular }) {
            for (double r : { 0.1, -0.05 })
                QTest::addRow("mapping %d, %.2f", m, r) << m << r;
        }
    }

    void yRepairMovesTheEyes()
    {
        QFETCH(int, mapping);
        QFETCH(double, repair);
        const QImage eyes
            = headsetFrame(stereoPicture(1, pictureSize(1), kRed, kGreen), 1, [&](Description &set) {
                  setSixtyDegrees(set, mapping);
                  set.setParam("stereoyrepair", float(repair));
              });
        QVERIFY(!eyes.isNull());
        const Description &set = *m_input->description();
        const double t = std::tan(set.horizontalFov() / 2) / set.eyeAspect();
        const QColor colours[2] = { kRed, kGreen };
        for (int eye = 0; eye < 2; ++eye) {
            const double r = eye == 0 ? repair : -repair;
            const double expected = mapping == Flat
                ? qRadiansToDegrees(std::atan((1 - r) * t) + std::atan(-(1 + r) * t)) / 2
                : -r * 90.0;
            const std::optional<Span> span = verticalSpanThrough(
                eyes, *m_view, eye, 0.0, std::tan(qDegreesToRadians(expected)), colours[eye]);
            QVERIFY2(span, qPrintable(QStringLiteral("eye %1 lost its picture").arg(eye)));
            QVERIFY2(std::abs(span->centre() - expected) < 0.5,
                qPrintable(QStringLiteral("eye %1 centred at %2, expected %3")
                               .arg(eye)
                               .arg(span->centre())
                               .arg(expected)));
        }
    }

    // The equidistant fisheye is cut off at the clipping radius, hard
    // without feather and fading over the feathered part.
    void fisheyeClipping_data()
    {
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("feather");
        QTest::newRow("0.3 rad, hard") << 0.3 << 0.0;
        QTest::newRow("0.6 rad, hard") << 0.6 << 0.0;
        QTest::newRow("0.6 rad, feathered") << 0.6 << 0.5;
    }

    void fisheyeClipping()
    {
        QFETCH(double, radius);
        QFETCH(double, feather);
        const QImage eyes = headsetFrame(solid(640, 480, kRed), 0, [&](Description &set) {
            set.setType(Equidistant);
            set.setParam("hequir", 1.4f);
            set.setParam("clippingradius", float(radius));
            set.setParam("clippingfeather", float(feather));
        });
        QVERIFY(!eyes.isNull());
        // The picture itself would reach 64 degrees out.
        for (int eye = 0; eye < 2; ++eye) {
            if (feather == 0) {
                const std::optional<Span> span = spanThrough(eyes, *m_view, eye, 0.0, kRed, 60);
                QVERIFY(span);
                const double expected = qRadiansToDegrees(radius);
                QVERIFY2(std::abs(span->right - expected) < 0.5 && std::abs(span->left + expected) < 0.5,
                    qPrintable(QStringLiteral("eye %1 shows %2..%3 degrees")
                                   .arg(eye)
                                   .arg(span->left)
                                   .arg(span->right)));
                // Hard: the next pixel out is black.
                const int y = horizonRow(*m_view, eye, eyes.height());
                const int outside = columnOf(*m_view, eye, std::tan(radius + qDegreesToRadians(0.3)));
                QVERIFY(colourNear(eyes.pixelColor(outside, y), kBlack, 8));
            } else {
                // Full inside (1 - feather) of the radius, half at (1 - feather / 2), none outside.
                const struct {
                    double at;
                    double fraction;
                } probes[] = { { radius * (1 - feather) * 0.9, 1.0 }, { radius * (1 - feather / 2), 0.5 },
                    { radius * 1.05, 0.0 } };
                for (const auto &probe : probes) {
                    const QColor seen = colourAt(eyes, *m_view, eye, std::tan(probe.at));
                    const QColor expected(int(kRed.red() * probe.fraction),
                        int(kRed.green() * probe.fraction), int(kRed.blue() * probe.fraction));
                    QVERIFY2(colourNear(seen, expected, 14),
                        qPrintable(QStringLiteral("eye %1 at %2 rad: %3, expected %4")
                                       .arg(eye)
                                       .arg(probe.at)
                                       .arg(describe(seen), describe(expected))));
                }
            }
        }
    }

    // Each headset mesh is made again only when its numbers change.
    void meshesFollowTheirKeys()
    {
        const QImage eyes
            = headsetFrame(solid(720, 360, kRed), 0, [](Description &set) { set.setType(Equirectangular); });
        QVERIFY(!eyes.isNull());
        const int built = m_view->meshBuilds();
        QVERIFY(built >= 1);
        Description &set = *m_input->description();
        for (int i = 0; i < 3; ++i)
            m_view->renderFrame();
        QCOMPARE(m_view->meshBuilds(), built);
        set.setParam("equirectlat", 2.0f);
        m_view->renderFrame();
        QCOMPARE(m_view->meshBuilds(), built + 1);
        m_view->renderFrame();
        QCOMPARE(m_view->meshBuilds(), built + 1);

        // The cylinder's key holds the picture's aspect: a picture of
        // another shape makes a new one, the same shape again does not.
        set.setType(Cylindrical);
        m_view->renderFrame();
        QCOMPARE(m_view->meshBuilds(), built + 2);
        m_input->setPicture(solid(360, 360, kRed));
        QVERIFY(showPictures(*m_view, { m_input }));
        QCOMPARE(m_view->meshBuilds(), built + 3);
        m_input->setPicture(solid(720, 720, kGreen));
        QVERIFY(showPictures(*m_view, { m_input }));
        QCOMPARE(m_view->meshBuilds(), built + 3);
        // It still shows the new picture through the kept mesh.
        QVERIFY(colourNear(colourAt(m_view->eyeImage(), *m_view, 0, 0.0), kGreen, 12));
    }

    // In the high-resolution mode the headset shows the luminance of the
    // scene in green only.
    void highResolutionShowsLuminance()
    {
        m_view->setHighRes(true);
        const QImage eyes
            = headsetFrame(solid(480, 360, kRed), 0, [](Description &set) { setSixtyDegrees(set, Flat); });
        m_view->setHighRes(false);
        QVERIFY(!eyes.isNull());
        const int y = qRound(0.299 * kRed.red() + 0.587 * kRed.green() + 0.114 * kRed.blue());
        for (int eye = 0; eye < 2; ++eye) {
            const QColor seen = colourAt(eyes, *m_view, eye, 0.0);
            QVERIFY2(colourNear(seen, QColor(0, y, 0), 3), qPrintable(describe(seen)));
        }
        // And back to colour.
        m_view->renderFrame();
        QVERIFY(colourNear(colourAt(m_view->eyeImage(), *m_view, 0, 0.0), kRed, 8));
    }

    // A keyed layer over a blue panorama: the key colour (green) goes, other
    // colours stay; a negative transparency keeps the key colour instead.
    void chromaKey_data()
    {
        QTest::addColumn<float>("alpha");
        QTest::addColumn<int>("alphaType");
        QTest::addColumn<QColor>("keyHalf");
        QTest::addColumn<QColor>("otherHalf");
        const auto mix = [](QColor a, QColor b, double f) {
            return QColor(int(a.red() * f + b.red() * (1 - f)), int(a.green() * f + b.green() * (1 - f)),
                int(a.blue() * f + b.blue() * (1 - f)));
        };
        QTest::newRow("keyed") << 1.0f << 1 << kBlue << kRed;
        const QColor key(0, 255, 0);
        QTest::newRow("inverted") << -1.0f << 1 << key << kBlue;
        QTest::newRow("inverted at half") << -0.5f << 1 << mix(key, kBlue, 0.5) << kBlue;
        QTest::newRow("no key") << 1.0f << 0 << key << kRed;
        QTest::newRow("half transparent") << 0.5f << 0 << mix(key, kBlue, 0.5) << mix(kRed, kBlue, 0.5);
        QTest::newRow("transparent") << 0.0f << 0 << kBlue << kBlue;
    }

    void chromaKey()
    {
        QFETCH(float, alpha);
        QFETCH(int, alphaType);
        QFETCH(QColor, keyHalf);
        QFETCH(QColor, otherHalf);
        const QColor key(0, 255, 0);
        Rig rig = headsetRig({ solid(720, 360, kBlue), TestSupport::twoColourImage(480, 360, key, kRed) });
        rig.set(0).setType(Equirectangular);
        setSixtyDegrees(rig.set(1), Flat);
        rig.set(1).setAlphaType(alphaType);
        rig.set(1).setParam("alpha", alpha);
        const QImage eyes = rig.eyes();
        QVERIFY(!eyes.isNull());
        // The flat screen is 1 m away: look at the middle of each half.
        const double quarter = std::tan(rig.set(1).horizontalFov() / 2) / 2;
        for (int eye = 0; eye < 2; ++eye) {
            const QColor seenKey = colourAt(eyes, *rig.view, eye, -quarter);
            const QColor seenOther = colourAt(eyes, *rig.view, eye, quarter);
            QVERIFY2(colourNear(seenKey, keyHalf, 6) && colourNear(seenOther, otherHalf, 6),
                qPrintable(QStringLiteral("eye %1: %2 and %3")
                               .arg(eye)
                               .arg(describe(seenKey), describe(seenOther))));
        }
    }

    // The rearmost layer is the background: drawn opaque whatever its
    // transparency and key say.
    void firstLayerIsOpaque_data()
    {
        QTest::addColumn<float>("alpha");
        QTest::addColumn<int>("alphaType");
        QTest::newRow("transparent") << 0.0f << 0;
        QTest::newRow("keyed") << 1.0f << 1;
        QTest::newRow("inverted key at a fifth") << -0.2f << 1;
    }

    void firstLayerIsOpaque()
    {
        QFETCH(float, alpha);
        QFETCH(int, alphaType);
        const QColor key(0, 255, 0);
        Rig rig = headsetRig({ solid(480, 360, key) });
        setSixtyDegrees(rig.set(0), Flat);
        rig.set(0).setAlphaType(alphaType);
        rig.set(0).setParam("alpha", alpha);
        const QImage eyes = rig.eyes();
        for (int eye = 0; eye < 2; ++eye)
            QVERIFY2(colourNear(colourAt(eyes, *rig.view, eye, 0.0), key, 3),
                qPrintable(describe(colourAt(eyes, *rig.view, eye, 0.0))));
    }

    // The stereo preview shows one eye's picture to both eyes, or how far
    // the two differ; a mono picture is left alone.
    void stereoPreview_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("preview");
        QTest::addColumn<QColor>("leftEye");
        QTest::addColumn<QColor>("rightEye"); // headset only
        const QColor a(200, 100, 50);
        const QColor b(50, 120, 210);
        const QColor difference(150, 20, 160);
        for (int mode : { int(MyGLWidget::Rift), int(MyGLWidget::Calib) }) {
            const char *name = mode == MyGLWidget::Rift ? "headset" : "calibration";
            QTest::addRow("%s, normal", name) << mode << 1 << 0 << a << b;
            QTest::addRow("%s, left", name) << mode << 1 << 1 << a << a;
            QTest::addRow("%s, right", name) << mode << 1 << 2 << b << b;
            QTest::addRow("%s, difference", name) << mode << 1 << 3 << difference << difference;
            QTest::addRow("%s, difference of TB", name) << mode << 5 << 3 << difference << difference;
            QTest::addRow("%s, mono left", name) << mode << 0 << 1 << a << a;
            QTest::addRow("%s, mono right", name) << mode << 0 << 2 << a << a;
            QTest::addRow("%s, mono difference", name) << mode << 0 << 3 << a << a;
        }
    }

    void stereoPreview()
    {
        QFETCH(int, mode);
        QFETCH(int, layout);
        QFETCH(int, preview);
        QFETCH(QColor, leftEye);
        QFETCH(QColor, rightEye);
        const QColor a(200, 100, 50);
        const QColor b(50, 120, 210);
        m_view->setRenderMode(mode);
        m_view->setStereoPreview(preview);
        QVERIFY(setUpLayer(stereoPicture(layout, pictureSize(layout), a, b), layout,
            [](Description &set) { setSixtyDegrees(set, Flat); }));
        if (mode == MyGLWidget::Calib) {
            const QImage window = m_view->renderToImage(QSize(640, 480));
            QVERIFY2(colourNear(window.pixelColor(320, 240), leftEye, 3),
                qPrintable(describe(window.pixelColor(320, 240))));
            return;
        }
        m_view->renderFrame();
        const QImage eyes = m_view->eyeImage();
        const QColor wanted[2] = { leftEye, rightEye };
        for (int eye = 0; eye < 2; ++eye) {
            const QColor seen = colourAt(eyes, *m_view, eye, 0.0);
            QVERIFY2(colourNear(seen, wanted[eye], 3),
                qPrintable(QStringLiteral("eye %1: %2").arg(eye).arg(describe(seen))));
        }
        if (preview == 3 && layout != 0) {
            // Outside the picture both eyes are black: no difference.
            QVERIFY(colourNear(colourAt(eyes, *m_view, 0, std::tan(qDegreesToRadians(40.0))), kBlack, 3));
        }
    }

    // Two layers paired as one stereo picture: each eye sees its own layer.
    // With stereo sync the right layer is drawn with the left one's
    // parameters, and a fixed right layer turns with the left one.
    void dualStereoPair_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<int>("rightCamMode");
        QTest::addColumn<bool>("leftSize"); // the right picture as wide as the left one
        QTest::addColumn<double>("rightAt"); // degrees right of the head
        QTest::newRow("synchronised, fixed") << true << 0 << true << 0.0;
        QTest::newRow("independent, fixed") << false << 0 << false << 15.0;
        QTest::newRow("synchronised, on the headset") << true << 1 << true << 0.0;
        QTest::newRow("independent, on the headset") << false << 1 << false << 0.0;
    }

    void dualStereoPair()
    {
        QFETCH(bool, sync);
        QFETCH(int, rightCamMode);
        QFETCH(bool, leftSize);
        QFETCH(double, rightAt);
        Rig rig = headsetRig(
            { solid(480, 360, kRed), solid(480, 360, kGreen) }, { 1, rightCamMode }, { false, true });
        QCOMPARE(rig.view->drawEntries().size(), size_t(1));
        rig.set(1).setStereoSync(sync);
        rig.view->rebuildDrawEntries();
        QCOMPARE(rig.view->drawEntries()[0].sync, sync);
        // Left: on the headset, 40 degrees wide. Right: 68 degrees wide. The
        // head turned 15 degrees to the left.
        for (int i = 0; i < 2; ++i) {
            rig.set(i).setType(Flat);
            rig.set(i).setDelay(0);
            rig.set(i).setParam("screendist", 100);
        }
        rig.set(0).setParam("dfov", 0.85f);
        rig.set(1).setParam("dfov", 1.4f);
        rig.view->hmd()->setYawPitch(float(qDegreesToRadians(15.0)), 0);
        const QImage eyes = rig.eyes();
        QVERIFY(!eyes.isNull());
        const std::optional<Span> left = spanThrough(eyes, *rig.view, 0, 0.0, kRed);
        QVERIFY(left);
        QVERIFY(std::abs(left->centre()) < 0.3);
        QVERIFY(std::abs(left->width() - qRadiansToDegrees(rig.set(0).horizontalFov())) < 0.6);

        const std::optional<Span> right
            = spanThrough(eyes, *rig.view, 1, std::tan(qDegreesToRadians(rightAt)), kGreen);
        QVERIFY2(right, qPrintable(describe(colourAt(eyes, *rig.view, 1, 0.0))));
        QVERIFY2(std::abs(right->centre() - rightAt) < 0.5, qPrintable(QString::number(right->centre())));
        const double width = qRadiansToDegrees((leftSize ? rig.set(0) : rig.set(1)).horizontalFov());
        QVERIFY2(std::abs(right->width() - width) < 0.6,
            qPrintable(QStringLiteral("%1 wide, expected %2").arg(right->width()).arg(width)));
    }

    // In the headset, muted entries are not drawn, and while any entry is
    // solo only solo entries are.
    void soloAndMute_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("firstShown");
        QTest::addColumn<bool>("secondShown");
        QTest::newRow("normal") << 0 << 0 << true << true;
        QTest::newRow("second muted") << 0 << 2 << true << false;
        QTest::newRow("first solo") << 1 << 0 << true << false;
        QTest::newRow("second solo, first muted") << 2 << 1 << false << true;
        QTest::newRow("both solo") << 1 << 1 << true << true;
        QTest::newRow("solo and muted") << 0 << 1 << false << true;
    }

    void soloAndMute()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, firstShown);
        QFETCH(bool, secondShown);
        Rig rig = headsetRig({ solid(480, 360, kRed), solid(480, 360, kGreen) });
        // Side by side: the first 20 degrees to the left, the second 20 to the right.
        for (int i = 0; i < 2; ++i) {
            rig.set(i).setParam("dfov", 0.5f);
            rig.set(i).setParam("screendist", 100);
            rig.set(i).setParam("yaw", float(qDegreesToRadians(i == 0 ? 20.0 : -20.0)));
        }
        rig.view->setSoloMute(0, first);
        rig.view->setSoloMute(1, second);
        const QImage eyes = rig.eyes();
        QVERIFY(!eyes.isNull());
        const double side = std::tan(qDegreesToRadians(20.0));
        for (int eye = 0; eye < 2; ++eye) {
            QCOMPARE(colourNear(colourAt(eyes, *rig.view, eye, -side), kRed, 6), firstShown);
            QCOMPARE(colourNear(colourAt(eyes, *rig.view, eye, side), kGreen, 6), secondShown);
        }
        // The marks survive a rebuild of the entries.
        rig.view->rebuildDrawEntries();
        QCOMPARE(rig.view->drawEntries()[1].soloMute, second);
    }

    // A multisampled eye target shows the same pictures.
    void multisampledTarget()
    {
        Rig rig = headsetRig({ stereoPicture(1, pictureSize(1), kRed, kGreen) }, {}, {}, 4);
        rig.set(0).setStereo(1);
        rig.inputs[0]->announceChange();
        QCoreApplication::processEvents();
        setSixtyDegrees(rig.set(0), Equidistant);
        const QImage eyes = rig.eyes();
        QVERIFY(!eyes.isNull());
        const QColor colours[2] = { kRed, kGreen };
        for (int eye = 0; eye < 2; ++eye) {
            const std::optional<Span> span = spanThrough(eyes, *rig.view, eye, 0.0, colours[eye]);
            QVERIFY(span);
            QVERIFY(std::abs(span->width() - 60) < 0.6);
        }
    }
};

// Every case runs twice: with the pictures handed over as 32-bit pixels, and
// as YUV 4:2:0 (BT.709, studio range) that the layer shaders turn into RGB.
int main(int argc, char **argv)
{
    TestSupport::isolateEnvironment();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    int failed = 0;
    {
        TestProjection rgba;
        failed += QTest::qExec(&rgba, argc, argv);
    }
    {
        qInfo("--- the same with YUV 4:2:0 pictures");
        PictureInput::yuvByDefault = YuvFormat { PlanarPicture::Bt709, false, 8 };
        TestProjection yuv;
        failed += QTest::qExec(&yuv, argc, argv);
        PictureInput::yuvByDefault.reset();
    }
    return failed;
}
#include "tst_projection.moc"
