#include "view/myglwidget.h"

#include "params/description.h"
#include "scene/scene.h"
#include "videoinput/video/videoinputsubtitle.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "view/display/screensaverinhibitor.h"
#include "view/render/shaderprograms.h"
#include "view/streamingtexture.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGLFramebufferObject>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Parameters change by 1/60 of their rate per painted frame, whatever the
// display's refresh rate.
constexpr float kAnimationStep = 0.016666668f;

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

bool isDummy(const QSharedPointer<VideoInput> &input)
{
    return qobject_cast<VideoInputDummy *>(input.data()) != nullptr;
}

// A video input with subtitles gets a subtitle layer right after it.
QSharedPointer<VideoInput> subtitleInputFor(const QSharedPointer<VideoInput> &input)
{
    const auto *video = qobject_cast<VideoInputVideo *>(input.data());
    if (!video || !video->hasSubtitles())
        return QSharedPointer<VideoInput>();
    return QSharedPointer<VideoInput>(new VideoInputSubtitle(input));
}

// Counts a picture slot running on a worker thread.
class SlotCall {
public:
    explicit SlotCall(std::atomic<int> &count)
        : m_count(count)
    {
        m_count.fetch_add(1);
    }
    ~SlotCall() { m_count.fetch_sub(1); }

private:
    std::atomic<int> &m_count;
};

} // namespace

// ---------------------------------------------------------------- set-up

MyGLWidget::MyGLWidget(QWidget *parent, int renderMode)
    : QGLWidget(viewFormat(), parent)
    , m_renderMode(renderMode)
    , m_programs(std::make_unique<ShaderPrograms>())
    , m_quad(this)
    , m_renderer(this, *m_programs, m_quad, GL_TEXTURE_2D)
    , m_statusPictures(this, *m_programs, m_quad)
    , m_eyes(this)
    , m_frameRenderer(this, m_layers, m_renderer, m_statusPictures, m_eyes, m_orientation)
{
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
}

MyGLWidget::MyGLWidget(const ViewConfig &config, QWidget *parent)
    : MyGLWidget(parent, Rift)
{
    m_showHsw = config.showHsw;
    m_startFullscreen = config.startFullscreen;
    m_rearrangeDisplays = config.rearrangeDisplays;
    m_showHud = config.showHud;
    m_sessionGroup = config.sessionGroup;
    m_multisample = config.multisample;
    // Taken before the layers are set so that the first draw entries already
    // know the scene's screens.
    m_scene.reset(config.scene);
    m_native = config.native;

    QString error;
    m_hmd = Hmd::create(&error);
    if (!m_hmd) {
        std::fprintf(stderr, "HMD-creation failed.\n");
        std::fflush(stderr);
        std::exit(1);
    }
    m_hmd->setPresenter([this] {
        if (m_present && isVisible())
            swapBuffers();
    });
    m_placement = std::make_unique<DisplayPlacement>(this);
    m_placement->setRearrangeDisplays(m_rearrangeDisplays);
    m_placement->detect(m_hmd->description());

    if (!checkOpenGL())
        return;

    m_target = GL_TEXTURE_RECTANGLE;
    m_rectTextures = true;
    m_renderer.setTextureTarget(m_target);
    setLayers(config.layers);

    if (!m_layers.empty() && m_layers.layers()[0].camMode() == LayerOrientation::Gimbal)
        m_layers.layers()[0].orientation.setGimbalActive(true);
    else
        m_orientation.setSavedPitch(0.0f);

    setMouseTracking(true);
    setCursor(Qt::BlankCursor);
}

MyGLWidget::MyGLWidget(QSharedPointer<VideoInput> input, QWidget *parent)
    : MyGLWidget(parent, Raw)
{
    m_showHud = false;
    m_multisample = 0;
    if (!checkOpenGL())
        return;
    m_target = GL_TEXTURE_RECTANGLE;
    m_rectTextures = true;
    m_renderer.setTextureTarget(m_target);
    if (!input)
        return;

    Description *set = input->description();
    set->setAlphaType(0);
    set->setParam(QStringLiteral("alpha"), 1.0f);
    input->layerIndex = -1;
    std::vector<Layer> layers(1);
    layers[0].input = input;
    attachTextures(layers[0], {});
    m_layers.install(std::move(layers));
    rebuildDrawEntries();
    // Left open by the panel: the preview connects and starts the input
    // itself, so that it shows pictures.
    connectInput(input.data(), true);
    input->start();
}

bool MyGLWidget::checkOpenGL()
{
    makeCurrent();
    const bool resolved = isValid() && initializeOpenGLFunctions();
    if (!resolved || context()->format().majorVersion() != 4) {
        m_disabled = true;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("OpenGL version too low!"),
            QStringLiteral(
                "Your graphics board driver does not support OpenGL 4.0. Please update your drivers."),
            QMessageBox::Abort);
        box.exec();
        std::exit(0);
    }
    setWindowTitle(QStringLiteral("Tesserine v" TESSERINE_VERSION_TEXT));
    setAutoBufferSwap(false);
    m_screenSaver = std::make_unique<ScreenSaverInhibitor>();
    m_screenSaver->inhibit(QStringLiteral("Tesserine"), QStringLiteral("Showing pictures in the headset"));
    setFocusPolicy(Qt::StrongFocus);
    return true;
}

void MyGLWidget::shaderFailure(const QString &log)
{
    m_disabled = true;
    const char *version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("OpenGL-Error"),
        QStringLiteral("Please tell the developer about this information:"), QMessageBox::Abort);
    box.setDetailedText(QStringLiteral("OpenGL-Version: %1\n\n%2").arg(QString::fromLatin1(version), log));
    box.exec();
    std::fprintf(stderr, "shader compile error\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // At once, as for any failure in the middle of a frame: input threads
    // are still running.
    std::_Exit(1);
}

MyGLWidget::~MyGLWidget()
{
    for (Layer &layer : m_layers.layers()) {
        layer.input->stop();
        layer.input->disconnect(this);
        layer.input->description()->saveToSettings(true);
    }
    // A picture slot that began before the disconnect still uses this view.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (m_slotCalls.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    makeCurrent();
    if (m_hmd) {
        m_hmd->releaseGL();
        m_hmd.reset();
    }
    if (m_repaintTimer)
        m_repaintTimer->stop();
    m_quad.release();
    m_layers.takeAll().clear();
    m_renderer.releaseGL();
    m_eyes.release();
    if (m_dotTexture)
        glDeleteTextures(1, &m_dotTexture);
    m_scene.reset();
    m_programs.reset();
    m_screenSaver.reset();
    std::printf("MyGLWidget deallocated\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------- layers

QSharedPointer<StreamingTexture> MyGLWidget::createTexture(GLenum pixelFormat, bool withPixelBuffer)
{
    // The last reference may be dropped by an input's worker that was handing
    // a picture over while its layer went: the texture is then deleted on the
    // GUI thread, with the context current, as OpenGL objects must be.
    QPointer<MyGLWidget> view(this);
    auto deleter = [view](StreamingTexture *texture) {
        if (view && QThread::currentThread() != view->thread()) {
            QMetaObject::invokeMethod(
                view,
                [view, texture] {
                    view->makeCurrent();
                    delete texture;
                },
                Qt::QueuedConnection);
            return;
        }
        if (view)
            view->makeCurrent();
        delete texture;
    };
    return QSharedPointer<StreamingTexture>(
        new StreamingTexture(glFunctions(), m_target, pixelFormat, withPixelBuffer), deleter);
}

void MyGLWidget::attachTextures(Layer &layer, const std::vector<Layer> &previousLayers)
{
    // An input that already streams into this view keeps its textures: its
    // worker may still be writing into them.
    for (const Layer &old : previousLayers) {
        if (old.input == layer.input && old.texture) {
            layer.texture = old.texture;
            layer.messageTexture = old.messageTexture;
            return;
        }
    }
    VideoInput *input = layer.input.data();
    layer.texture = createTexture(input->isRgbaOrder() ? GL_RGBA : GL_BGRA, input->usesPixelBuffer());
    layer.messageTexture = createTexture(GL_BGRA, true);
}

void MyGLWidget::connectInput(VideoInput *input, bool withMessages)
{
    const auto unique = Qt::UniqueConnection;
    connect(input, &VideoInput::videoInputFrameAvailable, this, &MyGLWidget::videoInputFrameAvailable,
        Qt::ConnectionType(Qt::DirectConnection | unique));
    connect(input, &VideoInput::videoInputFrameAvailableGL, this, &MyGLWidget::videoInputFrameAvailableGL,
        Qt::ConnectionType(Qt::BlockingQueuedConnection | unique));
    connect(input, &VideoInput::descChanged, this, &MyGLWidget::descChanged,
        Qt::ConnectionType(Qt::QueuedConnection | unique));
    if (withMessages)
        connect(input, &VideoInput::videoInputMsgImgAvailable, this, &MyGLWidget::videoInputMsgImgAvailable,
            Qt::ConnectionType(Qt::DirectConnection | unique));
}

std::vector<Layer> MyGLWidget::releaseLayers()
{
    for (Layer &layer : m_layers.layers()) {
        layer.input->stop();
        layer.input->disconnect(this);
    }
    return m_layers.takeAll();
}

void MyGLWidget::setLayers(const QList<LayerSpec> &specs)
{
    if (m_disabled)
        return;
    makeCurrent();
    // The old inputs end before the new ones start, so that a device the old
    // and the new layers share is free again.
    std::vector<Layer> previousLayers = releaseLayers();

    std::vector<Layer> layers;
    // Layers must not move once their inputs run.
    layers.reserve(size_t(specs.size()) * 2);
    QSharedPointer<VideoInput> previous;
    for (int i = 0; i < specs.size(); ++i) {
        const LayerSpec &spec = specs[i];
        if (!spec.input)
            continue;
        Layer layer;
        layer.input = spec.input;
        spec.input->layerIndex = int(layers.size());
        if (i > 0 && previous && isDummy(spec.input)) {
            // The same picture a second time, through other parameters.
            layer.texture = layers.back().texture;
            connect(previous->description(), &Description::updateSig, spec.input->description(),
                &Description::update, Qt::UniqueConnection);
        } else {
            attachTextures(layer, previousLayers);
        }
        layer.orientation.setCamMode(spec.camMode);
        layer.dualStereo = spec.dualStereo;
        layers.push_back(std::move(layer));
        previous = spec.input;

        if (const QSharedPointer<VideoInput> subtitles = subtitleInputFor(spec.input)) {
            Layer subtitleLayer;
            subtitleLayer.input = subtitles;
            subtitles->layerIndex = int(layers.size());
            subtitleLayer.texture = createTexture(GL_BGRA, true);
            layers.push_back(std::move(subtitleLayer));
        }
    }
    m_layers.install(std::move(layers));
    // Destroyed outside the locks (see ViewLayers::takeAll).
    previousLayers.clear();

    std::lock_guard<std::mutex> lock(m_layers.layerMutex());
    for (Layer &layer : m_layers.layers()) {
        layer.orientation.clearHistory();
        connectInput(layer.input.data(), bool(layer.messageTexture));
        layer.input->start();
    }
    rebuildDrawEntries();
    for (Layer &layer : m_layers.layers())
        layer.input->description()->loadFromSettings();
    rebuildDrawEntries();
}

void MyGLWidget::rebuildDrawEntries()
{
    m_layers.rebuildDrawEntries(m_scene.get(), m_native);
}

void MyGLWidget::showMessage(const QString &text, const QList<MessageButton> &buttons, bool isError)
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    m_message.text = text;
    m_message.buttons = buttons;
    m_message.error = isError;
    m_message.shown = !(text.isEmpty() && buttons.isEmpty());
}

MyGLWidget::MessageState MyGLWidget::messageState() const
{
    std::lock_guard<std::mutex> lock(m_messageMutex);
    return m_message;
}

Layer *MyGLWidget::currentLayer()
{
    const int index = m_layers.currentLayer();
    if (index < 0 || index >= int(m_layers.layers().size()))
        return nullptr;
    return &m_layers.layers()[size_t(index)];
}

const DrawEntry *MyGLWidget::currentDrawEntry() const
{
    const int index = m_layers.currentDrawEntry();
    return index < 0 ? nullptr : &m_layers.drawEntries()[size_t(index)];
}

void MyGLWidget::setRenderMode(int mode)
{
    if (mode == Rift && !m_hmd)
        return;
    if (mode >= Raw && mode <= Rift)
        m_renderMode = mode;
}

float MyGLWidget::calibHalfFov() const
{
    return m_renderer.calibHalfFov();
}

void MyGLWidget::toggleFullscreen()
{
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
    if (m_placement)
        m_placement->windowClosing();
    QGLWidget::closeEvent(event);
}

void MyGLWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_hmd && m_hmd->isSimulated())
        m_lookFrom = event->localPos();
    QGLWidget::mousePressEvent(event);
}

void MyGLWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_lookFrom && m_hmd) {
        m_hmd->addMouseDelta(event->localPos() - *m_lookFrom);
        m_lookFrom = event->localPos();
    }
    QGLWidget::mouseMoveEvent(event);
}

void MyGLWidget::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_lookFrom.reset();
    QGLWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------- picture slots

void MyGLWidget::videoInputFrameAvailable(
    VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success)
{
    SlotCall call(m_slotCalls);
    m_layers.frameArrived(vi, w, h, pixels, metaVar, success, m_orientation.latencyTester());
}

void MyGLWidget::videoInputMsgImgAvailable(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success)
{
    SlotCall call(m_slotCalls);
    m_layers.messageArrived(vi, w, h, pixels, success);
}

void MyGLWidget::videoInputFrameAvailableGL(VideoInput *vi, int, int, std::function<void()> fillTexture)
{
    StreamingTexture *texture = m_disabled ? nullptr : m_layers.textureOf(vi);
    if (!texture)
        return;
    makeCurrent();
    glBindTexture(m_target, texture->update(true));
    if (fillTexture)
        fillTexture();
}

void MyGLWidget::descChanged(VideoInput *vi)
{
    // Queued: the input may have gone with its layer since it sent this.
    if (!m_layers.contains(vi))
        return;
    rebuildDrawEntries();
    if (StreamingTexture *texture = m_layers.textureOf(vi))
        texture->setPixelFormat(vi->isRgbaOrder() ? GL_RGBA : GL_BGRA);
}

// ---------------------------------------------------------------- OpenGL

void MyGLWidget::initializeGL()
{
    if (m_disabled)
        return;
    std::printf("initializeGL\n");
    if (m_programs->isBuilt()) {
        std::printf("initializeGL double-call\n");
        std::fflush(stdout);
        return;
    }
    std::printf("%s\n", reinterpret_cast<const char *>(glGetString(GL_VERSION)));
    std::fflush(stdout);

    QString log;
    if (!m_programs->build(m_rectTextures, &log))
        shaderFailure(log);
    if (m_scene)
        m_scene->load(this, Scene::LoadOptions { 4, m_rectTextures });
    m_quad.create();
    if (m_hmd) {
        unsigned caps = Hmd::TrackOrientation | Hmd::TrackMagYawCorrection | Hmd::TrackPosition;
        // The gimbal camera turns with the head but does not move with it.
        if (!m_layers.empty() && m_layers.layers()[0].orientation.gimbalActive())
            caps &= ~unsigned(Hmd::TrackPosition);
        m_hmd->configureTracking(caps);
        m_eyes.create(*m_hmd);
    }
    createDotTexture();

    m_repaintTimer = new QTimer(this);
    m_repaintTimer->setInterval(0);
    connect(m_repaintTimer, &QTimer::timeout, this, &MyGLWidget::updateGL);
    m_repaintTimer->start();
}

void MyGLWidget::createDotTexture()
{
    QImage dot(32, 32, QImage::Format_ARGB32);
    dot.fill(QColor(0, 0, 0));
    {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(128, 128, 128));
        painter.drawEllipse(QRectF(0, 0, 32, 32));
    }
    for (int y = 0; y < dot.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(dot.scanLine(y));
        for (int x = 0; x < dot.width(); ++x)
            line[x] = qRgba(255, 255, 255, qGreen(line[x]));
    }
    glGenTextures(1, &m_dotTexture);
    glBindTexture(m_target, m_dotTexture);
    glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(
        m_target, 0, GL_RGBA, dot.width(), dot.height(), 0, GL_BGRA, GL_UNSIGNED_BYTE, dot.constBits());
    glBindTexture(m_target, 0);
}

void MyGLWidget::resizeGL(int w, int h)
{
    if (m_disabled || !m_hmd)
        return;
    if (!m_hmd->configureRendering(QSize(w, h))) {
        std::fprintf(stderr, "ovrHmd_ConfigureRendering\n");
        std::fflush(stderr);
        return;
    }
    m_eyes.updateProjections(*m_hmd);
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
    if (!m_programs->isBuilt()) {
        glInit();
        resizeGL(width(), height());
    }
    if (m_disabled)
        return QImage();
    QGLFramebufferObject output(size);
    if (m_hmd)
        m_hmd->configureRendering(size);
    m_present = false;
    output.bind();
    frame(output.handle(), size);
    m_present = true;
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
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_startTime < 0)
        m_startTime = now;
    ++m_frameCount;
    if (m_frameCount == 1 && m_startFullscreen)
        toggleFullscreen();
    if (Layer *layer = currentLayer())
        layer->input->description()->advance(kAnimationStep);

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
    QString error;
    if (!m_frameRenderer.render(settings, &error))
        shaderFailure(error);
    if (m_frameRenderer.drewHeadset())
        m_eyeImageValid = true;
    else if (framebuffer == 0 && isVisible())
        swapBuffers();
}
