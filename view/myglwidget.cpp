/*
 * Implements the view window. The constructors only record configuration. start() creates the
 * headset, checks for OpenGL 4 and loads the layers, and initializeGL() builds the programs,
 * scene, quad, eye targets and frame pacer. Each pacer tick either draws a frame or, when idle,
 * keeps uploads, the gamepad and the HUD going. frame() packs the view's settings for
 * FrameRenderer and then presents the window or marks the eye image valid. A fatal failure goes
 * through fail(), whose m_disabled makes later entry points return early; the in-view message is
 * the one state shared across threads, guarded by m_messageMutex.
 */
#include "view/myglwidget.h"

#include "base/logging.h"
#include "base/settingswritefailure.h"
#include "base/texturelimit.h"
#include "params/description.h"
#include "scene/scene.h"
#include "videoinput/videoinput.h"
#include "view/desktopcapturerestarter.h"
#include "view/display/screensaverinhibitor.h"
#include "view/gamepadcommands.h"
#include "view/infomouse.h"
#include "view/render/shaderprograms.h"
#include "view/streamingtexture.h"
#include "view/viewcommands.h"
#include "view/viewhud.h"

#include <QCloseEvent>
#include <QGLFramebufferObject>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// Parameters change by 1/60 of their rate per painted frame, whatever the display's refresh rate.
constexpr float kAnimationStep = 0.016666668f;

// Requests a double-buffered OpenGL 4.0 core profile without depth, alpha or overlay planes;
// checkOpenGL() later rejects a context whose major version is not 4.
QGLFormat viewFormat()
{
    QGLFormat format;
    format.setDoubleBuffer(true);
    format.setDepth(false);
    format.setAlpha(false);
    format.setOverlay(false);
    format.setVersion(4, 0);
    format.setProfile(QGLFormat::CoreProfile);
    return format;
}

} // namespace

// ---------------------------------------------------------------- set-up

MyGLWidget::MyGLWidget(QWidget *parent, int renderMode)
    : QGLWidget(viewFormat(), parent)
    , m_renderMode(renderMode)
    , m_programs(std::make_unique<ShaderPrograms>())
    , m_quad(this)
    , m_renderer(this, *m_programs, m_quad, GL_TEXTURE_2D)
    , m_statusPictures(this, *m_programs, m_quad)
    , m_overlays(this, *m_programs, m_quad)
    , m_eyes(this)
    , m_frameRenderer(this, m_layers, m_renderer, m_statusPictures, m_eyes, m_orientation)
    , m_recording(this)
    , m_inputs(this, this, m_layers, m_orientation.latencyTester(), [this] { rebuildDrawEntries(); })
{
    // Registered so that Failure values can travel through queued signal connections.
    qRegisterMetaType<MyGLWidget::Failure>();
    m_commands = std::make_unique<ViewCommands>(*this);
    // A child of the view, so Qt deletes it. Its demand object is handed to the inputs here and to
    // the HUD in initializeGL(), so either can ask for a frame.
    m_pacer = new FramePacer(this);
    m_inputs.setFrameDemand(m_pacer->demand());
    connect(m_pacer, &FramePacer::tick, this, &MyGLWidget::refreshTick);
    // Lets the pacer see the view's events before the view handles them.
    installEventFilter(m_pacer);
    // Parented to the view and not kept: Qt owns and deletes it.
    new DesktopCaptureRestarter(this);
}

MyGLWidget::MyGLWidget(const ViewConfig &config, QWidget *parent)
    : MyGLWidget(parent, Rift)
{
    m_config = config;
    m_hud = std::make_unique<ViewHud>(*this);
    m_mouse = std::make_unique<InfoMouse>(*this);
    // Changed parameters are stored as they change: the wearer must learn
    // when that stops working.
    connect(&SettingsWriteFailure::instance(), &SettingsWriteFailure::writeFailed, this,
        [this](const QString &message) {
            showMessage(message, { { QStringLiteral("Ok"), [this] { showMessage({}, {}, false); } } }, true);
        });
    m_showHsw = config.showHsw;
    m_startFullscreen = config.startFullscreen;
    m_rearrangeDisplays = config.rearrangeDisplays;
    m_showHud = config.showHud;
    m_sessionGroup = config.sessionGroup;
    m_multisample = config.multisample;
    // Taken before the layers are set so that the first draw entries already
    // know the scene's screens.
    m_scene.reset(config.scene);
    // Ownership of the scene has moved to m_scene, so the stored copy of the config no longer
    // refers to it.
    m_config->scene = nullptr;
    m_native = config.native;
    m_gamepad = std::make_unique<GamepadCommands>(*this, config.gamepad);
}

MyGLWidget::MyGLWidget(QSharedPointer<VideoInput> input, QWidget *parent)
    : MyGLWidget(parent, Raw)
{
    m_showHud = false;
    m_multisample = 0;
    m_previewInput = std::move(input);
}

void MyGLWidget::start()
{
    if (m_started)
        return;
    m_started = true;
    // Taken out: after a failure the view holds no inputs it never started.
    const std::optional<ViewConfig> config = std::move(m_config);
    m_config.reset();
    const QSharedPointer<VideoInput> previewInput = std::move(m_previewInput);
    m_previewInput.reset();

    // Only the headset view, which has a config, needs a headset; the preview goes straight to the
    // OpenGL check.
    if (config && !createHeadset())
        return;
    if (!checkOpenGL())
        return;
    // The still decoders scale larger pictures down to what the layers'
    // rectangle textures take.
    GLint largestTexture = 0;
    // Queried only after checkOpenGL() has made the context current.
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &largestTexture);
    TextureLimit::setMaxSize(largestTexture);
    // Cleared only here, once every check has passed, because m_disabled starts out true.
    m_disabled = false;
    // The renderer and the inputs learn the texture target before any layer or preview is
    // attached.
    m_target = GL_TEXTURE_RECTANGLE;
    m_rectTextures = true;
    m_renderer.setTextureTarget(m_target);
    m_inputs.setTextureTarget(m_target);

    if (!config) {
        if (previewInput)
            m_inputs.showPreview(previewInput);
        return;
    }
    setLayers(config->layers);
    // Only the first layer can drive the gimbal link; otherwise the saved pitch is reset to 0.
    if (!m_layers.empty() && m_layers.layers()[0].camMode() == LayerOrientation::Gimbal)
        m_orientation.openGimbalLink(m_layers.layers()[0].orientation, config->gimbalPort);
    else
        m_orientation.setSavedPitch(0.0f);

    setMouseTracking(true);
    // The pointer is hidden over the window, and mouse tracking still delivers moves to InfoMouse
    // without a button held.
    setCursor(Qt::BlankCursor);
}

bool MyGLWidget::createHeadset()
{
    QString error;
    m_hmd = Hmd::create(&error);
    if (!m_hmd) {
        if (!error.isEmpty())
            qCWarning(lcView).noquote() << error;
        fail(NoHeadset, QStringLiteral("HMD-creation failed."));
        return false;
    }
    // The headset calls this to show a frame; renderToImage() clears m_present so that offscreen
    // frames never swap the window.
    m_hmd->setPresenter([this] {
        if (m_present && isVisible())
            presentWindow();
    });
    m_placement = std::make_unique<DisplayPlacement>(this);
    m_placement->setRearrangeDisplays(m_rearrangeDisplays);
    m_placement->detect(m_hmd->description());
    return true;
}

bool MyGLWidget::checkOpenGL()
{
    makeCurrent();
    // initializeOpenGLFunctions() resolves the 4.0 core entry points, and it is only tried on a
    // valid context.
    const bool resolved = isValid() && initializeOpenGLFunctions();
    if (!resolved || context()->format().majorVersion() != 4) {
        const QString text = QStringLiteral(
            "Your graphics board driver does not support OpenGL 4.0. Please update your drivers.");
        QMessageBox box(
            QMessageBox::Critical, QStringLiteral("OpenGL version too low!"), text, QMessageBox::Abort);
        // Modal: it blocks until the user aborts, and only then is the failure reported.
        box.exec();
        fail(OpenGLTooOld, text);
        return false;
    }
    setWindowTitle(QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT));
    // Buffers are swapped only in presentWindow(), so that a recording can read the back buffer
    // first.
    setAutoBufferSwap(false);
    m_screenSaver = std::make_unique<ScreenSaverInhibitor>();
    m_screenSaver->inhibit(QStringLiteral("Tesserine"), QStringLiteral("Showing pictures in the headset"));
    setFocusPolicy(Qt::StrongFocus);
    return true;
}

void MyGLWidget::fail(Failure failure, const QString &message)
{
    // Set first, so that any frame or tick reached while fatalError is being handled returns at
    // once.
    m_disabled = true;
    m_inputs.disable();
    m_pacer->stop();
    emit fatalError(failure, message);
}

void MyGLWidget::shaderFailure(const QString &log)
{
    // No more frames while the message box runs its own event loop.
    m_disabled = true;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("OpenGL-Error"),
        QStringLiteral("Please tell the developer about this information:"), QMessageBox::Abort);
    box.setDetailedText(QStringLiteral("OpenGL-Version: %1\n\n%2").arg(QString::fromLatin1(version), log));
    box.exec();
    fail(ShaderFailure, QStringLiteral("shader compile error"));
}

MyGLWidget::~MyGLWidget()
{
    // The inputs are shut down before any OpenGL object is freed.
    m_inputs.shutDown();

    // The OpenGL objects released below need this context current.
    makeCurrent();
    if (m_hud)
        m_hud->release();
    // Finished without telling anyone: the view is going.
    m_recording.stop();
    m_recording.release();
    if (m_hmd) {
        m_hmd->releaseGL();
        m_hmd.reset();
    }
    m_pacer->stop();
    m_quad.release();
    // takeAll() hands the layers out of the lists, and clearing that temporary destroys them while
    // the context is still current.
    m_layers.takeAll().clear();
    m_renderer.releaseGL();
    m_eyes.release();
    m_overlays.releaseGL();
    m_scene.reset();
    m_programs.reset();
    m_screenSaver.reset();
    qCDebug(lcView, "MyGLWidget deallocated");
}

// ---------------------------------------------------------------- layers

void MyGLWidget::setLayers(const QList<LayerSpec> &specs)
{
    if (m_disabled)
        return;
    makeCurrent();
    m_inputs.replaceLayers(specs);
}

void MyGLWidget::showMessage(const QString &text, const QList<MessageButton> &buttons, bool isError)
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    m_message.text = text;
    m_message.buttons = buttons;
    m_message.error = isError;
    // Any text or any button counts as shown.
    m_message.shown = !(text.isEmpty() && buttons.isEmpty());
}

MyGLWidget::MessageState MyGLWidget::messageState() const
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    // Returns a copy so that callers can read it outside the lock.
    return m_message;
}

bool MyGLWidget::messageShown() const
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    return m_message.shown;
}

Layer *MyGLWidget::currentLayer()
{
    const int index = m_layers.currentLayer();
    // Out-of-range indices, including a negative one when there are no layers, give null.
    if (index < 0 || index >= int(m_layers.layers().size()))
        return nullptr;
    return &m_layers.layers()[size_t(index)];
}

const DrawEntry *MyGLWidget::currentDrawEntry() const
{
    const int index = m_layers.currentDrawEntry();
    // A negative index means there is no draw entry.
    return index < 0 ? nullptr : &m_layers.drawEntries()[size_t(index)];
}

void MyGLWidget::setRenderMode(int mode)
{
    // Rift needs a headset. Values outside the Raw to Rift range are ignored as well.
    if (mode == Rift && !m_hmd)
        return;
    if (mode >= Raw && mode <= Rift)
        m_renderMode = mode;
}

QSize MyGLWidget::preferredWindowSize() const
{
    QSize size = m_hmd ? m_hmd->resolution() : QSize();
    if (size.isEmpty())
        size = QSize(1280, 800);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.scaled(size.boundedTo(screen->availableGeometry().size()), Qt::KeepAspectRatio);
    return size;
}

void MyGLWidget::toggleFullscreen()
{
    // The headset view lets the placement choose the display; the preview toggles fullscreen in
    // place.
    if (m_placement) {
        m_placement->toggleFullscreen();
        return;
    }
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void MyGLWidget::closeEvent(QCloseEvent *event)
{
    stopRecording();
    if (m_placement)
        m_placement->windowClosing();
    QGLWidget::closeEvent(event);
}

void MyGLWidget::keyPressEvent(QKeyEvent *event)
{
    QGLWidget::keyPressEvent(event);
    m_commands->keyPress(*event);
}

void MyGLWidget::keyReleaseEvent(QKeyEvent *event)
{
    QGLWidget::keyReleaseEvent(event);
    m_commands->keyRelease(*event);
}

bool MyGLWidget::focusNextPrevChild(bool next)
{
    // Returning false keeps Tab as a key event for ViewCommands whenever there is a headset.
    return m_hmd ? false : QGLWidget::focusNextPrevChild(next);
}

void MyGLWidget::mousePressEvent(QMouseEvent *event)
{
    // Only the headset view has an InfoMouse; the base class still receives the event either way.
    if (m_mouse && !m_disabled)
        m_mouse->press(*event);
    QGLWidget::mousePressEvent(event);
}

void MyGLWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_mouse && !m_disabled)
        m_mouse->move(*event);
    QGLWidget::mouseMoveEvent(event);
}

void MyGLWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_mouse && !m_disabled)
        m_mouse->release(*event);
    QGLWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- OpenGL

void MyGLWidget::initializeGL()
{
    if (m_disabled)
        return;
    qCDebug(lcView, "initializeGL");
    // Built programs mark an earlier run, and nothing below may be created twice.
    if (m_programs->isBuilt()) {
        qCDebug(lcView, "initializeGL double-call");
        return;
    }
    qCInfo(lcView, "OpenGL %s", reinterpret_cast<const char *>(glGetString(GL_VERSION)));

    QString log;
    if (!m_programs->build(m_rectTextures, &log)) {
        shaderFailure(log);
        return;
    }
    if (m_scene) {
        // Loaded with the context current. The scene's screens change the draw entries, hence the
        // rebuild.
        m_scene->load(this, Scene::LoadOptions { 4, m_rectTextures });
        rebuildDrawEntries(); // the screens are known only now
    }
    m_quad.create();
    if (m_hmd) {
        unsigned caps = Hmd::TrackOrientation | Hmd::TrackMagYawCorrection | Hmd::TrackPosition;
        // The gimbal camera turns with the head but does not move with it.
        if (!m_layers.empty() && m_layers.layers()[0].orientation.gimbalActive())
            caps &= ~unsigned(Hmd::TrackPosition);
        m_hmd->configureTracking(caps);
        m_eyes.create(*m_hmd);
    }
    m_overlays.setTextureTarget(m_target);
    m_overlays.createDot();
    if (m_hud)
        m_hud->start(this, m_target, m_pacer->demand());

    // The headset's display name is passed when there is a headset; the same rate then paces both
    // the pacer and the headset.
    const double hz = FramePacer::refreshRateOf(this, m_hmd ? m_hmd->displayDeviceName() : QString());
    m_pacer->setRefreshRate(hz);
    qCInfo(lcView, "frames paced at %.2f Hz", m_pacer->refreshRate());
    if (m_hmd)
        m_hmd->setRefreshRate(hz);
    // Asked by the pacer whether to draw on every refresh without a frame request.
    m_pacer->setContinuous([this] { return drawsEveryRefresh(); });
    m_pacer->start();
}

bool MyGLWidget::drawsEveryRefresh()
{
    // A head that may move, a picture being recorded, a parameter on the
    // move: every refresh shows something new.
    if (m_hmd && (!m_hmd->isSimulated() || m_hmd->hasPoseScript() || m_hmd->hswState().displayed))
        return true;
    if (m_recording.isRecording() || m_commands->browser().isShown())
        return true;
    const Layer *layer = currentLayer();
    // Asks with every mask bit set, so any animating parameter of the selected layer keeps frames
    // coming.
    return layer && layer->input->description()->isAnimating(~0);
}

void MyGLWidget::refreshTick(bool draw)
{
    if (m_disabled)
        return;
    if (draw) {
        updateGL();
        return;
    }
    // Nothing to draw: a picture going up in strips goes on uploading (for
    // most of a 60 Hz refresh), and what may change the picture is looked at.
    if (m_pacer->demand()->takeUpload()) {
        // Uploading needs this context, and nothing else on this path makes it current.
        makeCurrent();
        m_frameRenderer.uploadAhead(12'000'000);
    }
    if (m_gamepad)
        m_gamepad->poll();
    if (m_hud)
        m_hud->updateContent();
}

void MyGLWidget::resizeGL(int w, int h)
{
    // Only the headset view configures rendering for a new size.
    if (m_disabled || !m_hmd)
        return;
    if (!m_hmd->configureRendering(QSize(w, h))) {
        qCWarning(lcView, "ovrHmd_ConfigureRendering");
        return;
    }
    m_eyes.updateProjections(*m_hmd);
    // With the notice turned off in the config, it is dismissed once, on the first successful
    // configuration.
    if (!m_showHsw && !m_hswDone) {
        m_hmd->setHswRendering(false);
        m_hswDone = true;
    }
}

void MyGLWidget::paintGL()
{
    frame(0, size());
}

void MyGLWidget::renderFrame()
{
    glDraw();
}

QImage MyGLWidget::renderToImage(QSize size)
{
    if (m_disabled || size.isEmpty())
        return QImage();
    makeCurrent();
    // Used before the window was ever painted: the GL state is initialised and sized here, which
    // can itself fail and disable the view, hence the second check.
    if (!m_programs->isBuilt()) {
        glInit();
        resizeGL(width(), height());
    }
    if (m_disabled)
        return QImage();
    QGLFramebufferObject output(size);
    // The headset renders for the image size and is set back to the window's size after the frame.
    if (m_hmd)
        m_hmd->configureRendering(size);
    // Keeps the headset's presenter and frame() from swapping the window during this offscreen
    // frame.
    m_present = false;
    output.bind();
    frame(output.handle(), size);
    m_present = true;
    // A frame that failed drew only part of the picture.
    if (m_disabled)
        return QImage();
    if (m_hmd)
        m_hmd->configureRendering(this->size());
    // Qt's idea of the bound framebuffer is not kept up to date by the frame
    // loop; bind explicitly so that the picture is read from the output.
    output.bind();
    QImage image = output.toImage();
    output.release();
    // The colour channels as drawn; blending leaves partial alpha behind,
    // which is no part of the picture.
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

QImage MyGLWidget::eyeImage()
{
    // m_eyeImageValid is set by the first frame that drew the headset.
    if (!m_eyes.isCreated() || !m_eyeImageValid)
        return QImage();
    makeCurrent();
    QGLFramebufferObject *target = m_eyes.eyeTarget();
    target->bind();
    QImage image = target->toImage();
    target->release();
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// ---------------------------------------------------------------- frame loop

void MyGLWidget::frame(GLuint framebuffer, QSize viewSize)
{
    if (m_disabled || !m_programs->isBuilt())
        return;
    ++m_frameCount;
    // Going fullscreen waits for the first frame, by which time the GL state and the headset are
    // set up.
    if (m_frameCount == 1 && m_startFullscreen)
        toggleFullscreen();
    if (m_gamepad)
        m_gamepad->poll();
    // Only the selected layer's parameters animate, by a fixed step per painted frame.
    if (Layer *layer = currentLayer())
        layer->input->description()->advance(kAnimationStep);
    m_commands->advanceBrowser();

    FrameRenderer::Settings settings;
    settings.renderMode = m_renderMode;
    settings.stereoPreview = m_stereoPreview;
    settings.highRes = m_highRes;
    settings.multisample = m_multisample;
    settings.tracking = m_tracking;
    settings.showHud = m_showHud;
    settings.rectTextures = m_rectTextures;
    settings.scene = m_scene.get();
    settings.hmd = m_hmd.get();
    settings.framebuffer = framebuffer;
    settings.viewSize = viewSize;
    const Overlays::Frame overlays
        = m_hud ? m_hud->prepare(*m_mouse, m_overlays.dotTexture()) : Overlays::Frame();
    // The renderer calls this inside its passes, per eye or for the window. It refers to overlays
    // on this stack frame, so it is valid only during render().
    settings.overlays = [this, &overlays](bool headset, const QMatrix4x4 &eyeMatrix, QSize size) {
        m_overlays.draw(overlays, headset, eyeMatrix, size);
    };
    QString error;
    switch (m_frameRenderer.render(settings, &error)) {
    case FrameRenderer::Result::Drawn: break;
    case FrameRenderer::Result::LensPassFailed: shaderFailure(error); return;
    case FrameRenderer::Result::UnknownMappingType:
        fail(UnknownMappingType, QStringLiteral("unknown mapping type"));
        return;
    }
    // Headset frames reach the window through the presenter callback; flat frames into the window
    // are swapped here, and offscreen frames are not swapped at all.
    if (m_frameRenderer.drewHeadset())
        m_eyeImageValid = true;
    else if (framebuffer == 0 && isVisible())
        presentWindow();
}

// ---------------------------------------------------------------- recording

void MyGLWidget::presentWindow()
{
    // Uses the size in physical pixels. The recording reads the back buffer before swapBuffers()
    // leaves it undefined, and a failed read ends the recording.
    if (std::optional<ViewRecording::Summary> failed = m_recording.beforePresent(size() * devicePixelRatio()))
        endRecording(*failed);
    swapBuffers();
}

bool MyGLWidget::startRecording(const QString &file)
{
    // An ongoing recording counts as started.
    if (m_recording.isRecording())
        return true;
    // A disabled view draws nothing to record.
    if (m_disabled)
        return false;
    // In Rift mode with a headset, the recording uses the headset's resolution; otherwise it uses
    // the window's size.
    const QSize size = m_renderMode == Rift && m_hmd ? m_hmd->resolution() : this->size();
    makeCurrent();
    ViewRecording::Summary failed;
    if (m_recording.start(size, ViewRecording::screenRefreshRate(), file, &failed))
        return true;
    // A failed start still goes through endRecording(), so recordingEnded() reports it too.
    endRecording(failed);
    return false;
}

void MyGLWidget::stopRecording()
{
    if (!m_recording.isRecording())
        return;
    makeCurrent();
    // stop() can return no summary, in which case nothing is reported.
    if (std::optional<ViewRecording::Summary> summary = m_recording.stop())
        endRecording(*summary);
}

void MyGLWidget::toggleRecording()
{
    if (m_recording.isRecording())
        stopRecording();
    else
        startRecording();
}

void MyGLWidget::endRecording(const ViewRecording::Summary &summary)
{
    // Only a failure shows a message, but recordingEnded() is emitted for every end.
    if (!summary.error.isEmpty())
        showMessage(summary.error, {}, true);
    emit recordingEnded(summary);
}
