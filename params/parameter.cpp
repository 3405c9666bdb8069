#include "params/parameter.h"

#include <cmath>

void Parameter::applyChange(float x)
{
    float v = changeMode == Multiplicative ? value * std::pow(rate, x) : value + x * rate;

    if (changeMode == AdditiveWrapped) {
        const float range = max - min;
        if (!std::isfinite(v) || !(range > 0.0f))
            return; // nothing sensible to wrap into; keep the old value
        // Values written by files are not limited, so v may lie many ranges
        // away; fold it close first so that the loops below end quickly.
        if (v < min - range || v > max + range)
            v = min + std::fmod(v - min, range);
        while (v < min)
            v += range;
        while (v > max)
            v -= range;
    } else if (changeMode != Additive) {
        if (v > max)
            v = max;
        if (v < min)
            v = min;
    }
    value = v;
}

void Parameter::drag(float amount)
{
    applyChange(amount * 0.001f);
    velocity = 0.0f;
    smoothedVelocity = 0.0f;
}
