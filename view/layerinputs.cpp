#include "view/layerinputs.h"

#include "base/logging.h"
#include "control/filebrowser.h"
#include "params/description.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputsubtitle.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/videoinput.h"
#include "videoinput/videoinputdummy.h"
#include "view/framedemand.h"
#include "view/streamingtexture.h"
#include "view/viewlayers.h"

#include <QGLWidget>
#include <QOpenGLFunctions_4_0_Core>
#include <QPointer>
#include <QThread>
#include <cstring>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

bool isDummy(const QSharedPointer<VideoInput> &input)
{
    return qobject_cast<VideoInputDummy *>(input.data()) != nullptr;
}

// A video input with subtitles gets a subtitle layer right after it; so does
// a slideshow whose video slides play subtitles, following the slide shown.
QSharedPointer<VideoInput> subtitleInputFor(const QSharedPointer<VideoInput> &input)
{
    if (auto *slideshow = qobject_cast<VideoInputSlideshow *>(input.data())) {
        if (slideshow->subtitleSelection() <= 0)
            return QSharedPointer<VideoInput>();
        // The source holds the slideshow, as the other form holds its video:
        // released only after the subtitle worker has ended.
        const QString group = slideshow->VideoInput::description()->settingsGroup();
        return QSharedPointer<VideoInput>(new VideoInputSubtitle(
            [input] { return static_cast<VideoInputSlideshow *>(input.data())->currentPlayer(); }, group));
    }
    const auto *video = qobject_cast<VideoInputVideo *>(input.data());
    if (!video || !video->hasSubtitles())
        return QSharedPointer<VideoInput>();
    return QSharedPointer<VideoInput>(new VideoInputSubtitle(input));
}

} // namespace

class LayerInputs::SlotCall {
public:
    explicit SlotCall(LayerInputs &inputs)
        : m_inputs(inputs)
    {
        std::lock_guard<std::mutex> lock(m_inputs.m_slotMutex);
        ++m_inputs.m_slotCalls;
    }
    ~SlotCall()
    {
        // Notified under the mutex: once shutDown() sees the count at zero,
        // no slot touches the object any more.
        std::lock_guard<std::mutex> lock(m_inputs.m_slotMutex);
        if (--m_inputs.m_slotCalls == 0)
            m_inputs.m_slotsDone.notify_all();
    }
    SlotCall(const SlotCall &) = delete;
    SlotCall &operator=(const SlotCall &) = delete;

private:
    LayerInputs &m_inputs;
};

LayerInputs::LayerInputs(QGLWidget *widget, QOpenGLFunctions_4_0_Core *gl, ViewLayers &layers,
    LatencyTester &latencyTester, std::function<void()> rebuildDrawEntries)
    : m_widget(widget)
    , m_gl(gl)
    , m_layers(layers)
    , m_latencyTester(latencyTester)
    , m_rebuildDrawEntries(std::move(rebuildDrawEntries))
{
    qRegisterMetaType<std::function<void()>>("std::function<void()>");
}

LayerInputs::~LayerInputs() = default;

QSharedPointer<StreamingTexture> LayerInputs::createTexture(GLenum pixelFormat, bool withPixelBuffer)
{
    // The last reference may be dropped by an input's worker that was handing
    // a picture over while its layer went: the texture is then deleted on the
    // GUI thread, with the context current, as OpenGL objects must be.
    QPointer<QGLWidget> widget(m_widget);
    auto deleter = [widget](StreamingTexture *texture) {
        if (widget && QThread::currentThread() != widget->thread()) {
            QMetaObject::invokeMethod(
                widget,
                [widget, texture] {
                    widget->makeCurrent();
                    delete texture;
                },
                Qt::QueuedConnection);
            return;
        }
        if (widget)
            widget->makeCurrent();
        delete texture;
    };
    QSharedPointer<StreamingTexture> texture(
        new StreamingTexture(m_gl, m_target, pixelFormat, withPixelBuffer), deleter);
    texture->setFrameDemand(m_demand);
    return texture;
}

void LayerInputs::attachBrowser(Layer &layer, FileBrowser &browser)
{
    if (layer.browserTexture)
        return;
    layer.browserTexture = createTexture(GL_BGRA, true);
    layer.browserFirstRow = std::make_shared<std::atomic<int>>(0);
    // Runs on the browser's renderer, which offers a picture again until it
    // is taken; the connection (and with it the texture reference) goes with
    // the browser, after its renderer has ended.
    QObject::connect(
        &browser, &FileBrowser::fbViewAvailable, &browser,
        [texture = layer.browserTexture, firstRow = layer.browserFirstRow, &browser](
            int w, int h, const quint32 *pixels, bool *success) {
            StreamingTexture::PictureLock picture = texture->acquirePicture(w, h);
            if (!picture)
                return;
            std::memcpy(picture.data(), pixels, size_t(w) * size_t(h) * 4);
            const int row = browser.imageFirstRow();
            picture.handOver([&] { firstRow->store(row); });
            *success = true;
        },
        Qt::DirectConnection);
    browser.requestRender();
}

void LayerInputs::attachTextures(Layer &layer, const std::vector<Layer> &previousLayers)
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

void LayerInputs::connectInput(VideoInput *input, bool withMessages)
{
    const auto unique = Qt::UniqueConnection;
    // The layer shaders turn YUV into RGB: inputs that decode YUV hand it
    // over as it is, into textures that have a pixel buffer to take it.
    input->setTakesPlanarPictures(input->usesPixelBuffer());
    connect(input, &VideoInput::videoInputFrameAvailable, this, &LayerInputs::frameAvailable,
        Qt::ConnectionType(Qt::DirectConnection | unique));
    connect(input, &VideoInput::videoInputPlanesAvailable, this, &LayerInputs::planesAvailable,
        Qt::ConnectionType(Qt::DirectConnection | unique));
    connect(input, &VideoInput::videoInputFrameAvailableGL, this, &LayerInputs::frameAvailableGL,
        Qt::ConnectionType(Qt::BlockingQueuedConnection | unique));
    connect(input, &VideoInput::descChanged, this, &LayerInputs::descChanged,
        Qt::ConnectionType(Qt::QueuedConnection | unique));
    if (withMessages)
        connect(input, &VideoInput::videoInputMsgImgAvailable, this, &LayerInputs::messageAvailable,
            Qt::ConnectionType(Qt::DirectConnection | unique));
}

std::vector<Layer> LayerInputs::releaseLayers()
{
    for (Layer &layer : m_layers.layers()) {
        layer.input->stop();
        layer.input->disconnect(this);
    }
    return m_layers.takeAll();
}

void LayerInputs::replaceLayers(const QList<LayerSpec> &specs)
{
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

    // No lock here: an input may hand over a picture or a status picture
    // from start() itself, on this thread, and its slot takes the layer lock.
    for (Layer &layer : m_layers.layers()) {
        layer.orientation.clearHistory();
        connectInput(layer.input.data(), bool(layer.messageTexture));
        layer.input->start();
    }
    m_rebuildDrawEntries();
    for (Layer &layer : m_layers.layers())
        layer.input->description()->loadFromSettings();
    m_rebuildDrawEntries();
}

void LayerInputs::showPreview(const QSharedPointer<VideoInput> &input)
{
    Description *set = input->description();
    set->setAlphaType(0);
    set->setParam(QStringLiteral("alpha"), 1.0f);
    input->layerIndex = -1;
    std::vector<Layer> layers(1);
    layers[0].input = input;
    attachTextures(layers[0], {});
    m_layers.install(std::move(layers));
    m_rebuildDrawEntries();
    // Left open by the panel: the preview connects and starts the input
    // itself, so that it shows pictures.
    connectInput(input.data(), true);
    input->start();
}

void LayerInputs::shutDown()
{
    for (Layer &layer : m_layers.layers()) {
        layer.input->stop();
        layer.input->disconnect(this);
        layer.input->description()->saveToSettings(true);
    }
    // A picture slot that began before the disconnect still uses the layers.
    std::unique_lock<std::mutex> lock(m_slotMutex);
    if (!m_slotsDone.wait_for(lock, kSlotWait, [this] { return m_slotCalls == 0; }))
        qCWarning(lcView, "%d picture hand-off(s) still running after %lld ms", m_slotCalls,
            static_cast<long long>(kSlotWait.count()));
}

// ---------------------------------------------------------------- picture slots

void LayerInputs::frameAvailable(
    VideoInput *vi, int w, int h, const quint32 *pixels, const QVariant *metaVar, bool *success)
{
    SlotCall call(*this);
    m_layers.frameArrived(vi, w, h, pixels, metaVar, success, m_latencyTester);
}

void LayerInputs::planesAvailable(
    VideoInput *vi, const PlanarPicture *picture, const QVariant *metaVar, bool *success)
{
    SlotCall call(*this);
    m_layers.planesArrived(vi, picture, metaVar, success);
}

void LayerInputs::messageAvailable(VideoInput *vi, int w, int h, const quint32 *pixels, bool *success)
{
    SlotCall call(*this);
    m_layers.messageArrived(vi, w, h, pixels, success);
}

void LayerInputs::frameAvailableGL(VideoInput *vi, int, int, std::function<void()> fillTexture)
{
    StreamingTexture *texture = m_disabled ? nullptr : m_layers.textureOf(vi);
    if (!texture)
        return;
    m_widget->makeCurrent();
    // The texture is filled under the frame lock, as the frame loop uploads.
    const StreamingTexture::FrameLock frame(texture);
    m_gl->glBindTexture(m_target, texture->update(frame));
    if (fillTexture)
        fillTexture();
    if (m_demand)
        m_demand->request();
}

void LayerInputs::descChanged(VideoInput *vi)
{
    // Queued: the input may have gone with its layer since it sent this.
    if (!m_layers.contains(vi))
        return;
    m_rebuildDrawEntries();
    if (m_demand)
        m_demand->request();
    if (StreamingTexture *texture = m_layers.textureOf(vi))
        texture->setPixelFormat(vi->isRgbaOrder() ? GL_RGBA : GL_BGRA);
}
