// test-labels: gl
#include "support/testsupport.h"
#include "view/display/xrandrdisplays.h"

#include <QProcess>
#include <QtTest>
#include <memory>

#ifdef TESSERINE_HAVE_XRANDR
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <cstring>
#endif

namespace {

// Builds a zero-filled 128-byte base block and writes the eight header bytes that the parser
// checks. Each descriptor goes into an 18-byte slot from byte 54 on, with its tag at byte 3 and up
// to 13 text bytes at byte 5.
QByteArray edidWith(const QList<QPair<quint8, QByteArray>> &descriptors)
{
    QByteArray edid(128, '\0');
    const char header[8] = { 0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0 };
    edid.replace(0, 8, QByteArray(header, 8));
    int offset = 54;
    for (const auto &d : descriptors) {
        QByteArray block(18, '\0');
        block[3] = char(d.first);
        // Text longer than 13 bytes is cut. Shorter text gets a line feed and space padding, so
        // "Rift DK2" becomes its 8 bytes, '\n' and four spaces, while "ABCDEFGHIJKLM" fills all 13
        // bytes with no line end.
        QByteArray text = d.second.left(13);
        if (text.size() < 13)
            text += '\n';
        text = text.leftJustified(13, ' ');
        block.replace(5, 13, text);
        edid.replace(offset, 18, block);
        offset += 18;
    }
    return edid;
}

// A private virtual X server, so that changing its outputs disturbs no other
// test that uses the shared display.
class PrivateXServer {
public:
    explicit PrivateXServer(QSize size)
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1 lets Xvfb pick a free display number and write it to standard output.
        // -noreset keeps the server from resetting when its last client disconnects.
        m_process.setArguments({ QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
            QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset") });
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray out;
        // Reads until a full line arrives or ten seconds pass without output. If the start or the
        // read fails, or the text is not a number, name stays empty and the tests stop on their
        // QVERIFY2.
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (ok)
            m_name = ":" + QByteArray::number(number);
    }
    // Gives the server five seconds to exit after terminate, then kills it.
    ~PrivateXServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(2000);
    }
    QByteArray name() const { return m_name; }

private:
    QProcess m_process;
    QByteArray m_name;
};

#ifdef TESSERINE_HAVE_XRANDR
// Gives the server's only output a mode smaller than the desktop's largest
// size, so that its CRTC has room to move.
bool useSmallerMode(const QByteArray &display, QSize size)
{
    // Each helper opens its own connection to the given display and closes it before returning.
    Display *dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    XRRScreenResources *res = XRRGetScreenResources(dpy, root);
    QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
    XRRModeInfo mode;
    std::memset(&mode, 0, sizeof mode);
    mode.width = unsigned(size.width());
    mode.height = unsigned(size.height());
    // The totals add blanking to the visible size, and dotClock = 60 × hTotal × vTotal gives a 60
    // Hz refresh. For 1280 × 800 that is 1440 × 823 × 60 = 71,107,200.
    mode.hTotal = unsigned(size.width() + 160);
    mode.vTotal = unsigned(size.height() + 23);
    mode.dotClock = 60UL * mode.hTotal * mode.vTotal;
    mode.name = name.data();
    mode.nameLength = unsigned(name.size());
    const RRMode id = XRRCreateMode(dpy, root, &mode);
    // Only the first output and the first CRTC are used. The server started here reports a single
    // output, as listsTheVirtualServersOutput checks.
    XRRAddOutputMode(dpy, res->outputs[0], id);
    const Status status
        = XRRSetCrtcConfig(dpy, res, res->crtcs[0], CurrentTime, 0, 0, id, RR_Rotate_0, res->outputs, 1);
    // The physical size is set to a quarter of the pixel size in millimetres, e.g. 320 × 200 for
    // 1280 × 800.
    XRRSetScreenSize(dpy, root, size.width(), size.height(), size.width() / 4, size.height() / 4);
    XRRFreeScreenResources(res);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    // Only the CRTC change decides the result; the screen size call is not checked.
    return status == RRSetConfigSuccess;
}

QSize desktopSize(const QByteArray &display)
{
    Display *dpy = XOpenDisplay(display.constData());
    if (!dpy)
        return QSize();
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    // The root window's geometry is the size of the whole desktop, which the move test compares
    // after each step.
    XGetGeometry(dpy, DefaultRootWindow(dpy), &root, &x, &y, &w, &h, &border, &depth);
    XCloseDisplay(dpy);
    return QSize(int(w), int(h));
}
#endif

} // namespace

class TestXRandrDisplays : public QObject {
    Q_OBJECT
private slots:
    void edidMonitorName_data()
    {
        QTest::addColumn<QByteArray>("edid");
        QTest::addColumn<QString>("expected");

        // Rows that put other tags before 0xfc, or use no 0xfc at all, check that only the text of
        // the 0xfc descriptor is returned.
        QTest::newRow("name in the first descriptor") << edidWith({ { 0xfc, "Rift DK2" } }) << "Rift DK2";
        QTest::newRow("name after a serial number")
            << edidWith({ { 0xff, "SN123456" }, { 0xfd, "" }, { 0xfc, "DELL U2415" } }) << "DELL U2415";
        QTest::newRow("thirteen characters, no line end")
            << edidWith({ { 0xfc, "ABCDEFGHIJKLM" } }) << "ABCDEFGHIJKLM";
        QTest::newRow("no name descriptor") << edidWith({ { 0xff, "SN123456" } }) << "";
        QByteArray badHeader = edidWith({ { 0xfc, "Rift DK2" } });
        // Clearing one header byte must reject the whole block, even though the name descriptor is
        // intact.
        badHeader[1] = 0;
        QTest::newRow("wrong header") << badHeader << "";
        // The first descriptor slot ends at byte 72 and survives the cut to 100 bytes, so this row
        // shows that a block shorter than 128 bytes is rejected outright.
        QTest::newRow("shorter than a base block") << edidWith({ { 0xfc, "Rift DK2" } }).left(100) << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void edidMonitorName()
    {
        QFETCH(QByteArray, edid);
        QFETCH(QString, expected);
        QCOMPARE(XRandrDisplays::edidMonitorName(edid), expected);
    }

    void listsTheVirtualServersOutput()
    {
        if (!XRandrDisplays::isSupported())
            QSKIP("built without libXrandr");
        // Each test starts its own server, so geometry changes never carry over from one test to
        // the next.
        PrivateXServer server(QSize(1920, 1080));
        QVERIFY2(!server.name().isEmpty(), "Xvfb did not start");

        QString error;
        // outputs reports failures through the optional error string; an empty string means the
        // query worked.
        const std::vector<DisplayOutput> outputs = XRandrDisplays(server.name()).outputs(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(int(outputs.size()), 1);
        const DisplayOutput &out = outputs[0];
        QCOMPARE(out.name, QStringLiteral("screen"));
        QVERIFY(out.connected);
        QVERIFY(out.active);
        // The server names no primary output; the first active one stands in.
        QVERIFY(out.primary);
        QVERIFY(!out.mirroring);
        QCOMPARE(out.geometry, QRect(0, 0, 1920, 1080));
        QCOMPARE(out.stateFlags(), quint32(DisplayOutput::Active | DisplayOutput::Primary));
        QCOMPARE(out.deviceString(), QStringLiteral("connected"));
    }

    void refusesImpossibleMoves_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QPoint>("position");
        QTest::addColumn<QString>("messagePart");

        // The server starts at 1920 × 1080 with its output filling the desktop, so x = 1 would
        // need a desktop 1921 pixels wide, and the move must be refused.
        QTest::newRow("desktop cannot grow") << "screen" << QPoint(1, 0) << "cannot grow to 1921 x 1080";
        QTest::newRow("unknown output") << "HDMI-7" << QPoint(1, 0) << "\"HDMI-7\"";
        QTest::newRow("negative position") << "screen" << QPoint(-1, 0) << "negative";
    }
    void refusesImpossibleMoves()
    {
        if (!XRandrDisplays::isSupported())
            QSKIP("built without libXrandr");
        QFETCH(QString, output);
        QFETCH(QPoint, position);
        QFETCH(QString, messagePart);
        PrivateXServer server(QSize(1920, 1080));
        QVERIFY2(!server.name().isEmpty(), "Xvfb did not start");
        const XRandrDisplays displays(server.name());

        const ArrangementResult result = displays.setOutputPosition(output, position);
        QVERIFY(!result.applied);
        QVERIFY2(result.message.contains(messagePart), qPrintable(result.message));
        // After each refusal the output must still sit at the origin at its full size.
        const std::vector<DisplayOutput> after = displays.outputs();
        QCOMPARE(int(after.size()), 1);
        QCOMPARE(after[0].geometry, QRect(0, 0, 1920, 1080));
    }

    void movesAnOutputAndBack()
    {
#ifndef TESSERINE_HAVE_XRANDR
        QSKIP("built without libXrandr");
#else
        PrivateXServer server(QSize(1920, 1080));
        QVERIFY2(!server.name().isEmpty(), "Xvfb did not start");
        // Dropping the output to 1280 × 800, below the 1920 × 1080 the server started at, lets the
        // move to x = 1 grow the desktop to 1281 columns instead of being refused as in
        // refusesImpossibleMoves.
        QVERIFY(useSmallerMode(server.name(), QSize(1280, 800)));
        const XRandrDisplays displays(server.name());
        QCOMPARE(displays.outputs().at(0).geometry, QRect(0, 0, 1280, 800));

        ArrangementResult result = displays.setOutputPosition(QStringLiteral("screen"), QPoint(1, 0));
        QVERIFY2(result.applied, qPrintable(result.message));
        QCOMPARE(result.code, 0);
        QCOMPARE(displays.outputs().at(0).geometry, QRect(1, 0, 1280, 800));
        // The desktop grew by the column the move needed.
        QCOMPARE(desktopSize(server.name()), QSize(1281, 800));

        // Moving back to the origin must shrink the desktop to the output's own size again.
        result = displays.setOutputPosition(QStringLiteral("screen"), QPoint(0, 0));
        QVERIFY2(result.applied, qPrintable(result.message));
        QCOMPARE(displays.outputs().at(0).geometry, QRect(0, 0, 1280, 800));
        QCOMPARE(desktopSize(server.name()), QSize(1280, 800));
#endif
    }

    void unreachableServer()
    {
        if (!XRandrDisplays::isSupported())
            QSKIP("built without libXrandr");
        // A display number no server uses: the socket does not exist.
        const XRandrDisplays displays(":4093");
        QString error;
        // An unreachable display yields an empty list and an error message that names the display.
        QVERIFY(displays.outputs(&error).empty());
        QVERIFY2(error.contains(":4093"), qPrintable(error));
        const ArrangementResult result = displays.setOutputPosition(QStringLiteral("screen"), QPoint(1, 0));
        QVERIFY(!result.applied);
        // A connection failure reports code -1, whereas the applied moves in movesAnOutputAndBack
        // report 0.
        QCOMPARE(result.code, -1);
        QVERIFY(!result.message.isEmpty());
    }
};

TESSERINE_TEST_MAIN_CORE(TestXRandrDisplays)
#include "tst_xrandrdisplays.moc"
