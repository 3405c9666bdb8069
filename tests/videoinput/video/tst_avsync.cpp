// test-labels: sound slow
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/soundcapture.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/audioout.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QAudioDeviceInfo>
#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A white picture for the first 0.1 s of every second, black otherwise; a
// loud 1 kHz beep at the same times and a quiet tone in between, so that
// silence means that nothing plays.
const char *const kFlashes = "color=black:s=160x120:r=25:d=%1,"
                             "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.1)'";
const char *const kBeeps = "aevalsrc=exprs='0.5*sin(2*PI*1000*t)*if(lt(mod(t,1),0.1),1,0.15)':s=48000:d=%1";

const double kWindowMs = 5.0;
const double kToneLevel = 600.0; // the quiet tone is about 1700 RMS
const double kBeepLevel = 6000.0; // the beep is about 11000 RMS

// Whether the middle of a picture is white (R, G, B, A byte order).
bool isWhite(const ReceivedFrame &f)
{
    return f.rgbaAt(f.w / 2, f.h / 2).red() > 128;
}

} // namespace

class TestAvSync : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QAudioDeviceInfo::defaultOutputDevice().isNull())
            QFAIL("no sound server: run through tools/with-display.sh");
        QVERIFY(TestSupport::ffmpeg({ "-f", "lavfi", "-i", QString(kFlashes).arg(12), "-f", "lavfi", "-i",
            QString(kBeeps).arg(12), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g",
            "25", "-c:a", "aac", "-b:a", "128k", m_dir.filePath("flashes.mp4") }));
    }

    // Plays, pauses, seeks and plays on while the null sink is recorded: the
    // sound plays, stops while paused, comes back after the seek, and its
    // beeps come with the white pictures. The sound is matched against the
    // picture within three picture intervals only, so where in that band it
    // settles depends on how much the device took at the start; a pre-delay
    // of half the device buffer centres it on this sound server.
    void soundFollowsThePictures_data()
    {
        QTest::addColumn<double>("predelay");
        QTest::addColumn<int>("bufferFrames"); // "audiobufsize"; 0: the device's choice
        QTest::newRow("device's buffer") << 0.5 << 0;
        QTest::newRow("buffer of 2048 frames") << 0.5 << 2048;
    }

    void soundFollowsThePictures()
    {
        QFETCH(double, predelay);
        QFETCH(int, bufferFrames);
        appSettings().setValue("global/predelay", predelay);
        appSettings().setValue("global/audiobufsize", bufferFrames);
        appSettings().sync();

        SoundCapture capture;
        QVERIFY(capture.start(m_dir.filePath("out.wav")));

        FrameReceiver rec;
        VideoInputVideo video(m_dir.filePath("flashes.mp4"), 1, 0);
        rec.attach(&video);
        video.start();
        // Plays into its fourth second.
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() > 0 && rec.frame(-1).position >= 3.8, 20000);
        int bufferBytes = 0;
        double deviceMs = 0.0; // what the device's buffer holds
        {
            const std::shared_ptr<VideoPlayer> player = video.player();
            QVERIFY(player && player->hasAudio());
            const std::shared_ptr<AudioOut> out = video.audioOut();
            QVERIFY(out);
            bufferBytes = out->thread()->deviceBufferBytes();
            if (bufferFrames > 0)
                QCOMPARE(bufferBytes, bufferFrames * out->channels() * 2);
            QVERIFY(bufferBytes > 0);
            deviceMs = 1000.0 * bufferBytes / (double(out->sampleRate()) * out->channels() * 2);
            const double expectedOffset
                = AudioOut::latencyOffsetFor(predelay, bufferBytes, out->sampleRate(), out->channels());
            QVERIFY(std::fabs(out->thread()->buffer.latencyOffset() - expectedOffset) < 1e-9);
        }
        // Moments on the wall clock, the clock the recording is placed on.
        const qint64 pausedAt = QDateTime::currentMSecsSinceEpoch();
        video.setPlaying(false);
        // The paused stretch the recording checks for silence: at most the
        // picture already under way arrives in it.
        const int picturesAtPause = rec.frameCount();
        QVERIFY(FrameReceiver::holdsFor(1500, [&] { return rec.frameCount() <= picturesAtPause + 1; }));
        const qint64 resumedAt = QDateTime::currentMSecsSinceEpoch();
        video.requestSeek(6.0);
        video.setPlaying(true);
        // Plays from 6 s into its tenth second.
        QTRY_VERIFY_WITH_TIMEOUT(rec.frame(-1).position >= 9.4, 20000);
        const qint64 endAt = QDateTime::currentMSecsSinceEpoch();
        video.stop();
        // The worker has let go of the decoder and the sound output, and the
        // recording reaches past the end of the playing.
        QTRY_VERIFY_WITH_TIMEOUT(!video.player() && !video.audioOut(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(
            double(capture.levels(kWindowMs).size()) * kWindowMs >= capture.positionOf(double(endAt)) + 100.0,
            5000);
        capture.stop();

        const std::vector<double> levels = capture.levels(kWindowMs);
        const auto rel = [&](qint64 wallMs) { return capture.positionOf(double(wallMs)); };
        const std::vector<ReceivedFrame> pictures = rec.frames();
        QVERIFY(!pictures.empty());
        const double firstPicture = rel(pictures.front().wallMs);

        // Sound while playing, before and after the pause.
        const double before
            = SoundCapture::loudMs(levels, kWindowMs, kToneLevel, firstPicture + 500, rel(pausedAt));
        QVERIFY2(before >= 900.0, qPrintable(QString::number(before)));
        // Silence while paused (the device's buffer may still play out).
        const double paused
            = SoundCapture::loudMs(levels, kWindowMs, kToneLevel, rel(pausedAt) + 400, rel(resumedAt));
        QVERIFY2(paused <= 50.0, qPrintable(QString::number(paused)));
        const double after
            = SoundCapture::loudMs(levels, kWindowMs, kToneLevel, rel(resumedAt) + 500, rel(endAt));
        QVERIFY2(after >= 900.0, qPrintable(QString::number(after)));

        // Each white flash that began a second, against the nearest beep.
        const std::vector<double> beeps = SoundCapture::onsets(levels, kWindowMs, kBeepLevel, 300.0);
        std::vector<double> offsets;
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            if (!isWhite(pictures[i]) || isWhite(pictures[i - 1]))
                continue;
            const double flash = rel(pictures[i].wallMs);
            double nearest = 1e9;
            for (double beep : beeps)
                if (std::fabs(beep - flash) < std::fabs(nearest))
                    nearest = beep - flash;
            if (std::fabs(nearest) < 500.0)
                offsets.push_back(nearest);
        }
        QVERIFY2(offsets.size() >= 4, qPrintable(QString("%1 flashes with a beep").arg(offsets.size())));
        std::sort(offsets.begin(), offsets.end());
        const double median = offsets[offsets.size() / 2];
        qInfo("beeps %.0f ms after the flashes (%d flashes, device buffer %d bytes)", median,
            int(offsets.size()), bufferBytes);
        // How far apart they may be by design: the sound settles anywhere
        // within three picture intervals of its target, the target is off by
        // as much as half of the device's buffer (what the pre-delay does not
        // cover of what the device holds), and a picture is seen up to one
        // interval after its time.
        const double intervalMs = 40.0;
        const double bound = 3 * intervalMs + deviceMs / 2 + intervalMs;
        QVERIFY2(std::fabs(median) <= bound,
            qPrintable(QString("beeps %1 ms after the flashes, more than %2 ms").arg(median).arg(bound)));
    }
};

TESSERINE_TEST_MAIN_CORE(TestAvSync)
#include "tst_avsync.moc"
