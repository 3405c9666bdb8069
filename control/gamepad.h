#pragma once

#include <QObject>
#include <map>
#include <set>

struct _SDL_GameController;

// The first game controller, read through SDL's game-controller layer and
// turned into signals: a button went down, a button went up, an axis moved.
//
// It has no timer and no thread of its own: the view calls poll() once per
// painted frame, so the controller is sampled at the display's rate. What a
// button or an axis does is the view's business (GamepadCommands).
//
// Numbering and ranges are the program's own, whatever the controller:
// buttons 1-6 and 9-16 (7 and 8 never occur); stick axes run from 0 at the
// edge of their dead zone (0.3 of the travel) to +-1 at full deflection, x to
// the right and y downwards positive (pushing a stick up gives negative
// values); the trigger axis is right minus left, from -1 (left trigger fully
// pressed) to +1 (right trigger fully pressed).
//
// Only SDL's game-controller subsystem (with the joystick and event
// subsystems it needs) is started: never its video subsystem, which would
// want the view's X11 window for itself. SDL's event queue is not used; its
// signal handlers are left out, so that Control+C still reaches the program.
//
// Plugging in: the next poll opens the first game controller when none is
// open; its buttons and axes are then compared against "all released, all
// centred", so a button held while plugging in reports as pressed. Pulling
// the cable: the next poll releases every pressed button (buttonReleased)
// and centres every moved axis (axisChanged) before the controller is
// dropped, so that nothing stays held (a held button would otherwise repeat
// its command for as long as the view runs).
//
// Nothing is emitted while nothing changed: states are compared, so a button
// pressed and released between two polls is never seen.
//
// GUI thread only: poll(), the queries and the signals (emitted from within
// poll(), receivers run synchronously) all run there.
class Gamepad : public QObject {
    Q_OBJECT
public:
    enum Button {
        X = 1,
        Y = 2,
        A = 3,
        B = 4,
        LeftShoulder = 5,
        RightShoulder = 6,
        PadLeft = 9,
        PadRight = 10,
        PadUp = 11,
        PadDown = 12,
        Back = 13,
        Start = 14,
        LeftStick = 15, // the left stick pressed in
        RightStick = 16, // the right stick pressed in
    };
    Q_ENUM(Button)
    enum Axis {
        LeftX = 1,
        LeftY = 2,
        RightX = 3,
        RightY = 4,
        Triggers = 5,
    };
    Q_ENUM(Axis)

    // Share of a stick's travel around its centre that counts as centred.
    static constexpr float kStickDeadZone = 0.3f;

    explicit Gamepad(QObject *parent = nullptr);
    ~Gamepad() override;
    Gamepad(const Gamepad &) = delete;
    Gamepad &operator=(const Gamepad &) = delete;

    // Starts SDL's game-controller subsystem (once per object; later calls
    // return the first result). Until it succeeded poll() does nothing; a
    // failure says why in one info line and leaves it so.
    bool loadLibrary();
    bool isLoaded() const { return m_loaded; }

    // Reads the first controller and emits what changed since the last
    // poll: buttons in the order pad up, pad down, pad left, pad right,
    // start, back, left stick, right stick, left shoulder, right shoulder,
    // A, B, X, Y; then axes 1 to 5.
    void poll();

    // A controller is open.
    bool isConnected() const { return m_controller != nullptr; }
    // The last reported state (false / 0 when never reported).
    bool isPressed(Button button) const;
    float axisValue(Axis axis) const;

    // A stick's raw value q (-1..1) with the dead zone `zone` taken out:
    // 0 inside it, rising from 0 at its edge to +-1 at full deflection.
    static float withDeadZone(float q, float zone);

signals:
    void buttonPressed(Gamepad::Button b);
    void buttonReleased(Gamepad::Button b);
    // Carries only which axis moved; read its value with axisValue().
    void axisChanged(Gamepad::Axis a);

private:
    // Finds and opens the first game controller; false when there is none.
    bool open();
    // Releases what is held and lets go of the controller.
    void drop();
    void report(Button button, bool pressed);
    void report(Axis axis, float value);

    std::map<Button, bool> m_buttons; // absent: released
    std::map<Axis, float> m_axes; // absent: 0
    bool m_loadTried = false;
    bool m_loaded = false;
    _SDL_GameController *m_controller = nullptr;
    // Devices that would not open (by SDL instance id), not tried again.
    std::set<int> m_unopenable;
};
