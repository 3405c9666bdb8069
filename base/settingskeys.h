#pragma once

#include <QMetaType>
#include <QVariant>

class QSettings;

// Every key of the settings store, defined once: its name, the group it lives
// in, its type and its default. Readers and writers go through this table so
// that a default is never repeated at a call site.
//
// Tree of the store:
//   notsrurlscheme                      top level
//   global/<option>                     program-wide options
//   sessions/i/{title,scene,native}     sessions (array, positions from 1)
//   sessions/i/layers/j/<layer key>     layers of a session (array)
//   sessions/i/layers/j/desc/...        a layer's parameter set
//   scenes/i/path                       scenes the user added (array)
//   tempsession/desc/...                parameter set of the temporary session
//   slidedescs/...                      per-picture parameter sets of slideshows
enum class Setting {
    // top level
    NoTsrUrlScheme,
    // group "global"
    LastSession,
    Fullscreen,
    PacificFullscreen,
    ShowHud,
    ShowHsw,
    Gamepad,
    Multisample,
    CheckUpdates,
    Predelay,
    AudioBufSize,
    ServiceHost,
    GimbalPort,
    // one entry of the "sessions" array
    SessionTitle,
    SessionScene,
    SessionNative,
    // one entry of a "layers" array
    LayerInput,
    CamMode,
    DualStereo,
    Url,
    User,
    Pass,
    OpenCvIndex,
    TestImagePath,
    SlideshowDir,
    VideoPath,
    PreferredAudioStream,
    VideoLooping,
    SubtitleIndex,
    VideoAutostart,
    BmFormat,
    BmPixelFormat,
    BmTimescale,
    Enabled,
    // one entry of the "scenes" array
    ScenePath,
};

namespace SettingsKeys {

// Groups and arrays of the tree.
inline constexpr const char *kGlobal = "global";
inline constexpr const char *kSessions = "sessions";
inline constexpr const char *kLayers = "layers";
inline constexpr const char *kScenes = "scenes";
inline constexpr const char *kDesc = "desc";
inline constexpr const char *kTempSession = "tempsession";
inline constexpr const char *kSlideDescs = "slidedescs";

// Where a key lives: at the root, in "global", or relative to the current
// entry of one of the arrays.
enum class Scope { Root, Global, Session, Layer, Scene };

struct KeyInfo {
    Setting id;
    const char *name;
    Scope scope;
    QMetaType::Type type;
};

const KeyInfo &info(Setting key);
inline const char *name(Setting key)
{
    return info(key).name;
}

// The default of a key. Layer keys whose default depends on the layer's
// position take it in `layerPosition` (0 for the first layer): "input" is 3
// for the first layer and 4 for every other one. "slideshowdir" defaults to
// the first desktop folder.
QVariant defaultValue(Setting key, int layerPosition = 0);

// Reads `key` below the settings object's current group, converted to the
// key's type, falling back to its default.
QVariant read(const QSettings &settings, Setting key, int layerPosition = 0);

// Reads or writes a key of the group "global" (GUI thread; the settings
// object's current group is left as it was).
QVariant readGlobal(QSettings &settings, Setting key);
void writeGlobal(QSettings &settings, Setting key, const QVariant &value);

// Thread-safe readers of one "global" value for worker threads: each call uses
// a settings object of its own for the same store, so it never races with the
// GUI thread's object.
double readGlobalDouble(const char *key, double defaultValue);
int readGlobalInt(const char *key, int defaultValue);

} // namespace SettingsKeys
