/*
 * Captures one monitor of the X11 root window through the X shared memory extension. open()
 * connects and takes the first RandR monitor not named skipMonitor, or the whole screen when RandR
 * gives no monitors. It then attaches a shared segment sized for that area. grab() reads the area
 * into that segment and packs its rows into 32-bit pixels whose top byte is set to 0xff. pointer()
 * asks XFixes for the cursor position. open() starts with close() and every failure path calls it,
 * so the grabber is either fully set up or empty.
 */
#include "videoinput/desktop/x11desktopgrabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Keeps the Xlib types out of the header; there m_display is a void pointer, cast back by dpy().
struct X11DesktopGrabber::Private {
    XShmSegmentInfo shm {};
    XImage *image = nullptr;
    // True only after XShmAttach succeeded, so close() detaches only a segment the server
    // attached.
    bool attached = false;
    // XFixes is optional: without it pointer() gives nothing, but capture still works.
    bool fixes = false;
    std::vector<quint32> packed; // rows without padding, when the image has some
};

namespace {

Display *dpy(void *p)
{
    return static_cast<Display *>(p);
}

} // namespace

X11DesktopGrabber::X11DesktopGrabber()
    : d(new Private)
{
}

X11DesktopGrabber::~X11DesktopGrabber()
{
    close();
    delete d;
}

bool X11DesktopGrabber::open(const QString &skipMonitor, QString *error)
{
    close();
    Display *display = XOpenDisplay(nullptr);
    // With WAYLAND_DISPLAY set the session is Wayland, so the message names that instead.
    if (!display) {
        *error = qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? QStringLiteral("no X11 display")
                                                                : QStringLiteral("desktop capture needs X11");
        return false;
    }
    // Stored before the later checks so that close() closes the connection on each later failure.
    m_display = display;
    if (!XShmQueryExtension(display)) {
        *error = QStringLiteral("no shared memory capture");
        close();
        return false;
    }
    int event = 0;
    int err = 0;
    d->fixes = XFixesQueryExtension(display, &event, &err);

    const Window root = DefaultRootWindow(display);
    const int screen = DefaultScreen(display);
    // The whole screen is the fallback when RandR or its monitor list is missing.
    m_area = QRect(0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen));
    m_monitorName.clear();
    int count = 0;
    XRRMonitorInfo *monitors
        = XRRQueryExtension(display, &event, &err) ? XRRGetMonitors(display, root, True, &count) : nullptr;
    if (monitors && count > 0) {
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            char *name = XGetAtomName(display, monitors[i].name);
            const QString text = name ? QString::fromLocal8Bit(name) : QString();
            if (name)
                XFree(name);
            // An empty skipMonitor skips nothing. With monitors A and B and skipMonitor A, B's
            // rectangle is used.
            if (!skipMonitor.isEmpty() && text == skipMonitor)
                continue;
            m_area = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
            m_monitorName = text;
            found = true;
        }
        XRRFreeMonitors(monitors);
        // Every listed monitor had the skipped name, so only the headset's screen is there.
        if (!found) {
            *error = QStringLiteral("only the headset's screen");
            close();
            return false;
        }
    } else if (monitors) {
        XRRFreeMonitors(monitors);
    }

    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    // The image is made without data; only 32-bit pixels are accepted, because packOpaque reads 4
    // bytes a pixel.
    d->image = XShmCreateImage(display, attributes.visual, unsigned(attributes.depth), ZPixmap, nullptr,
        &d->shm, unsigned(m_area.width()), unsigned(m_area.height()));
    if (!d->image || d->image->bits_per_pixel != 32) {
        *error = QStringLiteral("no shared memory capture");
        close();
        return false;
    }
    // bytes_per_line includes any row padding, so the segment holds height full rows.
    d->shm.shmid
        = shmget(IPC_PRIVATE, size_t(d->image->bytes_per_line) * size_t(d->image->height), IPC_CREAT | 0600);
    if (d->shm.shmid < 0) {
        *error = QStringLiteral("no shared memory capture");
        close();
        return false;
    }
    // The image and the segment info share one pointer, so both are cleared together on failure.
    d->shm.shmaddr = d->image->data = static_cast<char *>(shmat(d->shm.shmid, nullptr, 0));
    // Removed now, freed when both sides have detached.
    shmctl(d->shm.shmid, IPC_RMID, nullptr);
    d->shm.readOnly = False;
    // shmat signals failure with (char *)-1, which is checked before attaching.
    if (d->shm.shmaddr == reinterpret_cast<char *>(-1) || !XShmAttach(display, &d->shm)) {
        d->shm.shmaddr = d->image->data = nullptr;
        *error = QStringLiteral("no shared memory capture");
        close();
        return false;
    }
    d->attached = true;
    // XSync waits until the server has handled the attach before open() reports success.
    XSync(display, False);
    return true;
}

void X11DesktopGrabber::close()
{
    // Detached on the server and synced before the local shmdt below.
    if (d->attached && m_display) {
        XShmDetach(dpy(m_display), &d->shm);
        XSync(dpy(m_display), False);
    }
    d->attached = false;
    if (d->shm.shmaddr && d->shm.shmaddr != reinterpret_cast<char *>(-1))
        shmdt(d->shm.shmaddr);
    d->shm = XShmSegmentInfo {};
    if (d->image) {
        // The data is the shared segment, so it is unset before XDestroyImage, which would
        // otherwise free it.
        d->image->data = nullptr;
        XDestroyImage(d->image);
        d->image = nullptr;
    }
    if (m_display)
        XCloseDisplay(dpy(m_display));
    m_display = nullptr;
    m_pixels = nullptr;
    d->packed.clear();
    // shrink_to_fit also gives back the packed buffer's memory, not only its length.
    d->packed.shrink_to_fit();
}

bool X11DesktopGrabber::grab()
{
    if (!m_display || !d->image)
        return false;
    // A failed read returns false, so the worker sets the capture up again.
    if (!XShmGetImage(
            dpy(m_display), DefaultRootWindow(dpy(m_display)), d->image, m_area.x(), m_area.y(), AllPlanes))
        return false;
    const int w = m_area.width();
    const int h = m_area.height();
    auto *rows = reinterpret_cast<uchar *>(d->image->data);
    const int pitch = d->image->bytes_per_line;
    quint32 *out = reinterpret_cast<quint32 *>(rows);
    // Unpadded rows are packed in place, since row y starts at the same byte in source and output.
    // With padding, e.g. a pitch of 5472 for width 1366 (5464 bytes), the rows go to d->packed
    // instead.
    if (pitch != 4 * w) {
        d->packed.resize(size_t(w) * size_t(h));
        out = d->packed.data();
    }
    packOpaque(rows, pitch, w, h, out);
    m_pixels = out;
    return true;
}

void X11DesktopGrabber::packOpaque(const uchar *rows, int pitch, int width, int height, quint32 *out)
{
    for (int y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const quint32 *>(rows + size_t(y) * size_t(pitch));
        quint32 *dst = out + size_t(y) * size_t(width);
        int x = 0;
#if defined(__SSE2__)
        // The SSE2 loop handles four pixels at a time and the scalar loop the 0 to 3 left over:
        // width 1366 leaves 2.
        const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
        for (; x + 4 <= width; x += 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x),
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + x)), alpha));
#endif
        for (; x < width; ++x)
            dst[x] = src[x] | 0xff000000u;
    }
}

std::optional<QPoint> X11DesktopGrabber::pointer() const
{
    // Without XFixes or a connection there is no position to give.
    if (!m_display || !d->fixes)
        return std::nullopt;
    XFixesCursorImage *cursor = XFixesGetCursorImage(dpy(m_display));
    if (!cursor)
        return std::nullopt;
    const QPoint p(cursor->x, cursor->y);
    XFree(cursor);
    // The cursor is in root-window coordinates and is made relative to the monitor: (2000, 100)
    // with area (1920, 0, 1920, 1080) gives (80, 100). A cursor outside the area gives nothing.
    if (!m_area.contains(p))
        return std::nullopt;
    return p - m_area.topLeft();
}
