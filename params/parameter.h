#pragma once

#include <QString>

// One named, interactively changeable float of a layer's parameter set, with
// its limits, rate, change mode, display format and keys.
struct Parameter {
    enum ChangeMode {
        Fixed = 0, // never changes interactively
        Additive = 1, // v + x * rate, unbounded
        AdditiveClamped = 2, // v + x * rate, clamped to [min, max]
        AdditiveWrapped = 3, // v + x * rate, wrapped into [min, max]
        Multiplicative = 4, // v * rate^x, clamped to [min, max]
    };

    int groups = 0; // bit mask of parameter groups (Description::Group)
    QString label; // short label shown in the view
    float value = 0;
    float min = 0;
    float max = 0;
    float rate = 0; // per second (additive) or factor per second (multiplicative)
    int changeMode = Fixed;
    int displayType = 0; // 0: never listed; see Description::formatValue
    int keyDecrease = 0; // Qt key codes; Qt::Key_unknown for none
    int keyIncrease = 0;
    float velocity = 0; // requested rate of change, signed
    float smoothedVelocity = 0; // the smoothed rate actually applied

    // Applies a change of size x according to changeMode (wrap, clamp). A
    // wrapping parameter whose new value would not be finite keeps its value.
    void applyChange(float x);
    // One immediate change of amount * 0.001, as for mouse dragging.
    void drag(float amount);
};
