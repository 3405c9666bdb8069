/*
 * Keeps a ring of recent head poses for one layer and turns them, with the layer's parameter set,
 * into the orientation the layer is drawn with. On each headset frame update() writes the newest
 * ring entry and applies the camera mode's rule; modes with a delay look back through the ring
 * with delayedPose(). frameOrientation is copied from the result only on a new picture or in Fixed
 * mode. Camera orientations arrive from another thread through the mutex-guarded CameraSlot and
 * are copied out under its lock before use.
 */
#include "view/layerorientation.h"

#include "params/description.h"
#include "view/eulerangles.h"
#include "view/vieworientation.h"

#include <QtGlobal>

namespace {

// Builds the layer's own rotation from the set's yaw, pitch and bank parameters through
// EulerAngles.
QQuaternion ownRotation(const Description &set)
{
    return EulerAngles { set.param(QStringLiteral("yaw")), set.param(QStringLiteral("pitch")),
        set.param(QStringLiteral("bank")) }
        .toQuaternion();
}

} // namespace

LayerOrientation::LayerOrientation(int camMode)
    : m_camMode(camMode)
    , m_camera(std::make_unique<CameraSlot>())
{
}

LayerOrientation::~LayerOrientation() = default;

void LayerOrientation::clearHistory()
{
    m_history.fill(Pose());
    // With -1, the next update() writes entry 0 first.
    m_poseIndex = -1;
}

void LayerOrientation::update(ViewOrientation &view, const Description &set, bool newPicture)
{
    const double t = view.frameTime();
    // Advances the ring: from -1 the first frame writes entry 0, and after entry 127 the index
    // wraps to 0 and overwrites the oldest pose.
    m_poseIndex = (m_poseIndex + 1) % kHistorySize;
    Pose &newest = m_history[m_poseIndex];
    // The raw head is stored first. Fixed, OnHeadset and Gimbal overwrite its orientation below,
    // while the other modes keep the head as recorded, which is what LatencyTest looks back at.
    newest = Pose { t, view.head() };

    switch (m_camMode) {
    case Fixed:
        newest.orientation = ownRotation(set);
        m_orientation = newest.orientation;
        break;
    case OnHeadset:
        newest.orientation = view.head() * ownRotation(set);
        // At 90 Hz with a delay of 0.05 s, entries sit 1/90 s apart, so the walk stops five
        // entries before the newest: the first whose time is at or before t - 0.05.
        m_orientation = delayedPose(t - set.delay()).orientation;
        break;
    case CameraData: {
        QQuaternion camera;
        bool valid;
        {
            // The values are copied out under the lock so that the input thread cannot change them
            // while they are used below.
            std::lock_guard<std::mutex> lock(m_camera->mutex);
            camera = m_camera->orientation;
            valid = m_camera->valid;
        }
        if (valid) {
            // The raw camera yaw is kept for resetYaw(), which derives m_yawOffset from it.
            m_camYaw = float(EulerAngles::fromQuaternion(camera).yaw);
            m_orientation = rotationY(-m_yawOffset) * camera;
        }
        break;
    }
    case Gimbal: {
        float p = set.param(QStringLiteral("pitch"));
        if (view.pitchSync()) {
            p += view.headPitch();
        }
        p = qBound(ViewOrientation::kGimbalPitchMin, p, ViewOrientation::kGimbalPitchMax);
        view.setGimbalPitch(p, m_gimbalActive);
        newest.orientation = rotationX(p);
        const QQuaternion &found = delayedPose(t - set.delay()).orientation;
        // A filter of 0 takes the delayed tilt alone and 1 keeps the previous orientation. With
        // 0.8, each frame moves only a fifth of the way, which smooths the gimbal.
        m_orientation = QQuaternion::nlerp(found, m_orientation, set.filter());
        break;
    }
    case LatencyTest:
        view.latencyTester().frameStep(t, newPicture);
        view.markLatencyTestActive();
        m_orientation = delayedPose(t - set.delay()).orientation;
        break;
    default: break;
    }

    // Fixed latches on every frame, because its orientation depends on no picture.
    if (newPicture || m_camMode == Fixed) {
        m_frameOrientation = m_orientation;
    }
}

const LayerOrientation::Pose &LayerOrientation::delayedPose(double targetTime) const
{
    // Walks from newest to oldest, at most once round the ring, and takes the first pose whose
    // time is not after targetTime.
    int index = m_poseIndex;
    for (int step = 0; step < kHistorySize; ++step) {
        if (m_history[index].time <= targetTime) {
            return m_history[index];
        }
        index = (index + kHistorySize - 1) % kHistorySize;
    }
    // No entry is old enough, so the newest is used and there is no delay.
    return m_history[m_poseIndex];
}

void LayerOrientation::applyOwnAngles(const Description &set)
{
    m_orientation = ownRotation(set);
    m_frameOrientation = m_orientation;
}

void LayerOrientation::resetYaw(float headYaw)
{
    // A camera yaw of 0.5 and a head yaw of 0.2 give an offset of 0.3, which update() takes off
    // the camera with rotationY(-0.3).
    m_yawOffset = m_camYaw - headYaw;
}

void LayerOrientation::setCameraData(const QQuaternion &orientation)
{
    std::lock_guard<std::mutex> lock(m_camera->mutex);
    m_camera->orientation = orientation;
    // Stays set until clearCameraData(); while it is cleared, update() leaves the CameraData
    // orientation as it was.
    m_camera->valid = true;
}

void LayerOrientation::clearCameraData()
{
    std::lock_guard<std::mutex> lock(m_camera->mutex);
    m_camera->valid = false;
}

bool LayerOrientation::hasCameraData() const
{
    std::lock_guard<std::mutex> lock(m_camera->mutex);
    return m_camera->valid;
}
