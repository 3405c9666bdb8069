// test-labels: threads
#include "params/description.h"
#include "tests/params/testdescriptionowner.h"
#include "tests/support/testsupport.h"

#include <QSignalSpy>
#include <QtMath>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace {

// One frame at 60 Hz, the time step fed to advance() all through these tests.
constexpr float kFrame = 0.016666668f;

// Table values are written in degrees and compared as float radians, the unit the angle parameters
// hold.
float deg(double degrees)
{
    return float(qDegreesToRadians(degrees));
}

// Builds a rectangle from inclusive corners: QRect(QPoint, QPoint) keeps right and bottom inside,
// so rect(0, 0, 999, 999) is 1000 x 1000.
QRect rect(int l, int t, int r, int b)
{
    return QRect(QPoint(l, t), QPoint(r, b));
}

} // namespace

class TestDescription : public QObject {
    Q_OBJECT
private slots:
    void parameterTable_data();
    void parameterTable();
    void scalarDefaults();
    void applyChange_data();
    void applyChange();
    void heldKeyRampsUpSmoothly();
    void heldKeyNeverPassesTheLimit();
    void pitchWrapsPastPi();
    void modifiersScaleTheSpeed_data();
    void modifiersScaleTheSpeed();
    void keysOnlyMoveActiveGroups_data();
    void keysOnlyMoveActiveGroups();
    void keyReleasedReportsMotion();
    void unknownKeyMovesNothing();
    void isAnimatingFollowsTheMask();
    void gamepadVelocityAppliesAtOnce();
    void dragIsOneImmediateChange_data();
    void dragIsOneImmediateChange();
    void activeParamsInLabelOrder_data();
    void activeParamsInLabelOrder();
    void formatValue_data();
    void formatValue();
    void eyeRects_data();
    void eyeRects();
    void layoutChangeRecomputesFromStoredSize();
    void aspectFromUpdate_data();
    void aspectFromUpdate();
    void eyeAspect_data();
    void eyeAspect();
    void horizontalFov_data();
    void horizontalFov();
    void setStereoReloadsOnInterleaveChange_data();
    void setStereoReloadsOnInterleaveChange();
    void delayAndFilterLimits_data();
    void delayAndFilterLimits();
    void names();
    void copyKeepsEverything();
    void updateActsOnTheRootOfTheParentChain();
    void geometryIsNeverSeenHalfWritten();
};

void TestDescription::parameterTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("groups");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("display");
    QTest::addColumn<int>("keyDown");
    QTest::addColumn<int>("keyUp");

    // Key_unknown marks a parameter with no keyboard binding in that direction.
    const int none = Qt::Key_unknown;
    const float pi = float(M_PI);
    auto row = [](const char *key, const char *label, int groups, float value, float min, float max,
                   float rate, int mode, int display, int down, int up) {
        QTest::newRow(key) << QString(key) << QString(label) << groups << value << min << max << rate << mode
                           << display << down << up;
    };
    // Columns: key, label, group bits, default value, min, max, rate, change mode, display type,
    // decrease key, increase key. The applyChange rows show the change modes: 0 clamps to
    // min..max, 1 adds without bound, 2 adds and clamps, 3 adds and wraps, 4 multiplies.
    row("alpha", "transparency", 1, 1, -1, 1, 0.5f, 2, 2, Qt::Key_8, Qt::Key_9);
    row("chromakey_hue", "chroma hue", 2, deg(-170), -pi, pi, 1, 3, 4, Qt::Key_2, Qt::Key_3);
    // min and max are both 0, so any change through applyChange pulls the value to 0 (see "fixed
    // clamps").
    row("chromakey_thres_color", "chroma color", 2, 0.15f, 0, 0, 0, 0, 0, none, none);
    row("chromakey_smoothing_color", "chroma color smooth", 2, 0.05f, 0, 0, 0, 0, 0, none, none);
    row("chromakey_thres_sat", "chroma sat", 2, 0, 0, 1, 0.5f, 2, 2, Qt::Key_4, Qt::Key_5);
    row("chromakey_smoothing_sat", "chrm smooth", 2, 0.05f, 0, 1, 0.5f, 2, 2, Qt::Key_6, Qt::Key_7);
    row("chromakey_despill", "chroma despill", 2, 0.5f, 0, 0, 0, 0, 0, none, none);
    row("pitch", "pitch", 4, 0, -pi, pi, 0.5f, 3, 4, Qt::Key_Z, Qt::Key_U);
    row("bank", "bank", 4, 0, -pi, pi, 0.5f, 3, 4, none, none);
    row("yaw", "yaw", 4, 0, -pi, pi, 0.5f, 3, 4, Qt::Key_O, Qt::Key_I);
    // A parameter can carry several group bits: yoffset is in 8 and 256, so its keys work under
    // either mask.
    row("yoffset", "y offset", 8 | 256, 0, 0, 0, 0.5f, 1, 1, Qt::Key_J, Qt::Key_K);
    // The default -1 lies outside 0.1..100; it is pulled into range only when the value is
    // changed.
    row("screendist", "screen dist", 8 | 128 | 256, -1, 0.1f, 100, 2, 4, 5, Qt::Key_Q, Qt::Key_W);
    // N and M are shared by five parameters in different groups; the active mask decides which one
    // moves (see keysOnlyMoveActiveGroups).
    row("dfov", "diagonal fov", 16, deg(65), deg(1), deg(178), deg(20), 2, 4, Qt::Key_N, Qt::Key_M);
    row("hequir", "h equid r", 32, 1.4f, 0.05f, 100, 1.3f, 4, 1, Qt::Key_N, Qt::Key_M);
    row("centerx", "center x", 32 | 64, 0, -1, 1, 0.1f, 2, 3, none, none);
    row("centery", "center y", 32 | 64, 0, -1, 1, 0.1f, 2, 3, none, none);
    row("clippingradius", "clip radius", 32, pi, deg(1.8), pi, pi, 4, 4, none, none);
    row("clippingfeather", "clip feather", 32, 0, 0, 1, 0.5f, 2, 2, none, none);
    row("hstereor", "h stereo r", 64, 0.6f, 0.05f, 100, 1.3f, 4, 1, Qt::Key_N, Qt::Key_M);
    row("equirectlong", "equir long", 128, deg(360), deg(1), deg(360), deg(50), 2, 4, Qt::Key_N, Qt::Key_M);
    row("equirectlat", "equir lat", 128, deg(180), deg(1), deg(180), deg(30), 2, 4, Qt::Key_J, Qt::Key_K);
    row("convergence", "converge", 512, 0, -1, 1, 0.05f, 2, 3, Qt::Key_S, Qt::Key_D);
    row("cylindriclat", "cyl longitude", 256, deg(360), deg(1), deg(360), deg(80), 2, 4, Qt::Key_N,
        Qt::Key_M);
    row("stereoyrepair", "y repair", 512, 0, -1, 1, 0.02f, 2, 3, Qt::Key_Down, Qt::Key_Up);
}

void TestDescription::parameterTable()
{
    QFETCH(QString, key);
    const Description d;
    // 24 parameters in all, one for each table row.
    QCOMPARE(d.params().size(), 24);
    const Parameter *p = d.parameter(key);
    QVERIFY2(p, qPrintable(key));
    QTEST(p->label, "label");
    QTEST(p->groups, "groups");
    QTEST(p->changeMode, "mode");
    QTEST(p->displayType, "display");
    QTEST(p->keyDecrease, "keyDown");
    QTEST(p->keyIncrease, "keyUp");
    QFETCH(float, value);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, rate);
    // The comparison uses a tolerance because degree values go through double before they become
    // float.
    QVERIFY2(std::fabs(p->value - value) < 1e-6f, qPrintable(QString::number(p->value)));
    QVERIFY(std::fabs(p->min - min) < 1e-6f);
    QVERIFY(std::fabs(p->max - max) < 1e-6f);
    QVERIFY(std::fabs(p->rate - rate) < 1e-6f);
    QCOMPARE(p->velocity, 0.0f);
    // param() must read the same value the Parameter holds.
    QCOMPARE(d.param(key), p->value);
}

void TestDescription::scalarDefaults()
{
    const Description d;
    // A new set assumes a 640 x 480 picture at 4:3, but its eye rectangles stay null until
    // update() lays them out.
    QCOMPARE(d.width(), 640);
    QCOMPARE(d.height(), 480);
    QCOMPARE(d.aspect(), 4.0f / 3.0f);
    QVERIFY(d.leftEyeRect().isNull());
    QVERIFY(d.rightEyeRect().isNull());
    QCOMPARE(d.type(), 0);
    QCOMPARE(d.delay(), 0.2f);
    QCOMPARE(d.filter(), 0.8f);
    QCOMPARE(d.alphaType(), 0);
    QCOMPARE(d.stereo(), 0);
    QCOMPARE(d.stereoSync(), true);
    QCOMPARE(d.fullFrame(), false);
    QCOMPARE(d.layerIndex(), 0);
    // An unknown key reads as 0, and parameter() returns null for it.
    QCOMPARE(d.param("nosuchkey"), 0.0f);
    QVERIFY(!d.parameter("nosuchkey"));
}

void TestDescription::applyChange_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("min");
    QTest::addColumn<float>("max");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("expected");

    const float pi = float(M_PI);
    // Additive: value + rate * x, so 0 + 0.5 * 10 = 5 with no bound.
    QTest::newRow("additive unbounded") << 1 << 0.0f << 0.0f << 0.0f << 0.5f << 10.0f << 5.0f;
    QTest::newRow("additive negative") << 1 << 0.0f << 0.0f << 0.0f << 0.5f << -10.0f << -5.0f;
    // Clamped: 0.5 + 0.5 * 0.2 = 0.6 lies inside [0, 1]; at the edges the sum is cut to max or
    // min.
    QTest::newRow("clamped inside") << 2 << 0.5f << 0.0f << 1.0f << 0.5f << 0.2f << 0.6f;
    QTest::newRow("clamped at max") << 2 << 0.9f << -1.0f << 1.0f << 0.5f << 1.0f << 1.0f;
    QTest::newRow("clamped at min") << 2 << -0.9f << -1.0f << 1.0f << 0.5f << -1.0f << -1.0f;
    // Wrapping: 3.1 + 0.5 * 0.2 = 3.2 passes pi and comes back as 3.2 - 2pi ≈ -3.083.
    QTest::newRow("wrap past max") << 3 << 3.1f << -pi << pi << 0.5f << 0.2f << 3.2f - 2 * pi;
    QTest::newRow("wrap past min") << 3 << -3.1f << -pi << pi << 0.5f << -0.2f << -3.2f + 2 * pi;
    // Wrapping works by remainder with the 2pi period, so even x = 0 brings a far-out 1000 into
    // range.
    QTest::newRow("wrap far outside")
        << 3 << 1000.0f << -pi << pi << 0.5f << 0.0f << float(std::remainder(1000.0, 2 * M_PI));
    // Multiplicative: value * rate^x, so 3 * 2 = 6 and 3 * 2^-1 = 1.5. At the edges 80 * 2 = 160
    // clamps to 100, and 0.15 / 2 = 0.075 clamps to 0.1.
    QTest::newRow("multiplicative") << 4 << 3.0f << 0.1f << 100.0f << 2.0f << 1.0f << 6.0f;
    QTest::newRow("multiplicative down") << 4 << 3.0f << 0.1f << 100.0f << 2.0f << -1.0f << 1.5f;
    QTest::newRow("multiplicative at max") << 4 << 80.0f << 0.1f << 100.0f << 2.0f << 1.0f << 100.0f;
    QTest::newRow("multiplicative at min") << 4 << 0.15f << 0.1f << 100.0f << 2.0f << -1.0f << 0.1f;
    // Out-of-range values written by files are pulled into range only on change.
    QTest::newRow("multiplicative from below") << 4 << -1.0f << 0.1f << 100.0f << 2.0f << 0.0f << 0.1f;
    QTest::newRow("fixed clamps") << 0 << 0.15f << 0.0f << 0.0f << 0.0f << 1.0f << 0.0f;
    // An infinite value is expected to stay infinite rather than be wrapped into range.
    QTest::newRow("wrap of infinity keeps value") << 3 << std::numeric_limits<float>::infinity() << -pi << pi
                                                  << 0.5f << 1.0f << std::numeric_limits<float>::infinity();
}

void TestDescription::applyChange()
{
    QFETCH(int, mode);
    QFETCH(float, value);
    QFETCH(float, min);
    QFETCH(float, max);
    QFETCH(float, rate);
    QFETCH(float, x);
    QFETCH(float, expected);
    Parameter p;
    p.changeMode = mode;
    p.value = value;
    p.min = min;
    p.max = max;
    p.rate = rate;
    p.applyChange(x);
    // Infinity cannot be compared with a tolerance, so it is checked exactly.
    if (std::isinf(expected))
        QCOMPARE(p.value, expected);
    else
        QVERIFY2(std::fabs(p.value - expected) < 1e-4f,
            qPrintable(QString("%1 != %2").arg(p.value).arg(expected)));
    // Every mode except the unbounded additive one must leave a finite value inside [min, max].
    if (mode != 1 && std::isfinite(expected))
        QVERIFY(p.value >= min && p.value <= max);
}

void TestDescription::heldKeyRampsUpSmoothly()
{
    Description d;
    d.setParam("screendist", 1.0f);
    // W raises screendist, and this mask makes it active. The press sets the target velocity at
    // once, but the smoothed velocity still starts at 0.
    d.keyPressed(Qt::Key_W, Qt::NoModifier, Description::GroupScreen);
    const Parameter *p = d.parameter("screendist");
    QCOMPARE(p->velocity, 1.0f);
    QCOMPARE(p->smoothedVelocity, 0.0f);

    d.advance(kFrame);
    // Each advance moves the smoothed velocity a tenth of the way to the target: 0.9 * 0 + 0.1 * 1
    // = 0.1.
    QVERIFY(std::fabs(p->smoothedVelocity - 0.1f) < 1e-6f);
    for (int i = 1; i < 60; ++i)
        d.advance(kFrame);
    // The smoothed velocity follows 1 - 0.9^n, so one second gives 2^0.85027.
    QVERIFY2(std::fabs(d.param("screendist") - 1.8030f) < 1e-3f,
        qPrintable(QString::number(d.param("screendist"))));
    // After 60 frames the smoothed velocity is 1 - 0.9^60 ≈ 0.998.
    QVERIFY(std::fabs(p->smoothedVelocity - float(1 - std::pow(0.9, 60))) < 1e-4f);
}

void TestDescription::heldKeyNeverPassesTheLimit()
{
    Description d;
    d.setParam("screendist", 90.0f);
    // Shift sets a target velocity of 10, so the multiplicative steps would overshoot 100 if not
    // clamped. Each frame must stay at or below the limit and never fall back.
    d.keyPressed(Qt::Key_W, Qt::ShiftModifier, Description::GroupScreen);
    float previous = 90.0f;
    for (int i = 0; i < 120; ++i) {
        d.advance(kFrame);
        const float v = d.param("screendist");
        QVERIFY2(v <= 100.0f, qPrintable(QString::number(v)));
        QVERIFY(v >= previous);
        previous = v;
    }
    // Within two seconds the value reaches the limit exactly.
    QCOMPARE(d.param("screendist"), 100.0f);
}

void TestDescription::pitchWrapsPastPi()
{
    Description d;
    d.setParam("pitch", 3.1f);
    // U raises pitch at ten times the speed. Because pitch wraps, passing pi must show up near -pi
    // rather than stop at the edge.
    d.keyPressed(Qt::Key_U, Qt::ShiftModifier, Description::GroupOrientation);
    bool wrapped = false;
    for (int i = 0; i < 10 && !wrapped; ++i) {
        d.advance(kFrame);
        const float v = d.param("pitch");
        QVERIFY(v >= -float(M_PI) && v <= float(M_PI));
        wrapped = v < 0.0f;
    }
    QVERIFY(wrapped);
    // Just past the wrap the value lies close to -pi, below -3.
    QVERIFY2(d.param("pitch") < -3.0f, qPrintable(QString::number(d.param("pitch"))));
}

void TestDescription::modifiersScaleTheSpeed_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("key");
    QTest::addColumn<float>("velocity");

    // Target velocity is +1 for the increase key and -1 for the decrease key. Shift multiplies it
    // by 10, Alt by 0.1 and both together by 0.01, while the keypad flag changes nothing.
    QTest::newRow("none up") << int(Qt::NoModifier) << int(Qt::Key_9) << 1.0f;
    QTest::newRow("none down") << int(Qt::NoModifier) << int(Qt::Key_8) << -1.0f;
    QTest::newRow("shift") << int(Qt::ShiftModifier) << int(Qt::Key_9) << 10.0f;
    QTest::newRow("alt") << int(Qt::AltModifier) << int(Qt::Key_9) << 0.1f;
    QTest::newRow("shift alt") << int(Qt::ShiftModifier | Qt::AltModifier) << int(Qt::Key_8) << -0.01f;
    QTest::newRow("keypad ignored") << int(Qt::KeypadModifier) << int(Qt::Key_9) << 1.0f;
}

void TestDescription::modifiersScaleTheSpeed()
{
    QFETCH(int, modifiers);
    QFETCH(int, key);
    QFETCH(float, velocity);
    Description d;
    d.setParam("alpha", 0.0f);
    d.keyPressed(key, Qt::KeyboardModifiers(modifiers), Description::GroupBlend);
    QCOMPARE(d.parameter("alpha")->velocity, velocity);
    d.advance(kFrame);
    // First frame: 0.1 of the requested velocity, times the rate 0.5, for 1/60 s.
    const float expected = 0.10000002f * velocity * kFrame * 0.5f;
    QVERIFY(std::fabs(d.param("alpha") - expected) < 1e-7f);
}

void TestDescription::keysOnlyMoveActiveGroups_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("moving");

    // A key moves a parameter only when that parameter's groups share a bit with the mask. N is
    // bound to five parameters, so the mask picks among them: with 8 | 16 only dfov, in group 16,
    // matches.
    QTest::newRow("N rect") << int(Qt::Key_N) << (8 | 16) << QStringList { "dfov" };
    QTest::newRow("N equid") << int(Qt::Key_N) << 32 << QStringList { "hequir" };
    QTest::newRow("N stereog") << int(Qt::Key_N) << 64 << QStringList { "hstereor" };
    QTest::newRow("M equir") << int(Qt::Key_M) << 128 << QStringList { "equirectlong" };
    QTest::newRow("M cyl") << int(Qt::Key_M) << 256 << QStringList { "cylindriclat" };
    QTest::newRow("J flat") << int(Qt::Key_J) << (8 | 16) << QStringList { "yoffset" };
    QTest::newRow("K equir") << int(Qt::Key_K) << 128 << QStringList { "equirectlat" };
    // yoffset carries group 256 as well as 8, so J moves it under mask 256 too.
    QTest::newRow("J cyl") << int(Qt::Key_J) << 256 << QStringList { "yoffset" };
    QTest::newRow("Q equir") << int(Qt::Key_Q) << 128 << QStringList { "screendist" };
    QTest::newRow("Z orientation") << int(Qt::Key_Z) << 4 << QStringList { "pitch" };
    QTest::newRow("I orientation") << int(Qt::Key_I) << 4 << QStringList { "yaw" };
    // pitch is only in group 4, so without that bit Z moves nothing.
    QTest::newRow("Z without orientation") << int(Qt::Key_Z) << (8 | 16) << QStringList {};
    QTest::newRow("2 chroma") << int(Qt::Key_2) << (1 | 2) << QStringList { "chromakey_hue" };
    QTest::newRow("4 chroma") << int(Qt::Key_5) << 2 << QStringList { "chromakey_thres_sat" };
    QTest::newRow("7 chroma") << int(Qt::Key_7) << 2 << QStringList { "chromakey_smoothing_sat" };
    QTest::newRow("9 blend") << int(Qt::Key_9) << 1 << QStringList { "alpha" };
    QTest::newRow("D stereo") << int(Qt::Key_D) << 512 << QStringList { "convergence" };
    QTest::newRow("Up stereo") << int(Qt::Key_Up) << 512 << QStringList { "stereoyrepair" };
    QTest::newRow("Up mono") << int(Qt::Key_Up) << (8 | 16) << QStringList {};
    // With every group bit set, all five N-bound parameters move, listed in the key order of
    // params().
    QTest::newRow("all groups N") << int(
        Qt::Key_N) << 0x3ff << QStringList { "cylindriclat", "dfov", "equirectlong", "hequir", "hstereor" };
}

void TestDescription::keysOnlyMoveActiveGroups()
{
    QFETCH(int, key);
    QFETCH(int, mask);
    QFETCH(QStringList, moving);
    Description d;
    d.keyPressed(key, Qt::NoModifier, mask);
    QStringList actual;
    // A moving parameter is one with a non-zero target velocity right after the press.
    for (auto it = d.params().cbegin(); it != d.params().cend(); ++it) {
        if (it->velocity != 0.0f)
            actual << it.key();
    }
    QCOMPARE(actual, moving);
    // isAnimating must report each moving parameter's own groups as active.
    for (const QString &k : moving)
        QCOMPARE(d.isAnimating(d.parameter(k)->groups), true);
}

void TestDescription::keyReleasedReportsMotion()
{
    Description d;
    QCOMPARE(d.keyReleased(Qt::Key_J), false); // nothing was moving

    // J moves both shared-key parameters when both groups are active.
    d.keyPressed(Qt::Key_J, Qt::NoModifier, 8 | 128);
    d.advance(kFrame);
    QVERIFY(d.parameter("yoffset")->smoothedVelocity != 0.0f);
    // A key bound to nothing leaves the running motion alone.
    QCOMPARE(d.keyReleased(Qt::Key_A), false);
    QVERIFY(d.isAnimating(8));
    QCOMPARE(d.keyReleased(Qt::Key_K), true); // the other key of the same parameters
    // The release stops both parameters at once: the smoothed velocity is zeroed too, with no ramp
    // down.
    for (const char *k : { "yoffset", "equirectlat" }) {
        QCOMPARE(d.parameter(k)->velocity, 0.0f);
        QCOMPARE(d.parameter(k)->smoothedVelocity, 0.0f);
    }
    // A second release finds nothing moving and reports false.
    QCOMPARE(d.keyReleased(Qt::Key_K), false);

    // A key pressed while its group was inactive started nothing to report.
    d.keyPressed(Qt::Key_W, Qt::NoModifier, Description::GroupRect);
    QCOMPARE(d.keyReleased(Qt::Key_W), false);
}

void TestDescription::unknownKeyMovesNothing()
{
    Description d;
    // Key_unknown is the marker of unbound parameters, yet pressing it must start none of them.
    d.keyPressed(Qt::Key_unknown, Qt::NoModifier, 0x3ff);
    QVERIFY(!d.isAnimating(0x3ff));
    const float color = d.param("chromakey_thres_color");
    d.advance(kFrame);
    QCOMPARE(d.param("chromakey_thres_color"), color);
    // bank has no keys at all and keeps its default.
    QCOMPARE(d.param("bank"), 0.0f);
}

void TestDescription::isAnimatingFollowsTheMask()
{
    Description d;
    QVERIFY(!d.isAnimating(0x3ff));
    // Key 3 raises chromakey_hue, which is in group 2. isAnimating is true for any mask that
    // shares a bit with a moving parameter's groups, so masks 3 and 2 pass and mask 1 does not.
    d.keyPressed(Qt::Key_3, Qt::NoModifier, 3);
    QVERIFY(d.isAnimating(3));
    QVERIFY(d.isAnimating(2));
    QVERIFY(!d.isAnimating(1));
    QVERIFY(!d.isAnimating(4 | 8 | 16));
    // advance() moves a parameter whatever the mask, once it has a velocity.
    const float before = d.param("chromakey_hue");
    d.advance(kFrame);
    QVERIFY(d.param("chromakey_hue") > before);
    // The release ends the motion whatever mask started it.
    d.keyReleased(Qt::Key_3);
    QVERIFY(!d.isAnimating(0x3ff));
}

void TestDescription::gamepadVelocityAppliesAtOnce()
{
    Description d;
    // setParamVelocity sets the target and the smoothed velocity together, skipping the ramp-up a
    // key press goes through.
    d.setParamVelocity("yaw", 2.0f);
    QCOMPARE(d.parameter("yaw")->smoothedVelocity, 2.0f);
    d.advance(kFrame);
    // 0.9 * 2 + 0.1 * 2 leaves the smoothed velocity where it was.
    QVERIFY(std::fabs(d.param("yaw") - 2.0f * kFrame * 0.5f) < 1e-6f);
    d.setParamVelocity("nosuchkey", 1.0f); // ignored
    d.setParamVelocity("yaw", 0.0f);
    // A zero velocity stops the parameter, so nothing is animating afterwards.
    QVERIFY(!d.isAnimating(0x3ff));
}

void TestDescription::dragIsOneImmediateChange_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<float>("start");
    QTest::addColumn<float>("amount");
    QTest::addColumn<float>("expected");

    // A drag applies amount / 1000 as one change: pitch 0 + 0.5 * 0.1 = 0.05, alpha 0.5 + 0.5 *
    // -0.2 = 0.4, screendist 3 * 2^1 = 6, and yaw -3.1 - 0.1 = -3.2 wraps.
    QTest::newRow("pitch") << "pitch" << 0.0f << 100.0f << 0.05f;
    QTest::newRow("alpha clamps") << "alpha" << 0.9f << 1000.0f << 1.0f;
    QTest::newRow("alpha down") << "alpha" << 0.5f << -200.0f << 0.4f;
    QTest::newRow("screendist doubles") << "screendist" << 3.0f << 1000.0f << 6.0f;
    QTest::newRow("yaw wraps") << "yaw" << -3.1f << -200.0f << -3.2f + 2 * float(M_PI);
}

void TestDescription::dragIsOneImmediateChange()
{
    QFETCH(QString, key);
    QFETCH(float, start);
    QFETCH(float, amount);
    QFETCH(float, expected);
    Description d;
    d.setParam(key, start);
    // A velocity is set first so the check can show that a drag cancels running motion.
    d.setParamVelocity(key, 1.0f);
    d.parameter(key)->drag(amount);
    QVERIFY2(std::fabs(d.param(key) - expected) < 1e-5f, qPrintable(QString::number(d.param(key))));
    // Both velocities are zero afterwards, so a drag also ends any key or gamepad motion.
    QCOMPARE(d.parameter(key)->velocity, 0.0f);
    QCOMPARE(d.parameter(key)->smoothedVelocity, 0.0f);
}

void TestDescription::activeParamsInLabelOrder_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QStringList>("labels");

    // activeParams lists the parameters whose groups meet the mask, sorted by label rather than by
    // key, so "bank" comes before "diagonal fov".
    QTest::newRow("rect, second entry")
        << (1 | 4 | 8 | 16)
        << QStringList { "bank", "diagonal fov", "pitch", "screen dist", "transparency", "y offset", "yaw" };
    QTest::newRow("chroma") << (1 | 2)
                            << QStringList { "chrm smooth", "chroma hue", "chroma sat", "transparency" };
    QTest::newRow("equid") << 32
                           << QStringList { "center x", "center y", "clip feather", "clip radius",
                                  "h equid r" };
    // Labels sort as plain strings, so "converge" comes before "cyl longitude".
    QTest::newRow("cyl stereo") << (256
        | 512) << QStringList { "converge", "cyl longitude", "screen dist", "y offset", "y repair" };
    QTest::newRow("nothing") << 0 << QStringList {};
}

void TestDescription::activeParamsInLabelOrder()
{
    QFETCH(int, mask);
    QFETCH(QStringList, labels);
    Description d;
    const QVector<Parameter *> list = d.activeParams(mask);
    QStringList actual;
    for (const Parameter *p : list)
        actual << p->label;
    QCOMPARE(actual, labels);
    // The list points into the set itself.
    if (!list.isEmpty()) {
        // A write through the returned pointer must be visible in params(), which shows that the
        // list points at the stored parameters.
        list.first()->value = 0.25f;
        bool found = false;
        for (const Parameter &p : d.params())
            found = found || (&p == list.first() && p.value == 0.25f);
        QVERIFY(found);
    }
}

void TestDescription::formatValue_data()
{
    QTest::addColumn<int>("display");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");

    // Display types: 1 gives two decimals, 2 a whole percent (0.126 becomes 13 %), and 3 a percent
    // with one decimal. 4 shows radians as degrees with one decimal and a degree sign (1.134464
    // rad becomes 65.0°). 5 shows metres, with fewer decimals as the value grows.
    QTest::newRow("1") << 1 << 1.4f << "1.40";
    QTest::newRow("1 negative") << 1 << -0.126f << "-0.13";
    QTest::newRow("2") << 2 << 0.5f << "50 %";
    QTest::newRow("2 rounds") << 2 << 0.126f << "13 %";
    QTest::newRow("3") << 3 << 0.123f << "12.3 %";
    QTest::newRow("3 negative") << 3 << -0.05f << "-5.0 %";
    QTest::newRow("4") << 4 << 1.134464f << QString("65.0") + QChar(0xB0);
    QTest::newRow("4 negative") << 4 << -2.9670596f << QString("-170.0") + QChar(0xB0);
    QTest::newRow("5 far") << 5 << 100.0f << "100 m";
    QTest::newRow("5 middle") << 5 << 12.34f << "12.3 m";
    QTest::newRow("5 near") << 5 << 1.0f << "1.00 m";
    // 9.5 is still below 10, so it keeps two decimals.
    QTest::newRow("5 just below 10") << 5 << 9.5f << "9.50 m";
    // Types outside 1..5 give a fixed marker text.
    QTest::newRow("0") << 0 << 1.0f << "UNKNOWN DISPTYPE";
    QTest::newRow("6") << 6 << 1.0f << "UNKNOWN DISPTYPE";
}

void TestDescription::formatValue()
{
    QFETCH(int, display);
    QFETCH(float, value);
    Parameter p;
    p.displayType = display;
    p.value = value;
    QTEST(Description::formatValue(p), "text");
}

void TestDescription::eyeRects_data()
{
    QTest::addColumn<int>("stereo");
    QTest::addColumn<bool>("fullFrame");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<QRect>("left");
    QTest::addColumn<QRect>("right");

    // Every row starts from layout 1 at 2000 x 1000, so "unchanged" is visible.
    const QRect oldLeft = rect(0, 0, 999, 999);
    const QRect oldRight = rect(1000, 0, 1999, 999);
    // Layout 0 gives the whole picture to the left eye and leaves the right rectangle as it was.
    QTest::newRow("0 mono") << 0 << false << 640 << 480 << rect(0, 0, 639, 479) << oldRight;
    // Side-by-side halves take width / 2 by integer division, so an odd width of 1001 drops its
    // last column and each eye is 500 wide.
    QTest::newRow("1 LR odd") << 1 << false << 1001 << 500 << rect(0, 0, 499, 499) << rect(500, 0, 999, 499);
    QTest::newRow("1 LR even") << 1 << false << 1000 << 500 << rect(0, 0, 499, 499) << rect(500, 0, 999, 499);
    // Layout 2 swaps the halves: the left eye sits on the right.
    QTest::newRow("2 RL odd") << 2 << false << 1001 << 500 << rect(500, 0, 999, 499) << rect(0, 0, 499, 499);
    // 3 and 4 split like 1 and 2; they differ only in the aspect factor (see eyeAspect).
    QTest::newRow("3 LR sq") << 3 << false << 1920 << 1080 << rect(0, 0, 959, 1079)
                             << rect(960, 0, 1919, 1079);
    QTest::newRow("4 RL sq") << 4 << false << 1920 << 1080 << rect(960, 0, 1919, 1079)
                             << rect(0, 0, 959, 1079);
    // Top-bottom gives 481 / 2 = 240 rows to each eye, dropping the last row, and keeps the full
    // width of 641.
    QTest::newRow("5 TB odd") << 5 << false << 641 << 481 << rect(0, 0, 640, 239) << rect(0, 240, 640, 479);
    QTest::newRow("6 BT odd") << 6 << false << 641 << 481 << rect(0, 240, 640, 479) << rect(0, 0, 640, 239);
    QTest::newRow("7 TB sq") << 7 << false << 1920 << 1080 << rect(0, 0, 1919, 539)
                             << rect(0, 540, 1919, 1079);
    QTest::newRow("8 BT sq") << 8 << false << 1920 << 1080 << rect(0, 540, 1919, 1079)
                             << rect(0, 0, 1919, 539);
    // Layout 9 and unknown layouts leave both rectangles untouched.
    QTest::newRow("9 none") << 9 << false << 640 << 480 << oldLeft << oldRight;
    // Layouts 10 and 11 split the width like side by side, with 11 swapping the eyes; 1281 gives
    // 640 columns each at the full height.
    QTest::newRow("10 IntA") << 10 << false << 1280 << 240 << rect(0, 0, 639, 239) << rect(640, 0, 1279, 239);
    QTest::newRow("11 IntB") << 11 << false << 1281 << 241 << rect(640, 0, 1279, 240) << rect(0, 0, 639, 240);
    QTest::newRow("unknown 42") << 42 << false << 640 << 480 << oldLeft << oldRight;
    // fullFrame gives the left eye the whole picture whatever the layout, including 9, and leaves
    // the right eye as it was.
    QTest::newRow("fullFrame LR") << 1 << true << 1001 << 500 << rect(0, 0, 1000, 499) << oldRight;
    QTest::newRow("fullFrame BT") << 6 << true << 64 << 33 << rect(0, 0, 63, 32) << oldRight;
    QTest::newRow("fullFrame 9") << 9 << true << 64 << 32 << rect(0, 0, 63, 31) << oldRight;
    // A one-pixel picture yields empty halves: 1 / 2 = 0, so right ends one column before left.
    QTest::newRow("1 one pixel") << 1 << false << 1 << 1 << rect(0, 0, -1, 0) << rect(0, 0, -1, 0);
}

void TestDescription::eyeRects()
{
    QFETCH(int, stereo);
    QFETCH(bool, fullFrame);
    QFETCH(int, w);
    QFETCH(int, h);
    Description d;
    // Layout 1 at 2000 x 1000 fills both rectangles first, so each row starts from a known state.
    d.setStereo(1);
    d.update(2000, 1000);
    QCOMPARE(d.rightEyeRect(), rect(1000, 0, 1999, 999));

    d.setFullFrame(fullFrame);
    d.setStereo(stereo);
    d.update(w, h);
    QTEST(d.leftEyeRect(), "left");
    QTEST(d.rightEyeRect(), "right");
}

void TestDescription::layoutChangeRecomputesFromStoredSize()
{
    Description d;
    d.update(1000, 500);
    QCOMPARE(d.leftEyeRect(), rect(0, 0, 999, 499));
    // Changing the layout or fullFrame lays the eyes out again from the stored 1000 x 500 at once,
    // with no further update().
    d.setStereo(5);
    QCOMPARE(d.leftEyeRect(), rect(0, 0, 999, 249));
    QCOMPARE(d.rightEyeRect(), rect(0, 250, 999, 499));
    d.setFullFrame(true);
    // fullFrame replaces only the left rectangle; the right one keeps the bottom half.
    QCOMPARE(d.leftEyeRect(), rect(0, 0, 999, 499));
    QCOMPARE(d.rightEyeRect(), rect(0, 250, 999, 499));
    d.setFullFrame(false);
    QCOMPARE(d.leftEyeRect(), rect(0, 0, 999, 249));
    QCOMPARE(d.width(), 1000);
}

void TestDescription::aspectFromUpdate_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<float>("a");
    QTest::addColumn<float>("aspect");

    // An aspect below zero means it is derived from width / height, 1920 / 1080 = 1.7778; any
    // other value, zero included, is stored as given.
    QTest::newRow("derived") << 1920 << 1080 << -1.0f << 1.7777778f;
    QTest::newRow("given") << 1920 << 1080 << 2.0f << 2.0f;
    QTest::newRow("given zero") << 1920 << 1080 << 0.0f << 0.0f;
    QTest::newRow("square") << 500 << 500 << -1.0f << 1.0f;
    // With height 0 no ratio can be formed, so the previous 4:3 stays, although width and height
    // are still taken.
    QTest::newRow("no height keeps the last") << 100 << 0 << -1.0f << 4.0f / 3.0f;
}

void TestDescription::aspectFromUpdate()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(float, a);
    Description d;
    QSignalSpy spy(&d, &Description::updateSig);
    d.update(w, h, a);
    QCOMPARE(d.width(), w);
    QCOMPARE(d.height(), h);
    QTEST(d.aspect(), "aspect");
    // updateSig fires once and carries the arguments passed to update().
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), w);
    QCOMPARE(spy.at(0).at(1).toInt(), h);
    QCOMPARE(spy.at(0).at(2).toFloat(), a); // as received, not as computed
}

void TestDescription::eyeAspect_data()
{
    QTest::addColumn<int>("stereo");
    QTest::addColumn<float>("factor");

    // Multipliers that the layout applies to the picture aspect: 0.5 for 1 and 2, 2 for 5 and 6,
    // 0.25 for 10 and 11, and 1 for every other value, -1 included.
    const float factors[] = { 1, 0.5f, 0.5f, 1, 1, 2, 2, 1, 1, 1, 0.25f, 0.25f, 1 };
    for (int s = 0; s <= 12; ++s)
        QTest::newRow(qPrintable(QString::number(s))) << s << factors[s];
    QTest::newRow("-1") << -1 << 1.0f;
}

void TestDescription::eyeAspect()
{
    QFETCH(int, stereo);
    QFETCH(float, factor);
    QCOMPARE(Description::stereoAspectFactor(stereo), factor);
    Description d;
    d.update(1920, 1080, 2.0f);
    d.setStereo(stereo);
    // eyeAspect is the given aspect times the layout factor; for layout 1 that is 2 * 0.5 = 1.
    QCOMPARE(d.eyeAspect(), 2.0f * factor);
}

void TestDescription::horizontalFov_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("stereo");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("key");
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("degrees");

    // A 90 degree diagonal on a square picture spans 2 atan(1 / sqrt 2) across.
    QTest::newRow("rect square") << 0 << 0 << QSize(500, 500) << "dfov" << deg(90) << 70.528779;
    // Side by side cuts 1000 x 500 into square eyes, so the result matches the square case.
    QTest::newRow("rect LR square eyes") << 0 << 1 << QSize(1000, 500) << "dfov" << deg(90) << 70.528779;
    // On a 2:1 picture the width is 2 / sqrt 5 of the diagonal.
    QTest::newRow("rect TB wide eyes") << 0 << 5 << QSize(1000, 1000) << "dfov" << deg(90)
                                       << 2 * qRadiansToDegrees(std::atan(2 / std::sqrt(5.0)));
    QTest::newRow("rect zero") << 0 << 0 << QSize(500, 500) << "dfov" << 0.0f << 0.0;
    // A radius parameter of 1 gives 180° here and for type 2; doubling hequir halves it to 90°.
    QTest::newRow("equid") << 1 << 0 << QSize(640, 480) << "hequir" << 1.0f << 180.0;
    QTest::newRow("equid narrow") << 1 << 0 << QSize(640, 480) << "hequir" << 2.0f << 90.0;
    QTest::newRow("stereog") << 2 << 0 << QSize(640, 480) << "hstereor" << 1.0f << 180.0;
    // Types 3 and 4 report their angle parameter directly.
    QTest::newRow("equir") << 3 << 0 << QSize(640, 480) << "equirectlong" << deg(200) << 200.0;
    QTest::newRow("cyl") << 4 << 0 << QSize(640, 480) << "cylindriclat" << deg(120) << 120.0;
    // Type 5 lies outside 0..4 and yields 0.
    QTest::newRow("unknown type") << 5 << 0 << QSize(640, 480) << "dfov" << deg(90) << 0.0;
}

void TestDescription::horizontalFov()
{
    QFETCH(int, type);
    QFETCH(int, stereo);
    QFETCH(QSize, size);
    QFETCH(QString, key);
    QFETCH(float, value);
    QFETCH(double, degrees);
    Description d;
    // update() comes first; the later setStereo lays the eyes out again from the stored size, and
    // the rect case reads the eye shape.
    d.update(size.width(), size.height());
    d.setStereo(stereo);
    d.setType(type);
    d.setParam(key, value);
    const double actual = qRadiansToDegrees(double(d.horizontalFov()));
    QVERIFY2(std::fabs(actual - degrees) < 1e-3, qPrintable(QString::number(actual)));
}

void TestDescription::setStereoReloadsOnInterleaveChange_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("reloads");

    // Only a switch between an interleaved layout (10, 11) and any other asks the owner to reload
    // the picture; 10 to 11 and an unchanged layout do not.
    QTest::newRow("off to LR") << 0 << 1 << 0;
    QTest::newRow("LR to IntA") << 1 << 10 << 1;
    QTest::newRow("IntA to IntB") << 10 << 11 << 0;
    QTest::newRow("IntB to off") << 11 << 0 << 1;
    QTest::newRow("same IntA") << 10 << 10 << 0;
}

void TestDescription::setStereoReloadsOnInterleaveChange()
{
    QFETCH(int, from);
    QFETCH(int, to);
    TestDescriptionOwner input;
    Description *d = input.description();
    d->setStereo(from);
    // Reloads caused by the first setStereo are cleared, so only the switch is counted.
    input.reloads = 0;
    d->setStereo(to);
    QTEST(input.reloads, "reloads");
    QCOMPARE(d->stereo(), to);
    QCOMPARE(d->isInterleaved(), to == 10 || to == 11);

    // A free-standing set has nobody to ask.
    Description loose;
    loose.setStereo(from);
    loose.setStereo(to);
    QCOMPARE(loose.stereo(), to);
}

void TestDescription::delayAndFilterLimits_data()
{
    QTest::addColumn<float>("in");
    QTest::addColumn<float>("delay");
    QTest::addColumn<float>("filter");

    // Delay is floored at 0 with no upper bound, while filter is clamped to 0..1.
    QTest::newRow("negative") << -0.5f << 0.0f << 0.0f;
    QTest::newRow("zero") << 0.0f << 0.0f << 0.0f;
    QTest::newRow("inside") << 0.4f << 0.4f << 0.4f;
    QTest::newRow("above one") << 1.5f << 1.5f << 1.0f;
}

void TestDescription::delayAndFilterLimits()
{
    QFETCH(float, in);
    Description d;
    d.setDelay(in);
    d.setFilter(in);
    QTEST(d.delay(), "delay");
    QTEST(d.filter(), "filter");
}

void TestDescription::names()
{
    // mappingName follows type numbers 0..4 and gives an empty string outside them.
    const QStringList mappings { "rect", "equid", "stereog", "equir", "cyl" };
    for (int t = 0; t < mappings.size(); ++t)
        QCOMPARE(Description::mappingName(t), mappings[t]);
    QVERIFY(Description::mappingName(5).isEmpty());
    QVERIFY(Description::mappingName(-1).isEmpty());

    // stereoName follows the layout numbers; 9 has an empty name, as does 12 and beyond.
    const QStringList layouts { "off", "LR", "RL", "LR sq", "RL sq", "TB", "BT", "TB sq", "BT sq", "", "IntA",
        "IntB" };
    for (int s = 0; s < layouts.size(); ++s)
        QCOMPARE(Description::stereoName(s), layouts[s]);
    QVERIFY(Description::stereoName(12).isEmpty());
}

void TestDescription::copyKeepsEverything()
{
    TestDescriptionOwner input;
    Description parent;
    // The owner and sub group are given on construction, and every other field is set below so the
    // copy check covers it.
    Description d(&input, "sub/group");
    d.setSettingsGroup("sessions/1/layers/1/desc");
    d.setLayerIndex(3);
    d.setStereoSync(false);
    d.setType(2);
    d.setDelay(0.7f);
    d.setFilter(0.3f);
    d.setAlphaType(1);
    d.setStereo(5);
    // Layout 5 at 800 x 600, then fullFrame: the left eye becomes the whole picture and the right
    // eye keeps the bottom half.
    d.update(800, 600);
    d.setFullFrame(true);
    d.setParam("pitch", 1.25f);
    d.setParamVelocity("yaw", 0.5f);
    d.setParentDescription(&parent);

    // Copy construction and assignment must both keep the owner and parent pointers as well as the
    // values.
    const Description c(d);
    Description assigned;
    assigned = d;
    for (const Description *x : { &c, static_cast<const Description *>(&assigned) }) {
        QCOMPARE(x->owner(), &input);
        QCOMPARE(x->parentDescription(), &parent);
        QCOMPARE(x->subGroup(), QString("sub/group"));
        QCOMPARE(x->settingsGroup(), QString("sessions/1/layers/1/desc"));
        QCOMPARE(x->layerIndex(), 3);
        QCOMPARE(x->stereoSync(), false);
        QCOMPARE(x->type(), 2);
        QCOMPARE(x->delay(), 0.7f);
        QCOMPARE(x->filter(), 0.3f);
        QCOMPARE(x->alphaType(), 1);
        QCOMPARE(x->stereo(), 5);
        QCOMPARE(x->fullFrame(), true);
        QCOMPARE(x->width(), 800);
        QCOMPARE(x->height(), 600);
        QCOMPARE(x->leftEyeRect(), d.leftEyeRect());
        // The right eye is the bottom half, rows 300..599.
        QCOMPARE(x->rightEyeRect(), rect(0, 300, 799, 599));
        QCOMPARE(x->param("pitch"), 1.25f);
        QCOMPARE(x->parameter("yaw")->velocity, 0.5f);
    }

    // The copy is independent of the original.
    assigned.setParam("pitch", -1.0f);
    assigned.update(10, 10);
    QCOMPARE(d.param("pitch"), 1.25f);
    QCOMPARE(d.width(), 800);
}

void TestDescription::updateActsOnTheRootOfTheParentChain()
{
    Description root;
    Description middle;
    Description leaf;
    // A chain of three: leaf points to middle, middle to root.
    middle.setParentDescription(&root);
    leaf.setParentDescription(&middle);
    root.setStereo(1);
    QSignalSpy rootSpy(&root, &Description::updateSig);
    QSignalSpy leafSpy(&leaf, &Description::updateSig);

    // update() on any member walks to the root and stores the geometry there. Only the root emits
    // updateSig, and the other two keep their default width of 640.
    leaf.update(1280, 720);
    QCOMPARE(root.width(), 1280);
    QCOMPARE(root.height(), 720);
    QCOMPARE(root.leftEyeRect(), rect(0, 0, 639, 719));
    QCOMPARE(rootSpy.count(), 1);
    QCOMPARE(leafSpy.count(), 0);
    QCOMPARE(leaf.width(), 640);
    QCOMPARE(middle.width(), 640);

    // A chain closed by mistake still ends.
    root.setParentDescription(&leaf);
    // With the chain closed into a loop, the call must still return.
    leaf.update(100, 100);
    root.setParentDescription(nullptr);
}

void TestDescription::geometryIsNeverSeenHalfWritten()
{
    // Workers report pictures of 2k x k in side-by-side layouts, so every
    // consistent snapshot has width == 2 * height, aspect 2 and halves that
    // match the width.
    Description d;
    d.setStereo(1);
    d.update(200, 100);
    std::atomic<bool> stop { false };
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        workers.emplace_back([&d, &stop, t] {
            for (int i = 0; !stop.load(); ++i) {
                // Each worker steps k through 1..997 from its own offset, so the three threads
                // keep writing different sizes.
                const int k = 1 + (i * 7 + t * 131) % 997;
                d.update(2 * k, k);
            }
        });
    }

    int checked = 0;
    QString failure;
    // The reader on the test thread takes up to 20000 snapshots and stops at the first one that is
    // inconsistent.
    for (int i = 0; i < 20000 && failure.isEmpty(); ++i) {
        if (i % 100 == 0)
            d.setStereo(i % 200 == 0 ? 3 : 1); // same halves, so the invariant holds
        // The checks compare fields of one Geometry value, so width, height, aspect and both
        // rectangles must all come from the same update.
        const Description::Geometry g = d.geometry();
        const int half = g.width / 2;
        // For k = 100: width 200, height 100, left eye columns 0..99, right eye columns 100..199.
        if (g.width != 2 * g.height || g.aspect != 2.0f || g.leftEyeRect != rect(0, 0, half - 1, g.height - 1)
            || g.rightEyeRect != rect(half, 0, 2 * half - 1, g.height - 1))
            failure = QString("w %1 h %2 a %3 left %4,%5 right %6,%7")
                          .arg(g.width)
                          .arg(g.height)
                          .arg(g.aspect)
                          .arg(g.leftEyeRect.right())
                          .arg(g.leftEyeRect.bottom())
                          .arg(g.rightEyeRect.left())
                          .arg(g.rightEyeRect.right());
        ++checked;
    }
    // The workers are stopped and joined before the verdict, so no thread outlives d.
    stop.store(true);
    for (std::thread &w : workers)
        w.join();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QVERIFY(checked > 0);
}

TESSERINE_TEST_MAIN_CORE(TestDescription)
#include "tst_description.moc"
