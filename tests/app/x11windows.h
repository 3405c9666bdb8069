#pragma once
// Definitions of the X11 helpers declared in startupsandbox.h. Include this
// last: Xlib defines macros (Bool, Status, None, ...) that clash with Qt.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace StartupTest {

// Other programs' windows come and go while the tree is walked: a window
// that vanished between listing and asking is no failure, whereas Xlib's
// default handler would end the test program.
inline Display *openDisplay()
{
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    return XOpenDisplay(nullptr);
}

inline Display *&heldDisplay()
{
    static Display *display = nullptr;
    return display;
}

inline bool xHoldDisplay()
{
    if (!heldDisplay())
        heldDisplay() = openDisplay();
    return heldDisplay() != nullptr;
}

inline void xReleaseDisplay()
{
    if (heldDisplay())
        XCloseDisplay(heldDisplay());
    heldDisplay() = nullptr;
}

// The process that says it owns `window` (_NET_WM_PID), 0 when it does not say.
inline long windowPid(Display *display, Window window)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False,
            XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data) {
        if (format == 32 && count == 1)
            pid = *reinterpret_cast<long *>(data);
        XFree(data);
    }
    return pid;
}

// A window titled `title`; with a `pid`, only one of that process.
inline Window findWindow(Display *display, Window parent, const QByteArray &title, long pid = 0)
{
    char *name = nullptr;
    if (XFetchName(display, parent, &name) && name) {
        const bool match = title == name && (pid == 0 || windowPid(display, parent) == pid);
        XFree(name);
        if (match)
            return parent;
    }
    Window root = 0, up = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findWindow(display, children[i], title, pid);
        if (children)
            XFree(children);
    }
    return found;
}

// Only mapped windows count: a dialog that has been answered may linger unmapped.
inline Window findMapped(Display *display, const QString &title, long pid = 0)
{
    const Window window = findWindow(display, DefaultRootWindow(display), title.toUtf8(), pid);
    XWindowAttributes attributes {};
    if (!window || !XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    return window;
}

inline bool xWindowExists(const QString &title, qint64 pid)
{
    Display *display = openDisplay();
    if (!display)
        return false;
    const bool found = findMapped(display, title, long(pid)) != 0;
    XCloseDisplay(display);
    return found;
}

inline bool xCloseWindow(const QString &title)
{
    Display *display = openDisplay();
    if (!display)
        return false;
    const Window window = findMapped(display, title);
    if (window) {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

} // namespace StartupTest
