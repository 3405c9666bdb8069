#pragma once

#include <QString>

class MyGLWidget;
class SetupWidget;
class SignalWatcher;

// The first instance's life after start-up: the setup window and the view
// take turns. While no view runs, a fresh setup window is shown (the first
// one gets the start argument); when it closes with a view (a session was
// started, or a path or TSR-ID was opened in it) the view runs until it is
// closed, and the setup window comes back. Closing the setup window without
// a view, or SIGINT or SIGTERM, ends the loop.
//
// Open requests from outside (handleOpenRequest) go to whichever of the two
// is showing.
//
// GUI thread.
class MainLoop {
public:
    // The setup window while it is shown, else null.
    static SetupWidget *currentSetupWidget();
    // The view while it runs, else null.
    static MyGLWidget *currentView();

    static void run(const QString &startArgument, const SignalWatcher &watcher);
};
