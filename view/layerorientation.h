#pragma once

#include <QQuaternion>
#include <array>
#include <memory>
#include <mutex>

class Description;
class ViewOrientation;

// Where one layer's picture appears around the viewer, recomputed every
// headset frame from the head orientation and the layer's camera set-up.
//
// A layer's picture was taken some time ago (the set's delay). For cameras
// that move with the head, the layer keeps the head orientations of the last
// 128 frames and uses the one from `delay` seconds ago, so that the picture
// appears where the camera was looking when it was taken. The orientation is
// latched into frameOrientation() only when a new picture arrives, so a
// picture keeps the orientation it was taken with until the next one comes.
//
// Threads: GUI thread only, except setCameraData() / clearCameraData(), which
// the view's frame slot calls on the input's thread; the camera orientation
// they write is guarded by its own mutex.
//
// Movable (the view keeps its layers in a vector), not copyable. A moved-from
// object must not be used again; move only while no input delivers pictures.
class LayerOrientation {
public:
    // The camera set-up of a layer, as stored per layer.
    enum CamMode {
        Fixed = 0, // the set's own yaw, pitch and bank only
        OnHeadset = 1, // the head `delay` seconds ago, then the set's angles
        CameraData = 2, // the orientation sent with each picture, yaw-corrected
        Gimbal = 3, // the tilt of a serial-controlled gimbal, smoothed
        LatencyTest = 4, // as OnHeadset with no angles, and drives the tester
    };

    static constexpr int kHistorySize = 128;

    // One head orientation of the history, after the layer's set-up was
    // applied to it (see update()).
    struct Pose {
        double time = 0.0; // seconds on the view's headset clock
        QQuaternion orientation;
    };

    explicit LayerOrientation(int camMode = Fixed);
    LayerOrientation(LayerOrientation &&) noexcept = default;
    LayerOrientation &operator=(LayerOrientation &&) noexcept = default;
    LayerOrientation(const LayerOrientation &) = delete;
    LayerOrientation &operator=(const LayerOrientation &) = delete;
    ~LayerOrientation();

    int camMode() const { return m_camMode; }
    void setCamMode(int camMode) { m_camMode = camMode; }
    // Set on the layer that the serial gimbal link follows; only that layer
    // writes its tilt to the link.
    bool gimbalActive() const { return m_gimbalActive; }
    void setGimbalActive(bool active) { m_gimbalActive = active; }

    // Forgets all head orientations: every entry becomes {0, identity}.
    void clearHistory();

    // GUI thread, once per headset frame after view.beginFrame(), for every
    // layer that has an input, in layer order. `set` is the layer's parameter
    // set (yaw, pitch, bank, delay, filter); newPicture tells whether the
    // layer got a new picture in this frame.
    //   Fixed:       orientation = the set's own rotation.
    //   OnHeadset:   orientation = (head * own rotation) from `delay` ago.
    //   CameraData:  orientation = yaw-corrected camera orientation, when the
    //                newest picture carried one; otherwise unchanged.
    //   Gimbal:      tilt = the set's pitch (+ the head's pitch with pitch
    //                sync), clamped to -90..+30 degrees and handed to the view
    //                (and the link); orientation = that tilt from `delay` ago,
    //                blended with the previous orientation by `filter`.
    //   LatencyTest: runs the view's latency tester; orientation = the head
    //                from `delay` ago.
    // A `delay` the history does not reach uses the newest entry. Other
    // camMode values only record the head and leave the orientation as is.
    void update(ViewOrientation &view, const Description &set, bool newPicture);

    // GUI thread. Sets orientation and frameOrientation to the set's own
    // rotation at once (flat render modes, where there is no head).
    void applyOwnAngles(const Description &set);

    // GUI thread. Command "reset yaw": the camera's current heading lines up
    // with the given head heading (radians).
    void resetYaw(float headYaw);

    // Any thread (the input's frame slot). The orientation delivered with the
    // newest picture, or that the newest picture carried none.
    void setCameraData(const QQuaternion &orientation);
    void clearCameraData();
    // Any thread. Whether the newest picture carried an orientation.
    bool hasCameraData() const;

    // GUI thread.
    const QQuaternion &orientation() const { return m_orientation; }
    const QQuaternion &frameOrientation() const { return m_frameOrientation; }
    float yawOffset() const { return m_yawOffset; }
    float camYaw() const { return m_camYaw; }
    int poseIndex() const { return m_poseIndex; }
    const Pose &pose(int index) const { return m_history.at(index); }

private:
    // The entry to use for a picture taken at targetTime.
    const Pose &delayedPose(double targetTime) const;

    struct CameraSlot {
        mutable std::mutex mutex;
        // --- guarded by mutex
        QQuaternion orientation;
        bool valid = false;
    };

    // --- GUI thread only
    int m_camMode;
    bool m_gimbalActive = false;
    std::array<Pose, kHistorySize> m_history;
    int m_poseIndex = -1;
    QQuaternion m_orientation;
    QQuaternion m_frameOrientation;
    float m_yawOffset = 0.0f;
    float m_camYaw = 0.0f;

    // Written on the input's thread, read on the GUI thread. Held by pointer
    // so that the layer stays movable.
    std::unique_ptr<CameraSlot> m_camera;
};
