// Frames per second of the headset view shown in its window, without and
// with a recording running, in the same run: what recording costs the view,
// and how many pictures the recorder had to drop because its encoder fell
// behind. Two layers (an equirectangular panorama and a flat screen) of
// 1920 x 1080 still pictures, drawn for the simulated headset; the recording
// has the headset's resolution.
//
//   tools/with-display.sh build/dev/bench/bench_recording [seconds per phase] [--light] [--rounds N]
//
// --light: only the flat screen, so that the view draws as fast as it can
// and the encoder has the most pictures to keep up with.
//
// Each of N rounds (3 by default) measures the view without a recording,
// then with one, so that a machine that gets busier meanwhile shows in both.
// Output: one line per round, then one "metric <name> <value> <unit>" line
// per figure over all rounds (the ratio of the summed frame rates, and the
// median of the rounds' ratios, which a noisy round moves less).

#include "params/description.h"
#include "videoinput/videoinput.h"
#include "view/myglwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <optional>
#include <thread>
#include <vector>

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

double cpuSeconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Phase {
    double fps = 0;
    // Processor time per painted frame: of the GUI thread (the frame loop
    // and what the recording adds to it), and of the whole process (with
    // Mesa's rasteriser threads and the encoder). Unlike the frame rate,
    // these hardly depend on what else the machine runs.
    double guiMsPerFrame = 0;
    double processMsPerFrame = 0;
};

// The view painting over `seconds`, driven by its own repaint timer as in
// the program.
Phase measure(MyGLWidget &view, double seconds)
{
    const int first = view.frameCount();
    const double gui = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    while (timer.nsecsElapsed() < qint64(seconds * 1e9))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const int frames = std::max(1, view.frameCount() - first);
    Phase phase;
    phase.fps = double(frames) * 1e9 / double(timer.nsecsElapsed());
    phase.guiMsPerFrame = (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - gui) * 1000 / frames;
    phase.processMsPerFrame = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) * 1000 / frames;
    return phase;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const double seconds = args.size() > 1 ? std::max(1.0, args[1].toDouble()) : 8.0;
    const bool light = args.contains(QStringLiteral("--light"));
    const int roundsAt = args.indexOf(QStringLiteral("--rounds"));
    const int rounds = roundsAt > 0 ? std::max(1, args.value(roundsAt + 1).toInt()) : 3;

    ViewConfig config;
    config.showHsw = false;
    config.showHud = false;
    config.multisample = 0;
    QList<StillInput *> inputs;
    for (int i = light ? 1 : 0; i < 2; ++i) {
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
    if (!light) {
        inputs.first()->description()->setType(3);
        inputs.first()->description()->setParam("screendist", 100.0f);
    }
    inputs.last()->description()->setType(0);
    inputs.last()->description()->setParam("screendist", 2.0f);
    view.resize(view.hmd()->resolution());
    view.show();
    QElapsedTimer shown;
    shown.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed()) && shown.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!view.windowHandle() || !view.windowHandle()->isExposed()) {
        std::fprintf(stderr, "bench_recording: the window never showed\n");
        return 1;
    }
    const auto allTaken = [&] {
        return std::all_of(inputs.begin(), inputs.end(), [](const StillInput *in) { return in->taken(); });
    };
    for (int i = 0; i < 100 && !allTaken(); ++i) {
        view.renderFrame();
        QCoreApplication::processEvents();
    }
    measure(view, 1.0); // warm-up
    std::printf("%d layer(s); window %d x %d, recording %d x %d at %d Hz / 2, %d cores\n", int(inputs.size()),
        view.width(), view.height(), view.hmd()->resolution().width(), view.hmd()->resolution().height(),
        ViewRecording::screenRefreshRate(), int(std::thread::hardware_concurrency()));

    QTemporaryDir dir;
    std::optional<ViewRecording::Summary> ended;
    QObject::connect(
        &view, &MyGLWidget::recordingEnded, [&](const ViewRecording::Summary &summary) { ended = summary; });

    struct Totals {
        double withoutFps = 0, withFps = 0;
        double withoutGui = 0, withGui = 0, withoutProcess = 0, withProcess = 0;
        long captured = 0, dropped = 0, written = 0;
        std::vector<double> ratios;
    } totals;
    for (int round = 1; round <= rounds; ++round) {
        const Phase without = measure(view, seconds);
        ended.reset();
        if (!view.startRecording(dir.filePath(QStringLiteral("bench%1.mp4").arg(round)))) {
            std::fprintf(stderr, "bench_recording: the recording did not start\n");
            return 1;
        }
        const Phase with = measure(view, seconds);
        // The recording's own processor time counts too: the drain at the end.
        const double processBeforeStop = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        QElapsedTimer stopTimer;
        stopTimer.start();
        view.stopRecording();
        const double stopMs = double(stopTimer.nsecsElapsed()) / 1e6;
        if (!ended || !ended->error.isEmpty()) {
            std::fprintf(stderr, "bench_recording: the recording failed\n");
            return 1;
        }
        const double drainMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBeforeStop) * 1000;
        std::printf(
            "round %d: %.2f frames/s without, %.2f with (%.2f x); processor ms per frame: GUI thread "
            "%.2f -> %.2f, process %.2f -> %.2f; %d pictures captured, %d dropped, %d written; stop %.0f "
            "ms (%.0f ms processor)\n",
            round, without.fps, with.fps, with.fps / without.fps, without.guiMsPerFrame, with.guiMsPerFrame,
            without.processMsPerFrame, with.processMsPerFrame, ended->captured, ended->dropped,
            ended->written, stopMs, drainMs);
        totals.ratios.push_back(with.fps / without.fps);
        totals.withoutFps += without.fps;
        totals.withFps += with.fps;
        totals.withoutGui += without.guiMsPerFrame;
        totals.withGui += with.guiMsPerFrame;
        totals.withoutProcess += without.processMsPerFrame;
        totals.withProcess += with.processMsPerFrame;
        totals.captured += ended->captured;
        totals.dropped += ended->dropped;
        totals.written += ended->written;
    }
    metric("without_fps", totals.withoutFps / rounds, "frames/s");
    metric("with_fps", totals.withFps / rounds, "frames/s");
    metric("ratio", totals.withFps / totals.withoutFps, "with/without");
    // Robust against a round that another program's burst of work spoilt.
    std::sort(totals.ratios.begin(), totals.ratios.end());
    const size_t mid = totals.ratios.size() / 2;
    metric("median_round_ratio",
        totals.ratios.size() % 2 ? totals.ratios[mid] : (totals.ratios[mid - 1] + totals.ratios[mid]) / 2,
        "with/without");
    metric("gui_thread_without", totals.withoutGui / rounds, "ms/frame");
    metric("gui_thread_with", totals.withGui / rounds, "ms/frame");
    metric("process_without", totals.withoutProcess / rounds, "ms/frame");
    metric("process_with", totals.withProcess / rounds, "ms/frame");
    metric("captured", double(totals.captured), "pictures");
    metric("dropped", double(totals.dropped), "pictures");
    metric("dropped_share", totals.captured ? double(totals.dropped) / double(totals.captured) : 0.0, "");
    metric("written", double(totals.written), "pictures");
    return 0;
}
