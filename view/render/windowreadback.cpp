/*
 * Keeps one pixel pack buffer that start() fills from the window's back buffer and take() maps for
 * reading. m_pending links the two, so each start() is consumed by at most one take(). The buffer
 * is reallocated only when the byte count changes and is kept until release().
 */
#include "view/render/windowreadback.h"

#include <QOpenGLFunctions_4_0_Core>

WindowReadback::WindowReadback(QOpenGLFunctions_4_0_Core *gl)
    : m_gl(gl)
{
}

WindowReadback::~WindowReadback() = default;

void WindowReadback::start(QSize size)
{
    // Cleared first, so an empty size leaves nothing pending, and an earlier untaken read is
    // dropped.
    m_pending = false;
    if (size.isEmpty())
        return;
    // Four bytes per pixel, computed in qsizetype; e.g. 1920 x 1080 needs 8,294,400 bytes.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    if (!m_buffer)
        m_gl->glGenBuffers(1, &m_buffer);
    m_gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer);
    if (bytes != m_capacity) {
        m_gl->glBufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        m_capacity = bytes;
    }
    // The frame may have left an offscreen target bound for reading.
    GLint readFramebuffer = 0;
    m_gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    m_gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    m_gl->glReadBuffer(GL_BACK);
    m_gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // With a pack buffer bound, the last argument is an offset into it, so the call queues the
    // copy rather than returning pixels.
    m_gl->glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    m_gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
    m_gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    m_size = size;
    m_pending = true;
}

bool WindowReadback::take(const std::function<void(const unsigned char *, QSize)> &use)
{
    if (!m_pending)
        return false;
    // Cleared before mapping, so a failed map drops the picture instead of retrying it.
    m_pending = false;
    m_gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer);
    const qsizetype bytes = qsizetype(m_size.width()) * m_size.height() * 4;
    const void *pixels = m_gl->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    if (pixels) {
        use(static_cast<const unsigned char *>(pixels), m_size);
        m_gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    m_gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return pixels != nullptr;
}

void WindowReadback::release()
{
    if (m_buffer)
        m_gl->glDeleteBuffers(1, &m_buffer);
    m_buffer = 0;
    m_capacity = 0;
    m_pending = false;
}
