// test-labels: threads slow
// A video file that is deleted, overwritten or cut short while it plays: the
// input never crashes or hangs, and ends or says so.
#include "tests/support/framereceiver.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/videoinputvideo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

class TestVideoFileChanges : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Four seconds at 25 pictures a second, no sound.
        QVERIFY(TestSupport::ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=4" }
            + TestSupport::h264Args() + QStringList { m_dir.filePath("source.mp4") }));
    }

    void changedWhilePlaying_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("deleted") << "delete";
        QTest::newRow("overwritten with noise") << "overwrite";
        QTest::newRow("cut short") << "truncate";
    }

    void changedWhilePlaying()
    {
        QFETCH(QString, change);
        const QString path = m_dir.filePath(change + ".mp4");
        QFile::remove(path);
        QVERIFY(QFile::copy(m_dir.filePath("source.mp4"), path));

        FrameReceiver receiver;
        auto video = std::make_unique<VideoInputVideo>(path, 1, 0);
        video->setAutostart(true);
        video->setLooping(false);
        receiver.attach(video.get());
        video->start();
        QTRY_VERIFY_WITH_TIMEOUT(receiver.frameCount() >= 5, 20000);

        QFile file(path);
        if (change == "delete") {
            QVERIFY(file.remove());
        } else if (change == "overwrite") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray noise(int(file.size()), Qt::Uninitialized);
            QRandomGenerator generator(7);
            for (char &c : noise)
                c = char(generator.bounded(256));
            QCOMPARE(file.write(noise), qint64(noise.size()));
            file.close();
        } else {
            QVERIFY(file.resize(2000));
        }

        // The input runs on to an end of its own: the end of the video, or a
        // status picture that says what went wrong.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.endedCount() > 0 || receiver.messageCount() > 0, 30000);
        if (change == "delete") {
            // The open file stays readable: the whole video plays.
            QCOMPARE(receiver.endedCount(), 1);
            QVERIFY(receiver.frameCount() >= 90);
        }

        // Stopping returns; the bound only catches a hang.
        QElapsedTimer clock;
        clock.start();
        video->stop();
        video.reset();
        QVERIFY2(clock.elapsed() < 10000, "stopping the input hung");
    }
};

TESSERINE_TEST_MAIN(TestVideoFileChanges)
#include "tst_videofilechanges.moc"
