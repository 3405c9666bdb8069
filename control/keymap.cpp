/*
 * Builds the key-to-command table from a fixed row list and answers lookups on it by key, by
 * command number and by key name. The constructor copies every row in list order, so entries(),
 * commandsFor() and the info screen all see the same order. The lookups only read that copy,
 * scanning it from the front.
 */
#include "control/keymap.h"

namespace {

// One table row as a literal; name stays a C string so the array can be constexpr, and it becomes
// a QString only in the constructor.
struct Row {
    int key;
    int modifiers;
    int command;
    const char *name;
};

using K = KeyMap;
// Modifiers are held as plain ints so a row compares directly with the int modifiers passed to
// commandsFor.
constexpr int kNone = Qt::NoModifier;
constexpr int kControl = Qt::ControlModifier;

// In the order the info screen lists them. The two playhead rows come back
// first and forward second, although forward has the lower number: the list
// reads left to right like the keys.
constexpr Row kRows[] = {
    { Qt::Key_Y, kNone, K::DelayDown, "delay" },
    { Qt::Key_X, kNone, K::DelayUp, "delay" },
    { Qt::Key_F, kNone, K::ToggleFullscreen, "toggle fullscreen" },
    { Qt::Key_H, kNone, K::ToggleHud, "toggle hud" },
    { Qt::Key_G, kNone, K::ToggleView, "toggle view" },
    { Qt::Key_A, kControl, K::DefaultParams, "default params" },
    { Qt::Key_T, kNone, K::ResetYaw, "reset yaw" },
    { Qt::Key_Space, kNone, K::TogglePitchSync, "toggle pitch-sync" },
    { Qt::Key_D, kNone, K::PitchDebug, "pitch debug" },
    { Qt::Key_C, kNone, K::FilterDown, "filter" },
    { Qt::Key_V, kNone, K::FilterUp, "filter" },
    { Qt::Key_P, kNone, K::CamMapping, "cam mapping" },
    { Qt::Key_R, kNone, K::ResetHmd, "reset hmd" },
    { Qt::Key_B, kNone, K::ToggleRecording, "toggle recording" },
    { Qt::Key_Left, kNone, K::SlidePrevious, "slide" },
    { Qt::Key_Right, kNone, K::SlideNext, "slide" },
    { Qt::Key_Left, kNone, K::PlayheadBack, "playhead" },
    { Qt::Key_Right, kNone, K::PlayheadForward, "playhead" },
    { Qt::Key_Space, kNone, K::Playback, "playback" },
    { Qt::Key_0, kNone, K::AlphaMode, "alpha mode" },
    { Qt::Key_L, kNone, K::NextLayer, "layer" },
    { Qt::Key_1, kNone, K::StereoPreview, "stereo preview" },
    { Qt::Key_E, kNone, K::StereoMode, "stereo mode" },
    { Qt::Key_C, kControl, K::CopyParams, "copy params" },
    { Qt::Key_V, kControl, K::PasteParams, "paste params" },
    { Qt::Key_S, kControl, K::SaveShare, "save / share" },
    { Qt::Key_Return, kNone, K::HighRes, "high res" },
    { Qt::Key_Tab, kNone, K::MediaBrowser, "mediabrowser" },
    { Qt::Key_Backspace, kNone, K::SoloMute, "solo / mute" },
    { Qt::Key_R, kControl, K::ToggleTracking, "toggle tracking" },
    // Only clicked on the info screen.
    { Qt::Key_unknown, kNone, K::CalibLineH, "calib line H" },
    { Qt::Key_unknown, kNone, K::CalibLineV, "calib line V" },
    { Qt::Key_Escape, kNone, K::Quit, "Quit" },
};

} // namespace

KeyMap::KeyMap(QObject *parent)
    : QObject(parent)
{
    for (const Row &row : kRows)
        m_entries.append({ row.key, row.modifiers, row.command, QString::fromLatin1(row.name) });
}

QVector<KeyMap::Entry> KeyMap::commandsFor(int key, int modifiers, bool exact) const
{
    QVector<Entry> found;
    for (const Entry &entry : m_entries) {
        if (entry.key != key)
            continue;
        const bool match
            = exact ? entry.modifiers == modifiers : (entry.modifiers & modifiers) == entry.modifiers;
        if (match)
            found.append(entry);
    }
    return found;
}

KeyMap::Entry KeyMap::entryFor(int command) const
{
    for (const Entry &entry : m_entries) {
        // Returns the first row with that command; a command missing from the table falls through
        // to a default Entry.
        if (entry.command == command)
            return entry;
    }
    return Entry();
}

bool KeyMap::contains(const QVector<Entry> &entries, int command)
{
    for (const Entry &entry : entries) {
        if (entry.command == command)
            return true;
    }
    return false;
}

QString KeyMap::keyName(int key, int modifiers)
{
    QString name;
    // Digits and letters are named by their offset from Key_0 and Key_A, which works because Qt
    // numbers those keys consecutively, as in ASCII.
    if (key == Qt::Key_Space)
        name = QStringLiteral("Space");
    else if (key >= Qt::Key_0 && key <= Qt::Key_9)
        name = QChar('0' + (key - Qt::Key_0));
    else if (key >= Qt::Key_A && key <= Qt::Key_Z)
        name = QChar('A' + (key - Qt::Key_A));
    else if (key == Qt::Key_Escape)
        name = QStringLiteral("Esc");
    else if (key == Qt::Key_Tab)
        name = QStringLiteral("Tab");
    else if (key == Qt::Key_Backspace)
        name = QStringLiteral("Bksp");
    else if (key == Qt::Key_Return)
        name = QStringLiteral("Return");
    else if (key == Qt::Key_Left)
        name = QChar(0x2190);
    else if (key == Qt::Key_Up)
        name = QChar(0x2191);
    else if (key == Qt::Key_Right)
        name = QChar(0x2192);
    else if (key == Qt::Key_Down)
        name = QChar(0x2193);
    else
        name = QStringLiteral("unknown");
    // Only Control shows in the name; Shift or Alt leave it unchanged, so Control+C gives "^C".
    if (modifiers & Qt::ControlModifier)
        name.prepend(QLatin1Char('^'));
    return name;
}
