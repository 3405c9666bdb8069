#pragma once

#include "base/workerthread.h"
#include "view/info/infoscreencontent.h"

#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>
#include <qopengl.h>

class QOpenGLFunctions_4_0_Core;
class StreamingTexture;

// Paints the info screen (the head-up table of commands and parameters, or
// the in-view message with its buttons) and, in the "calib" render mode, the
// degree ruler, ten times a second at the lowest priority, and hands both
// pictures to the view through their own streaming textures.
//
// The view hands over what is to be shown with setContent() (a copy taken on
// the GUI thread; the painter never reads the view), places the pictures
// (width(), height(), sizeFactor(), ruler()) and hit-tests clicks against
// hitAreas().
//
// Lifecycle: constructed and destroyed on the GUI thread with the view's
// context current (the textures are OpenGL objects); start() once the
// context is ready; stop() (or the destructor) ends the loop within one
// paint and joins it.
//
// Threads: setContent(), hitAreas(), ruler() and the size getters from any
// thread; the textures' update() only on the GUI thread.
class InfoScreenThread : public WorkerThread {
public:
    static constexpr int kPeriodMs = 100;

    struct Ruler {
        int width = 2048; // of the last painted ruler
        int degrees = 61; // its highest degree mark
    };

    InfoScreenThread(QOpenGLFunctions_4_0_Core *gl, GLenum target);
    ~InfoScreenThread() override;

    void start(); // lowest priority
    void stop(); // ends the loop and joins it

    void setContent(const InfoScreenContent &content);

    int width() const { return m_width.load(); }
    int height() const { return m_height.load(); }
    // The info picture's width in units of 640 pixels: 1 until the first
    // table was painted, 2 from then on.
    int sizeFactor() const { return m_sizeFactor.load(); }
    Ruler ruler() const;
    QVector<InfoHitArea> hitAreas() const;

    StreamingTexture &infoTexture() { return *m_infoTexture; }
    StreamingTexture &rulerTexture() { return *m_rulerTexture; }
    // ...
};
