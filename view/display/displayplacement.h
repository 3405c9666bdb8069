#pragma once

#include "view/display/xrandrdisplays.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QWidget;
struct HmdDescription;

// Puts the headset view's window on the headset's display and back.
//
// The headset is a monitor of the desktop. detect() finds which display
// output and which Qt screen belong to it; toggleFullscreen() moves the
// window onto that screen in fullscreen (after changing the display
// arrangement first, when the headset is not the primary display and the user
// allows it) and back to where it came from.
//
// Lifecycle: the view creates one for its window right after its headset
// exists and calls detect(); it calls toggleFullscreen() for the command and
// on the first frame when asked to start fullscreen, and windowClosing() from
// its closeEvent(). The timers are owned by the placement, so nothing fires
// after it is destroyed. GUI thread only.
//
// Lines printed on standard output (or handed to setPrinter()):
//   "Rift-Display-Name: <name>" or "No HMD detected", "HMD-Manufacturer: ...,
//   HMD-ProductName: ...", "HMD-Resolution: <w> x <h>" (detect);
//   "lastDisp: <i>, riftDisp: <j>" (going fullscreen at once);
//   the output list, "modechange: <code>" and plain messages (arrangement).
class DisplayPlacement : public QObject {
    Q_OBJECT
public:
    // Delay between the arrangement change and the fullscreen switch, and
    // between every toggle and displaysSettled().
    static constexpr int kSettleMs = 1000;

    struct Screen {
        QString name; // QScreen::name(), the output's name on X
        QRect geometry; // desktop coordinates
    };

    // What the placement needs of the desktop. systemDesktop() uses Qt's
    // screen list and XRandR; tests model desktops that a virtual X server
    // cannot give.
    class Desktop {
    public:
        virtual ~Desktop() = default;
        // Qt's screen list, in its order.
        virtual QVector<Screen> screens() const = 0;
        // Index in screens() of the screen the window is on; -1 when unknown.
        virtual int screenOf(const QWidget *window) const = 0;
        // Moves the window's top-left corner to `topLeft`.
        virtual void moveWindow(QWidget *window, QPoint topLeft) = 0;
        // The display outputs in enumeration order; empty with `*error` set
        // when they cannot be listed.
        virtual std::vector<DisplayOutput> outputs(QString *error) const = 0;
        // Moves an output's top-left corner to `position`.
        virtual ArrangementResult setOutputPosition(const QString &output, QPoint position) = 0;
    };
    static std::unique_ptr<Desktop> systemDesktop();

    // `window` is the view's top-level widget, held weakly: once it is gone
    // the placement does nothing.
    explicit DisplayPlacement(
        QWidget *window, std::unique_ptr<Desktop> desktop = systemDesktop(), QObject *parent = nullptr);
    ~DisplayPlacement() override;

    // Finds the headset's output and screen and prints what was found. A
    // simulated headset has no display: nothing is searched, and fullscreen
    // then never moves the window or touches the arrangement. Sets the
    // process-wide headset display name (AppSettings::setRiftDisplayName)
    // when an output matches.
    void detect(const HmdDescription &hmd);

    // Whether going fullscreen on a headset that is not the primary display
    // first changes the display arrangement (the negation of the setting
    // "pacificfullscreen"). Default true.
    void setRearrangeDisplays(bool on) { m_rearrangeDisplays = on; }
    bool rearrangeDisplays() const { return m_rearrangeDisplays; }

    // Goes fullscreen on the headset's screen, or back to the previous screen
    // and state. Returns false, doing nothing, while a delayed switch is
    // pending (fullscreenPending()) or when the window is gone.
    bool toggleFullscreen();

    // To be called from the window's closeEvent(): cancels a pending switch
    // and undoes a display arrangement change made by this placement.
    void windowClosing();

    // Changes the display arrangement: prints the output list, then moves the
    // primary output to (1, 0), or back to where it was when this placement
    // moved it before. Needs an active primary and another active output.
    void changeArrangement();

    // --- state (what the view and the info screen may show)
    bool hasHeadsetDisplay() const { return m_hasHeadset; }
    int riftScreen() const { return m_riftScreen; }
    bool riftIsPrimary() const { return m_riftIsPrimary; }
    int lastScreen() const { return m_lastScreen; }
    bool wasMaximized() const { return m_wasMaximized; }
    // The arrangement was changed by this placement and not yet restored.
    bool displayChanged() const { return m_displayChanged; }
    // A delayed fullscreen switch is under way; toggles are ignored until it
    // has happened (at most kSettleMs).
    bool fullscreenPending() const { return m_fullscreenPending; }

    // Where the printed lines go (default: standard output, flushed).
    void setPrinter(std::function<void(const QString &)> printer) { m_print = std::move(printer); }

    // Index in `outputs` of the headset's output: the first whose name is a
    // prefix of `displayName` that ends there or at a path separator ('\' or
    // '/'), so "HDMI-1" is taken for "HDMI-1" and "HDMI-1/monitor" but not for
    // "HDMI-10". Failing that, the first connected output whose EDID monitor
    // name equals `productName`, ignoring case and everything but letters and
    // digits ("Rift DK2" for "Rift (DK2)"). -1 when none matches.
    static int findHeadsetOutput(
        const std::vector<DisplayOutput> &outputs, const QString &displayName, const QString &productName);

signals:
    // kSettleMs after every toggle: displays may have moved, so anything that
    // captures the desktop should read the display configuration again.
    void displaysSettled();

private:
    // Shows the window fullscreen on the headset's screen, remembering where
    // it was; `announce` prints the "lastDisp" line.
    void fullscreenOnHeadset(bool announce);
    void moveToScreen(const QVector<Screen> &screens, int index);
    void print(const QString &line) const;

    QPointer<QWidget> m_window;
    std::unique_ptr<Desktop> m_desktop;
    std::function<void(const QString &)> m_print;
    QTimer *m_pendingTimer = nullptr; // the delayed fullscreen switch

    bool m_hasHeadset = false;
    int m_riftScreen = 0;
    bool m_riftIsPrimary = false;
    int m_lastScreen = 0;
    bool m_wasMaximized = false;
    bool m_displayChanged = false;
    bool m_fullscreenPending = false;
    bool m_rearrangeDisplays = true;

    // The output this placement moved and its position before the move.
    QString m_movedOutput;
    QPoint m_movedFrom;
};
