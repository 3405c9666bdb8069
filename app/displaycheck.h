#pragma once

#include <QString>
#include <QStringList>

// Whether the GUI library will find a display, asked before it is started:
// without one it aborts the process with a message about its plug-ins,
// which tells a user nothing.
class DisplayCheck {
public:
    // Empty when the program can open its windows; else the text to show.
    // `arguments` are the program's (for -platform); QT_QPA_PLATFORM and
    // DISPLAY are read from the environment. Only the X11 plug-in is checked:
    // the others report well enough themselves.
    static QString problem(const QStringList &arguments);

    // The one-line text for a missing display.
    static QString noDisplayText();
};
