#pragma once

#include "videoinput/videoinput.h"

// An input that produces nothing. The view gives a dummy layer the picture
// texture of the layer before it and feeds the picture size of that layer's
// set into the dummy's own set, so the same picture is shown a second time
// through other parameters (another projection, another placement). A dummy
// in the first layer shows nothing.
//
// Lifecycle: no worker thread; start() and stop() only touch the flag.
class VideoInputDummy : public VideoInput {
    Q_OBJECT
public:
    explicit VideoInputDummy(QObject *parent = nullptr);

public slots:
    // Does nothing: the pictures come from the previous layer's input.
    void start() override;
};
