#pragma once

#include "scene/scene.h"

#include <QRect>
#include <QString>
#include <QVector>
#include <memory>
#include <qopengl.h>

class QOpenGLShaderProgram;
struct SceneContent;

// An environment scene read from an FBX file (see FbxReader for what is
// read, and SceneNodeName for the node names that place screens, viewer
// and background).
//
// load() reads the file and uploads every mesh once (static vertex buffer,
// mipmapped texture). draw() draws the environment with the meshes' own
// textures, or a layer's picture on that layer's screens: the picture keeps
// its aspect inside the screen's, with black bars above and below
// (letterbox) or at the sides (pillarbox); the screen's own texture is then
// blended over it (a frame, a reflection).
//
// A scene whose file cannot be read stays empty: it draws nothing, has no
// screens and a black background, and the view goes on without it.
//
// GUI thread only, with the view's context current in load(), draw() and
// the destructor.
class FBXScene : public Scene {
    Q_OBJECT
public:
    // `scale` applies uniformly to the whole scene (the built-in scenes are
    // modelled in centimetres and drawn at 0.01).
    FBXScene(const QString &path, float scale, QObject *parent = nullptr);
    ~FBXScene() override;

    void load(SceneGLFunctions *functions, const LoadOptions &options) override;
    void draw(const QMatrix4x4 &eyeMatrix, int layer, std::optional<QRectF> pictureRect,
        float pictureAspect) override;
    bool hasLayerScreen(int index) const override { return index >= 0 && index < m_layerScreenCount; }
    QColor backgroundColor() const override { return m_background; }

    QString path() const { return m_path; }
    float scale() const { return m_scale; }
    QMatrix4x4 camera() const { return m_camera; }
    int layerScreenCount() const { return m_layerScreenCount; }
    int meshCount() const { return m_meshes.size(); }
    // Whether both programs were built; false before load() and when the
    // driver refused them (then nothing is drawn).
    bool isDrawable() const { return m_basicProgram && m_mipProgram; }

    // The rectangle, in the bound picture's texture coordinates, that a
    // picture of aspect `pictureAspect` occupying `pictureRect` must fill to
    // fit a screen of aspect `screenAspect` (either <= 0: unknown, stretched).
    static QRectF fittedRect(const QRectF &pictureRect, float pictureAspect, float screenAspect);

private:
    struct Mesh {
        GLuint buffer = 0;
        GLuint vertexArray = 0;
        int triangleCount = 0;
        GLuint texture = 0;
        QMatrix4x4 transform;
        int layerIndex = -1;
        float aspect = -1.0f;
        QRect textureRect;
    };

    bool buildPrograms();
    void upload(const SceneContent &content);

    SceneGLFunctions *m_functions = nullptr;
    int m_maxAnisotropy = 4;
    bool m_rectTextures = false;
    QString m_path;
    QVector<Mesh> m_meshes;
    float m_scale;
    QMatrix4x4 m_camera;
    int m_layerScreenCount = 0;
    QColor m_background;
    std::unique_ptr<QOpenGLShaderProgram> m_basicProgram;
    std::unique_ptr<QOpenGLShaderProgram> m_mipProgram;
};
