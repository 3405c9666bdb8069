#pragma once

#include <QString>
#include <memory>

class QMenu;
class QWidget;

// The setup window's "Misc" menu: the update-check opt-in, the game
// controller, multisampling, the audio pre-delay and buffer size, the About
// box and the game controller's help. Built anew each time, so that it shows
// the stored values; each entry stores its value in "global" at once.
//
// GUI thread.
class OptionsMenu {
public:
    // Shows the menu at the mouse pointer; boxes it opens are modal to
    // `window`.
    static void exec(QWidget *window);
    // The menu itself (for tests: trigger its actions).
    static std::unique_ptr<QMenu> build(QWidget *window);

    // Which entry of a list of values is checked for a stored value: the
    // nearest, ties going to the earlier entry.
    static int nearestPredelay(double stored); // of 0.0, 0.5, 1.0
    static int nearestBufferSize(int stored); // of 0, 2048, 4096

    static void showAbout(QWidget *window);
    static void showGamepadHelp(QWidget *window);
    static QString gamepadHelpText();
};
