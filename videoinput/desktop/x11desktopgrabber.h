#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QtGlobal>
#include <optional>

// Captures one monitor of the X11 desktop into shared memory (MIT-SHM) and
// reads the pointer position (XFixes). It keeps a connection of its own to
// the X server, so it may be used from any one thread at a time (the desktop
// capture worker) without touching the GUI thread's connection.
//
// The monitor is the first one XRandR lists whose name is not the headset's
// (the name AppSettings::riftDisplayName gives; empty: none is skipped); a
// server without monitors gives the whole screen.
class X11DesktopGrabber {
public:
    X11DesktopGrabber();
    ~X11DesktopGrabber();
    X11DesktopGrabber(const X11DesktopGrabber &) = delete;
    X11DesktopGrabber &operator=(const X11DesktopGrabber &) = delete;

    // Connects to $DISPLAY and prepares the capture of the chosen monitor.
    // On failure returns false with *error in the user's words: "desktop
    // capture needs X11" for a Wayland session without an X server, "no X11
    // display", "no shared memory capture", "only the headset's screen".
    bool open(const QString &skipMonitor, QString *error);
    void close();
    bool isOpen() const { return m_display != nullptr; }

    // The captured area in root window pixels.
    QRect area() const { return m_area; }
    // The monitor's name, empty for the whole screen.
    QString monitorName() const { return m_monitorName; }

    // Copies the area into the buffer; false when the server refused (the
    // screen's size changed under it). The pixels are opaque, B, G, R, A in
    // memory, rows of 4 * width bytes without padding.
    bool grab();
    const quint32 *pixels() const { return m_pixels; }
    // The pointer's position inside the area, when it is there.
    std::optional<QPoint> pointer() const;

    // Makes `height` rows of `width` 32-bit pixels, `pitch` bytes apart in
    // `rows`, opaque (the fourth byte of a 24-bit desktop is padding, not
    // alpha) and writes them to `out` packed, 4 * width bytes a row. `out`
    // may be `rows` itself when there is no padding (pitch == 4 * width).
    static void packOpaque(const uchar *rows, int pitch, int width, int height, quint32 *out);

private:
    struct Private;
    Private *d;
    void *m_display = nullptr;
    QRect m_area;
    QString m_monitorName;
    const quint32 *m_pixels = nullptr;
};
