// test-labels: threads sound slow
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/logcapture.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/stills/videoinputslideshow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>

// Video slides that cannot be shown, and video slides in a layout of their
// own.
class TestVideoSlides : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString path(const QString &name) const { return m_tmp.filePath(name); }

    // A folder holding `files` (copied from the fixtures, under new names).
    QString folderWith(const QString &folder, const QList<QPair<QString, QString>> &files)
    {
        const QString dir = path(folder);
        if (!QDir().mkpath(dir))
            return QString();
        for (const auto &f : files) {
            if (!QFile::copy(path(f.first), dir + "/" + f.second))
                return QString();
        }
        return dir;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        using TestSupport::ffmpeg;
        QVERIFY(TestSupport::twoColourImage(16, 16, Qt::red, Qt::red).save(path("red.png")));
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=4" }
            + TestSupport::h264Args() + QStringList { path("clip.mp4") }));
        QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=1", "-c:a", "aac", path("sound.mp4") }));
        QVERIFY(ffmpeg(
            { "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-c:v", "mjpeg", path("undecodable.avi") }));
        QCOMPARE(TestSupport::wipeAviPictures(path("undecodable.avi"), 0, 1), 25);
        QFile garbage(path("garbage.mp4"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("not really a video");
    }

    void init() { VideoInputSlideshow::clearSlideDescriptions(); }

    // A video slide that cannot be shown says why, once, and then counts as
    // done: the slideshow moves on to the next slide.
    void unshowableSlideMovesOn_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing decodes") << "undecodable.avi"
                                         << "a_clip.avi"
                                         << "could not decode video";
        QTest::newRow("no video at all") << "garbage.mp4"
                                         << "a_clip.mp4"
                                         << "incompatible file";
        QTest::newRow("sound only") << "sound.mp4"
                                    << "a_sound.mp4"
                                    << "no picture in this file";
    }

    void unshowableSlideMovesOn()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QString, message);
        const QString folder = folderWith(
            QTest::currentDataTag(), { { fixture, name }, { QStringLiteral("red.png"), "b_red.png" } });
        QVERIFY(!folder.isEmpty());

        LogCapture log;
        FrameReceiver rec;
        VideoInputSlideshow show(folder);
        rec.attach(&show);
        show.start();
        QCOMPARE(show.currentIndex(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(show.currentIndex(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 1, 5000);
        QCOMPARE(QSize(rec.frame(-1).w, rec.frame(-1).h), QSize(16, 16));
        QCOMPARE(rec.messageCount(), 1);
        QCOMPARE(rec.message(0).copy, referenceMessage(message, true));
        QCOMPARE(log.count(QStringLiteral("tesserine.videoinput: ") + message), 1);
        QCOMPARE(show.currentIndex(), 1);
    }

    // With nothing to move on to, the only slide tries again after a pause
    // that grows, instead of opening the file over and over.
    void onlySlideTriesAgain()
    {
        const QString folder = folderWith("only", { { "undecodable.avi", "clip.avi" } });
        QVERIFY(!folder.isEmpty());
        const QString line = QStringLiteral("tesserine.videoinput: could not decode video");
        LogCapture log;
        FrameReceiver rec;
        VideoInputSlideshow show(folder);
        rec.attach(&show);
        show.start();
        QTRY_VERIFY_WITH_TIMEOUT(log.count(line) >= 2, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(rec.messageCount(), 2, 5000);
        // The third attempt comes 2 s after the second.
        QVERIFY(
            FrameReceiver::holdsFor(1000, [&] { return log.count(line) == 2 && rec.messageCount() == 2; }));
        QCOMPARE(show.currentIndex(), 0);
        QCOMPARE(rec.frameCount(), 0);
        QCOMPARE(rec.lastMessage(), referenceMessage(QStringLiteral("could not decode video"), true));
    }

    // The slide's own set decides whether the picture is interleaved: rows
    // of alternating eyes, reported as twice as wide and half as high, with
    // four times the aspect.
    void interleavedSlide()
    {
        const QString folder = folderWith("interleaved", { { "clip.mp4", "clip.mp4" } });
        QVERIFY(!folder.isEmpty());
        const QString group = VideoInputSlideshow::slideSubGroup(folder + "/clip.mp4");
        AppSettings &settings = appSettings();
        settings.setValue(QString("%1/%2/stereo").arg(VideoInputSlideshow::kSlideGroup, group), 10);
        settings.sync();

        FrameReceiver rec;
        VideoInputSlideshow show(folder);
        rec.attach(&show);
        show.start();
        QCOMPARE(show.description()->stereo(), 10);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 1, 10000);
        ReceivedFrame f = rec.frame(0);
        QCOMPARE(QSize(f.w, f.h), QSize(128, 24));
        QCOMPARE(QSize(f.setWidth, f.setHeight), QSize(128, 24));
        QVERIFY(std::fabs(f.setAspect - 4.0f * 64.0f / 48.0f) < 1e-5f);

        // Leaving the layout while the video plays: the next pictures are
        // whole again.
        show.description()->setStereo(0);
        QTRY_VERIFY_WITH_TIMEOUT(rec.frame(-1).w == 64, 5000);
        f = rec.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(64, 48));
        QVERIFY(std::fabs(f.setAspect - 64.0f / 48.0f) < 1e-5f);
    }
};

TESSERINE_TEST_MAIN(TestVideoSlides)
#include "tst_videoslides.moc"
