/*
 * Renders both eyes of a head-mounted display into one side-by-side framebuffer and hands it out
 * as two eye textures. create() must run first: it sizes that eye target and sets each eye's
 * viewport and projection. Each frame, beginFrame() binds and clears the target to draw into,
 * updateEyes() sets each eye's matrix from the tracked pose, and endFrame() resolves any
 * multisampled picture into the high-res or eye target and passes a high-res one to the renderer.
 * eyeTextures() then gives both eyes the one texture, each with its half as viewport.
 */
#include "view/render/eyetargets.h"

#include "base/logging.h"
#include "view/render/layerrenderer.h"

#include <QGLFramebufferObject>
#include <QOpenGLFunctions_4_0_Core>

EyeTargets::EyeTargets(QOpenGLFunctions_4_0_Core *gl)
    : m_gl(gl)
{
}

EyeTargets::~EyeTargets() = default;

void EyeTargets::create(const Hmd &hmd)
{
    const QSize left = hmd.fovTextureSize(Hmd::Left, hmd.defaultEyeFov(Hmd::Left));
    const QSize right = hmd.fovTextureSize(Hmd::Right, hmd.defaultEyeFov(Hmd::Right));
    // The eyes sit side by side and the height comes from the left eye only: left 1182x1464 and
    // right 1182x1464 give a 2364x1464 target.
    const QSize size(left.width() + right.width(), left.height());
    m_eyeTarget = std::make_unique<QGLFramebufferObject>(size, QGLFramebufferObject::Depth);
    m_gl->glBindTexture(GL_TEXTURE_2D, m_eyeTarget->texture());
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
    qCDebug(lcView, "offscreen-framebuffer: %d x %d", size.width(), size.height());
    m_viewport[Hmd::Left] = QRect(QPoint(0, 0), left);
    // The right half starts where the left ends, at x = left.width().
    m_viewport[Hmd::Right] = QRect(QPoint(left.width(), 0), right);
    for (int eye = 0; eye < 2; ++eye)
        m_projection[size_t(eye)] = Hmd::projection(hmd.defaultEyeFov(Hmd::Eye(eye)));
}

void EyeTargets::updateProjections(const Hmd &hmd)
{
    // Replaces the default-field-of-view projections from create() with those for the field of
    // view the device reports, with near and far planes fixed at 0.05 and 10000.
    for (int eye = 0; eye < 2; ++eye)
        m_projection[size_t(eye)] = Hmd::projection(hmd.eyeRenderDesc(Hmd::Eye(eye)).fov, 0.05f, 10000.0f);
}

void EyeTargets::release()
{
    m_msTarget.reset();
    m_highResTarget.reset();
    m_eyeTarget.reset();
}

QSize EyeTargets::size() const
{
    return m_eyeTarget ? m_eyeTarget->size() : QSize();
}

QGLFramebufferObject *EyeTargets::beginFrame(bool highRes, int multisample, const QVector4D &clear)
{
    const QSize targetSize = size();
    // These extra targets are made once, at the size the eye target has then, and stay until
    // release().
    if (highRes && !m_highResTarget)
        m_highResTarget = std::make_unique<QGLFramebufferObject>(targetSize, QGLFramebufferObject::Depth);
    if (multisample > 0 && !m_msTarget) {
        QGLFramebufferObjectFormat format;
        format.setAttachment(QGLFramebufferObject::Depth);
        format.setSamples(multisample);
        m_msTarget = std::make_unique<QGLFramebufferObject>(targetSize, format);
        qCDebug(lcView, "ms: %d", m_msTarget->format().samples());
    }
    // Multisampling wins over high resolution; with both on, endFrame() resolves into the high-res
    // target first.
    QGLFramebufferObject *target = multisample > 0 ? m_msTarget.get()
        : highRes                                  ? m_highResTarget.get()
                                                   : m_eyeTarget.get();
    target->bind();
    m_gl->glClearColor(clear.x(), clear.y(), clear.z(), clear.w());
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    return target;
}

void EyeTargets::updateEyes(Hmd &hmd, bool tracking)
{
    for (Hmd::Eye eye : hmd.eyeRenderOrder()) {
        const Hmd::Pose pose = hmd.eyePose(eye);
        // Each eye's pose is still read without tracking; the matrices then keep their last
        // values.
        if (!tracking)
            continue;
        const QVector3D forward = pose.orientation.rotatedVector(QVector3D(0, 0, -1));
        const QVector3D up = pose.orientation.rotatedVector(QVector3D(0, 1, 0));
        QMatrix4x4 view;
        view.lookAt(pose.position, pose.position + forward, up);
        QMatrix4x4 matrix = m_projection[eye];
        matrix.translate(hmd.eyeRenderDesc(eye).viewAdjust);
        // Projection, then the eye's view offset, then the view, so the offset moves the eye in
        // view space.
        m_matrix[eye] = matrix * view;
        m_orientation[eye] = pose.orientation;
    }
}

void EyeTargets::endFrame(bool highRes, int multisample, LayerRenderer &renderer)
{
    m_gl->glDisable(GL_DEPTH_TEST);
    if (multisample > 0 && m_msTarget) {
        // Resolves into the target beginFrame() would have used without multisampling.
        QGLFramebufferObject *resolved = highRes ? m_highResTarget.get() : m_eyeTarget.get();
        const QRect all(QPoint(0, 0), size());
        QGLFramebufferObject::blitFramebuffer(
            resolved, all, m_msTarget.get(), all, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    if (highRes && m_highResTarget)
        renderer.highResPass(m_highResTarget.get(), m_eyeTarget.get());
}

std::array<Hmd::EyeTexture, 2> EyeTargets::eyeTextures() const
{
    std::array<Hmd::EyeTexture, 2> eyes;
    for (int eye = 0; eye < 2; ++eye) {
        // Both eyes share the one texture; only their viewports differ.
        eyes[size_t(eye)].texture = m_eyeTarget->texture();
        eyes[size_t(eye)].textureSize = size();
        eyes[size_t(eye)].viewport = m_viewport[size_t(eye)];
    }
    return eyes;
}
