// Memory of the media browser for a small and a large folder.
//
// Makes two folders of 1920 x 1080 JPEG pictures (10 and 3,000 by default)
// and, for each, runs this program again as a child that builds the browser
// the way a slideshow does, takes its picture the way the view does (a copy
// of every offered picture, kept until the next one), scrolls through the
// whole folder and back to the top, opens a sub-folder and goes back, and
// reports its resident memory. Each folder is measured in a process of its
// own, so that neither the peak nor memory the allocator keeps carries over
// from one to the other.
//
//   build/dev/bench/bench_browsermemory [large-count] [--slideshow | --program]
//
// --slideshow builds a whole slideshow of the folder (which owns a browser
// and keeps a parameter set per slide) and shows its first picture, instead
// of the browser alone. --program runs the program itself on each folder
// (`tesserine --view FOLDER --quit-after 12`, in settings and runtime folders
// of its own; needs a display: tools/with-display.sh) and reports its largest
// resident memory while it runs.
//
// Output: one "metric <name> <value> <unit>" line per figure (MiB = 2^20 bytes).

#include "bench/benchfigures.h"
#include "bench/benchsandbox.h"
#include "control/filebrowser.h"
#include "videoinput/stills/videoinputslideshow.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

double mib(long kb)
{
    return double(kb) / 1024.0;
}

// Stands in for the view: copies every offered browser picture into a
// picture of its own, as the view copies it into its texture, and keeps the
// last one.
class BrowserView {
public:
    void attach(FileBrowser &browser)
    {
        QObject::connect(
            &browser, &FileBrowser::fbViewAvailable, &browser,
            [this](int w, int h, const quint32 *pixels, bool *success) {
                QImage copy(w, h, QImage::Format_ARGB32);
                for (int y = 0; y < h; ++y)
                    std::copy_n(pixels + size_t(y) * size_t(w), size_t(w),
                        reinterpret_cast<quint32 *>(copy.scanLine(y)));
                std::lock_guard<std::mutex> lock(m_mutex);
                m_last = copy;
                ++m_taken;
                *success = true;
                m_changed.notify_all();
            },
            Qt::DirectConnection);
    }
    // Waits (bounded) until more than `seen` pictures were taken.
    bool waitBeyond(int seen, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_taken > seen; });
    }
    int taken() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    QSize lastSize() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_last.size();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed; // with m_mutex
    QImage m_last;
    int m_taken = 0;
};

// Renders, takes the picture, and scrolls through the whole folder and back.
// Returns false when a picture did not come.
bool browse(FileBrowser &browser, BrowserView &view)
{
    int seen = view.taken();
    browser.requestRender();
    if (!view.waitBeyond(seen, 20000))
        return false;
    // Through the whole folder a half window at a time, and back to the top.
    const int longest = browser.entryCount(-1);
    for (int row = FileBrowser::kImageRows / 2; row < longest + FileBrowser::kImageRows;
         row += FileBrowser::kImageRows / 2) {
        const int before = browser.firstRow();
        seen = view.taken();
        browser.scrollTo(row);
        if (browser.firstRow() != before && !view.waitBeyond(seen, 20000))
            return false;
    }
    seen = view.taken();
    browser.scrollTo(0);
    if (browser.firstRow() == 0 && longest > FileBrowser::kImageRows && !view.waitBeyond(seen, 20000))
        return false;
    const int last = browser.columnCount() - 1;
    const int entries = browser.entryCount(last);
    // Open and close a sub-folder at the end of the listing, the way a user
    // steps down and back: every step renders a new picture.
    for (int pass = 0; pass < 2; ++pass) {
        seen = view.taken();
        browser.select(last, entries - 1);
        browser.requestRender();
        if (!view.waitBeyond(seen, 20000))
            return false;
    }
    return true;
}

int runChild(const QString &folder, bool slideshow)
{
    const long startKb = statusKb("VmRSS");
    BrowserView view;
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    QSize size;
    if (slideshow) {
        VideoInputSlideshow show(folder);
        view.attach(*show.browser());
        show.start();
        ok = browse(*show.browser(), view);
        size = view.lastSize();
        metric("rss_mib", mib(statusKb("VmRSS")), "MiB");
    } else {
        FileBrowser browser(folder);
        view.attach(browser);
        ok = browse(browser, view);
        size = view.lastSize();
        metric("rss_mib", mib(statusKb("VmRSS")), "MiB");
    }
    metric("start_rss_mib", mib(startKb), "MiB");
    metric("peak_mib", mib(statusKb("VmHWM")), "MiB");
    metric("picture_width", size.width(), "px");
    metric("picture_height", size.height(), "px");
    metric("browse_seconds", double(clock.elapsed()) / 1000.0, "s");
    return ok ? 0 : 1;
}

// One 1920 x 1080 JPEG with enough detail to be of a camera picture's size.
QByteArray makePicture()
{
    QImage img(1920, 1080, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(20, 60, 120));
    gradient.setColorAt(1, QColor(220, 180, 40));
    p.fillRect(img.rect(), gradient);
    QRandomGenerator random(7);
    for (int i = 0; i < 4000; ++i) {
        p.fillRect(QRect(int(random.bounded(1920)), int(random.bounded(1080)), 12, 12),
            QColor::fromRgb(random.generate()));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPG", 85);
    return bytes;
}

bool makeFolder(const QString &folder, int count, const QByteArray &picture)
{
    if (!QDir().mkpath(folder))
        return false;
    // A sub-folder last in the listing, for the browse steps.
    if (!QDir().mkpath(folder + QStringLiteral("/zz-sub")))
        return false;
    for (int i = 0; i < count; ++i) {
        QFile f(QStringLiteral("%1/picture-%2.jpg").arg(folder).arg(i, 5, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(picture) != picture.size())
            return false;
    }
    return true;
}

// Runs `tesserine --view folder` for a few seconds; its largest resident
// memory and its peak as the kernel reports it just before it ends.
struct ProgramFigures {
    bool ok = false;
    double rss = 0, peak = 0;
};

ProgramFigures measureProgram(const QString &folder, const QString &sandbox)
{
    QProcessEnvironment env = BenchSandbox::make(sandbox);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral(TESSERINE_BINARY),
        { QStringLiteral("--view"), folder, QStringLiteral("--quit-after"), QStringLiteral("12") });
    ProgramFigures f;
    if (!program.waitForStarted(10000))
        return f;
    const qint64 pid = program.processId();
    long rss = 0, peak = 0;
    while (!program.waitForFinished(200)) {
        rss = std::max(rss, statusKb(pid, "VmRSS"));
        peak = std::max(peak, statusKb(pid, "VmHWM"));
    }
    f.ok = program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    f.rss = mib(rss);
    f.peak = mib(peak);
    return f;
}

struct ChildFigures {
    bool ok = false;
    double rss = 0, peak = 0, start = 0, width = 0, height = 0, seconds = 0;
};

ChildFigures measure(const QString &folder, bool slideshow)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args { QStringLiteral("--child"), folder };
    if (slideshow)
        args << QStringLiteral("--slideshow");
    child.start(QCoreApplication::applicationFilePath(), args);
    ChildFigures f;
    if (!child.waitForFinished(600000))
        return f;
    f.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3 || parts[0] != "metric")
            continue;
        const double v = parts[2].toDouble();
        if (parts[1] == "rss_mib")
            f.rss = v;
        else if (parts[1] == "peak_mib")
            f.peak = v;
        else if (parts[1] == "start_rss_mib")
            f.start = v;
        else if (parts[1] == "picture_width")
            f.width = v;
        else if (parts[1] == "picture_height")
            f.height = v;
        else if (parts[1] == "browse_seconds")
            f.seconds = v;
    }
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    const bool slideshow = args.contains(QStringLiteral("--slideshow"));
    // Nothing here is shown: pictures and text are painted into images.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (args.value(0) == QStringLiteral("--child")) {
        QGuiApplication app(argc, argv);
        return runChild(args.value(1), slideshow);
    }

    QGuiApplication app(argc, argv);
    int large = 3000;
    for (const QString &a : args) {
        bool isNumber = false;
        const int n = a.toInt(&isNumber);
        if (isNumber && n > 0)
            large = n;
    }
    const int small = 10;
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_browsermemory: no temporary folder\n");
        return 1;
    }
    const QByteArray picture = makePicture();
    const QString smallFolder = dir.filePath(QStringLiteral("small"));
    const QString largeFolder = dir.filePath(QStringLiteral("large"));
    if (!makeFolder(smallFolder, small, picture) || !makeFolder(largeFolder, large, picture)) {
        std::fprintf(stderr, "bench_browsermemory: cannot write the pictures\n");
        return 1;
    }
    std::printf("info mode %s, picture %lld bytes\n", slideshow ? "slideshow" : "browser",
        static_cast<long long>(picture.size()));

    if (args.contains(QStringLiteral("--program"))) {
        const ProgramFigures a = measureProgram(smallFolder, dir.filePath(QStringLiteral("sandbox-small")));
        const ProgramFigures b = measureProgram(largeFolder, dir.filePath(QStringLiteral("sandbox-large")));
        if (!a.ok || !b.ok) {
            std::fprintf(stderr, "bench_browsermemory: the program did not run to its end\n");
            return 1;
        }
        std::printf("info the program itself, --view FOLDER for 12 s\n");
        const QByteArray s = QByteArray::number(small);
        const QByteArray l = QByteArray::number(large);
        metric("program_rss_" + s, a.rss, "MiB");
        metric("program_rss_" + l, b.rss, "MiB");
        metric("program_peak_" + s, a.peak, "MiB");
        metric("program_peak_" + l, b.peak, "MiB");
        metric("program_rss_ratio", b.rss / a.rss, "ratio");
        metric("program_peak_ratio", b.peak / a.peak, "ratio");
        return 0;
    }
    const ChildFigures a = measure(smallFolder, slideshow);
    const ChildFigures b = measure(largeFolder, slideshow);
    if (!a.ok || !b.ok) {
        std::fprintf(stderr, "bench_browsermemory: a measuring run failed\n");
        return 1;
    }
    const QByteArray s = QByteArray::number(small);
    const QByteArray l = QByteArray::number(large);
    metric("rss_" + s, a.rss, "MiB");
    metric("rss_" + l, b.rss, "MiB");
    metric("peak_" + s, a.peak, "MiB");
    metric("peak_" + l, b.peak, "MiB");
    metric("picture_" + s + "_height", a.height, "px");
    metric("picture_" + l + "_height", b.height, "px");
    metric("browse_seconds_" + l, b.seconds, "s");
    metric("rss_ratio", b.rss / a.rss, "ratio");
    metric("peak_ratio", b.peak / a.peak, "ratio");
    return 0;
}
