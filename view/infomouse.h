#pragma once

#include "view/info/infoscreencontent.h"

#include <QElapsedTimer>
#include <QPoint>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QVector>
#include <optional>

class MyGLWidget;
class QMouseEvent;

// The mouse in the headset view. The whole window stands for the info
// screen (the wearer cannot see the desktop's pointer): a position maps to
// info-screen pixels, where a dot shows it, and a click acts on the row,
// button or playback bar under it:
//   - a parameter row drags the parameter while the button is held (the
//     pointer is held in the middle of the window meanwhile, relative mode);
//   - a command row types the command's keys (the right half of a paired
//     row, such as "delay", its second command);
//   - the playback bar seeks while held;
//   - a message button runs its action;
//   - empty space hides the info screen, and a click while it is hidden
//     shows it.
// The right button opens and closes the media browser; while it is shown
// any button opens the entry under the cursor, the pointer moves the cursor
// (relative mode) and a sweep sideways changes the folder level.
//
// On the simulated headset, dragging over empty space (or with the info
// screen hidden) turns the head instead; a click there without movement
// still shows or hides the info screen.
//
// Owned by the view; GUI thread only.
class InfoMouse {
public:
    // How long the highlight and the dot stay after the mouse last moved.
    static constexpr int kShowMs = 1000;
    // A sideways movement of more than this in one event changes the browser's
    // folder level.
    static constexpr int kBrowserSweep = 100;

    explicit InfoMouse(MyGLWidget &view);

    void press(QMouseEvent &event);
    void move(QMouseEvent &event);
    void release(QMouseEvent &event);

    // Where a window position lands on an info picture of `info` pixels.
    static QPointF toInfo(QPointF pos, QSize widget, QSize info);
    // The first area containing `p`, -1 for none. The "default params" row
    // is never taken: a stray click must not throw the layer's settings away.
    static int hitTest(const QVector<InfoHitArea> &areas, QPointF p);

    // What the view draws over the info screen (info pixels).
    std::optional<QRectF> highlight() const;
    std::optional<QPointF> pointer() const;

    bool dragging() const { return m_dragging; }
    bool seeking() const { return m_seeking; }
    bool relativeMode() const { return m_relative; }

private:
    enum class Empty { None, Pending, Looking };

    void pressElement(const InfoHitArea &area, bool rightHalf);
    void pressCommand(int command, bool rightHalf);
    void seekTo(double x);
    // Relative mode: the pointer is held in the middle of the window.
    void startRelative();
    void endRelative();
    // The movement of `event` in relative mode (zero for the first two).
    QPoint relativeMovement(const QMouseEvent &event);
    void dragParameter(QPoint movement);
    void moveInBrowser(QPoint movement);
    bool browserShown() const;
    void typeKey(int key, int modifiers, bool press);
    QPointF infoPos(QPointF widgetPos) const;

    MyGLWidget &m_view;

    // The element under the pointer as last seen.
    std::optional<InfoHitArea> m_hover;
    QPointF m_infoPos;
    QElapsedTimer m_sinceMove;

    bool m_dragging = false;
    QString m_dragParameter;
    bool m_seeking = false;
    // The key a command row typed, released with the button.
    int m_typedKey = 0;

    bool m_relative = false;
    int m_relativeSkip = 0;
    QPoint m_relativeReturn;
    bool m_sweeping = false;

    // A press on empty space or on the hidden info screen: a click, or the
    // start of mouse-look on the simulated headset.
    Empty m_empty = Empty::None;
    QPointF m_emptyFrom;
};
