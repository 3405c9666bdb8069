#pragma once

#include <QObject>
#include <QString>
#include <QVector>
#include <Qt>

// The fixed table of the view's commands: which key (with which modifiers)
// runs which command, and the name the info screen lists it under.
//
// Several keys carry more than one command (Space, Left, Right, C, V, R):
// lookups return every entry of a key, and the view decides by the selected
// layer which of them applies. Keys that run no command go to the selected
// layer's parameter set.
//
// Constant after construction; any thread may read it.
class KeyMap : public QObject {
    Q_OBJECT
public:
    // Command numbers, as the table below lists them.
    enum Command {
        None = 0,
        DelayDown = 1,
        DelayUp = 2,
        ToggleFullscreen = 3,
        ToggleHud = 4,
        ToggleView = 5,
        DefaultParams = 6,
        ResetYaw = 7,
        TogglePitchSync = 8,
        PitchDebug = 9,
        FilterDown = 10,
        FilterUp = 11,
        CamMapping = 12,
        ResetHmd = 13,
        ToggleRecording = 14,
        SlidePrevious = 15,
        SlideNext = 16,
        PlayheadForward = 17,
        PlayheadBack = 18,
        Playback = 19,
        AlphaMode = 20,
        NextLayer = 21,
        StereoPreview = 22,
        StereoMode = 23,
        CopyParams = 24,
        PasteParams = 25,
        HighRes = 26,
        MediaBrowser = 27,
        SoloMute = 28,
        ToggleTracking = 29,
        CalibLineH = 30,
        CalibLineV = 31,
        SaveShare = 32,
        Quit = 33,
    };
    Q_ENUM(Command)

    struct Entry {
        int key = Qt::Key_unknown; // Qt key code; Qt::Key_unknown: no key
        int modifiers = Qt::NoModifier; // Qt::KeyboardModifier flags
        int command = None;
        QString name; // as the info screen lists it
    };

    explicit KeyMap(QObject *parent = nullptr);

    // The table, in the order the info screen lists it.
    const QVector<Entry> &entries() const { return m_entries; }

    // Every entry of `key` whose modifiers match `modifiers`: with `exact`,
    // equal to them; otherwise contained in them (so Shift+P still finds P,
    // and Control+C finds both C and Control+C).
    QVector<Entry> commandsFor(int key, int modifiers, bool exact) const;
    // The entry of `command`; {Qt::Key_unknown, no modifiers, 0, ""} for a
    // number the table does not hold.
    Entry entryFor(int command) const;
    static bool contains(const QVector<Entry> &entries, int command);

    // The key as the info screen shows it: "Space", "0".."9", "A".."Z",
    // "Esc", "Tab", "Bksp", "Return", an arrow for the arrow keys, "unknown"
    // for any other key; "^" in front when Control is among the modifiers.
    static QString keyName(int key, int modifiers);

private:
    QVector<Entry> m_entries;
};
