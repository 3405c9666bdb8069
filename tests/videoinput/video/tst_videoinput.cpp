// test-labels: threads sound slow
#include "base/appsettings.h"
#include "control/filebrowser.h"
#include "tests/support/framereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/audioout.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"
#include "videoinput/videoinputfactory.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <vector>

namespace {

// The fixtures' grey level rises by 30 (in video levels) every second, so a
// picture tells which second of the video it shows.
const char *const kSecondsFilter = "geq=lum=16+30*trunc(T):cb=128:cr=128";

int secondOf(int grey)
{
    return int(std::lround(grey / (30.0 * 255.0 / 219.0)));
}

// The grey level and the bottom half's blue of a picture: the middle of the
// top and of the bottom half of the decoder's picture, which is the same
// memory whatever size an interleaved layout reports.
int pixelIndex(const ReceivedFrame &f, bool bottom)
{
    const int pw = f.interleaved ? f.w / 2 : f.w;
    const int ph = f.w * f.h / pw;
    return ((bottom ? 3 * ph : ph) / 4) * pw + pw / 2;
}

int greyOf(const ReceivedFrame &f)
{
    const int at = pixelIndex(f, false);
    return f.rgbaAt(at % f.w, at / f.w).red();
}

int bottomBlueOf(const ReceivedFrame &f)
{
    const int at = pixelIndex(f, true);
    return f.rgbaAt(at % f.w, at / f.w).blue();
}

} // namespace

class TestVideoInput : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

    static std::unique_ptr<VideoInputVideo> makeVideo(
        const QString &path, bool autostart, bool looping = false)
    {
        auto video = std::make_unique<VideoInputVideo>(path, 1, 0);
        video->setAutostart(autostart);
        video->setLooping(looping);
        // These tests follow every picture of their files.
        video->setDropsLatePictures(false);
        return video;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        using TestSupport::ffmpeg;
        const QStringList h264 = TestSupport::h264Args() + QStringList { "-g", "25" };
        const auto seconds = [&](int duration, const QString &name) {
            return ffmpeg(QStringList { "-f", "lavfi", "-i",
                              QString("color=black:s=64x48:r=25:d=%1,format=yuv420p,%2")
                                  .arg(duration)
                                  .arg(kSecondsFilter),
                              "-f", "lavfi", "-i", QString("sine=f=440:d=%1").arg(duration) }
                + h264 + QStringList { "-c:a", "aac", "-shortest", file(name) });
        };
        QVERIFY(seconds(6, "seconds.mp4"));
        QVERIFY(seconds(1, "short.mp4"));
        QVERIFY(seconds(2, "two.mp4"));
        // A stereo pair: red over blue.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                           "color=blue:s=64x48:r=25:d=2", "-map", "0", "-map", "1" }
            + h264 + QStringList { file("stereo.mkv") }));
        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", file("audioonly.mp4") }));
        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "libmp3lame", file("song.mp3") }));
        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", file("song.m4a") }));
        // A video stream with its size known and not a single picture in it.
        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-frames:v", "0", "-c:v", "mjpeg",
            file("noframes.avi") }));
        const QStringList mjpeg { "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=2", "-c:v", "mjpeg" };
        QVERIFY(ffmpeg(mjpeg + QStringList { file("damaged.avi") }));
        QVERIFY(ffmpeg(mjpeg + QStringList { file("undecodable.avi") }));
        QCOMPARE(TestSupport::wipeAviPictures(file("damaged.avi"), 1, 4), 13);
        QCOMPARE(TestSupport::wipeAviPictures(file("undecodable.avi"), 0, 1), 50);
    }

    // Without autostart the first picture is shown and playback waits.
    void autostartOffShowsTheFirstPicture()
    {
        FrameReceiver rec;
        auto video = makeVideo(file("seconds.mp4"), false);
        rec.attach(video.get());
        video->start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 10000);
        QVERIFY(FrameReceiver::holdsFor(600, [&] { return rec.frameCount() == 1; }));
        QVERIFY(!video->isPlaying());

        const ReceivedFrame f = rec.frame(0);
        QVERIFY(f.onWorker);
        QCOMPARE(QSize(f.w, f.h), QSize(64, 48));
        QCOMPARE(secondOf(greyOf(f)), 0);
        // The set knew the size before the picture arrived.
        QCOMPARE(QSize(f.setWidth, f.setHeight), QSize(64, 48));
        QCOMPARE(f.setAspect, 64.0f / 48.0f);
        QVERIFY(video->isRgbaOrder());
        QVERIFY(video->hasMedia());
        QVERIFY(!video->isRemote());
        QCOMPARE(video->mediaUrl(), QUrl::fromLocalFile(file("seconds.mp4")));
        QVERIFY(std::fabs(video->duration() - 6.0) < 0.1);
        QVERIFY(video->player());
        QCOMPARE(rec.messageCount(), 0);

        // The worker was waiting all along: asked for the picture again, it
        // sends the same first picture, and only that.
        video->reloadPicture();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        QCOMPARE(rec.frame(1).pixels, rec.frame(0).pixels);
        QCOMPARE(rec.frame(1).position, rec.frame(0).position);
        QCOMPARE(secondOf(greyOf(rec.frame(1))), 0);
    }

    // Pictures come at their pace; pausing stops them where they are, and
    // playing on continues with the next picture, none skipped.
    void pauseAndPlayOn()
    {
        FrameReceiver rec;
        auto video = makeVideo(file("seconds.mp4"), true);
        rec.attach(video.get());
        video->start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 20, 10000);
        const ReceivedFrame first = rec.frame(0);
        const ReceivedFrame last = rec.frame(-1);
        // Paced, not decoded as fast as possible: 20 pictures take 0.8 s of
        // video and at least about as much wall time.
        QVERIFY2(last.wallMs - first.wallMs >= 1000 * (last.position - first.position) - 200,
            qPrintable(QString::number(last.wallMs - first.wallMs)));

        video->setPlaying(false);
        // The worker has taken the pause once it suspended the sound; the
        // picture it had decoded by then (while playing, the decoder is one
        // picture ahead of the screen) is the last one shown.
        const std::shared_ptr<AudioOut> out = video->audioOut();
        QVERIFY(out);
        QTRY_VERIFY_WITH_TIMEOUT(
            !out->isPlayingWanted() && rec.frame(-1).position == video->position(), 5000);
        const int paused = rec.frameCount();
        const double pausedAt = video->position();
        QVERIFY(FrameReceiver::holdsFor(
            600, [&] { return rec.frameCount() == paused && video->position() == pausedAt; }));

        video->setPlaying(true);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= paused + 5, 5000);
        const std::vector<ReceivedFrame> frames = rec.frames();
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const double step = frames[i].position - frames[i - 1].position;
            QVERIFY2(std::fabs(step - 0.04) < 0.005, qPrintable(QString("%1: %2").arg(i).arg(step)));
        }
        QCOMPARE(rec.endedCount(), 0);
    }

    // A seek while paused shows the first picture after the target.
    void seekWhilePaused_data()
    {
        QTest::addColumn<double>("before"); // where the video stands first; -1: at the start
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("second");
        QTest::newRow("forward to a key frame") << -1.0 << 3.0 << 3;
        QTest::newRow("forward between key frames") << -1.0 << 2.5 << 3;
        QTest::newRow("backward") << 4.0 << 1.0 << 1;
        QTest::newRow("negative") << 2.0 << -3.0 << 0;
    }

    void seekWhilePaused()
    {
        QFETCH(double, before);
        QFETCH(double, target);
        QFETCH(int, second);

        FrameReceiver rec;
        auto video = makeVideo(file("seconds.mp4"), false);
        rec.attach(video.get());
        video->start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 10000);
        int expected = 1;
        if (before >= 0.0) {
            video->requestSeek(before);
            ++expected;
            QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), expected, 5000);
        }
        video->requestSeek(target);
        ++expected;
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), expected, 5000);
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rec.frameCount() == expected; }));
        const ReceivedFrame f = rec.frame(-1);
        QCOMPARE(secondOf(greyOf(f)), second);
        QVERIFY(f.position >= std::max(0.0, target) - 1e-6);
        QVERIFY(f.position < std::max(0.0, target) + 1.0);
        QVERIFY(!video->isPlaying());
    }

    // Entering an interleaved layout while paused re-sends the shown picture
    // as 2w x h/2 with four times the aspect; leaving it goes back.
    void interleavedSwitchWhilePaused()
    {
        FrameReceiver rec;
        auto video = makeVideo(file("seconds.mp4"), false);
        rec.attach(video.get());
        video->start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 10000);

        video->description()->setStereo(10);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 2, 5000);
        ReceivedFrame f = rec.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(128, 24));
        QCOMPARE(QSize(f.setWidth, f.setHeight), QSize(128, 24));
        QVERIFY(std::fabs(f.setAspect - 4.0f * 64.0f / 48.0f) < 1e-5f);
        QCOMPARE(f.pixels, rec.frame(0).pixels);
        QCOMPARE(greyOf(f), greyOf(rec.frame(0)));

        video->description()->setStereo(11); // still interleaved: nothing to re-send
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return rec.frameCount() == 2; }));

        video->description()->setStereo(0);
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 3, 5000);
        f = rec.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(64, 48));
        QCOMPARE(f.setAspect, 64.0f / 48.0f);
    }

    // A video with two equal streams defaults to top-bottom: the layer's set
    // takes that layout once the worker has counted the streams, unless a
    // layout was stored for it. The set is loaded right after start(), as
    // the view does it, before the file is open.
    void defaultLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("streams");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("stored"); // the stored layout; -1 for none
        QTest::addColumn<int>("stereo");
        QTest::newRow("stereo pair") << "stereo.mkv" << 2 << QSize(64, 96) << -1 << 5;
        QTest::newRow("stereo pair, stored LR") << "stereo.mkv" << 2 << QSize(64, 96) << 1 << 1;
        QTest::newRow("stereo pair, stored mono") << "stereo.mkv" << 2 << QSize(64, 96) << 0 << 0;
        QTest::newRow("one stream") << "short.mp4" << 1 << QSize(64, 48) << -1 << 0;
    }

    void defaultLayout()
    {
        QFETCH(QString, name);
        QFETCH(int, streams);
        QFETCH(QSize, size);
        QFETCH(int, stored);
        QFETCH(int, stereo);

        const QString group = QStringLiteral("layoutlayer");
        AppSettings &settings = appSettings();
        settings.remove(group);
        if (stored >= 0)
            settings.setValue(group + "/stereo", stored);
        settings.sync();

        FrameReceiver rec;
        auto video = makeVideo(file(name), false);
        rec.attach(video.get());
        video->setDescriptionGroup(group);
        video->start();
        Description *set = video->description();
        set->loadFromSettings();
        QTRY_COMPARE_WITH_TIMEOUT(rec.frameCount(), 1, 10000);
        QCOMPARE(video->videoStreamCount(), streams);
        QCOMPARE(QSize(rec.frame(0).w, rec.frame(0).h), size);
        Description defaults;
        video->defaultDescription(defaults);
        QCOMPARE(defaults.stereo(), streams == 2 ? 5 : 0);
        QTRY_COMPARE_WITH_TIMEOUT(set->stereo(), stereo, 5000);
        QVERIFY(FrameReceiver::holdsFor(300, [&] { return set->stereo() == stereo; }));
        if (stereo == 5) {
            // Each eye its own stream: the left (first) on top.
            QCOMPARE(set->leftEyeRect(), QRect(0, 0, 64, 48));
            QCOMPARE(set->rightEyeRect(), QRect(0, 48, 64, 48));
        }
        if (streams == 2) {
            QVERIFY(greyOf(rec.frame(0)) > 200);
            QVERIFY(bottomBlueOf(rec.frame(0)) > 200);
        }
        settings.remove(group);
    }

    // The end is announced once, after every picture was shown.
    void endIsAnnouncedOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pictures");
        QTest::newRow("video") << "short.mp4" << 25;
        // Damaged pictures are skipped; the program and the layer go on.
        QTest::newRow("damaged pictures") << "damaged.avi" << 37;
    }

    void endIsAnnouncedOnce()
    {
        QFETCH(QString, name);
        QFETCH(int, pictures);
        FrameReceiver rec;
        auto video = makeVideo(file(name), true);
        rec.attach(video.get());
        video->start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.endedCount(), 1, 10000);
        QVERIFY(FrameReceiver::holdsFor(
            500, [&] { return rec.endedCount() == 1 && rec.frameCount() == pictures; }));
        QCOMPARE(rec.endedCount(), 1);
        QCOMPARE(rec.frameCount(), pictures);
        QCOMPARE(rec.messageCount(), 0);

        // Seeking back after the end plays the pictures again and ends again.
        video->requestSeek(0.0);
        QTRY_COMPARE_WITH_TIMEOUT(rec.endedCount(), 2, 10000);
        QCOMPARE(rec.frameCount(), 2 * pictures);
    }

    void loopingStartsOver()
    {
        FrameReceiver rec;
        auto video = makeVideo(file("two.mp4"), true, true);
        rec.attach(video.get());
        video->start();
        QTRY_VERIFY_WITH_TIMEOUT(rec.endedCount() >= 1 && rec.frameCount() >= 60, 15000);
        video->setPlaying(false);
        const std::vector<ReceivedFrame> frames = rec.frames();
        // Second 0, second 1, then second 0 again: the loop went back to the
        // start and kept playing.
        std::size_t i = 0;
        while (i < frames.size() && secondOf(greyOf(frames[i])) == 0)
            ++i;
        QVERIFY(i >= 20);
        while (i < frames.size() && secondOf(greyOf(frames[i])) == 1)
            ++i;
        QCOMPARE(i, std::size_t(50));
        QCOMPARE(secondOf(greyOf(frames[i])), 0);
        QVERIFY(frames[i].position < 0.05);
        QVERIFY(frames.size() >= 60);
    }

    // Media that cannot be played say why in red and are tried again after
    // pauses that grow (1 s, 2 s, ...): a few attempts in a few seconds, not
    // one after the other. They never end the program, nor the medium.
    void failuresAreTriedAgain_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        QTest::newRow("unsupported scheme") << "foo://x"
                                            << "incompatible file";
        QTest::newRow("missing file") << "missing.mp4"
                                      << "incompatible file";
        QTest::newRow("nothing decodes") << "undecodable.avi"
                                         << "could not decode video";
        QTest::newRow("remote, nobody answers") << "http://127.0.0.1:9/clip.mp4"
                                                << "connection refused";
    }

    void failuresAreTriedAgain()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        LogCapture log;
        FrameReceiver rec;
        const QString full = path.contains("://") ? path : file(path);
        auto video = makeVideo(full, true);
        rec.attach(video.get());
        video->start();
        // Every attempt says why once, on standard error and in the layer.
        const QString line = QStringLiteral("tesserine.videoinput: ") + message;
        QTRY_VERIFY_WITH_TIMEOUT(log.count(line) >= 3, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(rec.messageCount(), 3, 5000);
        // The next attempt is 4 s after the third.
        QVERIFY(
            FrameReceiver::holdsFor(1500, [&] { return log.count(line) == 3 && rec.messageCount() == 3; }));
        QCOMPARE(rec.frameCount(), 0);
        QCOMPARE(rec.endedCount(), 0);
        QCOMPARE(rec.lastMessage(), referenceMessage(message, true));
        const bool remote = path.startsWith("http");
        QCOMPARE(video->isRemote(), remote);
        QCOMPARE(video->mediaUrl(), remote ? QUrl(full) : QUrl::fromLocalFile(full));
    }

    // A medium without a single picture is no failure: nothing is tried
    // again; the layer says why once, and stays black neither without a word
    // nor with a worker that goes on working.
    void nothingToShowIsSaidOnce_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("sound only, mp4") << "audioonly.mp4";
        QTest::newRow("sound only, mp3") << "song.mp3";
        QTest::newRow("sound only, m4a") << "song.m4a";
        QTest::newRow("video stream without pictures") << "noframes.avi";
    }

    void nothingToShowIsSaidOnce()
    {
        QFETCH(QString, name);
        const QString message = QStringLiteral("no picture in this file");
        LogCapture log;
        FrameReceiver rec;
        auto video = makeVideo(file(name), true);
        rec.attach(video.get());
        video->start();
        QTRY_COMPARE_WITH_TIMEOUT(rec.messageCount(), 1, 10000);
        QCOMPARE(rec.lastMessage(), referenceMessage(message, true));
        // Said every second before: two seconds show that it is said once.
        QVERIFY(FrameReceiver::holdsFor(2000, [&] { return rec.messageCount() == 1; }));
        QCOMPARE(log.count(QStringLiteral("tesserine.videoinput: ") + message), 1);
        QCOMPARE(rec.frameCount(), 0);
    }

    // The stream URLs a link resolves to: the picture from the first, the
    // sound from the second; nothing found is an error.
    void streamUrlsFromTheResolver_data()
    {
        QTest::addColumn<QString>("urlVideo");
        QTest::addColumn<QString>("urlAudio");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("error");
        QTest::newRow("video and audio") << "stereo.mkv"
                                         << "audioonly.mp4"
                                         << "H.264"
                                         << "Loading H.264..." << false;
        QTest::newRow("nothing found") << ""
                                       << ""
                                       << "None"
                                       << "Error" << true;
    }

    void streamUrlsFromTheResolver()
    {
        QFETCH(QString, urlVideo);
        QFETCH(QString, urlAudio);
        QFETCH(QString, format);
        QFETCH(QString, message);
        QFETCH(bool, error);

        FrameReceiver rec;
        VideoInputVideo video("https://video.example/watch?v=AbCdEf12345", 1, 0);
        rec.attach(&video);
        video.ytUrlsFound(urlVideo.isEmpty() ? QString() : file(urlVideo),
            urlAudio.isEmpty() ? QString() : file(urlAudio), format);
        QCOMPARE(rec.messageCount(), 1);
        QCOMPARE(rec.lastMessage(), referenceMessage(message, error));
        if (error) {
            QVERIFY(FrameReceiver::holdsFor(300, [&] { return !video.player() && rec.frameCount() == 0; }));
            QVERIFY(!video.player());
            QCOMPARE(rec.frameCount(), 0);
            return;
        }
        video.setPlaying(true);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 3, 10000);
        QCOMPARE(video.streamUrl(), file(urlVideo));
        QCOMPARE(video.audioUrl(), file(urlAudio));
        // The picture's decoder leaves the sound to the second one.
        QVERIFY(!video.player()->hasAudio());
        QCOMPARE(QSize(rec.frame(0).w, rec.frame(0).h), QSize(64, 96));
    }

    // The factory builds video inputs with their flags; a video slide plays
    // and then hands over to the next slide.
    void factoryAndSlideshow()
    {
        InputArgs args;
        args.videoPath = file("short.mp4");
        args.audioStream = 2;
        args.subtitleStream = 1;
        args.looping = true;
        args.autostart = false;
        const QSharedPointer<VideoInput> input = VideoInputFactory::create(VideoInput::Video, args);
        auto *video = qobject_cast<VideoInputVideo *>(input.data());
        QVERIFY(video);
        QCOMPARE(video->path(), file("short.mp4"));
        QCOMPARE(video->audioSelection(), 2);
        QCOMPARE(video->subtitleSelection(), 1);
        QVERIFY(video->hasSubtitles());
        QVERIFY(video->isLooping());
        QVERIFY(!video->isAutostart());

        const QString folder = file("slides");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(file("short.mp4"), folder + "/a_clip.mp4"));
        QVERIFY(TestSupport::twoColourImage(16, 16, Qt::red, Qt::red).save(folder + "/b_red.png"));

        FrameReceiver rec;
        VideoInputSlideshow show(folder);
        rec.attach(&show);
        show.start();
        QCOMPARE(show.currentIndex(), 0);
        QVERIFY(qobject_cast<VideoInputVideo *>(show.currentInput().data()));
        QTRY_COMPARE_WITH_TIMEOUT(show.currentIndex(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 26, 5000);
        const std::vector<ReceivedFrame> frames = rec.frames();
        QCOMPARE(QSize(frames[0].w, frames[0].h), QSize(64, 48));
        QCOMPARE(QSize(frames.back().w, frames.back().h), QSize(16, 16));
    }
};

TESSERINE_TEST_MAIN(TestVideoInput)
#include "tst_videoinput.moc"
