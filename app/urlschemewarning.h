#pragma once

#include <QMessageBox>
#include <QString>

class QSettings;

// The question shown at start when the "tsrid:" links could not be
// registered, and what each answer means.
//
// GUI thread only (a modal message box).
class UrlSchemeWarning {
public:
    enum class Outcome {
        Continue, // go on starting
        Quit, // leave the program at once (exit code 0)
    };

    static QString title();
    static QString text();

    // Shows the modal warning (no parent) with the buttons Ok, Abort and
    // Ignore and returns the button chosen. Closing the box counts as Ok.
    static QMessageBox::StandardButton ask();

    // Carries out `answer`: Abort quits; Ignore stores "notsrurlscheme" = true
    // in `settings` (so later starts skip the check) and continues; Ok and
    // anything else continue.
    static Outcome apply(QMessageBox::StandardButton answer, QSettings &settings);

    // ask() followed by apply().
    static Outcome run(QSettings &settings) { return apply(ask(), settings); }
};
