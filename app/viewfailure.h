#pragma once

#include "view/myglwidget.h"

#include <QString>

// How the program ends when its view cannot go on (MyGLWidget::fatalError):
// the view only reports; the program decides here.
//
// The message goes to standard error, then the process ends with
// exitCode(): 0 when OpenGL is older than 4.0 (the user was told why in a
// message box and nothing in the program went wrong), 1 for every other
// failure. A failure found while the view is set up ends through exit(),
// before any input runs. A failure inside a frame ends the process at once
// (_Exit): input and driver threads still run then, and static destructors
// must not pull their data away from under them.
//
// GUI thread. Connect directly, so that the frame that failed goes no
// further.
class ViewFailure {
public:
    static int exitCode(MyGLWidget::Failure failure);
    // Whether the failure comes from within a frame (see above).
    static bool duringFrame(MyGLWidget::Failure failure);
    [[noreturn]] static void endProcess(MyGLWidget::Failure failure, const QString &message);
    // Makes `view`'s fatal errors end the process as above.
    static void connect(MyGLWidget *view);
};
