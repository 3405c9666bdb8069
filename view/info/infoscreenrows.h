#pragma once

#include "view/info/infoscreencontent.h"

#include <QString>

class MyGLWidget;

// Collects what the info screen shows from the view: the in-view message,
// the table of commands (with their keys as the key map names them) and the
// selected layer's parameters with their values, the playback position of
// the selected layer's video, and the ruler's inputs in the "calib" mode.
//
// GUI thread only: it reads the layers, the draw entries and the parameter
// values, which only the GUI thread writes, without locks. The result is a
// copy the painter may keep on any thread.
class InfoScreenRows {
public:
    // The headset view only (the preview has no key commands to list).
    static InfoScreenContent collect(MyGLWidget &view);

    // A time as "h:mm:ss" (negative times as 0).
    static QString timeText(double seconds);
};
