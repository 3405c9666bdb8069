#pragma once

#include <qopengl.h>

class QOpenGLFunctions_4_0_Core;

// The one full-screen quad every picture of the view is drawn with: corners
// (-1, -1) to (1, 1) at attribute 0 (x, y, 0, 1) and texture coordinates
// (0, 0) to (1, 1) at attribute 1, drawn as a triangle strip. Programs and
// matrices place and bend it.
//
// GUI thread, with the view's context current for every call, including
// release() (call it before the context goes away; the destructor does not
// touch OpenGL).
class ScreenQuad {
public:
    explicit ScreenQuad(QOpenGLFunctions_4_0_Core *gl);
    ScreenQuad(const ScreenQuad &) = delete;
    ScreenQuad &operator=(const ScreenQuad &) = delete;

    // Creates the buffer and the vertex array.
    void create();
    void release();
    bool isCreated() const { return m_buffer != 0; }

    // Draws the quad with whatever program, uniforms and textures are bound.
    // The texture y coordinate runs from `texBottom` at the lower edge to
    // `texTop` at the upper edge (a strip of a picture: positions unchanged).
    void draw(float texBottom = 0.0f, float texTop = 1.0f);

private:
    QOpenGLFunctions_4_0_Core *m_gl;
    GLuint m_buffer = 0;
    GLuint m_vertexArray = 0;
};
