#pragma once

// An OpenGL 4.0 core context current on an offscreen surface, for tests of
// the view's textures that need no window.

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QSurfaceFormat>
#include <memory>

class OffscreenGL {
public:
    // Creates the context and makes it current; false when that fails or
    // the context is not OpenGL 4.
    bool create()
    {
        QSurfaceFormat format;
        format.setVersion(4, 0);
        format.setProfile(QSurfaceFormat::CoreProfile);
        m_context = std::make_unique<QOpenGLContext>();
        m_context->setFormat(format);
        if (!m_context->create())
            return false;
        m_surface = std::make_unique<QOffscreenSurface>();
        m_surface->setFormat(m_context->format());
        m_surface->create();
        if (!m_context->makeCurrent(m_surface.get()) || m_context->format().majorVersion() != 4)
            return false;
        m_gl = m_context->versionFunctions<QOpenGLFunctions_4_0_Core>();
        return m_gl && m_gl->initializeOpenGLFunctions();
    }
    ~OffscreenGL()
    {
        if (m_context)
            m_context->doneCurrent();
    }

    QOpenGLFunctions_4_0_Core *functions() const { return m_gl; }

private:
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    QOpenGLFunctions_4_0_Core *m_gl = nullptr;
};
