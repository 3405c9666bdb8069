// test-labels: gl
#include "tests/view/viewtestkit.h"

#include <QOpenGLContext>

using namespace ViewTestKit;
using TestSupport::colourNear;

namespace {

const QColor kRed(230, 30, 20);
const QColor kGreen(20, 220, 40);
const QColor kBlue(30, 40, 225);
const QColor kBlack(0, 0, 0);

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

    // Gives the single layer a new picture and layout and draws one headset
    // frame with it.
    QImage headsetFrame(const QImage &picture, int layout, const std::function<void(Description &)> &setUp)
    {
        Description &set = *m_input->description();
        set.resetToDefaults();
        set.setStereo(layout);
        m_input->setPicture(picture);
        setUp(set);
        m_input->announceChange();
        QCoreApplication::processEvents();
        if (!showPictures(*m_view, { m_input }))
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
};

TESSERINE_TEST_MAIN(TestProjection)
#include "tst_projection.moc"
