// Frames per second of the headset view with four layers (equirectangular
// panorama, equidistant fisheye, cylindrical panorama and a flat screen, each
// fed 3840 x 2160 pictures by an input thread of its own), drawn into the
// headset's eye target on this machine's OpenGL.
//
//   tools/with-display.sh build/bench/bench_view [seconds]
//       timed runs: still pictures (nothing to upload) and a new picture for
//       every layer before every frame; then the same new-picture run with
//       1, 2, 3 and 4 layers, and the frame time each added 4K layer costs
//       (the slope of a straight line through the four).
//   valgrind --tool=callgrind --toggle-collect='measuredFrames*' build/bench/bench_view --frames N
//       draws exactly N frames with still pictures after the warm-up; only
//       the instructions inside those frames on the GUI thread are counted
//       (the driver's rasteriser threads are not), so N and 2N frames give
//       the cost of one frame, and callgrind_annotate splits it between the
//       program, Qt and the OpenGL driver.
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "params/description.h"
#include "videoinput/videoinput.h"
#include "view/myglwidget.h"

#include <QApplication>
#include <QImage>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

using Clock = std::chrono::steady_clock;

// Hands one picture over per request from a worker thread, as a camera or a
// video would.
class BenchInput : public VideoInput {
public:
    explicit BenchInput(int seed)
        : m_picture(3840, 2160, QImage::Format_ARGB32)
    {
        for (int y = 0; y < m_picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_picture.scanLine(y));
            for (int x = 0; x < m_picture.width(); ++x)
                line[x] = qRgb((x + seed * 50) & 255, (y + seed * 90) & 255, ((x ^ y) + seed * 30) & 255);
        }
    }
    ~BenchInput() override
    {
        stop();
        if (m_thread.joinable())
            m_thread.join();
    }
    void start() override
    {
        m_thread = std::thread([this] { run(); });
    }
    void stop() override
    {
        VideoInput::stop();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }
    // Requests one picture; returns without waiting.
    void request()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_requested;
        m_changed.notify_all();
    }
    // Waits until every requested picture was handed over; returns whether
    // the last one was taken.
    bool waitServed()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_served == m_requested; });
        return m_lastTaken;
    }

private:
    void run()
    {
        while (isRunning()) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_changed.wait_for(lock, std::chrono::milliseconds(50),
                    [this] { return m_requested > m_served || !isRunning(); });
                if (!isRunning() || m_requested == m_served)
                    continue;
            }
            description()->update(m_picture.width(), m_picture.height());
            bool taken = false;
            emit videoInputFrameAvailable(this, m_picture.width(), m_picture.height(),
                reinterpret_cast<const quint32 *>(m_picture.constBits()), nullptr, &taken);
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_served;
            m_lastTaken = taken;
            m_changed.notify_all();
        }
    }

    QImage m_picture;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    long m_requested = 0;
    long m_served = 0;
    bool m_lastTaken = false;
    std::thread m_thread;
};

struct Bench {
    std::unique_ptr<MyGLWidget> view;
    QList<BenchInput *> inputs;

    // New pictures for every layer, handed over while the previous frame is
    // drawn, then one frame.
    void frameWithNewPictures()
    {
        for (BenchInput *input : inputs)
            input->request();
        for (BenchInput *input : inputs)
            input->waitServed();
        view->renderFrame();
    }
};

Bench makeBench(int layerCount)
{
    Bench bench;
    ViewConfig config;
    config.showHsw = false;
    config.showHud = false;
    config.multisample = 0;
    for (int i = 0; i < layerCount; ++i) {
        auto *input = new BenchInput(i);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(input);
        config.layers << spec;
        bench.inputs << input;
    }
    bench.view = std::make_unique<MyGLWidget>(config);
    bench.view->start();
    // No settings groups: nothing is read from or written to the user's store.
    const int types[4] = { 3, 1, 4, 0 };
    for (int i = 0; i < layerCount; ++i) {
        Description *set = bench.inputs[i]->description();
        set->setType(types[i]);
        set->setParam("screendist", i == 0 ? 100.0f : 1.0f + i);
        set->setParam("alpha", 0.8f);
    }
    // Pictures of a new size take one frame to get their buffers.
    for (int round = 0; round < 3; ++round)
        bench.frameWithNewPictures();
    for (int i = 0; i < 3; ++i)
        bench.view->renderFrame();
    return bench;
}

double framesPerSecond(const std::function<void()> &frame, double seconds)
{
    frame();
    long frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        frame();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return double(frames) / elapsed;
}

} // namespace

// The frames callgrind counts; not inlined, so that --toggle-collect finds it.
__attribute__((noinline)) void measuredFrames(MyGLWidget &view, int frames)
{
    for (int i = 0; i < frames; ++i)
        view.renderFrame();
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    Bench bench = makeBench(4);
    if (bench.view->isDisabled() || bench.view->eyeTargetSize().isEmpty()) {
        std::fprintf(stderr, "bench_view: no headset view\n");
        return 1;
    }
    const QSize target = bench.view->eyeTargetSize();
    std::printf("eye target %d x %d, 4 layers of 3840 x 2160\n", target.width(), target.height());

    const int framesArg = args.indexOf("--frames");
    if (framesArg > 0) {
        const int frames = args.value(framesArg + 1).toInt();
        measuredFrames(*bench.view, frames);
        metric("frames_drawn", frames, "frames");
        return 0;
    }

    const double seconds = args.size() > 1 ? std::max(1.0, args.value(1).toDouble()) : 5.0;
    metric("still_pictures_fps", framesPerSecond([&] { bench.view->renderFrame(); }, seconds), "frames/s");
    metric("new_pictures_fps", framesPerSecond([&] { bench.frameWithNewPictures(); }, seconds), "frames/s");
    bench = Bench();

    // Least squares through (layers, frame time).
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int n = 1; n <= 4; ++n) {
        Bench layers = makeBench(n);
        const double ms = 1000.0 / framesPerSecond([&] { layers.frameWithNewPictures(); }, seconds);
        metric(QStringLiteral("new_pictures_frame_ms_%1_layers").arg(n).toUtf8(), ms, "ms");
        sx += n;
        sy += ms;
        sxx += n * n;
        sxy += n * ms;
    }
    metric("frame_ms_per_added_4k_layer", (4 * sxy - sx * sy) / (4 * sxx - sx * sx), "ms");
    return 0;
}
