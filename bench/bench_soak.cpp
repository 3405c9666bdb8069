// Memory over a long slideshow: does anything grow while slides come and go?
//
// Makes a folder of short videos (1-second clips with sound, made with the
// ffmpeg tool) and pictures, shows it as a slideshow (VideoInputSlideshow)
// and steps through it in a loop: a picture moves on once it was shown for a
// moment, a video plays to its end (the slideshow moves on by itself), and
// every so often a slide is chosen through the media browser, which renders
// its picture again. A stand-in for the view takes every picture. The
// resident memory (VmRSS) is sampled every few seconds; the slope is fitted
// by least squares over the samples after the warm-up.
//
// Resident memory also grows when the allocator keeps freed picture buffers
// (glibc raises its threshold for giving large blocks back to the system
// after the first big one is freed, and each worker thread has an arena of
// its own). To tell that from a leak, run it again with
// GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576, or under heaptrack.
//
//   tools/with-display.sh build/dev/bench/bench_soak [seconds]      (default 300)
//
// Output: "sample <seconds> <MiB>" lines while it runs, then one
// "metric <name> <value> <unit>" line per figure (MiB = 2^20 bytes).

#include "bench/benchfigures.h"
#include "control/filebrowser.h"
#include "videoinput/stills/videoinputslideshow.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

// Stands in for the view: takes every picture and message of the slideshow
// and the browser's pictures, copying each into one buffer of its own (as
// the view copies into its texture), so nothing it keeps grows.
class View : public QObject {
public:
    void attach(VideoInputSlideshow &show)
    {
        connect(
            &show, &VideoInput::videoInputFrameAvailable, this,
            [this, &show](
                VideoInput *, int w, int h, const quint32 *pixels, const QVariant *, bool *success) {
                take(m_picture, w, h, pixels);
                m_frames.fetch_add(1);
                // The slideshow changes its index before the next slide's
                // input starts, and only after the previous one has ended.
                m_lastFrameSlide.store(show.currentIndex());
                if (success)
                    *success = true;
            },
            Qt::DirectConnection);
        connect(
            &show, &VideoInput::videoInputMsgImgAvailable, this,
            [this](VideoInput *, int w, int h, const quint32 *pixels, bool *success) {
                take(m_message, w, h, pixels);
                if (success)
                    *success = true;
            },
            Qt::DirectConnection);
        connect(
            show.browser(), &FileBrowser::fbViewAvailable, this,
            [this](int w, int h, const quint32 *pixels, bool *success) {
                take(m_browser, w, h, pixels);
                m_browserPictures.fetch_add(1);
                *success = true;
            },
            Qt::DirectConnection);
    }
    int frames() const { return m_frames.load(); }
    // The slide whose picture came last.
    int lastFrameSlide() const { return m_lastFrameSlide.load(); }
    int browserPictures() const { return m_browserPictures.load(); }

private:
    void take(std::vector<quint32> &into, int w, int h, const quint32 *pixels)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        into.resize(size_t(w) * size_t(h));
        std::memcpy(into.data(), pixels, into.size() * sizeof(quint32));
    }

    std::mutex m_mutex; // guards the three buffers
    std::vector<quint32> m_picture, m_message, m_browser;
    std::atomic<int> m_frames { 0 };
    std::atomic<int> m_lastFrameSlide { -1 };
    std::atomic<int> m_browserPictures { 0 };
};

bool makePicture(const QString &path, int w, int h, int seed)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QRandomGenerator random { quint32(seed) };
    p.fillRect(img.rect(), QColor::fromRgb(random.generate()));
    for (int i = 0; i < 500; ++i) {
        p.fillRect(QRect(int(random.bounded(w)), int(random.bounded(h)), 40, 40),
            QColor::fromRgb(random.generate()));
    }
    p.end();
    return img.save(path);
}

bool makeClip(const QString &path, const QString &pattern, int hz)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
        { "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            QStringLiteral("%1=size=1280x720:rate=25:duration=1").arg(pattern), "-f", "lavfi", "-i",
            QStringLiteral("sine=frequency=%1:duration=1").arg(hz), "-c:v", "libx264", "-pix_fmt", "yuv420p",
            "-c:a", "aac", "-shortest", path });
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "bench_soak: ffmpeg failed: %s\n", ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

// Least-squares slope of (t, v) in v per unit of t.
double slope(const std::vector<std::pair<double, double>> &points)
{
    const double n = double(points.size());
    double st = 0, sv = 0, stt = 0, stv = 0;
    for (const auto &[t, v] : points) {
        st += t;
        sv += v;
        stt += t * t;
        stv += t * v;
    }
    const double d = n * stt - st * st;
    return d == 0 ? 0 : (n * stv - st * sv) / d;
}

} // namespace

int main(int argc, char **argv)
{
    // Settings and caches of this run stay in a folder of its own.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    for (const char *v : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        qputenv(v, QFile::encodeName(home.path()));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(10.0, std::atof(argv[1])) : 300.0;
    const double warmUp = std::min(60.0, seconds / 5);
    const int sampleMs = seconds >= 120 ? 5000 : 2000;
    const int pictureDwellMs = 300;
    // A slide that has not ended (a video) or shown its picture this long
    // after it started is moved on.
    const int slideLimitMs = 5000;

    QTemporaryDir media;
    const QString folder = media.filePath(QStringLiteral("show"));
    QDir().mkpath(folder);
    const bool made = makeClip(folder + "/clip-a.mp4", "testsrc", 440)
        && makeClip(folder + "/clip-b.mp4", "testsrc2", 660)
        && makeClip(folder + "/clip-c.mkv", "smptebars", 880)
        && makePicture(folder + "/picture-a.jpg", 1920, 1080, 1)
        && makePicture(folder + "/picture-b.png", 1280, 720, 2)
        && makePicture(folder + "/picture-c.jpg", 3840, 2160, 3)
        && makePicture(folder + "/picture-d.jpg", 640, 480, 4);
    if (!made) {
        std::fprintf(stderr, "bench_soak: cannot make the media\n");
        return 1;
    }

    View view;
    auto show = std::make_unique<VideoInputSlideshow>(folder);
    view.attach(*show);
    show->start();

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, double>> samples; // seconds, MiB
    int steps = 0, forced = 0, browsed = 0;
    int shownIndex = -1;
    qint64 slideStartMs = 0;

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double t = double(clock.elapsed()) / 1000.0;
        const double rss = double(statusKb("VmRSS")) / 1024.0;
        samples.emplace_back(t, rss);
        std::printf("sample %.1f %.1f\n", t, rss);
        std::fflush(stdout);
        if (t >= seconds)
            app.quit();
    });
    sampler.start(sampleMs);

    QTimer stepper;
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        const int index = show->currentIndex();
        if (index != shownIndex) {
            shownIndex = index;
            slideStartMs = clock.elapsed();
            ++steps;
            return;
        }
        const qint64 onSlide = clock.elapsed() - slideStartMs;
        const bool isVideo = FileBrowser::classify(show->slideFile(index)) == FileBrowser::Video;
        const bool shown = !isVideo && view.lastFrameSlide() == index && onSlide >= pictureDwellMs;
        if (!shown && onSlide < slideLimitMs)
            return;
        if (!shown)
            ++forced;
        // Every fifth step goes through the browser, as a user choosing a
        // file in it would; the others are the slideshow's own.
        if (steps % 5 == 0) {
            FileBrowser *browser = show->browser();
            const int last = browser->columnCount() - 1;
            const int entry = int(QRandomGenerator::global()->bounded(browser->entryCount(last)));
            browser->requestRender();
            browser->select(last, entry);
            ++browsed;
        } else {
            show->next();
        }
        // A browser choice of the slide already shown changes no index.
        shownIndex = -1;
    });
    stepper.start(50);

    app.exec();
    const int frames = view.frames();
    const int browserPictures = view.browserPictures();
    show.reset();

    std::vector<std::pair<double, double>> afterWarmUp;
    for (const auto &[t, v] : samples) {
        if (t >= warmUp)
            afterWarmUp.emplace_back(t / 60.0, v);
    }
    metric("duration", seconds, "s");
    metric("warm_up", warmUp, "s");
    metric("slides_shown", steps, "count");
    metric("browser_choices", browsed, "count");
    metric("slides_moved_on_by_force", forced, "count");
    metric("pictures_taken", frames, "count");
    metric("browser_pictures_taken", browserPictures, "count");
    metric("rss_first_after_warm_up", afterWarmUp.empty() ? 0 : afterWarmUp.front().second, "MiB");
    metric("rss_last", samples.empty() ? 0 : samples.back().second, "MiB");
    metric("peak", double(statusKb("VmHWM")) / 1024.0, "MiB");
    metric("rss_slope", afterWarmUp.size() >= 2 ? slope(afterWarmUp) : 0, "MiB/min");
    return 0;
}
