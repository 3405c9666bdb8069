#include "params/parameter.h"

#include <cmath>

namespace {

// Degrees per radian, as a float (180 / pi).
constexpr float kDegreesPerRadian = 57.29578f;
// A distance shows fewer decimals the larger it is, so the text keeps its
// width: whole metres from here on...
constexpr float kWholeMetresFrom = 100.0f;
// ...and tenths of a metre from here on; below, hundredths.
constexpr float kTenthMetresFrom = 10.0f;

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

} // namespace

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
    applyChange(amount * kDragStep);
    velocity = 0.0f;
    smoothedVelocity = 0.0f;
}

QString Parameter::formattedValue() const
{
    switch (displayType) {
    case Plain: return fixed(value, 2);
    case Percent: return QStringLiteral("%1 %").arg(fixed(value * 100.0f, 0));
    case PercentTenths: return QStringLiteral("%1 %").arg(fixed(value * 100.0f, 1));
    case Degrees: return fixed(value * kDegreesPerRadian, 1) + QChar(0x00B0);
    case Metres: {
        const int decimals = value >= kWholeMetresFrom ? 0 : (value >= kTenthMetresFrom ? 1 : 2);
        return QStringLiteral("%1 m").arg(fixed(value, decimals));
    }
    default: return QStringLiteral("UNKNOWN DISPTYPE");
    }
}
