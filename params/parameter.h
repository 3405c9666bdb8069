#pragma once

#include <QString>

// One named, interactively changeable float of a layer's parameter set, with
// its limits, rate, change mode, display format and keys. A plain value: the
// set that holds it decides the thread (the GUI thread for every set the view
// uses).
struct Parameter {
    enum ChangeMode {
        Fixed = 0, // never changes interactively
        Additive = 1, // v + x * rate, unbounded
        AdditiveClamped = 2, // v + x * rate, clamped to [min, max]
        AdditiveWrapped = 3, // v + x * rate, wrapped into [min, max]
        Multiplicative = 4, // v * rate^x, clamped to [min, max]
    };

    // How the info screen shows the value (displayType).
    enum Display {
        Hidden = 0, // never listed
        Plain = 1, // the value, two decimals: "1.40"
        Percent = 2, // value * 100, no decimals: "50 %"
        PercentTenths = 3, // value * 100, one decimal: "12.3 %"
        Degrees = 4, // radians shown in degrees, one decimal: "65.0°"
        Metres = 5, // a distance, fewer decimals the farther: "100 m", "12.3 m", "1.00 m"
    };

    // Share of a change step that one unit of drag() applies: a mouse moved by
    // one pixel changes the value as a key held for a millisecond would.
    static constexpr float kDragStep = 0.001f;

    int groups = 0; // bit mask of parameter groups (Description::Group)
    QString label; // short label shown in the view
    float value = 0;
    float min = 0;
    float max = 0;
    float rate = 0; // per second (additive) or factor per second (multiplicative)
    int changeMode = Fixed;
    int displayType = Hidden; // see Display
    int keyDecrease = 0; // Qt key codes; Qt::Key_unknown for none
    int keyIncrease = 0;
    float velocity = 0; // requested rate of change, signed
    float smoothedVelocity = 0; // the smoothed rate actually applied

    // Applies a change of size x according to changeMode (wrap, clamp). A
    // wrapping parameter whose new value would not be finite keeps its value.
    void applyChange(float x);
    // One immediate change of amount * kDragStep, as for mouse dragging;
    // leaves the parameter at rest (both velocities 0).
    void drag(float amount);
    // The value as the info screen shows it (see Display); "UNKNOWN DISPTYPE"
    // for a display type outside the list.
    QString formattedValue() const;
};
