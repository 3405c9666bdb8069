// test-labels: gl xserver
// The view's frame loop paced by the display: it ticks once per refresh,
// draws only when something changed (a picture, an input event, a parameter
// on the move) or while the head may move, and keeps its figures.
#include "tests/view/viewtestkit.h"
#include "view/framepacer.h"
#include "view/framestats.h"
#include "view/hmd/posescript.h"

#include <QElapsedTimer>

using namespace ViewTestKit;

namespace {

int ticksOf(const MyGLWidget &view)
{
    return view.pacer().stats().total().ticks;
}

// Waits until `n` refresh ticks in a row passed without a frame drawn.
bool restsFor(MyGLWidget &view, int n)
{
    int frames = view.frameCount();
    int since = ticksOf(view);
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(10000)) {
        QTest::qWait(5);
        if (view.frameCount() != frames) {
            frames = view.frameCount();
            since = ticksOf(view);
        } else if (ticksOf(view) - since >= n) {
            return true;
        }
    }
    return false;
}

} // namespace

class TestFramePacer : public QObject {
    Q_OBJECT

private:
    Rig m_rig;

    MyGLWidget &view() { return *m_rig.view; }

private slots:
    void init()
    {
        m_rig = headsetRig({ solid(64, 48, kRed) });
        view().resize(320, 200);
        view().show();
        QVERIFY(QTest::qWaitForWindowExposed(&view()));
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.inputs[0]->deliver(), 10000);
        QTRY_VERIFY(view().frameCount() > 0);
    }
    void cleanup() { m_rig = Rig(); }

    // A still picture on the simulated headset, untouched: no frame at all,
    // while the loop keeps ticking. Each kind of change draws again.
    void drawsOnlyWhatChanged_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("new picture") << "picture";
        QTest::newRow("message") << "message";
        QTest::newRow("key") << "key";
        QTest::newRow("mouse-look") << "mouse";
        QTest::newRow("resize") << "resize";
    }
    void drawsOnlyWhatChanged()
    {
        QFETCH(QString, change);
        QVERIFY(restsFor(view(), 10));
        const int frames = view().frameCount();
        const int ticks = ticksOf(view());
        QTRY_VERIFY(ticksOf(view()) >= ticks + 20);
        QCOMPARE(view().frameCount(), frames);

        if (change == "picture") {
            m_rig.inputs[0]->setPicture(solid(64, 48, kGreen));
            QVERIFY(m_rig.inputs[0]->deliver());
        } else if (change == "message") {
            QVERIFY(m_rig.inputs[0]->deliverMessage("hello", false));
        } else if (change == "key") {
            QTest::keyClick(&view(), Qt::Key_Shift);
        } else if (change == "mouse") {
            const QPoint centre = view().rect().center();
            QTest::mousePress(&view(), Qt::LeftButton, {}, centre);
            QMouseEvent move(QEvent::MouseMove, centre + QPoint(40, 0), Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(&view(), &move);
            QTest::mouseRelease(&view(), Qt::LeftButton, {}, centre + QPoint(40, 0));
        } else {
            view().resize(400, 240);
        }
        QTRY_VERIFY(view().frameCount() > frames);
        // ... and then it rests again.
        QVERIFY(restsFor(view(), 10));
    }

    // A head that may move is drawn at every refresh: here a pose script.
    void scriptedHeadEveryRefresh()
    {
        QVERIFY(restsFor(view(), 5));
        QString error;
        const std::optional<PoseScript> script
            = PoseScript::parse("0 0 0 0 1\n10 0 0.7071068 0 0.7071068\n", "turn", &error);
        QVERIFY2(script, qPrintable(error));
        view().hmd()->setPoseScript(script);
        const int frames = view().frameCount();
        const int ticks = ticksOf(view());
        QTRY_VERIFY(ticksOf(view()) >= ticks + 20);
        // One tick may have passed before the script was seen.
        QVERIFY2(view().frameCount() - frames >= ticksOf(view()) - ticks - 1,
            qPrintable(QString("%1 frames in %2 ticks")
                           .arg(view().frameCount() - frames)
                           .arg(ticksOf(view()) - ticks)));
        view().hmd()->setPoseScript(std::nullopt);
        QVERIFY(restsFor(view(), 10));
    }

    // The loop never runs ahead of the display: a slow machine makes the
    // intervals longer, never shorter than a refresh.
    void neverFasterThanTheDisplay()
    {
        const double hz = view().pacer().refreshRate();
        QVERIFY(hz >= 1.0 && hz <= 1000.0);
        QElapsedTimer timer;
        timer.start();
        const int ticks = ticksOf(view());
        QTRY_VERIFY(timer.elapsed() >= 500 && ticksOf(view()) > ticks);
        const double seconds = timer.elapsed() / 1000.0;
        const int ran = ticksOf(view()) - ticks;
        QVERIFY2(
            ran <= hz * seconds * 1.1 + 2, qPrintable(QString("%1 ticks in %2 s").arg(ran).arg(seconds)));
    }

    // The figures: intervals by nearest rank, frames and refreshes counted,
    // the line as --stats prints it.
    void statsFigures()
    {
        FrameStats stats;
        const qint64 ms = 1000000;
        // 100 intervals: 98 of 10 ms, one of 30 ms, one of 200 ms.
        qint64 t = 0;
        stats.record(t, true);
        for (int i = 0; i < 100; ++i) {
            t += (i == 50 ? 200 : i == 70 ? 30 : 10) * ms;
            stats.record(t, i % 4 == 0);
        }
        const FrameStats::Summary all = stats.total();
        QCOMPARE(all.ticks, 101);
        QCOMPARE(all.drawn, 26);
        QCOMPARE(all.medianMs, 10.0);
        QCOMPARE(all.p99Ms, 30.0);
        QCOMPARE(all.maxMs, 200.0);
        QVERIFY(qAbs(all.seconds - 1.21) < 1e-9);

        stats.startWindow();
        t += 20 * ms;
        stats.record(t, true);
        const FrameStats::Summary window = stats.window();
        QCOMPARE(window.ticks, 1);
        QCOMPARE(window.maxMs, 20.0);
        QVERIFY(qAbs(window.drawnPerSecond() - 50.0) < 1e-6);
        QCOMPARE(FrameStats::line(window, { { 5, 4, 1 } }),
            QString("50.0 fps (1 refreshes), interval median 20.0 ms, 99% 20.0 ms, max 20.0 ms; layer 1: 5 "
                    "received, 4 shown, 1 dropped"));
    }
};

TESSERINE_TEST_MAIN(TestFramePacer)
#include "tst_framepacer.moc"
