#pragma once

#include "base/workerthread.h"
#include "view/info/infoscreencontent.h"
#include "view/info/infoscreenpainter.h"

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
// context is ready; the worker loops every kPeriodMs (a WorkerThread pause,
// which stop() wakes at once) while the atomic running flag is set; stop()
// (or the destructor) clears it and joins the worker, which then has at most
// one paint and one bounded acquire() (StreamingTexture::kReallocationWaitMs)
// left. The thread emits nothing. The pictures are the worker's until copied
// into the textures' pixel buffers; the textures belong to this object.
//
// Each cycle paints the message while the content shows one, else the
// table, and copies it into infoTexture(); in the "calib" mode it also paints
// the ruler into rulerTexture(), but only when its degrees or width changed
// or the last ruler did not reach its texture. A picture whose acquire()
// yields no buffer (the GUI thread has not re-allocated the texture for a new
// size in time) is dropped and painted again in the next cycle. When the
// content has not changed since the last paint and that picture reached its
// texture, the cycle paints nothing: most of the time nothing on the screen
// moves, and the painting is the whole cost of this thread.
//
// width(), height(), sizeFactor() and hitAreas() describe the newest picture
// that reached infoTexture(): they are published together with it.
//
// Threads: setContent(), hitAreas(), ruler() and the size getters from any
// thread; the textures' update() only on the GUI thread.
//
// Locks: the content mutex, the hit mutex and the ruler mutex are each taken
// alone and never while waiting for anything; a texture's mutex (through
// acquire()) is held while none of them is.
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

    // Cycles that painted the info picture so far (for tests and the
    // benchmark: a cycle with nothing new paints nothing).
    int paints() const { return m_paints.load(); }

protected:
    void work() override;

private:
    // One cycle of the loop (worker thread).
    void cycle();
    void updateRuler(const InfoScreenContent &content);

    // --- fixed at construction
    std::unique_ptr<StreamingTexture> m_infoTexture;
    std::unique_ptr<StreamingTexture> m_rulerTexture;

    std::atomic<bool> m_running { true };
    std::atomic<int> m_width { InfoScreenPainter::kHalfWidth };
    std::atomic<int> m_height { InfoScreenPainter::kMessageHeight };
    std::atomic<int> m_sizeFactor { 1 };
    std::atomic<int> m_paints { 0 };

    // --- guarded by m_contentMutex (written by setContent(), any thread)
    mutable std::mutex m_contentMutex;
    InfoScreenContent m_content;
    // Counts the changes of m_content.
    quint64 m_contentVersion = 1;

    // --- guarded by m_hitMutex
    mutable std::mutex m_hitMutex;
    QVector<InfoHitArea> m_hitAreas;

    // --- guarded by m_rulerMutex
    mutable std::mutex m_rulerMutex;
    Ruler m_ruler;

    // --- worker thread only
    InfoScreenPainter m_painter;
    quint64 m_paintedVersion = 0; // the content version of the last upload
    bool m_rulerUploaded = false;
};
