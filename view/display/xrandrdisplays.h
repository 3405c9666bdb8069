#pragma once

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <vector>

// One display output (a connector of a graphics card) as the X server's RandR
// extension reports it. Qt names its screens after these outputs, so `name`
// is also the QScreen::name() of the output's screen.
struct DisplayOutput {
    // State flags, numbered as the program has always printed them.
    enum StateFlag : quint32 {
        Active = 0x1, // connected and driven by a CRTC (part of the desktop)
        Primary = 0x4,
        Mirroring = 0x8, // its CRTC also drives another output (a clone)
        VgaCompatible = 0x10, // an analogue VGA connector
        Removable = 0x20, // never set: RandR does not say
        Pruned = 0x8000000, // never set: RandR does not prune modes
    };

    QString name; // output name, e.g. "HDMI-1"
    QString monitorName; // the monitor's own name from its EDID; empty when unknown
    bool connected = false;
    bool active = false;
    bool primary = false;
    bool mirroring = false;
    QRect geometry; // the CRTC's rectangle on the desktop; null when not active

    quint32 stateFlags() const;
    // The second field of the enumeration print: the monitor's name, or
    // "connected" / "disconnected" when its EDID names none.
    QString deviceString() const;
};

// Outcome of a change of the display arrangement.
struct ArrangementResult {
    bool applied = false;
    // The server's answer to the CRTC change (0 = success, 1 = invalid
    // configuration time, 2 = invalid time, 3 = failed); -1 when the change
    // was not sent or the server answered with a protocol error.
    int code = -1;
    // Why the change did not take effect; empty when applied.
    QString message;
};

// The X server's display outputs through libXrandr: enumeration (with the
// primary flag and the monitors' EDID names) and moving an output's CRTC.
//
// Each call opens its own connection to the X server named by `displayName`
// (empty: $DISPLAY) and closes it before returning, so nothing is shared with
// Qt's connection. GUI thread only: a change installs a temporary Xlib error
// handler, which is process-wide.
//
// Without RandR 1.2 (or in a build without libXrandr) outputs() is empty and
// every change is refused with a message that says so.
class XRandrDisplays {
public:
    explicit XRandrDisplays(const QByteArray &displayName = QByteArray());

    // Every output in the server's order, connected or not. When the server
    // marks no output primary, the first active output counts as primary, as
    // Qt's screen list does. Empty (with `*error` set) when the server cannot
    // be reached or has no RandR 1.2.
    std::vector<DisplayOutput> outputs(QString *error = nullptr) const;

    // Moves the CRTC of output `name` so that its top-left corner is at
    // `position`, keeping its mode, rotation and outputs. The desktop is grown
    // first when the moved output would stick out and shrunk afterwards to the
    // bounding box of all CRTCs, as xrandr does. Refused (nothing changed)
    // when the output is unknown or inactive or the desktop cannot be that
    // large.
    ArrangementResult setOutputPosition(const QString &name, QPoint position) const;

    // The monitor name stored in an EDID block (display descriptor 0xFC),
    // trimmed; empty when the block is too short, its header is wrong or it
    // carries no name.
    static QString edidMonitorName(const QByteArray &edid);

    // Whether this build can talk to RandR at all.
    static bool isSupported();

private:
    QByteArray m_displayName;
};
