#pragma once

#include "view/render/layerrenderer.h"
#include "view/streamingtexture.h"

#include <QMatrix4x4>
#include <QSize>
#include <QString>
#include <functional>
#include <qopengl.h>
#include <vector>

class EyeTargets;
class Hmd;
class QOpenGLFunctions_4_0_Core;
class Scene;
class StatusPictures;
class ViewLayers;
class ViewOrientation;
struct DrawEntry;

// One frame of the view: takes every layer's newest picture (holding the
// pictures' locks until all eye images are drawn), runs the chroma key on
// new pictures, and draws either the headset frame (every draw entry for
// both eyes into the eye target, handed to the headset) or the window frame
// (the selected entry, flat).
//
// GUI thread, with the view's context current. Locks: the frame takes each
// picture texture's FrameLock once, in layer order, and lets them all go
// before the status pictures take theirs, one at a time.
class FrameRenderer {
public:
    struct Settings {
        int renderMode = 0; // LayerProjection::RenderMode
        int stereoPreview = 0; // LayerProjection::StereoPreview
        bool highRes = false;
        int multisample = 0;
        bool tracking = true;
        bool showHud = false;
        bool rectTextures = true;
        Scene *scene = nullptr;
        Hmd *hmd = nullptr; // the headset frame needs one
        unsigned framebuffer = 0; // where the window's picture goes (0: the window)
        QSize viewSize; // its size
        // Drawn over everything, per eye in the headset (eye matrix, eye
        // viewport size) and once in the window (identity, window size).
        std::function<void(bool headset, const QMatrix4x4 &eyeMatrix, QSize viewSize)> overlays;
    };

    FrameRenderer(QOpenGLFunctions_4_0_Core *gl, ViewLayers &layers, LayerRenderer &renderer,
        StatusPictures &statusPictures, EyeTargets &eyes, ViewOrientation &orientation);

    // How a frame ended. A failed frame stops where it failed and presents
    // nothing; the view cannot go on drawing after one.
    enum class Result {
        Drawn,
        UnknownMappingType, // a set's mapping type is none the view knows
        LensPassFailed, // the headset's lens pass could not be built (`*error`: the log)
    };

    // Draws one frame.
    Result render(const Settings &settings, QString *error);
    // A refresh that draws nothing: pictures on their way up in strips go
    // on uploading for about `budgetNs` each (StreamingTexture::uploadAhead).
    // The context is current.
    void uploadAhead(qint64 budgetNs);
    // Whether the last frame was a headset frame (its eye images are in the
    // eye target).
    bool drewHeadset() const { return m_drewHeadset; }

private:
    void prepareLayers(std::vector<StreamingTexture::FrameLock> &locks);
    // Whether a draw entry shows the layer on a scene's screen.
    bool shownOnScreen(int layer) const;
    Result headsetFrame(const Settings &s, std::vector<StreamingTexture::FrameLock> &locks,
        const std::vector<StreamingTexture *> &messages, QString *error);
    Result windowFrame(const Settings &s, std::vector<StreamingTexture::FrameLock> &locks,
        const std::vector<StreamingTexture *> &messages);
    void drawSceneEntry(
        const Settings &s, const QMatrix4x4 &eyeMatrix, const DrawEntry &entry, int index, int eye);
    LayerRenderer::FrameState frameState(const Settings &s) const;

    QOpenGLFunctions_4_0_Core *m_gl;
    ViewLayers &m_layers;
    LayerRenderer &m_renderer;
    StatusPictures &m_statusPictures;
    EyeTargets &m_eyes;
    ViewOrientation &m_orientation;
    bool m_drewHeadset = false;
};
