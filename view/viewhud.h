#pragma once

#include "view/info/infoscreencontent.h"
#include "view/render/overlays.h"

#include <QElapsedTimer>
#include <QSize>
#include <QVector>
#include <memory>
#include <qopengl.h>

class InfoMouse;
class InfoScreenThread;
class FrameDemand;
class MyGLWidget;
class QOpenGLFunctions_4_0_Core;

// The headset view's head-up side: runs the info screen's painter, hands it
// what to show, takes its pictures and the media browser's into the frame,
// and says what the overlays draw (Overlays::Frame).
//
// What the info screen shows is collected on the GUI thread (parameter
// values change there every frame) at most every InfoScreenThread::kPeriodMs
// and copied to the painter; the painter reads nothing of the view.
//
// Lifecycle: created with the headset view; start() with the view's context
// current once OpenGL is set up creates and starts the painter; release()
// (context current) stops it and frees its textures. The preview view has
// none.
//
// GUI thread only.
class ViewHud {
public:
    explicit ViewHud(MyGLWidget &view);
    ~ViewHud();
    ViewHud(const ViewHud &) = delete;
    ViewHud &operator=(const ViewHud &) = delete;

    // The painter's pictures ask `demand` for a frame when they arrive.
    void start(QOpenGLFunctions_4_0_Core *gl, GLenum target, std::shared_ptr<FrameDemand> demand);
    void release();
    bool isRunning() const { return m_thread != nullptr; }

    // Once per frame, before the layers are drawn: hands the painter new
    // content when it is due, uploads the pictures that arrived and returns
    // what the overlays show, with the mouse's highlight and pointer.
    Overlays::Frame prepare(const InfoMouse &mouse, GLuint dot);
    // Hands the painter new content when it is due; prepare() does it too.
    // The view calls it at every refresh it does not draw, so that a change
    // the table shows (a message, a playback position) reaches the painter,
    // whose new picture then asks for the frame.
    void updateContent();

    // The clickable areas of the info picture on screen, and its size.
    QVector<InfoHitArea> hitAreas() const;
    QSize infoSize() const;
    // Hands new content at the next frame, whatever the time (after a click
    // that changed what the table shows).
    void refreshSoon() { m_refreshNow = true; }

    // The painter; null before start() and after release().
    InfoScreenThread *thread() const { return m_thread.get(); }

private:
    void prepareBrowser(Overlays::Frame &frame);

    MyGLWidget &m_view;
    std::unique_ptr<InfoScreenThread> m_thread;
    QElapsedTimer m_sinceContent;
    bool m_refreshNow = true;
    // The size of the info picture last uploaded, which the hit areas of the
    // painter refer to.
    QSize m_infoSize;
};
