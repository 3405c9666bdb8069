#pragma once

#include <QSize>
#include <functional>
#include <qopengl.h>

class QOpenGLFunctions_4_0_Core;

// Reads the window's picture without waiting for it: start() asks OpenGL to
// copy the back buffer into a pixel buffer and returns at once; take(), a
// frame later, maps that buffer (by then the copy is done) and hands the
// pixels over. So reading the picture does not stall the frame loop until
// the picture is drawn.
//
// GUI thread, with the view's context current for every call, including
// release() (before the context goes away).
class WindowReadback {
public:
    explicit WindowReadback(QOpenGLFunctions_4_0_Core *gl);
    ~WindowReadback();
    WindowReadback(const WindowReadback &) = delete;
    WindowReadback &operator=(const WindowReadback &) = delete;

    // Starts reading the window's back buffer (its lower left `size`), BGRA
    // bytes, bottom row first. A picture started before and not taken is
    // dropped.
    void start(QSize size);
    // Whether a picture was started and not taken yet.
    bool pending() const { return m_pending; }
    // Hands the started picture to `use` (its pixels are valid only during
    // the call) and frees the buffer for the next start(). False, without
    // calling `use`, when nothing is pending or the buffer cannot be mapped.
    bool take(const std::function<void(const unsigned char *pixels, QSize size)> &use);
    // Deletes the pixel buffer.
    void release();

private:
    QOpenGLFunctions_4_0_Core *m_gl;
    GLuint m_buffer = 0;
    qsizetype m_capacity = 0; // bytes allocated in m_buffer
    QSize m_size; // of the pending picture
    bool m_pending = false;
};
