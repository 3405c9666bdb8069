/*
 * Drives the headset as the view sees it. rawPose() picks the head source in this order: a pose
 * script, then a real device's tracker through the PosePredictor, then mouse-look. trackingState()
 * applies the recentring correction, and eyePose() asks for the frame's predicted scan-out
 * midpoint between beginFrame() and endFrame(), or for the current time otherwise. endFrame()
 * creates the LensDistortion pass on first use, refreshes its settings and the warning overlay,
 * then draws and calls the presenter. The warning's state comes from the enable and dismiss flags
 * and from the time held in m_hswStart.
 */
#include "view/hmd/hmd.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// Fade width at the picture's edge, as a fraction of the eye's picture: wide
// enough to hide the hard cut-off of the lens's view, narrow enough to keep
// the picture.
constexpr float kVignette = 0.03f;
// The frame that begins now is shown after it has been drawn (one refresh)
// and is half scanned out half a refresh later.
constexpr double kScanoutMidpointFrames = 1.5;

// The pitch about x is applied first, then the yaw about world up. Qt's angles are in degrees.
QQuaternion yawPitch(float yaw, float pitch)
{
    return QQuaternion::fromAxisAndAngle(0, 1, 0, qRadiansToDegrees(yaw))
        * QQuaternion::fromAxisAndAngle(1, 0, 0, qRadiansToDegrees(pitch));
}

float wrapAngle(float a)
{
    // std::remainder gives [-π, π]; mapping -π to π makes the range (-π, π]. Example: 4 rad
    // becomes 4 - 2π ≈ -2.28.
    a = std::remainder(a, float(2 * M_PI));
    return a <= float(-M_PI) ? a + float(2 * M_PI) : a;
}

QImage warningPicture()
{
    // A transparent canvas with an inset rounded panel, so the overlay shows the scene around the
    // panel's corners.
    QImage image(900, 520, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 220), 4));
    p.setBrush(QColor(20, 20, 30, 235));
    p.drawRoundedRect(QRectF(image.rect()).adjusted(4, 4, -4, -4), 24, 24);
    QFont title = p.font();
    title.setPixelSize(44);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(255, 200, 60));
    p.drawText(
        QRect(30, 30, image.width() - 60, 70), Qt::AlignCenter, QStringLiteral("HEALTH & SAFETY WARNING"));
    QFont body = p.font();
    body.setPixelSize(28);
    body.setBold(false);
    p.setFont(body);
    p.setPen(Qt::white);
    p.drawText(QRect(50, 120, image.width() - 100, 290), Qt::AlignCenter | Qt::TextWordWrap,
        QStringLiteral("Read and follow the warnings and instructions that came with your headset "
                       "before using it. Take regular breaks, and stop at once if you feel dizzy, "
                       "sick or disoriented."));
    p.setPen(QColor(190, 190, 190));
    p.drawText(QRect(30, 420, image.width() - 60, 60), Qt::AlignCenter,
        QStringLiteral("Press any key to acknowledge"));
    return image;
}

} // namespace

std::unique_ptr<Hmd> Hmd::create(QString *error)
{
    std::unique_ptr<HmdDevice> device = HmdDevice::open(error);
    if (!device)
        return nullptr;
    // The description is read before the device is moved into the new Hmd.
    const HmdDescription description = device->description();
    return std::make_unique<Hmd>(description, std::move(device));
}

Hmd::Hmd(const HmdDescription &description, std::unique_ptr<HmdDevice> device)
    : m_desc(description)
    , m_device(std::move(device))
    , m_clock(&Hmd::timeSeconds)
{
    // The default fields of view come from the device's own projection matrices and later seed
    // configureRendering().
    for (int eye = 0; eye < 2; ++eye)
        m_defaultFov[size_t(eye)] = fovFromProjection(m_desc.projection[size_t(eye)]);
    m_hswStart = m_clock();
}

Hmd::~Hmd() = default;

double Hmd::timeSeconds()
{
    // Initialised on the first call in the process, which therefore reads 0; every later Hmd
    // shares it.
    static const auto epoch = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - epoch).count();
}

void Hmd::setClock(std::function<double()> clock)
{
    m_clock = std::move(clock);
    m_hswStart = m_clock();
}

Hmd::FovPort Hmd::fovFromProjection(const QMatrix4x4 &p)
{
    // For a frustum (l, r, b, t) at near distance n: p(0,0) = 2n / (r - l),
    // p(0,2) = (r + l) / (r - l), and the same for y; the tangents are r/n etc.
    FovPort f;
    // Example: p(0,0) = 1.25 and p(0,2) = 0.25 give a right tangent of 1.0 and a left tangent of
    // 0.6.
    f.rightTan = (1 + p(0, 2)) / p(0, 0);
    f.leftTan = (1 - p(0, 2)) / p(0, 0);
    f.upTan = (1 + p(1, 2)) / p(1, 1);
    f.downTan = (1 - p(1, 2)) / p(1, 1);
    return f;
}

QMatrix4x4 Hmd::projection(const FovPort &fov, float zNear, float zFar)
{
    QMatrix4x4 m;
    // Near-plane extents are tangent × zNear. Example: leftTan 1 with zNear 0.05 puts the left
    // edge at -0.05.
    m.frustum(
        -fov.leftTan * zNear, fov.rightTan * zNear, -fov.downTan * zNear, fov.upTan * zNear, zNear, zFar);
    return m;
}

float Hmd::yawOf(const QQuaternion &q)
{
    // Qt returns Euler angles in degrees; their y is the heading.
    return qDegreesToRadians(q.toEulerAngles().y());
}

void Hmd::configureTracking(unsigned caps)
{
    m_trackingCaps = caps;
}

QSize Hmd::fovTextureSize(Eye eye, const FovPort &fov, float pixelDensity) const
{
    const FovPort &def = m_defaultFov[eye];
    // The lens centre shows the picture magnified by 1 / (k.w * green scale);
    // matching target pixels to screen pixels there needs that many more.
    const float centreScale = m_desc.distortionK.w() * m_desc.aberrationK.y();
    // A non-positive scale falls back to no magnification; otherwise the factor is kept within
    // 0.25 to 4.
    const float magnification = centreScale > 0 ? std::clamp(1.0f / centreScale, 0.25f, 4.0f) : 1.0f;
    // Pixels per unit of tangent: x spreads half the screen width over the default horizontal
    // field, while y uses the full height, since each eye gets all of it. Example: 1280 wide,
    // tangents 1 and 1, magnification 1.25 gives 640 / 2 × 1.25 = 400, so a 2-tangent field needs
    // 800 columns.
    const float perTanX = m_desc.resolution.width() / 2.0f / (def.leftTan + def.rightTan) * magnification;
    const float perTanY = m_desc.resolution.height() / (def.upTan + def.downTan) * magnification;
    // A hair below the next integer counts as that integer: float noise must
    // not add a pixel column.
    const auto pixels = [](float v) { return std::max(1, int(std::ceil(v - 1e-3f))); };
    return QSize(pixels(perTanX * (fov.leftTan + fov.rightTan) * pixelDensity),
        pixels(perTanY * (fov.upTan + fov.downTan) * pixelDensity));
}

bool Hmd::configureRendering(QSize backBufferSize)
{
    // An empty size keeps the previous layout and back buffer.
    if (backBufferSize.isEmpty())
        return false;
    m_backBuffer = backBufferSize;
    for (int eye = 0; eye < 2; ++eye) {
        EyeRenderDesc &d = m_renderDesc[size_t(eye)];
        d.fov = m_defaultFov[size_t(eye)];
        d.distortedViewport = LensDistortion::eyeViewport(eye, backBufferSize);
        // The left eye shifts by +ipd/2 and the right by -ipd/2; with an ipd of 0.064 m that is
        // ±0.032.
        d.viewAdjust = QVector3D(eye == Left ? m_desc.ipd / 2 : -m_desc.ipd / 2, 0, 0);
    }
    return true;
}

void Hmd::setHswRendering(bool enabled)
{
    m_hswEnabled = enabled;
}

void Hmd::setRefreshRate(double hz)
{
    // Values outside 1 to 1000 Hz, and NaN, leave the previous interval (60 Hz at the start).
    if (hz >= 1 && hz <= 1000)
        m_frameInterval = 1.0 / hz;
}

Hmd::FrameTiming Hmd::beginFrame()
{
    const double now = m_clock();
    m_frame.frameIndex += 1;
    m_frame.thisFrameSeconds = now;
    // At 60 Hz the midpoint is now + 1.5 / 60 = now + 0.025 s.
    m_frame.scanoutMidpointSeconds = now + kScanoutMidpointFrames * m_frameInterval;
    // A script waiting for its start is anchored to this frame's start time.
    if (m_scriptStartPending) {
        m_scriptStart = now;
        m_scriptStartPending = false;
    }
    // From here until endFrame(), eyePose() uses the midpoint above.
    m_inFrame = true;
    return m_frame;
}

Hmd::Pose Hmd::rawPose(double absTime)
{
    Pose pose;
    if (m_script) {
        // A script still waiting for its start gives its pose at time 0.
        pose.orientation = m_script->orientationAt(m_scriptStartPending ? 0.0 : absTime - m_scriptStart);
    } else if (m_device && !m_desc.simulated) {
        // The tracker says where the head is now; the frame is seen later.
        m_predictor.addSample(m_clock(), m_device->orientation());
        pose.orientation = m_predictor.predict(absTime);
        if (m_trackingCaps & TrackPosition)
            pose.position = m_device->position();
    } else {
        // Used for a simulated device and for an Hmd built without a device.
        pose.orientation = yawPitch(m_mouseYaw, m_mousePitch);
    }
    return pose;
}

Hmd::Pose Hmd::trackingState(double absTime)
{
    const Pose raw = rawPose(absTime);
    Pose pose;
    // The correction multiplies on the world side, so it turns the head about world up and leaves
    // pitch and roll as they are.
    pose.orientation = (m_yawCorrection * raw.orientation).normalized();
    // The position is taken relative to the recentred origin, then turned by the same correction.
    pose.position = m_yawCorrection.rotatedVector(raw.position - m_positionOrigin);
    return pose;
}

Hmd::Pose Hmd::eyePose(Eye)
{
    // Both eyes share the head pose; the eye offset is in eyeRenderDesc().viewAdjust.
    return trackingState(m_inFrame ? m_frame.scanoutMidpointSeconds : m_clock());
}

bool Hmd::endFrame(const std::array<EyeTexture, 2> &eyes, unsigned framebuffer, QString *error)
{
    // Cleared first, so the frame counts as ended even when the pass below fails.
    m_inFrame = false;
    if (!m_lens)
        m_lens = std::make_unique<LensDistortion>();
    if (!m_lens->initialize(error))
        return false;
    m_lens->setSettings(LensDistortion::settingsFor(m_desc, kVignette));
    updateHswPicture();
    // Without a successful configureRendering() nothing is drawn, yet the presenter still runs and
    // the call returns true.
    if (!m_backBuffer.isEmpty())
        m_lens->draw(eyes, framebuffer, m_backBuffer);
    if (m_present)
        m_present();
    return true;
}

void Hmd::updateHswPicture()
{
    const bool up = hswState().displayed;
    // The overlay is only replaced when the state changes, so the picture is painted once and not
    // every frame; an empty QImage removes it.
    if (up != m_hswPictureShown) {
        m_lens->setOverlay(up ? warningPicture() : QImage());
        m_hswPictureShown = up;
    }
}

void Hmd::releaseGL()
{
    if (m_lens)
        m_lens->release();
    m_lens.reset();
    // The next lens pass starts without an overlay, so the flag is cleared to make
    // updateHswPicture() set it again.
    m_hswPictureShown = false;
}

Hmd::HswState Hmd::hswState() const
{
    HswState s;
    s.displayed = m_hswEnabled && !m_hswDismissed;
    s.startTime = m_hswStart;
    // Example: a start at 10.0 s can be dismissed from 12.0 s on.
    s.dismissibleTime = m_hswStart + kHswMinimumSeconds;
    return s;
}

bool Hmd::dismissHsw()
{
    const HswState s = hswState();
    if (!s.displayed || m_clock() < s.dismissibleTime)
        return false;
    m_hswDismissed = true;
    return true;
}

void Hmd::recenterPose()
{
    // The raw pose is used rather than the corrected one, so each recentring replaces the previous
    // correction instead of adding to it.
    const Pose raw = rawPose(m_clock());
    // The heading is undone by turning the opposite way about y.
    m_yawCorrection = QQuaternion::fromAxisAndAngle(0, 1, 0, -qRadiansToDegrees(yawOf(raw.orientation)));
    m_positionOrigin = raw.position;
}

void Hmd::setYawPitch(float yaw, float pitch)
{
    // Non-finite angles are ignored, keeping the previous head.
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    m_mouseYaw = wrapAngle(yaw);
    m_mousePitch = std::clamp(pitch, float(-M_PI / 2), float(M_PI / 2));
}

void Hmd::addMouseDelta(QPointF delta)
{
    // Subtracting makes positive x turn right. Example: 100 pixels to the right takes 0.5 rad off
    // the yaw.
    setYawPitch(m_mouseYaw - float(delta.x()) * kMouseRadiansPerPixel,
        m_mousePitch - float(delta.y()) * kMouseRadiansPerPixel);
}

void Hmd::setPoseScript(std::optional<PoseScript> script, double startSeconds)
{
    m_script = std::move(script);
    // A negative start defers time 0 to the next beginFrame(); passing no script returns the head
    // to the device or mouse.
    m_scriptStartPending = startSeconds < 0;
    m_scriptStart = startSeconds < 0 ? 0 : startSeconds;
}
