/*
 * Reads and changes the X server's display outputs through libXrandr, or, in a build without it,
 * only reports that RandR is missing. Each public call opens its own RandrConnection, which checks
 * for RandR 1.2 and closes the display when it goes out of scope. outputs() walks the screen
 * resources one output at a time. For each output it reads the CRTC and, when the output is
 * connected, the EDID that edidMonitorName parses. setOutputPosition traps protocol errors and
 * grabs the server, finds the named output's CRTC, sizes the screen to fit the new arrangement and
 * moves the CRTC, restoring the old size when the server refuses.
 */
#include "view/display/xrandrdisplays.h"

#include <algorithm>

// The VGA bit comes from the output name alone, so an output named "VGA-1" gets 0x10 whatever is
// plugged into it.
quint32 DisplayOutput::stateFlags() const
{
    quint32 flags = 0;
    if (active)
        flags |= Active;
    if (primary)
        flags |= Primary;
    if (mirroring)
        flags |= Mirroring;
    if (name.startsWith(QLatin1String("VGA")))
        flags |= VgaCompatible;
    return flags;
}

QString DisplayOutput::deviceString() const
{
    if (!monitorName.isEmpty())
        return monitorName;
    return connected ? QStringLiteral("connected") : QStringLiteral("disconnected");
}

XRandrDisplays::XRandrDisplays(const QByteArray &displayName)
    : m_displayName(displayName)
{
}

QString XRandrDisplays::edidMonitorName(const QByteArray &edid)
{
    static const char header[8]
        = { 0, char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), char(0xff), 0 };
    // Data shorter than the 128-byte base block, or without the eight-byte header, gives an empty
    // name before any descriptor is read, so the reads below stay inside the data.
    if (edid.size() < 128 || !edid.startsWith(QByteArray(header, 8)))
        return QString();
    // Four 18-byte descriptors follow the base block's fixed fields; a display
    // descriptor starts with three zero bytes, then its tag.
    for (int offset = 54; offset + 18 <= 126; offset += 18) {
        const char *d = edid.constData() + offset;
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || quint8(d[3]) != 0xfc)
            continue;
        // The name fills bytes 5 to 17 of the descriptor (5 + 13 = 18). A newline ends a shorter
        // name, and trimmed() then drops surrounding spaces.
        QByteArray text(d + 5, 13);
        const int end = text.indexOf('\n');
        if (end >= 0)
            text.truncate(end);
        // The first name descriptor is used and any later one is not read.
        return QString::fromLatin1(text).trimmed();
    }
    return QString();
}

#ifdef TESSERINE_HAVE_XRANDR

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

// Collects protocol errors while a change runs instead of letting Xlib's
// default handler end the process. Installed and removed on the GUI thread.
int g_lastXError = 0;

int recordXError(Display *, XErrorEvent *event)
{
    // Only the latest code is kept, so a later error in the same trap overwrites an earlier one.
    g_lastXError = event->error_code;
    return 0;
}

class ErrorTrap {
public:
    // Remembers the replaced handler so the destructor can put it back, and clears the code so an
    // error from before the trap does not count.
    ErrorTrap()
        : m_previous(XSetErrorHandler(recordXError))
    {
        g_lastXError = 0;
    }
    ~ErrorTrap() { XSetErrorHandler(m_previous); }
    int error() const { return g_lastXError; }

private:
    XErrorHandler m_previous;
};

// One connection with RandR 1.2 or later, closed on destruction.
class RandrConnection {
public:
    explicit RandrConnection(const QByteArray &name)
        : m_display(XOpenDisplay(name.isEmpty() ? nullptr : name.constData()))
    {
        // An empty name passes null to XOpenDisplay. The message then shows $DISPLAY, so the user
        // sees which display failed.
        const QByteArray shown = name.isEmpty() ? qgetenv("DISPLAY") : name;
        if (!m_display) {
            m_error = QStringLiteral("cannot open the X display \"%1\"").arg(QString::fromLocal8Bit(shown));
            return;
        }
        int eventBase = 0, errorBase = 0;
        // Any 1.x with x below 2 is refused, e.g. 1.1. On each failure m_root stays 0, so callers
        // must check ok() before using root().
        if (!XRRQueryExtension(m_display, &eventBase, &errorBase)
            || !XRRQueryVersion(m_display, &m_major, &m_minor) || m_major < 1
            || (m_major == 1 && m_minor < 2)) {
            m_error = QStringLiteral("the X server has no RandR 1.2 extension");
            return;
        }
        m_root = DefaultRootWindow(m_display);
    }
    ~RandrConnection()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    RandrConnection(const RandrConnection &) = delete;
    RandrConnection &operator=(const RandrConnection &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    Display *display() const { return m_display; }
    Window root() const { return m_root; }
    // Construction refuses anything below 1.2, so this holds for 1.3 and later, the versions that
    // have XRRGetOutputPrimary.
    bool hasPrimary() const { return m_major > 1 || m_minor >= 3; }

private:
    Display *m_display = nullptr;
    Window m_root = 0;
    int m_major = 0;
    int m_minor = 0;
    QString m_error;
};

QByteArray outputEdid(Display *display, RROutput output)
{
    // With only_if_exists set no atom is created. If the server has never interned EDID, no output
    // can carry the property and the name stays empty.
    const Atom edidAtom = XInternAtom(display, "EDID", True);
    if (edidAtom == 0)
        return QByteArray();
    Atom actualType = 0;
    int format = 0;
    unsigned long items = 0, bytesAfter = 0;
    unsigned char *data = nullptr;
    // 128 longs: the base block and one extension block are plenty for a name.
    const int status = XRRGetOutputProperty(display, output, edidAtom, 0, 128, False, False, AnyPropertyType,
        &actualType, &format, &items, &bytesAfter, &data);
    QByteArray edid;
    // The data is kept only when the request succeeded and the property is 8-bit, so items counts
    // bytes. The length of 128 is in 32-bit units, so at most 512 bytes are read.
    if (status == Success && data && format == 8)
        edid = QByteArray(reinterpret_cast<const char *>(data), int(items));
    // Any data returned is freed, whether or not it was used.
    if (data)
        XFree(data);
    return edid;
}

QSize rootSize(Display *display, Window root)
{
    Window ignoredRoot = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display, root, &ignoredRoot, &x, &y, &width, &height, &border, &depth);
    return QSize(int(width), int(height));
}

} // namespace

// This branch is compiled only with libXrandr; whether the server has RandR is checked per call by
// RandrConnection.
bool XRandrDisplays::isSupported()
{
    return true;
}

std::vector<DisplayOutput> XRandrDisplays::outputs(QString *error) const
{
    std::vector<DisplayOutput> list;
    RandrConnection connection(m_displayName);
    if (!connection.ok()) {
        if (error)
            *error = connection.error();
        return list;
    }
    Display *dpy = connection.display();
    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, connection.root());
    if (!res) {
        if (error)
            *error = QStringLiteral("the X server lists no display resources");
        return list;
    }
    // When there is no primary request or the server names no primary, no output matches 0.
    // primaryFound then stays false and the fallback below applies.
    const RROutput primary = connection.hasPrimary() ? XRRGetOutputPrimary(dpy, connection.root()) : 0;
    bool primaryFound = false;
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
        if (!info)
            continue;
        DisplayOutput out;
        out.name = QString::fromLocal8Bit(info->name, info->nameLen);
        out.connected = info->connection == RR_Connected;
        out.primary = res->outputs[i] == primary;
        primaryFound = primaryFound || out.primary;
        // An output is active only when it is connected and its CRTC has a mode, otherwise
        // geometry stays null. mirroring is set when the CRTC drives more than one output, such as
        // two cloned outputs.
        if (info->crtc) {
            if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, info->crtc)) {
                if (crtc->mode) {
                    out.active = out.connected;
                    out.geometry = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                    out.mirroring = crtc->noutput > 1;
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        // A disconnected output keeps an empty monitorName, so deviceString() prints
        // "disconnected".
        if (out.connected)
            out.monitorName = edidMonitorName(outputEdid(dpy, res->outputs[i]));
        list.push_back(out);
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(res);
    // The first active output in server order becomes primary; when no output is active, none is
    // primary.
    if (!primaryFound) {
        auto firstActive
            = std::find_if(list.begin(), list.end(), [](const DisplayOutput &o) { return o.active; });
        if (firstActive != list.end())
            firstActive->primary = true;
    }
    return list;
}

ArrangementResult XRandrDisplays::setOutputPosition(const QString &name, QPoint position) const
{
    ArrangementResult result;
    RandrConnection connection(m_displayName);
    if (!connection.ok()) {
        result.message = connection.error();
        return result;
    }
    // This check comes after the connection check, so an unreachable server is reported first;
    // nothing is grabbed yet.
    if (position.x() < 0 || position.y() < 0) {
        result.message = QStringLiteral("a display cannot be placed at negative coordinates");
        return result;
    }
    Display *dpy = connection.display();
    const Window root = connection.root();
    // The trap is declared after the connection, so it is destroyed first and the previous handler
    // is back before XCloseDisplay runs.
    ErrorTrap trap;
    // Nobody else may change the configuration between reading and writing it.
    XGrabServer(dpy);

    XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root);
    RRCrtc crtc = 0;
    XRRCrtcInfo *crtcInfo = nullptr;
    QRect bounds;
    // The search stops at the first output of that name that has a connected CRTC. A matching but
    // inactive output only sets the message and the search goes on. A null res skips the loop.
    for (int i = 0; res && i < res->noutput && !crtcInfo; ++i) {
        XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
        if (!info)
            continue;
        if (QString::fromLocal8Bit(info->name, info->nameLen) == name) {
            if (info->crtc && info->connection == RR_Connected) {
                crtc = info->crtc;
                crtcInfo = XRRGetCrtcInfo(dpy, res, crtc);
            } else {
                result.message = QStringLiteral("the display output \"%1\" is not active").arg(name);
            }
        }
        XRRFreeOutputInfo(info);
    }
    // A CRTC without a mode cannot be moved. It gets the unknown-name refusal unless the inactive
    // message is already set.
    if (!crtcInfo || !crtcInfo->mode) {
        if (result.message.isEmpty())
            result.message = QStringLiteral("there is no active display output named \"%1\"").arg(name);
    } else {
        // The desktop after the move: the bounding box of every lit CRTC.
        for (int i = 0; i < res->ncrtc; ++i) {
            QRect r;
            if (res->crtcs[i] == crtc) {
                r = QRect(position, QSize(int(crtcInfo->width), int(crtcInfo->height)));
            } else if (XRRCrtcInfo *other = XRRGetCrtcInfo(dpy, res, res->crtcs[i])) {
                if (other->mode)
                    r = QRect(other->x, other->y, int(other->width), int(other->height));
                XRRFreeCrtcInfo(other);
            }
            // Each rectangle is stretched to start at the origin, and CRTCs without a mode are
            // left out. Example: the moved 1920 x 1080 CRTC at (1920, 0) and another 1920 x 1200
            // CRTC at (0, 0) give 3840 x 1200.
            if (!r.isNull())
                bounds = bounds.united(QRect(QPoint(0, 0), r.bottomRight()));
        }
        int minW = 0, minH = 0, maxW = 0, maxH = 0;
        XRRGetScreenSizeRange(dpy, root, &minW, &minH, &maxW, &maxH);
        const QSize current = rootSize(dpy, root);
        // The wanted size is raised to the server's minimum here; the maximum is checked below.
        const QSize wanted = bounds.size().expandedTo(QSize(minW, minH));
        const int screen = DefaultScreen(dpy);
        // Millimetres per pixel of the current screen, so a new pixel size keeps the same physical
        // density; max(1, ...) keeps the divisor nonzero.
        const double mmPerPixelX
            = double(DisplayWidthMM(dpy, screen)) / std::max(1, DisplayWidth(dpy, screen));
        const double mmPerPixelY
            = double(DisplayHeightMM(dpy, screen)) / std::max(1, DisplayHeight(dpy, screen));
        // The physical size is rounded to whole millimetres, e.g. 3840 pixels at 0.25 mm give 960
        // mm.
        auto setSize = [&](QSize s) {
            XRRSetScreenSize(dpy, root, s.width(), s.height(), int(s.width() * mmPerPixelX + 0.5),
                int(s.height() * mmPerPixelY + 0.5));
        };
        if (wanted.width() > maxW || wanted.height() > maxH) {
            result.message = QStringLiteral("the desktop cannot grow to %1 x %2 (at most %3 x %4)")
                                 .arg(wanted.width())
                                 .arg(wanted.height())
                                 .arg(maxW)
                                 .arg(maxH);
        } else {
            // The screen only grows here, so the CRTC fits when it is set, and shrinking waits for
            // success. Example: current 3840 x 1200 and wanted 3840 x 1080 leave grown at 3840 x
            // 1200, and the size shrinks to 3840 x 1080 afterwards.
            const QSize grown = current.expandedTo(wanted);
            if (grown != current)
                setSize(grown);
            const Status status = XRRSetCrtcConfig(dpy, res, crtc, CurrentTime, position.x(), position.y(),
                crtcInfo->mode, crtcInfo->rotation, crtcInfo->outputs, crtcInfo->noutput);
            // XSync waits until the server has processed the requests, so any protocol error has
            // reached recordXError before trap.error() is read.
            XSync(dpy, False);
            if (trap.error() == 0 && status == RRSetConfigSuccess) {
                if (wanted != grown)
                    setSize(wanted);
                result.applied = true;
                result.code = int(status);
            } else {
                // A protocol error takes priority over the status and gives code -1. On any
                // refusal, a screen that was grown is set back to its old size.
                result.code = trap.error() ? -1 : int(status);
                result.message = trap.error()
                    ? QStringLiteral("the X server refused the change (error %1)").arg(trap.error())
                    : QStringLiteral("the X server refused the change (status %1)").arg(int(status));
                if (grown != current)
                    setSize(current);
            }
        }
    }
    if (crtcInfo)
        XRRFreeCrtcInfo(crtcInfo);
    if (res)
        XRRFreeScreenResources(res);
    // XSync makes the ungrab reach the server before the connection closes.
    XUngrabServer(dpy);
    XSync(dpy, False);
    return result;
}

#else

bool XRandrDisplays::isSupported()
{
    return false;
}

std::vector<DisplayOutput> XRandrDisplays::outputs(QString *error) const
{
    if (error)
        *error = QStringLiteral("this build has no RandR support");
    return {};
}

ArrangementResult XRandrDisplays::setOutputPosition(const QString &, QPoint) const
{
    ArrangementResult result;
    result.message = QStringLiteral("this build has no RandR support");
    return result;
}

#endif
