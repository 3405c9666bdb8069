#pragma once

#include <QQuaternion>
#include <QVector3D>
#include <optional>

// Predicts where the head will look a moment ahead from how fast it turns.
//
// A frame is seen about one and a half refreshes after it begins; drawn with
// the pose read at its start, a turning head sees the world drag behind.
// The predictor keeps the newest tracker sample and the angular velocity
// between the last two samples (or the one the tracker reports) and turns
// the newest sample on by that velocity, at most kMaxLookAheadSeconds ahead.
// Without a velocity (a single sample, samples too far apart, a tracker that
// does not move by itself) the newest sample is the prediction.
//
// Not thread-safe; the headset's owner (GUI thread) uses it.
class PosePredictor {
public:
    // Longest look-ahead: beyond it a guess costs more than it gains.
    static constexpr double kMaxLookAheadSeconds = 0.05;
    // Samples further apart than this tell nothing about the turn now.
    static constexpr double kMaxSampleGapSeconds = 0.1;

    // The tracker's orientation at `seconds`. Samples closer together than a
    // millisecond replace the newest one without changing the velocity.
    void addSample(double seconds, const QQuaternion &orientation);
    // The tracker's own angular velocity (radians per second about world
    // axes), for the newest sample.
    void setVelocity(const QVector3D &radiansPerSecond) { m_velocity = radiansPerSecond; }
    void reset();

    std::optional<QVector3D> velocity() const { return m_velocity; }
    // The orientation expected at `seconds`; the newest sample when there is
    // no velocity or `seconds` is not after it.
    QQuaternion predict(double seconds) const;

private:
    bool m_hasSample = false;
    double m_sampleSeconds = 0;
    QQuaternion m_sample;
    std::optional<QVector3D> m_velocity;
};
