#include "view/myglwidget.h"

#include "params/description.h"
#include "scene/scene.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "videoinput/videoinputsubtitle.h"
#include "videoinput/videoinputvideo.h"
#include "view/framemetadata.h"
#include "view/screensaverinhibitor.h"
#include "view/shaderprograms.h"
#include "view/streamingtexture.h"

#include <QDateTime>
#include <QGLFramebufferObject>
#include <QMessageBox>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QtMath>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Parameters change by 1/60 of their rate per painted frame, whatever the
// display's refresh rate.
constexpr float kAnimationStep = 0.016666668f;

// Seconds on the headset clock at the first headset frame of the process:
// the views' frame time counts from there, across views.
double g_headsetClockOrigin = -1.0;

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

    if (!checkOpenGL())
        return;

    m_target = GL_TEXTURE_RECTANGLE;
    m_rectTextures = true;
    m_renderer.setTextureTarget(m_target);
    setLayers(config.layers);

    if (!m_layers.empty() && m_layers[0].camMode() == LayerOrientation::Gimbal)
        m_layers[0].orientation.setGimbalActive(true);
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

    std::lock_guard<std::mutex> lock(m_layerMutex);
    attachTextures(input.data());
    Description *set = input->description();
    set->setAlphaType(0);
    set->setParam(QStringLiteral("alpha"), 1.0f);
    input->layerIndex = -1;
    Layer layer;
    layer.input = input;
    m_layers.push_back(std::move(layer));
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
    std::fflush(stderr);
    std::exit(1);
}

MyGLWidget::~MyGLWidget()
{
    for (Layer &layer : m_layers) {
        if (!layer.input)
            continue;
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
    destroyLayers();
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

void MyGLWidget::destroyLayers()
{
    // Destroying a layer may end its input, which waits for the input's
    // worker; the worker may be waiting for the layer lock in a picture slot,
    // so the records are destroyed after the lock is released.
    std::vector<Layer> old;
    {
        std::lock_guard<std::mutex> layerLock(m_layerMutex);
        std::lock_guard<std::mutex> entryLock(m_drawEntryMutex);
        m_drawEntries.clear();
        old.swap(m_layers);
    }
    old.clear();
}

// ---------------------------------------------------------------- layers

void MyGLWidget::attachTextures(VideoInput *input)
{
    // An input that already streams into this view keeps its textures: its
    // worker may still be writing into them.
    if (!input->texture || input->texture->owner() != this)
        input->texture = QSharedPointer<StreamingTexture>::create(glFunctions(), m_target,
            input->isRgbaOrder() ? GL_RGBA : GL_BGRA, input->usesPixelBuffer(), this);
    if (!input->messageTexture || input->messageTexture->owner() != this)
        input->messageTexture
            = QSharedPointer<StreamingTexture>::create(glFunctions(), m_target, GL_BGRA, true, this);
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

void MyGLWidget::setLayers(const QList<LayerSpec> &specs)
{
    if (m_disabled)
        return;
    makeCurrent();
    for (Layer &layer : m_layers) {
        if (layer.input) {
            layer.input->stop();
            layer.input->disconnect(this);
        }
    }
    // The old inputs end before the new ones start, so that a device the old
    // and the new layers share is free again.
    destroyLayers();

    std::lock_guard<std::mutex> layerLock(m_layerMutex);
    // Layers must not move once their inputs run.
    m_layers.reserve(size_t(specs.size()) * 2);
    QSharedPointer<VideoInput> previous;
    for (int i = 0; i < specs.size(); ++i) {
        const LayerSpec &spec = specs[i];
        if (!spec.input)
            continue;
        Layer layer;
        layer.input = spec.input;
        spec.input->layerIndex = int(m_layers.size());
        if (i > 0 && previous && isDummy(spec.input)) {
            // The same picture a second time, through other parameters.
            spec.input->texture = previous->texture;
            connect(previous->description(), &Description::updateSig, spec.input->description(),
                &Description::update, Qt::UniqueConnection);
        } else {
            attachTextures(spec.input.data());
        }
        layer.orientation.setCamMode(spec.camMode);
        layer.dualStereo = spec.dualStereo;
        m_layers.push_back(std::move(layer));
        previous = spec.input;

        if (const QSharedPointer<VideoInput> subtitles = subtitleInputFor(spec.input)) {
            Layer subtitleLayer;
            subtitleLayer.input = subtitles;
            subtitles->layerIndex = int(m_layers.size());
            subtitles->texture
                = QSharedPointer<StreamingTexture>::create(glFunctions(), m_target, GL_BGRA, true, this);
            m_layers.push_back(std::move(subtitleLayer));
        }
    }
    for (Layer &layer : m_layers) {
        layer.orientation.clearHistory();
        connectInput(layer.input.data(), bool(layer.input->messageTexture));
        layer.input->start();
    }
    if (m_currentLayer >= int(m_layers.size()))
        m_currentLayer = 0;
    rebuildDrawEntries();
    for (Layer &layer : m_layers)
        layer.input->description()->loadFromSettings();
    rebuildDrawEntries();
}

void MyGLWidget::rebuildDrawEntries()
{
    std::vector<DrawEntry> entries;
    const int n = int(m_layers.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && m_layers[i].dualStereo)
            continue;
        Description *set = m_layers[i].input->description();
        DrawEntry entry;
        entry.leftLayer = i;
        Description *rightSet = set;
        if (i + 1 < n && m_layers[i + 1].dualStereo) {
            rightSet = m_layers[i + 1].input->description();
            entry.rightLayer = i + 1;
            entry.rightRect = DrawEntry::EyeRect::Left;
            set->setFullFrame(true);
            rightSet->setFullFrame(true);
            entry.stereo = true;
            entry.sync = rightSet->stereoSync();
        } else {
            entry.rightLayer = i;
            entry.rightRect = DrawEntry::EyeRect::Right;
            if (set->fullFrame())
                set->setFullFrame(false);
            entry.stereo = set->stereo() != 0;
        }
        const int index = int(entries.size());
        set->setLayerIndex(index);
        rightSet->setLayerIndex(index);
        entry.onScreen = m_scene && m_native && m_scene->hasLayerScreen(index);
        for (const DrawEntry &old : m_drawEntries) {
            if (old.leftLayer == entry.leftLayer)
                entry.soloMute = old.soloMute;
        }
        entries.push_back(entry);
    }
    std::lock_guard<std::mutex> lock(m_drawEntryMutex);
    m_drawEntries.swap(entries);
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
    if (m_currentLayer < 0 || m_currentLayer >= int(m_layers.size()))
        return nullptr;
    return &m_layers[size_t(m_currentLayer)];
}

void MyGLWidget::setCurrentLayerIndex(int index)
{
    if (index >= 0 && index < int(m_layers.size()))
        m_currentLayer = index;
}

int MyGLWidget::currentDrawEntryIndex() const
{
    if (m_layers.empty() || m_drawEntries.empty())
        return -1;
    for (size_t i = 0; i < m_drawEntries.size(); ++i) {
        const DrawEntry &e = m_drawEntries[i];
        if (e.leftLayer == m_currentLayer || e.rightLayer == m_currentLayer)
            return int(i);
    }
    return 0;
}

const DrawEntry *MyGLWidget::currentDrawEntry() const
{
    const int index = currentDrawEntryIndex();
    return index < 0 ? nullptr : &m_drawEntries[size_t(index)];
}

void MyGLWidget::setSoloMute(int entry, int soloMute)
{
    if (entry < 0 || entry >= int(m_drawEntries.size()))
        return;
    std::lock_guard<std::mutex> lock(m_drawEntryMutex);
    m_drawEntries[size_t(entry)].soloMute = soloMute;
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
    // Placement on the headset's display comes with the display handling;
    // until then the window toggles on the screen it is on.
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

int MyGLWidget::findLayerLocked(const VideoInput *vi) const
{
    if (m_layers.empty())
        return -1;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].input.data() == vi)
            return int(i);
    }
    return 0;
}

bool MyGLWidget::isCurrentInput(const VideoInput *vi) const
{
    for (const Layer &layer : m_layers) {
        if (layer.input.data() == vi)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- picture slots

void MyGLWidget::videoInputFrameAvailable(
    VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success)
{
    SlotCall call(m_slotCalls);
    {
        std::lock_guard<std::mutex> lock(m_layerMutex);
        const int index = findLayerLocked(vi);
        if (index < 0) {
            if (success)
                *success = false;
            return;
        }
        m_layers[size_t(index)].showsMessage.value = false;
    }
    const std::optional<QQuaternion> orientation = FrameMetadata::orientation(metaVar);
    // The input's textures are set before it starts and never replaced while
    // it runs, so the worker may read the pointer without the layer lock.
    StreamingTexture *texture = vi->texture.data();
    if (!texture || !pixels) {
        if (success)
            *success = false;
        return;
    }
    uchar *buffer = texture->acquire(w, h);
    if (buffer) {
        std::memcpy(buffer, pixels, size_t(w) * size_t(h) * 4);
        if (const std::optional<QPoint> marker = FrameMetadata::markerPoint(metaVar))
            FrameMetadata::drawMarker(buffer, w, h, *marker);
    }
    if (success)
        *success = buffer != nullptr;
    {
        // Still under the texture's lock: the frame loop sees a picture and
        // the orientation it came with together.
        std::lock_guard<std::mutex> lock(m_layerMutex);
        const int index = findLayerLocked(vi);
        if (index >= 0) {
            Layer &layer = m_layers[size_t(index)];
            if (orientation)
                layer.orientation.setCameraData(*orientation);
            else
                layer.orientation.clearCameraData();
            if (layer.camMode() == LayerOrientation::LatencyTest)
                m_orientation.latencyTester().samplePicture(pixels, w, h);
        }
    }
    texture->release();
}

void MyGLWidget::videoInputMsgImgAvailable(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success)
{
    SlotCall call(m_slotCalls);
    {
        std::lock_guard<std::mutex> lock(m_layerMutex);
        const int index = findLayerLocked(vi);
        if (index >= 0)
            m_layers[size_t(index)].showsMessage.value = true;
    }
    StreamingTexture *texture = vi->messageTexture.data();
    if (!texture || !pixels) {
        if (success)
            *success = false;
        return;
    }
    StreamingTexture::PictureLock picture = texture->acquirePicture(w, h);
    if (picture)
        std::memcpy(picture.data(), pixels, size_t(w) * size_t(h) * 4);
    if (success)
        *success = bool(picture);
}

void MyGLWidget::videoInputFrameAvailableGL(VideoInput *vi, int, int, std::function<void()> fillTexture)
{
    if (m_disabled || !isCurrentInput(vi) || !vi->texture)
        return;
    makeCurrent();
    glBindTexture(m_target, vi->texture->update(true));
    if (fillTexture)
        fillTexture();
}

void MyGLWidget::descChanged(VideoInput *vi)
{
    // Queued: the input may have gone with its layer since it sent this.
    if (!isCurrentInput(vi))
        return;
    rebuildDrawEntries();
    if (vi->texture)
        vi->texture->setPixelFormat(vi->isRgbaOrder() ? GL_RGBA : GL_BGRA);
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
        if (!m_layers.empty() && m_layers[0].orientation.gimbalActive())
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

LayerRenderer::FrameState MyGLWidget::frameState(QSize viewSize, GLuint framebuffer) const
{
    LayerRenderer::FrameState state;
    state.renderMode = m_renderMode;
    state.stereoPreview = m_stereoPreview;
    state.viewSize = viewSize;
    state.hasScene = m_scene != nullptr;
    state.leftTan = m_hmd ? m_hmd->defaultEyeFov(Hmd::Left).leftTan : 1.0f;
    state.currentEntry = currentDrawEntryIndex();
    state.selectedLayer = m_currentLayer;
    state.showHud = m_showHud;
    state.windowFramebuffer = framebuffer;
    for (const DrawEntry &entry : m_drawEntries) {
        if (entry.soloMute == DrawEntry::Solo)
            state.anySolo = true;
    }
    return state;
}

Description *MyGLWidget::keySetOf(int layer) const
{
    for (const DrawEntry &entry : m_drawEntries) {
        if (entry.sync && (entry.leftLayer == layer || entry.rightLayer == layer))
            return m_layers[size_t(entry.leftLayer)].input->description();
    }
    return m_layers[size_t(layer)].input->description();
}

int MyGLWidget::entryType(const DrawEntry &entry, int eye) const
{
    const int preview = m_stereoPreview;
    const bool stereo = m_renderMode != Raw && entry.stereo;
    const bool left = !((eye == 1 || preview == PreviewRight) && preview != PreviewLeft && stereo);
    const int layer = entry.sync ? entry.leftLayer : entry.layer(left);
    return m_layers[size_t(layer)].input->description()->type();
}

void MyGLWidget::prepareLayers(std::vector<StreamingTexture::FrameLock> &locks)
{
    locks.reserve(m_layers.size());
    for (size_t i = 0; i < m_layers.size(); ++i) {
        Layer &layer = m_layers[i];
        StreamingTexture *texture = layer.input->texture.data();
        const bool dummy = isDummy(layer.input);
        if (texture && !dummy)
            locks.emplace_back(texture);
        bool gotNewFrame = false;
        layer.frameTexture = texture ? texture->update(false, gotNewFrame) : 0;
        if (dummy && i > 0 && m_layers[i - 1].newFrame)
            gotNewFrame = true;
        layer.newFrame = gotNewFrame;
        if (gotNewFrame)
            layer.chromaDone = false;

        // The rearmost layer is never keyed.
        if (i == 0 || !layer.frameTexture)
            continue;
        Description *keySet = keySetOf(int(i));
        if (keySet->alphaType() == 1
            && (!layer.chromaDone || keySet->isAnimating(Description::GroupBlend | Description::GroupChroma)))
            m_renderer.chromaKey(layer, *keySet, *layer.input->description());
    }
}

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

    std::vector<StreamingTexture *> messages;
    for (const Layer &layer : m_layers) {
        if (layer.showsMessage.value.load() && layer.input->messageTexture)
            messages.push_back(layer.input->messageTexture.data());
    }

    std::vector<StreamingTexture::FrameLock> locks;
    prepareLayers(locks);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_renderer.setFrameState(frameState(viewSize, framebuffer));

    if (m_renderMode == Rift && m_hmd && m_eyes.isCreated())
        headsetFrame(locks, messages, framebuffer, viewSize);
    else
        windowFrame(locks, messages, framebuffer, viewSize);
}

void MyGLWidget::headsetFrame(std::vector<StreamingTexture::FrameLock> &locks,
    const std::vector<StreamingTexture *> &messages, GLuint framebuffer, QSize viewSize)
{
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const Hmd::FrameTiming timing = m_hmd->beginFrame();
    if (g_headsetClockOrigin < 0)
        g_headsetClockOrigin = timing.thisFrameSeconds;
    const double t = timing.thisFrameSeconds - g_headsetClockOrigin;
    const QQuaternion head = m_hmd->trackingState(timing.scanoutMidpointSeconds).orientation;

    m_orientation.beginFrame(t, head);
    m_headYaw = m_orientation.headYaw();
    for (Layer &layer : m_layers)
        layer.orientation.update(m_orientation, *layer.input->description(), layer.newFrame);
    QVector4D clear(0, 0, 0, 1);
    if (m_orientation.latencyTestActive())
        clear = m_orientation.latencyTester().clearColour();

    if (m_scene) {
        const QColor background = m_scene->backgroundColor();
        clear = background.isValid()
            ? QVector4D(background.redF(), background.greenF(), background.blueF(), 1)
            : QVector4D(0, 0, 0, 1);
    }
    QGLFramebufferObject *target = m_eyes.beginFrame(m_highRes, m_multisample, clear);
    m_eyes.updateEyes(*m_hmd, m_tracking);

    const std::array<Hmd::Eye, 2> order = m_hmd->eyeRenderOrder();
    for (Hmd::Eye eye : order) {
        const QRect viewport = m_eyes.viewport(eye);
        glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
        const QMatrix4x4 &matrix = m_eyes.matrix(eye);
        const QQuaternion &orientation = m_eyes.orientation(eye);
        // Panoramas first, then the scene over them, then the flat screens.
        for (size_t i = 0; i < m_drawEntries.size(); ++i) {
            const DrawEntry &entry = m_drawEntries[i];
            if (entry.onScreen)
                drawSceneEntry(matrix, entry, int(i), eye);
            else if (entryType(entry, eye) != Description::Rect)
                m_renderer.drawLayer(matrix, m_layers, entry, int(i), eye, target, orientation);
        }
        if (m_scene)
            m_scene->draw(matrix, -2, std::nullopt, -1.0f);
        for (size_t i = 0; i < m_drawEntries.size(); ++i) {
            const DrawEntry &entry = m_drawEntries[i];
            if (!entry.onScreen && entryType(entry, eye) == Description::Rect)
                m_renderer.drawLayer(matrix, m_layers, entry, int(i), eye, target, orientation);
        }
    }
    locks.clear();

    for (Hmd::Eye eye : order) {
        const QRect viewport = m_eyes.viewport(eye);
        glViewport(viewport.x(), viewport.y(), viewport.width(), viewport.height());
        m_statusPictures.draw(messages, true, m_eyes.matrix(eye), viewSize);
    }

    m_eyes.endFrame(m_highRes, m_multisample, m_renderer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    m_eyeImageValid = true;
    QString error;
    if (!m_hmd->endFrame(m_eyes.eyeTextures(), framebuffer, &error))
        shaderFailure(error);
}

void MyGLWidget::drawSceneEntry(const QMatrix4x4 &eyeMatrix, const DrawEntry &entry, int index, int eye)
{
    const bool left = !(eye == 1 && entry.stereo);
    const Layer &layer = m_layers[size_t(entry.layer(left))];
    const Description::Geometry g = layer.input->description()->geometry();
    QRect rect = entry.rect(left) == DrawEntry::EyeRect::Left ? g.leftEyeRect : g.rightEyeRect;
    if (rect.isNull())
        rect = QRect(0, 0, g.width, g.height);
    QRectF pictureRect(rect);
    if (!m_rectTextures && g.width > 0 && g.height > 0)
        pictureRect = QRectF(pictureRect.x() / g.width, pictureRect.y() / g.height,
            pictureRect.width() / g.width, pictureRect.height() / g.height);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(m_target, layer.frameTexture);
    m_scene->draw(eyeMatrix, index, pictureRect, layer.input->description()->eyeAspect());
    glBindTexture(m_target, 0);
}

void MyGLWidget::windowFrame(std::vector<StreamingTexture::FrameLock> &locks,
    const std::vector<StreamingTexture *> &messages, GLuint framebuffer, QSize viewSize)
{
    Layer *selected = currentLayer();
    if (selected && selected->camMode() == LayerOrientation::Fixed)
        selected->orientation.applyOwnAngles(*selected->input->description());

    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float aspect = viewSize.height() > 0 ? float(viewSize.width()) / viewSize.height() : 1.0f;
    QMatrix4x4 projection;
    projection.perspective(
        float(qRadiansToDegrees(2.0 * std::atan(std::tan(M_PI / 4) / aspect))), aspect, 0.1f, 10000.0f);
    glViewport(0, 0, viewSize.width(), viewSize.height());

    const int entryIndex = currentDrawEntryIndex();
    if (entryIndex >= 0)
        m_renderer.drawLayer(projection, m_layers, m_drawEntries[size_t(entryIndex)], entryIndex,
            m_stereoPreview == PreviewRight ? 1 : 0, nullptr, QQuaternion());
    locks.clear();

    m_statusPictures.draw(messages, false, QMatrix4x4(), viewSize);
    if (framebuffer == 0 && isVisible())
        swapBuffers();
}
