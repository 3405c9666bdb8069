#pragma once

#include <QQuaternion>

// Yaw (about y), pitch (about x) and roll (about z) of a rotation, applied in
// the order y, x, z: q = rotationY(yaw) * rotationX(pitch) * rotationZ(roll).
// Angles in radians. Headset and camera orientations use this convention:
// yaw turns the head left (positive) and right, pitch raises it (positive),
// roll tilts it sideways.
struct EulerAngles {
    double yaw = 0;
    double pitch = 0;
    double roll = 0;

    // Decomposes q (expected to be a unit quaternion). Near straight up or
    // down the yaw cannot be told from the roll: when rounding (or a
    // quaternion that is not quite unit length) pushes sin(pitch) outside
    // [-1, 1], the result has yaw 0, pitch +-pi/2 and all the turn in roll.
    static EulerAngles fromQuaternion(const QQuaternion &q);

    // rotationY(yaw) * rotationX(pitch) * rotationZ(roll).
    QQuaternion toQuaternion() const;
};

// Rotations by `radians` about the x, y and z axis (right-handed).
QQuaternion rotationX(double radians);
QQuaternion rotationY(double radians);
QQuaternion rotationZ(double radians);
