/*
 * Predicts whether the GUI library's X11 plug-in will find a display before the library starts. It
 * works out which platform plug-in the arguments or environment choose. Only for xcb does it check
 * DISPLAY and, when built with Xlib, open and close a connection. problem() turns a failure into a
 * message naming its cause.
 */
#include "app/displaycheck.h"

#include <QtGlobal>

#ifdef TESSERINE_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace {

// The platform plug-in the GUI library will load: -platform, then
// QT_QPA_PLATFORM, then the build's default (xcb on Linux desktops).
QString chosenPlatform(const QStringList &arguments)
{
    // Stops one before the end so the value after "-platform" exists; the first match wins.
    for (int i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("-platform") || arguments[i] == QLatin1String("--platform"))
            return arguments[i + 1];
    }
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("-platform="))
            || argument.startsWith(QLatin1String("--platform=")))
            return argument.section(QLatin1Char('='), 1);
    }
    const QString fromEnvironment = qEnvironmentVariable("QT_QPA_PLATFORM");
    return fromEnvironment.isEmpty() ? QStringLiteral("xcb") : fromEnvironment;
}

bool canOpenX11Display()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
#ifdef TESSERINE_HAVE_X11
    // Without TESSERINE_HAVE_X11 a set DISPLAY is all that is checked.
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
#endif
    return true;
}

} // namespace

QString DisplayCheck::noDisplayText()
{
    return QStringLiteral("Tesserine needs a graphical display");
}

QString DisplayCheck::problem(const QStringList &arguments)
{
    // "xcb:option=value" names the plug-in before the colon.
    const QString platform = chosenPlatform(arguments).section(QLatin1Char(':'), 0, 0);
    if (platform == QLatin1String("xcb") && !canOpenX11Display()) {
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty())
            return noDisplayText() + QStringLiteral(" (DISPLAY is not set)");
        return noDisplayText() + QStringLiteral(" (cannot open display \"%1\")").arg(display);
    }
    return QString();
}
