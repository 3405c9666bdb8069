// test-labels: gl threads xserver
// Desktop capture on the test's X server: what is drawn on the root window
// arrives in the layer's pictures, opaque and without row padding, with the
// pointer's position; the headset's own screen is skipped, also after a
// restart; a Wayland session without X11 says so.
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/desktop/videoinputdisplay.h"
#include "videoinput/desktop/x11desktopgrabber.h"

#include <QElapsedTimer>
#include <X11/Xlib.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const QColor kLeft(200, 40, 30);
const QColor kRight(20, 60, 210);
const QColor kAll(40, 190, 60);

// A connection of the test's own, drawing on the root window.
struct RootPainter {
    Display *display = XOpenDisplay(nullptr);
    ~RootPainter()
    {
        if (display)
            XCloseDisplay(display);
    }
    QSize size() const
    {
        return QSize(
            DisplayWidth(display, DefaultScreen(display)), DisplayHeight(display, DefaultScreen(display)));
    }
    void fill(QRect r, QColor c)
    {
        const Window root = DefaultRootWindow(display);
        GC gc = XCreateGC(display, root, 0, nullptr);
        XSetSubwindowMode(display, gc, IncludeInferiors);
        XSetForeground(display, gc, (unsigned long)(c.red() << 16 | c.green() << 8 | c.blue()));
        XFillRectangle(display, root, gc, r.x(), r.y(), unsigned(r.width()), unsigned(r.height()));
        XFreeGC(display, gc);
        XSync(display, False);
    }
    void movePointer(QPoint p)
    {
        XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, p.x(), p.y());
        XSync(display, False);
    }
};

bool frameShows(const ReceivedFrame &f, QPoint at, QColor colour)
{
    const QRgb pixel = f.copy.pixel(at);
    return qAlpha(pixel) == 255 && TestSupport::colourNear(QColor(pixel), colour, 2);
}

int lastFrameWith(const FrameReceiver &rx, QPoint at, QColor colour)
{
    for (int i = rx.frameCount() - 1; i >= 0; --i)
        if (frameShows(rx.frame(i), at, colour))
            return i;
    return -1;
}

bool showsError(const FrameReceiver &rx, const QString &text)
{
    for (int i = 0; i < rx.messageCount(); ++i)
        if (rx.message(i).copy == referenceMessage(text, true, 0))
            return true;
    return false;
}

} // namespace

class TestDesktopCapture : public QObject {
    Q_OBJECT
private slots:
    void init() { AppSettings::setRiftDisplayName(QString()); }

    // Rows as a server may deliver them: any fourth byte, padding after each
    // row (filled with 0x5a here), widths around the four pixels the vector
    // path takes at once. The result is opaque, packed, the colours kept;
    // without padding it may be written in place.
    void packOpaque_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("padding"); // bytes after each row
        QTest::addColumn<bool>("inPlace");
        for (int width : { 1, 3, 4, 5, 9 }) {
            QTest::addRow("width %d, packed, in place", width) << width << 0 << true;
            QTest::addRow("width %d, packed", width) << width << 0 << false;
            QTest::addRow("width %d, 4 bytes padding", width) << width << 4 << false;
            QTest::addRow("width %d, 12 bytes padding", width) << width << 12 << false;
        }
    }
    void packOpaque()
    {
        QFETCH(int, width);
        QFETCH(int, padding);
        QFETCH(bool, inPlace);
        const int height = 3;
        const int pitch = 4 * width + padding;
        QByteArray rows(pitch * height, char(0x5a));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // B, G, R, then a fourth byte that is not alpha.
                const quint32 pixel = quint32(x + 1) | quint32(y + 1) << 8 | quint32(7 * x + y) << 16
                    | quint32((x * 37 + y * 11) & 0xff) << 24;
                std::memcpy(rows.data() + y * pitch + 4 * x, &pixel, 4);
            }
        const QByteArray original = rows;
        std::vector<quint32> separate(size_t(width) * height, 0);
        quint32 *out = inPlace ? reinterpret_cast<quint32 *>(rows.data()) : separate.data();
        X11DesktopGrabber::packOpaque(
            reinterpret_cast<const uchar *>(rows.constData()), pitch, width, height, out);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                quint32 source;
                std::memcpy(&source, original.constData() + y * pitch + 4 * x, 4);
                QCOMPARE(out[y * width + x], source | 0xff000000u);
            }
    }

    void capturesTheScreen()
    {
        RootPainter root;
        QVERIFY(root.display);
        const QSize size = root.size();
        root.fill(QRect(0, 0, size.width() / 2, size.height()), kLeft);
        root.fill(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), kRight);
        root.movePointer(QPoint(300, 200));

        FrameReceiver rx;
        auto input = std::make_unique<VideoInputDisplay>();
        rx.attach(input.get());
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 2, 5000);
        const ReceivedFrame f = rx.frame(-1);
        QCOMPARE(QSize(f.w, f.h), size);
        QCOMPARE(QSize(f.setWidth, f.setHeight), size);
        QVERIFY(f.onWorker);
        QVERIFY(frameShows(f, QPoint(size.width() / 4, size.height() / 2), kLeft));
        QVERIFY(frameShows(f, QPoint(3 * size.width() / 4, size.height() / 2), kRight));
        // The last row's last pixel: rows are packed, nothing is cut off.
        QVERIFY(frameShows(f, QPoint(size.width() - 1, size.height() - 1), kRight));
        QCOMPARE(f.meta, QVariant(QPoint(300, 200)));

        // The desktop changes: so do the pictures, and the pointer.
        root.fill(QRect(QPoint(0, 0), size), kAll);
        root.movePointer(QPoint(1000, 700));
        QTRY_VERIFY_WITH_TIMEOUT(
            lastFrameWith(rx, QPoint(10, 10), kAll) >= 0 && rx.frame(-1).meta == QVariant(QPoint(1000, 700)),
            3000);

        QElapsedTimer t;
        t.start();
        input.reset();
        QVERIFY(t.elapsed() < 500);
        QCOMPARE(rx.messageCount(), 0);
    }

    // The headset's own screen is never captured; after a restart the
    // capture follows the arrangement of that moment.
    void headsetScreenIsSkipped()
    {
        X11DesktopGrabber probe;
        QString error;
        QVERIFY2(probe.open(QString(), &error), qPrintable(error));
        const QString name = probe.monitorName();
        probe.close();
        if (name.isEmpty())
            QSKIP("the X server lists no monitors");

        FrameReceiver rx;
        VideoInputDisplay input;
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 5000);
        QCOMPARE(rx.messageCount(), 0);

        AppSettings::setRiftDisplayName(name);
        input.requestRestart();
        QTRY_VERIFY_WITH_TIMEOUT(showsError(rx, "only the headset's screen"), 3000);
        const int frames = rx.frameCount();
        QVERIFY(FrameReceiver::holdsFor(200, [&] { return rx.frameCount() == frames; }));
    }

    // Without an X server the layer says why: a Wayland session by name.
    void noX11_data()
    {
        QTest::addColumn<QByteArray>("wayland");
        QTest::addColumn<QString>("message");
        QTest::newRow("Wayland") << QByteArray("wayland-0") << "desktop capture needs X11";
        QTest::newRow("no display at all") << QByteArray() << "no X11 display";
    }
    void noX11()
    {
        QFETCH(QByteArray, wayland);
        QFETCH(QString, message);
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray oldWayland = qgetenv("WAYLAND_DISPLAY");
        qunsetenv("DISPLAY");
        if (wayland.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", wayland);
        FrameReceiver rx;
        {
            VideoInputDisplay input;
            rx.attach(&input);
            input.start();
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1, 3000);
        }
        qputenv("DISPLAY", display);
        if (oldWayland.isEmpty())
            qunsetenv("WAYLAND_DISPLAY");
        else
            qputenv("WAYLAND_DISPLAY", oldWayland);
        QVERIFY(showsError(rx, message));
        QCOMPARE(rx.frameCount(), 0);
    }
};

TESSERINE_TEST_MAIN(TestDesktopCapture)
#include "tst_desktopcapture.moc"
