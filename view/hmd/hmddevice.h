#pragma once

#include <QMatrix4x4>
#include <QQuaternion>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QVector3D>
#include <QVector4D>
#include <array>
#include <memory>
#include <vector>

// What the program knows about one headset: read once when the device is
// opened, constant afterwards. A test can fill one by hand to model a device
// that is not attached.
//
// Lengths are in metres. Screen coordinates of a lens centre are measured in
// the eye's half of the screen from its lower-left corner (y up), as OpenGL
// texture coordinates are.
struct HmdDescription {
    QString productName;
    QString manufacturer;
    QSize resolution; // whole screen, both eyes, in pixels
    QString displayDeviceName; // name of the headset's monitor (Qt screen name); empty when unknown
    bool simulated = false; // true for the stand-in device used without a headset
    bool positionalTracking = false;

    QSizeF screenSize; // physical size of the whole screen
    float lensSeparation = 0; // distance between the two lens centres
    float lensVerticalPosition = 0; // height of the lens centres above the screen's bottom edge
    float ipd = 0.064f; // distance between the user's pupils

    // Radial distortion r' = r (k.x r^3 + k.y r^2 + k.z r + k.w), with r = 1 at
    // the distance from the lens centre to the outer edge of the eye's half of
    // the screen; (0, 0, 0, 1) is no distortion.
    QVector4D distortionK { 0, 0, 0, 1 };
    // Scale of the red, green and blue sampling radius after the distortion
    // (chromatic aberration of the lens); (1, 1, 1) is none.
    QVector3D aberrationK { 1, 1, 1 };

    // The device driver's OpenGL projection of each eye ([0] left, [1] right);
    // only its horizontal and vertical frustum shape is used.
    std::array<QMatrix4x4, 2> projection;
};

// One entry of the device list, as the driver library enumerates it.
struct HmdDeviceEntry {
    QString vendor;
    QString product;
    QString path;
    int deviceClass = -1; // 0 = headset, 1 = controller, 2 = tracker
    int flags = 0; // 1 = null (stand-in) device
};

// One monitor as Qt sees it, for finding the headset's own monitor.
struct HmdScreenEntry {
    QString name; // Qt screen name, e.g. "HDMI-1"
    QString manufacturer; // from the monitor's EDID; "OVR" for the Rift development kits
    QString model;
    QSize size; // pixels
    bool primary = false;
};

// The OpenHMD side of the headset: the library context and one opened device.
// Owned by Hmd; GUI thread only. The library ticks the device on threads of
// its own; orientation() asks for the newest fused value.
class HmdDevice {
public:
    // The chosen entries of a device list: `real` is the first headset that
    // is an actual device (not the null device and not the library's
    // "External Device", which only relays sensor data fed to it), `simulated`
    // the first null headset. -1 where none exists.
    struct Choice {
        int real = -1;
        int simulated = -1;
    };
    static Choice choose(const std::vector<HmdDeviceEntry> &entries);

    // The name of the monitor that shows a headset of the given resolution:
    // the first whose EDID names the headset maker ("OVR") or a "Rift" model;
    // failing that the first non-primary monitor of exactly that resolution
    // (either orientation, the DK2's panel is portrait); else empty.
    static QString chooseDisplay(const std::vector<HmdScreenEntry> &screens, QSize resolution);

    // Probes the library's drivers and opens the first real headset, else the
    // null headset. Returns null and sets `*error` when neither can be opened
    // (or when the program was built without OpenHMD).
    static std::unique_ptr<HmdDevice> open(QString *error);

    ~HmdDevice();
    HmdDevice(const HmdDevice &) = delete;
    HmdDevice &operator=(const HmdDevice &) = delete;

    const HmdDescription &description() const { return m_description; }

    // Newest head orientation from the device's sensor fusion; identity for
    // the null device.
    QQuaternion orientation();
    // Newest head position in metres; zero without positional tracking.
    QVector3D position();

private:
    HmdDevice() = default;

    // Unused when built without OpenHMD.
    [[maybe_unused]] void *m_context = nullptr; // ohmd_context*
    [[maybe_unused]] void *m_device = nullptr; // ohmd_device*
    HmdDescription m_description;
};
