// test-labels: sound slow gl
#include "tests/support/framereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/soundcapture.h"
#include "tests/support/testsupport.h"
#include "tests/view/viewtestkit.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QAudioDeviceInfo>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const int kWidth = 128;
const int kHeight = 72;
const int kFps = 25;
const int kSecondsEach = 1;

// The two tones of the file with two audio streams.
const int kFirstTone = 440;
const int kSecondTone = 1000;

// Colours of the test card: mid tones, so that reading them with the wrong
// matrix or range moves every channel well beyond the tolerance, and none
// clips at 0 or 255.
const QList<QColor> kCardColours
    = { QColor(200, 60, 40), QColor(40, 170, 90), QColor(60, 80, 200), QColor(210, 190, 120) };

QString colourName(QColor c)
{
    static const QList<QPair<QColor, QString>> known = { { QColor(255, 0, 0), "red" },
        { QColor(0, 255, 0), "green" }, { QColor(0, 0, 255), "blue" }, { QColor(255, 255, 255), "white" } };
    for (const auto &k : known) {
        if (TestSupport::colourNear(c, k.first, 40))
            return k.second;
    }
    return "?";
}

// The centres of the four quadrants of a w x h picture: top left, top
// right, bottom left, bottom right.
QList<QPoint> quadrantCentres(int w, int h)
{
    return { { w / 4, h / 4 }, { 3 * w / 4, h / 4 }, { w / 4, 3 * h / 4 }, { 3 * w / 4, 3 * h / 4 } };
}

// One colour name for a picture of one colour, else the names of its four
// quadrants.
QString signatureOf(const ReceivedFrame &f)
{
    QStringList names;
    for (const QPoint &p : quadrantCentres(f.w, f.h))
        names << colourName(f.rgbaAt(p.x(), p.y()));
    names.removeDuplicates();
    return names.join(' ');
}

QStringList names(const QList<QColor> &colours)
{
    QStringList out;
    for (const QColor &c : colours)
        out << colourName(c);
    return out;
}

// Power of `hz` in the 16-bit stereo WAV recording at `path` from `fromMs`
// to `toMs` (Goertzel on the left channel).
double tonePower(const QString &path, int hz, double fromMs, double toMs)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1.0;
    const QByteArray wav = f.readAll();
    const int data = wav.indexOf("data");
    if (data < 0)
        return -1.0;
    const char *pcm = wav.constData() + data + 8;
    const qint64 frames = (wav.size() - data - 8) / (2 * SoundCapture::kChannels);
    const qint64 first = std::max<qint64>(0, qint64(fromMs * SoundCapture::kRate / 1000.0));
    const qint64 last = std::min<qint64>(frames, qint64(toMs * SoundCapture::kRate / 1000.0));
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / SoundCapture::kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (qint64 i = first; i < last; ++i) {
        qint16 v;
        std::memcpy(&v, pcm + 2 * SoundCapture::kChannels * i, 2);
        const double s = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double n = double(std::max<qint64>(1, last - first));
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

} // namespace

class TestCommonFiles : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        using TestSupport::ffmpeg;
        const QStringList sequence = TestSupport::colourSequenceInput(kWidth, kHeight, kFps, kSecondsEach);
        for (const TestSupport::VideoFormat &format : TestSupport::commonVideoFormats())
            QVERIFY2(ffmpeg(sequence + format.options + QStringList { "-an", file(format.fileName) }),
                qPrintable(format.row));

        // A phone's picture: stored as the sensor saw it, with the turn
        // that shows it upright in the display matrix.
        QVERIFY(ffmpeg(TestSupport::quadrantsInput(kWidth, kHeight, kFps, 2) + TestSupport::h264Args()
            + QStringList { file("quadrants.mp4") }));
        for (int degrees : { 90, 180, 270 })
            QVERIFY(ffmpeg(TestSupport::rotatedCopyArgs(
                file("quadrants.mp4"), file(QString("phone%1.mp4").arg(degrees)), degrees)));

        // Two sound tracks (a low and a high tone) and a subtitle track.
        QFile srt(file("lines.srt"));
        QVERIFY(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:00,500 --> 00:00:02,500\nHello there\n\n");
        srt.close();
        QVERIFY(ffmpeg(sequence
            + QStringList { "-f", "lavfi", "-i", QString("sine=f=%1:d=3").arg(kFirstTone), "-f", "lavfi",
                "-i", QString("sine=f=%1:d=3").arg(kSecondTone), "-i", file("lines.srt"), "-map", "0:v",
                "-map", "1:a", "-map", "2:a", "-map", "3:s" }
            + TestSupport::h264Args() + QStringList { "-c:a", "aac", file("twosounds.mkv") }));

        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac", file("soundonly.mp4") }));
    }

    // Each file plays its pictures in order, at their size, upright.
    void playsItsPicturesInOrder_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("audio"); // audio selection
        QTest::addColumn<int>("subtitles"); // subtitle selection
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("expected"); // the pictures' signatures in order
        QTest::addColumn<int>("picturesEach"); // pictures each signature shows for

        const QStringList sequence = names(TestSupport::sequenceColours());
        const int each = kFps * kSecondsEach;
        const QSize size(kWidth, kHeight);
        for (const TestSupport::VideoFormat &format : TestSupport::commonVideoFormats())
            QTest::newRow(qPrintable(format.row)) << format.fileName << 1 << 0 << size << sequence << each;
        QTest::newRow("two sound tracks and subtitles, second track")
            << "twosounds.mkv" << 3 << 1 << size << sequence << each;

        // Quadrants red, green / blue, white turned counterclockwise.
        const QSize turned(kHeight, kWidth);
        QTest::newRow("phone MP4 turned 90")
            << "phone90.mp4" << 1 << 0 << turned << QStringList { "green white red blue" } << 2 * kFps;
        QTest::newRow("phone MP4 turned 180")
            << "phone180.mp4" << 1 << 0 << size << QStringList { "white blue green red" } << 2 * kFps;
        QTest::newRow("phone MP4 turned 270")
            << "phone270.mp4" << 1 << 0 << turned << QStringList { "blue red white green" } << 2 * kFps;
    }

    void playsItsPicturesInOrder()
    {
        QFETCH(QString, fileName);
        QFETCH(int, audio);
        QFETCH(int, subtitles);
        QFETCH(QSize, size);
        QFETCH(QStringList, expected);
        QFETCH(int, picturesEach);

        FrameReceiver rec;
        VideoInputVideo video(file(fileName), audio, subtitles);
        rec.attach(&video);
        video.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.endedCount() > 0 || rec.messageCount() > 0, 30000);
        QVERIFY2(rec.messageCount() == 0, "the file showed a message instead of playing");
        QCOMPARE(video.description()->geometry().width, size.width());
        QCOMPARE(video.description()->geometry().height, size.height());
        QVERIFY(
            std::fabs(video.description()->geometry().aspect - float(size.width()) / size.height()) < 1e-3);

        QStringList shown; // runs of equal signatures, collapsed
        QList<int> runs;
        int unknown = 0;
        for (const ReceivedFrame &f : rec.frames()) {
            QCOMPARE(QSize(f.w, f.h), size);
            const QString signature = signatureOf(f);
            if (signature.contains('?')) {
                ++unknown;
            } else if (shown.isEmpty() || shown.last() != signature) {
                shown << signature;
                runs << 1;
            } else {
                ++runs.last();
            }
        }
        QCOMPARE(shown, expected);
        // Every picture is one of the known ones, but for the odd one where
        // a lossy encoder blends two colours; and none was lost.
        QVERIFY2(unknown <= 2, qPrintable(QString("%1 pictures of unknown colours").arg(unknown)));
        for (int i = 0; i < runs.size(); ++i)
            QVERIFY2(runs[i] >= picturesEach - 2,
                qPrintable(
                    QString("%1 pictures of %2, expected %3").arg(runs[i]).arg(shown[i]).arg(picturesEach)));

        // The file's subtitle track plays along.
        if (subtitles > 0) {
            const std::shared_ptr<VideoPlayer> player = video.player();
            QVERIFY(player);
            QVERIFY(player->hasSubtitleStream());
            QStringList texts;
            player->withSubtitles([&](QList<SubtitleEntry> &list) {
                for (const SubtitleEntry &e : list)
                    texts << e.text;
            });
            QCOMPARE(texts, QStringList { "Hello there" });
        }
    }

    // The player reads each file's colours with the matrix and range the
    // file names (or that its size suggests when it names none), and so does
    // the view, which takes the decoded YUV as it is and turns it into RGB
    // in the layer's shader.
    void colourCardsKeepTheirColours_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("options"); // ffmpeg output options

        const auto x264 = [](const QString &scale, const QStringList &tags, const QString &pixFmt) {
            return QStringList { "-vf", QString("scale=%1,format=%2").arg(scale, pixFmt), "-c:v", "libx264",
                "-preset", "ultrafast", "-pix_fmt", pixFmt }
            + tags;
        };
        const QStringList bt709 { "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
            "bt709" };
        const QStringList bt601 { "-colorspace", "smpte170m", "-color_primaries", "smpte170m", "-color_trc",
            "smpte170m" };
        const QSize sd(kWidth, kHeight);
        QTest::newRow("BT.709, limited range")
            << sd
            << x264("out_color_matrix=bt709:out_range=tv", bt709 + QStringList { "-color_range", "tv" },
                   "yuv420p");
        QTest::newRow("BT.601, limited range")
            << sd
            << x264("out_color_matrix=bt601:out_range=tv", bt601 + QStringList { "-color_range", "tv" },
                   "yuv420p");
        QTest::newRow("BT.709, full range") << sd
                                            << x264("out_color_matrix=bt709:out_range=pc",
                                                   bt709 + QStringList { "-color_range", "pc" }, "yuv420p");
        QTest::newRow("full range JPEG pixel format, SD without matrix")
            << sd << x264("out_color_matrix=bt601:out_range=pc", {}, "yuvj420p");
        QTest::newRow("HD without matrix")
            << QSize(1280, 720) << x264("out_color_matrix=bt709:out_range=tv", {}, "yuv420p");
        QTest::newRow("BT.2020 10-bit HEVC")
            << sd
            << QStringList { "-vf", "scale=out_color_matrix=bt2020:out_range=tv,format=yuv420p10le", "-c:v",
                   "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-pix_fmt",
                   "yuv420p10le", "-colorspace", "bt2020nc", "-color_primaries", "bt2020", "-color_trc",
                   "bt2020-10", "-color_range", "tv" };
    }

    void colourCardsKeepTheirColours()
    {
        QFETCH(QSize, size);
        QFETCH(QStringList, options);
        const QString path = file(QString("card-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        QVERIFY(TestSupport::ffmpeg(
            TestSupport::quadrantsInput(size.width(), size.height(), kFps, 0.2, kCardColours) + options
            + QStringList { path }));

        VideoPlayer player(path, 0, 0);
        QVERIFY2(player.isOpen(), qPrintable(player.errorString()));
        const quint32 *pixels = player.decodeNextFrame(false);
        QVERIFY(pixels);
        const QImage picture(reinterpret_cast<const uchar *>(pixels), player.width(), player.totalHeight(),
            QImage::Format_RGBA8888);
        const QList<QPoint> centres = quadrantCentres(size.width(), size.height());
        for (int i = 0; i < centres.size(); ++i) {
            const QColor got = picture.pixelColor(centres[i]);
            QVERIFY2(TestSupport::colourNear(got, kCardColours[i], 6),
                qPrintable(
                    QString("patch %1: %2 instead of %3").arg(i).arg(got.name(), kCardColours[i].name())));
        }

        // The flat window shows a picture of its own size pixel for pixel.
        // Looping: the short card must not be over before the view is up.
        auto *video = new VideoInputVideo(path, 0, 0);
        video->setLooping(true);
        LayerSpec spec;
        spec.input = QSharedPointer<VideoInput>(video);
        std::unique_ptr<MyGLWidget> view = ViewTestKit::headsetView({ spec });
        view->setRenderMode(MyGLWidget::Raw);
        QImage shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = view->renderToImage(size), view->layers()[0].texture->counts().shown >= 1), 10000);
        const StreamingTexture::Samples samples = view->layers()[0].texture->samples();
        QVERIFY2(samples != StreamingTexture::Samples::Rgba32, "the picture reached the view as RGBA");
        QCOMPARE(samples == StreamingTexture::Samples::Yuv16, options.contains("yuv420p10le"));
        for (int i = 0; i < centres.size(); ++i) {
            const QColor got = shown.pixelColor(centres[i]);
            QVERIFY2(TestSupport::colourNear(got, kCardColours[i], 6),
                qPrintable(QString("view, patch %1: %2 instead of %3")
                               .arg(i)
                               .arg(got.name(), kCardColours[i].name())));
        }
    }

    // A file of sound alone, though named as a video, does not leave the
    // layer waiting: the layer says why, once, and the file is not opened
    // again (a slideshow moves on: see the video slides' tests).
    void soundOnlyFileEnds()
    {
        LogCapture log;
        FrameReceiver rec;
        VideoInputVideo video(file("soundonly.mp4"), 1, 0);
        rec.attach(&video);
        video.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.messageCount() >= 1, 15000);
        QVERIFY(rec.message(-1).red > 0);
        QVERIFY(FrameReceiver::holdsFor(1500, [&] { return rec.messageCount() == 1; }));
        QCOMPARE(rec.frameCount(), 0);
        QStringList lines = log.lines().filter("tesserine.videoinput");
        const int said = lines.size();
        lines.removeDuplicates();
        QVERIFY2(lines.size() == said, qPrintable(log.lines().join('\n')));

        video.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!video.player(), 5000);
    }

    // The sound of the chosen track is what plays.
    void chosenSoundTrackIsHeard_data()
    {
        QTest::addColumn<int>("audio");
        QTest::addColumn<int>("heard");
        QTest::addColumn<int>("notHeard");
        QTest::newRow("first track") << 2 << kFirstTone << kSecondTone;
        QTest::newRow("second track") << 3 << kSecondTone << kFirstTone;
    }

    void chosenSoundTrackIsHeard()
    {
        QFETCH(int, audio);
        QFETCH(int, heard);
        QFETCH(int, notHeard);
        if (QAudioDeviceInfo::defaultOutputDevice().isNull())
            QFAIL("no sound server: run through tools/with-display.sh");

        const QString wav = file("heard.wav");
        SoundCapture capture;
        QVERIFY(capture.start(wav));
        FrameReceiver rec;
        VideoInputVideo video(file("twosounds.mkv"), audio, 0);
        rec.attach(&video);
        video.start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() > 0 && rec.frame(-1).position >= 2.5, 20000);
        const qint64 firstAt = rec.frame(0).wallMs;
        const qint64 lastAt = rec.frame(-1).wallMs;
        QTRY_VERIFY_WITH_TIMEOUT(
            double(capture.levels(5.0).size()) * 5.0 >= capture.positionOf(double(lastAt)) + 100.0, 5000);
        video.stop();
        capture.stop();

        // The middle of the playing, clear of the device's start and end.
        const double from = capture.positionOf(double(firstAt)) + 700.0;
        const double to = capture.positionOf(double(lastAt));
        QVERIFY(to - from > 1000.0);
        const double wanted = tonePower(wav, heard, from, to);
        const double other = tonePower(wav, notHeard, from, to);
        QVERIFY2(wanted > 1000.0 && wanted > 100.0 * other,
            qPrintable(QString("%1 Hz: %2, %3 Hz: %4").arg(heard).arg(wanted).arg(notHeard).arg(other)));
    }
};

TESSERINE_TEST_MAIN(TestCommonFiles)
#include "tst_commonfiles.moc"
