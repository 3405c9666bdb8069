#pragma once

#include <QList>
#include <QSharedPointer>
#include <QString>

class Scene;
class VideoInput;

// One layer as the setup window hands it to the view.
struct LayerSpec {
    QSharedPointer<VideoInput> input;
    // Camera set-up (LayerOrientation::CamMode): 0 fixed, 1 on the headset,
    // 2 camera data sent with the pictures, 3 serial gimbal, 4 latency test.
    int camMode = 0;
    // The layer's row in the setup panel; the view does not use it.
    int panelIndex = 0;
    // This layer and the one before it form one stereo picture, one layer
    // per eye ("Dual-Stereo pairing with previous layer").
    bool dualStereo = false;
};

// Everything the headset view starts with. Filled by the setup window from
// the settings store; the view copies what it keeps.
struct ViewConfig {
    QList<LayerSpec> layers; // rearmost first
    bool showHsw = true; // show the headset's health-and-safety warning
    bool startFullscreen = false; // go fullscreen on the first frame
    // Going fullscreen on a headset display that is not the primary one may
    // rearrange the displays first.
    bool rearrangeDisplays = true;
    bool showHud = true; // info screen shown at start
    QString sessionGroup; // settings group of the running session
    // Environment scene; may be null. The view takes ownership and loads it
    // once its OpenGL context exists.
    Scene *scene = nullptr;
    // Layers may be placed on the scene's layer screens.
    bool native = false;
    // Sample count of the eye render target; 0 = none.
    int multisample = 4;
    // Connect and poll the game controller.
    bool gamepad = false;
    // Serial port of the camera gimbal's board (setting "gimbalport"): empty
    // searches for it, "none" never opens one (CopterComm). Used when the
    // first layer is on the gimbal.
    QString gimbalPort;
};
