/*
 * Finds and opens a headset through OpenHMD. open() probes the library's device list into entries.
 * choose() picks the first real headset and the first null device, and each is then tried in that
 * order: its description is read, checked by checkDescription(), and the first that passes is
 * returned. Every failure adds its reason to the error text. chooseDisplay() matches the headset
 * to a Qt screen. HmdDevice owns the context and device handles and closes them in its destructor.
 * Builds without OpenHMD always fail to open.
 */
#include "view/hmd/hmddevice.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#ifdef TESSERINE_HAVE_OPENHMD
#include <openhmd.h>
#endif

namespace {

constexpr int kClassHeadset = 0;
constexpr int kFlagNullDevice = 1;

bool isRealHeadset(const HmdDeviceEntry &e)
{
    // The "External Device" driver exists to relay sensor values that an
    // application feeds into it; it has no screen and no sensors of its own.
    return e.deviceClass == kClassHeadset && !(e.flags & kFlagNullDevice)
        && e.product != QLatin1String("External Device");
}

} // namespace

// For each kind the first matching entry wins and later ones never replace it. Example: null
// device, headset, headset gives real = 1 and simulated = 0.
HmdDevice::Choice HmdDevice::choose(const std::vector<HmdDeviceEntry> &entries)
{
    Choice c;
    for (int i = 0; i < int(entries.size()); ++i) {
        const HmdDeviceEntry &e = entries[size_t(i)];
        if (c.real < 0 && isRealHeadset(e))
            c.real = i;
        if (c.simulated < 0 && e.deviceClass == kClassHeadset && (e.flags & kFlagNullDevice))
            c.simulated = i;
    }
    return c;
}

QString HmdDevice::chooseDisplay(const std::vector<HmdScreenEntry> &screens, QSize resolution)
{
    // A screen named by its maker or model wins first, whatever its size.
    for (const HmdScreenEntry &s : screens) {
        if (s.manufacturer.compare(QLatin1String("OVR"), Qt::CaseInsensitive) == 0
            || s.model.contains(QLatin1String("Rift"), Qt::CaseInsensitive))
            return s.name;
    }
    // Without a resolution only that first pass can match.
    if (resolution.isEmpty())
        return QString();
    for (const HmdScreenEntry &s : screens) {
        // Either orientation counts, so a 1080×1920 headset matches a 1920×1080 screen; the
        // primary screen is never taken.
        if (!s.primary && (s.size == resolution || s.size == resolution.transposed()))
            return s.name;
    }
    return QString();
}

#ifdef TESSERINE_HAVE_OPENHMD

namespace {

constexpr int kFlagPositional = 2;

std::vector<HmdScreenEntry> qtScreens()
{
    std::vector<HmdScreenEntry> screens;
    // Qt's screen list needs a QGuiApplication; under a plain core application the list stays
    // empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return screens;
    const QScreen *primary = QGuiApplication::primaryScreen();
    const auto list = QGuiApplication::screens();
    for (const QScreen *s : list)
        screens.push_back({ s->name(), s->manufacturer(), s->model(), s->geometry().size(), s == primary });
    return screens;
}

float getFloat(ohmd_device *d, ohmd_float_value key, float fallback)
{
    // Sixteen floats, so that a key yielding several values still fits; only the first is read,
    // and a failed call or a non-finite value gives the fallback.
    float v[16] = {};
    if (ohmd_device_getf(d, key, v) != OHMD_S_OK || !std::isfinite(v[0]))
        return fallback;
    return v[0];
}

QMatrix4x4 getMatrix(ohmd_device *d, ohmd_float_value key)
{
    float m[16] = {};
    if (ohmd_device_getf(d, key, m) != OHMD_S_OK)
        return QMatrix4x4(); // identity: rejected as a frustum below
    return QMatrix4x4(m).transposed(); // the library gives column-major, QMatrix4x4(float*) reads rows
}

// Everything the view needs must be present and sane, or the device is not
// usable (a half-initialised driver would give a black or infinite view).
QString checkDescription(const HmdDescription &d)
{
    // Returns the first problem found, or an empty string when everything passes.
    if (d.resolution.isEmpty())
        return QStringLiteral("reports no screen resolution");
    if (!(d.screenSize.width() > 0) || !(d.screenSize.height() > 0))
        return QStringLiteral("reports no physical screen size");
    for (const QMatrix4x4 &p : d.projection) {
        // Written as negated comparisons so that NaN fails too. Identity's p(3,2) is 0, so a
        // matrix that could not be read is rejected here.
        if (!(p(0, 0) > 0) || !(p(1, 1) > 0) || p(3, 2) != -1.0f)
            return QStringLiteral("reports no usable projection");
    }
    if (!(d.distortionK.w() > 0))
        return QStringLiteral("reports unusable lens distortion values");
    return QString();
}

} // namespace

std::unique_ptr<HmdDevice> HmdDevice::open(QString *error)
{
    ohmd_context *ctx = ohmd_ctx_create();
    if (!ctx) {
        if (error)
            *error = QStringLiteral("the OpenHMD library could not start");
        return nullptr;
    }
    std::unique_ptr<HmdDevice> dev(new HmdDevice);
    // The context belongs to the device from here on, so every early return releases it through
    // the destructor.
    dev->m_context = ctx;

    const int count = ohmd_ctx_probe(ctx);
    std::vector<HmdDeviceEntry> entries;
    for (int i = 0; i < count; ++i) {
        HmdDeviceEntry e;
        e.vendor = QString::fromUtf8(ohmd_list_gets(ctx, i, OHMD_VENDOR));
        e.product = QString::fromUtf8(ohmd_list_gets(ctx, i, OHMD_PRODUCT));
        e.path = QString::fromUtf8(ohmd_list_gets(ctx, i, OHMD_PATH));
        ohmd_list_geti(ctx, i, OHMD_DEVICE_CLASS, &e.deviceClass);
        ohmd_list_geti(ctx, i, OHMD_DEVICE_FLAGS, &e.flags);
        entries.push_back(e);
    }

    const Choice choice = choose(entries);
    QString reasons;
    // The real headset is tried first; if it fails to open or is rejected, the null device is
    // tried next.
    for (int index : { choice.real, choice.simulated }) {
        if (index < 0)
            continue;
        const HmdDeviceEntry &entry = entries[size_t(index)];
        ohmd_device *d = ohmd_list_open_device(ctx, index);
        if (!d) {
            reasons
                += QStringLiteral("%1: %2; ").arg(entry.product, QString::fromUtf8(ohmd_ctx_get_error(ctx)));
            continue;
        }
        HmdDescription &desc = dev->m_description;
        // Reset, so that values from a rejected earlier candidate do not carry over.
        desc = HmdDescription();
        desc.productName = entry.product;
        desc.manufacturer = entry.vendor;
        desc.simulated = (entry.flags & kFlagNullDevice) != 0;
        desc.positionalTracking = (entry.flags & kFlagPositional) != 0;
        int w = 0, h = 0;
        ohmd_device_geti(d, OHMD_SCREEN_HORIZONTAL_RESOLUTION, &w);
        ohmd_device_geti(d, OHMD_SCREEN_VERTICAL_RESOLUTION, &h);
        desc.resolution = QSize(w, h);
        desc.screenSize
            = QSizeF(getFloat(d, OHMD_SCREEN_HORIZONTAL_SIZE, 0), getFloat(d, OHMD_SCREEN_VERTICAL_SIZE, 0));
        // If the lens values cannot be read they fall back to half the screen size, and the IPD to
        // 0.064 m.
        desc.lensSeparation
            = getFloat(d, OHMD_LENS_HORIZONTAL_SEPARATION, float(desc.screenSize.width() / 2));
        desc.lensVerticalPosition
            = getFloat(d, OHMD_LENS_VERTICAL_POSITION, float(desc.screenSize.height() / 2));
        desc.ipd = getFloat(d, OHMD_EYE_IPD, 0.064f);
        // The defaults stay when the call fails: no distortion terms with a scale of 1, and no
        // aberration.
        float k[4] = { 0, 0, 0, 1 };
        if (ohmd_device_getf(d, OHMD_UNIVERSAL_DISTORTION_K, k) == OHMD_S_OK)
            desc.distortionK = QVector4D(k[0], k[1], k[2], k[3]);
        float ab[3] = { 1, 1, 1 };
        if (ohmd_device_getf(d, OHMD_UNIVERSAL_ABERRATION_K, ab) == OHMD_S_OK)
            desc.aberrationK = QVector3D(ab[0], ab[1], ab[2]);
        desc.projection[0] = getMatrix(d, OHMD_LEFT_EYE_GL_PROJECTION_MATRIX);
        desc.projection[1] = getMatrix(d, OHMD_RIGHT_EYE_GL_PROJECTION_MATRIX);
        // Only a real headset looks for its monitor.
        if (!desc.simulated)
            desc.displayDeviceName = chooseDisplay(qtScreens(), desc.resolution);

        const QString problem = checkDescription(desc);
        if (!problem.isEmpty()) {
            // The rejected device is closed before the next candidate is tried.
            ohmd_close_device(d);
            reasons += QStringLiteral("%1 %2; ").arg(entry.product, problem);
            continue;
        }
        dev->m_device = d;
        return dev;
    }
    // Every tried candidate adds a reason, so an empty text means the list had none. chopped(2)
    // drops the final "; ".
    if (error) {
        *error = reasons.isEmpty() ? QStringLiteral("OpenHMD lists no headset, not even its null device")
                                   : QStringLiteral("no usable headset: ") + reasons.chopped(2);
    }
    return nullptr; // the destructor releases the context
}

HmdDevice::~HmdDevice()
{
    if (m_device)
        ohmd_close_device(static_cast<ohmd_device *>(m_device));
    if (m_context)
        ohmd_ctx_destroy(static_cast<ohmd_context *>(m_context));
}

QQuaternion HmdDevice::orientation()
{
    auto *ctx = static_cast<ohmd_context *>(m_context);
    auto *d = static_cast<ohmd_device *>(m_device);
    // The library state is refreshed on every read, so each call returns a fresh sample.
    ohmd_ctx_update(ctx);
    float q[4] = { 0, 0, 0, 1 };
    if (ohmd_device_getf(d, OHMD_ROTATION_QUAT, q) != OHMD_S_OK)
        return QQuaternion();
    // The library gives x, y, z, w, while QQuaternion takes the scalar first.
    const QQuaternion r(q[3], q[0], q[1], q[2]);
    // A sensor that has not produced a sample yet may report zeros.
    if (!(r.lengthSquared() > 0.5f) || !std::isfinite(r.lengthSquared()))
        return QQuaternion();
    return r.normalized();
}

QVector3D HmdDevice::position()
{
    // Devices without the positional flag always report the origin.
    if (!m_description.positionalTracking)
        return QVector3D();
    float p[3] = { 0, 0, 0 };
    if (ohmd_device_getf(static_cast<ohmd_device *>(m_device), OHMD_POSITION_VECTOR, p) != OHMD_S_OK)
        return QVector3D();
    const QVector3D v(p[0], p[1], p[2]);
    return std::isfinite(v.lengthSquared()) ? v : QVector3D();
}

#else // no OpenHMD

// This build has no library, so open() always fails, and create() returns null.
std::unique_ptr<HmdDevice> HmdDevice::open(QString *error)
{
    if (error)
        *error = QStringLiteral("this build has no headset support (OpenHMD was not found)");
    return nullptr;
}

HmdDevice::~HmdDevice() = default;

QQuaternion HmdDevice::orientation()
{
    return QQuaternion();
}

QVector3D HmdDevice::position()
{
    return QVector3D();
}

#endif
