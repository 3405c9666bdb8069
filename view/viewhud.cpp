/*
 * Runs the headset view's info-screen painter thread and turns its output into one Overlays::Frame
 * per painted frame. start() creates the InfoScreenThread, gives both of its textures the frame
 * demand and hands it its first collected content; release() stops and destroys it. While no
 * thread exists the other methods return empty results. Each frame, prepare() hands over fresh
 * content when due, uploads the info picture and, in calibration mode, the ruler picture.
 * prepareBrowser() then fills the browser fields from the selected slideshow layer's browser
 * texture and the view's BrowserCursor.
 */
#include "view/viewhud.h"

#include "control/filebrowser.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "view/info/infoscreenrows.h"
#include "view/info/infoscreenthread.h"
#include "view/infomouse.h"
#include "view/layercommands.h"
#include "view/myglwidget.h"
#include "view/streamingtexture.h"
#include "view/viewcommands.h"

#include <algorithm>

namespace {

// The browser's picture is moved (rendered anew) when the cursor comes this
// close to either end of it.
constexpr int kBrowserRowMargin = 12;

} // namespace

ViewHud::ViewHud(MyGLWidget &view)
    : m_view(view)
{
}

ViewHud::~ViewHud()
{
    // The textures need the view's context: the view calls release() first.
    Q_ASSERT(!m_thread);
}

void ViewHud::start(QOpenGLFunctions_4_0_Core *gl, GLenum target, std::shared_ptr<FrameDemand> demand)
{
    // A second start() while running is ignored, so the painter and its textures are created once
    // per start/release cycle.
    if (m_thread)
        return;
    m_thread = std::make_unique<InfoScreenThread>(gl, target);
    m_thread->infoTexture().setFrameDemand(demand);
    m_thread->rulerTexture().setFrameDemand(demand);
    // Content is handed over before the thread starts, so its first picture already shows the
    // view's state; restarting the timer and clearing m_refreshNow keep updateContent() from
    // collecting again at once.
    m_thread->setContent(InfoScreenRows::collect(m_view));
    m_sinceContent.start();
    m_refreshNow = false;
    m_thread->start();
}

void ViewHud::release()
{
    // Without a thread this does nothing, so repeated release() calls change nothing.
    if (!m_thread)
        return;
    // The thread is stopped before the object that holds its textures is destroyed.
    m_thread->stop();
    m_thread.reset();
}

QVector<InfoHitArea> ViewHud::hitAreas() const
{
    return m_thread ? m_thread->hitAreas() : QVector<InfoHitArea>();
}

QSize ViewHud::infoSize() const
{
    return m_thread ? QSize(m_thread->width(), m_thread->height()) : QSize();
}

void ViewHud::updateContent()
{
    if (!m_thread)
        return;
    // Collection happens only on a requested refresh or once at least kPeriodMs has passed since
    // the last one; calls in between leave the painter's content as it is.
    if (m_refreshNow || m_sinceContent.elapsed() >= InfoScreenThread::kPeriodMs) {
        m_thread->setContent(InfoScreenRows::collect(m_view));
        m_sinceContent.restart();
        m_refreshNow = false;
    }
}

Overlays::Frame ViewHud::prepare(const InfoMouse &mouse, GLuint dot)
{
    Overlays::Frame frame;
    if (!m_thread)
        return frame;
    updateContent();

    // Taken every frame, so that the painter's buffer is free again for the
    // next picture; shown only when asked for (a message always is).
    {
        StreamingTexture &texture = m_thread->infoTexture();
        const StreamingTexture::FrameLock lock(&texture);
        const GLuint name = texture.update(lock);
        // A zero name means no picture has been uploaded yet, and the info fields of the frame
        // stay at their defaults.
        if (name && (m_view.showHud() || m_view.messageShown())) {
            frame.info = name;
            frame.infoSize = texture.allocatedSize();
            frame.sizeFactor = m_thread->sizeFactor();
            frame.highlight = mouse.highlight();
            frame.pointer = mouse.pointer();
            frame.dot = dot;
        }
    }

    // The ruler texture is updated only in calibration mode, so ruler pictures are not taken in
    // other modes.
    if (m_view.renderMode() == MyGLWidget::Calib) {
        frame.calib = true;
        frame.lineH = m_view.calibLineH();
        frame.lineV = m_view.calibLineV();
        frame.halfFov = m_view.calibHalfFov();
        StreamingTexture &texture = m_thread->rulerTexture();
        const StreamingTexture::FrameLock lock(&texture);
        frame.ruler = texture.update(lock);
        frame.rulerSize = texture.allocatedSize();
        frame.rulerDegrees = m_thread->ruler().degrees;
    }

    prepareBrowser(frame);
    return frame;
}

void ViewHud::prepareBrowser(Overlays::Frame &frame)
{
    const BrowserCursor &cursor = m_view.commands().browser();
    // The browser overlay needs a shown cursor, a selected slideshow layer with a browser and a
    // valid layer index; otherwise the frame's browser fields keep their defaults.
    if (!cursor.isShown())
        return;
    const LayerCommands::Target t = LayerCommands::targetOf(m_view);
    FileBrowser *browser = t.slideshow ? t.slideshow->browser() : nullptr;
    if (!browser || t.layer < 0)
        return;
    Layer &layer = m_view.viewLayers().layers()[size_t(t.layer)];
    // Attached before layer.browserTexture and layer.browserFirstRow are read below.
    m_view.attachBrowser(layer, *browser);

    // Keeps the rows around the cursor in the picture.
    const int cursorRow = int(cursor.cursorY() / FileBrowser::kEntryHeight);
    const int first = browser->firstRow();
    // With the cursor at row 50 and firstRow 40, 50 < 40 + 12, so the browser scrolls to 50 -
    // kImageRows / 2, which puts the cursor row in the middle of the rendered rows.
    if (cursorRow < first + kBrowserRowMargin
        || cursorRow >= first + FileBrowser::kImageRows - kBrowserRowMargin)
        browser->scrollTo(cursorRow - FileBrowser::kImageRows / 2);

    StreamingTexture &texture = *layer.browserTexture;
    const StreamingTexture::FrameLock lock(&texture);
    const GLuint name = texture.update(lock);
    const QSize size = texture.allocatedSize();
    if (!name || size.isEmpty())
        return;
    // Rows of the picture handed over, which may not be the asked-for ones yet.
    const int top = layer.browserFirstRow->load() * FileBrowser::kEntryHeight;
    // entryCount(-1) is clamped at zero so the whole-browser height is never negative.
    const int rows = std::max(browser->entryCount(-1), 0);
    const QSize whole(browser->columnCount() * FileBrowser::kColumnWidth, rows * FileBrowser::kEntryHeight);
    // The window is computed in whole-browser coordinates, moved up by the picture's top offset
    // into picture coordinates, and clipped to the uploaded picture.
    const QRect window = Overlays::browserWindow(whole, cursor.column(), cursor.cursorY())
                             .translated(0, -top)
                             .intersected(QRect(QPoint(0, 0), size));
    if (window.isEmpty())
        return;
    frame.browser = name;
    frame.browserSize = size;
    frame.browserWindow = window;
    // Each column with a chosen entry gets a mark rectangle in the same picture coordinates as the
    // window.
    for (int c = 0; c < browser->columnCount(); ++c) {
        const int chosen = browser->chosenIndex(c);
        if (chosen >= 0)
            frame.browserMarks.push_back(FileBrowser::cellRect(c, chosen).translated(0, -top));
    }
    // No cursor rectangle is set when no entry lies under the cursor.
    const int entry = cursor.entryUnderCursor(*browser);
    if (entry >= 0)
        frame.browserCursor = FileBrowser::cellRect(cursor.column(), entry).translated(0, -top);
}
