// test-labels: threads
#include "tests/support/testsupport.h"
#include "videoinput/video/audiosink.h"
#include "videoinput/video/videoplayer.h"

#include <QTemporaryDir>
#include <cmath>
#include <vector>

namespace {

// The fixture shows one colour a second: red, green, blue.
QChar colourLetter(const quint32 *pixels, int w, int h)
{
    // RGBA byte order in memory; the middle of the picture.
    const auto *p = reinterpret_cast<const uchar *>(pixels + std::size_t(h / 2) * w + w / 2);
    const QColor c(p[0], p[1], p[2]);
    if (TestSupport::colourNear(c, Qt::red, 24))
        return 'R';
    if (TestSupport::colourNear(c, QColor(0, 128, 0), 24))
        return 'G';
    if (TestSupport::colourNear(c, Qt::blue, 24))
        return 'B';
    return '?';
}

// Keeps the times of the sound it is handed.
class TimeSink : public AudioSink {
public:
    int acceptFormat(int, int streamRate) override { return streamRate; }
    void enqueue(const char *, qint64, double time) override { times.push_back(time); }
    void dropQueued() override { times.clear(); }

    std::vector<double> times;
};

} // namespace

// Containers that store only presentation times (Matroska) leave the decoding
// time of the first pictures of a stream with B-frames unset, key frame
// included; those pictures must still be decoded, at their own times.
class TestTimestamps : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // x264 as ffmpeg runs it by default (B-frames on, and always used
        // here), one key frame a second, and three seconds of sound.
        const QStringList colours { "-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=1", "-f", "lavfi", "-i",
            "color=green:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "color=blue:s=64x48:r=25:d=1", "-f", "lavfi",
            "-i", "sine=f=440:d=3", "-filter_complex", "[0][1][2]concat=n=3:v=1,format=yuv420p[v]", "-map",
            "[v]", "-map", "3", "-c:v", "libx264", "-x264-params", "bframes=3:b-adapt=0", "-g", "25", "-c:a",
            "aac" };
        QVERIFY(TestSupport::ffmpeg(colours + QStringList { file("bframes.mkv") }));
    }

    // Every picture, in order and at its time; the sound at its times.
    void playsItsColours()
    {
        TimeSink sink;
        VideoPlayer player(file("bframes.mkv"), 1, 0, &sink);
        QVERIFY(player.isOpen());
        QVERIFY(player.hasAudio());
        QString sequence;
        std::vector<double> times;
        while (const quint32 *pixels = player.decodeNextFrame(false)) {
            sequence += colourLetter(pixels, player.width(), player.totalHeight());
            times.push_back(player.videoTime());
        }
        QCOMPARE(sequence, QString(25, 'R') + QString(25, 'G') + QString(25, 'B'));
        QCOMPARE(player.decodeErrorCount(), 0);
        QVERIFY(player.errorString().isEmpty());
        // The muxer may start the pictures a little after the sound.
        QVERIFY(times.front() >= 0.0 && times.front() < 0.05);
        for (std::size_t i = 0; i < times.size(); ++i)
            QVERIFY2(std::fabs(times[i] - times.front() - 0.04 * double(i)) < 0.002,
                qPrintable(QString("picture %1 at %2 s").arg(i).arg(times[i])));

        QVERIFY(!sink.times.empty());
        QVERIFY(sink.times.front() < 0.1);
        QVERIFY(sink.times.back() > 2.5);
        QVERIFY(std::is_sorted(sink.times.begin(), sink.times.end()));
    }

    // A seek lands on a key frame next to its target (the key frame itself
    // when the target is one) and plays on from there, each picture showing
    // the colour of its second.
    void seekLands_data()
    {
        QTest::addColumn<int>("before"); // pictures decoded before the seek
        QTest::addColumn<double>("target");
        QTest::addColumn<bool>("onKeyFrame"); // a key frame starts at the target
        QTest::newRow("forward to a key frame") << 1 << 1.0 << true;
        QTest::newRow("forward between key frames") << 1 << 1.5 << false;
        QTest::newRow("back to the start") << 75 << 0.0 << true;
        QTest::newRow("back between key frames") << 75 << 0.5 << false;
    }

    void seekLands()
    {
        QFETCH(int, before);
        QFETCH(double, target);
        QFETCH(bool, onKeyFrame);

        VideoPlayer player(file("bframes.mkv"), 0, 0);
        QVERIFY(player.isOpen());
        for (int i = 0; i < before; ++i)
            QVERIFY(player.decodeNextFrame(false));
        player.seek(target);
        for (int i = 0; i < 10; ++i) {
            const quint32 *pixels = player.decodeNextFrame(false);
            QVERIFY(pixels);
            const double t = player.videoTime();
            if (i == 0) {
                // Key frames start each second, a little after the sound.
                const double distance = t - target;
                QVERIFY2(onKeyFrame ? distance >= 0.0 && distance < 0.05 : std::fabs(distance) < 1.0,
                    qPrintable(QString::number(t)));
            }
            QCOMPARE(colourLetter(pixels, player.width(), player.totalHeight()), QChar("RGB"[int(t)]));
        }
        QCOMPARE(player.decodeErrorCount(), 0);
    }
};

TESSERINE_TEST_MAIN(TestTimestamps)
#include "tst_timestamps.moc"
