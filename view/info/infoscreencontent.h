#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

// What the info screen shows, collected on the GUI thread from the view's
// state (InfoScreenRows) and handed to the painter (InfoScreenThread). The
// painter never reads the view itself: parameter values change on the GUI
// thread every frame, so the view takes a copy of what is to be shown.

// A clickable area of a painted info picture, in the picture's pixels.
struct InfoHitArea {
    enum Kind {
        Text = 0, // a plain row (battery): nothing to click
        Parameter = 1, // a parameter row: `parameter` is the key in the layer's set
        Command = 2, // a key-command row: `command` is a KeyMap::Command
        PlaybackBar = 3,
        MessageButton = 4, // `button` indexes the message's buttons
    };
    int kind = Text;
    QRectF rect;
    QString parameter;
    int command = 0;
    int button = -1;
};

// One line of the table: keys (green), label (white), value (red).
struct InfoRow {
    QString keyText;
    QString label;
    QString value;
    InfoHitArea hit; // kind and reference; the painter fills in the rectangle
};

struct InfoScreenContent {
    // The in-view message replaces the table while shown.
    bool messageShown = false;
    bool messageError = false;
    QString messageText;
    QStringList buttonLabels;

    QVector<InfoRow> rows;
    // Position / duration of the selected video layer, in [0, 1]; negative
    // without a video layer (no playback bar).
    double playbackFraction = -1.0;

    // "calib" render mode: the ruler is painted for this half angle of the
    // view (radians) and viewport width (pixels).
    bool calib = false;
    double rulerHalfFov = 0.0;
    int rulerViewportWidth = 0;
};
