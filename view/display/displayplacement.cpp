/*
 * Moves a window fullscreen onto the headset's display and back, printing what it finds. detect()
 * matches the headset to a display output and that output to a Qt screen by name, and stores the
 * screen index and whether that output is primary. toggleFullscreen() then either switches in
 * place, goes straight to the headset screen, or first changes the arrangement and finishes the
 * switch kSettleMs later through the pending timer. changeArrangement() moves the primary output
 * and remembers where it was, or moves it back while m_displayChanged is set; windowClosing()
 * relies on that to undo the change. All desktop access goes through the Desktop interface.
 */
#include "view/display/displayplacement.h"

#include "base/appsettings.h"
#include "view/hmd/hmddevice.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

// The flags of the output list, in the order they are printed.
struct FlagName {
    quint32 flag;
    const char *name;
};
// After each output's summary line, one line is printed for each of these flags set in
// stateFlags(), in this order.
const FlagName kFlagNames[] = {
    { DisplayOutput::Active, "active" },
    { DisplayOutput::Mirroring, "mirroring" },
    { DisplayOutput::Pruned, "pruned" },
    { DisplayOutput::Primary, "primary" },
    { DisplayOutput::Removable, "removable" },
    { DisplayOutput::VgaCompatible, "vga compatible" },
};

// Qt's screens and the X server's outputs.
class SystemDesktop : public DisplayPlacement::Desktop {
public:
    QVector<DisplayPlacement::Screen> screens() const override
    {
        QVector<DisplayPlacement::Screen> list;
        const auto qtScreens = QGuiApplication::screens();
        for (const QScreen *s : qtScreens)
            list.push_back({ s->name(), s->geometry() });
        return list;
    }

    int screenOf(const QWidget *window) const override
    {
        // indexOf yields -1 when the window's screen is not in Qt's list, which is what the
        // Desktop contract asks for.
        return QGuiApplication::screens().indexOf(window->screen());
    }

    void moveWindow(QWidget *window, QPoint topLeft) override { window->move(topLeft); }

    std::vector<DisplayOutput> outputs(QString *error) const override { return m_xrandr.outputs(error); }

    ArrangementResult setOutputPosition(const QString &output, QPoint position) override
    {
        return m_xrandr.setOutputPosition(output, position);
    }

private:
    XRandrDisplays m_xrandr;
};

// An empty device never matches. Otherwise device must be a prefix of displayName that ends at
// displayName's end or right before a backslash or slash.
bool endsPrefix(const QString &device, const QString &displayName)
{
    if (device.isEmpty() || !displayName.startsWith(device))
        return false;
    if (displayName.size() == device.size())
        return true;
    const QChar next = displayName.at(device.size());
    return next == QLatin1Char('\\') || next == QLatin1Char('/');
}

// Keeps only letters and digits, lower-cased, so "Rift (DK2)" becomes "riftdk2".
QString nameKey(const QString &name)
{
    QString key;
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            key += c.toLower();
    }
    return key;
}

} // namespace

std::unique_ptr<DisplayPlacement::Desktop> DisplayPlacement::systemDesktop()
{
    return std::make_unique<SystemDesktop>();
}

DisplayPlacement::DisplayPlacement(QWidget *window, std::unique_ptr<Desktop> desktop, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_desktop(std::move(desktop))
    , m_pendingTimer(new QTimer(this))
{
    m_pendingTimer->setSingleShot(true);
    m_pendingTimer->setInterval(kSettleMs);
    // This is the delayed half of toggleFullscreen(): it goes fullscreen without printing the
    // lastDisp line, then lets toggles through again.
    connect(m_pendingTimer, &QTimer::timeout, this, [this] {
        fullscreenOnHeadset(false);
        m_fullscreenPending = false;
    });
}

DisplayPlacement::~DisplayPlacement() = default;

int DisplayPlacement::findHeadsetOutput(
    const std::vector<DisplayOutput> &outputs, const QString &displayName, const QString &productName)
{
    // The name pass comes first and ignores whether the output is connected; only the monitor-name
    // fallback requires a connected output.
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (endsPrefix(outputs[i].name, displayName))
            return int(i);
    }
    const QString product = nameKey(productName);
    // An empty key would equal the key of every output that has no monitor name, so the search
    // stops here.
    if (product.isEmpty())
        return -1;
    for (size_t i = 0; i < outputs.size(); ++i) {
        if (outputs[i].connected && nameKey(outputs[i].monitorName) == product)
            return int(i);
    }
    return -1;
}

void DisplayPlacement::detect(const HmdDescription &hmd)
{
    m_hasHeadset = !hmd.simulated;
    if (m_hasHeadset) {
        print(QStringLiteral("Rift-Display-Name: ") + hmd.displayDeviceName);
        QString error;
        const std::vector<DisplayOutput> outputs = m_desktop->outputs(&error);
        if (!error.isEmpty())
            print(QStringLiteral("cannot list the display outputs: ") + error);
        const int found = findHeadsetOutput(outputs, hmd.displayDeviceName, hmd.productName);
        if (found >= 0) {
            const DisplayOutput &output = outputs[size_t(found)];
            AppSettings::setRiftDisplayName(output.name);
            // The output's own index stays the screen index when no Qt screen carries the output's
            // name.
            m_riftScreen = found;
            const QVector<Screen> screens = m_desktop->screens();
            for (int i = 0; i < screens.size(); ++i) {
                if (screens[i].name == output.name) {
                    m_riftScreen = i;
                    break;
                }
            }
            m_riftIsPrimary = output.primary;
        }
    } else {
        print(QStringLiteral("No HMD detected"));
    }
    print(QStringLiteral("HMD-Manufacturer: %1, HMD-ProductName: %2").arg(hmd.manufacturer, hmd.productName));
    print(QStringLiteral("HMD-Resolution: %1 x %2").arg(hmd.resolution.width()).arg(hmd.resolution.height()));
}

bool DisplayPlacement::toggleFullscreen()
{
    QWidget *window = m_window.data();
    if (m_fullscreenPending || !window)
        return false;

    const QVector<Screen> screens = m_desktop->screens();
    // Without a headset, or with a single screen, fullscreen simply toggles in place.
    if (m_hasHeadset && screens.size() > 1) {
        if (window->isFullScreen()) {
            window->showNormal();
            // The window is moved back only when Qt reports it on a screen other than the one it
            // left.
            if (m_desktop->screenOf(window) != m_lastScreen)
                moveToScreen(screens, m_lastScreen);
            if (m_displayChanged)
                changeArrangement();
            if (m_wasMaximized)
                window->showMaximized();
        } else {
            // The maximized state is read before showNormal(), which would clear it.
            m_wasMaximized = window->isMaximized();
            window->showNormal();
            // The window goes straight to the headset when the headset is already primary or
            // rearranging is off. Otherwise the arrangement changes now and the move waits
            // kSettleMs.
            if (m_riftIsPrimary || !m_rearrangeDisplays) {
                fullscreenOnHeadset(true);
            } else {
                changeArrangement();
                // The window goes over once the desktop has settled in its new
                // arrangement; until then toggles are ignored.
                m_fullscreenPending = true;
                m_pendingTimer->start();
            }
        }
    } else if (window->isFullScreen()) {
        window->showNormal();
    } else {
        window->showFullScreen();
    }
    // This fires after every accepted toggle, including the simple in-place ones.
    QTimer::singleShot(kSettleMs, this, &DisplayPlacement::displaysSettled);
    return true;
}

void DisplayPlacement::fullscreenOnHeadset(bool announce)
{
    QWidget *window = m_window.data();
    if (!window)
        return;
    const QVector<Screen> screens = m_desktop->screens();
    // The screen is recorded each time before the move so that leaving fullscreen returns there;
    // if it is -1, moveToScreen() later leaves the window where it is.
    m_lastScreen = m_desktop->screenOf(window);
    if (announce)
        print(QStringLiteral("lastDisp: %1, riftDisp: %2").arg(m_lastScreen).arg(m_riftScreen));
    if (m_riftScreen != m_lastScreen)
        moveToScreen(screens, m_riftScreen);
    window->showFullScreen();
}

void DisplayPlacement::moveToScreen(const QVector<Screen> &screens, int index)
{
    // A screen that has gone since (or an output without a screen of its
    // own) leaves the window where it is.
    if (index < 0 || index >= screens.size() || !m_window)
        return;
    m_desktop->moveWindow(m_window.data(), screens[index].geometry.topLeft());
}

void DisplayPlacement::windowClosing()
{
    if (m_fullscreenPending) {
        // Stopping the timer keeps its handler from putting a closing window into fullscreen.
        m_pendingTimer->stop();
        m_fullscreenPending = false;
    }
    if (m_displayChanged)
        changeArrangement();
}

void DisplayPlacement::changeArrangement()
{
    QString error;
    const std::vector<DisplayOutput> outputs = m_desktop->outputs(&error);
    // The list is printed before the error check, so a failed listing still prints its error and
    // nothing else.
    for (const DisplayOutput &output : outputs) {
        const quint32 flags = output.stateFlags();
        print(QStringLiteral("%1, %2, %3").arg(output.name, output.deviceString()).arg(flags));
        for (const FlagName &f : kFlagNames) {
            if (flags & f.flag)
                print(QLatin1String(f.name));
        }
    }
    if (!error.isEmpty()) {
        print(QStringLiteral("display arrangement unchanged: ") + error);
        return;
    }

    // m_displayChanged is cleared only when the restore applied, so a later call tries again.
    if (m_displayChanged) {
        const ArrangementResult result = m_desktop->setOutputPosition(m_movedOutput, m_movedFrom);
        print(QStringLiteral("modechange: %1").arg(result.code));
        if (result.applied)
            m_displayChanged = false;
        else
            print(QStringLiteral("display arrangement not restored: ") + result.message);
        return;
    }

    const DisplayOutput *primary = nullptr;
    const DisplayOutput *other = nullptr;
    // This takes the first active primary output and the last active non-primary one; inactive
    // outputs are skipped.
    for (const DisplayOutput &output : outputs) {
        if (!output.active)
            continue;
        if (output.primary && !primary)
            primary = &output;
        else if (!output.primary)
            other = &output;
    }
    if (!primary || !other) {
        print(QStringLiteral("display arrangement unchanged: ")
            + (primary ? QStringLiteral("there is no second active display")
                       : QStringLiteral("there is no active primary display")));
        return;
    }
    const ArrangementResult result = m_desktop->setOutputPosition(primary->name, QPoint(1, 0));
    print(QStringLiteral("modechange: %1").arg(result.code));
    if (!result.applied) {
        print(QStringLiteral("display arrangement unchanged: ") + result.message);
        return;
    }
    // The name and old top-left are recorded only after a successful move, so the next call moves
    // that output back.
    m_movedOutput = primary->name;
    m_movedFrom = primary->geometry.topLeft();
    m_displayChanged = true;
}

void DisplayPlacement::print(const QString &line) const
{
    if (m_print) {
        m_print(line);
        return;
    }
    // The line is written in the local 8-bit encoding with a newline and flushed at once, so it
    // reaches a pipe without waiting in the buffer.
    const QByteArray bytes = line.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}
