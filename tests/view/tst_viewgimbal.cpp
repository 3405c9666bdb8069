// test-labels: gl threads slow
// The headset view with its first layer on the camera gimbal, and the
// gimbal's board on the other end of a socat pseudo-terminal pair: the tilt
// the view computes each frame reaches the board as its command, and the
// battery the board reports reaches the info screen. A layer that is not on
// the gimbal opens no link.
#include "control/coptercomm.h"
#include "tests/control/gimbalboard.h"
#include "tests/view/keytestkit.h"
#include "view/info/infoscreenpainter.h"
#include "view/info/infoscreenrows.h"

#include <QElapsedTimer>
#include <cmath>

using namespace ViewTestKit;

namespace {

std::unique_ptr<MyGLWidget> viewWith(int camMode, const QString &gimbalPort, PictureInput **input)
{
    ViewConfig config = testViewConfig({ layerOf(solid(64, 48, kGreen), input, camMode) });
    config.gimbalPort = gimbalPort;
    return startedView(config);
}

} // namespace

class TestViewGimbal : public QObject {
    Q_OBJECT

private slots:
    void tiltOutBatteryIn()
    {
        PtyPair pty;
        GimbalBoard board;
        QVERIFY(pty.start());
        QVERIFY(board.open(pty.boardEnd()));
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view = viewWith(LayerOrientation::Gimbal, pty.programEnd(), &input);
        CopterComm *link = view->viewOrientation().gimbalLink();
        QVERIFY(link);
        QCOMPARE(link->portName(), pty.programEnd());

        // The head turned and looking down: the gimbal follows its pitch
        // plus the set's.
        for (const float headPitch : { -0.4f, 0.2f, -1.2f }) {
            view->hmd()->setYawPitch(0.3f, headPitch);
            QVERIFY(showPictures(*view, { input }));
            const float tilt = view->viewOrientation().gimbalPitch();
            const int command = CopterComm::tiltCommand(tilt);
            QElapsedTimer timer;
            timer.start();
            while (board.commands.isEmpty() || board.commands.last() != command) {
                QVERIFY2(timer.elapsed() < 10000, qPrintable(QStringLiteral("tilt %1").arg(tilt)));
                QTest::qWait(5);
            }
        }

        // Telemetry of 840 is 12.38 V. Once the board falls silent the
        // voltage holds, and the rows show it and its charge.
        QTRY_VERIFY_WITH_TIMEOUT(link->voltage() > 11.0f, 10000);
        board.answering = false;
        const int sent = board.commands.size();
        QTRY_VERIFY_WITH_TIMEOUT(board.commands.size() > sent + 10, 10000);
        const float volts = link->voltage();
        const InfoScreenContent content = InfoScreenRows::collect(*view);
        const InfoRow *voltage = infoRow(content, "batt. voltage");
        const InfoRow *state = infoRow(content, "batt. state");
        QVERIFY(voltage && state);
        QCOMPARE(voltage->value, QString::number(volts, 'f', 2) + " V");
        QCOMPARE(
            state->value, QString::number(InfoScreenPainter::batteryCharge(volts) * 100.0, 'f', 0) + " %");
        QVERIFY(state->value != "0 %");
        QVERIFY2(board.faults.isEmpty(), qPrintable(board.faults.join(", ")));
    }

    void noGimbalLayerNoLink()
    {
        PictureInput *input = nullptr;
        std::unique_ptr<MyGLWidget> view
            = viewWith(LayerOrientation::OnHeadset, QStringLiteral("/nonexistent/tty"), &input);
        QVERIFY(!view->viewOrientation().gimbalLink());
        QVERIFY(showPictures(*view, { input }));
        QVERIFY(!infoRow(InfoScreenRows::collect(*view), "batt. voltage"));
    }
};

TESSERINE_TEST_MAIN(TestViewGimbal)
#include "tst_viewgimbal.moc"
