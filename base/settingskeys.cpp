/*
 * Keeps one row per Setting (name, scope, type) in an array indexed by the enum's value, and
 * computes each key's default in a switch. info() finds a row by index, and read() pairs that row
 * with its default to fetch and convert a stored value. The "global" helpers wrap read() or
 * setValue() in that group. The worker-thread readers bypass the table and take a raw name and a
 * default from the caller.
 */
#include "base/settingskeys.h"

#include "base/appsettings.h"

#include <QSettings>
#include <QStandardPaths>
#include <array>

namespace SettingsKeys {

namespace {

using S = Setting;
using T = QMetaType;

// Order follows the enum; checked once at start-up below.
const std::array<KeyInfo, 35> kKeys { {
    { S::NoTsrUrlScheme, "notsrurlscheme", Scope::Root, T::Bool },
    { S::LastSession, "lastsession", Scope::Global, T::Int },
    { S::Fullscreen, "fullscreen", Scope::Global, T::Bool },
    { S::PacificFullscreen, "pacificfullscreen", Scope::Global, T::Bool },
    { S::ShowHud, "showhud", Scope::Global, T::Bool },
    { S::ShowHsw, "showhsw", Scope::Global, T::Bool },
    { S::Gamepad, "gamepad", Scope::Global, T::Bool },
    { S::Multisample, "multisample", Scope::Global, T::Int },
    { S::CheckUpdates, "checkupdates", Scope::Global, T::Int },
    { S::Predelay, "predelay", Scope::Global, T::Double },
    { S::AudioBufSize, "audiobufsize", Scope::Global, T::Int },
    { S::ServiceHost, "servicehost", Scope::Global, T::QString },
    { S::GimbalPort, "gimbalport", Scope::Global, T::QString },
    { S::SessionTitle, "title", Scope::Session, T::QString },
    { S::SessionScene, "scene", Scope::Session, T::Int },
    { S::SessionNative, "native", Scope::Session, T::Bool },
    { S::LayerInput, "input", Scope::Layer, T::Int },
    { S::CamMode, "cammode", Scope::Layer, T::Int },
    { S::DualStereo, "dualstereo", Scope::Layer, T::Bool },
    { S::Url, "url", Scope::Layer, T::QString },
    { S::User, "user", Scope::Layer, T::QString },
    { S::Pass, "pass", Scope::Layer, T::QString },
    { S::OpenCvIndex, "opencvindex", Scope::Layer, T::Int },
    { S::TestImagePath, "testimagepath", Scope::Layer, T::QString },
    { S::SlideshowDir, "slideshowdir", Scope::Layer, T::QString },
    { S::VideoPath, "videopath", Scope::Layer, T::QString },
    { S::PreferredAudioStream, "preferredaudiostream", Scope::Layer, T::Int },
    { S::VideoLooping, "videolooping", Scope::Layer, T::Bool },
    { S::SubtitleIndex, "subtitleindex", Scope::Layer, T::Int },
    { S::VideoAutostart, "videoautostart", Scope::Layer, T::Bool },
    { S::BmFormat, "bmformat", Scope::Layer, T::Int },
    { S::BmPixelFormat, "bmpixelformat", Scope::Layer, T::Int },
    { S::BmTimescale, "bmtimescale", Scope::Layer, T::Int },
    { S::Enabled, "enabled", Scope::Layer, T::Bool },
    { S::ScenePath, "path", Scope::Scene, T::QString },
} };

// True when each row's id equals its position, which is what lets info() index the array by the
// enum's value; a row inserted or moved out of order makes it false.
bool tableInOrder()
{
    for (size_t i = 0; i < kKeys.size(); ++i) {
        if (static_cast<size_t>(kKeys[i].id) != i)
            return false;
    }
    return true;
}

} // namespace

const KeyInfo &info(Setting key)
{
    // Computed once, on the first call; the assertion acts only in debug builds, and Q_UNUSED
    // keeps release builds free of an unused-variable warning.
    static const bool ordered = tableInOrder();
    Q_ASSERT(ordered);
    Q_UNUSED(ordered);
    // at() throws std::out_of_range for a value cast beyond the 35 rows instead of reading past
    // the array.
    return kKeys.at(static_cast<size_t>(key));
}

QVariant defaultValue(Setting key, int layerPosition)
{
    switch (key) {
    case S::NoTsrUrlScheme: return false;
    case S::LastSession: return 0;
    case S::Fullscreen: return true;
    case S::PacificFullscreen: return false;
    case S::ShowHud: return true;
    case S::ShowHsw: return true;
    case S::Gamepad: return true;
    case S::Multisample: return 4;
    case S::CheckUpdates: return 0;
    case S::Predelay: return 0.0;
    case S::AudioBufSize: return 0;
    // The program's web services (update check, sharing IDs).
    case S::ServiceHost: return QStringLiteral("https://services.tesserine.net");
    // The camera gimbal's serial port: empty searches for it, "none" never
    // opens one (CopterComm).
    case S::GimbalPort: return QString();
    case S::SessionTitle: return QStringLiteral("UNTITLED");
    case S::SessionScene: return 0;
    case S::SessionNative: return true;
    // Only this key uses layerPosition: position 0 gives 3, and position 1 or 5 gives 4.
    case S::LayerInput: return layerPosition == 0 ? 3 : 4;
    case S::CamMode: return 0;
    case S::DualStereo: return false;
    case S::Url: return QStringLiteral("http://");
    case S::User: return QString();
    case S::Pass: return QString();
    case S::OpenCvIndex: return 0;
    case S::TestImagePath: return QString();
    case S::SlideshowDir: {
        // Asked each time this default is needed; with no desktop location the default is an empty
        // string.
        const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
        return desktops.isEmpty() ? QString() : desktops.first();
    }
    case S::VideoPath: return QString();
    case S::PreferredAudioStream: return 1;
    case S::VideoLooping: return false;
    case S::SubtitleIndex: return 0;
    case S::VideoAutostart: return true;
    case S::BmFormat: return 18;
    case S::BmPixelFormat: return 4;
    case S::BmTimescale: return 1;
    case S::Enabled: return true;
    case S::ScenePath: return QString();
    }
    // Reached only by a value outside the enumerators, which gets an invalid QVariant.
    return QVariant();
}

QVariant read(const QSettings &settings, Setting key, int layerPosition)
{
    const KeyInfo &k = info(key);
    // The name is looked up below the object's current group and the scope is not consulted, so
    // the caller must already be in the key's group or array entry; a missing key yields the
    // default.
    QVariant v = settings.value(k.name, defaultValue(key, layerPosition));
    // A stored value that cannot become the key's type, such as "abc" for an Int key, falls back
    // to the default, computed again here.
    if (!v.convert(k.type))
        return defaultValue(key, layerPosition);
    return v;
}

QVariant readGlobal(QSettings &settings, Setting key)
{
    // The group is entered relative to the current one, so this reaches the top-level "global"
    // only from the root; endGroup restores the previous group.
    settings.beginGroup(QLatin1String(kGlobal));
    const QVariant value = read(settings, key);
    settings.endGroup();
    return value;
}

void writeGlobal(QSettings &settings, Setting key, const QVariant &value)
{
    settings.beginGroup(QLatin1String(kGlobal));
    // Stored as given, without conversion to the table's type.
    settings.setValue(QLatin1String(name(key)), value);
    settings.endGroup();
}

double readGlobalDouble(const char *key, double defaultValue)
{
    // A fresh object per call, destroyed at return, so no endGroup is needed.
    AppSettings settings;
    settings.beginGroup(kGlobal);
    bool ok = false;
    // A missing key returns defaultValue with ok true; a non-numeric value such as "fast" sets ok
    // false and also yields defaultValue.
    const double v = settings.value(key, defaultValue).toDouble(&ok);
    return ok ? v : defaultValue;
}

int readGlobalInt(const char *key, int defaultValue)
{
    AppSettings settings;
    settings.beginGroup(kGlobal);
    bool ok = false;
    const int v = settings.value(key, defaultValue).toInt(&ok);
    return ok ? v : defaultValue;
}

} // namespace SettingsKeys
