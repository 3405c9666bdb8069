#pragma once

#include <QColor>
#include <QMatrix4x4>
#include <QObject>
#include <QRectF>
#include <optional>

class QOpenGLFunctions_4_0_Core;

// The OpenGL function table the view hands to scenes and meshes.
using SceneGLFunctions = QOpenGLFunctions_4_0_Core;

// An environment drawn around the viewer in the headset, with screens on
// which the view may place its layers' pictures.
//
// Lifecycle: created (unloaded) by whoever starts the view and handed over
// with the view's configuration; the view calls load() once from its OpenGL
// initialisation, draw() for every eye of every headset frame, and deletes
// the scene with its context current. GUI thread only.
class Scene : public QObject {
    Q_OBJECT
public:
    struct LoadOptions {
        int maxAnisotropy = 4;
        // The view's pictures are rectangle textures (coordinates in pixels).
        bool rectTextures = false;
    };

    using QObject::QObject;

    // Builds the scene's programs and OpenGL objects. Context current.
    virtual void load(SceneGLFunctions *functions, const LoadOptions &options) = 0;
    // Draws for one eye. `layer`: -2 everything with its own textures, -1 the
    // environment only, >= 0 the screens of that draw entry showing the
    // texture bound by the caller, whose picture occupies `pictureRect`
    // (pixels for rectangle textures, else 0..1) and has the aspect
    // `pictureAspect` (width / height; <= 0 when unknown).
    virtual void draw(
        const QMatrix4x4 &eyeMatrix, int layer, std::optional<QRectF> pictureRect, float pictureAspect)
        = 0;
    // Whether draw entry `index` has a screen in the scene.
    virtual bool hasLayerScreen(int index) const = 0;
    // The colour to clear to; invalid reads as black.
    virtual QColor backgroundColor() const = 0;
};
