#pragma once

#include "view/hmd/hmd.h"

#include <QMatrix4x4>
#include <QQuaternion>
#include <QRect>
#include <QSize>
#include <array>
#include <memory>

class LayerRenderer;
class QGLFramebufferObject;
class QOpenGLFunctions_4_0_Core;

// The render targets and eye matrices of the headset frame: both eyes share
// one target (left eye at x 0), optionally drawn through a multisampled
// target and, in the high-resolution mode, through a second target whose
// luminance is copied into the eye target at the end.
//
// GUI thread, with the view's context current for every call, including
// release() (call before the context goes away).
class EyeTargets {
public:
    explicit EyeTargets(QOpenGLFunctions_4_0_Core *gl);
    ~EyeTargets();
    EyeTargets(const EyeTargets &) = delete;
    EyeTargets &operator=(const EyeTargets &) = delete;

    // Creates the eye target at the headset's recommended size for its
    // default fields of view, and the eyes' default projections.
    void create(const Hmd &hmd);
    bool isCreated() const { return bool(m_eyeTarget); }
    // New projections after the headset's rendering was configured.
    void updateProjections(const Hmd &hmd);
    void release();

    // Binds and clears (with `clear`, colour and depth) the target the
    // layers are drawn into this frame, creating the multisample target
    // (`multisample` samples, 0 = none) and the high-resolution target on
    // first use. Returns it.
    QGLFramebufferObject *beginFrame(bool highRes, int multisample, const QVector4D &clear);
    // Reads both eye poses; with `tracking` the eye matrices and orientations
    // follow them, else the previous ones stay.
    void updateEyes(Hmd &hmd, bool tracking);
    // Resolves the multisample target and runs the high-resolution pass, so
    // that the eye target holds the eye images. Leaves depth testing off and
    // an unspecified framebuffer bound.
    void endFrame(bool highRes, int multisample, LayerRenderer &renderer);
    // The eye images for the headset's lens pass.
    std::array<Hmd::EyeTexture, 2> eyeTextures() const;

    QSize size() const;
    QRect viewport(int eye) const { return m_viewport[size_t(eye)]; }
    QMatrix4x4 projection(int eye) const { return m_projection[size_t(eye)]; }
    const QMatrix4x4 &matrix(int eye) const { return m_matrix[size_t(eye)]; }
    const QQuaternion &orientation(int eye) const { return m_orientation[size_t(eye)]; }
    QGLFramebufferObject *eyeTarget() const { return m_eyeTarget.get(); }

private:
    QOpenGLFunctions_4_0_Core *m_gl;
    std::unique_ptr<QGLFramebufferObject> m_eyeTarget;
    std::unique_ptr<QGLFramebufferObject> m_highResTarget;
    std::unique_ptr<QGLFramebufferObject> m_msTarget;
    std::array<QRect, 2> m_viewport;
    std::array<QMatrix4x4, 2> m_projection;
    std::array<QMatrix4x4, 2> m_matrix;
    std::array<QQuaternion, 2> m_orientation;
};
