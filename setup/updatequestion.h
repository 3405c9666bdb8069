#pragma once

class QWidget;

// Whether and when the update check runs: the first time the setup window
// is shown the user is asked once ("checkupdates" 0: never asked, 1: check
// on start, 2: do not check); with 1 the check runs once per program run.
// A newer version is offered in a box whose Ok opens the version's page.
//
// GUI thread.
class UpdateQuestion {
public:
    // Asks (or checks) 100 ms after `window` was shown; call from its show
    // event. Boxes are modal to `window`.
    static void schedule(QWidget *window);
    // What the scheduled timer runs.
    static void run(QWidget *window);
    // Asks the service now; an offer is shown over `window`.
    static void check(QWidget *window);
};
