#pragma once

// An in-process game controller for the tests: SDL's virtual joystick of the
// game-controller type, whose buttons and axes the test sets. What it is set
// to reaches a Gamepad on the Gamepad's next poll, exactly as a real
// controller's state would.

#include <QtGlobal>
#include <SDL.h>

class VirtualController {
public:
    VirtualController()
    {
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        m_sdl = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        if (!m_sdl)
            qWarning("VirtualController: SDL did not start: %s", SDL_GetError());
    }
    ~VirtualController()
    {
        unplug();
        if (m_sdl)
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    VirtualController(const VirtualController &) = delete;
    VirtualController &operator=(const VirtualController &) = delete;

    // Attaches the controller with every button released, the sticks
    // centred and the triggers released.
    bool plug()
    {
        if (!m_sdl || m_joystick)
            return false;
        const int index = SDL_JoystickAttachVirtual(
            SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index < 0)
            return false;
        m_joystick = SDL_JoystickOpen(index);
        if (!m_joystick)
            return false;
        m_id = SDL_JoystickInstanceID(m_joystick);
        return true;
    }
    // Pulls the cable.
    void unplug()
    {
        if (!m_joystick)
            return;
        SDL_JoystickClose(m_joystick);
        m_joystick = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_id) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }
    bool isPlugged() const { return m_joystick != nullptr; }

    bool setButton(SDL_GameControllerButton button, bool down)
    {
        return m_joystick && SDL_JoystickSetVirtualButton(m_joystick, button, down ? 1 : 0) == 0;
    }
    // A stick axis, raw: -32768 (left, up) to 32767 (right, down).
    bool setAxis(SDL_GameControllerAxis axis, int raw)
    {
        return m_joystick && SDL_JoystickSetVirtualAxis(m_joystick, axis, Sint16(raw)) == 0;
    }
    // A trigger pressed by `share` of its travel (0 released, 1 fully).
    bool setTrigger(SDL_GameControllerAxis trigger, double share)
    {
        return setAxis(trigger, int(-32768.0 + share * 65535.0));
    }

private:
    bool m_sdl = false;
    SDL_Joystick *m_joystick = nullptr;
    SDL_JoystickID m_id = -1;
};
