#pragma once

#include "view/display/displayplacement.h"
#include "view/drawentry.h"
#include "view/framepacer.h"
#include "view/hmd/hmd.h"
#include "view/layer.h"
#include "view/layerinputs.h"
#include "view/render/eyetargets.h"
#include "view/render/framerenderer.h"
#include "view/render/layerprojection.h"
#include "view/render/layerrenderer.h"
#include "view/render/overlays.h"
#include "view/render/screenquad.h"
#include "view/render/statuspictures.h"
#include "view/streamingtexture.h"
#include "view/viewconfig.h"
#include "view/viewlayers.h"
#include "view/vieworientation.h"
#include "view/viewrecording.h"

#include <QGLWidget>
#include <QImage>
#include <QList>
#include <QMatrix4x4>
#include <QOpenGLFunctions_4_0_Core>
#include <QQuaternion>
#include <QSharedPointer>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class FileBrowser;
class InfoMouse;
class GamepadCommands;
class QGLFramebufferObject;
class QTimer;
class Scene;
class ScreenSaverInhibitor;
class ShaderPrograms;
class VideoInput;
class ViewCommands;
class ViewHud;

// The window in which the layers are shown.
//
// Two forms: the headset view (from a ViewConfig) renders every layer for
// both eyes once per display refresh and hands the eye images to the headset;
// the preview view (from one input) shows that input's picture flat in its
// window.
//
// Lifecycle: constructed on the GUI thread (nothing is checked or started
// yet); the owner connects fatalError() and calls start(), which finds the
// headset, checks OpenGL 4, sets the layers and starts their inputs;
// initializeGL() builds the programs, render targets and the repaint timer
// when the context is first used; a 0 ms timer then repaints whenever the
// event loop is idle; the destructor stops and saves every layer and frees
// all OpenGL objects with the context current. The view holds its inputs; it
// must hold the last reference to them, so that destroying a layer ends the
// input's worker before the input's textures go.
//
// Fatal errors: a failure the view cannot go on from (no headset at all,
// OpenGL older than 4.0, a shader that does not build, an unknown mapping
// type in a frame) disables the view for good (it draws nothing more, stops
// its repaint timer and ignores new layers) and is then reported through
// fatalError(); the owner decides whether and how the process ends. A
// failure inside a frame is reported from within that frame: input and
// driver threads still run then.
//
// Threads: everything on the GUI thread, except the picture hand-off, which
// the inputs call on their worker threads (see LayerInputs), and a
// recording's encoder (see ViewRecorder).
//
// Locks: the layers and draw entries keep theirs (ViewLayers, which gives
// the order); the message lock and LayerInputs' slot-call lock are each taken
// alone.
class MyGLWidget : public QGLWidget, protected QOpenGLFunctions_4_0_Core {
    Q_OBJECT
public:
    enum RenderMode {
        Raw = LayerProjection::Raw,
        Calib = LayerProjection::Calib,
        Rift = LayerProjection::Rift
    };
    enum StereoPreview {
        PreviewOff = LayerProjection::PreviewOff,
        PreviewLeft = LayerProjection::PreviewLeft,
        PreviewRight = LayerProjection::PreviewRight,
        PreviewDifference = LayerProjection::PreviewDifference,
    };
    // Why the view cannot go on (see fatalError()).
    enum Failure {
        NoHeadset, // not even the simulated headset could be created
        OpenGLTooOld, // no OpenGL 4.0 (the user was told in a message box)
        ShaderFailure, // a shader did not build (the user was told in a message box)
        UnknownMappingType, // a layer's mapping type is none the view knows
    };
    Q_ENUM(Failure)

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

    // The headset view; start() sets it up.
    explicit MyGLWidget(const ViewConfig &config, QWidget *parent = nullptr);
    // The preview view of one input: flat ("raw"), no headset. start()
    // attaches the view's textures to the input, connects it and starts it.
    explicit MyGLWidget(QSharedPointer<VideoInput> input, QWidget *parent = nullptr);
    ~MyGLWidget() override;

    // Sets the view up (GUI thread, once): creates the headset (headset view
    // only; NoHeadset when not even the simulated one can be had), checks
    // for OpenGL 4 (OpenGLTooOld, after a message box), then sets the layers
    // and starts their inputs. A failure is reported through fatalError()
    // before start() returns, and leaves the view disabled.
    void start();

    // Replaces all layers (GUI thread): stops and releases the old inputs,
    // attaches textures to the new ones, connects and starts them, loads
    // their parameter sets and rebuilds the draw entries. Ignored while the
    // view is disabled.
    void setLayers(const QList<LayerSpec> &specs);
    // Recomputes the draw entries from the layers (GUI thread). Solo and mute
    // marks stay with the entry of the same first layer.
    void rebuildDrawEntries() { m_layers.rebuildDrawEntries(m_scene.get(), m_native); }

    // Shows the in-view message (an empty text without buttons hides it).
    // Any thread.
    void showMessage(const QString &text, const QList<MessageButton> &buttons, bool isError);
    MessageState messageState() const;
    // Whether a message is shown (without copying it; every frame asks).
    bool messageShown() const;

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

    // RenderMode.
    int renderMode() const { return m_renderMode; }
    void setRenderMode(int mode);
    // StereoPreview.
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
    // The calibration lines of the "calib" mode: a ruler across the middle
    // (H) and a line down it (V).
    bool calibLineH() const { return m_calibLineH; }
    void setCalibLineH(bool on) { m_calibLineH = on; }
    bool calibLineV() const { return m_calibLineV; }
    void setCalibLineV(bool on) { m_calibLineV = on; }
    // The health-and-safety notice has been found gone once; keys no longer
    // look for it.
    bool hswDone() const { return m_hswDone; }
    void setHswDone(bool done) { m_hswDone = done; }
    QString sessionGroup() const { return m_sessionGroup; }
    // The key commands (headset view; the preview takes no keys).
    ViewCommands &commands() { return *m_commands; }
    // The info screen and the media browser's picture; null in the preview.
    ViewHud *hud() const { return m_hud.get(); }
    InfoMouse *infoMouse() const { return m_mouse.get(); }
    // Gives `layer` the picture of its slideshow's media browser (inside a
    // frame or with the context current).
    void attachBrowser(Layer &layer, FileBrowser &browser) { m_inputs.attachBrowser(layer, browser); }
    // The game controller (headset view only; null in the preview).
    GamepadCommands *gamepad() const { return m_gamepad.get(); }
    // After a fatal error (or before a successful start()).
    bool isDisabled() const { return m_disabled; }
    int frameCount() const { return m_frameCount; }
    // The frame loop's pace and figures; something changed that the next
    // refresh must show (requestFrame()).
    FramePacer &pacer() const { return *m_pacer; }
    void requestFrame() { m_pacer->requestFrame(); }
    // Pictures of each layer's texture so far, rearmost layer first.
    QVector<FrameStats::LayerPictures> layerPictures() const { return m_layers.pictureCounts(); }
    // Yaw of the head in the newest headset frame (radians).
    float headYaw() const { return m_orientation.headYaw(); }
    ViewOrientation &viewOrientation() { return m_orientation; }
    // Half angle of the calibration view (the info screen's ruler reads it).
    float calibHalfFov() const { return m_renderer.calibHalfFov(); }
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
    GLuint dotTexture() const { return m_overlays.dotTexture(); }
    GLenum textureTarget() const { return m_target; }
    // Sphere and cylinder meshes generated so far.
    int meshBuilds() const { return m_renderer.meshBuilds(); }

    // The window's size before it goes fullscreen: the headset's
    // proportions, as large as the primary screen allows.
    QSize preferredWindowSize() const;
    // Goes fullscreen on the headset's display or back.
    void toggleFullscreen();
    // Where the window goes for fullscreen; null in the preview. While its
    // fullscreenPending() is set, the fullscreen and view commands wait.
    DisplayPlacement *placement() const { return m_placement.get(); }

    // --- recording what the window shows into an MP4 file (GUI thread)
    // Starts a recording into `file` (empty: the next numbered file of the
    // desktop's "video" folder) at the headset's resolution in the "rift"
    // mode, else at the window's size; every second frame shown is recorded.
    // A failure shows as the view's message and ends the recording (the file
    // plays up to there); recordingEnded() reports every end. Returns whether
    // the recording started (never while the view is disabled).
    bool startRecording(const QString &file = QString());
    // Finishes the file (waits for the encoder to catch up).
    void stopRecording();
    void toggleRecording();
    bool isRecording() const { return m_recording.isRecording(); }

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

signals:
    // The view cannot go on: it is disabled for good. `message` is the line
    // the user should see on standard error ("HMD-creation failed.",
    // "shader compile error", "unknown mapping type", ...). Emitted on the GUI
    // thread, from start() or from within a frame; connect directly to end
    // the process before the frame goes on.
    void fatalError(MyGLWidget::Failure failure, const QString &message);
    // A recording ended: stopped, failed, or it never started (with
    // `summary.error` set in the last two cases). GUI thread.
    void recordingEnded(const ViewRecording::Summary &summary);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    // Undoes a display arrangement change before the window goes.
    void closeEvent(QCloseEvent *event) override;
    // Handed to ViewCommands.
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    // Tab opens the media browser in the headset view instead of moving the
    // keyboard focus.
    bool focusNextPrevChild(bool next) override;
    // The info screen's mouse (InfoMouse), in the headset view.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    MyGLWidget(QWidget *parent, int renderMode);
    // Creates the headset and its window placement; false after a failure.
    bool createHeadset();
    // Resolves the OpenGL 4 functions; false after a failure.
    bool checkOpenGL();
    // Disables the view for good and reports `failure`.
    void fail(Failure failure, const QString &message);
    // A shader that did not build: a message box with `log`, then fail().
    void shaderFailure(const QString &log);
    // Once per display refresh (FramePacer): draws when `draw`, else only
    // polls what may ask for a frame.
    void refreshTick(bool draw);
    bool drawsEveryRefresh();

    // The frame loop, drawing into `framebuffer` (the window's is 0) whose
    // size is `viewSize`.
    void frame(GLuint framebuffer, QSize viewSize);
    // Shows the window's back buffer, recording it first while a recording
    // runs (after the swap its contents are undefined).
    void presentWindow();
    void endRecording(const ViewRecording::Summary &summary);

    // --- set at construction, consumed by start() (GUI thread)
    std::optional<ViewConfig> m_config; // the headset view's
    QSharedPointer<VideoInput> m_previewInput; // the preview's
    bool m_started = false;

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
    bool m_calibLineH = false;
    bool m_calibLineV = false;
    std::unique_ptr<Scene> m_scene;
    bool m_native = false;
    // Set until start() succeeded, and for good after a fatal error.
    bool m_disabled = true;
    std::unique_ptr<ShaderPrograms> m_programs;
    int m_frameCount = 0;
    ScreenQuad m_quad;
    bool m_highRes = false;
    int m_multisample = 0;
    GLenum m_target = GL_TEXTURE_2D;
    bool m_rectTextures = false;
    LayerRenderer m_renderer;
    StatusPictures m_statusPictures;
    FramePacer *m_pacer = nullptr; // child
    std::unique_ptr<ScreenSaverInhibitor> m_screenSaver;
    std::unique_ptr<ViewCommands> m_commands;
    std::unique_ptr<ViewHud> m_hud;
    std::unique_ptr<InfoMouse> m_mouse;
    Overlays m_overlays;
    std::unique_ptr<GamepadCommands> m_gamepad;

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
    ViewRecording m_recording;

    // The inputs' side: layers built from inputs, the picture hand-off.
    // Declared last: it refers to the layers and the orientation.
    LayerInputs m_inputs;
};
