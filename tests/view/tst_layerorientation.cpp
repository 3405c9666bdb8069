// test-labels: threads
#include "params/description.h"
#include "tests/support/testsupport.h"
#include "view/eulerangles.h"
#include "view/hmd/latencytester.h"
#include "view/layerorientation.h"
#include "view/vieworientation.h"

#include <QQuaternion>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// One frame at 75 Hz, about 13.3 ms; frame n of a run falls at start + n * kFrame, so a delay of d
// seconds reaches back about 75 * d frames.
constexpr double kFrame = 1.0 / 75.0;

// Pixels of a test picture with their green value.
using Greens = QVector<QPair<QPoint, int>>;

// Reference rotations from Qt's own axis-angle constructor, so the code under
// test is checked against an independent formula.
QQuaternion qAxis(const QVector3D &axis, double radians)
{
    // Qt's constructor takes degrees, so the radians are converted first and narrowed to the float
    // that QQuaternion keeps.
    return QQuaternion::fromAxisAndAngle(axis, float(qRadiansToDegrees(radians)));
}

// Yaw about y, then pitch about x, then roll about z, multiplied left to right so each turn is
// about the axes already turned; the angle helpers and the layer results are all checked against
// this order.
QQuaternion refYXZ(double yaw, double pitch, double roll)
{
    return qAxis({ 0, 1, 0 }, yaw) * qAxis({ 1, 0, 0 }, pitch) * qAxis({ 0, 0, 1 }, roll);
}

// Same rotation (q and -q are the same rotation).
bool sameRotation(const QQuaternion &a, const QQuaternion &b, float tolerance = 1e-5f)
{
    // Two unit quaternions describe the same rotation when their dot product is 1 or -1, so its
    // absolute value is compared with 1; normalising first keeps slightly non-unit inputs within
    // the tolerance.
    return std::abs(std::abs(QQuaternion::dotProduct(a.normalized(), b.normalized())) - 1.0f) < tolerance;
}

QString describe(const QQuaternion &q)
{
    return QString("(x %1, y %2, z %3, w %4)").arg(q.x()).arg(q.y()).arg(q.z()).arg(q.scalar());
}

// Puts both rotations in the failure message so a wrong sign or axis can be read off.
#define VERIFY_ROTATION(actual, expected)                                                                    \
    QVERIFY2(sameRotation((actual), (expected)),                                                             \
        qPrintable(QString("got %1, expected %2").arg(describe(actual), describe(expected))))

// The head of frame n: a different, recognisable orientation for every frame.
QQuaternion headOfFrame(int n)
{
    // Yaw grows by 0.01 and pitch falls by 0.005 per frame with no roll, so any two frames differ
    // enough for sameRotation to tell which frame a delayed lookup returned.
    return refYXZ(0.01 * (n + 1), -0.005 * n, 0.0);
}

// Ties one view, one parameter set and one layer together, as a single layer of a headset frame.
struct Rig {
    ViewOrientation view;
    Description set;
    LayerOrientation layer;

    // The layer's camera mode is fixed here; the view and the parameter set start from their
    // defaults.
    explicit Rig(int camMode)
        : layer(camMode)
    {
    }

    // One headset frame of this layer.
    void frame(double t, const QQuaternion &head, bool newPicture = false)
    {
        // beginFrame comes first because the layer's update reads the head pose and time just
        // recorded in the view.
        view.beginFrame(t, head);
        layer.update(view, set, newPicture);
    }
};

// Reads everything written to a temporary file.
QByteArray readAll(std::FILE *file)
{
    // Written data may still sit in the stream's buffer and the position is at the end, so it is
    // flushed and rewound before reading from the start.
    std::fflush(file);
    std::rewind(file);
    QByteArray out;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.append(buffer, int(n));
    }
    return out;
}

// A w x h picture of 32-bit pixels (4 bytes each) whose green byte is
// `background` everywhere except at the listed pixels.
std::vector<quint32> picture(int w, int h, int background, const Greens &greens = {})
{
    std::vector<quint32> pixels(size_t(w) * h);
    // Bytes are written one by one so that byte 1 is green whatever the pixel order in memory;
    // only bytes 0 and 2 swap between BGRA and RGBA.
    auto *bytes = reinterpret_cast<uchar *>(pixels.data());
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[i * 4 + 0] = 7; // blue or red: must be ignored
        bytes[i * 4 + 1] = uchar(background);
        bytes[i * 4 + 2] = 250; // red or blue: must be ignored
        bytes[i * 4 + 3] = 255;
    }
    for (const auto &g : greens) {
        // Row-major index: pixel (x, y) starts at byte (y * w + x) * 4, and +1 selects its green
        // byte; in a 4-wide picture, (2, 1) has its green at byte 25.
        bytes[(size_t(g.first.y()) * w + g.first.x()) * 4 + 1] = uchar(g.second);
    }
    return pixels;
}

} // namespace

// Checks the angle helpers, each layer orientation mode, the gimbal link and the latency tester,
// ending with a race between a delivering thread and the frames.
class TestLayerOrientation : public QObject {
    Q_OBJECT
private slots:
    // --- angle helpers

    void decomposition_data()
    {
        QTest::addColumn<QQuaternion>("q");
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("roll");
        QTest::newRow("identity") << QQuaternion() << 0.0 << 0.0 << 0.0;
        QTest::newRow("pure yaw") << qAxis({ 0, 1, 0 }, 0.5) << 0.5 << 0.0 << 0.0;
        // Yaw and roll must come back in their full range, here -2.8 and 2.6, and not folded into
        // a quarter turn.
        QTest::newRow("yaw past a right angle") << qAxis({ 0, 1, 0 }, -2.8) << -2.8 << 0.0 << 0.0;
        QTest::newRow("pure pitch") << qAxis({ 1, 0, 0 }, -0.7) << 0.0 << -0.7 << 0.0;
        QTest::newRow("pure roll") << qAxis({ 0, 0, 1 }, 1.2) << 0.0 << 0.0 << 1.2;
        QTest::newRow("roll past a right angle") << qAxis({ 0, 0, 1 }, 2.6) << 0.0 << 0.0 << 2.6;
        QTest::newRow("yaw pitch roll") << refYXZ(0.4, -0.3, 0.2) << 0.4 << -0.3 << 0.2;
        QTest::newRow("all large") << refYXZ(-2.0, 1.1, -2.5) << -2.0 << 1.1 << -2.5;
        // Not quite unit length, so sin(pitch) comes out above 1 or below -1:
        // yaw is given up and the turn goes into roll.
        QTest::newRow("gimbal lock up")
            << QQuaternion(0.75f, 0.7f, 0.2f, 0.1f) << 0.0 << M_PI / 2 << -0.12895618906973544;
        QTest::newRow("gimbal lock down")
            << QQuaternion(0.75f, -0.7f, 0.2f, 0.1f) << 0.0 << -M_PI / 2 << 0.4051927191679643;
    }
    void decomposition()
    {
        QFETCH(QQuaternion, q);
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(double, roll);
        const EulerAngles a = EulerAngles::fromQuaternion(q);
        QVERIFY2(std::abs(a.yaw - yaw) < 1e-5, qPrintable(QString::number(a.yaw)));
        QVERIFY2(std::abs(a.pitch - pitch) < 1e-5, qPrintable(QString::number(a.pitch)));
        QVERIFY2(std::abs(a.roll - roll) < 1e-5, qPrintable(QString::number(a.roll)));
    }

    void composition_data()
    {
        QTest::addColumn<double>("yaw");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("roll");
        QTest::newRow("yaw only") << 1.0 << 0.0 << 0.0;
        QTest::newRow("pitch only") << 0.0 << 0.5235988 << 0.0;
        QTest::newRow("roll only") << 0.0 << 0.0 << -0.9;
        QTest::newRow("order matters") << 1.3 << 0.6 << 0.4;
        QTest::newRow("negative all") << -0.2 << -1.2 << -3.0;
    }
    void composition()
    {
        QFETCH(double, yaw);
        QFETCH(double, pitch);
        QFETCH(double, roll);
        // The angles stay within the ranges fromQuaternion returns, pitch within a quarter turn
        // either way, so composing and decomposing must give the same three numbers back.
        const QQuaternion q = EulerAngles { yaw, pitch, roll }.toQuaternion();
        VERIFY_ROTATION(q, refYXZ(yaw, pitch, roll));
        // The single-axis helpers are checked with the same row's angles against Qt's axis-angle
        // rotation.
        VERIFY_ROTATION(rotationX(pitch), qAxis({ 1, 0, 0 }, pitch));
        VERIFY_ROTATION(rotationY(yaw), qAxis({ 0, 1, 0 }, yaw));
        VERIFY_ROTATION(rotationZ(roll), qAxis({ 0, 0, 1 }, roll));
        const EulerAngles back = EulerAngles::fromQuaternion(q);
        QVERIFY(std::abs(back.yaw - yaw) < 1e-5);
        QVERIFY(std::abs(back.pitch - pitch) < 1e-5);
        QVERIFY(std::abs(back.roll - roll) < 1e-5);
    }

    // --- delayed head poses

    void delayLookup_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<double>("start");
        QTest::addColumn<float>("delay");
        // Frame whose head is expected; -1: an entry never written (identity).
        QTest::addColumn<int>("expectedFrame");
        QTest::newRow("delay 0 uses the newest") << 40 << 0.0 << 0.0f << 39;
        // Newest frame 39 is at 0.52 s; frame 31 is 8 frames (0.1067 s) older and the newest at
        // least 0.1 s back, since frame 32 is only 0.0933 s back.
        QTest::newRow("0.1 s at 75 Hz") << 40 << 0.0 << 0.1f << 31;
        // Frame 283 is 16 frames (0.2133 s) before frame 299; 15 frames would be 0.2 s, short of
        // 0.21.
        QTest::newRow("0.21 s at 75 Hz") << 300 << 10.0 << 0.21f << 283;
        // 126 frames back (1.68 s) is still inside the kept history; 125 frames would be 1.6667 s,
        // short of 1.67.
        QTest::newRow("most of a full history") << 200 << 0.0 << 1.67f << 73;
        // 1.8 s is 135 frames back, past the oldest entry kept, and the newest frame is expected
        // instead.
        QTest::newRow("longer than the history") << 200 << 0.0 << 1.8f << 199;
        // With the clock starting at 0 the target time is negative, no entry is that old, and the
        // newest one is used.
        QTest::newRow("before the clock started") << 3 << 0.0 << 0.1f << 2;
        // Started at 0.5 s, the target 0.3267 s is later than the time-0 stamp of the unwritten
        // entries, so one of them is found and its identity returned.
        QTest::newRow("unwritten entries are found") << 3 << 0.5 << 0.2f << -1;
        QTest::newRow("first frame of all") << 1 << 0.0 << 0.0f << 0;
    }
    void delayLookup()
    {
        QFETCH(int, frames);
        QFETCH(double, start);
        QFETCH(float, delay);
        QFETCH(int, expectedFrame);
        Rig rig(LayerOrientation::OnHeadset);
        rig.set.setDelay(delay);
        for (int n = 0; n < frames; ++n) {
            rig.frame(start + n * kFrame, headOfFrame(n));
        }
        const QQuaternion expected = expectedFrame < 0 ? QQuaternion() : headOfFrame(expectedFrame);
        VERIFY_ROTATION(rig.layer.orientation(), expected);
        // The pose index names the slot written last and wraps at kHistorySize, so 40 frames leave
        // it at 39.
        QCOMPARE(rig.layer.poseIndex(), (frames - 1) % LayerOrientation::kHistorySize);
    }

    void onHeadsetAppliesOwnAngles()
    {
        Rig rig(LayerOrientation::OnHeadset);
        // "bank" is the parameter read as roll; all three angles act on top of the delayed head.
        rig.set.setParam("yaw", 0.3f);
        rig.set.setParam("pitch", -0.2f);
        rig.set.setParam("bank", 0.1f);
        rig.set.setDelay(0.1f);
        for (int n = 0; n < 40; ++n) {
            // Only the last frame brings a new picture, so frameOrientation is latched from the
            // same pose that orientation ends on.
            rig.frame(n * kFrame, headOfFrame(n), n == 39);
        }
        // The head 0.1 s ago, turned further by the layer's own angles.
        VERIFY_ROTATION(rig.layer.orientation(), headOfFrame(31) * refYXZ(0.3, -0.2, 0.1));
        // The layer's own angles multiply on the right of the head, so they turn the layer in the
        // head's frame.
        VERIFY_ROTATION(rig.layer.frameOrientation(), rig.layer.orientation());
    }

    void frameOrientationLatchesOnNewPictures()
    {
        Rig rig(LayerOrientation::OnHeadset);
        rig.set.setDelay(0.0f);
        for (int n = 0; n < 10; ++n) {
            // The picture arrives at frame 4 only: orientation keeps following each new head with
            // no delay, while frameOrientation holds the pose of frame 4.
            rig.frame(n * kFrame, headOfFrame(n), n == 4);
        }
        VERIFY_ROTATION(rig.layer.orientation(), headOfFrame(9));
        VERIFY_ROTATION(rig.layer.frameOrientation(), headOfFrame(4));
        QVERIFY(!sameRotation(rig.layer.frameOrientation(), rig.layer.orientation()));
    }

    void clearHistoryForgetsTheHead()
    {
        Rig rig(LayerOrientation::OnHeadset);
        rig.set.setDelay(0.2f);
        for (int n = 0; n < 50; ++n) {
            rig.frame(n * kFrame, headOfFrame(n));
        }
        // Clearing sets the pose index to -1, so the next frame writes slot 0.
        rig.layer.clearHistory();
        QCOMPARE(rig.layer.poseIndex(), -1);
        // This frame at 0.667 s is the only written entry; the 0.2 s delay reaches the unwritten
        // time-0 entries, whose identity comes back.
        rig.frame(50 * kFrame, headOfFrame(50));
        // Only one entry written since; the older ones are {0, identity}.
        VERIFY_ROTATION(rig.layer.orientation(), QQuaternion());
    }

    // --- fixed layers

    void fixedLayerFollowsItsOwnAngles()
    {
        Rig rig(LayerOrientation::Fixed);
        rig.set.setDelay(0.5f);
        rig.set.setParam("yaw", 0.5f);
        // newPicture is left false, yet frameOrientation is set: a fixed layer takes its angles on
        // every frame, and neither the head nor the 0.5 s delay enters.
        rig.frame(1.0, headOfFrame(3));
        VERIFY_ROTATION(rig.layer.orientation(), refYXZ(0.5, 0, 0));
        VERIFY_ROTATION(rig.layer.frameOrientation(), refYXZ(0.5, 0, 0));

        // No new picture, the head moves, the angles change: follows at once,
        // ignores the head and the delay.
        rig.set.setParam("yaw", -0.2f);
        rig.set.setParam("pitch", 0.4f);
        rig.set.setParam("bank", -1.0f);
        rig.frame(1.0 + kFrame, headOfFrame(40));
        VERIFY_ROTATION(rig.layer.frameOrientation(), refYXZ(-0.2, 0.4, -1.0));
    }

    void applyOwnAnglesSetsBoth()
    {
        LayerOrientation layer(LayerOrientation::Fixed);
        Description set;
        set.setParam("pitch", 0.25f);
        set.setParam("bank", 0.5f);
        // Yaw is never set and reads as 0, giving refYXZ(0, 0.25, 0.5); the call sets both
        // orientations at once without running a frame.
        layer.applyOwnAngles(set);
        VERIFY_ROTATION(layer.orientation(), refYXZ(0, 0.25, 0.5));
        VERIFY_ROTATION(layer.frameOrientation(), refYXZ(0, 0.25, 0.5));
    }

    // --- camera orientation data

    void cameraDataWithResetYaw()
    {
        Rig rig(LayerOrientation::CameraData);
        const QQuaternion head = refYXZ(0.7, 0.05, 0);
        const QQuaternion camera = refYXZ(1.9, 0.1, -0.05);

        // Without data the orientation stays where it is.
        rig.frame(0.0, head, true);
        // Without data the layer keeps its starting identity, whatever the head does.
        VERIFY_ROTATION(rig.layer.orientation(), QQuaternion());
        QVERIFY(!rig.layer.hasCameraData());

        rig.layer.setCameraData(camera);
        // Data set before a frame are taken on that frame's new picture, and the head plays no
        // part.
        rig.frame(kFrame, head, true);
        VERIFY_ROTATION(rig.layer.orientation(), camera);
        QVERIFY(std::abs(rig.layer.camYaw() - 1.9f) < 1e-5f);

        // The offset is the camera's yaw minus the head's current yaw: 1.9 - 0.7 = 1.2.
        rig.layer.resetYaw(rig.view.headYaw());
        QVERIFY(std::abs(rig.layer.yawOffset() - 1.2f) < 1e-5f);
        // The offset comes off the camera's yaw, 1.9 - 1.2 = 0.7, while the camera's pitch 0.1 and
        // roll -0.05 stay.
        rig.frame(2 * kFrame, head, true);
        // Now heading where the head heads, with the camera's own tilt kept.
        VERIFY_ROTATION(rig.layer.orientation(), refYXZ(0.7, 0.1, -0.05));
        VERIFY_ROTATION(rig.layer.frameOrientation(), refYXZ(0.7, 0.1, -0.05));

        // A picture without data leaves the corrected orientation alone.
        rig.layer.clearCameraData();
        // The head turns to yaw -1 with a new picture, but with the data cleared the last
        // corrected orientation is kept.
        rig.frame(3 * kFrame, refYXZ(-1, 0, 0), true);
        VERIFY_ROTATION(rig.layer.orientation(), refYXZ(0.7, 0.1, -0.05));
    }

    // --- gimbal

    void gimbalTilt_data()
    {
        QTest::addColumn<float>("pitch");
        QTest::addColumn<bool>("pitchSync");
        QTest::addColumn<QQuaternion>("head");
        QTest::addColumn<float>("expected");
        // The tilt is the layer's pitch plus the head's pitch, clamped to the two stops: 1.0 is
        // held at the top stop and -2.0 at the bottom one.
        QTest::newRow("above the top stop") << 1.0f << true << QQuaternion() << 0.5235988f;
        QTest::newRow("below the bottom stop") << -2.0f << true << QQuaternion() << -1.5707964f;
        // 0.2 plus the head's pitch -0.3 gives -0.1; the head's yaw 0.5 and roll 0.1 do not enter.
        QTest::newRow("head pitch added") << 0.2f << true << refYXZ(0.5, -0.3, 0.1) << -0.1f;
        QTest::newRow("head pitch ignored without sync") << 0.2f << false << refYXZ(0.5, -0.3, 0) << 0.2f;
        // 0.2 + 0.5 = 0.7 exceeds the top stop and is clamped to it.
        QTest::newRow("head up reaches the stop") << 0.2f << true << refYXZ(0, 0.5, 0) << 0.5235988f;
        // Past 135 degrees of roll either way the head's pitch is not added; the tilt is the
        // layer's pitch less 1.5707964, here 0.3 - 1.5707964, while below that roll 0.3 + 0.2 =
        // 0.5.
        QTest::newRow("head turned over looks down")
            << 0.3f << true << refYXZ(0, 0.2, 2.5) << 0.3f - 1.5707964f;
        QTest::newRow("head rolled but not over") << 0.3f << true << refYXZ(0, 0.2, 2.3) << 0.5f;
        QTest::newRow("just past 135 degrees of roll")
            << 0.3f << true << refYXZ(0, 0.2, -2.36) << 0.3f - 1.5707964f;
        QTest::newRow("just short of 135 degrees") << 0.3f << true << refYXZ(0, 0.2, 2.35) << 0.5f;
    }
    void gimbalTilt()
    {
        QFETCH(float, pitch);
        QFETCH(bool, pitchSync);
        QFETCH(QQuaternion, head);
        QFETCH(float, expected);
        Rig rig(LayerOrientation::Gimbal);
        QVector<float> written;
        rig.view.setGimbalPitchWriter([&](float p) { written << p; });
        // Only an active layer writes its tilt through the link.
        rig.layer.setGimbalActive(true);
        rig.set.setDelay(0.0f);
        // Delay and filter at 0 make this frame's tilt apply at once and unsmoothed.
        rig.set.setFilter(0.0f);
        if (!pitchSync) {
            // The toggle writes the gimbal's tilt into pitch, so it has to run before the row's
            // pitch is set, or it would overwrite that value.
            rig.view.togglePitchSync(rig.set); // takes the gimbal's tilt (0) as pitch
        }
        rig.set.setParam("pitch", pitch);
        QCOMPARE(rig.view.pitchSync(), pitchSync);

        rig.frame(0.0, head, true);
        QVERIFY2(std::abs(rig.view.gimbalPitch() - expected) < 1e-6f,
            qPrintable(QString::number(rig.view.gimbalPitch(), 'g', 9)));
        // One write per frame, carrying the value the view reports.
        QCOMPARE(written, QVector<float> { rig.view.gimbalPitch() });
        // The layer turns about x by the tilt alone.
        VERIFY_ROTATION(rig.layer.orientation(), qAxis({ 1, 0, 0 }, rig.view.gimbalPitch()));
    }

    void gimbalStopsAreExact()
    {
        // Default delay and filter with no new picture; QCOMPARE's float comparison rather than a
        // tolerance checks that the stops come out as these numbers.
        Rig rig(LayerOrientation::Gimbal);
        rig.set.setParam("pitch", 1.0f);
        rig.frame(0.0, QQuaternion());
        QCOMPARE(rig.view.gimbalPitch(), 0.5235988f);
        rig.set.setParam("pitch", -2.0f);
        rig.frame(kFrame, QQuaternion());
        QCOMPARE(rig.view.gimbalPitch(), -1.5707964f);
    }

    void onlyTheFollowedLayerDrivesTheLink()
    {
        ViewOrientation view;
        QVector<float> written;
        view.setGimbalPitchWriter([&](float p) { written << p; });
        // Setting a writer is what gives the view its link.
        QVERIFY(view.hasGimbalLink());
        LayerOrientation followed(LayerOrientation::Gimbal);
        followed.setGimbalActive(true);
        LayerOrientation other(LayerOrientation::Gimbal);
        Description followedSet, otherSet;
        followedSet.setParam("pitch", 0.1f);
        otherSet.setParam("pitch", -0.4f);

        view.beginFrame(0.0, QQuaternion());
        followed.update(view, followedSet, true);
        // Both layers run on the same frame, but only the active one wrote, 0.1; the other's -0.4
        // is never sent.
        other.update(view, otherSet, true);
        QCOMPARE(written, QVector<float> { 0.1f });

        // Without a link nothing is written and nothing breaks.
        view.setGimbalPitchWriter({});
        QVERIFY(!view.hasGimbalLink());
        view.beginFrame(kFrame, QQuaternion());
        // With the link gone the active layer still puts its tilt into the view, 0.1, without a
        // second write.
        followed.update(view, followedSet, true);
        QCOMPARE(written.size(), 1);
        QCOMPARE(view.gimbalPitch(), 0.1f);
    }

    void gimbalFilter_data()
    {
        QTest::addColumn<float>("filter");
        // Tilt about x expected after the tilt changes from 0.2 to -0.6.
        QTest::addColumn<double>("expectedAngle");
        QTest::newRow("0 applies the new tilt") << 0.0f << -0.6;
        QTest::newRow("1 freezes") << 1.0f << 0.2;
        // For these rows the tilt lands at filter * old + (1 - filter) * new: 0.5 * 0.2 + 0.5 *
        // -0.6 = -0.2.
        QTest::newRow("half way") << 0.5f << -0.2;
    }
    void gimbalFilter()
    {
        QFETCH(float, filter);
        QFETCH(double, expectedAngle);
        Rig rig(LayerOrientation::Gimbal);
        rig.set.setDelay(0.0f);
        rig.set.setFilter(0.0f);
        rig.set.setParam("pitch", 0.2f);
        rig.frame(0.0, QQuaternion(), true);
        VERIFY_ROTATION(rig.layer.orientation(), qAxis({ 1, 0, 0 }, 0.2));

        rig.set.setFilter(filter);
        rig.set.setParam("pitch", -0.6f);
        rig.frame(kFrame, QQuaternion(), true);
        VERIFY_ROTATION(rig.layer.orientation(), qAxis({ 1, 0, 0 }, expectedAngle));
        // The blended rotation must stay unit length.
        QVERIFY(std::abs(rig.layer.orientation().length() - 1.0f) < 1e-5f);
    }

    void gimbalUsesTheDelayedTilt()
    {
        Rig rig(LayerOrientation::Gimbal);
        rig.set.setDelay(0.1f);
        rig.set.setFilter(0.0f);
        for (int n = 0; n < 40; ++n) {
            // Pitch falls by 0.01 per frame, so frame n carries -0.01 * n.
            rig.set.setParam("pitch", float(-0.01 * n));
            rig.frame(n * kFrame, QQuaternion(), true);
        }
        // The link gets the newest tilt, frame 39's -0.39, while the layer uses the tilt from 0.1
        // s back, frame 31's -0.31, as in the delayed head lookup.
        QCOMPARE(rig.view.gimbalPitch(), -0.39f);
        VERIFY_ROTATION(rig.layer.orientation(), qAxis({ 1, 0, 0 }, -0.31));
    }

    void togglePitchSyncRoundTrip()
    {
        Rig rig(LayerOrientation::Gimbal);
        rig.set.setParam("pitch", 0.1f);
        // Sync is on by default: 0.1 plus the head's 0.2 gives 0.3.
        rig.frame(0.0, refYXZ(0, 0.2, 0));
        QVERIFY(std::abs(rig.view.gimbalPitch() - 0.3f) < 1e-6f);

        // Switching sync off saves the layer's pitch, 0.1, and writes the current tilt, 0.3, into
        // the pitch parameter, so the gimbal does not jump.
        rig.view.togglePitchSync(rig.set);
        QVERIFY(!rig.view.pitchSync());
        QCOMPARE(rig.view.savedPitch(), 0.1f);
        QCOMPARE(rig.set.param("pitch"), rig.view.gimbalPitch());

        // The head no longer steers the gimbal: it holds its tilt.
        const float held = rig.view.gimbalPitch();
        // With sync off the head's -0.4 is ignored and 0.3 is held.
        rig.frame(kFrame, refYXZ(0, -0.4, 0));
        QCOMPARE(rig.view.gimbalPitch(), held);

        // Switching back restores the saved 0.1, and the head's pitch is added again: 0.1 - 0.4 =
        // -0.3.
        rig.view.togglePitchSync(rig.set);
        QVERIFY(rig.view.pitchSync());
        QCOMPARE(rig.set.param("pitch"), 0.1f);
        rig.frame(2 * kFrame, refYXZ(0, -0.4, 0));
        QVERIFY(std::abs(rig.view.gimbalPitch() - (-0.3f)) < 1e-6f);
    }

    void pitchDebugFlips()
    {
        ViewOrientation view;
        // A fresh view has sync on and this saved pitch; pitchDebug then alternates the saved
        // pitch between 0 and -0.7853982, starting with 0.
        QCOMPARE(view.savedPitch(), -0.12217305f);
        QVERIFY(view.pitchSync());
        view.pitchDebug();
        QCOMPARE(view.savedPitch(), 0.0f);
        view.pitchDebug();
        QCOMPARE(view.savedPitch(), -0.7853982f);
        view.pitchDebug();
        QCOMPARE(view.savedPitch(), 0.0f);
    }

    // --- latency tester

    void brightnessSampling_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<Greens>("greens");
        QTest::addColumn<int>("expected");
        // The brightness is the truncated mean of the green bytes in columns w/2 - 1 and w/2 of
        // rows h/2 - 1 and h/2 (fewer where the picture is one pixel wide or high); the 255
        // background shows any other pixel being read, and (10 + 20 + 30 + 41) / 4 = 25.25 is kept
        // as 25.
        QTest::newRow("even size, four centre pixels")
            << 4 << 4 << Greens { { { 1, 1 }, 10 }, { { 2, 1 }, 20 }, { { 1, 2 }, 30 }, { { 2, 2 }, 41 } }
            << 25;
        // 5 / 2 and 3 / 2 round down to 2 and 1, so columns 1 and 2 of rows 0 and 1 are read: (100
        // + 100 + 200 + 200) / 4 = 150.
        QTest::newRow("odd size rounds the halves down")
            << 5 << 3 << Greens { { { 1, 0 }, 100 }, { { 2, 0 }, 100 }, { { 1, 1 }, 200 }, { { 2, 1 }, 200 } }
            << 150;
        QTest::newRow("wide picture")
            << 640 << 480
            << Greens { { { 319, 239 }, 0 }, { { 320, 239 }, 0 }, { { 319, 240 }, 0 }, { { 320, 240 }, 4 } }
            << 1;
        QTest::newRow("one pixel") << 1 << 1 << Greens { { { 0, 0 }, 77 } } << 77;
        // A single column reads only that column: rows 1 and 2 give (40 + 80) / 2 = 60.
        QTest::newRow("one column") << 1 << 4 << Greens { { { 0, 1 }, 40 }, { { 0, 2 }, 80 } } << 60;
    }
    void brightnessSampling()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(Greens, greens);
        QFETCH(int, expected);
        LatencyTester tester;
        const std::vector<quint32> first = picture(w, h, 255, greens);
        tester.samplePicture(first.data(), w, h);
        QCOMPARE(tester.brightness(), expected);
        // The first sample has no predecessor, so the previous brightness reads 0.
        QCOMPARE(tester.previousBrightness(), 0);

        const std::vector<quint32> second = picture(w, h, 3);
        tester.samplePicture(second.data(), w, h);
        QCOMPARE(tester.brightness(), 3);
        QCOMPARE(tester.previousBrightness(), expected);

        // A null picture and a zero width are both ignored, and the brightness keeps 3.
        tester.samplePicture(nullptr, w, h);
        tester.samplePicture(second.data(), 0, h);
        QCOMPARE(tester.brightness(), 3);
    }

    void flashDetection_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("newPicture");
        QTest::addColumn<double>("t");
        QTest::addColumn<QByteArray>("line"); // empty: no measurement
        // A flash counts when the brightness changes by more than 128 or when more than 2 s have
        // passed since the last toggle; the line gives t minus the last toggle (0 at first),
        // mean10 as the ring's sum over ten slots, and dv as the change: 10 to 200 at 0.5 s prints
        // 500.0 ms, 500 / 10 = 50.0, dv 190.
        QTest::newRow("dark to bright")
            << 10 << 200 << true << 0.5 << QByteArray("Latency: 500.0 ms (mean10: 50.0 ms), dv: 190\n");
        QTest::newRow("bright to dark")
            << 240 << 20 << true << 0.0834 << QByteArray("Latency: 83.4 ms (mean10: 8.3 ms), dv: 220\n");
        QTest::newRow("change of exactly 128") << 0 << 128 << true << 0.5 << QByteArray();
        QTest::newRow("change of 129")
            << 0 << 129 << true << 0.25 << QByteArray("Latency: 250.0 ms (mean10: 25.0 ms), dv: 129\n");
        // Without a new picture nothing is measured, whatever the change.
        QTest::newRow("no new picture") << 10 << 200 << false << 0.5 << QByteArray();
        QTest::newRow("2 s without a flash") << 50 << 60 << true << 2.0 << QByteArray();
        // Exactly 2.0 s with a change of 10 gives no measurement; 2.0134 s passes the limit and
        // prints even though dv is only 10.
        QTest::newRow("just over 2 s")
            << 50 << 60 << true << 2.0134 << QByteArray("Latency: 2013.4 ms (mean10: 201.3 ms), dv: 10\n");
    }
    void flashDetection()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(bool, newPicture);
        QFETCH(double, t);
        QFETCH(QByteArray, line);
        std::FILE *out = std::tmpfile();
        QVERIFY(out);
        LatencyTester tester(out);
        const std::vector<quint32> a = picture(8, 8, before);
        const std::vector<quint32> b = picture(8, 8, after);
        tester.samplePicture(a.data(), 8, 8);
        tester.samplePicture(b.data(), 8, 8);
        // The two samples alone do not toggle: the tester is still white.
        QVERIFY(tester.white());

        const bool measured = tester.frameStep(t, newPicture);
        const QByteArray printed = readAll(out);
        std::fclose(out);
        QCOMPARE(printed, line);
        QCOMPARE(measured, !line.isEmpty());
        // A measurement turns the tester black, fills ring slot 0 and records t as the last
        // toggle; without one all three keep their starting values: white, -1 and 0.
        QCOMPARE(tester.white(), line.isEmpty());
        QCOMPARE(tester.clearColour(), line.isEmpty() ? QVector4D(1, 1, 1, 1) : QVector4D(0, 0, 0, 1));
        QCOMPARE(tester.ringIndex(), line.isEmpty() ? -1 : 0);
        QCOMPARE(tester.lastToggle(), line.isEmpty() ? 0.0 : t);
    }

    void flashesAlternateAndAverage()
    {
        std::FILE *out = std::tmpfile();
        QVERIFY(out);
        LatencyTester tester(out);
        const std::vector<quint32> dark = picture(2, 2, 0);
        const std::vector<quint32> bright = picture(2, 2, 255);
        QVector<QVector4D> colours { tester.clearColour() };
        double t = 0.0;
        // Eleven flashes 0.1 s apart, then one 0.2 s later: the ring holds
        // the last ten.
        for (int i = 0; i < 12; ++i) {
            // Pictures alternate bright and dark, starting bright against the initial 0, so each
            // change is 255.
            tester.samplePicture(i % 2 ? dark.data() : bright.data(), 2, 2);
            // t runs 0.1, 0.2, ..., 1.1, then 1.3 for the twelfth flash, so each latency is 100 ms
            // except the last, 200 ms.
            t += i == 11 ? 0.2 : 0.1;
            QVERIFY(tester.frameStep(t, true));
            colours << tester.clearColour();
            // The next picture shows the same: no flash.
            tester.samplePicture(i % 2 ? dark.data() : bright.data(), 2, 2);
            // The same picture a frame later changes nothing and comes 13.3 ms after the toggle,
            // so nothing is measured.
            QVERIFY(!tester.frameStep(t + kFrame, true));
        }
        for (int i = 0; i < colours.size(); ++i) {
            // The starting white is followed by twelve toggles: black, white, black and so on.
            QCOMPARE(colours[i], i % 2 ? QVector4D(0, 0, 0, 1) : QVector4D(1, 1, 1, 1));
        }
        // Twelve writes into ten slots fill 0 to 9, then 0 and 1, so slot 1 was written last.
        QCOMPARE(tester.ringIndex(), 1);
        const QList<QByteArray> lines = readAll(out).split('\n');
        std::fclose(out);
        QCOMPARE(lines.size(), 13); // twelve lines and the empty rest
        // One 100 ms entry over ten slots gives 10.0; the tenth line fills the ring, 1000 / 10 =
        // 100.0; by the twelfth, slots 0 and 1 hold 100 and 200, so nine 100s and 200 give 1100 /
        // 10 = 110.0.
        QCOMPARE(lines[0], QByteArray("Latency: 100.0 ms (mean10: 10.0 ms), dv: 255"));
        QCOMPARE(lines[9], QByteArray("Latency: 100.0 ms (mean10: 100.0 ms), dv: 255"));
        QCOMPARE(lines[11], QByteArray("Latency: 200.0 ms (mean10: 110.0 ms), dv: 255"));
    }

    void latencyLayerDrivesTheTester()
    {
        // The view's tester prints on standard output; its state shows what
        // the layer made it do.
        Rig rig(LayerOrientation::LatencyTest);
        rig.set.setDelay(0.1f);
        const std::vector<quint32> dark = picture(4, 4, 0);
        const std::vector<quint32> bright = picture(4, 4, 200);
        // The tester belongs to the view; the dark sample sets the brightness the bright one is
        // compared with.
        rig.view.latencyTester().samplePicture(dark.data(), 4, 4);
        for (int n = 0; n < 40; ++n) {
            if (n == 30) {
                // Sampled just before the frame with the new picture: the change of 200 exceeds
                // 128 and toggles at 30 * kFrame.
                rig.view.latencyTester().samplePicture(bright.data(), 4, 4);
            }
            rig.frame(n * kFrame, headOfFrame(n), n == 30);
            // The latency layer marks the test active on each frame it runs.
            QVERIFY(rig.view.latencyTestActive());
        }
        QVERIFY(!rig.view.latencyTester().white());
        QCOMPARE(rig.view.latencyTester().lastToggle(), 30 * kFrame);
        // The layer still follows the delayed head: 0.1 s back from frame 39 is frame 31.
        VERIFY_ROTATION(rig.layer.orientation(), headOfFrame(31));

        // Other layers do not touch the tester or its clear colour.
        Rig other(LayerOrientation::OnHeadset);
        // A separate Rig has its own view, so nothing from the latency layer above carries over.
        other.frame(0.0, QQuaternion(), true);
        QVERIFY(!other.view.latencyTestActive());
    }

    // --- threads

    void cameraDataAndSamplingFromAnotherThread()
    {
        Rig rig(LayerOrientation::CameraData);
        const QQuaternion a = refYXZ(0.3, 0.1, 0);
        const QQuaternion b = refYXZ(-1.0, -0.2, 0.3);
        const std::vector<quint32> dark = picture(4, 4, 10);
        const std::vector<quint32> bright = picture(4, 4, 210);
        // The first data and the dark sample are in place before the thread starts, so even the
        // earliest frames see whole values.
        rig.layer.setCameraData(a);
        rig.view.latencyTester().samplePicture(dark.data(), 4, 4);
        std::atomic<bool> stop { false };
        std::atomic<int> delivered { 0 };
        std::thread input([&] {
            // The thread alternates b and a, bright and dark, as fast as it can, racing the frames
            // below.
            for (int i = 0; !stop.load(); ++i) {
                rig.layer.setCameraData(i % 2 ? a : b);
                rig.view.latencyTester().samplePicture(i % 2 ? dark.data() : bright.data(), 4, 4);
                delivered.fetch_add(1);
            }
        });
        // The frames start only once the writer has delivered, so the two overlap.
        while (delivered.load() == 0) {
            std::this_thread::yield();
        }
        // Every frame must see one whole delivered orientation and a
        // brightness pair that belongs together; counted, not verified, in
        // the loop so the thread is always joined.
        int torn = 0;
        for (int n = 0; n < 2000; ++n) {
            rig.frame(n * kFrame, QQuaternion(), true);
            const QQuaternion q = rig.layer.orientation();
            if (!sameRotation(q, a) && !sameRotation(q, b)) {
                ++torn;
            }
            const int now = rig.view.latencyTester().brightness();
            const int before = rig.view.latencyTester().previousBrightness();
            // The previous brightness may also be 0, its value before the first sample; anything
            // else means a pair was mixed from two deliveries.
            if ((now != 10 && now != 210) || (before != 0 && before != 10 && before != 210)) {
                ++torn;
            }
        }
        stop = true;
        input.join();
        QCOMPARE(torn, 0);
        QVERIFY(delivered.load() > 1);
        // After the join no other write can follow, so b, taken on the next new picture, must be
        // the latched frame orientation.
        rig.layer.setCameraData(b);
        rig.frame(3000 * kFrame, QQuaternion(), true);
        VERIFY_ROTATION(rig.layer.frameOrientation(), b);
    }
};

TESSERINE_TEST_MAIN_CORE(TestLayerOrientation)
#include "tst_layerorientation.moc"
