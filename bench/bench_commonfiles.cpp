// Files as people have them: how quickly each opens, and whether it keeps up.
//
// Makes each common file (H.264 in MP4, MKV and MPEG-TS with and without
// B-frames, HEVC 10-bit in MKV, VP9 and AV1 in WebM, MPEG-4 Part 2 in AVI, a
// phone MP4 turned a quarter by its display matrix, an MKV with two sound
// tracks and subtitles) with the ffmpeg tool at 640 x 360, 5 s at 30
// pictures per second, and plays each through VideoInputVideo into a
// stand-in for the view that takes every picture. Per file:
//   open_ms      from start() to the first picture handed over
//   shown        pictures handed over / pictures in the file, as ffprobe
//                counts them (percent)
//   on_time      pictures handed over within one picture interval of their
//                time, counted from the first picture (percent)
//   play_ratio   wall time from the first to the last picture / media time
//                between them (1: real time)
// and, for the cost of turning a phone's picture, the time per 1920 x 1080
// YUV picture converted to RGBA upright and turned 90 and 180 degrees
// (convert_1080p_<degrees>_ms).
//
//   tools/with-display.sh build/dev/bench/bench_commonfiles
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/pictureconverter.h"
#include "videoinput/video/videoinputvideo.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using BenchFigures::metric;

const int kWidth = 640;
const int kHeight = 360;
const int kFps = 30;
const double kSeconds = 5.0;

struct Fixture {
    QByteArray key; // in the metric names
    QString fileName;
    int audioSelection = 1;
    QList<QStringList> commands; // ffmpeg runs, in order
};

QList<Fixture> fixtures(const QString &dir)
{
    const QStringList sequence = TestSupport::colourSequenceInput(kWidth, kHeight, kFps, kSeconds / 3.0);
    QList<Fixture> out;
    for (const TestSupport::VideoFormat &f : TestSupport::commonVideoFormats()) {
        QByteArray key = f.fileName.toUtf8();
        key.replace('.', '_').replace('-', '_');
        out.append(
            { key, f.fileName, 1, { sequence + f.options + QStringList { "-an", dir + '/' + f.fileName } } });
    }
    out.append({ "phone90_mp4", "phone90.mp4", 1,
        { TestSupport::quadrantsInput(kWidth, kHeight, kFps, kSeconds) + TestSupport::h264Args()
                + QStringList { dir + "/quadrants.mp4" },
            TestSupport::rotatedCopyArgs(dir + "/quadrants.mp4", dir + "/phone90.mp4", 90) } });
    out.append({ "twosounds_mkv", "twosounds.mkv", 3,
        { sequence
            + QStringList { "-f", "lavfi", "-i", QString("sine=f=440:d=%1").arg(kSeconds), "-f", "lavfi",
                "-i", QString("sine=f=1000:d=%1").arg(kSeconds), "-map", "0:v", "-map", "1:a", "-map", "2:a" }
            + TestSupport::h264Args() + QStringList { "-c:a", "aac", dir + "/twosounds.mkv" } } });
    return out;
}

// Stands in for the view: takes every picture and notes when it came and
// which media time it showed.
class Receiver : public QObject {
public:
    struct Picture {
        qint64 ns; // on the run's clock
        double position;
    };

    explicit Receiver(const QElapsedTimer &clock)
        : m_clock(clock)
    {
    }

    void onFrame(VideoInput *vi, int, int, const quint32 *, const QVariant *, bool *success)
    {
        const double position = static_cast<VideoInputVideo *>(vi)->position();
        if (success)
            *success = true;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.push_back({ m_clock.nsecsElapsed(), position });
    }

    std::vector<Picture> pictures() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }

private:
    const QElapsedTimer &m_clock;
    mutable std::mutex m_mutex;
    std::vector<Picture> m_pictures;
};

// The pictures of the first video stream, as ffprobe counts its packets;
// 0 when ffprobe fails.
int pictureCount(const QString &path)
{
    QByteArray out;
    if (!TestSupport::runTool("ffprobe",
            { "-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
                "stream=nb_read_packets", "-of", "csv=p=0", path },
            60000, &out))
        return 0;
    // The count comes first; a transport stream lists the stream again under
    // its program, and side data adds fields after it.
    return out.trimmed().split('\n').value(0).split(',').value(0).toInt();
}

bool measure(const QString &dir, const Fixture &f)
{
    const int total = pictureCount(dir + '/' + f.fileName);
    if (total <= 0) {
        std::fprintf(stderr, "%s: ffprobe found no pictures\n", f.fileName.toUtf8().constData());
        return false;
    }
    QElapsedTimer clock;
    Receiver receiver(clock);
    std::atomic<bool> ended { false };
    std::atomic<int> messages { 0 };
    VideoInputVideo video(dir + '/' + f.fileName, f.audioSelection, 0);
    QObject::connect(
        &video, &VideoInput::videoInputFrameAvailable, &receiver, &Receiver::onFrame, Qt::DirectConnection);
    QObject::connect(
        &video, &VideoInputVideo::videoEnded, &receiver, [&] { ended = true; }, Qt::DirectConnection);
    QObject::connect(
        &video, &VideoInput::videoInputMsgImgAvailable, &receiver, [&] { ++messages; }, Qt::DirectConnection);
    clock.start();
    video.start();
    while (!ended && messages == 0 && clock.elapsed() < 60000)
        QThread::msleep(5);
    video.stop();
    const std::vector<Receiver::Picture> pictures = receiver.pictures();
    if (!ended || pictures.empty()) {
        std::fprintf(stderr, "%s: %s\n", f.fileName.toUtf8().constData(),
            messages > 0 ? "showed a message instead of playing" : "did not end within a minute");
        return false;
    }

    const double interval = 1e9 / kFps;
    int onTime = 0;
    for (const Receiver::Picture &p : pictures) {
        const double due = double(pictures.front().ns) + (p.position - pictures.front().position) * 1e9;
        if (double(p.ns) <= due + interval)
            ++onTime;
    }
    const double media = pictures.back().position - pictures.front().position;
    const double wall = double(pictures.back().ns - pictures.front().ns) * 1e-9;
    metric(f.key + "_open_ms", double(pictures.front().ns) * 1e-6, "ms");
    metric(f.key + "_shown", 100.0 * double(pictures.size()) / double(total), "%");
    metric(f.key + "_on_time", 100.0 * onTime / double(pictures.size()), "%");
    metric(f.key + "_play_ratio", media > 0.0 ? wall / media : 0.0, "x");
    return true;
}

// Converts one grey 1920 x 1080 picture again and again, turned by each
// angle; false when the frame cannot be made or converted.
bool conversionCost()
{
    AVFrame *frame = av_frame_alloc();
    frame->width = 1920;
    frame->height = 1080;
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame, 0) < 0 || av_frame_make_writable(frame) < 0) {
        av_frame_free(&frame);
        return false;
    }
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? frame->height : frame->height / 2;
        std::memset(frame->data[plane], 128, std::size_t(frame->linesize[plane]) * std::size_t(rows));
    }
    std::vector<quint32> out(std::size_t(frame->width) * std::size_t(frame->height));
    bool ok = true;
    for (int degrees : { 0, 90, 180 }) {
        PictureConverter converter;
        converter.setGeometry(frame->width, frame->height, degrees);
        const int runs = 100;
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < runs && ok; ++i)
            ok = converter.convert(frame, out.data());
        metric(QByteArray("convert_1080p_") + QByteArray::number(degrees) + "_ms",
            double(timer.nsecsElapsed()) * 1e-6 / runs, "ms");
    }
    av_frame_free(&frame);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The run's own settings store, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    bool ok = conversionCost();
    for (const Fixture &f : fixtures(dir.path())) {
        bool made = true;
        for (const QStringList &command : f.commands)
            made = made && TestSupport::ffmpeg(command, 600000);
        if (!made) {
            std::fprintf(stderr, "%s: ffmpeg failed\n", f.fileName.toUtf8().constData());
            ok = false;
            continue;
        }
        ok = measure(dir.path(), f) && ok;
    }
    return ok ? 0 : 1;
}
