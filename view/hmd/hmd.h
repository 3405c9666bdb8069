#pragma once

#include "view/hmd/hmddevice.h"
#include "view/hmd/lensdistortion.h"
#include "view/hmd/posepredictor.h"
#include "view/hmd/posescript.h"

#include <QMatrix4x4>
#include <QPointF>
#include <QQuaternion>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVector3D>
#include <array>
#include <functional>
#include <memory>
#include <optional>

// The head-mounted display as the view uses it: head tracking, the eyes'
// fields of view and projections, frame timing, and the lens-corrected
// presentation of both eye images on the headset's screen.
//
// Lifecycle (all calls on the GUI thread):
//   - create() when the view starts; a null result means there is no headset
//     at all and the view cannot run (it reports MyGLWidget::NoHeadset);
//   - configureTracking() and configureRendering() (again on every resize);
//   - per frame: beginFrame(), trackingState(), eyePose() for each eye in
//     eyeRenderOrder(), endFrame() with the OpenGL context current;
//   - releaseGL() with the context current before the context goes away,
//     then destroy the object.
//
// Without a headset the library's null device stands in ("simulated"): its
// head stays level unless mouse-look (setYawPitch / addMouseDelta) or a pose
// script turns it. A pose script, when set, drives the head of any device.
// trackingState(t) answers for the time t: a pose script exactly; a real
// tracker by turning its newest sample on at the speed it turns
// (PosePredictor, at most 50 ms ahead); mouse-look as it stands.
//
// Conventions: right-handed, metres, x right, y up, the viewer looks along
// -z; quaternions rotate from head to world. Times are seconds on the
// headset clock (timeSeconds()).
class Hmd {
public:
    enum Eye { Left = 0, Right = 1 };

    // Half-angle tangents of an eye's field of view, all positive.
    struct FovPort {
        float upTan = 0;
        float downTan = 0;
        float leftTan = 0;
        float rightTan = 0;
    };

    struct EyeRenderDesc {
        FovPort fov;
        // The eye's part of the window: left half for the left eye, right
        // half for the right eye.
        QRect distortedViewport;
        // Translation to apply to the view matrix for this eye (half the
        // interpupillary distance: +x for the left eye, -x for the right).
        QVector3D viewAdjust;
    };

    struct Pose {
        QQuaternion orientation; // unit
        QVector3D position; // metres; zero without positional tracking
    };

    struct FrameTiming {
        double thisFrameSeconds = 0; // when the frame began (headset clock)
        double scanoutMidpointSeconds = 0; // predicted time the frame is half shown
        int frameIndex = 0; // 1 for the first frame of this headset
    };

    struct HswState {
        bool displayed = false; // the health-and-safety warning is up
        double startTime = 0; // when it went up
        double dismissibleTime = 0; // dismissHsw() succeeds from this time on
    };

    // One eye's image handed to endFrame(): an OpenGL 2D texture (both eyes
    // usually share one) and the eye's rectangle in it, in pixels, y up.
    using EyeTexture = LensDistortion::EyeImage;

    enum TrackingCap { TrackOrientation = 1, TrackMagYawCorrection = 2, TrackPosition = 4 };

    // Seconds the warning stays up before a key may dismiss it.
    static constexpr double kHswMinimumSeconds = 2.0;

    // Finds a headset (a real one first, else the null device). Returns null
    // and sets `*error` to the reason when there is none.
    static std::unique_ptr<Hmd> create(QString *error = nullptr);

    // A headset with the given description. Without `device` the head pose
    // comes only from mouse-look and pose scripts (tests model devices so).
    explicit Hmd(const HmdDescription &description, std::unique_ptr<HmdDevice> device = nullptr);
    ~Hmd();
    Hmd(const Hmd &) = delete;
    Hmd &operator=(const Hmd &) = delete;

    // --- description (constant)
    const HmdDescription &description() const { return m_desc; }
    QString productName() const { return m_desc.productName; }
    QString manufacturer() const { return m_desc.manufacturer; }
    QSize resolution() const { return m_desc.resolution; }
    // Qt screen name of the headset's monitor; empty when not found or simulated.
    QString displayDeviceName() const { return m_desc.displayDeviceName; }
    bool isSimulated() const { return m_desc.simulated; }
    // The eye's field of view as the device's optics give it.
    FovPort defaultEyeFov(Eye eye) const { return m_defaultFov[eye]; }
    // Order in which the eyes should be drawn: always left, then right (no
    // device here scans out the other way round).
    std::array<Eye, 2> eyeRenderOrder() const { return { Left, Right }; }

    // --- set-up
    // Which of the TrackingCap sources to use; without TrackPosition the
    // position stays zero.
    void configureTracking(unsigned caps);
    // Render target size in pixels for the eye at the given field of view, so
    // that the centre of the lens gets `pixelDensity` target pixels per screen
    // pixel (the lens magnifies the centre, so the target is larger than the
    // screen half).
    QSize fovTextureSize(Eye eye, const FovPort &fov, float pixelDensity = 1.0f) const;
    // Lays the eyes out on a window (back buffer) of the given size with the
    // default fields of view. Returns false (and changes nothing) for an empty size.
    bool configureRendering(QSize backBufferSize);
    EyeRenderDesc eyeRenderDesc(Eye eye) const { return m_renderDesc[eye]; }
    // Right-handed OpenGL projection (depth -1 … 1) of a field of view.
    static QMatrix4x4 projection(const FovPort &fov, float zNear = 0.05f, float zFar = 10000.0f);
    // Whether endFrame() draws the warning; switching it off also takes the
    // warning down for good.
    void setHswRendering(bool enabled);
    // Refresh rate of the headset's screen, for predicting scan-out times.
    void setRefreshRate(double hz);
    // Called by endFrame() after drawing, to show the window's back buffer
    // (the view passes its swapBuffers).
    void setPresenter(std::function<void()> present) { m_present = std::move(present); }

    // --- per frame
    FrameTiming beginFrame();
    // Head pose at `absTime` on the headset clock (recentring applied).
    Pose trackingState(double absTime);
    // The head pose for an eye of the current frame, at its scan-out midpoint.
    Pose eyePose(Eye eye);
    // Draws both eye images lens-corrected into `framebuffer` (0 = the
    // window's) over the back buffer of configureRendering(), with the
    // warning on top while it is up, then calls the presenter. Needs a current
    // OpenGL 4.0 core context. Returns false with `*error` set when the
    // correction pass cannot be built (a broken shader).
    bool endFrame(const std::array<EyeTexture, 2> &eyes, unsigned framebuffer = 0, QString *error = nullptr);
    // Frees the OpenGL objects; the context that endFrame() used must be current.
    void releaseGL();

    // --- control
    HswState hswState() const;
    // Takes the warning down once it is dismissible. Returns true when it was
    // up and is now gone.
    bool dismissHsw();
    // Makes the current heading the forward direction (yaw 0), keeping pitch
    // and roll, and the current position the origin.
    void recenterPose();

    // --- head pose without hardware (simulated headset only; a real headset's
    // sensors win)
    // Absolute head angles in radians: yaw about +y (positive turns left),
    // pitch about +x (positive looks up, clamped to ±90°).
    void setYawPitch(float yaw, float pitch);
    // Mouse movement in widget pixels (x right, y down): moving right turns
    // right, moving down looks down; kMouseRadiansPerPixel per pixel.
    void addMouseDelta(QPointF delta);
    static constexpr float kMouseRadiansPerPixel = 0.005f;
    float mouseYaw() const { return m_mouseYaw; }
    float mousePitch() const { return m_mousePitch; }
    // Drives the head from a script (any device). Script time 0 is
    // `startSeconds` on the headset clock, or, when negative, the next
    // beginFrame(); until then the script's first pose is used. Pass nothing
    // to return to the device or mouse.
    void setPoseScript(std::optional<PoseScript> script, double startSeconds = -1);
    bool hasPoseScript() const { return m_script.has_value(); }

    // --- clock
    // The headset clock: monotonic seconds since the first use in this
    // process (shared by every Hmd, so it keeps counting across views). The
    // view's "ThisFrameSeconds".
    static double timeSeconds();
    // Replaces the clock of this headset (tests, replays); the warning's
    // timer restarts on the new clock.
    void setClock(std::function<double()> clock);

    // Field of view of an OpenGL projection matrix (the inverse of projection()).
    static FovPort fovFromProjection(const QMatrix4x4 &projection);
    // Yaw in radians of an orientation (rotation about +y of the y-x-z decomposition).
    static float yawOf(const QQuaternion &q);

private:
    Pose rawPose(double absTime);
    void updateHswPicture();

    HmdDescription m_desc;
    std::unique_ptr<HmdDevice> m_device;
    std::function<double()> m_clock;
    std::function<void()> m_present;
    std::array<FovPort, 2> m_defaultFov;
    std::array<EyeRenderDesc, 2> m_renderDesc;
    QSize m_backBuffer;
    unsigned m_trackingCaps = TrackOrientation | TrackMagYawCorrection | TrackPosition;
    double m_frameInterval = 1.0 / 60;

    FrameTiming m_frame;
    bool m_inFrame = false;

    // Recentring: applied to the raw pose.
    QQuaternion m_yawCorrection;
    QVector3D m_positionOrigin;

    // Turns a real tracker's newest sample on to when the frame is seen.
    PosePredictor m_predictor;

    float m_mouseYaw = 0;
    float m_mousePitch = 0;
    std::optional<PoseScript> m_script;
    double m_scriptStart = 0;
    bool m_scriptStartPending = false;

    bool m_hswEnabled = true;
    bool m_hswDismissed = false;
    double m_hswStart = 0;
    bool m_hswPictureShown = false;

    std::unique_ptr<LensDistortion> m_lens;
};
