// test-labels:
#include "tests/support/testsupport.h"
#include "view/hmd/hmd.h"
#include "view/hmd/posescript.h"

#include <QTemporaryDir>
#include <QtMath>
#include <cmath>

namespace {

// Angle of the rotation between two orientations (degrees); taken from the
// relative rotation's vector part, which stays precise for tiny angles.
double angleDeg(const QQuaternion &a, const QQuaternion &b)
{
    // The conjugate of a times b is the rotation that takes a to b. Its vector part has length
    // sin(θ/2) and its scalar cos(θ/2). Taking the absolute scalar makes q and -q, which are the
    // same orientation, give the same result, so angles fall in 0..180. Example: a = identity, b =
    // aboutY(90) gives 0.7071 and 0.7071, atan2 = 45°, and doubled that is 90°.
    const QQuaternion rel = a.normalized().conjugated() * b.normalized();
    return qRadiansToDegrees(2 * std::atan2(double(rel.vector().length()), std::abs(double(rel.scalar()))));
}

QQuaternion euler(float pitchDeg, float yawDeg, float rollDeg)
{
    return QQuaternion::fromEulerAngles(pitchDeg, yawDeg, rollDeg);
}

// Positive angles turn the head left. Rotating the forward vector (0, 0, -1) by +90° about y gives
// (-1, 0, 0), so aboutY(-90) looks right.
QQuaternion aboutY(float deg)
{
    return QQuaternion::fromAxisAndAngle(0, 1, 0, deg);
}

// Geometry of a first-generation development kit as its driver reports it,
// for headsets that are not attached here.
HmdDescription dk1Like(const HmdDescription &base)
{
    // Resolution, field of view and interpupillary distance come from the base unchanged. Sizes
    // computed from the copy therefore differ from the null device's only through the lens
    // coefficients.
    HmdDescription d = base;
    d.productName = "Rift (DK1)";
    d.simulated = false;
    d.distortionK = QVector4D(1.003f, -1.005f, 0.403f, 0.599f);
    d.aberrationK = QVector3D(0.985f, 1.0f, 1.015f);
    return d;
}

PoseScript script(const QByteArray &text)
{
    QString error;
    const std::optional<PoseScript> s = PoseScript::parse(text, "test", &error);
    // qFatal ends the whole run instead of failing one test function, because a fixture that does
    // not parse makes every result built on it meaningless.
    if (!s)
        qFatal("fixture script does not parse: %s", qPrintable(error));
    return *s;
}

} // namespace

// Most tests build headsets from the null device's description instead of opening a device. The
// script and clock then drive the head, so results do not depend on the machine.
class TestHmd : public QObject {
    Q_OBJECT

    std::unique_ptr<Hmd> m_null; // the library's null device, opened once
    // Filled once in initTestCase. It serves as the base for every extra headset, and its
    // projection matrices are the driver's reference frustum.
    HmdDescription m_nullDesc;

    // A headset without device behind it, with a clock the test sets.
    std::unique_ptr<Hmd> makeHmd(const HmdDescription &d, double *clock)
    {
        // The lambda reads the caller's double on each call, so a test moves time by assigning to
        // that variable. The variable must outlive the returned headset.
        auto hmd = std::make_unique<Hmd>(d);
        hmd->setClock([clock] { return *clock; });
        return hmd;
    }

private slots:
    void initTestCase()
    {
        QString error;
        m_null = Hmd::create(&error);
        QVERIFY2(m_null, qPrintable(error));
        // QSKIP in initTestCase skips every test function of the class. m_nullDesc is filled only
        // after this check, so it always describes the null device.
        if (!m_null->isSimulated())
            QSKIP("a real headset is attached; these tests expect the null device");
        m_nullDesc = m_null->description();
    }

    void nullDeviceIsTheSimulatedHeadset()
    {
        QCOMPARE(m_null->resolution(), QSize(1280, 800));
        QCOMPARE(m_null->productName(), QString("HMD Null Device"));
        QCOMPARE(m_null->manufacturer(), QString("OpenHMD"));
        QVERIFY(m_null->displayDeviceName().isEmpty());
        QCOMPARE(m_null->eyeRenderOrder()[0], Hmd::Left);
        QCOMPARE(m_null->eyeRenderOrder()[1], Hmd::Right);
        // The null device does not move: the head looks straight ahead.
        QVERIFY(angleDeg(m_null->trackingState(Hmd::timeSeconds()).orientation, QQuaternion()) < 1e-3);
    }

    // Each row lists devices in enumeration order with a class and flags per device. real and
    // simulated are the indices choose must return, -1 for none. Class 0 alone is not enough: the
    // first row expects the class 0 "External Device" to be picked as neither. A real headset
    // listed after the null device is still found, and of two real headsets the first wins.
    void deviceChoice_data()
    {
        QTest::addColumn<QStringList>("products");
        QTest::addColumn<QList<int>>("classes");
        QTest::addColumn<QList<int>>("flags");
        QTest::addColumn<int>("real");
        QTest::addColumn<int>("simulated");
        // What this machine lists without hardware.
        QTest::newRow("no hardware") << QStringList { "External Device", "HMD Null Device",
            "Left Controller Null Device" }
                                     << QList<int> { 0, 0, 1 } << QList<int> { 6, 5, 15 } << -1 << 1;
        QTest::newRow("rift after null") << QStringList { "HMD Null Device", "Rift (DK2)" }
                                         << QList<int> { 0, 0 } << QList<int> { 5, 6 } << 1 << 0;
        QTest::newRow("first of two headsets")
            << QStringList { "Rift (DK1)", "Rift (DK2)", "HMD Null Device" } << QList<int> { 0, 0, 0 }
            << QList<int> { 4, 6, 5 } << 0 << 2;
        QTest::newRow("controller is no headset") << QStringList { "Touch", "HMD Null Device" }
                                                  << QList<int> { 1, 0 } << QList<int> { 4, 5 } << -1 << 1;
        QTest::newRow("nothing") << QStringList {} << QList<int> {} << QList<int> {} << -1 << -1;
    }
    void deviceChoice()
    {
        QFETCH(QStringList, products);
        QFETCH(QList<int>, classes);
        QFETCH(QList<int>, flags);
        QFETCH(int, real);
        QFETCH(int, simulated);
        std::vector<HmdDeviceEntry> entries;
        for (int i = 0; i < products.size(); ++i)
            entries.push_back({ "OpenHMD", products[i], "(none)", classes[i], flags[i] });
        const HmdDevice::Choice c = HmdDevice::choose(entries);
        QCOMPARE(c.real, real);
        QCOMPARE(c.simulated, simulated);
    }

    // The rows expect a screen matched by its EDID manufacturer or model field to win even at the
    // wrong size, or against a primary that is not it. Without such a match, a non-primary screen
    // of the panel size wins, landscape or portrait. The empty name means no pick: the rows expect
    // it when only the primary fits or nothing does.
    void displayChoice_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("manufacturers");
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("primary");
        QTest::addColumn<QString>("expected");
        const QSize fhd(1920, 1080), dk1(1280, 800);
        QTest::newRow("edid maker") << QStringList { "DP-1", "HDMI-1" } << QStringList { "DEL", "OVR" }
                                    << QStringList { "U2412M", "" } << QList<QSize> { fhd, fhd } << 0
                                    << "HDMI-1";
        QTest::newRow("edid model") << QStringList { "DP-1", "HDMI-1" } << QStringList { "", "" }
                                    << QStringList { "Rift DK1", "Other" } << QList<QSize> { dk1, dk1 } << 1
                                    << "DP-1";
        QTest::newRow("size, not the primary")
            << QStringList { "DP-1", "HDMI-1" } << QStringList { "", "" } << QStringList { "", "" }
            << QList<QSize> { dk1, dk1 } << 0 << "HDMI-1";
        QTest::newRow("portrait panel")
            << QStringList { "DP-1", "HDMI-1" } << QStringList { "", "" } << QStringList { "", "" }
            << QList<QSize> { fhd, QSize(800, 1280) } << 0 << "HDMI-1";
        QTest::newRow("only the primary fits") << QStringList { "DP-1" } << QStringList { "" }
                                               << QStringList { "" } << QList<QSize> { dk1 } << 0 << "";
        QTest::newRow("no fit") << QStringList { "DP-1", "HDMI-1" } << QStringList { "", "" }
                                << QStringList { "", "" } << QList<QSize> { fhd, fhd } << 0 << "";
    }
    void displayChoice()
    {
        QFETCH(QStringList, names);
        QFETCH(QStringList, manufacturers);
        QFETCH(QStringList, models);
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, primary);
        QFETCH(QString, expected);
        std::vector<HmdScreenEntry> screens;
        for (int i = 0; i < names.size(); ++i)
            screens.push_back({ names[i], manufacturers[i], models[i], sizes[i], i == primary });
        QCOMPARE(HmdDevice::chooseDisplay(screens, QSize(1280, 800)), expected);
    }

    void fieldOfViewIsMirrorSymmetric()
    {
        const Hmd::FovPort l = m_null->defaultEyeFov(Hmd::Left);
        const Hmd::FovPort r = m_null->defaultEyeFov(Hmd::Right);
        // Each tangent must lie between 0.3 and 5, that is half-angles between about 16.7° and
        // 78.7°.
        for (float t : { l.upTan, l.downTan, l.leftTan, l.rightTan }) {
            QVERIFY(t > 0.3f);
            QVERIFY(t < 5.0f);
        }
        // The right eye's field is the left's reflected across the vertical: left and right
        // tangents swap, while up and down stay the same.
        QCOMPARE(l.leftTan, r.rightTan);
        QCOMPARE(l.rightTan, r.leftTan);
        QCOMPARE(l.upTan, r.upTan);
        QCOMPARE(l.downTan, r.downTan);
        // The lenses sit nearer the middle of the screen than the eye halves'
        // centres, so each eye sees further outwards than inwards.
        QVERIFY(l.leftTan > l.rightTan);
        // Lens centres halfway up: as much up as down.
        QVERIFY(std::abs(l.upTan - l.downTan) < 1e-5f);
    }

    void projectionMapsTheFieldOfView_data()
    {
        QTest::addColumn<int>("eye");
        QTest::addColumn<QString>("point");
        QTest::addColumn<int>("axis"); // the normalised device coordinate checked
        QTest::addColumn<float>("expected");
        // Six points per eye. The first four sit on the edges of the field; the last two sit on
        // the frustum's centre line at the near and far planes. axis selects which NDC component
        // is checked.
        for (int eye : { 0, 1 }) {
            const QByteArray e = eye ? "right eye, " : "left eye, ";
            QTest::newRow(e + "left edge") << eye << "left" << 0 << -1.0f;
            QTest::newRow(e + "right edge") << eye << "right" << 0 << 1.0f;
            QTest::newRow(e + "top edge") << eye << "up" << 1 << 1.0f;
            QTest::newRow(e + "bottom edge") << eye << "down" << 1 << -1.0f;
            QTest::newRow(e + "near plane") << eye << "near" << 2 << -1.0f;
            QTest::newRow(e + "far plane") << eye << "far" << 2 << 1.0f;
        }
    }
    void projectionMapsTheFieldOfView()
    {
        QFETCH(int, eye);
        QFETCH(QString, point);
        QFETCH(int, axis);
        QFETCH(float, expected);
        const Hmd::FovPort f = m_null->defaultEyeFov(Hmd::Eye(eye));
        const QMatrix4x4 p = Hmd::projection(f); // near 0.05, far 10000
        // Points on an edge of the field of view 2 m in front (right-handed:
        // in front is -z), or on the frustum's axis at the near and far planes.
        const float ax = (f.rightTan - f.leftTan) / 2, ay = (f.upTan - f.downTan) / 2;
        QVector3D v;
        if (point == "left")
            v = QVector3D(-f.leftTan, 0, -1) * 2;
        else if (point == "right")
            v = QVector3D(f.rightTan, 0, -1) * 2;
        else if (point == "up")
            v = QVector3D(0, f.upTan, -1) * 2;
        else if (point == "down")
            v = QVector3D(0, -f.downTan, -1) * 2;
        else if (point == "near")
            v = QVector3D(ax, ay, -1) * 0.05f;
        else
            v = QVector3D(ax, ay, -1) * 10000;
        // A positive w means the point is in front of the camera. toVector3DAffine divides by w to
        // give normalised device coordinates, where the edges are ±1 and the near and far planes
        // map to -1 and +1.
        const QVector4D clip = p * QVector4D(v, 1);
        QVERIFY(clip.w() > 0);
        const QVector3D ndc = clip.toVector3DAffine();
        QVERIFY2(std::abs(ndc[axis] - expected) < 1e-4f, qPrintable(QString::number(ndc[axis])));
        // A point on the frustum's axis lands in the middle.
        if (axis == 2)
            QVERIFY(std::abs(ndc.x()) < 1e-4f && std::abs(ndc.y()) < 1e-4f);
    }

    void projectionsMirrorEachOtherAndTheDevice()
    {
        const QMatrix4x4 l = Hmd::projection(m_null->defaultEyeFov(Hmd::Left));
        const QMatrix4x4 r = Hmd::projection(m_null->defaultEyeFov(Hmd::Right));
        QMatrix4x4 mirror;
        mirror.scale(-1, 1, 1);
        // M·P·M with M = diag(-1, 1, 1, 1) negates every element where exactly one of row or
        // column is the x one. This reflects the left-eye projection across the vertical plane,
        // and it must then equal the right eye's matrix element by element.
        const QMatrix4x4 mirrored = mirror * l * mirror;
        for (int i = 0; i < 16; ++i)
            QVERIFY2(
                std::abs(mirrored.constData()[i] - r.constData()[i]) < 1e-5f, qPrintable(QString::number(i)));
        // The frustum shape is the driver's own.
        for (int eye = 0; eye < 2; ++eye) {
            const QMatrix4x4 ours = Hmd::projection(m_null->defaultEyeFov(Hmd::Eye(eye)));
            const QMatrix4x4 &driver = m_nullDesc.projection[size_t(eye)];
            // Only the x and y rows are compared. They hold the frustum's shape, while the depth
            // rows depend on the chosen near and far planes.
            for (int row = 0; row < 2; ++row) {
                for (int col = 0; col < 4; ++col)
                    QVERIFY(std::abs(ours(row, col) - driver(row, col)) < 1e-4f);
            }
        }
    }

    void renderTargetSize_data()
    {
        QTest::addColumn<bool>("dk1");
        QTest::addColumn<float>("fovScale");
        QTest::addColumn<float>("density");
        QTest::addColumn<QSize>("expected");
        // Without lens magnification: one target pixel per screen pixel.
        QTest::newRow("null device") << false << 1.0f << 1.0f << QSize(640, 800);
        QTest::newRow("null device, half density") << false << 1.0f << 0.5f << QSize(320, 400);
        QTest::newRow("null device, half the view") << false << 0.5f << 1.0f << QSize(320, 400);
        // The DK1 lens magnifies the centre by 1 / 0.599.
        QTest::newRow("dk1") << true << 1.0f << 1.0f << QSize(1069, 1336);
    }
    void renderTargetSize()
    {
        QFETCH(bool, dk1);
        QFETCH(float, fovScale);
        QFETCH(float, density);
        QFETCH(QSize, expected);
        Hmd hmd(dk1 ? dk1Like(m_nullDesc) : m_nullDesc);
        for (Hmd::Eye eye : { Hmd::Left, Hmd::Right }) {
            Hmd::FovPort f = hmd.defaultEyeFov(eye);
            // Halving all four tangents halves the field's extent at unit distance, so each side
            // of the target halves, as halving the density does: 640 x 800 becomes 320 x 400.
            f.upTan *= fovScale;
            f.downTan *= fovScale;
            f.leftTan *= fovScale;
            f.rightTan *= fovScale;
            QCOMPARE(hmd.fovTextureSize(eye, f, density), expected);
        }
    }

    void renderingLayout()
    {
        Hmd hmd(m_nullDesc);
        // An empty window size is refused.
        QVERIFY(!hmd.configureRendering(QSize()));
        // An odd width shows how the halves split. The left eye gets 640 columns and the right eye
        // starts at 640 and takes the remaining 641, so the viewports tile the window with no gap
        // or overlap.
        QVERIFY(hmd.configureRendering(QSize(1281, 800)));
        const Hmd::EyeRenderDesc l = hmd.eyeRenderDesc(Hmd::Left);
        const Hmd::EyeRenderDesc r = hmd.eyeRenderDesc(Hmd::Right);
        QCOMPARE(l.distortedViewport, QRect(0, 0, 640, 800));
        QCOMPARE(r.distortedViewport, QRect(640, 0, 641, 800));
        // The view matrix moves the world right for the left eye.
        QCOMPARE(l.viewAdjust, QVector3D(m_nullDesc.ipd / 2, 0, 0));
        QCOMPARE(r.viewAdjust, QVector3D(-m_nullDesc.ipd / 2, 0, 0));
        QCOMPARE(l.fov.leftTan, hmd.defaultEyeFov(Hmd::Left).leftTan);
    }

    void scriptParses_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QQuaternion>("last");
        const QQuaternion yaw90 = aboutY(90);
        // Each row is "time qx qy qz qw", with the scalar last.
        QTest::newRow("one row") << QByteArray("0 0 0 0 1\n") << QList<double> { 0 } << QQuaternion();
        QTest::newRow("comments, blanks, tabs, CRLF, no final newline")
            << QByteArray("# head turn\r\n\r\n0\t0 0 0 1 # start\r\n   \n2.5 0 0.70710678 0 0.70710678")
            << QList<double> { 0, 2.5 } << yaw90;
        // (0, 0.7, 0, 0.7) has length 0.99 and is accepted and scaled to unit length, giving the
        // same 90° turn.
        QTest::newRow("rounded quaternion is normalised")
            << QByteArray("0 0 0 0 1\n1 0 0.7 0 0.7\n") << QList<double> { 0, 1 } << yaw90;
        // Leading plus, negative zero and both exponent letters are accepted: 1e-3 is 0.001 and
        // 2E1 is 20.
        QTest::newRow("exponents and signs") << QByteArray("1e-3 +0 -0 0 1\n2E1 0 0.70710678 0 0.70710678\n")
                                             << QList<double> { 0.001, 20 } << yaw90;
    }
    void scriptParses()
    {
        QFETCH(QByteArray, text);
        QFETCH(QList<double>, times);
        QFETCH(QQuaternion, last);
        QString error;
        const std::optional<PoseScript> s = PoseScript::parse(text, "poses.txt", &error);
        QVERIFY2(s, qPrintable(error));
        QCOMPARE(int(s->rows().size()), times.size());
        for (int i = 0; i < times.size(); ++i)
            QCOMPARE(s->rows()[size_t(i)].time, times[i]);
        // The stored orientations are unit quaternions whatever length the text gave.
        QVERIFY(std::abs(s->rows().back().orientation.length() - 1) < 1e-6f);
        QVERIFY(angleDeg(s->rows().back().orientation, last) < 0.01);
    }

    void scriptRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("four columns") << QByteArray("0 0 0 0 1\n# x\n1 0 0 1\n")
                                      << "poses.txt:3: expected 5 numbers (time qx qy qz qw), found 4";
        QTest::newRow("six columns") << QByteArray("0 0 0 0 1 7\n") << "poses.txt:1: expected 5 numbers";
        QTest::newRow("word") << QByteArray("0 0 0 0 one\n") << "poses.txt:1: \"one\" is not a number";
        QTest::newRow("decimal comma")
            << QByteArray("0,5 0 0 0 1\n") << "poses.txt:1: \"0,5\" is not a number";
        QTest::newRow("infinity") << QByteArray("inf 0 0 0 1\n") << "poses.txt:1: \"inf\" is not a";
        QTest::newRow("nan") << QByteArray("0 nan 0 0 1\n") << "poses.txt:1: \"nan\" is not a";
        QTest::newRow("negative time") << QByteArray("-1 0 0 0 1\n") << "poses.txt:1: time -1 is negative";
        QTest::newRow("unsorted") << QByteArray("0 0 0 0 1\n2 0 0 0 1\n1 0 0 0 1\n")
                                  << "poses.txt:3: time 1 is not after the previous row's time 2";
        QTest::newRow("same time twice")
            << QByteArray("0 0 0 0 1\n0 0 0 0 1\n") << "poses.txt:2: time 0 is not after";
        QTest::newRow("zero quaternion")
            << QByteArray("0 0 0 0 0\n") << "poses.txt:1: quaternion (0 0 0 0) has length 0";
        // (1 0 0 2) has length √5 ≈ 2.24 and is refused, while length 0.99 passes normalisation.
        // Only small deviations from unit length are tolerated.
        QTest::newRow("columns shifted")
            << QByteArray("0 1 0 0 2\n") << "poses.txt:1: quaternion (1 0 0 2) has length";
        // A script with no pose rows names no line, only the source.
        QTest::newRow("empty") << QByteArray("") << "poses.txt: the pose script contains no poses";
        QTest::newRow("only comments")
            << QByteArray("# nothing\n\n") << "poses.txt: the pose script contains no poses";
    }
    void scriptRefused()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, expected);
        QString error;
        QVERIFY(!PoseScript::parse(text, "poses.txt", &error));
        // startsWith lets a row give just the beginning of the message, as several rows above do.
        QVERIFY2(error.startsWith(expected), qPrintable(error));
    }

    void scriptFromFile()
    {
        QTemporaryDir dir;
        QString error;
        // load puts the file's path where parse puts its given name, so every message starts with
        // the path.
        QVERIFY(!PoseScript::load(dir.filePath("missing.txt"), &error));
        QVERIFY2(error.startsWith(dir.filePath("missing.txt") + ": cannot open the pose script"),
            qPrintable(error));

        QVERIFY(!PoseScript::load(dir.path(), &error)); // a folder
        QVERIFY2(error.startsWith(dir.path() + ": "), qPrintable(error));

        QFile bad(dir.filePath("bad.txt"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("0 0 0 0 1\n1 0 0 x 1\n");
        bad.close();
        QVERIFY(!PoseScript::load(bad.fileName(), &error));
        // With a real file the whole message is compared, not only its start.
        QCOMPARE(error, bad.fileName() + ":2: \"x\" is not a number");

        QFile good(dir.filePath("good.txt"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        // The rows span 0 to 4 seconds. (0, 1, 0, 0) is a half turn about y.
        good.write("0 0 0 0 1\n4 0 1 0 0\n");
        good.close();
        const std::optional<PoseScript> s = PoseScript::load(good.fileName(), &error);
        QVERIFY2(s, qPrintable(error));
        QCOMPARE(s->duration(), 4.0);
    }

    void scriptInterpolates_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QQuaternion>("expected");
        // Rows: t 1 straight ahead, t 3 turned 90° left, t 4 turned 170°,
        // t 5 turned 190° (-170°): the last step is the short way round.
        QTest::newRow("before the first row") << 0.0 << QQuaternion();
        QTest::newRow("at the first row") << 1.0 << QQuaternion();
        // t = 2 lies halfway between the rows at 1 and 3, so the turn is half of 90°. t = 1.5 is a
        // quarter of the way, giving 22.5°.
        QTest::newRow("halfway") << 2.0 << aboutY(45);
        QTest::newRow("a quarter") << 1.5 << aboutY(22.5f);
        QTest::newRow("at a middle row") << 3.0 << aboutY(90);
        // From 170° to -170° the short way is a 20° arc through 180°. Halfway, at t = 4.5, the
        // head faces exactly backwards, not forwards as the 340° long way would give.
        QTest::newRow("short way across 180") << 4.5 << aboutY(180);
        QTest::newRow("at the last row") << 5.0 << aboutY(-170);
        QTest::newRow("held after the last row") << 60.0 << aboutY(-170);
    }
    void scriptInterpolates()
    {
        QFETCH(double, t);
        QFETCH(QQuaternion, expected);
        const QQuaternion q90 = aboutY(90), q170 = aboutY(170), qm170 = aboutY(-170);
        // Each chained arg fills the lowest-numbered placeholder still left, so the twelve calls
        // fill %1 to %12 in order. toLatin1 turns the text into the bytes that parse reads.
        const PoseScript s
            = script(QStringLiteral("1 0 0 0 1\n3 %1 %2 %3 %4\n4 %5 %6 %7 %8\n5 %9 %10 %11 %12\n")
                         .arg(q90.x())
                         .arg(q90.y())
                         .arg(q90.z())
                         .arg(q90.scalar())
                         .arg(q170.x())
                         .arg(q170.y())
                         .arg(q170.z())
                         .arg(q170.scalar())
                         .arg(qm170.x())
                         .arg(qm170.y())
                         .arg(qm170.z())
                         .arg(qm170.scalar())
                         .toLatin1());
        const QQuaternion q = s.orientationAt(t);
        QVERIFY2(angleDeg(q, expected) < 0.01, qPrintable(QString::number(angleDeg(q, expected))));
    }

    void scriptDrivesTheHead()
    {
        double clock = 100;
        auto hmd = makeHmd(m_nullDesc, &clock);
        const PoseScript s = script("0 0 0 0 1\n2 0 0.70710678 0 0.70710678\n");

        // Explicit start on the headset clock.
        hmd->setPoseScript(s, 10);
        QVERIFY(angleDeg(hmd->trackingState(11).orientation, aboutY(45)) < 0.01);

        // Default start: the next frame. Until then the first pose holds.
        hmd->setPoseScript(s);
        // Without an explicit start the script has not begun, so even at 500 the first row's pose
        // holds.
        QVERIFY(angleDeg(hmd->trackingState(500).orientation, QQuaternion()) < 0.01);
        // beginFrame reads the clock, 100, and starts the script there. Time 101 is then 1 s in:
        // 45° again.
        hmd->beginFrame(); // at 100
        QVERIFY(angleDeg(hmd->trackingState(101).orientation, aboutY(45)) < 0.01);

        // Taken away: back to mouse-look, which has not moved.
        hmd->setPoseScript(std::nullopt);
        // Removing the script returns control to mouse-look, whose yaw and pitch are still zero.
        QVERIFY(angleDeg(hmd->trackingState(101).orientation, QQuaternion()) < 0.01);
    }

    void recentreZeroesYawOnly_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<float>("yaw");
        QTest::addColumn<float>("roll");
        QTest::newRow("turned left") << 0.0f << 30.0f << 0.0f;
        QTest::newRow("turned right and up") << 20.0f << -120.0f << 0.0f;
        QTest::newRow("turned, down and tilted") << -35.0f << 150.0f << 12.0f;
        QTest::newRow("already ahead") << 10.0f << 0.0f << -5.0f;
    }
    void recentreZeroesYawOnly()
    {
        QFETCH(float, pitch);
        QFETCH(float, yaw);
        QFETCH(float, roll);
        double clock = 7;
        auto hmd = makeHmd(m_nullDesc, &clock);
        const QQuaternion q = euler(pitch, yaw, roll);
        // Multiplying on the left turns by a further 25° about the world's vertical, after the
        // recentred pose.
        const QQuaternion later = aboutY(25) * q; // the head turns on after the recentring
        hmd->setPoseScript(script(QStringLiteral("0 %1 %2 %3 %4\n10 %5 %6 %7 %8\n")
                                      .arg(q.x())
                                      .arg(q.y())
                                      .arg(q.z())
                                      .arg(q.scalar())
                                      .arg(later.x())
                                      .arg(later.y())
                                      .arg(later.z())
                                      .arg(later.scalar())
                                      .toLatin1()),
            7);
        // At the script's start time the head has exactly the first row's pose q.
        QVERIFY(angleDeg(hmd->trackingState(7).orientation, q) < 0.01);
        hmd->recenterPose();
        // toEulerAngles returns pitch in x, yaw in y and roll in z. After recentring, yaw must
        // read zero while pitch and roll survive unchanged.
        const QVector3D e = hmd->trackingState(7).orientation.toEulerAngles();
        QVERIFY2(std::abs(e.y()) < 0.01f, qPrintable(QString::number(e.y())));
        QVERIFY(std::abs(e.x() - pitch) < 0.01f);
        QVERIFY(std::abs(e.z() - roll) < 0.01f);
        // Turning on from there counts from the new forward direction.
        const QVector3D e2 = hmd->trackingState(17).orientation.toEulerAngles();
        QVERIFY2(std::abs(e2.y() - 25) < 0.05f, qPrintable(QString::number(e2.y())));
    }

    void mouseLook()
    {
        Hmd hmd(m_nullDesc);
        // With no script, trackingState reflects the mouse's yaw and pitch whatever time is
        // passed, so 0 is used.
        const auto forward
            = [&] { return hmd.trackingState(0).orientation.rotatedVector(QVector3D(0, 0, -1)); };
        hmd.addMouseDelta(QPointF(100, 0)); // to the right
        // Moving right makes yaw negative. forward.x is sin(yaw) at zero pitch, so x above 0.4
        // needs a turn of more than about 24°, that is kMouseRadiansPerPixel above about 0.0041.
        QVERIFY(std::abs(hmd.mouseYaw() + 100 * Hmd::kMouseRadiansPerPixel) < 1e-6f);
        QVERIFY(forward().x() > 0.4f);
        hmd.addMouseDelta(QPointF(-100, 80)); // back, and down
        // Moving back by the same 100 pixels restores yaw to zero. The 80 pixels down make pitch
        // negative, so forward points below the horizon.
        QVERIFY(std::abs(forward().x()) < 1e-5f);
        QVERIFY(forward().y() < -0.3f);
        hmd.addMouseDelta(QPointF(0, 100000)); // far down: stops at the feet
        // Pitch is clamped at -π/2 however far the mouse moves.
        QCOMPARE(hmd.mousePitch(), float(-M_PI / 2));
        // 3π/2 is above π, so subtracting 2π gives -π/2, a quarter turn right.
        hmd.setYawPitch(float(3 * M_PI / 2), 0); // wraps to -90°: looking right
        QVERIFY(std::abs(hmd.mouseYaw() + float(M_PI / 2)) < 1e-5f);
        QVERIFY(forward().x() > 0.999f);
        hmd.setYawPitch(qQNaN(), 0); // ignored
        // Forward stays the same as before, so the NaN call changed neither yaw nor pitch.
        QVERIFY(forward().x() > 0.999f);
        // Recentring works on the mouse's head as well.
        hmd.recenterPose();
        // Recentring removes the yaw, so forward returns to -z.
        QVERIFY(forward().z() < -0.999f);
    }

    void frameTimingAndEyePoses()
    {
        double clock = 50;
        auto hmd = makeHmd(m_nullDesc, &clock);
        hmd->setPoseScript(script("0 0 0 0 1\n1 0 0.70710678 0 0.70710678\n"), 50);
        // At 75 Hz a frame lasts 1/75 s ≈ 13.3 ms. The scan-out midpoint is expected 1.5 frames
        // after the frame begins: 50 + 0.02 = 50.02.
        hmd->setRefreshRate(75);
        Hmd::FrameTiming t = hmd->beginFrame();
        QCOMPARE(t.frameIndex, 1);
        QCOMPARE(t.thisFrameSeconds, 50.0);
        QVERIFY(std::abs(t.scanoutMidpointSeconds - (50 + 1.5 / 75)) < 1e-9);
        // The eyes are posed for when the frame is seen, not when it began.
        const QQuaternion expected = hmd->trackingState(t.scanoutMidpointSeconds).orientation;
        // At 0.02 s into a 1 s turn of 90° the head has turned about 1.8°. Pose prediction is
        // therefore visible above the 0.5° threshold, so eyes posed at the frame's start would
        // fail the next check.
        QVERIFY(angleDeg(expected, QQuaternion()) > 0.5);
        for (Hmd::Eye eye : hmd->eyeRenderOrder())
            QVERIFY(angleDeg(hmd->eyePose(eye).orientation, expected) < 1e-3);
        clock = 50.5;
        t = hmd->beginFrame();
        // Frame indices start at 1 and rise by one with each beginFrame, while thisFrameSeconds is
        // the clock reading at that call.
        QCOMPARE(t.frameIndex, 2);
        QCOMPARE(t.thisFrameSeconds, 50.5);
    }

    void healthAndSafetyWarning()
    {
        double clock = 20;
        auto hmd = makeHmd(m_nullDesc, &clock);
        // The warning is shown from the headset's creation time, read from the clock, 20.
        Hmd::HswState s = hmd->hswState();
        QVERIFY(s.displayed);
        QCOMPARE(s.startTime, 20.0);
        QCOMPARE(s.dismissibleTime, 20.0 + Hmd::kHswMinimumSeconds);
        clock = 21;
        // At 21 dismissal is refused and at 22 it succeeds, so kHswMinimumSeconds lies between 1
        // and 2 seconds.
        QVERIFY(!hmd->dismissHsw()); // too early
        QVERIFY(hmd->hswState().displayed);
        clock = 22;
        QVERIFY(hmd->dismissHsw());
        QVERIFY(!hmd->hswState().displayed);
        QVERIFY(!hmd->dismissHsw()); // nothing left to dismiss

        auto silent = makeHmd(m_nullDesc, &clock);
        // With warning rendering off, nothing is displayed, and dismissHsw reports false as it
        // does once the warning is gone.
        silent->setHswRendering(false);
        QVERIFY(!silent->hswState().displayed);
        QVERIFY(!silent->dismissHsw());
    }
};

TESSERINE_TEST_MAIN_CORE(TestHmd)
#include "tst_hmd.moc"
