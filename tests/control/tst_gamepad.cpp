// The game controller as the view sees it: SDL's buttons and axes of a
// virtual controller in the program's numbering, dead zones and ranges, what
// is emitted (only changes, buttons in their fixed order), and plugging the
// controller in and out while polling.
#include "control/gamepad.h"
#include "tests/control/virtualcontroller.h"
#include "tests/support/testsupport.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

Q_DECLARE_METATYPE(SDL_GameControllerButton)
Q_DECLARE_METATYPE(SDL_GameControllerAxis)

namespace {

// Everything one Gamepad emitted, in order, as text ("+X", "-A", "axis 2").
class Recorder : public QObject {
public:
    explicit Recorder(Gamepad &pad)
    {
        connect(&pad, &Gamepad::buttonPressed, this, [this](Gamepad::Button b) { events << "+" + name(b); });
        connect(&pad, &Gamepad::buttonReleased, this, [this](Gamepad::Button b) { events << "-" + name(b); });
        connect(&pad, &Gamepad::axisChanged, this,
            [this](Gamepad::Axis a) { events << QStringLiteral("axis %1").arg(int(a)); });
    }
    static QString name(Gamepad::Button b)
    {
        return QString::fromLatin1(QMetaEnum::fromType<Gamepad::Button>().valueToKey(b));
    }
    QStringList events;
};

struct Rig {
    VirtualController controller;
    std::unique_ptr<Gamepad> pad = std::make_unique<Gamepad>();
    std::unique_ptr<Recorder> recorder = std::make_unique<Recorder>(*pad);

    // Polls and returns what was emitted by that poll.
    QStringList poll()
    {
        recorder->events.clear();
        pad->poll();
        return recorder->events;
    }
};

// A rig with the controller plugged in and seen by one poll.
bool ready(Rig &rig)
{
    if (!rig.pad->loadLibrary() || !rig.controller.plug())
        return false;
    return rig.poll().isEmpty() && rig.pad->isConnected();
}

const QList<Gamepad::Axis> kAxes
    = { Gamepad::LeftX, Gamepad::LeftY, Gamepad::RightX, Gamepad::RightY, Gamepad::Triggers };

} // namespace

class TestGamepad : public QObject {
    Q_OBJECT

private slots:
    void buttons_data()
    {
        QTest::addColumn<SDL_GameControllerButton>("sdl");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("name");

        QTest::newRow("X") << SDL_CONTROLLER_BUTTON_X << 1 << "X";
        QTest::newRow("Y") << SDL_CONTROLLER_BUTTON_Y << 2 << "Y";
        QTest::newRow("A") << SDL_CONTROLLER_BUTTON_A << 3 << "A";
        QTest::newRow("B") << SDL_CONTROLLER_BUTTON_B << 4 << "B";
        QTest::newRow("left shoulder") << SDL_CONTROLLER_BUTTON_LEFTSHOULDER << 5 << "LeftShoulder";
        QTest::newRow("right shoulder") << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER << 6 << "RightShoulder";
        QTest::newRow("pad left") << SDL_CONTROLLER_BUTTON_DPAD_LEFT << 9 << "PadLeft";
        QTest::newRow("pad right") << SDL_CONTROLLER_BUTTON_DPAD_RIGHT << 10 << "PadRight";
        QTest::newRow("pad up") << SDL_CONTROLLER_BUTTON_DPAD_UP << 11 << "PadUp";
        QTest::newRow("pad down") << SDL_CONTROLLER_BUTTON_DPAD_DOWN << 12 << "PadDown";
        QTest::newRow("back") << SDL_CONTROLLER_BUTTON_BACK << 13 << "Back";
        QTest::newRow("start") << SDL_CONTROLLER_BUTTON_START << 14 << "Start";
        QTest::newRow("left stick") << SDL_CONTROLLER_BUTTON_LEFTSTICK << 15 << "LeftStick";
        QTest::newRow("right stick") << SDL_CONTROLLER_BUTTON_RIGHTSTICK << 16 << "RightStick";
    }
    // Each button reports under its number when it goes down and when it
    // comes up, once each: polls without a change emit nothing.
    void buttons()
    {
        QFETCH(SDL_GameControllerButton, sdl);
        QFETCH(int, button);
        QFETCH(QString, name);

        Rig rig;
        QVERIFY(ready(rig));
        const auto b = Gamepad::Button(button);
        QCOMPARE(Recorder::name(b), name);

        QSignalSpy pressed(rig.pad.get(), &Gamepad::buttonPressed);
        QVERIFY(rig.controller.setButton(sdl, true));
        QCOMPARE(rig.poll(), QStringList { "+" + name });
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).value<Gamepad::Button>(), b);
        QVERIFY(rig.pad->isPressed(b));
        QCOMPARE(rig.poll(), QStringList());

        QVERIFY(rig.controller.setButton(sdl, false));
        QCOMPARE(rig.poll(), QStringList { "-" + name });
        QVERIFY(!rig.pad->isPressed(b));
        QCOMPARE(rig.poll(), QStringList());
    }

    // Buttons that change in the same poll report in a fixed order: the pad,
    // start, back, the sticks, the shoulders, then A, B, X, Y.
    void buttonOrder()
    {
        Rig rig;
        QVERIFY(ready(rig));
        for (SDL_GameControllerButton b :
            { SDL_CONTROLLER_BUTTON_Y, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
                SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_DPAD_UP,
                SDL_CONTROLLER_BUTTON_RIGHTSTICK })
            QVERIFY(rig.controller.setButton(b, true));
        QCOMPARE(rig.poll(),
            (QStringList { "+PadUp", "+PadRight", "+Start", "+RightStick", "+LeftShoulder", "+A", "+Y" }));
    }

    void axes_data()
    {
        QTest::addColumn<SDL_GameControllerAxis>("sdl");
        QTest::addColumn<double>("share"); // of the stick's or trigger's travel
        QTest::addColumn<SDL_GameControllerAxis>("sdl2"); // a second input moved at once
        QTest::addColumn<double>("share2");
        QTest::addColumn<int>("axis");
        QTest::addColumn<double>("low"); // the axis value lies in [low, high]
        QTest::addColumn<double>("high");
        QTest::addColumn<bool>("emitted");

        const auto none = SDL_CONTROLLER_AXIS_INVALID;
        const double edge = 0.01 / 0.7; // 0.31 of the travel, just past the dead zone
        QTest::newRow("left x inside the dead zone: 0, nothing emitted")
            << SDL_CONTROLLER_AXIS_LEFTX << 0.29 << none << 0.0 << 1 << 0.0 << 0.0 << false;
        QTest::newRow("left x just past the edge: near 0")
            << SDL_CONTROLLER_AXIS_LEFTX << 0.31 << none << 0.0 << 1 << edge * 0.9 << edge * 1.1 << true;
        QTest::newRow("left x full left: -1")
            << SDL_CONTROLLER_AXIS_LEFTX << -1.0 << none << 0.0 << 1 << -1.0 << -1.0 << true;
        QTest::newRow("left stick full up: axis 2 = -1")
            << SDL_CONTROLLER_AXIS_LEFTY << -1.0 << none << 0.0 << 2 << -1.0 << -1.0 << true;
        QTest::newRow("left stick full down: axis 2 near +1")
            << SDL_CONTROLLER_AXIS_LEFTY << 1.0 << none << 0.0 << 2 << 0.9999 << 1.0 << true;
        QTest::newRow("right x full right: axis 3 near +1")
            << SDL_CONTROLLER_AXIS_RIGHTX << 1.0 << none << 0.0 << 3 << 0.9999 << 1.0 << true;
        QTest::newRow("right stick half up: axis 4 = -(0.5 - 0.3) / 0.7")
            << SDL_CONTROLLER_AXIS_RIGHTY << -0.5 << none << 0.0 << 4 << -0.2858 << -0.2856 << true;
        QTest::newRow("right stick inside the dead zone upwards")
            << SDL_CONTROLLER_AXIS_RIGHTY << -0.25 << none << 0.0 << 4 << 0.0 << 0.0 << false;
        QTest::newRow("right trigger fully: +1")
            << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 1.0 << none << 0.0 << 5 << 1.0 << 1.0 << true;
        QTest::newRow("left trigger fully: -1")
            << SDL_CONTROLLER_AXIS_TRIGGERLEFT << 1.0 << none << 0.0 << 5 << -1.0 << -1.0 << true;
        QTest::newRow("right trigger half way: no dead zone")
            << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 0.5 << none << 0.0 << 5 << 0.49 << 0.51 << true;
        QTest::newRow("right trigger a little: no dead zone")
            << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 0.1 << none << 0.0 << 5 << 0.09 << 0.11 << true;
        QTest::newRow("both triggers fully: 0, nothing emitted")
            << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 1.0 << SDL_CONTROLLER_AXIS_TRIGGERLEFT << 1.0 << 5 << 0.0
            << 0.0 << false;
        QTest::newRow("both triggers, right deeper")
            << SDL_CONTROLLER_AXIS_TRIGGERRIGHT << 0.75 << SDL_CONTROLLER_AXIS_TRIGGERLEFT << 0.25 << 5
            << 0.49 << 0.51 << true;
    }
    // One input moved (or two at once); the axis reads as expected, every
    // other axis stays 0 and silent.
    void axes()
    {
        QFETCH(SDL_GameControllerAxis, sdl);
        QFETCH(double, share);
        QFETCH(SDL_GameControllerAxis, sdl2);
        QFETCH(double, share2);
        QFETCH(int, axis);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(bool, emitted);

        Rig rig;
        QVERIFY(ready(rig));
        const auto set = [&rig](SDL_GameControllerAxis a, double s) {
            if (a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT)
                return rig.controller.setTrigger(a, s);
            return rig.controller.setAxis(a, s < 0 ? int(s * 32768) : int(s * 32767));
        };
        QVERIFY(set(sdl, share));
        if (sdl2 != SDL_CONTROLLER_AXIS_INVALID)
            QVERIFY(set(sdl2, share2));

        const QStringList events = rig.poll();
        QCOMPARE(events, emitted ? QStringList { QStringLiteral("axis %1").arg(axis) } : QStringList());
        const double value = rig.pad->axisValue(Gamepad::Axis(axis));
        QVERIFY2(value >= low && value <= high, qPrintable(QString::number(value, 'g', 8)));
        for (Gamepad::Axis other : kAxes) {
            if (other != axis)
                QCOMPARE(rig.pad->axisValue(other), 0.0f);
        }
        QCOMPARE(rig.poll(), QStringList());
    }

    // A stick coming back into its dead zone reports 0 once.
    void stickReturns()
    {
        Rig rig;
        QVERIFY(ready(rig));
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768));
        QCOMPARE(rig.poll(), QStringList { "axis 2" });
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_LEFTY, -3000));
        QCOMPARE(rig.poll(), QStringList { "axis 2" });
        QCOMPARE(rig.pad->axisValue(Gamepad::LeftY), 0.0f);
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_LEFTY, 3000));
        QCOMPARE(rig.poll(), QStringList());
    }

    // Only states are compared: a press and release between two polls is
    // never seen.
    void pressAndReleaseBetweenPolls()
    {
        Rig rig;
        QVERIFY(ready(rig));
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_X, true));
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_X, false));
        QCOMPARE(rig.poll(), QStringList());
        QVERIFY(!rig.pad->isPressed(Gamepad::X));
    }

    // Pulling the cable releases what was held and centres what was moved,
    // so that no button keeps repeating.
    void unplugReleasesEverything()
    {
        Rig rig;
        QVERIFY(ready(rig));
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_B, true));
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true));
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_RIGHTX, 32767));
        QVERIFY(rig.controller.setTrigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1.0));
        QCOMPARE(rig.poll(), (QStringList { "+PadLeft", "+B", "axis 3", "axis 5" }));

        rig.controller.unplug();
        QCOMPARE(rig.poll(), (QStringList { "-PadLeft", "-B", "axis 3", "axis 5" }));
        QVERIFY(!rig.pad->isConnected());
        QVERIFY(!rig.pad->isPressed(Gamepad::B));
        QVERIFY(!rig.pad->isPressed(Gamepad::PadLeft));
        for (Gamepad::Axis axis : kAxes)
            QCOMPARE(rig.pad->axisValue(axis), 0.0f);
        QCOMPARE(rig.poll(), QStringList());
    }

    // A controller plugged in while polling is picked up by the next poll;
    // a button already held then reports as pressed. Plugged in again after
    // it was pulled, it works as before.
    void plugInWhilePolling()
    {
        Rig rig;
        QVERIFY(rig.pad->loadLibrary());
        QCOMPARE(rig.poll(), QStringList());
        QVERIFY(!rig.pad->isConnected());

        QVERIFY(rig.controller.plug());
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_START, true));
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_LEFTX, -32768));
        QCOMPARE(rig.poll(), (QStringList { "+Start", "axis 1" }));
        QVERIFY(rig.pad->isConnected());
        QCOMPARE(rig.pad->axisValue(Gamepad::LeftX), -1.0f);

        rig.controller.unplug();
        QCOMPARE(rig.poll(), (QStringList { "-Start", "axis 1" }));
        QVERIFY(rig.controller.plug());
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_Y, true));
        QCOMPARE(rig.poll(), QStringList { "+Y" });
    }

    // Without loadLibrary() polling reads nothing, however the controller
    // is set.
    void nothingWithoutLibrary()
    {
        Rig rig;
        QVERIFY(rig.controller.plug());
        QVERIFY(rig.controller.setButton(SDL_CONTROLLER_BUTTON_A, true));
        QVERIFY(rig.controller.setAxis(SDL_CONTROLLER_AXIS_LEFTY, -32768));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(rig.poll(), QStringList());
        QVERIFY(!rig.pad->isConnected());
        QVERIFY(!rig.pad->isPressed(Gamepad::A));
        QCOMPARE(rig.pad->axisValue(Gamepad::LeftY), 0.0f);
        // The same controller, once loaded: the state was there all along.
        QVERIFY(rig.pad->loadLibrary());
        QCOMPARE(rig.poll(), (QStringList { "+A", "axis 2" }));
    }
};

TESSERINE_TEST_MAIN_CORE(TestGamepad)
#include "tst_gamepad.moc"
