/*
 * Polls one SDL game controller and turns changes of its state into Qt signals. loadLibrary() must
 * succeed before poll() does anything. Each poll updates SDL's controller states, drops a detached
 * controller and opens one when none is open. It then passes every button and axis through
 * report(), which stores the value in m_buttons or m_axes and emits only when it differs from the
 * stored one. drop() reports everything as released and centred, so receivers see held buttons
 * come up.
 */
#include "control/gamepad.h"

#include "base/logging.h"

#include <SDL.h>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The order in which buttons report within one poll.
constexpr std::array<std::pair<Gamepad::Button, SDL_GameControllerButton>, 14> kButtons { {
    { Gamepad::PadUp, SDL_CONTROLLER_BUTTON_DPAD_UP },
    { Gamepad::PadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN },
    { Gamepad::PadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT },
    { Gamepad::PadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT },
    { Gamepad::Start, SDL_CONTROLLER_BUTTON_START },
    { Gamepad::Back, SDL_CONTROLLER_BUTTON_BACK },
    { Gamepad::LeftStick, SDL_CONTROLLER_BUTTON_LEFTSTICK },
    { Gamepad::RightStick, SDL_CONTROLLER_BUTTON_RIGHTSTICK },
    { Gamepad::LeftShoulder, SDL_CONTROLLER_BUTTON_LEFTSHOULDER },
    { Gamepad::RightShoulder, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER },
    { Gamepad::A, SDL_CONTROLLER_BUTTON_A },
    { Gamepad::B, SDL_CONTROLLER_BUTTON_B },
    { Gamepad::X, SDL_CONTROLLER_BUTTON_X },
    { Gamepad::Y, SDL_CONTROLLER_BUTTON_Y },
} };

// SDL's stick axes run from -32768 to 32767 with y already downwards
// positive, as ours; its triggers from 0 (released) to 32767.
constexpr float kStickRange = 32768.0f;
// Trigger values stop at 32767. The right trigger fully pressed with the left released gives
// (32767 - 0) / 32767 = 1, and both fully pressed give 0.
constexpr float kTriggerRange = 32767.0f;

// The same flags go to SDL_InitSubSystem and SDL_QuitSubSystem, so the start and the shutdown
// cover the same subsystem.
constexpr Uint32 kSubsystems = SDL_INIT_GAMECONTROLLER;

} // namespace

Gamepad::Gamepad(QObject *parent)
    : QObject(parent)
{
    // Registered so that Button and Axis values can travel through queued connections and
    // QVariant.
    qRegisterMetaType<Gamepad::Button>();
    qRegisterMetaType<Gamepad::Axis>();
}

Gamepad::~Gamepad()
{
    // The controller is closed before its subsystem is shut down, and the subsystem is quit only
    // when loadLibrary() started it.
    if (m_controller)
        SDL_GameControllerClose(m_controller);
    if (m_loaded)
        SDL_QuitSubSystem(kSubsystems);
}

bool Gamepad::loadLibrary()
{
    // Later calls return the first result without retrying, even after a failure.
    if (m_loadTried)
        return m_loaded;
    m_loadTried = true;
    // Left to the program: SIGINT and SIGTERM end it its own way.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        qCInfo(lcControl).noquote() << "no game controller support:" << SDL_GetError();
        return false;
    }
    // States are read straight from the controller; queued events would
    // only pile up, since nobody takes them.
    SDL_JoystickEventState(SDL_IGNORE);
    SDL_GameControllerEventState(SDL_IGNORE);
    m_loaded = true;
    return true;
}

bool Gamepad::isPressed(Button button) const
{
    const auto it = m_buttons.find(button);
    return it != m_buttons.end() && it->second;
}

float Gamepad::axisValue(Axis axis) const
{
    const auto it = m_axes.find(axis);
    return it == m_axes.end() ? 0.0f : it->second;
}

float Gamepad::withDeadZone(float q, float zone)
{
    // Example with zone 0.3: q 0.65 gives (0.65 - 0.3) / 0.7 = 0.5, q -0.2 gives 0, and q -1 gives
    // -1. fmin keeps the magnitude at most 1.
    const float d = std::fabs(q);
    if (d < zone)
        return 0.0f;
    const float v = std::fmin((d - zone) / (1.0f - zone), 1.0f);
    return q < 0.0f ? -v : v;
}

void Gamepad::poll()
{
    if (!m_loaded)
        return;
    // Reads every open controller and notices devices coming and going.
    SDL_GameControllerUpdate();
    // A pulled controller is dropped first, so the open() below may pick up another attached
    // controller in the same poll.
    if (m_controller && !SDL_GameControllerGetAttached(m_controller))
        drop();
    if (!m_controller && !open())
        return;

    // Each button is compared against its last reported state. Right after open() all are
    // released, so only buttons held at that moment report.
    for (const auto &[button, sdlButton] : kButtons)
        report(button, SDL_GameControllerGetButton(m_controller, sdlButton) != 0);

    // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1 before the dead zone
    // is taken out.
    const auto stick = [this](SDL_GameControllerAxis axis) {
        return withDeadZone(
            float(SDL_GameControllerGetAxis(m_controller, axis)) / kStickRange, kStickDeadZone);
    };
    report(LeftX, stick(SDL_CONTROLLER_AXIS_LEFTX));
    report(LeftY, stick(SDL_CONTROLLER_AXIS_LEFTY));
    report(RightX, stick(SDL_CONTROLLER_AXIS_RIGHTX));
    report(RightY, stick(SDL_CONTROLLER_AXIS_RIGHTY));
    // Right minus left, computed in int: the right trigger alone gives 32767, the left alone
    // -32767, and both pressed give 0.
    const int triggers = int(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT))
        - int(SDL_GameControllerGetAxis(m_controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    report(Triggers, float(triggers) / kTriggerRange);
}

bool Gamepad::open()
{
    const int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Unopenable devices are remembered by instance id rather than device index, because a
        // device's index can change as others come and go.
        const int id = int(SDL_JoystickGetDeviceInstanceID(i));
        // Devices that SDL does not recognise as game controllers, and those that already failed,
        // are skipped; the first one that opens is used.
        if (!SDL_IsGameController(i) || m_unopenable.count(id))
            continue;
        m_controller = SDL_GameControllerOpen(i);
        if (m_controller) {
            qCInfo(lcControl).noquote()
                << "game controller connected:" << SDL_GameControllerName(m_controller);
            return true;
        }
        // Said once: the next polls pass it over.
        m_unopenable.insert(id);
        qCInfo(lcControl).noquote() << "game controller" << i << "cannot be opened:" << SDL_GetError();
    }
    return false;
}

void Gamepad::drop()
{
    qCInfo(lcControl) << "game controller disconnected";
    // m_controller is cleared before the reports, so receivers of the release signals already see
    // isConnected() as false.
    SDL_GameControllerClose(m_controller);
    m_controller = nullptr;
    for (const auto &entry : kButtons)
        report(entry.first, false);
    for (Axis axis : { LeftX, LeftY, RightX, RightY, Triggers })
        report(axis, 0.0f);
}

void Gamepad::report(Button button, bool pressed)
{
    // Equal states emit nothing, so a poll that changes nothing is silent.
    if (isPressed(button) == pressed)
        return;
    m_buttons[button] = pressed;
    if (pressed)
        emit buttonPressed(button);
    else
        emit buttonReleased(button);
}

void Gamepad::report(Axis axis, float value)
{
    // The comparison is exact. A centred stick returns exactly 0 from withDeadZone and stays
    // silent. A stick held outside its dead zone emits on every poll whose reading differs even by
    // the smallest step.
    if (axisValue(axis) == value)
        return;
    m_axes[axis] = value;
    emit axisChanged(axis);
}
