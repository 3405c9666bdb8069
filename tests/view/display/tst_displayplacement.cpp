// test-labels: gl
#include "base/appsettings.h"
#include "support/testsupport.h"
#include "view/display/displayplacement.h"
#include "view/hmd/hmddevice.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

using Outputs = std::vector<DisplayOutput>;
using Screens = QVector<DisplayPlacement::Screen>;
// QTest data columns and QFETCH need each column's type registered with the meta-type system, so
// the vector of outputs, the vector of screens and the arrangement result are declared here before
// any _data function uses them.
Q_DECLARE_METATYPE(Outputs)
Q_DECLARE_METATYPE(Screens)
Q_DECLARE_METATYPE(ArrangementResult)

namespace {

// Builds a connected output whose active flag follows its geometry: an empty QRect() gives a
// connected but inactive output, which the rows "no second active display" and "output without a
// screen keeps its list position" depend on.
DisplayOutput output(
    const QString &name, QRect geometry, bool primary = false, const QString &monitor = QString())
{
    DisplayOutput o;
    o.name = name;
    o.monitorName = monitor;
    o.connected = true;
    o.active = !geometry.isNull();
    o.primary = primary;
    o.geometry = geometry;
    return o;
}

// Sets only the name; every other field keeps DisplayOutput's defaults, which the arrangement rows
// print as "disconnected".
DisplayOutput disconnected(const QString &name)
{
    DisplayOutput o;
    o.name = name;
    return o;
}

// The headset's rectangle starts at x = 1920, right where the desk ends, so a window point such as
// (2000, 100) lies on screen 1 and (100, 100) on screen 0.
const QRect kDesk(0, 0, 1920, 1080);
const QRect kRift(1920, 0, 1280, 800);

// A desktop of any shape. The window is wherever the placement last moved it
// (or was put by the test); its screen is the one containing that point.
class FakeDesktop : public DisplayPlacement::Desktop {
public:
    Screens screenList;
    Outputs outputList;
    QString outputsError;
    // Starts inside kDesk, so screenOf answers 0 until a test or moveWindow changes it.
    QPoint windowPos { 100, 100 };
    QVector<QPoint> moves;
    // Records every setOutputPosition call, refused ones included, so tests can count attempts as
    // well as successes.
    QVector<QPair<QString, QPoint>> positionCalls;
    // Returned by each setOutputPosition; while applied is true the named output's geometry is
    // moved as well.
    ArrangementResult answer { true, 0, QString() };

    Screens screens() const override { return screenList; }
    // Ignores the widget and returns the first screen whose geometry contains windowPos, or -1
    // when none does, for example with an empty screen list.
    int screenOf(const QWidget *) const override
    {
        for (int i = 0; i < screenList.size(); ++i) {
            if (screenList[i].geometry.contains(windowPos))
                return i;
        }
        return -1;
    }
    // Updating windowPos here makes the next screenOf follow the move, as the real desktop would.
    void moveWindow(QWidget *, QPoint topLeft) override
    {
        windowPos = topLeft;
        moves.push_back(topLeft);
    }
    // A non-empty outputsError stands for a failed query: the error goes out through the pointer
    // when one is given, and the list comes back empty.
    Outputs outputs(QString *error) const override
    {
        if (error)
            *error = outputsError;
        return outputsError.isEmpty() ? outputList : Outputs();
    }
    // The call is logged before the answer is checked, so positionCalls also counts refused
    // attempts, as restoreRefusedIsTriedAgainOnClose needs; only an applied answer moves the
    // matching output.
    ArrangementResult setOutputPosition(const QString &name, QPoint position) override
    {
        positionCalls.push_back({ name, position });
        if (answer.applied) {
            for (DisplayOutput &o : outputList) {
                if (o.name == name)
                    o.geometry.moveTopLeft(position);
            }
        }
        return answer;
    }
};

// Manufacturer and resolution are fixed, so the detection test can spell out the printed
// "HMD-Manufacturer" and "HMD-Resolution: 1280 x 800" lines for every row.
HmdDescription headset(
    const QString &displayName, bool simulated = false, const QString &product = "Rift DK2")
{
    HmdDescription d;
    d.productName = product;
    d.manufacturer = QStringLiteral("Oculus VR, Inc.");
    d.resolution = QSize(1280, 800);
    d.displayDeviceName = displayName;
    d.simulated = simulated;
    return d;
}

// A placement on a fake desktop with the printed lines collected.
struct Rig {
    // Declared before placement, so it is destroyed after it and the placement never outlives its
    // window.
    QWidget window;
    // Not owned: it points at the fake handed to the placement and stays valid only while
    // placement lives.
    FakeDesktop *desktop = nullptr;
    std::unique_ptr<DisplayPlacement> placement;
    QStringList lines;

    Rig(const Outputs &outputs, const Screens &screens)
    {
        // The raw pointer is taken before the unique_ptr is moved into the placement, since the
        // moved-from pointer is null.
        auto fake = std::make_unique<FakeDesktop>();
        desktop = fake.get();
        desktop->outputList = outputs;
        desktop->screenList = screens;
        window.resize(400, 300);
        placement = std::make_unique<DisplayPlacement>(&window, std::move(fake));
        // Collects each printed line in order, so tests can compare the exact output or clear it
        // before the step they check.
        placement->setPrinter([this](const QString &line) { lines << line; });
    }
};

// The usual two-screen desk: a monitor as primary and the headset to its right.
Outputs deskAndRift(bool riftPrimary = false)
{
    // Exactly one output is primary: the desk by default, the headset when riftPrimary is true.
    return { output("DP-1", kDesk, !riftPrimary, "DELL U2415"),
        output("HDMI-1", kRift, riftPrimary, "Rift DK2") };
}
// Screens are in the same order as the outputs, so the headset is screen 1.
Screens deskAndRiftScreens()
{
    return { { "DP-1", kDesk }, { "HDMI-1", kRift } };
}

} // namespace

class TestDisplayPlacement : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init before every test function; the stored headset display name is cleared so rows
    // that find no output can expect an empty name.
    void init() { AppSettings::setRiftDisplayName(QString()); }

    void detection_data()
    {
        QTest::addColumn<Outputs>("outputs");
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("product");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<QString>("foundOutput");
        QTest::addColumn<int>("riftScreen");
        QTest::addColumn<bool>("riftIsPrimary");

        QTest::newRow("exact name") << deskAndRift() << deskAndRiftScreens() << "HDMI-1"
                                    << "Rift DK2" << false << "HDMI-1" << 1 << false;
        QTest::newRow("headset is the primary display")
            << deskAndRift(true) << deskAndRiftScreens() << "HDMI-1"
            << "Rift DK2" << false << "HDMI-1" << 1 << true;
        // Matching takes the whole output name: HDMI-10 is found when asked for, while the next
        // row shows that HDMI-1 is not matched against HDMI-10, leaving the stored name empty and
        // riftScreen 0.
        QTest::newRow("HDMI-1 is not taken for HDMI-10")
            << Outputs { output("HDMI-1", kDesk, true), output("HDMI-10", kRift) }
            << Screens { { "HDMI-1", kDesk }, { "HDMI-10", kRift } } << "HDMI-10"
            << "" << false << "HDMI-10" << 1 << false;
        QTest::newRow("HDMI-10 is not taken for HDMI-1")
            << Outputs { output("DP-1", kDesk, true), output("HDMI-10", kRift) }
            << Screens { { "DP-1", kDesk }, { "HDMI-10", kRift } } << "HDMI-1"
            << "" << false << "" << 0 << false;
        QTest::newRow("part of the name, not its start")
            << Outputs { output("DP-1", kDesk, true), output("MI-1", kRift) }
            << Screens { { "DP-1", kDesk }, { "MI-1", kRift } } << "HDMI-1"
            << "" << false << "" << 0 << false;
        QTest::newRow("start of the name, not all of the output")
            << Outputs { output("DP-1", kDesk, true), output("HDMI", kRift) }
            << Screens { { "DP-1", kDesk }, { "HDMI", kRift } } << "HDMI-1"
            << "" << false << "" << 0 << false;
        // A display name with a "/" suffix still finds HDMI-1, and the printed line keeps the name
        // whole, e.g. "Rift-Display-Name: HDMI-1/monitor0".
        QTest::newRow("output name followed by a monitor path")
            << deskAndRift() << deskAndRiftScreens() << "HDMI-1/monitor0"
            << "Rift DK2" << false << "HDMI-1" << 1 << false;
        // With no display name, the product "Rift (DK2)" matches the monitor name "Rift DK2" read
        // from HDMI-2, while the next row's "Rift DK1" does not match.
        QTest::newRow("monitor name from the EDID")
            << Outputs { output("DP-1", kDesk, true, "DELL U2415"),
                   output("HDMI-2", kRift, false, "Rift DK2") }
            << Screens { { "DP-1", kDesk }, { "HDMI-2", kRift } } << ""
            << "Rift (DK2)" << false << "HDMI-2" << 1 << false;
        QTest::newRow("EDID of another model")
            << Outputs { output("DP-1", kDesk, true), output("HDMI-2", kRift, false, "Rift DK1") }
            << Screens { { "DP-1", kDesk }, { "HDMI-2", kRift } } << ""
            << "Rift (DK2)" << false << "" << 0 << false;
        // riftScreen counts screens, not outputs: the disconnected HDMI-1 comes first in the
        // outputs, yet HDMI-2 is still screen 1.
        QTest::newRow("screens listed in another order than outputs")
            << Outputs { disconnected("HDMI-1"), output("DP-1", kDesk, true), output("HDMI-2", kRift) }
            << Screens { { "DP-1", kDesk }, { "HDMI-2", kRift } } << "HDMI-2"
            << "" << false << "HDMI-2" << 1 << false;
        // HDMI-1 has no screen, and the expected index 2 is its position in the output list.
        QTest::newRow("output without a screen keeps its list position")
            << Outputs { output("DP-1", kDesk, true), output("DP-2", QRect()), output("HDMI-1", QRect()) }
            << Screens { { "DP-1", kDesk } } << "HDMI-1"
            << "" << false << "HDMI-1" << 2 << false;
        // A simulated headset stores no output name and prints "No HMD detected" in place of the
        // display name line.
        QTest::newRow("simulated headset") << deskAndRift() << deskAndRiftScreens() << "HDMI-1"
                                           << "Rift DK2" << true << "" << 0 << false;
    }
    void detection()
    {
        QFETCH(Outputs, outputs);
        QFETCH(Screens, screens);
        QFETCH(QString, displayName);
        QFETCH(QString, product);
        QFETCH(bool, simulated);
        QFETCH(QString, foundOutput);
        QFETCH(int, riftScreen);
        QFETCH(bool, riftIsPrimary);

        Rig rig(outputs, screens);
        rig.placement->detect(headset(displayName, simulated, product));
        // Only a simulated headset yields false; rows whose display is not found still expect
        // true.
        QCOMPARE(rig.placement->hasHeadsetDisplay(), !simulated);
        QCOMPARE(AppSettings::riftDisplayName(), foundOutput);
        QCOMPARE(rig.placement->riftScreen(), riftScreen);
        QCOMPARE(rig.placement->riftIsPrimary(), riftIsPrimary);
        const QStringList expected {
            simulated ? QStringLiteral("No HMD detected")
                      : QStringLiteral("Rift-Display-Name: ") + displayName,
            QStringLiteral("HMD-Manufacturer: Oculus VR, Inc., HMD-ProductName: ") + product,
            QStringLiteral("HMD-Resolution: 1280 x 800"),
        };
        QCOMPARE(rig.lines, expected);
    }

    // One screen: plain fullscreen on it, whatever the headset and settings,
    // with the real desktop of the virtual display.
    void singleScreenTogglesPlainFullscreen_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<bool>("simulated");
        QTest::addColumn<bool>("rearrange");

        // The first row names the machine's real screen, so the headset is on the only screen
        // there is.
        const QString screen = QGuiApplication::primaryScreen()->name();
        QTest::newRow("headset on the only screen") << screen << false << true;
        QTest::newRow("headset display not found, rearranging allowed") << "HDMI-9" << false << true;
        QTest::newRow("headset display not found, pacificfullscreen") << "HDMI-9" << false << false;
        QTest::newRow("simulated headset") << "" << true << true;
    }
    void singleScreenTogglesPlainFullscreen()
    {
        QFETCH(QString, displayName);
        QFETCH(bool, simulated);
        QFETCH(bool, rearrange);
        // These rows hold only on a machine with exactly one screen; any other count fails here
        // before anything is placed.
        QCOMPARE(QGuiApplication::screens().size(), 1);

        QWidget window;
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DisplayPlacement placement(&window);
        QStringList lines;
        placement.setPrinter([&lines](const QString &line) { lines << line; });
        placement.detect(headset(displayName, simulated));
        placement.setRearrangeDisplays(rearrange);
        // Detection output is dropped so the check below covers only what toggling prints, which
        // must be nothing.
        lines.clear();

        QVERIFY(placement.toggleFullscreen());
        QVERIFY(window.isFullScreen());
        QVERIFY(!placement.fullscreenPending());
        QVERIFY(placement.toggleFullscreen());
        QVERIFY(!window.isFullScreen());
        QVERIFY(!placement.displayChanged());
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
    }

    // With the headset not primary and rearranging allowed, toggling moves DP-1 to (1, 0) at once,
    // then after a settle delay moves the window to kRift's corner (1920, 0) and makes it
    // fullscreen.
    void delayedFullscreenWhenHeadsetIsNotPrimary()
    {
        Rig rig(deskAndRift(), deskAndRiftScreens());
        rig.placement->detect(headset("HDMI-1"));
        rig.placement->setRearrangeDisplays(true);
        rig.window.showMaximized();
        // The spy exists before the toggle so that no displaysSettled emission is missed.
        QSignalSpy settled(rig.placement.get(), &DisplayPlacement::displaysSettled);
        rig.lines.clear();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(rig.placement->toggleFullscreen());
        // The arrangement changes at once; the window waits for it to settle.
        QCOMPARE(rig.desktop->positionCalls, (QVector<QPair<QString, QPoint>> { { "DP-1", QPoint(1, 0) } }));
        QVERIFY(rig.placement->displayChanged());
        QVERIFY(rig.placement->fullscreenPending());
        QVERIFY(!rig.window.isFullScreen());
        QVERIFY(rig.placement->wasMaximized());
        // The printed status is the fake's answer, so an applied change reads "modechange: 0".
        QVERIFY(rig.lines.contains("modechange: 0"));

        // Toggles during the wait are ignored.
        QVERIFY(!rig.placement->toggleFullscreen());
        QCOMPARE(rig.desktop->positionCalls.size(), 1);
        QVERIFY(!rig.window.isFullScreen());

        QTRY_VERIFY_WITH_TIMEOUT(!rig.placement->fullscreenPending(), 5000);
        // The switch must wait for the displays to settle: at least 900 ms pass between the toggle
        // and fullscreen.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(rig.window.isFullScreen());
        // lastScreen remembers screen 0, the desk the window left, so toggling back can return it
        // there.
        QCOMPARE(rig.placement->lastScreen(), 0);
        QCOMPARE(rig.desktop->moves, QVector<QPoint> { kRift.topLeft() });
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 1, 5000);

        // Back: the screen it came from, the arrangement restored, maximised again.
        QVERIFY(rig.placement->toggleFullscreen());
        QVERIFY(!rig.window.isFullScreen());
        QVERIFY(rig.window.isMaximized());
        QCOMPARE(rig.desktop->moves.last(), kDesk.topLeft());
        QCOMPARE(rig.desktop->positionCalls.last(), qMakePair(QStringLiteral("DP-1"), QPoint(0, 0)));
        QVERIFY(!rig.placement->displayChanged());
        QTRY_COMPARE_WITH_TIMEOUT(settled.count(), 2, 5000);
    }

    void immediateFullscreen_data()
    {
        QTest::addColumn<bool>("riftPrimary");
        QTest::addColumn<bool>("rearrange");
        QTest::addColumn<QPoint>("windowAt");
        QTest::addColumn<QString>("announce");
        QTest::addColumn<QVector<QPoint>>("movesThere");

        // Rows where no rearranging happens; the announced lastDisp is screenOf of the starting
        // point: (100, 100) gives 0, (2000, 100) gives 1.
        QTest::newRow("pacificfullscreen, headset not primary")
            << false << false << QPoint(100, 100) << "lastDisp: 0, riftDisp: 1"
            << QVector<QPoint> { kRift.topLeft() };
        QTest::newRow("headset primary, rearranging allowed")
            << true << true << QPoint(100, 100) << "lastDisp: 0, riftDisp: 1"
            << QVector<QPoint> { kRift.topLeft() };
        // A window already on the headset is not moved at all, so the expected move list is empty.
        QTest::newRow("window already on the headset")
            << false << false << QPoint(2000, 100) << "lastDisp: 1, riftDisp: 1" << QVector<QPoint>();
    }
    void immediateFullscreen()
    {
        QFETCH(bool, riftPrimary);
        QFETCH(bool, rearrange);
        QFETCH(QPoint, windowAt);
        QFETCH(QString, announce);
        QFETCH(QVector<QPoint>, movesThere);

        Rig rig(deskAndRift(riftPrimary), deskAndRiftScreens());
        rig.placement->detect(headset("HDMI-1"));
        rig.placement->setRearrangeDisplays(rearrange);
        // Set before showing, so screenOf reports the chosen screen when the toggle reads it.
        rig.desktop->windowPos = windowAt;
        rig.window.show();
        rig.lines.clear();

        QVERIFY(rig.placement->toggleFullscreen());
        QVERIFY(rig.window.isFullScreen());
        QVERIFY(!rig.placement->fullscreenPending());
        QCOMPARE(rig.lines, QStringList { announce });
        QCOMPARE(rig.desktop->moves, movesThere);
        QVERIFY(rig.desktop->positionCalls.isEmpty());

        // Back to where it was, not maximised since it was not.
        QVERIFY(rig.placement->toggleFullscreen());
        QVERIFY(!rig.window.isFullScreen());
        QVERIFY(!rig.window.isMaximized());
        // The window returns to its starting screen: x = 100 < 1920 gives 0, x = 2000 gives 1.
        QCOMPARE(rig.desktop->screenOf(&rig.window), windowAt.x() < kRift.left() ? 0 : 1);
        QVERIFY(rig.desktop->positionCalls.isEmpty());
    }

    void arrangementChange_data()
    {
        QTest::addColumn<Outputs>("outputs");
        QTest::addColumn<QString>("outputsError");
        QTest::addColumn<ArrangementResult>("answer");
        QTest::addColumn<bool>("changed");
        QTest::addColumn<QStringList>("lines");

        // The mirror shares the desk's rectangle and carries the mirroring flag, so its flag lines
        // include "mirroring".
        DisplayOutput mirror = output("HDMI-2", kDesk);
        mirror.mirroring = true;
        DisplayOutput vga = disconnected("VGA-1");
        const ArrangementResult ok { true, 0, QString() };
        // Each output prints a header line followed by one line per set flag, in list order; after
        // all of them the status of the position change is printed.
        QTest::newRow("every flag printed, primary moved")
            << Outputs { output("DP-1", kDesk, true, "DELL U2415"), mirror, vga, output("HDMI-1", kRift) }
            << "" << ok << true
            << QStringList { "DP-1, DELL U2415, 5", "active", "primary", "HDMI-2, connected, 9", "active",
                   "mirroring", "VGA-1, disconnected, 16", "vga compatible", "HDMI-1, connected, 1", "active",
                   "modechange: 0" };
        // HDMI-1 has an empty geometry and so is inactive, and the arrangement is left alone with
        // the reason printed.
        QTest::newRow("no second active display")
            << Outputs { output("DP-1", kDesk, true), output("HDMI-1", QRect()) } << "" << ok << false
            << QStringList { "DP-1, connected, 5", "active", "primary", "HDMI-1, connected, 0",
                   "display arrangement unchanged: there is no second active display" };
        QTest::newRow("no primary display")
            << Outputs { output("DP-1", kDesk), output("HDMI-1", kRift) } << "" << ok << false
            << QStringList { "DP-1, connected, 1", "active", "HDMI-1, connected, 1", "active",
                   "display arrangement unchanged: there is no active primary display" };
        // A refused change still prints its status, here 3, followed by the refusal reason, and
        // displayChanged stays false.
        QTest::newRow("change refused")
            << deskAndRift() << ""
            << ArrangementResult { false, 3, "the X server refused the change (status 3)" } << false
            << QStringList { "DP-1, DELL U2415, 5", "active", "primary", "HDMI-1, Rift DK2, 1", "active",
                   "modechange: 3",
                   "display arrangement unchanged: the X server refused the change (status 3)" };
        // When the outputs cannot be listed, nothing is printed but the reason.
        QTest::newRow("outputs cannot be listed")
            << deskAndRift() << "the X server has no RandR 1.2 extension" << ok << false
            << QStringList { "display arrangement unchanged: the X server has no RandR 1.2 extension" };
    }
    void arrangementChange()
    {
        QFETCH(Outputs, outputs);
        QFETCH(QString, outputsError);
        QFETCH(ArrangementResult, answer);
        QFETCH(bool, changed);
        QFETCH(QStringList, lines);

        Rig rig(outputs, deskAndRiftScreens());
        rig.desktop->outputsError = outputsError;
        rig.desktop->answer = answer;
        rig.placement->changeArrangement();
        QCOMPARE(rig.lines, lines);
        QCOMPARE(rig.placement->displayChanged(), changed);
        // The position call is checked only when a change was expected; otherwise the lines above
        // carry the reason.
        if (changed)
            QCOMPARE(
                rig.desktop->positionCalls, (QVector<QPair<QString, QPoint>> { { "DP-1", QPoint(1, 0) } }));
    }

    void closingRestoresTheArrangement_data()
    {
        QTest::addColumn<bool>("waitForFullscreen");
        QTest::newRow("after the switch") << true;
        QTest::newRow("while the switch is pending") << false;
    }
    void closingRestoresTheArrangement()
    {
        QFETCH(bool, waitForFullscreen);
        Rig rig(deskAndRift(), deskAndRiftScreens());
        rig.placement->detect(headset("HDMI-1"));
        rig.window.show();
        QSignalSpy settled(rig.placement.get(), &DisplayPlacement::displaysSettled);
        QVERIFY(rig.placement->toggleFullscreen());
        if (waitForFullscreen)
            QTRY_VERIFY_WITH_TIMEOUT(rig.window.isFullScreen(), 5000);

        // windowClosing is called before the window closes, in both cases: after fullscreen was
        // reached and while the switch is still waiting.
        rig.placement->windowClosing();
        rig.window.close();
        QVERIFY(!rig.placement->displayChanged());
        QVERIFY(!rig.placement->fullscreenPending());
        // Two calls: the change made by the toggle and the restore made on closing, which puts
        // DP-1 back at (0, 0).
        QCOMPARE(rig.desktop->positionCalls.size(), 2);
        QCOMPARE(rig.desktop->positionCalls.last(), qMakePair(QStringLiteral("DP-1"), QPoint(0, 0)));
        // A closed window is not brought back by the cancelled switch, which
        // would have come no later than the displays settle.
        QVERIFY(!settled.isEmpty() || settled.wait(DisplayPlacement::kSettleMs + 5000));
        QVERIFY(!rig.window.isVisible());
    }

    // With rearranging off, the toggle changes no arrangement, so closing has nothing to restore
    // and calls nothing.
    void closingWithoutChangeTouchesNothing()
    {
        Rig rig(deskAndRift(), deskAndRiftScreens());
        rig.placement->detect(headset("HDMI-1"));
        rig.placement->setRearrangeDisplays(false);
        QVERIFY(rig.placement->toggleFullscreen());
        rig.placement->windowClosing();
        QVERIFY(rig.desktop->positionCalls.isEmpty());
    }

    void restoreRefusedIsTriedAgainOnClose()
    {
        Rig rig(deskAndRift(), deskAndRiftScreens());
        // The first call changes the arrangement (call 1); with displayChanged already true, the
        // second call tries to restore it (call 2), and the refused answer keeps the change in
        // place.
        rig.placement->changeArrangement();
        QVERIFY(rig.placement->displayChanged());
        rig.desktop->answer = ArrangementResult { false, -1, "the X server refused the change (error 8)" };
        rig.placement->changeArrangement();
        QVERIFY(rig.placement->displayChanged());
        QCOMPARE(rig.lines.last(),
            QStringLiteral("display arrangement not restored: the X server refused the change (error 8)"));
        rig.desktop->answer = ArrangementResult { true, 0, QString() };
        // Closing tries the restore again (call 3); the fake now applies it, so DP-1 is back at
        // (0, 0) and displayChanged is false.
        rig.placement->windowClosing();
        QVERIFY(!rig.placement->displayChanged());
        QCOMPARE(rig.desktop->positionCalls.size(), 3);
        QCOMPARE(rig.desktop->outputList[0].geometry.topLeft(), QPoint(0, 0));
    }
};

TESSERINE_TEST_MAIN(TestDisplayPlacement)
#include "tst_displayplacement.moc"
