/*
 * Draws each input's status texture as a quad with the Basic program at a fixed transparency. Each
 * texture's frame lock is taken, update() uploads any new picture, and a matrix is built. That
 * matrix either fans the panel around the x axis ahead of the eye or stacks it down the window.
 * Textures without a picture are skipped and advance neither the fan nor the stack.
 */
#include "view/render/statuspictures.h"

#include "view/render/layerprojection.h"
#include "view/render/screenquad.h"
#include "view/render/shaderprograms.h"
#include "view/streamingtexture.h"

#include <QGLShaderProgram>
#include <QOpenGLFunctions_4_0_Core>

StatusPictures::StatusPictures(QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad)
    : m_gl(gl)
    , m_programs(programs)
    , m_quad(quad)
{
}

void StatusPictures::draw(const std::vector<StreamingTexture *> &textures, bool headset,
    const QMatrix4x4 &eyeMatrix, QSize viewSize)
{
    // An empty view size would divide by zero in the window scale below.
    if (textures.empty() || viewSize.isEmpty())
        return;
    QGLShaderProgram *program = m_programs[ShaderPrograms::Basic];
    program->bind();
    program->setUniformValue("alpha", kAlpha);
    m_gl->glEnable(GL_BLEND);
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    m_gl->glDisable(GL_DEPTH_TEST);
    m_gl->glActiveTexture(GL_TEXTURE0);

    int shown = 0;
    float y = 0.0f;
    for (StreamingTexture *texture : textures) {
        // Held while the picture is drawn; the next texture's lock is taken
        // only after this one is let go.
        const StreamingTexture::FrameLock frame(texture);
        const GLuint name = texture->update(frame);
        const QSize size = texture->allocatedSize();
        if (!name || size.isEmpty())
            continue;
        QMatrix4x4 matrix;
        if (headset) {
            matrix = eyeMatrix;
            matrix.rotate(kHeadsetStepDegrees * shown, 1, 0, 0);
            matrix.translate(0, 0, -kHeadsetDistance);
            // The negative y scale keeps the picture's top row up; width stays 1, height follows
            // the aspect, e.g. a 400 x 100 picture scales to 1 by -0.25.
            matrix.scale(1, -float(size.height()) / size.width());
        } else {
            matrix.translate(0, y);
            matrix.scale(float(size.width()) / viewSize.width(), -float(size.height()) / viewSize.height());
            // The next picture starts below this one's full height in clip space plus a 0.05 gap;
            // e.g. 100 rows in a 1000-row view move y down by 0.25.
            y -= 2.0f * size.height() / viewSize.height() + 0.05f;
        }
        program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
        program->setUniformValue("eyeRect",
            LayerProjection::eyeRectUniform(LayerProjection::wholePicture(size.width(), size.height()),
                size.width(), size.height(), texture->target() == GL_TEXTURE_RECTANGLE));
        m_gl->glBindTexture(texture->target(), name);
        m_quad.draw();
        m_gl->glBindTexture(texture->target(), 0);
        ++shown;
    }
    m_gl->glDisable(GL_BLEND);
}
