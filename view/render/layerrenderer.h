#pragma once

#include "view/drawentry.h"
#include "view/layer.h"

#include <QMatrix4x4>
#include <QQuaternion>
#include <QSize>
#include <QVector4D>
#include <memory>
#include <vector>

class Description;
class QGLShaderProgram;
class GLMesh;
class QGLFramebufferObject;
class QOpenGLFunctions_4_0_Core;
class ScreenQuad;
class ShaderPrograms;

// Draws draw entries into eye images: picks the layer and eye rectangle for
// an eye, chooses the projection path (panoramic look-up, sphere or cylinder
// mesh, flat screen) and sets its uniforms, and runs the chroma-key pre-pass,
// the difference preview and the high-resolution pass. Holds the sphere and
// cylinder meshes and the two preview targets.
//
// GUI thread, with the view's OpenGL context current for every call,
// including releaseGL() (call before the context goes away).
class LayerRenderer {
public:
    // What the view knows about the frame being drawn; set before drawing.
    struct FrameState {
        int renderMode = 0; // LayerProjection::RenderMode
        int stereoPreview = 0; // LayerProjection::StereoPreview
        QSize viewSize; // the window's size (or the test target's)
        bool hasScene = false;
        float leftTan = 1.0f; // left tangent of the headset's default left-eye field of view
        int currentEntry = -1; // entry that holds the selected layer
        int selectedLayer = 0;
        bool anySolo = false;
        bool showHud = false;
        // Framebuffer to return to when no render target is bound (the
        // window's is 0).
        unsigned windowFramebuffer = 0;
    };

    LayerRenderer(
        QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad, GLenum textureTarget);
    ~LayerRenderer();
    LayerRenderer(const LayerRenderer &) = delete;
    LayerRenderer &operator=(const LayerRenderer &) = delete;

    void setTextureTarget(GLenum target) { m_target = target; }
    GLenum textureTarget() const { return m_target; }
    void setFrameState(const FrameState &state) { m_frame = state; }
    const FrameState &frameState() const { return m_frame; }

    // Draws one entry for one eye (0 left, 1 right). `eyeMatrix` is the eye's
    // projection x view (or the window's projection), `bound` the render
    // target currently bound (null for the window), `eyeOrientation` the
    // eye's orientation (identity in the window modes). Layers' frameTexture
    // must have been set for this frame. Returns false, having drawn nothing
    // of the entry, when a set's mapping type is unknown outside the raw
    // window mode: the caller must not go on with the frame.
    bool drawLayer(const QMatrix4x4 &eyeMatrix, std::vector<Layer> &layers, const DrawEntry &entry,
        int entryIndex, int eye, QGLFramebufferObject *bound, const QQuaternion &eyeOrientation);

    // Keys the layer's newest picture (texture `texture`, size from
    // `geometrySet`) with the chroma parameters of `set` into the layer's
    // chromaTarget, which is (re)created at the picture's size. Leaves the
    // window's framebuffer bound and the viewport changed.
    void chromaKey(Layer &layer, const Description &set, const Description &geometrySet);

    // Draws the layer's YUV picture (size from `geometrySet`) in RGB into
    // the layer's rgbTarget, (re)created at the picture's size. Leaves the
    // window's framebuffer bound and the viewport changed.
    void convertToRgb(Layer &layer, const Description &geometrySet);

    // Draws `source`'s texture as luminance in green over the whole of
    // `eyeTarget`, which is left bound.
    void highResPass(QGLFramebufferObject *source, QGLFramebufferObject *eyeTarget);

    // Deletes meshes and preview targets.
    void releaseGL();

    // Half angle of the calibration window's view from the last draw there.
    float calibHalfFov() const { return m_calibHalfFov; }
    // How many meshes were generated so far (diagnostics).
    int meshBuilds() const { return m_meshBuilds; }

private:
    // One eye's picture of an entry, resolved.
    struct Side {
        bool left = true;
        int layer = 0;
        Layer *record = nullptr;
        Description *set = nullptr; // parameters
        QRect rect; // eye rectangle in the picture
        int pictureWidth = 0;
        int pictureHeight = 0;
        GLuint texture = 0;
        // The texture holds a YUV picture (the layer's own, not keyed).
        bool yuv = false;
        float alpha = 1.0f;
        QQuaternion orientation;
    };

    // Binds program p, its YUV variant for a YUV picture of `layer` (with
    // its uniforms set) when `yuv`.
    QGLShaderProgram *bindProgram(int p, const Layer &layer, bool yuv) const;

    Side resolveSide(std::vector<Layer> &layers, const DrawEntry &entry, bool left) const;
    // False for an unknown mapping type (nothing drawn).
    bool drawSide(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, int entryIndex,
        bool previewPass, const QQuaternion &eyeOrientation);
    void drawPanorama(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, int entryIndex,
        bool previewPass, const QQuaternion &eyeOrientation);
    void drawMesh(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, bool previewPass);
    void drawFlat(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, bool previewPass);
    bool drawDifference(const QMatrix4x4 &eyeMatrix, std::vector<Layer> &layers, const DrawEntry &entry,
        int entryIndex, QGLFramebufferObject *bound, const QQuaternion &eyeOrientation);
    void drawGimbalBars(const QMatrix4x4 &eyeMatrix, const Side &side);
    void ensurePreviewTargets(QSize size);
    // Draws the layer's picture (of `size`) through `program` (bound, its
    // own uniforms set) over the whole of `target`, (re)created at that
    // size. Leaves the window's framebuffer bound and the viewport changed.
    void drawPictureInto(std::unique_ptr<QGLFramebufferObject> &target, QSize size, const Layer &layer,
        QGLShaderProgram *program);
    QVector4D eyeRect(const Side &side) const;

    QOpenGLFunctions_4_0_Core *m_gl;
    ShaderPrograms &m_programs;
    ScreenQuad &m_quad;
    GLenum m_target;
    FrameState m_frame;
    std::unique_ptr<GLMesh> m_sphere;
    std::unique_ptr<GLMesh> m_cylinder;
    std::unique_ptr<QGLFramebufferObject> m_preview[2];
    float m_calibHalfFov = 0.0f;
    int m_meshBuilds = 0;
};
