/*
 * Turns what the Gamepad reports into the headset view's commands. Buttons go through keyOf() and
 * sendKey(), which builds a QKeyEvent and hands it to ViewCommands as if it had been typed. Axes
 * set parameter velocities on the Description of the layer that LayerCommands::targetOf() picks.
 * The right stick's button is never sent as a key; it acts as a modifier, read with isPressed()
 * while other events are handled. Every handler first asks the view for a frame, and all of them
 * run inside poll().
 */
#include "view/gamepadcommands.h"

#include "control/keymap.h"
#include "params/description.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "view/layercommands.h"
#include "view/myglwidget.h"
#include "view/viewcommands.h"

#include <QKeyEvent>
#include <cmath>

namespace {

// How fast the sticks move the parameters at full deflection (in each
// parameter's own rate per second, as a held key moves it at 1).
constexpr float kTurnRate = 2.0f;
constexpr float kDistanceRate = 2.0f;
// The right stick held in: the screen distance changes this much faster.
constexpr float kFastFactor = 10.0f;

// The parameter that sizes the picture in each mapping, by mapping type.
QString sizeParameter(int type)
{
    // Any other mapping type gets an empty name, so the triggers then move nothing.
    switch (type) {
    case Description::Rect: return QStringLiteral("dfov");
    case Description::Equid: return QStringLiteral("hequir");
    case Description::Stereog: return QStringLiteral("hstereor");
    case Description::Equir: return QStringLiteral("equirectlat");
    case Description::Cyl: return QStringLiteral("cylindriclat");
    default: return QString();
    }
}

} // namespace

// When disabled, the signals stay unconnected and the library is never loaded, so nothing here is
// ever called back.
GamepadCommands::GamepadCommands(MyGLWidget &view, bool enabled)
    : m_view(view)
    , m_enabled(enabled)
{
    if (!m_enabled)
        return;
    connect(&m_gamepad, &Gamepad::buttonPressed, this, &GamepadCommands::buttonPressed);
    connect(&m_gamepad, &Gamepad::buttonReleased, this, &GamepadCommands::buttonReleased);
    connect(&m_gamepad, &Gamepad::axisChanged, this, &GamepadCommands::axisChanged);
    m_gamepad.loadLibrary();
}

GamepadCommands::~GamepadCommands() = default;

void GamepadCommands::poll()
{
    if (m_enabled)
        m_gamepad.poll();
}

// The right stick maps to no key because it works as a modifier, so pressing it alone types
// nothing.
int GamepadCommands::keyOf(Gamepad::Button button)
{
    switch (button) {
    case Gamepad::X: return Qt::Key_H;
    case Gamepad::Y: return Qt::Key_E;
    case Gamepad::A: return Qt::Key_Return;
    case Gamepad::B: return Qt::Key_P;
    case Gamepad::LeftShoulder: return Qt::Key_S;
    case Gamepad::RightShoulder: return Qt::Key_D;
    case Gamepad::PadLeft: return Qt::Key_Left;
    case Gamepad::PadRight: return Qt::Key_Right;
    case Gamepad::PadUp: return Qt::Key_Up;
    case Gamepad::PadDown: return Qt::Key_Down;
    case Gamepad::Back: return Qt::Key_Tab;
    case Gamepad::Start: return Qt::Key_Space;
    case Gamepad::LeftStick: return Qt::Key_R;
    case Gamepad::RightStick: break;
    }
    return Qt::Key_unknown;
}

void GamepadCommands::buttonPressed(Gamepad::Button b)
{
    m_view.requestFrame();
    const bool rightStickHeld = m_gamepad.isPressed(Gamepad::RightStick);
    // Fast seeking follows the button, and speedChanged() reapplies a right stick that is already
    // pushed, with the new factor.
    if (b == Gamepad::RightStick) {
        m_view.commands().setFastSeek(true);
        speedChanged();
    }

    // Up and down on a slideshow step through the slides; the browser, when
    // shown, takes them as keys.
    if ((b == Gamepad::PadUp || b == Gamepad::PadDown) && !m_view.commands().browser().isShown()) {
        const LayerCommands::Target t = LayerCommands::targetOf(m_view);
        if (t.slideshow) {
            if (b == Gamepad::PadUp)
                t.slideshow->prev();
            else
                t.slideshow->next();
        }
        return;
    }
    // Sends whatever key the key map binds to DefaultParams, with its modifiers, instead of
    // Shift+R.
    if (b == Gamepad::LeftStick && rightStickHeld) {
        const KeyMap::Entry entry = m_view.commands().keyMap().entryFor(KeyMap::DefaultParams);
        sendKey(true, entry.key, Qt::KeyboardModifiers(entry.modifiers));
        return;
    }
    const int key = keyOf(b);
    if (key != Qt::Key_unknown)
        sendKey(true, key, rightStickHeld ? Qt::ShiftModifier : Qt::NoModifier);
}

void GamepadCommands::buttonReleased(Gamepad::Button b)
{
    m_view.requestFrame();
    if (b == Gamepad::RightStick) {
        m_view.commands().setFastSeek(false);
        speedChanged();
    }
    const int key = keyOf(b);
    if (key != Qt::Key_unknown)
        sendKey(false, key, Qt::NoModifier);
}

void GamepadCommands::axisChanged(Gamepad::Axis a)
{
    m_view.requestFrame();
    // Without a target set, every axis is ignored.
    Description *set = LayerCommands::targetOf(m_view).set;
    if (!set)
        return;
    const float value = m_gamepad.axisValue(a);
    const int type = set->type();
    switch (a) {
    case Gamepad::LeftX:
    // Both velocities are written on every change, so the direction not chosen drops to zero.
    // Example: x 0.3, y -0.5 is vertical, so pitch gets -2 × -0.5 = 1.0 and yaw gets 0.
    case Gamepad::LeftY: {
        // One direction at a time: a slightly diagonal push turns only one way.
        const float x = m_gamepad.axisValue(Gamepad::LeftX);
        const float y = m_gamepad.axisValue(Gamepad::LeftY);
        const bool vertical = std::fabs(y) > std::fabs(x);
        set->setParamVelocity(QStringLiteral("pitch"), vertical ? -kTurnRate * y : 0.0f);
        set->setParamVelocity(QStringLiteral("yaw"), vertical ? 0.0f : kTurnRate * x);
        break;
    }
    case Gamepad::Triggers: {
        const QString key = sizeParameter(type);
        // The triggers' value is the velocity itself, so a full pull moves the size parameter at a
        // held key's rate.
        if (!key.isEmpty())
            set->setParamVelocity(key, value);
        break;
    }
    case Gamepad::RightX:
        // Example: value 0.5 with the stick held in gives 2 × 0.5 × 10 = 10 for screendist.
        if (type == Description::Rect || type == Description::Equir || type == Description::Cyl) {
            const bool fast = m_gamepad.isPressed(Gamepad::RightStick);
            set->setParamVelocity(
                QStringLiteral("screendist"), kDistanceRate * value * (fast ? kFastFactor : 1.0f));
        }
        break;
    case Gamepad::RightY:
        // Negated, like pitch, so that pushing up and down map to opposite signs of yoffset.
        if (type == Description::Rect)
            set->setParamVelocity(QStringLiteral("yoffset"), -value);
        break;
    }
}

void GamepadCommands::speedChanged()
{
    // A stick already pushed sideways keeps its new speed at once.
    if (m_gamepad.axisValue(Gamepad::RightX) != 0.0f)
        axisChanged(Gamepad::RightX);
}

void GamepadCommands::sendKey(bool press, int key, Qt::KeyboardModifiers modifiers)
{
    // The event is built on the stack and passed straight to ViewCommands, not through Qt's event
    // queue.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers);
    if (press)
        m_view.commands().keyPress(event);
    else
        m_view.commands().keyRelease(event);
}
