/*
 * Draws one frame of the view. render() collects the message textures, then prepareLayers() takes
 * each picture texture's newest frame under a FrameLock kept in `locks`, turns YUV pictures shown
 * on a scene's screen into RGB, and chroma-keys pictures that need it. It then gives the
 * LayerRenderer a FrameState built from the settings. The frame goes either to headsetFrame(),
 * which draws every draw entry for each eye into the EyeTargets target and passes the eye textures
 * to the headset, or to windowFrame(), which draws only the current entry flat. Both paths clear
 * `locks` after the layers are drawn, before the status pictures and overlays.
 */
#include "view/render/framerenderer.h"

#include "params/description.h"
#include "scene/scene.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "view/hmd/hmd.h"
#include "view/render/eyetargets.h"
#include "view/render/layerprojection.h"
#include "view/render/statuspictures.h"
#include "view/viewlayers.h"
#include "view/vieworientation.h"

#include <QGLFramebufferObject>
#include <QOpenGLFunctions_4_0_Core>
#include <QtMath>
#include <cmath>

namespace {

// Seconds on the headset clock at the first headset frame of the process:
// the frame time counts from there, across views.
double g_headsetClockOrigin = -1.0;

} // namespace

// Holds references only, so every collaborator must outlive this renderer and be used with the
// same context.
FrameRenderer::FrameRenderer(QOpenGLFunctions_4_0_Core *gl, ViewLayers &layers, LayerRenderer &renderer,
    StatusPictures &statusPictures, EyeTargets &eyes, ViewOrientation &orientation)
    : m_gl(gl)
    , m_layers(layers)
    , m_renderer(renderer)
    , m_statusPictures(statusPictures)
    , m_eyes(eyes)
    , m_orientation(orientation)
{
}

// Copies the per-frame choices that LayerRenderer reads during its draws. Without a headset,
// leftTan falls back to 1, a 45-degree half angle. With one, it is the left tangent of the left
// eye's default field of view.
LayerRenderer::FrameState FrameRenderer::frameState(const Settings &s) const
{
    LayerRenderer::FrameState state;
    state.renderMode = s.renderMode;
    state.stereoPreview = s.stereoPreview;
    state.viewSize = s.viewSize;
    state.hasScene = s.scene != nullptr;
    state.leftTan = s.hmd ? s.hmd->defaultEyeFov(Hmd::Left).leftTan : 1.0f;
    // The current entry picks which entry the difference preview replaces, and the selected layer
    // is what the raw window shows whatever the entry says.
    state.currentEntry = m_layers.currentDrawEntry();
    state.selectedLayer = m_layers.currentLayer();
    state.anySolo = m_layers.anySolo();
    state.showHud = s.showHud;
    state.windowFramebuffer = s.framebuffer;
    return state;
}

FrameRenderer::Result FrameRenderer::render(const Settings &settings, QString *error)
{
    // Only layers whose atomic showsMessage flag is set and that own a message texture are listed.
    // These are drawn after the picture locks are gone.
    std::vector<StreamingTexture *> messages;
    for (const Layer &layer : m_layers.layers()) {
        if (layer.showsMessage.value.load() && layer.messageTexture)
            messages.push_back(layer.messageTexture.data());
    }
    // `locks` lives for the whole frame: each lock keeps one picture texture's frame steady until
    // the eye images are drawn. It is emptied inside the frame paths, and on an early failure it
    // empties when this function returns.
    std::vector<StreamingTexture::FrameLock> locks;
    prepareLayers(locks);
    // Bound after prepareLayers because its RGB and chroma passes bind and release their own
    // targets and change the viewport. The frame state must be set before any draw, because
    // drawLayer and its helpers read it.
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, settings.framebuffer);
    m_renderer.setFrameState(frameState(settings));

    // A headset frame needs Rift mode, a headset and created eye targets. In every other case,
    // including Rift mode before EyeTargets::create(), the window frame is drawn instead. The
    // choice is kept for drewHeadset().
    m_drewHeadset = settings.renderMode == LayerProjection::Rift && settings.hmd && m_eyes.isCreated();
    if (m_drewHeadset)
        return headsetFrame(settings, locks, messages, error);
    return windowFrame(settings, locks, messages);
}

namespace {

// The frame's lock of `texture`, taken now unless the frame already holds it
// (a dummy layer shares the texture of the layer before it).
const StreamingTexture::FrameLock &frameLockOf(
    StreamingTexture *texture, std::vector<StreamingTexture::FrameLock> &locks)
{
    // Linear search by texture, so a texture shared by several layers is locked once per frame.
    // The caller's reserve keeps emplace_back from moving locks that are already held.
    for (const StreamingTexture::FrameLock &lock : locks) {
        if (lock.texture() == texture)
            return lock;
    }
    return locks.emplace_back(texture);
}

} // namespace

// Each uploading texture is locked once for the loop. The locks are let go when the local vector
// is destroyed at return.
void FrameRenderer::uploadAhead(qint64 budgetNs)
{
    std::vector<StreamingTexture::FrameLock> locks;
    for (const Layer &layer : m_layers.layers()) {
        StreamingTexture *texture = layer.texture.data();
        if (texture && texture->uploading())
            texture->uploadAhead(frameLockOf(texture, locks), budgetNs);
    }
}

// Checks both sides of each entry, so a stereo entry on a screen marks both its left and its right
// layer.
bool FrameRenderer::shownOnScreen(int layer) const
{
    for (const DrawEntry &entry : m_layers.drawEntries()) {
        if (entry.onScreen && (entry.layer(true) == layer || entry.layer(false) == layer))
            return true;
    }
    return false;
}

void FrameRenderer::prepareLayers(std::vector<StreamingTexture::FrameLock> &locks)
{
    std::vector<Layer> &layers = m_layers.layers();
    // At most one lock per layer is ever added, so this reserve means the vector never reallocates
    // while frameLockOf hands out references into it.
    locks.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer &layer = layers[i];
        StreamingTexture *texture = layer.texture.data();
        bool gotNewFrame = false;
        // A layer without a texture gets frameTexture 0. update() sets gotNewFrame when it took a
        // new picture.
        layer.frameTexture = texture ? texture->update(frameLockOf(texture, locks), gotNewFrame) : 0;
        // A dummy shows the picture of the layer before it, whose upload that
        // layer reported.
        const bool dummy = qobject_cast<VideoInputDummy *>(layer.input.data()) != nullptr;
        // Relies on layer order: layer i - 1 already set its newFrame earlier in this loop. For
        // example, a camera at index 2 that got a picture also marks the dummy at index 3 as new,
        // so the dummy's key and RGB copy are redone.
        if (dummy && i > 0 && layers[i - 1].newFrame)
            gotNewFrame = true;
        layer.newFrame = gotNewFrame;
        // Clearing both flags makes the RGB conversion and the chroma key below run again for the
        // new picture.
        if (gotNewFrame) {
            layer.chromaDone = false;
            layer.rgbDone = false;
        }
        // The scene's programs read RGB: a YUV picture on one of its
        // screens is turned into RGB once.
        if (layer.frameTexture && !layer.rgbDone && layer.holdsYuv() && shownOnScreen(int(i)))
            m_renderer.convertToRgb(layer, *layer.input->description());

        // The rearmost layer is never keyed.
        if (i == 0 || !layer.frameTexture)
            continue;
        // The key settings come from keySetOf, which need not be the layer's own set, while the
        // geometry stays the layer's own. Alpha type 1 is the type whose layers resolveSide draws
        // from chromaTarget. The key reruns without a new picture while blend or chroma parameters
        // animate, because its result changes every frame.
        Description *keySet = m_layers.keySetOf(int(i));
        if (keySet->alphaType() == 1
            && (!layer.chromaDone || keySet->isAnimating(Description::GroupBlend | Description::GroupChroma)))
            m_renderer.chromaKey(layer, *keySet, *layer.input->description());
    }
}

FrameRenderer::Result FrameRenderer::headsetFrame(const Settings &s,
    std::vector<StreamingTexture::FrameLock> &locks, const std::vector<StreamingTexture *> &messages,
    QString *error)
{
    Hmd &hmd = *s.hmd;
    // This clears the framebuffer bound in render(), so the window picture starts black before the
    // headset frame is drawn.
    m_gl->glClearColor(0, 0, 0, 1);
    m_gl->glClear(GL_COLOR_BUFFER_BIT);
    const Hmd::FrameTiming timing = hmd.beginFrame();
    // The origin is set once per process, on the first headset frame. From then on t counts up
    // from about 0 across views and frames.
    if (g_headsetClockOrigin < 0)
        g_headsetClockOrigin = timing.thisFrameSeconds;
    const double t = timing.thisFrameSeconds - g_headsetClockOrigin;
    // The head pose is sampled at the predicted midpoint of this frame's scanout, not at its
    // start.
    const QQuaternion head = hmd.trackingState(timing.scanoutMidpointSeconds).orientation;

    // ViewOrientation must receive this frame's time and head pose before each layer's orientation
    // is updated from it. newFrame tells each layer whether its picture changed.
    m_orientation.beginFrame(t, head);
    for (Layer &layer : m_layers.layers())
        layer.orientation.update(m_orientation, *layer.input->description(), layer.newFrame);
    // Precedence of the clear colour: black by default, the latency tester's colour while its test
    // runs, and a scene's background above both, or black when that colour is invalid.
    QVector4D clear(0, 0, 0, 1);
    if (m_orientation.latencyTestActive())
        clear = m_orientation.latencyTester().clearColour();
    if (s.scene) {
        const QColor background = s.scene->backgroundColor();
        clear = background.isValid()
            ? QVector4D(background.redF(), background.greenF(), background.blueF(), 1)
            : QVector4D(0, 0, 0, 1);
    }
    // beginFrame binds and clears the drawing target first. updateEyes then sets the eye matrices
    // that the loops below read.
    QGLFramebufferObject *target = m_eyes.beginFrame(s.highRes, s.multisample, clear);
    m_eyes.updateEyes(hmd, s.tracking);

    // Eyes are drawn in the order the headset asks for. Each eye gets its own viewport in the
    // target the two eyes share.
    const std::array<Hmd::Eye, 2> order = hmd.eyeRenderOrder();
    const std::vector<DrawEntry> &entries = m_layers.drawEntries();
    for (Hmd::Eye eye : order) {
        const QRect viewport = m_eyes.viewport(eye);
        m_gl->glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
        const QMatrix4x4 &matrix = m_eyes.matrix(eye);
        const QQuaternion &orientation = m_eyes.orientation(eye);
        // An entry counts as flat when its type for this eye, render mode and preview is Rect.
        const auto flat = [&](const DrawEntry &entry) {
            return m_layers.entryType(entry, eye, s.renderMode, s.stereoPreview) == Description::Rect;
        };
        const auto draw = [&](size_t i) {
            return m_renderer.drawLayer(
                matrix, m_layers.layers(), entries[i], int(i), eye, target, orientation);
        };
        // Panoramas first, then the scene over them, then the flat screens.
        for (size_t i = 0; i < entries.size(); ++i) {
            // Entries on a scene's screen are drawn by the scene with the layer's picture, not by
            // the layer renderer. Failing entries end the frame at once, with the eye target only
            // partly drawn.
            if (entries[i].onScreen)
                drawSceneEntry(s, matrix, entries[i], int(i), eye);
            else if (!flat(entries[i]) && !draw(i))
                return Result::UnknownMappingType;
        }
        // The scene draws its own geometry over the panoramas, with entry index -2 and no picture
        // rectangle, unlike drawSceneEntry, which passes an entry's index and rectangle.
        if (s.scene)
            s.scene->draw(matrix, -2, std::nullopt, -1.0f);
        // Flat screens come last, so they are drawn over both the panoramas and the scene.
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].onScreen && flat(entries[i]) && !draw(i))
                return Result::UnknownMappingType;
        }
    }
    // Every picture lock goes here, before the status pictures lock their message textures.
    locks.clear();

    // A second pass over both eyes draws the status pictures and overlays over the finished eye
    // images, with `true` marking the headset.
    for (Hmd::Eye eye : order) {
        const QRect viewport = m_eyes.viewport(eye);
        m_gl->glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
        m_statusPictures.draw(messages, true, m_eyes.matrix(eye), s.viewSize);
        if (s.overlays)
            s.overlays(true, m_eyes.matrix(eye), viewport.size());
    }

    // endFrame leaves an unspecified framebuffer bound, hence the rebind before the headset's lens
    // pass writes into the window framebuffer.
    m_eyes.endFrame(s.highRes, s.multisample, m_renderer);
    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    return hmd.endFrame(m_eyes.eyeTextures(), s.framebuffer, error) ? Result::Drawn : Result::LensPassFailed;
}

void FrameRenderer::drawSceneEntry(
    const Settings &s, const QMatrix4x4 &eyeMatrix, const DrawEntry &entry, int index, int eye)
{
    // Only the right eye of a stereo entry uses the entry's right side; mono entries use the left
    // side for both eyes.
    const bool left = !(eye == 1 && entry.stereo);
    const Layer &layer = m_layers.layers()[size_t(entry.layer(left))];
    const Description::Geometry g = layer.input->description()->geometry();
    QRect rect = entry.rect(left) == DrawEntry::EyeRect::Left ? g.leftEyeRect : g.rightEyeRect;
    // A null eye rectangle means the whole picture.
    if (rect.isNull())
        rect = QRect(0, 0, g.width, g.height);
    QRectF pictureRect(rect);
    // Rectangle textures take pixels; other textures take fractions. For example, a left rect (0,
    // 0, 960, 1080) of a 1920x1080 picture becomes (0, 0, 0.5, 1). A zero size keeps pixels.
    if (!s.rectTextures && g.width > 0 && g.height > 0)
        pictureRect = QRectF(pictureRect.x() / g.width, pictureRect.y() / g.height,
            pictureRect.width() / g.width, pictureRect.height() / g.height);
    const GLenum target = m_renderer.textureTarget();
    m_gl->glActiveTexture(GL_TEXTURE0);
    const bool yuv = layer.holdsYuv();
    // A YUV picture is bound through the RGB copy that prepareLayers made, because scene programs
    // read RGB. If no RGB target exists yet, the raw frame texture is bound.
    m_gl->glBindTexture(target, yuv && layer.rgbTarget ? layer.rgbTarget->texture() : layer.frameTexture);
    s.scene->draw(eyeMatrix, index, pictureRect, layer.input->description()->eyeAspect());
    m_gl->glBindTexture(target, 0);
}

FrameRenderer::Result FrameRenderer::windowFrame(const Settings &s,
    std::vector<StreamingTexture::FrameLock> &locks, const std::vector<StreamingTexture *> &messages)
{
    std::vector<Layer> &layers = m_layers.layers();
    const int selected = m_layers.currentLayer();
    // A selected layer in Fixed camera mode gets its own angles applied on every window frame.
    if (selected >= 0 && selected < int(layers.size())
        && layers[size_t(selected)].camMode() == LayerOrientation::Fixed)
        layers[size_t(selected)].orientation.applyOwnAngles(*layers[size_t(selected)].input->description());

    m_gl->glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
    m_gl->glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    // The window uses a dark grey clear, with depth cleared as well.
    m_gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const QSize size = s.viewSize;
    // A zero height falls back to aspect 1 instead of dividing by zero.
    const float aspect = size.height() > 0 ? float(size.width()) / size.height() : 1.0f;
    QMatrix4x4 projection;
    // The vertical angle is chosen so that the horizontal field of view is 90 degrees. tan(45
    // degrees) is 1, so the vertical half tangent is 1 / aspect. For 16:9 that is 2 *
    // atan(0.5625), about 58.7 degrees.
    projection.perspective(
        float(qRadiansToDegrees(2.0 * std::atan(std::tan(M_PI / 4) / aspect))), aspect, 0.1f, 10000.0f);
    m_gl->glViewport(0, 0, size.width(), size.height());

    // Only the current draw entry is drawn, and nothing when it is -1. The right preview draws eye
    // 1. With no bound target, the difference preview rebinds the window framebuffer, and the eye
    // orientation is identity.
    const int entry = m_layers.currentDrawEntry();
    if (entry >= 0
        && !m_renderer.drawLayer(projection, layers, m_layers.drawEntries()[size_t(entry)], entry,
            s.stereoPreview == LayerProjection::PreviewRight ? 1 : 0, nullptr, QQuaternion()))
        return Result::UnknownMappingType;
    locks.clear();

    // In the window, status pictures and overlays get an identity matrix and the window size.
    m_statusPictures.draw(messages, false, QMatrix4x4(), size);
    if (s.overlays)
        s.overlays(false, QMatrix4x4(), size);
    return Result::Drawn;
}
