/*
 * Predicts head orientation by extrapolating at a constant angular velocity. addSample() keeps the
 * newest normalised orientation and derives a world-axis angular velocity from the turn since the
 * previous sample. predict() rotates the newest sample forward by that velocity for the time up to
 * the requested moment. reset() forgets the velocity and history, so the next sample starts
 * afresh.
 */
#include "view/hmd/posepredictor.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinSampleGapSeconds = 0.001;

} // namespace

void PosePredictor::addSample(double seconds, const QQuaternion &orientation)
{
    const QQuaternion q = orientation.normalized();
    if (m_hasSample) {
        const double dt = seconds - m_sampleSeconds;
        // A sample less than 1 ms after the last one replaces the orientation but keeps the old
        // time and velocity, so a tiny dt never yields a huge speed.
        if (dt >= 0.0 && dt < kMinSampleGapSeconds) {
            m_sample = q;
            return;
        }
        if (dt > 0.0 && dt <= kMaxSampleGapSeconds) {
            // The turn from the previous sample to this one, about world
            // axes, the shorter way round.
            QQuaternion delta = (q * m_sample.conjugated()).normalized();
            // q and -q are the same rotation; flipping to a non-negative scalar keeps the angle at
            // or below 180°.
            if (delta.scalar() < 0.0f)
                delta = -delta;
            QVector3D axis;
            float angleDeg = 0.0f;
            delta.getAxisAndAngle(&axis, &angleDeg);
            m_velocity = axis * float(qDegreesToRadians(double(angleDeg)) / dt);
        } else {
            // Time running backwards or too long a gap leaves no velocity, so predict() returns
            // the sample unchanged.
            m_velocity.reset();
        }
    }
    m_hasSample = true;
    m_sampleSeconds = seconds;
    m_sample = q;
}

void PosePredictor::reset()
{
    m_hasSample = false;
    m_velocity.reset();
}

QQuaternion PosePredictor::predict(double seconds) const
{
    if (!m_hasSample || !m_velocity)
        return m_sample;
    // Example: 0.05 s ahead at 2 rad/s turns 0.1 rad (about 5.7°); a moment at or before the
    // sample returns the sample itself.
    const double ahead = std::min(seconds - m_sampleSeconds, kMaxLookAheadSeconds);
    const float speed = m_velocity->length();
    if (!(ahead > 0.0) || !(speed > 0.0f))
        return m_sample;
    const float angleDeg = float(qRadiansToDegrees(double(speed) * ahead));
    return (QQuaternion::fromAxisAndAngle(*m_velocity / speed, angleDeg) * m_sample).normalized();
}
