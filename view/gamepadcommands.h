#pragma once

#include "control/gamepad.h"

#include <QObject>
#include <Qt>

class MyGLWidget;

// The game controller of the headset view: owns the Gamepad, polls it once
// per frame and turns what it reports into the view's commands.
//
// Buttons become key presses handed to the view's ViewCommands, as if typed:
// X H (info screen), Y E (stereo layout), A Return (high resolution),
// B P (mapping), shoulders S and D, the pad the arrow keys, back Tab (media
// browser), start Space (play, pause), left stick R (recentre); with the
// right stick held in they carry Shift (steps go backwards). The right stick
// held in also makes seeks long, and with the left stick pressed too it
// restores the layer's default parameters. On a slideshow the pad's up and
// down step through the slides while the media browser is hidden. Releasing
// a button releases its key, without modifiers.
//
// The axes steer the target layer's parameters continuously (velocities,
// which the view's frame advance applies): the left stick turns the layer
// (pitch or yaw, whichever way it leans more), the triggers widen or narrow
// the picture (the mapping's size parameter), the right stick moves a flat
// screen or a panorama's screen distance (x, ten times faster with the
// stick held in) and a flat screen's height (y).
//
// Only when the view's "gamepad" option is on are the Gamepad's signals
// connected and SDL's controller layer started; otherwise poll() reads
// nothing.
//
// Owned by the headset view (the preview takes no controller). GUI thread
// only: the Gamepad's signals arrive synchronously inside poll(), which the
// frame routine calls.
class GamepadCommands : public QObject {
    Q_OBJECT
public:
    GamepadCommands(MyGLWidget &view, bool enabled);
    ~GamepadCommands() override;

    bool isEnabled() const { return m_enabled; }
    Gamepad &gamepad() { return m_gamepad; }
    // Once per frame, before the parameters advance.
    void poll();

    // The key a button stands for; Qt::Key_unknown for none.
    static int keyOf(Gamepad::Button button);

private slots:
    void buttonPressed(Gamepad::Button b);
    void buttonReleased(Gamepad::Button b);
    void axisChanged(Gamepad::Axis a);

private:
    // The right stick went in or out: the screen distance's speed follows.
    void speedChanged();
    void sendKey(bool press, int key, Qt::KeyboardModifiers modifiers);

    MyGLWidget &m_view;
    Gamepad m_gamepad;
    const bool m_enabled;
};
