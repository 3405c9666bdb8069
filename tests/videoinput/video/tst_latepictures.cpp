#include "tests/support/mediafixtures.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/videoplayer.h"

#include <QTemporaryDir>
#include <cmath>

// A decoder that runs behind the clock drops the pictures whose successor is
// already due before it spends a conversion on them; one on time converts
// every picture, and a stereo pair never loses one eye's picture.
class TestLatePictures : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        using TestSupport::ffmpeg;
        // 50 pictures at 25 per second.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=2", "-g", "25" }
            + TestSupport::h264Args() + QStringList { file("mono.mp4") }));
        // The same as a pair of streams.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                           "color=blue:s=64x48:r=25:d=2", "-map", "0", "-map", "1" }
            + TestSupport::h264Args() + QStringList { file("pair.mkv") }));
    }

    void latePicturesDroppedBeforeConversion_data()
    {
        // The clock, given the time of the last picture that left the
        // decoder (-1 before the first).
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("clock"); // 0 none, 1 unknown, 2 on time, 3 half a picture late, 4 far behind
        QTest::addColumn<int>("converted");
        QTest::addColumn<int>("dropped");

        QTest::newRow("no clock") << "mono.mp4" << 0 << 50 << 0;
        QTest::newRow("time not known") << "mono.mp4" << 1 << 50 << 0;
        QTest::newRow("on time") << "mono.mp4" << 2 << 50 << 0;
        QTest::newRow("half a picture late") << "mono.mp4" << 3 << 50 << 0;
        // Five dropped, one shown: pictures 5, 11, ... 47 are converted.
        QTest::newRow("far behind") << "mono.mp4" << 4 << 8 << 42;
        QTest::newRow("far behind, stereo pair") << "pair.mkv" << 4 << 100 << 0;
    }

    void latePicturesDroppedBeforeConversion()
    {
        QFETCH(QString, name);
        QFETCH(int, clock);
        QFETCH(int, converted);
        QFETCH(int, dropped);

        VideoPlayer player(file(name), 0, 0);
        QVERIFY(player.isOpen());
        const double frame = 0.04;
        if (clock > 0) {
            player.setLateClock([&player, clock, frame] {
                const double last = player.videoTime();
                switch (clock) {
                case 1: return -1.0;
                case 2: return last;
                case 3: return last + 1.5 * frame;
                default: return 1.0e6;
                }
            });
        }

        int calls = 0;
        double previous = -1.0;
        while (player.decodeNextFrame(false)) {
            // Time only moves forward, dropped pictures or not.
            QVERIFY(player.videoTime() > previous);
            previous = player.videoTime();
            QVERIFY(++calls <= 100);
        }
        QCOMPARE(player.decodedPictureCount(), converted);
        QCOMPARE(player.lateDropCount(), dropped);
        QVERIFY(player.errorString().isEmpty());
        // The last picture's time was reached either way.
        QVERIFY2(std::abs(player.videoTime() - 49 * frame) < 0.01,
            qPrintable(QString::number(player.videoTime())));
    }
};

TESSERINE_TEST_MAIN_CORE(TestLatePictures)
#include "tst_latepictures.moc"
