/*
 * Turns mouse events in the headset view into actions on the info screen. Each position is mapped
 * to info-picture pixels and tested against the hit areas the HUD publishes. A press then drags a
 * parameter, types a command's keys through the view's commands, seeks the selected layer's video
 * or runs a message button's action. A press on no area waits for the release to toggle the HUD,
 * or becomes a head turn on a simulated headset once it moves far enough. Parameter drags and the
 * media browser use relative mode, which recentres the system cursor after each event and restores
 * it at the end.
 */
#include "view/infomouse.h"

#include "control/filebrowser.h"
#include "control/keymap.h"
#include "params/description.h"
#include "params/parameter.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"
#include "view/layercommands.h"
#include "view/myglwidget.h"
#include "view/viewcommands.h"
#include "view/viewhud.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

namespace {

using K = KeyMap;

// Farther than this (pixels) from where the button went down, a press on
// empty space turns the simulated head instead of clicking.
constexpr double kLookThreshold = 4.0;

// The playback bar's knob runs between these margins of the info picture.
constexpr double kBarMargin = 32.0;

} // namespace

InfoMouse::InfoMouse(MyGLWidget &view)
    : m_view(view)
{
}

QPointF InfoMouse::toInfo(QPointF pos, QSize widget, QSize info)
{
    // An empty window or picture yields the origin instead of dividing by zero.
    if (widget.isEmpty() || info.isEmpty())
        return QPointF();
    const double a = double(info.width()) / info.height();
    const double r = double(widget.width()) / widget.height();
    double x = pos.x() / widget.width() * info.width();
    double y = pos.y() / widget.height() * info.height();
    // Each axis is scaled to the picture, then the axis where the aspect ratios differ is
    // stretched: a 1280x720 picture (a ≈ 1.78) in a 1000x1000 window (r = 1) maps the window's
    // centre (500, 500) to (640, 360 × 1.78 = 640).
    if (a > r)
        y *= a / r;
    else
        x *= r / a;
    return QPointF(x, y);
}

int InfoMouse::hitTest(const QVector<InfoHitArea> &areas, QPointF p)
{
    // Areas are tried in list order and the first containing p wins; a DefaultParams command area
    // is passed over even when it contains p.
    for (int i = 0; i < areas.size(); ++i) {
        const InfoHitArea &area = areas[i];
        if (area.kind == InfoHitArea::Command && area.command == K::DefaultParams)
            continue;
        if (area.rect.contains(p))
            return i;
    }
    return -1;
}

QPointF InfoMouse::infoPos(QPointF widgetPos) const
{
    const ViewHud *hud = m_view.hud();
    return hud ? toInfo(widgetPos, m_view.size(), hud->infoSize()) : QPointF();
}

bool InfoMouse::browserShown() const
{
    return m_view.commands().browser().isShown();
}

std::optional<QRectF> InfoMouse::highlight() const
{
    // No highlight over the playback bar or while the browser is shown; during a drag it stays
    // regardless of the timer.
    if (browserShown() || !m_hover || m_hover->kind == InfoHitArea::PlaybackBar)
        return std::nullopt;
    if (!m_dragging && (!m_sinceMove.isValid() || m_sinceMove.elapsed() > kShowMs))
        return std::nullopt;
    return m_hover->rect;
}

std::optional<QPointF> InfoMouse::pointer() const
{
    // The dot is hidden while dragging, seeking or browsing, before any move (invalid timer) and
    // once kShowMs has passed since the last move.
    if (m_dragging || m_seeking || browserShown() || !m_sinceMove.isValid()
        || m_sinceMove.elapsed() > kShowMs)
        return std::nullopt;
    return m_infoPos;
}

// ---------------------------------------------------------------- events

void InfoMouse::press(QMouseEvent &event)
{
    m_infoPos = infoPos(event.localPos());
    m_sinceMove.restart();
    // The right button types a full Tab press and release, then follows the browser's resulting
    // state: relative mode while it is shown, none otherwise.
    if (event.button() == Qt::RightButton) {
        typeKey(Qt::Key_Tab, Qt::NoModifier, true);
        typeKey(Qt::Key_Tab, Qt::NoModifier, false);
        if (browserShown())
            startRelative();
        else
            endRelative();
        return;
    }
    // While the browser is shown any other button types Return; if that closes the browser,
    // relative mode ends.
    if (browserShown()) {
        typeKey(Qt::Key_Return, Qt::NoModifier, true);
        typeKey(Qt::Key_Return, Qt::NoModifier, false);
        if (!browserShown())
            endRelative();
        return;
    }
    const ViewHud *hud = m_view.hud();
    const QVector<InfoHitArea> areas = hud ? hud->hitAreas() : QVector<InfoHitArea>();
    // With the HUD hidden nothing is hit, so the press is treated as one on empty space.
    const int hit = m_view.showHud() ? hitTest(areas, m_infoPos) : -1;
    if (hit < 0) {
        m_hover.reset();
        // Whether this is a click or a head turn is decided later by move() and release().
        m_empty = Empty::Pending;
        m_emptyFrom = event.localPos();
        return;
    }
    m_hover = areas[hit];
    // The right half is judged against the area's centre, so pressCommand() can pick a paired
    // row's second command.
    pressElement(areas[hit], m_infoPos.x() > areas[hit].rect.center().x());
}

void InfoMouse::move(QMouseEvent &event)
{
    // In relative mode only the offset from the window's centre counts, and m_infoPos keeps its
    // last value.
    if (m_relative) {
        const QPoint movement = relativeMovement(event);
        if (m_dragging)
            dragParameter(movement);
        else if (browserShown())
            moveInBrowser(movement);
        return;
    }
    m_infoPos = infoPos(event.localPos());
    m_sinceMove.restart();
    if (m_seeking) {
        seekTo(m_infoPos.x());
        return;
    }
    if (m_empty != Empty::None) {
        Hmd *hmd = m_view.hmd();
        const QPointF from = m_emptyFrom;
        // Looking starts only on a simulated headset, with the left button held, past
        // kLookThreshold: a move from (100,100) to (103,103) is 4.24 pixels and starts it, one to
        // (102,102) is 2.83 and does not.
        if (m_empty == Empty::Pending && hmd && hmd->isSimulated() && (event.buttons() & Qt::LeftButton)
            && QLineF(from, event.localPos()).length() > kLookThreshold)
            m_empty = Empty::Looking;
        if (m_empty == Empty::Looking) {
            // m_emptyFrom follows the pointer, so each event adds only its own movement.
            hmd->addMouseDelta(event.localPos() - from);
            m_emptyFrom = event.localPos();
        }
        return;
    }
    const ViewHud *hud = m_view.hud();
    const QVector<InfoHitArea> areas = hud ? hud->hitAreas() : QVector<InfoHitArea>();
    const int hit = m_view.showHud() ? hitTest(areas, m_infoPos) : -1;
    if (hit >= 0)
        m_hover = areas[hit];
    else
        m_hover.reset();
}

void InfoMouse::release(QMouseEvent &event)
{
    Q_UNUSED(event);
    if (m_empty != Empty::None) {
        // Only a press that never became a head turn toggles: it shows a hidden HUD, or hides a
        // shown one unless a message is on it.
        const bool clicked = m_empty == Empty::Pending;
        m_empty = Empty::None;
        if (clicked) {
            if (!m_view.showHud())
                m_view.setShowHud(true);
            else if (!m_view.messageShown())
                m_view.setShowHud(false);
        }
        return;
    }
    if (m_dragging) {
        m_dragging = false;
        m_dragParameter.clear();
        endRelative();
    }
    // Seeking ends on any release.
    m_seeking = false;
    if (m_typedKey) {
        typeKey(m_typedKey, Qt::NoModifier, false);
        m_typedKey = 0;
    }
    // Stores what the press or the drag changed.
    typeKey(Qt::Key_unknown, Qt::NoModifier, false);
    if (m_view.hud())
        m_view.hud()->refreshSoon();
}

// ---------------------------------------------------------------- elements

void InfoMouse::pressElement(const InfoHitArea &area, bool rightHalf)
{
    switch (area.kind) {
    case InfoHitArea::Parameter: {
        const LayerCommands::Target t = LayerCommands::targetOf(m_view);
        // A row whose parameter is missing from the target's set starts no drag.
        if (!t.set || !t.set->parameter(area.parameter))
            return;
        m_dragging = true;
        m_dragParameter = area.parameter;
        startRelative();
        return;
    }
    case InfoHitArea::Command: pressCommand(area.command, rightHalf); return;
    case InfoHitArea::PlaybackBar:
        m_seeking = true;
        seekTo(m_infoPos.x());
        return;
    case InfoHitArea::MessageButton: {
        const MyGLWidget::MessageState message = m_view.messageState();
        // The index is checked against the message as it is now, since the hit areas come from an
        // earlier picture.
        if (area.button >= 0 && area.button < message.buttons.size() && message.buttons[area.button].action)
            message.buttons[area.button].action();
        return;
    }
    default: return;
    }
}

void InfoMouse::pressCommand(int command, bool rightHalf)
{
    if (command == K::CalibLineH) {
        m_view.setCalibLineH(!m_view.calibLineH());
        return;
    }
    if (command == K::CalibLineV) {
        m_view.setCalibLineV(!m_view.calibLineV());
        return;
    }
    const KeyMap &keys = m_view.commands().keyMap();
    // The right half of a paired row is its second command.
    static const QVector<QPair<int, int>> kPairs
        = { { K::DelayDown, K::DelayUp }, { K::FilterDown, K::FilterUp }, { K::SlidePrevious, K::SlideNext },
              { K::PlayheadBack, K::PlayheadForward } };
    for (const auto &pair : kPairs) {
        // For a paired row the right half types the second command's key without modifiers; the
        // left half falls through to the first command's full entry.
        if (command == pair.first && rightHalf) {
            m_typedKey = keys.entryFor(pair.second).key;
            typeKey(m_typedKey, Qt::NoModifier, true);
            return;
        }
    }
    const KeyMap::Entry entry = keys.entryFor(command);
    int modifiers = entry.modifiers;
    // The slide row of a slideshow showing a video lists its keys with
    // Control, which keeps them from seeking the video.
    if (command == K::SlidePrevious || command == K::SlideNext) {
        const LayerCommands::Target t = LayerCommands::targetOf(m_view);
        if (t.slideshow && qobject_cast<VideoInputVideo *>(t.slideshow->currentInput().data()))
            modifiers |= Qt::ControlModifier;
    }
    // Remembered so release() sends the matching key release.
    m_typedKey = entry.key;
    typeKey(entry.key, modifiers, true);
}

void InfoMouse::seekTo(double x)
{
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    if (!t.input)
        return;
    const QSharedPointer<VideoInput> current = t.input->currentInput();
    auto *video = qobject_cast<VideoInputVideo *>(current.data());
    const ViewHud *hud = m_view.hud();
    // The bar needs more than 2 × kBarMargin pixels of width, else the divisor below would be zero
    // or negative.
    if (!video || !hud || hud->infoSize().width() <= 2 * kBarMargin)
        return;
    const double fraction
        = std::clamp((x - kBarMargin) / (hud->infoSize().width() - 2 * kBarMargin), 0.0, 1.0);
    video->requestSeek(fraction * video->duration());
}

void InfoMouse::dragParameter(QPoint movement)
{
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    Parameter *p = t.set ? t.set->parameter(m_dragParameter) : nullptr;
    // Moving right or up both count positively: (5, −3) gives 8, while (3, 3) gives 0 and drags
    // nothing.
    const int amount = movement.x() - movement.y();
    if (!p || amount == 0)
        return;
    p->drag(float(amount));
    m_view.commands().markParametersChanged();
    // The key is computed again only when asked.
    if ((p->groups & (Description::GroupBlend | Description::GroupChroma)) && t.entry) {
        std::vector<Layer> &layers = m_view.viewLayers().layers();
        layers[size_t(t.entry->leftLayer)].chromaDone = false;
        layers[size_t(t.entry->rightLayer)].chromaDone = false;
    }
}

void InfoMouse::moveInBrowser(QPoint movement)
{
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    FileBrowser *browser = t.slideshow ? t.slideshow->browser() : nullptr;
    if (!browser)
        return;
    BrowserCursor &cursor = m_view.commands().browserCursor();
    // The folder level changes once per sweep: m_sweeping stays set across consecutive large
    // events and clears on the first event at or below kBrowserSweep.
    if (std::abs(movement.x()) > kBrowserSweep) {
        if (!m_sweeping)
            cursor.moveSelection(*browser, movement.x() > 0 ? 1 : -1);
        m_sweeping = true;
    } else {
        m_sweeping = false;
    }
    // Vertical movement moves the cursor at half rate: 10 pixels move it by 5.0.
    cursor.moveCursor(*browser, movement.y() / 2.0);
}

// ---------------------------------------------------------------- relative mode

void InfoMouse::startRelative()
{
    if (m_relative)
        return;
    m_relative = true;
    // The next two movements are dropped, and the cursor's screen position is saved so
    // endRelative() can put it back.
    m_relativeSkip = 2;
    m_relativeReturn = QCursor::pos();
    QCursor::setPos(m_view.mapToGlobal(m_view.rect().center()));
}

void InfoMouse::endRelative()
{
    if (!m_relative)
        return;
    m_relative = false;
    m_sweeping = false;
    QCursor::setPos(m_relativeReturn);
}

QPoint InfoMouse::relativeMovement(const QMouseEvent &event)
{
    const QPoint centre = m_view.rect().center();
    const QPoint movement = event.pos() - centre;
    // Recentres only after real movement, so an event already at the centre, such as one caused by
    // the recentring itself, yields zero and no further setPos.
    if (movement != QPoint())
        QCursor::setPos(m_view.mapToGlobal(centre));
    if (m_relativeSkip > 0) {
        --m_relativeSkip;
        return QPoint();
    }
    return movement;
}

void InfoMouse::typeKey(int key, int modifiers, bool press)
{
    // The built event goes straight to the view's command handler rather than through Qt's event
    // queue.
    QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers));
    if (press)
        m_view.commands().keyPress(event);
    else
        m_view.commands().keyRelease(event);
}
