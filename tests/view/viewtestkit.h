#pragma once

// Shared fixtures of the view's pixel tests: an input that hands over given
// pictures on its own worker thread, view construction, and reading angles
// off eye images.

#include "control/coptercomm.h"
#include "params/description.h"
#include "tests/support/testsupport.h"
#include "tests/view/yuvpicture.h"
#include "videoinput/videoinput.h"
#include "view/hmd/hmd.h"
#include "view/info/infoscreencontent.h"
#include "view/myglwidget.h"

#include <QImage>
#include <QMutex>
#include <QtMath>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ViewTestKit {

// Picture colours the view tests draw with: far apart in hue, none of them
// the black the eye images are cleared to.
const QColor kRed(230, 30, 20);
const QColor kGreen(20, 220, 40);
const QColor kBlue(30, 40, 225);
const QColor kBlack(0, 0, 0);

// A media input whose worker thread hands over the picture the test set,
// once per deliver() (or continuously), exactly as real inputs do: it
// reports the size to its set, then emits the picture by direct connection.
//
// Lifecycle: created on the GUI thread and handed to the view, which starts
// it; the worker waits for requests (bounded waits) until stop(); the
// destructor stops and joins it. GUI-thread calls (deliver, setPicture, ...)
// wait at most a few seconds for the worker.
class PictureInput : public VideoInput {
public:
    // Inputs made while this is set hand their pictures over as YUV 4:2:0
    // in this format to views that take it (GUI thread, between tests).
    static inline std::optional<YuvFormat> yuvByDefault;

    explicit PictureInput(const QImage &picture, bool pixelBuffer = true)
        : m_picture(picture.convertToFormat(QImage::Format_ARGB32))
        , m_pixelBuffer(pixelBuffer)
        , m_yuv(yuvByDefault)
    {
        static std::atomic<int> counter { 0 };
        // Every input gets a settings group of its own, so that sets saved
        // by one view never reach another test's layer.
        setDescriptionGroup(QStringLiteral("testlayer%1").arg(counter.fetch_add(1)));
    }
    ~PictureInput() override
    {
        stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    void start() override
    {
        if (m_thread.joinable())
            return;
        m_thread = std::thread([this] { run(); });
    }
    void stop() override
    {
        VideoInput::stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }
    bool isRgbaOrder() const override { return m_rgba.load(); }
    bool usesPixelBuffer() const override { return m_pixelBuffer; }

    // --- GUI thread
    void setPicture(const QImage &picture)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_picture = picture.convertToFormat(QImage::Format_ARGB32);
    }
    void setMeta(const QVariant &meta)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_meta = meta;
    }
    void setRgbaOrder(bool on) { m_rgba = on; }
    // Hands the picture over once from the worker; returns whether the view
    // took it. The picture shows after the view's next frame.
    bool deliver() { return request(Frame); }
    // Shows a status picture instead of the pictures.
    bool deliverMessage(const QString &text, bool isError)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_messageText = text;
            m_messageError = isError;
        }
        return request(Message);
    }
    // Asks the view, from the worker, to let `fill` fill the texture with
    // OpenGL calls on the GUI thread. Returns whether the worker came back
    // after `fill` ran (the connection blocks the worker meanwhile).
    bool deliverGL(std::function<void()> fill)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_fill = std::move(fill);
        }
        return request(GL, true);
    }
    // Emits descChanged from the worker.
    bool announceChange() { return request(DescChanged); }
    // Hands the picture over again and again until stopped or switched off.
    void setContinuous(bool on)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_continuous = on;
        m_changed.notify_all();
    }
    int pictures() const { return m_pictures.load(); }
    int taken() const { return m_taken.load(); }

private:
    enum Kind { None, Frame, Message, GL, DescChanged };

    bool request(Kind kind, bool spinEvents = false)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_request = kind;
        const int ticket = ++m_requested;
        m_changed.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_served < ticket) {
            if (std::chrono::steady_clock::now() > deadline)
                qFatal("PictureInput: the worker did not answer");
            if (spinEvents) {
                lock.unlock();
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                lock.lock();
            } else {
                m_changed.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
        return m_lastSuccess;
    }

    void run()
    {
        while (isRunning()) {
            Kind kind = None;
            QImage picture;
            QVariant meta;
            QString text;
            bool error = false;
            std::function<void()> fill;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(m_continuous ? 2 : 50),
                    [this] { return m_requested > m_served || !isRunning(); });
                if (!isRunning())
                    break;
                if (m_requested > m_served)
                    kind = m_request;
                else if (m_continuous)
                    kind = Frame;
                picture = m_picture;
                meta = m_meta;
                text = m_messageText;
                error = m_messageError;
                fill = m_fill;
            }
            bool success = false;
            switch (kind) {
            case Frame: {
                description()->update(picture.width(), picture.height());
                if (m_yuv && takesPlanarPictures()) {
                    const YuvPicture yuv = toYuv420(picture, *m_yuv);
                    emit videoInputPlanesAvailable(this, &yuv.picture, &meta, &success);
                } else {
                    emit videoInputFrameAvailable(this, picture.width(), picture.height(),
                        reinterpret_cast<const quint32 *>(picture.constBits()), &meta, &success);
                }
                m_pictures.fetch_add(1);
                if (success)
                    m_taken.fetch_add(1);
                break;
            }
            case Message:
                showMessage(text, error);
                success = true;
                break;
            case GL: {
                bool ran = false;
                emit videoInputFrameAvailableGL(this, 0, 0, [&ran, fill] {
                    if (fill)
                        fill();
                    ran = true;
                });
                success = ran;
                break;
            }
            case DescChanged:
                emit descChanged(this);
                success = true;
                break;
            case None: break;
            }
            if (kind != None && m_requested > m_served) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_lastSuccess = success;
                m_served = m_requested;
                m_changed.notify_all();
            }
        }
    }

    // --- guarded by m_mutex
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QImage m_picture;
    QVariant m_meta;
    QString m_messageText;
    bool m_messageError = false;
    std::function<void()> m_fill;
    bool m_continuous = false;
    Kind m_request = None;
    int m_requested = 0;
    int m_served = 0;
    bool m_lastSuccess = false;

    const bool m_pixelBuffer;
    const std::optional<YuvFormat> m_yuv;
    std::atomic<bool> m_rgba { false };
    std::atomic<int> m_pictures { 0 };
    std::atomic<int> m_taken { 0 };
    std::thread m_thread;
};

// A LayerSpec for a new picture input; `*input` receives the input (owned
// by the LayerSpec, then by the view).
inline LayerSpec layerOf(
    const QImage &picture, PictureInput **input, int camMode = 0, bool dualStereo = false)
{
    auto *in = new PictureInput(picture);
    if (input)
        *input = in;
    LayerSpec spec;
    spec.input = QSharedPointer<VideoInput>(in);
    spec.camMode = camMode;
    spec.dualStereo = dualStereo;
    return spec;
}

// A view's configuration for a test: the layers, no multisampling, no
// safety notice, no HUD, and a gimbal layer never opens the machine's
// serial ports.
inline ViewConfig testViewConfig(const QList<LayerSpec> &layers)
{
    ViewConfig config;
    config.layers = layers;
    config.multisample = 0;
    config.showHsw = false;
    config.showHud = false;
    config.gimbalPort = QString::fromLatin1(CopterComm::kNoPort);
    return config;
}

// The view of `config`, started.
inline std::unique_ptr<MyGLWidget> startedView(const ViewConfig &config)
{
    auto view = std::make_unique<MyGLWidget>(config);
    view->start();
    return view;
}

inline std::unique_ptr<MyGLWidget> headsetView(const QList<LayerSpec> &layers, int multisample = 0)
{
    ViewConfig config = testViewConfig(layers);
    config.multisample = multisample;
    return startedView(config);
}

// The info screen's row labelled `label`; null when there is none.
inline const InfoRow *infoRow(const InfoScreenContent &content, const QString &label)
{
    for (const InfoRow &row : content.rows) {
        if (row.label == label)
            return &row;
    }
    return nullptr;
}

// A headset view with one picture input per picture.
struct Rig {
    std::unique_ptr<MyGLWidget> view;
    QList<PictureInput *> inputs;

    Description &set(int layer) const { return *inputs.at(layer)->description(); }
    // Hands every picture over, draws a frame with them and returns the eye
    // images (null when a picture was never taken).
    QImage eyes();
};

inline Rig headsetRig(const QList<QImage> &pictures, const QList<int> &camModes = {},
    const QList<bool> &dualStereo = {}, int multisample = 0)
{
    Rig rig;
    QList<LayerSpec> specs;
    for (int i = 0; i < pictures.size(); ++i) {
        PictureInput *input = nullptr;
        specs << layerOf(pictures[i], &input, camModes.value(i, 0), dualStereo.value(i, false));
        rig.inputs << input;
    }
    rig.view = headsetView(specs, multisample);
    return rig;
}

// Hands every input's picture over and renders frames until all were taken
// (a new picture size takes one frame to re-allocate its buffer). Returns
// false when they never were.
inline bool showPictures(MyGLWidget &view, const QList<PictureInput *> &inputs)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        bool all = true;
        for (PictureInput *input : inputs)
            all = input->deliver() && all;
        view.renderFrame();
        if (all)
            return true;
    }
    return false;
}

inline QImage Rig::eyes()
{
    if (!showPictures(*view, inputs))
        return QImage();
    return view->eyeImage();
}

inline QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

// A picture with one colour per eye half of a stereo layout (1 LR, 2 RL,
// 3 LR sq, 4 RL sq, 5 TB, 6 BT, 7 TB sq, 8 BT sq; 0: all `left`).
inline QImage stereoPicture(int layout, QSize size, QColor left, QColor right)
{
    switch (layout) {
    case 1:
    case 3: return TestSupport::twoColourImage(size.width(), size.height(), left, right);
    case 2:
    case 4: return TestSupport::twoColourImage(size.width(), size.height(), right, left);
    case 5:
    case 7: return TestSupport::twoColourImage(size.width(), size.height(), left, right, true);
    case 6:
    case 8: return TestSupport::twoColourImage(size.width(), size.height(), right, left, true);
    default: return solid(size.width(), size.height(), left);
    }
}

// --- reading eye images

// Tangent of the horizontal angle of pixel column `x` (image coordinates) in
// the eye's image: positive to the right.
inline double columnTan(const MyGLWidget &view, int eye, double x)
{
    const QRect vp = view.eyeViewport(eye);
    const QMatrix4x4 p = view.eyeProjection(eye);
    const double ndc = (x + 0.5 - vp.x()) / vp.width() * 2.0 - 1.0;
    // clip.x = p00 * tx + p02 * (-1), w = 1 for the direction (tx, ty, -1).
    return (ndc + p(0, 2)) / p(0, 0);
}

inline double columnAngleDeg(const MyGLWidget &view, int eye, double x)
{
    return qRadiansToDegrees(std::atan(columnTan(view, eye, x)));
}

// Tangent of the vertical angle of pixel row `y` (image coordinates, top row
// 0): positive upwards.
inline double rowTan(const MyGLWidget &view, int eye, double y, int imageHeight)
{
    const QRect vp = view.eyeViewport(eye);
    const QMatrix4x4 p = view.eyeProjection(eye);
    const double glY = imageHeight - 1 - y;
    const double ndc = (glY + 0.5 - vp.y()) / vp.height() * 2.0 - 1.0;
    return (ndc + p(1, 2)) / p(1, 1);
}

// Image column of the direction with horizontal tangent `tx` (on the eye's
// horizon) for `eye`.
inline int columnOf(const MyGLWidget &view, int eye, double tx)
{
    const QRect vp = view.eyeViewport(eye);
    const QMatrix4x4 p = view.eyeProjection(eye);
    const double ndc = p(0, 0) * tx - p(0, 2);
    return int(std::floor((ndc + 1.0) / 2.0 * vp.width() + vp.x()));
}

// Image row of the horizon (vertical tangent 0) in `eye`.
inline int horizonRow(const MyGLWidget &view, int eye, int imageHeight)
{
    const QRect vp = view.eyeViewport(eye);
    const QMatrix4x4 p = view.eyeProjection(eye);
    const double ndc = -p(1, 2);
    const double glY = (ndc + 1.0) / 2.0 * vp.height() + vp.y();
    return imageHeight - 1 - int(std::floor(glY));
}

// The run of pixels near `colour` on row `y` of `eye`'s part of the image
// that contains column `through`, as [first, last]; nothing when that pixel
// is not near the colour.
inline std::optional<std::pair<int, int>> runOn(const QImage &image, const MyGLWidget &view, int eye, int y,
    int through, QColor colour, int tolerance = 40)
{
    const QRect vp = view.eyeViewport(eye);
    const auto near
        = [&](int x) { return TestSupport::colourNear(image.pixelColor(x, y), colour, tolerance); };
    if (!near(through))
        return std::nullopt;
    int first = through;
    while (first > vp.left() && near(first - 1))
        --first;
    int last = through;
    while (last < vp.right() && near(last + 1))
        ++last;
    return std::make_pair(first, last);
}

// Horizontal angular extent in degrees of the run of `colour` through the
// eye's straight-ahead direction on its horizon; left and right edge angles
// (the edges lie half a pixel outside the outermost pixels).
struct Span {
    double left = 0;
    double right = 0;
    double width() const { return right - left; }
    double centre() const { return (right + left) / 2; }
};
inline std::optional<Span> spanThrough(const QImage &image, const MyGLWidget &view, int eye,
    double throughTan, QColor colour, int tolerance = 40)
{
    const int y = horizonRow(view, eye, image.height());
    const auto run = runOn(image, view, eye, y, columnOf(view, eye, throughTan), colour, tolerance);
    if (!run)
        return std::nullopt;
    return Span { columnAngleDeg(view, eye, run->first - 0.5), columnAngleDeg(view, eye, run->second + 0.5) };
}

// Vertical angular extent in degrees (upwards positive) of the run of
// `colour` on the column of horizontal tangent `columnTan`, through the row
// of vertical tangent `throughTan`.
inline std::optional<Span> verticalSpanThrough(const QImage &image, const MyGLWidget &view, int eye,
    double columnTan, double throughTan, QColor colour, int tolerance = 40)
{
    const QMatrix4x4 p = view.eyeProjection(eye);
    const int x = columnOf(view, eye, columnTan);
    const int y
        = image.height() - 1 - int(std::floor((p(1, 1) * throughTan - p(1, 2) + 1) / 2 * image.height()));
    const auto near
        = [&](int row) { return TestSupport::colourNear(image.pixelColor(x, row), colour, tolerance); };
    if (y < 0 || y >= image.height() || !near(y))
        return std::nullopt;
    int top = y;
    while (top > 0 && near(top - 1))
        --top;
    int bottom = y;
    while (bottom < image.height() - 1 && near(bottom + 1))
        ++bottom;
    const auto angle
        = [&](double row) { return qRadiansToDegrees(std::atan(rowTan(view, eye, row, image.height()))); };
    // Lower and upper edge, so that width() is positive.
    return Span { angle(bottom + 0.5), angle(top - 0.5) };
}

inline QColor colourAt(const QImage &image, const MyGLWidget &view, int eye, double tx)
{
    return image.pixelColor(columnOf(view, eye, tx), horizonRow(view, eye, image.height()));
}

inline QString describe(QColor c)
{
    return QStringLiteral("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace ViewTestKit
