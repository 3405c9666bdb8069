// test-labels: threads
#include "tests/support/testsupport.h"
#include "videoinput/video/audiobuffer.h"
#include "videoinput/video/audioout.h"

#include <QThread>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

const int kRate = 44100;
const double kBytesPerSecond = kRate * 2 * 2; // stereo, 16 bit
const double kPacket = 0.02; // seconds per queued packet
const int kPacketBytes = int(kPacket * kBytesPerSecond);

// Queues packets of kPacket seconds from `from` up to `to` (exclusive); every
// sample of packet i holds the value i + 1, so the bytes tell where they came
// from.
void fill(AudioBuffer &buffer, double from, double to)
{
    for (int i = int(std::lround(from / kPacket)); i * kPacket < to - 1e-9; ++i) {
        const std::vector<qint16> samples(kPacketBytes / 2, qint16(i + 1));
        buffer.enqueue(reinterpret_cast<const char *>(samples.data()), kPacketBytes, i * kPacket);
    }
}

// Hands `seconds` of audio to the "device".
void consume(AudioBuffer &buffer, double seconds)
{
    std::vector<char> sink(std::size_t(std::lround(seconds * kBytesPerSecond / 4) * 4));
    buffer.readData(sink.data(), qint64(sink.size()));
}

qint16 firstSample(const std::vector<char> &bytes)
{
    qint16 v = 0;
    std::memcpy(&v, bytes.data(), 2);
    return v;
}

bool allZero(const std::vector<char> &bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

} // namespace

class TestAudioBuffer : public QObject {
    Q_OBJECT

private slots:
    // The device reads while the video time is `previous` then `target`
    // (pictures every 40 ms); the audio handed over last had time `audio`.
    void resynchronisation_data()
    {
        QTest::addColumn<double>("queuedUntil");
        QTest::addColumn<double>("audio");
        QTest::addColumn<double>("previous");
        QTest::addColumn<double>("target");
        QTest::addColumn<int>("firstPacket"); // packet whose bytes come first; -1: silence
        QTest::addColumn<double>("audioAfter");
        QTest::addColumn<int>("resyncs");

        // 150 ms behind, more than three intervals: cut forward to 1.04.
        QTest::newRow("lagging 150 ms") << 3.0 << 0.89 << 1.0 << 1.04 << 52 << 1.04 + 0.1 << 1;
        // 150 ms ahead, nothing queued within 40 ms of the target: silence,
        // and the clock stands still.
        QTest::newRow("ahead 150 ms") << 3.0 << 1.19 << 1.0 << 1.04 << -1 << 1.19 << 0;
        // Within three intervals: left alone.
        QTest::newRow("within three intervals") << 3.0 << 0.95 << 1.0 << 1.04 << 47 << 1.05 << 0;
        // Behind, but the queue ends before the target: nothing near it.
        QTest::newRow("queue ends before target") << 0.98 << 0.80 << 1.0 << 1.04 << -1 << 0.80 << 0;
        // The video did not move (paused, or the same picture twice).
        QTest::newRow("video time unchanged") << 3.0 << 0.50 << 1.04 << 1.04 << 25 << 0.60 << 0;
        QTest::newRow("video went back") << 3.0 << 0.50 << 1.04 << 1.0 << 25 << 0.60 << 0;
    }

    void resynchronisation()
    {
        QFETCH(double, queuedUntil);
        QFETCH(double, audio);
        QFETCH(double, previous);
        QFETCH(double, target);
        QFETCH(int, firstPacket);
        QFETCH(double, audioAfter);
        QFETCH(int, resyncs);

        AudioBuffer buffer;
        buffer.setBytesPerSecond(kBytesPerSecond);
        fill(buffer, 0.0, queuedUntil);
        consume(buffer, audio);
        QVERIFY(std::fabs(buffer.audioTime() - audio) < 1e-6);
        buffer.sync(previous);
        buffer.sync(target);
        const qint64 queued = buffer.queuedBytes();

        std::vector<char> out(std::size_t(0.1 * kBytesPerSecond));
        QCOMPARE(buffer.readData(out.data(), qint64(out.size())), qint64(out.size()));
        if (firstPacket < 0) {
            QVERIFY(allZero(out));
            QCOMPARE(buffer.queuedBytes(), queued);
        } else {
            QCOMPARE(int(firstSample(out)), firstPacket + 1);
        }
        QVERIFY2(std::fabs(buffer.audioTime() - audioAfter) < 1e-6,
            qPrintable(QString::number(buffer.audioTime())));
        QCOMPARE(buffer.resyncCount(), resyncs);
    }

    // With fewer than two marks there is nothing to choose between: the audio
    // plays on however far it is from the picture.
    void noResyncWithOneMark()
    {
        AudioBuffer buffer;
        buffer.setBytesPerSecond(kBytesPerSecond);
        const std::vector<qint16> samples(kPacketBytes / 2 * 5, 7);
        buffer.enqueue(reinterpret_cast<const char *>(samples.data()), qint64(samples.size() * 2), 5.0);
        buffer.sync(1.0);
        buffer.sync(1.04);
        std::vector<char> out(400);
        buffer.readData(out.data(), 400);
        QCOMPARE(int(firstSample(out)), 7);
        QVERIFY(std::fabs(buffer.audioTime() - (5.0 + 400 / kBytesPerSecond)) < 1e-9);
        QCOMPARE(buffer.resyncCount(), 0);
    }

    // The clock follows the marks inside each read, jumps with them, and
    // advances by the bytes actually delivered when the queue runs dry.
    void clock()
    {
        AudioBuffer buffer;
        buffer.setBytesPerSecond(kBytesPerSecond);
        fill(buffer, 0.0, 0.1); // 5 packets, 0 .. 0.1
        fill(buffer, 5.0, 5.04); // then a jump to 5.0
        std::vector<char> out(1000);
        buffer.readData(out.data(), 1000);
        QVERIFY(std::fabs(buffer.audioTime() - 1000 / kBytesPerSecond) < 1e-9);
        QCOMPARE(buffer.markCount(), 6);

        out.resize(std::size_t(5 * kPacketBytes - 1000 + 400));
        buffer.readData(out.data(), qint64(out.size()));
        QVERIFY(std::fabs(buffer.audioTime() - (5.0 + 400 / kBytesPerSecond)) < 1e-9);
        QCOMPARE(buffer.markCount(), 1);

        // Runs dry: the rest of the queue, then silence.
        out.assign(std::size_t(4 * kPacketBytes), 1);
        QCOMPARE(buffer.readData(out.data(), qint64(out.size())), qint64(out.size()));
        const std::size_t left = std::size_t(2 * kPacketBytes - 400);
        QVERIFY(!allZero(std::vector<char>(out.begin(), out.begin() + qint64(left))));
        QVERIFY(allZero(std::vector<char>(out.begin() + qint64(left), out.end())));
        QVERIFY(std::fabs(buffer.audioTime() - 5.04) < 1e-9);
        QCOMPARE(buffer.queuedBytes(), qint64(0));

        // Nothing queued at all: silence, the clock stays.
        buffer.readData(out.data(), qint64(out.size()));
        QVERIFY(allZero(out));
        QVERIFY(std::fabs(buffer.audioTime() - 5.04) < 1e-9);

        fill(buffer, 6.0, 6.1);
        buffer.dropQueued();
        QCOMPARE(buffer.queuedBytes(), qint64(0));
        QCOMPARE(buffer.markCount(), 0);
    }

    void latencyOffset_data()
    {
        QTest::addColumn<double>("predelay");
        QTest::addColumn<int>("bufferBytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("offset");

        QTest::newRow("half of 4096 frames") << 0.5 << 4096 * 2 * 2 << 44100 << 2 << 0.5 * 16384 / 176400;
        QTest::newRow("no pre-delay") << 0.0 << 16384 << 44100 << 2 << 0.0;
        QTest::newRow("mono 48 kHz") << 1.0 << 9600 << 48000 << 1 << 0.1;
        QTest::newRow("no device") << 1.0 << 16384 << 0 << 2 << 0.0;
    }

    void latencyOffset()
    {
        QFETCH(double, predelay);
        QFETCH(int, bufferBytes);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(double, offset);

        const double computed = AudioOut::latencyOffsetFor(predelay, bufferBytes, rate, channels);
        QVERIFY2(std::fabs(computed - offset) < 1e-9, qPrintable(QString::number(computed)));

        // The offset moves the time the queued audio is matched against.
        AudioBuffer buffer;
        buffer.setLatencyOffset(computed);
        buffer.sync(2.0);
        QVERIFY(std::fabs(buffer.targetTime() - (2.0 + offset)) < 1e-9);
    }

    void limits()
    {
        // Data: what does not fit is dropped with its mark.
        AudioBuffer small(1000, 100);
        const std::vector<char> bytes(400, 9);
        small.enqueue(bytes.data(), 400, 1.0);
        small.enqueue(bytes.data(), 400, 2.0);
        small.enqueue(bytes.data(), 400, 3.0);
        QCOMPARE(small.queuedBytes(), qint64(800));
        QCOMPARE(small.markCount(), 2);

        // Marks: at the limit the last mark is overwritten by the newest.
        AudioBuffer few(1 << 20, 3);
        few.setBytesPerSecond(kBytesPerSecond);
        for (int i = 0; i < 5; ++i)
            few.enqueue(bytes.data(), 400, double(i));
        QCOMPARE(few.queuedBytes(), qint64(2000));
        QCOMPARE(few.markCount(), 3);
        std::vector<char> out(1700);
        few.readData(out.data(), 1700);
        // Marks left: (0, 0), (400, 1), (1600, 4); the clock follows the last.
        QVERIFY(std::fabs(few.audioTime() - (4.0 + 100 / kBytesPerSecond)) < 1e-9);

        // The real bound: 16 MiB of queued sound.
        AudioBuffer full;
        const std::vector<char> mebibyte(1 << 20, 1);
        for (int i = 0; i < 17; ++i)
            full.enqueue(mebibyte.data(), qint64(mebibyte.size()), i);
        QCOMPARE(full.queuedBytes(), qint64(16 * 1024 * 1024));
        QCOMPARE(full.markCount(), 16);
    }

    // The video worker fills while the audio thread reads: every byte arrives
    // once and in order.
    void concurrentFillAndRead()
    {
        AudioBuffer buffer;
        buffer.setBytesPerSecond(kBytesPerSecond);
        const int packets = 2000;
        const int samplesPerPacket = 64;
        QThread *producer = QThread::create([&] {
            std::vector<qint16> samples(samplesPerPacket);
            for (int i = 0; i < packets; ++i) {
                std::fill(samples.begin(), samples.end(), qint16(i % 30000 + 1));
                buffer.enqueue(
                    reinterpret_cast<const char *>(samples.data()), samplesPerPacket * 2, i * 0.001);
                // The picture stands still, so no resynchronisation cuts in.
                if (i % 100 == 0)
                    buffer.sync(0.0);
            }
        });
        producer->start();

        std::vector<qint16> received;
        std::vector<char> chunk(300);
        while (int(received.size()) < packets * samplesPerPacket) {
            buffer.readData(chunk.data(), qint64(chunk.size()));
            for (std::size_t i = 0; i + 1 < chunk.size(); i += 2) {
                qint16 v;
                std::memcpy(&v, chunk.data() + i, 2);
                if (v != 0)
                    received.push_back(v);
            }
            QVERIFY(producer->isRunning() || buffer.queuedBytes() > 0
                || int(received.size()) == packets * samplesPerPacket);
        }
        QVERIFY(producer->wait(10000));
        delete producer;

        for (int i = 0; i < packets; ++i)
            for (int k = 0; k < samplesPerPacket; ++k)
                QCOMPARE(int(received[std::size_t(i * samplesPerPacket + k)]), i % 30000 + 1);
        QCOMPARE(buffer.resyncCount(), 0);
    }
};

TESSERINE_TEST_MAIN_CORE(TestAudioBuffer)
#include "tst_audiobuffer.moc"
