// test-labels: gl slow xserver
// Real key presses reach the running program: `tesserine --view FOLDER`
// shows the first picture, the Right arrow typed on the X server shows the
// second, Escape ends the program. The keys go through the X server's test
// extension (xdotool), as a keyboard's would.
#include "tests/app/startupsandbox.h"

#include <QImage>
#include <QStandardPaths>

using namespace StartupTest;

namespace {

const QString kViewTitle = QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT);
const QColor kFirst(255, 32, 32);
const QColor kSecond(32, 64, 255);

// Defined at the end (Xlib): the window's id, 0 when it is not mapped; what
// the window shows now, every `step`-th pixel in each direction.
unsigned long viewWindow(qint64 pid);
QImage grabWindow(qint64 pid, int step);

// Runs xdotool with `args`; false when it fails.
bool xdotool(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace

class TestViewKeys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display (run under tools/with-display.sh)");
        if (QStandardPaths::findExecutable("xdotool").isEmpty())
            QSKIP("needs xdotool (tools/install-deps.sh installs it)");
        QVERIFY(xHoldDisplay());
    }
    void cleanupTestCase() { xReleaseDisplay(); }

    void rightShowsTheNextPictureAndEscapeEnds()
    {
        Sandbox sandbox;
        {
            QSettings settings(sandbox.settingsPath(), QSettings::IniFormat);
            settings.setValue("global/showhsw", false);
            settings.setValue("global/gamepad", false);
            settings.setValue("global/fullscreen", false);
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        }
        QVERIFY(QDir().mkpath(sandbox.path("media")));
        QImage first(640, 480, QImage::Format_RGB32);
        first.fill(kFirst);
        QVERIFY(first.save(sandbox.path("media/a.png")));
        QImage second(640, 480, QImage::Format_RGB32);
        second.fill(kSecond);
        QVERIFY(second.save(sandbox.path("media/b.png")));
        const QString shot = sandbox.path("shot.png");

        const std::unique_ptr<Child> view
            = sandbox.start({ "--view", sandbox.path("media"), "--screenshot", shot });
        const qint64 pid = view->process().processId();
        QTRY_VERIFY_WITH_TIMEOUT(viewWindow(pid) != 0 || !view->running(), 30000);
        QVERIFY2(view->running(), view->err().constData());
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::countNear(grabWindow(pid, 4), kFirst, 24) > 200, 30000);
        QCOMPARE(TestSupport::countNear(grabWindow(pid, 4), kSecond, 24), 0);

        const QString window = QString::number(viewWindow(pid));
        QVERIFY(xdotool({ "windowfocus", "--sync", window }));
        QVERIFY(xdotool({ "key", "Right" }));
        QTRY_VERIFY_WITH_TIMEOUT(TestSupport::countNear(grabWindow(pid, 4), kSecond, 24) > 200, 30000);
        QCOMPARE(TestSupport::countNear(grabWindow(pid, 4), kFirst, 24), 0);
        QVERIFY2(view->running(), view->err().constData());

        // Other tests' windows share the display and may take the focus
        // meanwhile: the key goes to the view's window again until it ends.
        for (int attempt = 0; attempt < 6 && view->running(); ++attempt) {
            QVERIFY(xdotool({ "windowfocus", "--sync", window }));
            QVERIFY(xdotool({ "key", "Escape" }));
            view->process().waitForFinished(5000);
        }
        QVERIFY2(view->process().state() == QProcess::NotRunning, view->err().constData());
        QCOMPARE(view->process().exitStatus(), QProcess::NormalExit);
        QVERIFY2(view->process().exitCode() == 0, view->err().constData());
        // Taken as the view closed: the second picture.
        QVERIFY2(view->out().contains(("screenshot: " + shot + "\n").toUtf8()), view->out().constData());
        const QImage closing(shot);
        QVERIFY(!closing.isNull());
        QVERIFY(TestSupport::countNear(closing, kSecond, 24) > 1000);
        QCOMPARE(TestSupport::countNear(closing, kFirst, 24), 0);
    }
};

TESSERINE_TEST_MAIN(TestViewKeys)
#include "tests/app/x11windows.h"

#include <X11/Xutil.h>

namespace {

unsigned long viewWindow(qint64 pid)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const Window window = StartupTest::findMapped(display, kViewTitle, long(pid));
    XCloseDisplay(display);
    return window;
}

QImage grabWindow(qint64 pid, int step)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return QImage();
    QImage image;
    const Window window = StartupTest::findMapped(display, kViewTitle, long(pid));
    XWindowAttributes attributes {};
    if (window && XGetWindowAttributes(display, window, &attributes)) {
        XImage *x = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
            AllPlanes, ZPixmap);
        if (x) {
            image = QImage(attributes.width / step, attributes.height / step, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y) {
                for (int x0 = 0; x0 < image.width(); ++x0) {
                    const unsigned long p = XGetPixel(x, x0 * step, y * step);
                    image.setPixel(x0, y, qRgb(int((p >> 16) & 0xff), int((p >> 8) & 0xff), int(p & 0xff)));
                }
            }
            XDestroyImage(x);
        }
    }
    XCloseDisplay(display);
    return image;
}

} // namespace

#include "tst_viewkeys.moc"
