#pragma once

#include <QSharedPointer>
#include <QString>

class VideoInput;

// Constructor inputs of every input type, as the layer panel's fields give
// them; each type reads only its own group.
struct InputArgs {
    // 0: network MJPEG
    QString url;
    QString user;
    QString password;
    // 1: camera
    int cameraIndex = 0;
    // 2: still picture
    QString path;
    bool continuous = false;
    // 3: slideshow
    QString slideshowPath;
    // 4: video file or stream
    QString videoPath;
    int audioStream = 1;
    int subtitleStream = 0;
    bool looping = false;
    bool autostart = true;
    // 5: DeckLink capture card
    quint32 deckLinkMode = 0; // the driver's four-character codes
    quint32 deckLinkPixelFormat = 0;
    int deckLinkStep = 1;
};

// Creates inputs by their type number (VideoInput::Type). Whether a layer is
// enabled is the caller's decision. GUI thread.
class VideoInputFactory {
public:
    // A new input of `type` built from `args`, owned by the returned pointer
    // (deleted with delete); null for numbers that name no input or an input
    // this build cannot create.
    static QSharedPointer<VideoInput> create(int type, const InputArgs &args);
};
