#include "view/eulerangles.h"

#include <cmath>

EulerAngles EulerAngles::fromQuaternion(const QQuaternion &q)
{
    const double x = q.x();
    const double y = q.y();
    const double z = q.z();
    const double w = q.scalar();

    EulerAngles a;
    const double s = -2.0 * (y * z - w * x);
    if (s < -1.0 || s > 1.0) {
        a.yaw = 0.0;
        a.pitch = s < -1.0 ? -M_PI / 2 : M_PI / 2;
        a.roll = std::atan2(2.0 * (z * w - y * x), x * x + w * w - y * y - z * z);
    } else {
        // Both signs flipped on purpose: with a zero numerator the sign of
        // that zero decides between +pi and -pi for a head turned right round.
        a.yaw = -std::atan2(-2.0 * (w * y + x * z), z * z + w * w - y * y - x * x);
        a.pitch = std::asin(s);
        a.roll = std::atan2(2.0 * (z * w + y * x), y * y + w * w - x * x - z * z);
    }
    return a;
}

QQuaternion EulerAngles::toQuaternion() const
{
    return rotationY(yaw) * rotationX(pitch) * rotationZ(roll);
}

// Built from half-angle sines and cosines in double precision rather than
// through QQuaternion::fromAxisAndAngle, which works in float degrees and
// would turn exact inputs such as pi/6 into slightly different rotations.
QQuaternion rotationX(double radians)
{
    return QQuaternion(float(std::cos(radians / 2)), float(std::sin(radians / 2)), 0.0f, 0.0f);
}

QQuaternion rotationY(double radians)
{
    return QQuaternion(float(std::cos(radians / 2)), 0.0f, float(std::sin(radians / 2)), 0.0f);
}

QQuaternion rotationZ(double radians)
{
    return QQuaternion(float(std::cos(radians / 2)), 0.0f, 0.0f, float(std::sin(radians / 2)));
}
