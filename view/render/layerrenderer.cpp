/*
 * Draws one layer's picture for an eye or for the flat window, and makes each layer's derived
 * textures. drawLayer handles solo and mute and picks the stereo side. resolveSide gathers the
 * picture, its parameter set, its orientation and its texture into a Side. drawSide then routes by
 * render mode and mapping type to drawPanorama, drawMesh or drawFlat, which set uniforms from
 * LayerProjection and draw the shared quad or a cached mesh. chromaKey and convertToRgb render a
 * picture into per-layer RGBA targets through drawPictureInto. Everything reads m_frame, which
 * must be set before a frame's draws.
 */
#include "view/render/layerrenderer.h"

#include "params/description.h"
#include "scene/glmesh.h"
#include "scene/meshgenerators.h"
#include "videoinput/videoinput.h"
#include "view/render/layerprojection.h"
#include "view/render/screenquad.h"
#include "view/render/shaderprograms.h"
#include "view/render/yuvtorgb.h"
#include "view/streamingtexture.h"

#include <QGLFramebufferObject>
#include <QGLShaderProgram>
#include <QOpenGLFunctions_4_0_Core>
#include <cmath>

using namespace LayerProjection;

namespace {

// The gimbal camera's picture carries status bars along its top and bottom
// edges, this high relative to its width.
constexpr float kBarTop = 0.042f;
constexpr float kBarBottom = 0.0355f;

// The parameters the projection reads every frame, named once.
namespace Key {
const QString alpha = QStringLiteral("alpha");
const QString centerx = QStringLiteral("centerx");
const QString centery = QStringLiteral("centery");
const QString chromakey_despill = QStringLiteral("chromakey_despill");
const QString chromakey_hue = QStringLiteral("chromakey_hue");
const QString chromakey_smoothing_color = QStringLiteral("chromakey_smoothing_color");
const QString chromakey_smoothing_sat = QStringLiteral("chromakey_smoothing_sat");
const QString chromakey_thres_color = QStringLiteral("chromakey_thres_color");
const QString chromakey_thres_sat = QStringLiteral("chromakey_thres_sat");
const QString clippingfeather = QStringLiteral("clippingfeather");
const QString clippingradius = QStringLiteral("clippingradius");
const QString convergence = QStringLiteral("convergence");
const QString cylindriclat = QStringLiteral("cylindriclat");
const QString equirectlat = QStringLiteral("equirectlat");
const QString equirectlong = QStringLiteral("equirectlong");
const QString hequir = QStringLiteral("hequir");
const QString hstereor = QStringLiteral("hstereor");
const QString screendist = QStringLiteral("screendist");
const QString stereoyrepair = QStringLiteral("stereoyrepair");
const QString yoffset = QStringLiteral("yoffset");
} // namespace Key

// Leaves no texture bound on `target` for the active unit when it returns.
void setLinearClamp(QOpenGLFunctions_4_0_Core *gl, GLenum target, GLuint texture)
{
    gl->glBindTexture(target, texture);
    gl->glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glBindTexture(target, 0);
}

} // namespace

// Whether textureTarget is GL_TEXTURE_RECTANGLE decides whether every eye rectangle is passed in
// pixels or in fractions.
LayerRenderer::LayerRenderer(
    QOpenGLFunctions_4_0_Core *gl, ShaderPrograms &programs, ScreenQuad &quad, GLenum textureTarget)
    : m_gl(gl)
    , m_programs(programs)
    , m_quad(quad)
    , m_target(textureTarget)
{
}

LayerRenderer::~LayerRenderer() = default;

// Drops only the cached meshes and the preview targets; the layers own their chroma and RGB
// targets. The context must be current.
void LayerRenderer::releaseGL()
{
    m_sphere.reset();
    m_cylinder.reset();
    m_preview[0].reset();
    m_preview[1].reset();
}

QVector4D LayerRenderer::eyeRect(const Side &side) const
{
    return eyeRectUniform(side.rect, side.pictureWidth, side.pictureHeight, m_target == GL_TEXTURE_RECTANGLE);
}

LayerRenderer::Side LayerRenderer::resolveSide(
    std::vector<Layer> &layers, const DrawEntry &entry, bool left) const
{
    Side side;
    side.left = left;
    const bool raw = m_frame.renderMode == Raw;
    // Raw mode shows the selected layer and its whole picture, whatever the entry says.
    side.layer = raw ? m_frame.selectedLayer : entry.layer(left);
    // A layer index out of range, or a layer without input, gives a Side with no record, which
    // callers skip as nothing to draw.
    if (side.layer < 0 || side.layer >= int(layers.size()) || !layers[side.layer].input)
        return side;
    Layer &shown = layers[side.layer];
    Description *own = shown.input->description();
    side.set = own;
    // On a synced entry, both sides take their parameters from the left layer's set, while width,
    // height and eye rectangles stay the shown layer's own.
    if (!raw && entry.sync && layers[entry.leftLayer].input)
        side.set = layers[entry.leftLayer].input->description();

    const Description::Geometry g = own->geometry();
    side.pictureWidth = g.width;
    side.pictureHeight = g.height;
    side.rect = raw ? wholePicture(g.width, g.height)
                    : (entry.rect(left) == DrawEntry::EyeRect::Left ? g.leftEyeRect : g.rightEyeRect);
    if (side.rect.isNull())
        side.rect = wholePicture(g.width, g.height);

    side.orientation = shown.orientation.frameOrientation();
    // When a synced entry's right layer is in Fixed mode, both sides follow the left layer's
    // orientation.
    if (entry.sync && entry.rightLayer < int(layers.size())
        && layers[entry.rightLayer].camMode() == LayerOrientation::Fixed)
        side.orientation = layers[entry.leftLayer].orientation.frameOrientation();

    side.texture = shown.frameTexture;
    side.yuv = shown.holdsYuv();
    if (side.layer == 0) {
        // The rearmost layer is the background: always opaque, never keyed.
        side.alpha = 1.0f;
    } else {
        // The absolute value is used because chromaKey treats a negative alpha as the invert flag.
        side.alpha = std::abs(side.set->param(Key::alpha));
        // The keyed texture is used only once chromaTarget exists, so the picture is drawn unkeyed
        // until the first key pass.
        if (side.set->alphaType() == 1 && shown.chromaTarget) {
            side.texture = shown.chromaTarget->texture();
            side.yuv = false; // keyed into RGBA
        }
    }
    side.record = &shown;
    return side;
}

QGLShaderProgram *LayerRenderer::bindProgram(int p, const Layer &layer, bool yuv) const
{
    QGLShaderProgram *program = m_programs.program(ShaderPrograms::Program(p), yuv);
    program->bind();
    // The YUV uniforms are set only when the layer has a streaming texture to describe its planes
    // and samples.
    if (yuv && layer.texture) {
        const StreamingTexture::Yuv picture = layer.texture->yuv();
        program->setUniformValue("yuvToRgb", YuvToRgb::matrix(picture, layer.texture->samples()));
        program->setUniformValue("lumaSize", QSizeF(picture.size));
    }
    return program;
}

bool LayerRenderer::drawLayer(const QMatrix4x4 &eyeMatrix, std::vector<Layer> &layers, const DrawEntry &entry,
    int entryIndex, int eye, QGLFramebufferObject *bound, const QQuaternion &eyeOrientation)
{
    const bool raw = m_frame.renderMode == Raw;
    const bool rift = m_frame.renderMode == Rift;
    const int preview = m_frame.stereoPreview;
    const bool stereo = !raw && entry.stereo;
    const bool difference = stereo && preview == PreviewDifference && entryIndex == m_frame.currentEntry;
    // In the headset, muted entries are skipped, and so are Normal entries while any entry is
    // solo. Skipping returns true because nothing failed.
    if (rift) {
        if (entry.soloMute == DrawEntry::Mute)
            return true;
        if (m_frame.anySolo && entry.soloMute == DrawEntry::Normal)
            return true;
    }
    if (difference) {
        // For the headset, the preview targets are half the bound target's width, one eye's part
        // of the shared target; in the window they match the view size.
        ensurePreviewTargets(bound ? QSize(bound->width() / 2, bound->height()) : m_frame.viewSize);
        if (bound)
            bound->bind();
        else
            m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_frame.windowFramebuffer);
    }
    // PreviewLeft always takes the left side. PreviewRight takes the right side of stereo entries.
    // With the preview off, only eye 1 of a stereo entry takes the right side. For example, eye 1
    // with PreviewOff on a stereo entry draws the right side.
    const bool useLeft = !((eye == 1 || preview == PreviewRight) && preview != PreviewLeft && stereo);
    const Side side = resolveSide(layers, entry, useLeft);
    if (!side.record)
        return true;

    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glEnable(GL_BLEND);
    m_gl->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The picture is drawn with ordinary alpha blending. A failure turns blending off and returns
    // false, which ends the frame.
    const bool drawn = difference
        ? drawDifference(eyeMatrix, layers, entry, entryIndex, bound, eyeOrientation)
        : drawSide(eyeMatrix, side, stereo, entryIndex, false, eyeOrientation);
    if (!drawn) {
        m_gl->glDisable(GL_BLEND);
        return false;
    }

    m_gl->glDisable(GL_DEPTH_TEST);
    // After the picture, the bars blend with GL_ONE as the source factor. They appear only with
    // the HUD on, in the headset, for entry 0, and while that layer's gimbal is active.
    m_gl->glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    if (m_frame.showHud && rift && entryIndex == 0 && side.record->orientation.gimbalActive())
        drawGimbalBars(eyeMatrix, side);
    m_gl->glDisable(GL_BLEND);
    m_gl->glBindTexture(m_target, 0);
    return true;
}

bool LayerRenderer::drawSide(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, int entryIndex,
    bool previewPass, const QQuaternion &eyeOrientation)
{
    const int type = side.set->type();
    const int mode = m_frame.renderMode;
    // The flat window shows every picture flat, whatever its type.
    if (mode != Raw && (type < Description::Rect || type > Description::Cyl))
        return false;
    m_gl->glBindTexture(m_target, side.texture);
    // Calibration sends every non-Rect type to the panorama shader; the headset sends only Equid
    // and Stereog. Equir and Cyl become meshes in the headset, and everything else, including
    // every type in Raw mode, is drawn flat.
    if ((mode == Calib && type != Description::Rect)
        || (mode == Rift && (type == Description::Equid || type == Description::Stereog)))
        drawPanorama(eyeMatrix, side, stereo, entryIndex, previewPass, eyeOrientation);
    else if (mode == Rift && (type == Description::Equir || type == Description::Cyl))
        drawMesh(eyeMatrix, side, stereo, previewPass);
    else
        drawFlat(eyeMatrix, side, stereo, previewPass);
    return true;
}

void LayerRenderer::drawPanorama(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, int entryIndex,
    bool previewPass, const QQuaternion &eyeOrientation)
{
    const Description &set = *side.set;
    const int type = set.type();
    const bool rift = m_frame.renderMode == Rift;
    // Depth testing is used only in the headset with a scene, outside a preview pass, and for
    // entries other than entry 0.
    if (m_frame.hasScene && rift && !previewPass && entryIndex != 0)
        m_gl->glEnable(GL_DEPTH_TEST);
    else
        m_gl->glDisable(GL_DEPTH_TEST);

    // Indexed directly by the mapping type value; drawSide only lets types from Rect to Cyl reach
    // here.
    static const ShaderPrograms::Program kPrograms[] = { ShaderPrograms::Basic, ShaderPrograms::Equidistant,
        ShaderPrograms::Stereographic, ShaderPrograms::Equirectangular, ShaderPrograms::Cylindrical };
    QGLShaderProgram *program = bindProgram(kPrograms[type], *side.record, side.yuv);

    const float eyeAspect = set.eyeAspect();
    float yOffsetPost = 0.0f;
    if (type == Description::Equid || type == Description::Stereog) {
        const float hEquiR = set.param(type == Description::Equid ? Key::hequir : Key::hstereor);
        const bool bars = side.record->orientation.gimbalActive();
        program->setUniformValue("aspectTex", eyeAspect);
        program->setUniformValue("hEquiR", hEquiR);
        // With the gimbal active, the bars are cut away top and bottom. At eyeAspect 0.5625,
        // barTop is about 0.0236 and barBottom about 0.980.
        program->setUniformValue("barTop", bars ? eyeAspect * kBarTop : 0.0f);
        program->setUniformValue("barBottom", bars ? 1.0f - eyeAspect * kBarBottom : 1.0f);
        program->setUniformValue("xOffsetPost", set.param(Key::centerx) * 0.5f);
        yOffsetPost = set.param(Key::centery) * 0.5f;
        if (type == Description::Equid) {
            program->setUniformValue("clipr", clipRadius(set.param(Key::clippingradius), hEquiR));
            program->setUniformValue("clipf", set.param(Key::clippingfeather));
        }
    } else if (type == Description::Equir) {
        program->setUniformValue("maxLat", set.param(Key::equirectlat));
        program->setUniformValue("maxLong", set.param(Key::equirectlong));
    } else {
        const float angle = set.param(Key::cylindriclat);
        program->setUniformValue("maxLat", angle);
        // zMax is the cylinder's angle divided by eyeAspect, then halved.
        program->setUniformValue("zMax", angle / eyeAspect * 0.5f);
    }
    const QMatrix3x3 rotation = panoramaRotation(type, stereo, side.left, set.param(Key::convergence),
        set.param(Key::stereoyrepair), side.orientation, eyeOrientation, &yOffsetPost);
    if (type != Description::Equir)
        program->setUniformValue("yOffsetPost", yOffsetPost);
    program->setUniformValue("rotMat", rotation);
    program->setUniformValue("eyeRect", eyeRect(side));
    program->setUniformValue("alpha", side.alpha);

    // The headset keeps the frame's leftTan. Calibration replaces it with the tangent from
    // panoramaCalibQuad and records the half angle in m_calibHalfFov.
    float tanLeft = m_frame.leftTan;
    QMatrix4x4 matrix;
    if (rift) {
        matrix = panoramaRiftQuad(eyeMatrix, eyeOrientation, tanLeft);
    } else {
        const QSize view = m_frame.viewSize;
        const float aspect = view.height() > 0 ? float(view.width()) / view.height() : 1.0f;
        matrix = panoramaCalibQuad(aspect, set.horizontalFov(), &tanLeft, &m_calibHalfFov);
    }
    program->setUniformValue("tanLeft", tanLeft);
    program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
    m_quad.draw();
}

void LayerRenderer::drawMesh(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, bool previewPass)
{
    const Description &set = *side.set;
    const int type = set.type();
    const bool sphere = type == Description::Equir;
    const QVector<float> key = sphere
        ? sphereSectionKey(set.param(Key::equirectlong), set.param(Key::equirectlat))
        : cylinderSectionKey(set.param(Key::cylindriclat), set.eyeAspect());
    std::unique_ptr<GLMesh> &mesh = sphere ? m_sphere : m_cylinder;
    // Spheres and cylinders are cached separately. Each is rebuilt only when its section key
    // changes, and m_meshBuilds counts the rebuilds.
    if (!mesh || mesh->differsFrom(key)) {
        mesh.reset();
        mesh.reset(sphere ? makeSphereSectionMesh(m_gl, key[1], key[2])
                          : makeCylinderSectionMesh(m_gl, key[1], key[2]));
        ++m_meshBuilds;
    }

    if (previewPass)
        m_gl->glDisable(GL_DEPTH_TEST);
    else
        m_gl->glEnable(GL_DEPTH_TEST);
    // Culling is off, so both faces of the mesh are drawn.
    m_gl->glDisable(GL_CULL_FACE);
    QGLShaderProgram *program = bindProgram(ShaderPrograms::Basic, *side.record, side.yuv);
    program->setUniformValue("alpha", side.alpha);
    program->setUniformValue("eyeRect", eyeRect(side));
    program->setUniformValue("qt_ModelViewProjectionMatrix",
        meshMatrix(eyeMatrix, type, side.orientation, set.param(Key::screendist), set.param(Key::yoffset),
            stereo, side.left, set.param(Key::convergence), set.param(Key::stereoyrepair),
            set.param(Key::cylindriclat)));
    mesh->draw();
}

void LayerRenderer::drawFlat(const QMatrix4x4 &eyeMatrix, const Side &side, bool stereo, bool previewPass)
{
    const Description &set = *side.set;
    const int mode = m_frame.renderMode;
    // Depth testing is on only in the headset, and off during a preview pass.
    if (mode == Rift && !previewPass)
        m_gl->glEnable(GL_DEPTH_TEST);
    else
        m_gl->glDisable(GL_DEPTH_TEST);
    QGLShaderProgram *program = bindProgram(ShaderPrograms::Basic, *side.record, side.yuv);
    program->setUniformValue("alpha", side.alpha);
    program->setUniformValue("eyeRect", eyeRect(side));

    const float hFov = set.horizontalFov();
    const float eyeAspect = set.eyeAspect();
    QMatrix4x4 matrix;
    if (mode == Rift) {
        matrix = flatRift(eyeMatrix, side.orientation, set.param(Key::screendist), set.param(Key::yoffset),
            hFov, eyeAspect);
    } else if (mode == Calib) {
        const QSize view = m_frame.viewSize;
        const float aspect = view.height() > 0 ? float(view.width()) / view.height() : 1.0f;
        matrix = flatCalib(aspect, side.orientation, hFov, eyeAspect, &m_calibHalfFov);
    } else {
        const Description::Geometry g = set.geometry();
        matrix = flatRaw(m_frame.viewSize, QSize(g.width, g.height), g.aspect);
    }
    // These translations act in quad units before the mode's scaling, with opposite signs per eye.
    // Convergence 0.02 moves the left picture +0.02 and the right one -0.02.
    if (stereo) {
        const float sign = sideSign(side.left);
        matrix.translate(set.param(Key::convergence) * sign, 0);
        matrix.translate(0, set.param(Key::stereoyrepair) * sign);
    }
    program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
    m_quad.draw();
}

void LayerRenderer::ensurePreviewTargets(QSize size)
{
    // The size is at least 1x1. Both targets are recreated when the first one's size differs,
    // without a depth attachment, and filtered linearly with clamping.
    size = size.expandedTo(QSize(1, 1));
    if (m_preview[0] && m_preview[0]->size() == size)
        return;
    for (auto &target : m_preview) {
        target.reset();
        target = std::make_unique<QGLFramebufferObject>(
            size, QGLFramebufferObject::NoAttachment, m_target, GL_RGBA8);
        setLinearClamp(m_gl, m_target, target->texture());
    }
}

bool LayerRenderer::drawDifference(const QMatrix4x4 &eyeMatrix, std::vector<Layer> &layers,
    const DrawEntry &entry, int entryIndex, QGLFramebufferObject *bound, const QQuaternion &eyeOrientation)
{
    const bool rift = m_frame.renderMode == Rift;
    const QSize size = m_preview[0]->size();
    GLint viewport[4] = { 0, 0, 0, 0 };
    // The caller's viewport is saved because headset eye viewports are offset in the shared
    // target; the previews are drawn at their own size, and the viewport is put back afterwards.
    // In the window, the viewport already matches the preview size.
    m_gl->glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 2; ++i) {
        const Side side = resolveSide(layers, entry, i == 0);
        if (!side.record)
            continue;
        m_preview[i]->bind();
        if (rift)
            m_gl->glViewport(0, 0, size.width(), size.height());
        m_gl->glClearColor(0, 0, 0, 1);
        m_gl->glClear(GL_COLOR_BUFFER_BIT);
        // Each side is drawn as a stereo preview pass, with no depth test, into its own cleared
        // black target.
        if (!drawSide(eyeMatrix, side, true, entryIndex, true, eyeOrientation))
            return false;
    }
    if (bound)
        bound->bind();
    else
        m_gl->glBindFramebuffer(GL_FRAMEBUFFER, m_frame.windowFramebuffer);
    if (rift)
        m_gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);

    m_gl->glDisable(GL_DEPTH_TEST);
    // The Difference program samples the left preview on unit 0 and the right on unit 1. The
    // identity matrix makes the quad fill the viewport.
    QGLShaderProgram *program = m_programs[ShaderPrograms::Difference];
    program->bind();
    program->setUniformValue("eyeRect",
        eyeRectUniform(wholePicture(size.width(), size.height()), size.width(), size.height(),
            m_target == GL_TEXTURE_RECTANGLE));
    program->setUniformValue("qt_ModelViewProjectionMatrix", QMatrix4x4());
    program->setUniformValue("qt_Texture1", 1);
    m_gl->glActiveTexture(GL_TEXTURE1);
    m_gl->glBindTexture(m_target, m_preview[1]->texture());
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(m_target, m_preview[0]->texture());
    m_quad.draw();
    m_gl->glActiveTexture(GL_TEXTURE1);
    m_gl->glBindTexture(m_target, 0);
    // Unit 1 is cleared and unit 0 made active again. The left preview stays bound on unit 0 until
    // drawLayer unbinds it.
    m_gl->glActiveTexture(GL_TEXTURE0);
    return true;
}

void LayerRenderer::drawGimbalBars(const QMatrix4x4 &eyeMatrix, const Side &side)
{
    QGLShaderProgram *program = bindProgram(ShaderPrograms::Levels, *side.record, side.record->holdsYuv());
    program->setUniformValue("vLow", 0.33f);
    program->setUniformValue("vHigh", 1.0f);
    program->setUniformValue("alpha", 0.5f);
    const Description::Geometry g = side.set->geometry();
    // The left eye rectangle is used, or the whole picture when it is null.
    program->setUniformValue("eyeRect",
        eyeRectUniform(g.leftEyeRect.isNull() ? wholePicture(g.width, g.height) : g.leftEyeRect, g.width,
            g.height, m_target == GL_TEXTURE_RECTANGLE));
    // The raw frame texture is used, not the keyed one.
    m_gl->glBindTexture(m_target, side.record->frameTexture);
    const float eyeAspect = side.set->eyeAspect();
    for (int i = 0; i < 2; ++i) {
        const float k = i == 0 ? kBarBottom : kBarTop;
        // Bar 0 is the bottom bar with band 1 - 2e to 1; bar 1 is the top bar with band 0 to 2e.
        // At eyeAspect 0.5625, the bottom bar's e is about 0.010. Each bar is tilted about x, set
        // 1 unit ahead and scaled to height k.
        const float e = k * eyeAspect * 0.5f;
        const float m = i == 0 ? 1.0f - e : e;
        QMatrix4x4 matrix = eyeMatrix;
        matrix.rotate(i == 0 ? 5.0f : 10.0f, 1, 0, 0);
        matrix.translate(0, 0, -1);
        matrix.scale(1, -k);
        program->setUniformValue("qt_ModelViewProjectionMatrix", matrix);
        m_quad.draw(m - e, m + e);
    }
}

void LayerRenderer::drawPictureInto(
    std::unique_ptr<QGLFramebufferObject> &target, QSize size, const Layer &layer, QGLShaderProgram *program)
{
    // The target is recreated only when it is missing or its size changed, always as RGBA8.
    if (!target || target->size() != size) {
        target.reset();
        target = std::make_unique<QGLFramebufferObject>(
            size, QGLFramebufferObject::NoAttachment, m_target, GL_RGBA8);
        setLinearClamp(m_gl, m_target, target->texture());
    }
    target->bind();
    m_gl->glViewport(0, 0, size.width(), size.height());
    m_gl->glClearColor(0, 0, 0, 0);
    // Cleared to transparent with blending and depth off, so the shader's output, alpha included,
    // is stored as it is. The viewport is left at the picture size, and release() leaves this
    // target unbound.
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    m_gl->glDisable(GL_BLEND);
    m_gl->glDisable(GL_DEPTH_TEST);
    program->setUniformValue("eyeRect",
        eyeRectUniform(wholePicture(size.width(), size.height()), size.width(), size.height(),
            m_target == GL_TEXTURE_RECTANGLE));
    program->setUniformValue("qt_ModelViewProjectionMatrix", QMatrix4x4());
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(m_target, layer.frameTexture);
    m_quad.draw();
    m_gl->glBindTexture(m_target, 0);
    target->release();
}

void LayerRenderer::chromaKey(Layer &layer, const Description &set, const Description &geometrySet)
{
    const Description::Geometry g = geometrySet.geometry();
    // Empty geometry skips the key. The key's parameters come from `set`, its size from
    // `geometrySet`.
    if (g.width <= 0 || g.height <= 0)
        return;
    QGLShaderProgram *program = bindProgram(ShaderPrograms::ChromaKey, layer, layer.holdsYuv());
    program->setUniformValue("goalAngle", set.param(Key::chromakey_hue));
    program->setUniformValue("thresholdColor", set.param(Key::chromakey_thres_color));
    program->setUniformValue("smoothingColor", set.param(Key::chromakey_smoothing_color));
    program->setUniformValue("thresholdSat", set.param(Key::chromakey_thres_sat));
    program->setUniformValue("smoothingSat", set.param(Key::chromakey_smoothing_sat));
    program->setUniformValue("despill", set.param(Key::chromakey_despill));
    // A negative alpha inverts the key.
    program->setUniformValue("invert", GLint(set.param(Key::alpha) < 0.0f));
    drawPictureInto(layer.chromaTarget, QSize(g.width, g.height), layer, program);
    layer.chromaDone = true;
}

void LayerRenderer::convertToRgb(Layer &layer, const Description &geometrySet)
{
    const Description::Geometry g = geometrySet.geometry();
    // Nothing happens for pictures that are not YUV or have no size. The copy is opaque, with
    // alpha 1.
    if (g.width <= 0 || g.height <= 0 || !layer.holdsYuv())
        return;
    QGLShaderProgram *program = bindProgram(ShaderPrograms::Basic, layer, true);
    program->setUniformValue("alpha", 1.0f);
    drawPictureInto(layer.rgbTarget, QSize(g.width, g.height), layer, program);
    layer.rgbDone = true;
}

void LayerRenderer::highResPass(QGLFramebufferObject *source, QGLFramebufferObject *eyeTarget)
{
    eyeTarget->bind();
    m_gl->glViewport(0, 0, eyeTarget->width(), eyeTarget->height());
    // The eye target is cleared and fully covered. The source is always sampled as a
    // GL_TEXTURE_2D, whatever m_target is.
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    m_gl->glDisable(GL_BLEND);
    m_gl->glDisable(GL_DEPTH_TEST);
    QGLShaderProgram *program = m_programs[ShaderPrograms::HighRes];
    program->bind();
    program->setUniformValue("qt_ModelViewProjectionMatrix", QMatrix4x4());
    m_gl->glActiveTexture(GL_TEXTURE0);
    m_gl->glBindTexture(GL_TEXTURE_2D, source->texture());
    m_quad.draw();
    m_gl->glBindTexture(GL_TEXTURE_2D, 0);
}
