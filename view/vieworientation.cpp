/*
 * Holds the per-frame head pose and the gimbal tilt state. beginFrame() splits the head quaternion
 * into yaw and pitch, setGimbalPitch() stores a layer's tilt and forwards it through the writer,
 * and togglePitchSync() swaps the set's pitch with the saved one. openGimbalLink() creates the
 * link and its writer together, and the destructor tears them down in reverse order.
 */
#include "view/vieworientation.h"

#include "control/coptercomm.h"
#include "params/description.h"
#include "view/eulerangles.h"
#include "view/layerorientation.h"

#include <cmath>

ViewOrientation::ViewOrientation() = default;

ViewOrientation::~ViewOrientation()
{
    // Cleared before the link is destroyed, because the writer holds a raw pointer into
    // m_gimbalLink; this way no call can reach a deleted link.
    m_writeGimbalPitch = {};
    m_gimbalLink.reset();
}

void ViewOrientation::openGimbalLink(LayerOrientation &followed, const QString &port)
{
    followed.setGimbalActive(true);
    m_gimbalLink = std::make_unique<CopterComm>(port);
    m_writeGimbalPitch = [link = m_gimbalLink.get()](float radians) { link->setTilt(radians); };
}

void ViewOrientation::beginFrame(double t, const QQuaternion &head)
{
    m_frameTime = t;
    m_head = head;
    // Reset on every frame, so the flag is set only when a layer calls markLatencyTestActive()
    // during this frame.
    m_latencyTestActive = false;
    const EulerAngles angles = EulerAngles::fromQuaternion(head);
    m_headYaw = float(angles.yaw);
    // Past 135 degrees of roll the decomposed pitch flips over; a gimbal
    // following it would swing round, so it looks straight down instead.
    m_headPitch = std::abs(angles.roll) > 2.356194490192345 ? -float(M_PI / 2) : float(angles.pitch);
}

void ViewOrientation::setGimbalPitch(float radians, bool toLink)
{
    m_gimbalPitch = radians;
    if (toLink && m_writeGimbalPitch) {
        m_writeGimbalPitch(radians);
    }
}

void ViewOrientation::togglePitchSync(Description &set)
{
    if (m_pitchSync) {
        m_savedPitch = set.param(QStringLiteral("pitch"));
        set.setParam(QStringLiteral("pitch"), m_gimbalPitch);
        m_pitchSync = false;
    } else {
        set.setParam(QStringLiteral("pitch"), m_savedPitch);
        m_pitchSync = true;
    }
}

void ViewOrientation::pitchDebug()
{
    // Any value other than exactly 0 becomes 0, so a pitch set elsewhere is replaced on the first
    // call.
    m_savedPitch = m_savedPitch == 0.0f ? -0.7853982f : 0.0f;
}
