#pragma once

#include "setup/decklinkmodes.h"

#include <QString>
#include <QUrl>

// What a layer panel's controls said when they were last applied
// (SetupInputWidget::applyControls): the input type and its arguments, the
// camera set-up and the dual-stereo pairing. The values below are those
// before the first apply.
struct LayerInputSettings {
    int type = 0; // VideoInput::Type
    int camMode = 0; // LayerSpec::camMode
    bool dualStereo = false;
    // network MJPEG
    QUrl url;
    QString user;
    QString password;
    // camera
    int cameraIndex = 0;
    // photo, slideshow, video
    QString photoPath;
    QString slideshowPath;
    QString videoPath;
    int audioStream = 0; // position in "Off", "Auto", "1" ... "8"
    bool looping = false;
    int subtitleStream = 0; // position in "Off", "1" ... "8"
    bool autostart = true;
    // capture card: the driver's codes and the frame step
    quint32 displayMode = DeckLinkModes::kUnknownMode;
    quint32 pixelFormat = 0;
    int frameStep = 1;
};
