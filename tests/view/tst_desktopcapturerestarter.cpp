// test-labels: gl xserver
// A switch between window and full screen makes every desktop capture layer
// set its capture up again one second later, with the monitors of that
// moment: once the headset's screen is the only one, the layer says so.
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/view/viewtestkit.h"
#include "videoinput/desktop/videoinputdisplay.h"
#include "videoinput/desktop/x11desktopgrabber.h"
#include "view/desktopcapturerestarter.h"

#include <QElapsedTimer>

using namespace ViewTestKit;

class TestDesktopCaptureRestarter : public QObject {
    Q_OBJECT
private slots:
    void restartAfterFullScreenSwitch()
    {
        X11DesktopGrabber probe;
        QString error;
        QVERIFY2(probe.open(QString(), &error), qPrintable(error));
        const QString name = probe.monitorName();
        probe.close();
        if (name.isEmpty())
            QSKIP("the X server lists no monitors");
        AppSettings::setRiftDisplayName(QString());

        auto *desktop = new VideoInputDisplay();
        // When the first "only the headset's screen" arrived, on the test's
        // clock: the GUI thread may be busy for long stretches under load,
        // so the time is taken where the message is seen, on the worker.
        QElapsedTimer clock;
        clock.start();
        std::atomic<int> errors { 0 };
        std::atomic<qint64> firstErrorAt { -1 };
        const QImage expected = referenceMessage("only the headset's screen", true, 0);
        connect(
            desktop, &VideoInput::videoInputMsgImgAvailable, this,
            [&](VideoInput *, int w, int h, const quint32 *pixels, bool *) {
                const QImage seen(reinterpret_cast<const uchar *>(pixels), w, h, QImage::Format_ARGB32);
                if (seen == expected && errors++ == 0)
                    firstErrorAt = clock.elapsed();
            },
            Qt::DirectConnection);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(desktop);
        std::unique_ptr<MyGLWidget> view = headsetView({ spec });
        QTRY_VERIFY_WITH_TIMEOUT(view->layers()[0].texture->counts().received >= 1, 5000);

        // The monitor becomes the headset's: nothing changes until the
        // window switches, and then only a second later.
        AppSettings::setRiftDisplayName(name);
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return errors == 0; }));
        const qint64 switchedAt = clock.elapsed();
        view->isFullScreen() ? view->showNormal() : view->showFullScreen();
        QTRY_VERIFY_WITH_TIMEOUT(errors >= 1, DesktopCaptureRestarter::DelayMs + 5000);
        QVERIFY2(firstErrorAt - switchedAt >= DesktopCaptureRestarter::DelayMs,
            qPrintable(QStringLiteral("restarted %1 ms after the switch").arg(firstErrorAt - switchedAt)));
        view.reset();
        AppSettings::setRiftDisplayName(QString());
    }
};

TESSERINE_TEST_MAIN(TestDesktopCaptureRestarter)
#include "tst_desktopcapturerestarter.moc"
