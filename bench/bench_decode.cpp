// Video decoding speed and sound/picture offset; still picture memory.
//
// 0. Peak memory and time of decoding one still picture, each in a process
//    of its own (its maximum resident size, from wait4): a 23 KB JPEG whose
//    header declares 16000 x 16000 pixels, and a real 16384 x 8192 JPEG
//    (made here with ffmpeg), through the picture loader ("new"; for the
//    real one also with a texture limit of 8192, which decodes at half
//    size) and the way it decoded before ("old": the image reader at full
//    size, then a conversion to ARGB32). "none" is a process that decodes
//    nothing, for the base.
// 1. Decodes a 3840 x 2160 H.264 file (made here with ffmpeg, 5 s at 25
//    pictures per second) through VideoPlayer as fast as possible into the
//    picture hand-off buffer, and the same file with the ffmpeg command line
//    tool converting to RGBA with the same number of decoding threads.
//    Pictures per second of both, their ratio, and the peak memory of both
//    (this process's maximum resident size; the tool's, measured on its own).
// 2. Plays a video whose picture is white for 0.1 s each second with a beep
//    at the same times through VideoInputVideo, records the PulseAudio null
//    sink, and compares the beep onsets with the times the white pictures were
//    handed over (positive: the sound comes late); with the pre-delay option
//    0 (the default), 0.5 and 1 (the whole device buffer).
//
//   tools/with-display.sh build/bench/bench_decode [runs]   (runs 0: offsets only)
//   build/dev/bench/bench_decode pictures                    (part 0 only)
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "base/texturelimit.h"
#include "bench/benchfigures.h"
#include "tests/support/soundcapture.h"
#include "videoinput/stills/pictureloader.h"
#include "videoinput/video/audioout.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

using Clock = std::chrono::steady_clock;

struct ChildResult {
    bool ok = false;
    double seconds = 0.0;
    double maxRssMb = 0.0;
};

// Runs a program and measures it alone: wall time and its own peak memory
// (wait4 reports the usage of exactly this child).
ChildResult runChild(const QStringList &args)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);

    ChildResult result;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return result;
    int status = 0;
    struct rusage usage { };
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    result.maxRssMb = usage.ru_maxrss / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

double selfMaxRssMb()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The child of the picture measurement: decodes `file` one way and exits.
int decodePictureChild(const QString &mode, const QString &file, const QByteArray &name)
{
    const auto start = Clock::now();
    QImage img;
    QString refused;
    if (mode == "old") {
        // What the loader did before: the reader at the declared size (it
        // refused only more than 16384 x 16384), then ARGB32.
        QImageReader reader(file);
        const QSize declared = reader.size();
        if (qint64(declared.width()) * declared.height() > qint64(16384) * 16384)
            refused = "too large";
        else if (!reader.read(&img))
            refused = reader.errorString();
        else
            img = img.convertToFormat(QImage::Format_ARGB32);
    } else if (mode.startsWith("new")) {
        const int limit = mode.mid(3).toInt();
        if (limit > 0)
            TextureLimit::setMaxSize(limit);
        const PictureLoader::Result r = PictureLoader::load(file, QByteArray());
        img = r.picture;
        refused = r.error;
    }
    metric("picture_" + name + "_decode_seconds", std::chrono::duration<double>(Clock::now() - start).count(),
        "s");
    if (img.isNull())
        std::printf("  %s: nothing decoded (%s)\n", qPrintable(mode), qPrintable(refused));
    else
        std::printf("  %s: %d x %d\n", qPrintable(mode), img.width(), img.height());
    return 0;
}

bool pictureMemory(const QString &self, const QString &dir)
{
    QImage noise(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 13) & 0xFF, ((x ^ y) * 5) & 0xFF));
    QByteArray liar;
    {
        QBuffer buffer(&liar);
        buffer.open(QIODevice::WriteOnly);
        noise.save(&buffer, "JPG", 50);
    }
    const int sof = liar.indexOf(QByteArray("\xFF\xC0", 2));
    if (sof < 0)
        return false;
    liar.replace(sof + 5, 4, QByteArray("\x3E\x80\x3E\x80", 4)); // 16000 x 16000
    QFile liarFile(dir + "/liar.jpg");
    if (!liarFile.open(QIODevice::WriteOnly) || liarFile.write(liar) != liar.size())
        return false;
    liarFile.close();

    const QString big = dir + "/big.jpg";
    std::printf("making %s ...\n", qPrintable(big));
    std::fflush(stdout);
    if (!runChild({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=s=16384x8192", "-frames:v", "1", "-q:v", "3", big })
             .ok) {
        std::fprintf(stderr, "ffmpeg could not make the picture\n");
        return false;
    }
    metric("picture_liar_file", double(liar.size()) / 1024.0, "KiB");
    metric("picture_big_file", double(QFile(big).size()) / (1024.0 * 1024.0), "MiB");

    struct Case {
        const char *name;
        QString file;
        QString mode;
    };
    const Case cases[] = {
        { "none", liarFile.fileName(), "none" },
        { "liar_old", liarFile.fileName(), "old" },
        { "liar_new", liarFile.fileName(), "new" },
        { "big_old", big, "old" },
        { "big_new", big, "new" },
        { "big_new_limit8192", big, "new8192" },
    };
    for (const Case &c : cases) {
        std::printf("%s\n", c.name);
        std::fflush(stdout);
        const ChildResult r = runChild({ self, "--decode-picture", c.mode, c.file, c.name });
        if (!r.ok)
            return false;
        metric(QByteArray("picture_") + c.name + "_peak_rss", r.maxRssMb, "MiB");
        metric(QByteArray("picture_") + c.name + "_process_seconds", r.seconds, "s");
    }
    return true;
}

bool decodeSpeed(const QString &dir, int runs)
{
    const QString file = dir + "/uhd.mp4";
    std::printf("making %s ...\n", qPrintable(file));
    std::fflush(stdout);
    if (!runChild({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc2=s=3840x2160:r=25:d=5", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", file })
             .ok) {
        std::fprintf(stderr, "ffmpeg could not make the file\n");
        return false;
    }

    const double rssBefore = selfMaxRssMb();
    std::vector<double> ours;
    std::vector<double> tool;
    double toolRss = 0.0;
    int pictures = 0;
    int threads = 0;
    for (int run = 0; run < runs; ++run) {
        {
            VideoPlayer player(file, 0, 0);
            if (!player.isOpen()) {
                std::fprintf(stderr, "VideoPlayer: %s\n", qPrintable(player.errorString()));
                return false;
            }
            threads = player.videoThreadCount();
            const auto start = Clock::now();
            int n = 0;
            while (player.decodeNextFrame(false))
                ++n;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            pictures = n;
            ours.push_back(n / seconds);
        }
        const ChildResult r = runChild({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-threads",
            QString::number(threads), "-i", file, "-pix_fmt", "rgba", "-f", "null", "-" });
        if (!r.ok) {
            std::fprintf(stderr, "ffmpeg could not decode the file\n");
            return false;
        }
        tool.push_back(pictures / r.seconds);
        toolRss = std::max(toolRss, r.maxRssMb);
    }

    metric("decode_pictures", pictures, "pictures");
    metric("decode_threads", threads, "threads");
    metric("decode_videoplayer_fps", median(ours), "pictures/s");
    metric("decode_ffmpeg_cli_fps", median(tool), "pictures/s");
    metric("decode_ratio_videoplayer_to_ffmpeg", median(ours) / median(tool), "x");
    metric("decode_videoplayer_peak_rss", selfMaxRssMb(), "MiB");
    metric("decode_process_rss_before_decoding", rssBefore, "MiB");
    metric("decode_ffmpeg_cli_peak_rss", toolRss, "MiB");
    return true;
}

// The picture receiver of the offset measurement.
class FlashReceiver : public QObject {
public:
    std::mutex mutex;
    std::vector<std::pair<qint64, bool>> pictures; // wall ms, white

    void onFrame(VideoInput *, int w, int h, const quint32 *pixels, const QVariant *, bool *)
    {
        const auto *p = reinterpret_cast<const uchar *>(pixels + (h / 2) * w + w / 2);
        std::lock_guard<std::mutex> lock(mutex);
        pictures.emplace_back(QDateTime::currentMSecsSinceEpoch(), p[0] > 128);
    }
};

bool makeFlashes(const QString &file)
{
    return runChild({ "ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=black:s=160x120:r=25:d=12,"
                        "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'",
                        "-f", "lavfi", "-i",
                        "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*if(lt(mod(t,1),0.1),1,0.15)':s=48000:d=12",
                        "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a",
                        "aac", "-b:a", "128k", file })
        .ok;
}

bool soundOffset(const QString &dir, double predelay)
{
    const QString file = dir + "/flashes.mp4";
    {
        QSettings settings(QStringLiteral("Ambrel"), QStringLiteral("Tesserine"));
        settings.setValue(QStringLiteral("global/predelay"), predelay);
    }

    SoundCapture capture;
    if (!capture.start(dir + "/out.wav")) {
        std::fprintf(stderr, "no recording from the null sink (is PulseAudio running?)\n");
        return false;
    }
    FlashReceiver rec;
    int bufferBytes = -1;
    int rate = 0;
    {
        VideoInputVideo video(file, 1, 0);
        QObject::connect(&video, &VideoInput::videoInputFrameAvailable, &rec, &FlashReceiver::onFrame,
            Qt::DirectConnection);
        video.start();
        QThread::msleep(10000);
        if (const std::shared_ptr<AudioOut> out = video.audioOut()) {
            bufferBytes = out->thread()->deviceBufferBytes();
            rate = out->sampleRate();
        }
        video.stop();
    }
    QThread::msleep(300);
    capture.stop();

    const double windowMs = 2.0;
    const std::vector<double> levels = capture.levels(windowMs);
    const std::vector<double> beeps = SoundCapture::onsets(levels, windowMs, 6000.0, 300.0);
    std::vector<double> offsets;
    for (std::size_t i = 1; i < rec.pictures.size(); ++i) {
        if (!rec.pictures[i].second || rec.pictures[i - 1].second)
            continue;
        const double flash = capture.positionOf(double(rec.pictures[i].first));
        double nearest = 1e9;
        for (double beep : beeps)
            if (std::fabs(beep - flash) < std::fabs(nearest))
                nearest = beep - flash;
        if (std::fabs(nearest) < 1000.0)
            offsets.push_back(nearest);
    }
    if (offsets.empty()) {
        std::fprintf(stderr, "no beep matched a flash\n");
        return false;
    }
    std::sort(offsets.begin(), offsets.end());
    const QByteArray prefix = QByteArray("av_predelay_") + QByteArray::number(predelay) + "_";
    const auto name = [&](const char *what) { return (prefix + what); };
    metric(name("device_buffer"), bufferBytes, "bytes");
    if (rate > 0 && bufferBytes > 0)
        metric(name("device_buffer_duration"), 1000.0 * bufferBytes / (rate * 2 * 2), "ms");
    metric(name("flashes_matched"), double(offsets.size()), "flashes");
    metric(name("offset_median"), offsets[offsets.size() / 2], "ms");
    metric(name("offset_min"), offsets.front(), "ms");
    metric(name("offset_max"), offsets.back(), "ms");
    metric(name("recording_dropped"), capture.droppedMs(), "ms");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5 && QByteArray(argv[1]) == "--decode-picture")
        return decodePictureChild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]));
    const bool picturesOnly = argc > 1 && QByteArray(argv[1]) == "pictures";
    const int runs = argc > 1 && !picturesOnly ? std::max(0, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    if (!pictureMemory(QCoreApplication::applicationFilePath(), dir.path()))
        return 1;
    if (picturesOnly)
        return 0;
    // The pre-delay is set per measurement in a settings store of this run,
    // never in the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    // Children measured through wait4 first: QProcess (used by the sound
    // capture) must not be running while they are reaped.
    if (runs > 0 && !decodeSpeed(dir.path(), runs))
        return 1;
    if (!makeFlashes(dir.path() + "/flashes.mp4"))
        return 1;
    for (double predelay : { 0.0, 0.5, 1.0 }) {
        if (!soundOffset(dir.path(), predelay))
            return 1;
    }
    return 0;
}
