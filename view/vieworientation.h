#pragma once

#include "view/hmd/latencytester.h"

#include <QQuaternion>
#include <QString>
#include <functional>
#include <memory>

class CopterComm;
class Description;
class LayerOrientation;

// The head pose of the current headset frame and the view-wide state that the
// layers' orientations share: the gimbal's tilt and its pitch-sync switch,
// and the latency tester. The view owns one and drives it every headset
// frame: beginFrame() with the head pose, then LayerOrientation::update() for
// every layer.
//
// Threads: GUI thread only, except latencyTester().samplePicture(), which the
// frame slot calls on an input's thread (see LatencyTester).
class ViewOrientation {
public:
    // Writes the gimbal's target tilt (radians) under the gimbal link's own
    // lock. Called on the GUI thread once per headset frame by the layer that
    // the link follows.
    using GimbalPitchWriter = std::function<void(float radians)>;

    // The tilt range of the gimbal: -90 to +30 degrees.
    static constexpr float kGimbalPitchMin = -1.5707964f;
    static constexpr float kGimbalPitchMax = 0.5235988f;
    // Initial savedPitch: -7 degrees, a slightly lowered view.
    static constexpr float kDefaultSavedPitch = -0.12217305f;

    ViewOrientation();
    // Closes the gimbal link (waits for its worker, see CopterComm).
    ~ViewOrientation();
    ViewOrientation(const ViewOrientation &) = delete;
    ViewOrientation &operator=(const ViewOrientation &) = delete;

    // An empty writer (the default) means there is no gimbal link.
    void setGimbalPitchWriter(GimbalPitchWriter writer) { m_writeGimbalPitch = std::move(writer); }
    bool hasGimbalLink() const { return bool(m_writeGimbalPitch); }

    // `followed` (the first layer) is on the camera gimbal: it drives the
    // gimbal from now on, through the serial link opened on `port` (the
    // setting "gimbalport", see CopterComm), which this object keeps.
    void openGimbalLink(LayerOrientation &followed, const QString &port);
    // The serial link; null when none was opened.
    CopterComm *gimbalLink() const { return m_gimbalLink.get(); }

    // Starts a headset frame: t = frame time in seconds on the view's headset
    // clock, head = the head orientation from the tracking state. Computes the
    // head's yaw and pitch; the pitch counts as straight down (-pi/2) when the
    // head's roll exceeds 135 degrees, that is when the head has turned over.
    void beginFrame(double t, const QQuaternion &head);
    double frameTime() const { return m_frameTime; }
    const QQuaternion &head() const { return m_head; }
    float headYaw() const { return m_headYaw; }
    float headPitch() const { return m_headPitch; }

    bool pitchSync() const { return m_pitchSync; }
    float savedPitch() const { return m_savedPitch; }
    void setSavedPitch(float radians) { m_savedPitch = radians; }
    float gimbalPitch() const { return m_gimbalPitch; }

    // Stores the gimbal tilt computed by a gimbal layer in this frame (already
    // clamped) and, when toLink is set and a link exists, writes it to the
    // link.
    void setGimbalPitch(float radians, bool toLink);

    // Command "toggle pitch-sync" on the selected gimbal layer's set. Turning
    // it off keeps the gimbal at its current tilt (the set's pitch takes the
    // tilt, the old pitch is saved); turning it on restores the saved pitch.
    void togglePitchSync(Description &set);
    // Command "pitch debug": savedPitch flips between 0 and -45 degrees.
    void pitchDebug();

    LatencyTester &latencyTester() { return m_latency; }
    const LatencyTester &latencyTester() const { return m_latency; }
    // Whether a latency-test layer ran the tester in the current frame, that
    // is whether the view clears the eye images with its clear colour.
    bool latencyTestActive() const { return m_latencyTestActive; }
    void markLatencyTestActive() { m_latencyTestActive = true; }

private:
    double m_frameTime = 0.0;
    QQuaternion m_head;
    float m_headYaw = 0.0f;
    float m_headPitch = 0.0f;
    bool m_pitchSync = true;
    float m_savedPitch = kDefaultSavedPitch;
    float m_gimbalPitch = 0.0f;
    bool m_latencyTestActive = false;
    GimbalPitchWriter m_writeGimbalPitch;
    std::unique_ptr<CopterComm> m_gimbalLink;
    LatencyTester m_latency;
};
