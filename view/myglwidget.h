#pragma once

#include "view/display/displayplacement.h"
#include "view/drawentry.h"
#include "view/hmd/hmd.h"
#include "view/layer.h"
#include "view/render/eyetargets.h"
#include "view/render/framerenderer.h"
#include "view/render/layerrenderer.h"
#include "view/render/screenquad.h"
#include "view/render/statuspictures.h"
#include "view/streamingtexture.h"
#include "view/viewconfig.h"
#include "view/viewlayers.h"
#include "view/vieworientation.h"

#include <QGLWidget>
#include <QImage>
#include <QList>
#include <QMatrix4x4>
#include <QOpenGLFunctions_4_0_Core>
#include <QQuaternion>
#include <QSharedPointer>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QGLFramebufferObject;
class QTimer;
class Scene;
class ScreenSaverInhibitor;
class ShaderPrograms;
class VideoInput;

// The window in which the layers are shown.
//
// Two forms: the headset view (from a ViewConfig) renders every layer for
// both eyes once per display refresh and hands the eye images to the headset;
// the preview view (from one input) shows that input's picture flat in its
// window.
//
// Lifecycle: constructed on the GUI thread (headset found, OpenGL 4 checked,
// layers set and their inputs started); initializeGL() builds the programs,
// render targets and the repaint timer when the context is first used; a
// 0 ms timer then repaints whenever the event loop is idle; the destructor
// stops and saves every layer and frees all OpenGL objects with the context
// current. The view holds its inputs; it must hold the last reference to
// them, so that destroying a layer ends the input's worker before the input's
// textures go.
//
// Threads: everything on the GUI thread, except videoInputFrameAvailable()
// and videoInputMsgImgAvailable(), which the inputs call on their worker
// threads (direct connections).
//
// Locks: the layers and draw entries keep theirs (ViewLayers, which gives
// the order); the message lock is taken alone.
class MyGLWidget : public QGLWidget, protected QOpenGLFunctions_4_0_Core {
    Q_OBJECT
public:
    enum RenderMode { Raw = 0, Calib = 1, Rift = 2 };
    enum StereoPreview { PreviewOff = 0, PreviewLeft = 1, PreviewRight = 2, PreviewDifference = 3 };

    struct MessageButton {
        QString label;
        std::function<void()> action;
    };
    struct MessageState {
        bool shown = false;
        bool error = false;
        QString text;
        QList<MessageButton> buttons;
    };

    // The headset view. Ends the process when no headset (not even the
    // simulated one) can be created ("HMD-creation failed.", code 1) or when
    // OpenGL 4 is missing (a message box, then code 0).
    explicit MyGLWidget(const ViewConfig &config, QWidget *parent = nullptr);
    // The preview view of one input: flat ("raw"), no headset. The view
    // attaches its textures to the input, connects it and starts it.
    explicit MyGLWidget(QSharedPointer<VideoInput> input, QWidget *parent = nullptr);
    ~MyGLWidget() override;

    // Replaces all layers (GUI thread): stops and releases the old inputs,
    // attaches textures to the new ones, connects and starts them, loads
    // their parameter sets and rebuilds the draw entries.
    void setLayers(const QList<LayerSpec> &specs);
    // Recomputes the draw entries from the layers (GUI thread). Solo and mute
    // marks stay with the entry of the same first layer.
    void rebuildDrawEntries();

    // Shows the in-view message (an empty text without buttons hides it).
    // Any thread.
    void showMessage(const QString &text, const QList<MessageButton> &buttons, bool isError);
    MessageState messageState() const;

    // --- GUI thread
    // The selected layer; null when there are none.
    Layer *currentLayer();
    int currentLayerIndex() const { return m_layers.currentLayer(); }
    void setCurrentLayerIndex(int index) { m_layers.setCurrentLayer(index); }
    // The draw entry that holds the selected layer, else the first; null
    // without layers. Valid until the draw entries are rebuilt.
    const DrawEntry *currentDrawEntry() const;
    int currentDrawEntryIndex() const { return m_layers.currentDrawEntry(); }
    const std::vector<Layer> &layers() const { return m_layers.layers(); }
    const std::vector<DrawEntry> &drawEntries() const { return m_layers.drawEntries(); }
    // The lists with their locks, for readers on other threads.
    ViewLayers &viewLayers() { return m_layers; }
    void setSoloMute(int entry, int soloMute) { m_layers.setSoloMute(entry, soloMute); }

    int renderMode() const { return m_renderMode; }
    void setRenderMode(int mode);
    int stereoPreview() const { return m_stereoPreview; }
    void setStereoPreview(int preview) { m_stereoPreview = preview; }
    bool highRes() const { return m_highRes; }
    void setHighRes(bool on) { m_highRes = on; }
    // While cleared the headset keeps the previous eye matrices (the picture
    // freezes); the layers' orientations keep updating.
    bool tracking() const { return m_tracking; }
    void setTracking(bool on) { m_tracking = on; }
    bool showHud() const { return m_showHud; }
    void setShowHud(bool on) { m_showHud = on; }
    bool isDisabled() const { return m_disabled; }
    int frameCount() const { return m_frameCount; }
    // Yaw of the head in the newest headset frame (radians).
    float headYaw() const { return m_orientation.headYaw(); }
    ViewOrientation &viewOrientation() { return m_orientation; }
    // Half angle of the calibration view (the info screen's ruler reads it).
    float calibHalfFov() const;
    // The headset; null in the preview.
    Hmd *hmd() const { return m_hmd.get(); }
    Scene *scene() const { return m_scene.get(); }

    // Eye target: both eyes side by side (left at x 0); valid after
    // initializeGL() in the headset view.
    QSize eyeTargetSize() const { return m_eyes.size(); }
    QRect eyeViewport(int eye) const { return m_eyes.viewport(eye); }
    QMatrix4x4 eyeProjection(int eye) const { return m_eyes.projection(eye); }
    QMatrix4x4 eyeMatrix(int eye) const { return m_eyes.matrix(eye); }
    QQuaternion eyeOrientation(int eye) const { return m_eyes.orientation(eye); }
    // The mouse pointer picture of the info screen (32 x 32, on the view's
    // texture target); 0 before initializeGL().
    GLuint dotTexture() const { return m_dotTexture; }
    GLenum textureTarget() const { return m_target; }
    // The view's OpenGL function table (for scenes, meshes and textures).
    QOpenGLFunctions_4_0_Core *glFunctions() { return this; }
    // Sphere and cylinder meshes generated so far.
    int meshBuilds() const { return m_renderer.meshBuilds(); }

    // Goes fullscreen on the headset's display or back.
    void toggleFullscreen();
    // Where the window goes for fullscreen; null in the preview. While its
    // fullscreenPending() is set, the fullscreen and view commands wait.
    DisplayPlacement *placement() const { return m_placement.get(); }

    // --- rendering without the window (GUI thread)
    // Paints one frame exactly as the repaint timer does, into the window.
    void renderFrame();
    // Paints one frame into an offscreen picture of `size` instead of the
    // window (the flat modes take `size` as the window size; the headset mode
    // draws its lens-corrected output there). Null when OpenGL is disabled.
    QImage renderToImage(QSize size);
    // Both eye images of the newest headset frame, before lens correction,
    // left eye at x 0. Null before the first headset frame.
    QImage eyeImage();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    // Undoes a display arrangement change before the window goes.
    void closeEvent(QCloseEvent *event) override;
    // Mouse-look: dragging with the left button turns the simulated
    // headset's head (a real headset's sensors are left alone).
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private slots:
    void videoInputFrameAvailable(
        VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success);
    void videoInputMsgImgAvailable(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success);
    void videoInputFrameAvailableGL(VideoInput *vi, int w, int h, std::function<void()> fillTexture);
    void descChanged(VideoInput *vi);

private:
    MyGLWidget(QWidget *parent, int renderMode);
    bool checkOpenGL();
    [[noreturn]] void shaderFailure(const QString &log);
    // A picture texture for this view, deleted on the GUI thread whoever
    // drops the last reference.
    QSharedPointer<StreamingTexture> createTexture(GLenum pixelFormat, bool withPixelBuffer);
    // Gives `layer` its textures: those its input had among `previousLayers`,
    // else new ones.
    void attachTextures(Layer &layer, const std::vector<Layer> &previousLayers);
    void connectInput(VideoInput *input, bool withMessages);
    // Stops and disconnects the inputs, then destroys the layers.
    // Stops and disconnects every input and takes the layers out; the caller
    // destroys them outside the layer locks (see ViewLayers::takeAll).
    std::vector<Layer> releaseLayers();
    void createDotTexture();

    // The frame loop, drawing into `framebuffer` (the window's is 0) whose
    // size is `viewSize`.
    void frame(GLuint framebuffer, QSize viewSize);

    // GUI thread: last pointer position of a mouse-look drag, null when none.
    std::optional<QPointF> m_lookFrom;

    // --- message state, guarded by m_messageMutex
    mutable std::mutex m_messageMutex;
    MessageState m_message;

    // --- GUI thread
    bool m_startFullscreen = false;
    bool m_rearrangeDisplays = true;
    bool m_showHsw = true;
    bool m_hswDone = false;
    QString m_sessionGroup;
    int m_renderMode = Rift;
    bool m_showHud = false;
    std::unique_ptr<Scene> m_scene;
    bool m_native = false;
    bool m_disabled = false;
    std::unique_ptr<ShaderPrograms> m_programs;
    qint64 m_startTime = -1;
    int m_frameCount = 0;
    ScreenQuad m_quad;
    bool m_highRes = false;
    int m_multisample = 0;
    GLenum m_target = GL_TEXTURE_2D;
    bool m_rectTextures = false;
    LayerRenderer m_renderer;
    StatusPictures m_statusPictures;
    GLuint m_dotTexture = 0;
    QTimer *m_repaintTimer = nullptr;
    std::unique_ptr<ScreenSaverInhibitor> m_screenSaver;

    ViewLayers m_layers;

    int m_stereoPreview = PreviewOff;

    // --- headset (GUI thread); null in the preview
    std::unique_ptr<Hmd> m_hmd;
    std::unique_ptr<DisplayPlacement> m_placement;
    EyeTargets m_eyes;
    bool m_tracking = true;
    bool m_eyeImageValid = false;
    // Headset frames present into the window; offscreen renders do not.
    bool m_present = true;
    ViewOrientation m_orientation;
    FrameRenderer m_frameRenderer;

    // Picture slots running on worker threads right now; the destructor
    // waits for them after disconnecting the inputs.
    std::atomic<int> m_slotCalls { 0 };
};
