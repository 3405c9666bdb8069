// Frames per second of the headset view shown in its window, without and
// with a recording running, in the same run: what recording costs the view,
// and how many pictures the recorder had to drop because its encoder fell
// behind. Two layers (an equirectangular panorama and a flat screen) of
// 1920 x 1080 still pictures, drawn for the simulated headset; the recording
// has the headset's resolution.
//
//   tools/with-display.sh build/dev/bench/bench_recording [seconds per phase]
//
// Phases: without, with, without again (so that a machine that got busier
// meanwhile shows), then with again. Output: one "metric <name> <value>
// <unit>" line per figure.

#include "params/description.h"
#include "videoinput/videoinput.h"
#include "view/myglwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

void metric(const char *name, double value, const char *unit)
{
    std::printf("metric %s %.3f %s\n", name, value, unit);
    std::fflush(stdout);
}

// Hands its one picture over once, from a thread of its own, as an input
// would.
class StillInput : public VideoInput {
public:
    explicit StillInput(int seed)
        : m_picture(1920, 1080, QImage::Format_ARGB32)
    {
        for (int y = 0; y < m_picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_picture.scanLine(y));
            for (int x = 0; x < m_picture.width(); ++x)
                line[x] = qRgb((x + seed * 50) & 255, (y + seed * 90) & 255, ((x ^ y) + seed * 30) & 255);
        }
    }
    ~StillInput() override
    {
        stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    void start() override
    {
        m_thread = std::thread([this] { deliverUntilTaken(); });
    }
    bool taken() const { return m_taken; }

private:
    void deliverUntilTaken()
    {
        description()->update(m_picture.width(), m_picture.height());
        // A new size takes a frame or two to get its buffer.
        for (int i = 0; i < 500 && isRunning() && !m_taken; ++i) {
            bool taken = false;
            emit videoInputFrameAvailable(this, m_picture.width(), m_picture.height(),
                reinterpret_cast<const quint32 *>(m_picture.constBits()), nullptr, &taken);
            m_taken = taken;
            if (!taken)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    QImage m_picture;
    std::atomic<bool> m_taken { false };
    std::thread m_thread;
};

// Frames per second over `seconds`; the event loop runs between frames as
// the view's repaint timer would let it.
double framesPerSecond(MyGLWidget &view, double seconds)
{
    long frames = 0;
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < qint64(seconds * 1e9)) {
        view.renderFrame();
        QCoreApplication::processEvents();
        ++frames;
    }
    return double(frames) * 1e9 / double(timer.nsecsElapsed());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, QString::fromLocal8Bit(argv[1]).toDouble()) : 8.0;

    ViewConfig config;
    config.showHsw = false;
    config.showHud = false;
    config.multisample = 0;
    QList<StillInput *> inputs;
    for (int i = 0; i < 2; ++i) {
        auto *input = new StillInput(i);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        config.layers << spec;
        inputs << input;
    }
    MyGLWidget view(config);
    view.start();
    if (view.isDisabled() || !view.hmd()) {
        std::fprintf(stderr, "bench_recording: no headset view\n");
        return 1;
    }
    inputs[0]->description()->setType(3);
    inputs[0]->description()->setParam("screendist", 100.0f);
    inputs[1]->description()->setType(0);
    inputs[1]->description()->setParam("screendist", 2.0f);
    view.resize(view.hmd()->resolution());
    view.show();
    if (!QTest::qWaitForWindowExposed(&view)) {
        std::fprintf(stderr, "bench_recording: the window never showed\n");
        return 1;
    }
    for (int i = 0; i < 100 && !(inputs[0]->taken() && inputs[1]->taken()); ++i) {
        view.renderFrame();
        QCoreApplication::processEvents();
    }
    framesPerSecond(view, 1.0); // warm-up
    std::printf("window %d x %d, recording %d x %d at %d Hz / 2, %d cores\n", view.width(), view.height(),
        view.hmd()->resolution().width(), view.hmd()->resolution().height(),
        ViewRecording::screenRefreshRate(), int(std::thread::hardware_concurrency()));

    QTemporaryDir dir;
    std::optional<ViewRecording::Summary> ended;
    QObject::connect(
        &view, &MyGLWidget::recordingEnded, [&](const ViewRecording::Summary &summary) { ended = summary; });

    const auto recordedPhase = [&](int n) {
        ended.reset();
        if (!view.startRecording(dir.filePath(QStringLiteral("bench%1.mp4").arg(n))))
            return -1.0;
        const double fps = framesPerSecond(view, seconds);
        QElapsedTimer stopTimer;
        stopTimer.start();
        view.stopRecording();
        const double stopMs = double(stopTimer.nsecsElapsed()) / 1e6;
        if (!ended || !ended->error.isEmpty())
            return -1.0;
        const QByteArray prefix = "recording" + QByteArray::number(n) + "_";
        metric((prefix + "captured").constData(), ended->captured, "pictures");
        metric((prefix + "dropped").constData(), ended->dropped, "pictures");
        metric((prefix + "written").constData(), ended->written, "pictures");
        metric((prefix + "dropped_share").constData(),
            ended->captured ? double(ended->dropped) / ended->captured : 0, "");
        metric((prefix + "stop").constData(), stopMs, "ms");
        return fps;
    };

    const double without1 = framesPerSecond(view, seconds);
    metric("without_fps", without1, "frames/s");
    const double with1 = recordedPhase(1);
    metric("with_fps", with1, "frames/s");
    const double without2 = framesPerSecond(view, seconds);
    metric("without_again_fps", without2, "frames/s");
    const double with2 = recordedPhase(2);
    metric("with_again_fps", with2, "frames/s");
    if (with1 < 0 || with2 < 0) {
        std::fprintf(stderr, "bench_recording: the recording failed\n");
        return 1;
    }
    metric("ratio", (with1 + with2) / (without1 + without2), "with/without");
    return 0;
}
