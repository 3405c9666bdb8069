// The head's pose predicted to when a frame is seen, from tracker samples of
// a scripted turn: about one and a half refreshes ahead, never more than the
// bound, and not at all without a speed to go by.
#include "tests/support/testsupport.h"
#include "view/hmd/posepredictor.h"
#include "view/hmd/posescript.h"

#include <QtMath>
#include <QtTest>

namespace {

constexpr double kRefresh = 1.0 / 60.0;

// Angles below about 0.03 degrees are lost in single-precision rounding.
constexpr double kSame = 0.05;

double angleDeg(const QQuaternion &a, const QQuaternion &b)
{
    const float dot = std::abs(QQuaternion::dotProduct(a.normalized(), b.normalized()));
    return qRadiansToDegrees(2.0 * std::acos(std::min(1.0f, dot)));
}

// A turn at `degPerSecond` about `axis`, as a pose script of ten rows per
// second for ten seconds (rows closer than half a turn, which the script
// would take the other way round).
PoseScript constantTurn(QVector3D axis, double degPerSecond)
{
    QByteArray text;
    for (int row = 0; row <= 100; ++row) {
        const double s = row / 10.0;
        const QQuaternion q = QQuaternion::fromAxisAndAngle(axis.normalized(), float(degPerSecond * s));
        text += QByteArray::number(s) + ' ' + QByteArray::number(q.x(), 'g', 9) + ' '
            + QByteArray::number(q.y(), 'g', 9) + ' ' + QByteArray::number(q.z(), 'g', 9) + ' '
            + QByteArray::number(q.scalar(), 'g', 9) + '\n';
    }
    QString error;
    const std::optional<PoseScript> script = PoseScript::parse(text, "turn", &error);
    if (!script)
        qFatal("%s", qPrintable(error));
    return *script;
}

} // namespace

Q_DECLARE_METATYPE(QVector3D)

class TestPosePredictor : public QObject {
    Q_OBJECT

private slots:
    // Sampled once per refresh, a steady turn is met where the frame is
    // seen; standing still is predicted as standing still.
    void steadyTurn_data()
    {
        QTest::addColumn<QVector3D>("axis");
        QTest::addColumn<double>("degPerSecond");
        QTest::newRow("looking round") << QVector3D(0, 1, 0) << 90.0;
        QTest::newRow("fast, the other way") << QVector3D(0, 1, 0) << -250.0;
        QTest::newRow("nodding") << QVector3D(1, 0, 0) << 60.0;
        QTest::newRow("tilted axis") << QVector3D(1, 1, 0.5f) << 120.0;
        QTest::newRow("still") << QVector3D(0, 1, 0) << 0.0;
    }
    void steadyTurn()
    {
        QFETCH(QVector3D, axis);
        QFETCH(double, degPerSecond);
        const PoseScript turn = constantTurn(axis, degPerSecond);
        PosePredictor predictor;
        double t = 2.0;
        for (int i = 0; i < 4; ++i, t += kRefresh)
            predictor.addSample(t, turn.orientationAt(t));
        t -= kRefresh; // the newest sample
        QVERIFY(predictor.velocity());

        const double seen = t + 1.5 * kRefresh;
        const double error = angleDeg(predictor.predict(seen), turn.orientationAt(seen));
        QVERIFY2(error < 0.05, qPrintable(QString::number(error)));
        // Without the prediction the frame would lag by the turn of 25 ms.
        const double lag = angleDeg(turn.orientationAt(t), turn.orientationAt(seen));
        QVERIFY(std::abs(lag - std::abs(degPerSecond) * 1.5 * kRefresh) < 0.01);

        // Never further ahead than the bound.
        const double bounded = angleDeg(
            predictor.predict(t + 1.0), turn.orientationAt(t + PosePredictor::kMaxLookAheadSeconds));
        QVERIFY2(bounded < 0.05, qPrintable(QString::number(bounded)));
        // A time before the newest sample gets the sample.
        QVERIFY(angleDeg(predictor.predict(t - 0.5), turn.orientationAt(t)) < kSame);
    }

    // Nothing to go by: the newest sample is the answer.
    void withoutSpeed()
    {
        const PoseScript turn = constantTurn(QVector3D(0, 1, 0), 90);
        PosePredictor single;
        single.addSample(3.0, turn.orientationAt(3.0));
        QVERIFY(!single.velocity());
        QVERIFY(angleDeg(single.predict(3.03), turn.orientationAt(3.0)) < kSame);

        PosePredictor stale;
        stale.addSample(3.0, turn.orientationAt(3.0));
        stale.addSample(3.5, turn.orientationAt(3.5)); // half a second later: too old to tell
        QVERIFY(!stale.velocity());
        QVERIFY(angleDeg(stale.predict(3.52), turn.orientationAt(3.5)) < kSame);

        // Samples within a millisecond replace the newest one.
        PosePredictor twice;
        twice.addSample(3.0, turn.orientationAt(3.0));
        twice.addSample(3.0 + kRefresh, turn.orientationAt(3.0 + kRefresh));
        const QVector3D before = *twice.velocity();
        twice.addSample(3.0 + kRefresh + 0.0002, turn.orientationAt(3.0 + kRefresh + 0.0002));
        QCOMPARE(*twice.velocity(), before);

        twice.reset();
        QVERIFY(!twice.velocity());
    }

    // A tracker that reports its own angular velocity is taken at its word.
    void reportedSpeed()
    {
        PosePredictor predictor;
        predictor.addSample(1.0, QQuaternion());
        predictor.setVelocity(QVector3D(0, float(qDegreesToRadians(100.0)), 0));
        const QQuaternion expected = QQuaternion::fromAxisAndAngle(0, 1, 0, 2.0f); // 20 ms at 100°/s
        QVERIFY(angleDeg(predictor.predict(1.02), expected) < kSame);
    }
};

TESSERINE_TEST_MAIN_CORE(TestPosePredictor)
#include "tst_posepredictor.moc"
