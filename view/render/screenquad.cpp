/*
 * Creates, draws and frees the one quad. create() makes a vertex array and a buffer once. draw()
 * refills the buffer with positions and texture coordinates and draws a four-vertex strip.
 * release() deletes both names and zeroes them, so a later create() starts afresh.
 */
#include "view/render/screenquad.h"

#include <QOpenGLFunctions_4_0_Core>

ScreenQuad::ScreenQuad(QOpenGLFunctions_4_0_Core *gl)
    : m_gl(gl)
{
}

void ScreenQuad::create()
{
    // m_buffer doubles as the created flag, so a second create() makes no new names.
    if (m_buffer)
        return;
    m_gl->glGenVertexArrays(1, &m_vertexArray);
    m_gl->glGenBuffers(1, &m_buffer);
}

void ScreenQuad::release()
{
    if (m_buffer)
        m_gl->glDeleteBuffers(1, &m_buffer);
    if (m_vertexArray)
        m_gl->glDeleteVertexArrays(1, &m_vertexArray);
    // Zeroed after deletion so that isCreated() turns false and deleting twice is avoided.
    m_buffer = 0;
    m_vertexArray = 0;
}

void ScreenQuad::draw(float texBottom, float texTop)
{
    // 4 positions (x, y, z, w), then 4 texture coordinates: 96 bytes, sent
    // again for every draw because strips change the texture coordinates.
    const GLfloat data[24] = {
        -1,
        -1,
        0,
        1, //
        1,
        -1,
        0,
        1, //
        -1,
        1,
        0,
        1, //
        1,
        1,
        0,
        1, //
        0,
        texBottom,
        1,
        texBottom,
        0,
        texTop,
        1,
        texTop,
    };
    m_gl->glBindVertexArray(m_vertexArray);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
    m_gl->glBufferData(GL_ARRAY_BUFFER, sizeof(data), data, GL_STREAM_DRAW);
    m_gl->glEnableVertexAttribArray(0);
    m_gl->glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    m_gl->glEnableVertexAttribArray(1);
    // Attribute 1 starts after the 16 position floats (64 bytes), two floats per vertex; e.g.
    // draw(0.25f, 0.5f) maps the lower edge to texture y 0.25 and the upper edge to 0.5.
    m_gl->glVertexAttribPointer(
        1, 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void *>(16 * sizeof(GLfloat)));
    m_gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Unbinding both leaves no vertex array or array buffer bound for the next draw.
    m_gl->glBindVertexArray(0);
    m_gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}
