// test-labels: threads sound
#include "tests/support/mediafixtures.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/assparser.h"
#include "videoinput/video/audioout.h"
#include "videoinput/video/videoplayer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Subtitle events of the Matroska fixture: two that are shown and one of
// zero length that never is.
const char *const kAss = R"([Script Info]
ScriptType: v4.00+
PlayResX: 384
PlayResY: 288

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,Arial,16,&H00ffffff,&H00ffffff,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,First line\Nsecond line
Dialogue: 0,0:00:02.00,0:00:02.00,Default,,0,0,0,,Never shown
Dialogue: 0,0:00:01.60,0:00:02.40,Default,,0,0,0,,{\i1}Styled, text
)";

// Reads the pixel at (x, y) of a picture w pixels wide; for w = 64, x = 32 and y = 50 that is
// element 50 * 64 + 32 = 3232. The row offset is computed in std::size_t before the pointer is
// moved.
QColor pixelAt(const quint32 *pixels, int w, int x, int y)
{
    // RGBA byte order in memory.
    const auto *p = reinterpret_cast<const uchar *>(pixels + std::size_t(y) * w + x);
    // The four bytes are taken in their memory order rather than from the quint32's value, so the
    // colour comes out the same on any byte order.
    return QColor(p[0], p[1], p[2], p[3]);
}

// Decodes pictures until the player returns null or `limit` is reached, and returns how many came.
// The limit ends the loop even if a player never stops giving pictures.
int countPictures(VideoPlayer &player, int limit)
{
    int n = 0;
    // false asks for a new picture on each call; true would give the current one again (see
    // keepCurrent).
    while (n < limit && player.decodeNextFrame(false))
        ++n;
    return n;
}

// Overwrites `length` bytes at each of `offsets` with a fixed garbage pattern.
bool damage(const QString &path, const QVector<qint64> &offsets, int length)
{
    // Works on the whole file in memory: read it all, overwrite the chosen stretches, write it
    // back at the same length, so the file never grows or shrinks.
    QFile f(path);
    // False when the file cannot be opened; the caller's QVERIFY then fails before any fixture is
    // used.
    if (!f.open(QIODevice::ReadWrite))
        return false;
    // All later offsets index this copy, so a stretch that runs past the end is cut short rather
    // than extending the file.
    QByteArray data = f.readAll();
    // A fixed seed gives the same garbage on every run, so the damaged fixture and the picture
    // counts it yields do not vary.
    quint32 state = 12345;
    for (qint64 at : offsets) {
        for (int i = 0; i < length && at + i < data.size(); ++i) {
            // Linear congruential step; unsigned arithmetic wraps modulo 2^32, which is defined
            // behaviour. Bits 16 to 23 of the state become the byte.
            state = state * 1103515245u + 12345u;
            data[int(at + i)] = char(state >> 16);
        }
    }
    // readAll left the position at the end; without this seek the write would append a second copy
    // instead of replacing the file's bytes.
    f.seek(0);
    // True only when every byte was written.
    return f.write(data) == data.size();
}

// A sink that wants its own rate and keeps what it is handed.
class RecordingSink : public AudioSink {
public:
    // `rate` is what acceptFormat answers, so the player must resample the stream to it.
    explicit RecordingSink(int rate)
        : m_rate(rate)
    {
    }

    // Counts its calls and records what the stream offers; soundGoesToTheSink expects exactly one
    // call, with 2 channels at 44100, before any sound is queued.
    int acceptFormat(int channels, int streamRate) override
    {
        ++formatCalls;
        this->channels = channels;
        this->streamRate = streamRate;
        return m_rate;
    }
    // The sound's bytes are not kept, only their count and times. firstTime is taken when the sink
    // holds nothing, that is on the first enqueue after construction or after dropQueued, so after
    // a seek it gives the time of the new place's first sound.
    void enqueue(const char *, qint64 length, double time) override
    {
        if (bytes == 0)
            firstTime = time;
        bytes += length;
        times.push_back(time);
    }
    // Empties bytes and times so the test sees the sink cleared by a seek; firstTime is left as it
    // is but is replaced by the next enqueue because bytes is then 0.
    void dropQueued() override
    {
        ++drops;
        bytes = 0;
        times.clear();
    }

    // Public so the tests read them straight after each call.
    int formatCalls = 0;
    int channels = 0;
    int streamRate = 0;
    qint64 bytes = 0;
    double firstTime = -1.0;
    std::vector<double> times;
    int drops = 0;

private:
    const int m_rate;
};

} // namespace

// Every fixture is made once in initTestCase inside one temporary directory; each test opens its
// own VideoPlayer on those files and checks it with no other thread involved.
class TestVideoPlayer : public QObject {
    Q_OBJECT

private:
    // The directory and every fixture in it are removed when the test object is destroyed, after
    // the last test.
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }

private slots:
    // Each fixture is generated with ffmpeg's lavfi sources; the order matters where one fixture
    // is built from another (subs.ass before stereo.mkv, av.mp4 before its copy, the encodes
    // before the damage).
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The subtitle script has to be on disk for ffmpeg to mux it into stereo.mkv below.
        QFile ass(file("subs.ass"));
        QVERIFY(ass.open(QIODevice::WriteOnly));
        ass.write(kAss);
        // Closing flushes the written script before ffmpeg reads the file.
        ass.close();

        using TestSupport::ffmpeg;
        const QStringList h264 = TestSupport::h264Args();
        // 2 s of H.264 and AAC, one key frame per second.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=2", "-f", "lavfi", "-i",
                           "sine=f=440:d=2", "-g", "25" }
            + h264 + QStringList { "-c:a", "aac", file("av.mp4") }));
        // A name outside ASCII reaches the demuxer intact.
        QVERIFY(QFile::copy(file("av.mp4"), file(QString::fromUtf8("b\xc3\xa4ume \xe8\xa7\x86.mp4"))));
        // The same with pixels twice as wide as high.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-vf", "setsar=2" }
            + h264 + QStringList { file("sar.mp4") }));
        // A stereo pair (red over blue), a mono and a stereo audio stream and
        // the subtitles.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "color=red:s=64x48:r=25:d=3", "-f", "lavfi", "-i",
                           "color=blue:s=64x48:r=25:d=3", "-f", "lavfi", "-i", "sine=f=440:d=3", "-f",
                           "lavfi", "-i", "sine=f=880:d=3", "-i", file("subs.ass"), "-map", "0", "-map", "1",
                           "-map", "2", "-map", "3", "-map", "4" }
            + h264
            + QStringList { "-g", "25", "-c:a", "aac", "-ac:a:0", "1", "-ac:a:1", "2", "-c:s", "ass",
                file("stereo.mkv") }));
        // Two video streams of different sizes.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "color=green:s=64x48:r=25:d=1", "-f", "lavfi", "-i",
                           "color=white:s=32x24:r=25:d=1", "-map", "0", "-map", "1" }
            + h264 + QStringList { file("mixed.mkv") }));
        // Sound only, under names of video files.
        for (const char *name : { "audioonly.mp4", "audioonly.mkv" })
            QVERIFY(ffmpeg({ "-f", "lavfi", "-i", "sine=f=440:d=2", "-c:a", "aac", file(name) }));
        // 100 pictures of H.264 in MPEG-TS, with stretches of garbage in the
        // middle of the file.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=320x240:r=25:d=4", "-g", "25" } + h264
            + QStringList { "-f", "mpegts", file("damaged.ts") }));
        // The size is taken after encoding, so the damage lands at a quarter, half and three
        // quarters of the file whatever the encoder produced: a 400000-byte file would be hit at
        // 100000, 200000 and 300000, 3000 bytes each.
        const qint64 tsSize = QFileInfo(file("damaged.ts")).size();
        QVERIFY(damage(file("damaged.ts"), { tsSize / 4, tsSize / 2, 3 * tsSize / 4 }, 3000));
        // 100 MJPEG pictures of which every fourth was wiped, and a copy of
        // which no picture is left.
        const QStringList mjpeg { "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=4", "-c:v", "mjpeg" };
        // Both AVI files start from the same 4 s of MJPEG, 100 pictures.
        QVERIFY(ffmpeg(mjpeg + QStringList { file("damaged.avi") }));
        QVERIFY(ffmpeg(mjpeg + QStringList { file("undecodable.avi") }));
        // The returned counts pin the fixtures: damaged.avi loses 25 of its 100 pictures and keeps
        // 75, undecodable.avi loses all 100.
        QCOMPARE(TestSupport::wipeAviPictures(file("damaged.avi"), 1, 4), 25);
        QCOMPARE(TestSupport::wipeAviPictures(file("undecodable.avi"), 0, 1), 100);
        // A video stream with its size known and not a single picture in it.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=160x120:r=25:d=1", "-frames:v", "0",
            "-c:v", "mjpeg", file("noframes.avi") }));
        // A minute at 10 pictures per second, one key frame per second.
        QVERIFY(ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=32x24:r=10:d=60", "-g", "10" } + h264
            + QStringList { file("long.mp4") }));
    }

    // Selections as the rows use them: audio 0 none, 1 automatic, 2 the first stream, 3 the
    // second; subtitles 0 none, 1 the first stream. audioChannels 0 means the player must report
    // no sound.
    void open_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("audioSelection");
        QTest::addColumn<int>("subtitleSelection");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("streams");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("totalHeight");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<int>("audioChannels"); // 0: no audio
        QTest::addColumn<bool>("subtitles");

        QTest::newRow("mp4 automatic audio")
            << "av.mp4" << 1 << 0 << "" << 1 << 64 << 48 << 64.0 / 48 << 1 << false;
        QTest::newRow("mp4 first audio")
            << "av.mp4" << 2 << 0 << "" << 1 << 64 << 48 << 64.0 / 48 << 1 << false;
        // av.mp4 has one audio stream, so asking for the second leaves the player without sound
        // and with no error.
        QTest::newRow("mp4 second audio missing")
            << "av.mp4" << 3 << 0 << "" << 1 << 64 << 48 << 64.0 / 48 << 0 << false;
        QTest::newRow("name outside ascii") << QString::fromUtf8("b\xc3\xa4ume \xe8\xa7\x86.mp4") << 0 << 0
                                            << "" << 1 << 64 << 48 << 64.0 / 48 << 0 << false;
        QTest::newRow("mp4 no audio") << "av.mp4" << 0 << 0 << "" << 1 << 64 << 48 << 64.0 / 48 << 0 << false;
        // A sample aspect of 2 doubles the display aspect: 2 * 64 / 48 ≈ 2.667, while the pixel
        // size stays 64x48.
        QTest::newRow("sample aspect")
            << "sar.mp4" << 0 << 0 << "" << 1 << 64 << 48 << 2 * 64.0 / 48 << 0 << false;
        // The pair is stacked, so totalHeight is 2 * 48 = 96 and the aspect 64 / 96. Audio 2 picks
        // the first audio stream, which the fixture encodes mono.
        QTest::newRow("stereo pair, mono audio")
            << "stereo.mkv" << 2 << 1 << "" << 2 << 64 << 96 << 64.0 / 96 << 1 << true;
        QTest::newRow("stereo pair, stereo audio")
            << "stereo.mkv" << 3 << 0 << "" << 2 << 64 << 96 << 64.0 / 96 << 2 << false;
        // The file has one subtitle stream; selection 2 finds none and is no error.
        QTest::newRow("subtitle stream missing")
            << "stereo.mkv" << 0 << 2 << "" << 2 << 64 << 96 << 64.0 / 96 << 0 << false;
        // Streams of different sizes are not stacked: one stream counts, at the first stream's
        // 64x48.
        QTest::newRow("sizes differ")
            << "mixed.mkv" << 1 << 0 << "" << 1 << 64 << 48 << 64.0 / 48 << 0 << false;
        // No picture size and an aspect of 1.0, yet the sound is still found.
        QTest::newRow("audio only") << "audioonly.mp4" << 1 << 0 << "" << 0 << 0 << 0 << 1.0 << 1 << false;
        // Failures give zero streams, zero size, aspect 1.0 and no sound, with the message in
        // errorString.
        QTest::newRow("unsupported scheme")
            << "foo://x" << 1 << 0 << "incompatible file" << 0 << 0 << 0 << 1.0 << 0 << false;
        QTest::newRow("missing file")
            << "missing.mp4" << 1 << 0 << "incompatible file" << 0 << 0 << 0 << 1.0 << 0 << false;
    }

    void open()
    {
        QFETCH(QString, name);
        QFETCH(int, audioSelection);
        QFETCH(int, subtitleSelection);
        QFETCH(QString, error);
        QFETCH(int, streams);
        QFETCH(int, width);
        QFETCH(int, totalHeight);
        QFETCH(double, aspect);
        QFETCH(int, audioChannels);
        QFETCH(bool, subtitles);

        // Names containing "://" are passed unchanged so the scheme row reaches the player as
        // written.
        const QString path = name.contains("://") ? name : file(name);
        AudioOut out; // the sound's sink, as the video's worker gives it
        VideoPlayer player(path, audioSelection, subtitleSelection, &out);
        QCOMPARE(player.isOpen(), error.isEmpty());
        QCOMPARE(player.errorString(), error);
        QCOMPARE(player.videoStreamCount(), streams);
        QCOMPARE(player.width(), width);
        QCOMPARE(player.totalHeight(), totalHeight);
        QVERIFY2(std::fabs(player.aspect() - aspect) < 1e-4, qPrintable(QString::number(player.aspect())));
        QCOMPARE(player.hasAudio(), audioChannels > 0);
        if (audioChannels > 0) {
            QCOMPARE(player.outChannels(), audioChannels);
            // The sink learns the format from the player: its channels and rate must equal what
            // the player reports it sends.
            QCOMPARE(out.channels(), audioChannels);
            QCOMPARE(out.sampleRate(), player.outSampleRate());
        }
        QCOMPARE(player.hasSubtitleStream(), subtitles);
        // Only an open player with a video stream yields a picture; audio-only and failed opens
        // return null from the first call.
        if (error.isEmpty() && streams > 0)
            QVERIFY(player.decodeNextFrame(false));
        else
            QVERIFY(!player.decodeNextFrame(false));
    }

    // The pair is stacked with the first stream on top; two streams of
    // different sizes give the first stream's picture alone.
    void stereoStacking()
    {
        // No sink is passed, so the player decodes no sound.
        VideoPlayer pair(file("stereo.mkv"), 0, 0);
        const quint32 *pixels = pair.decodeNextFrame(false);
        QVERIFY(pixels);
        // Rows 2 to 45 lie in the first stream's 48 rows and must be red; rows 50 to 93 lie in the
        // second's and must be blue, each within a tolerance of 12.
        for (int y : { 2, 24, 45 })
            QVERIFY2(TestSupport::colourNear(pixelAt(pixels, 64, 32, y), Qt::red, 12),
                qPrintable(QString::number(y)));
        for (int y : { 50, 72, 93 })
            QVERIFY2(TestSupport::colourNear(pixelAt(pixels, 64, 32, y), Qt::blue, 12),
                qPrintable(QString::number(y)));
        // The alpha byte is set fully opaque.
        QCOMPARE(pixelAt(pixels, 64, 10, 10).alpha(), 255);

        VideoPlayer mixed(file("mixed.mkv"), 0, 0);
        pixels = mixed.decodeNextFrame(false);
        QVERIFY(pixels);
        // Width 64 is the first stream's; the green is lavfi's green, (0, 128, 0).
        QVERIFY(TestSupport::colourNear(pixelAt(pixels, 64, 32, 40), QColor(0, 128, 0), 12));
    }

    // Every picture of the file comes out once (the frame-threaded decoder is
    // drained at the end), in order, and then only null.
    void decodesToTheEnd()
    {
        AudioOut out;
        // The sink makes the player decode sound too, so audio packets are interleaved with the
        // pictures being drained.
        VideoPlayer player(file("av.mp4"), 1, 0, &out);
        QVERIFY(player.hasAudio());
        double previous = -1.0;
        int n = 0;
        while (const quint32 *pixels = player.decodeNextFrame(false)) {
            Q_UNUSED(pixels);
            // Strictly rising times show that no picture comes out twice or out of order.
            QVERIFY2(player.videoTime() > previous, qPrintable(QString::number(player.videoTime())));
            previous = player.videoTime();
            QCOMPARE(player.position(), player.videoTime());
            // The bound ends the loop if the player never returns null.
            QVERIFY(++n <= 50);
        }
        // 2 s at 25 pictures per second: 50 pictures, the last at 49 * 0.04 = 1.96 s.
        QCOMPARE(n, 50);
        QVERIFY(std::fabs(previous - 49 * 0.04) < 0.03);
        QVERIFY(!player.decodeNextFrame(false));
        // Nothing remains to read once the end is reached, and the end is no error.
        QVERIFY(!player.readPackets());
        QVERIFY(player.errorString().isEmpty());

        // Back to the start after the end.
        player.seek(0.0);
        // A seek after the end restarts decoding; the first picture is within the first 0.05 s.
        QVERIFY(player.decodeNextFrame(false));
        QVERIFY(player.videoTime() < 0.05);
    }

    void keepCurrent()
    {
        VideoPlayer player(file("av.mp4"), 0, 0);
        const quint32 *first = player.decodeNextFrame(false);
        QVERIFY(first);
        // A copy of the first picture's 64 * 48 pixels, taken before the next decode can change
        // them.
        const std::vector<quint32> copy(first, first + 64 * 48);
        const double time = player.videoTime();
        // Keeping the current picture returns the same buffer, unchanged, and does not move the
        // video time.
        QCOMPARE(player.decodeNextFrame(true), first);
        QVERIFY(std::equal(copy.begin(), copy.end(), first));
        QCOMPARE(player.videoTime(), time);
        // testsrc moves: the next picture differs.
        QVERIFY(player.decodeNextFrame(false));
        // This reads through the old pointer, so it checks that the next picture was written into
        // the same buffer.
        QVERIFY(!std::equal(copy.begin(), copy.end(), first));
    }

    void seek_data()
    {
        QTest::addColumn<double>("request");
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("startTime"); // where decoding was before

        // long.mp4 lasts 60 s; a request past the end is clamped to 58 s, a negative one to 0.
        QTest::newRow("past the end") << 100.0 << 58.0 << 0.0;
        QTest::newRow("negative") << -5.0 << 0.0 << 10.0;
        QTest::newRow("forward on a key frame") << 30.0 << 30.0 << 0.0;
        QTest::newRow("forward between key frames") << 30.5 << 30.5 << 10.0;
        QTest::newRow("backward") << 20.0 << 20.0 << 40.0;
    }

    void seek()
    {
        QFETCH(double, request);
        QFETCH(double, target);
        QFETCH(double, startTime);

        // 10 pictures per second with a key frame every 10 pictures: one key frame per second.
        VideoPlayer player(file("long.mp4"), 0, 0);
        QVERIFY(std::fabs(player.duration() - 60.0) < 0.2);
        // Rows with a start time first decode a picture there, so the seek starts from a decoder
        // in mid-file.
        if (startTime > 0.0) {
            player.seek(startTime);
            QVERIFY(player.decodeNextFrame(false));
        }
        player.seek(request);
        // The position takes the target at once, and the video time is -1 until a picture after
        // the seek is decoded.
        QCOMPARE(player.position(), target);
        QCOMPARE(player.videoTime(), -1.0);
        QVERIFY(player.decodeNextFrame(false));
        // The first picture after the seek is the key frame nearest the target
        // in the direction of travel: within one second of it.
        const double t = player.videoTime();
        // With a key frame every second, the first picture is at most 1 s from the target; for
        // 30.5 that allows anything from 29.5 to 31.5.
        QVERIFY2(std::fabs(t - target) <= 1.0, qPrintable(QString::number(t)));
        QCOMPARE(player.position(), t);
    }

    // Audio is decoded 3 s ahead of the picture, and after a seek it starts
    // at the new place.
    void audioFollowsThePicture()
    {
        VideoPlayer player(file("long.mp4"), 0, 0);
        // long.mp4 has no sound and no sink is given, so there is nothing to decode.
        QVERIFY(!player.hasAudio());

        AudioOut out;
        // Audio 3 selects the second, stereo, stream of the pair.
        VideoPlayer av(file("stereo.mkv"), 3, 0, &out);
        QVERIFY(av.hasAudio());
        AudioBuffer *buffer = out.buffer();
        // Stereo 16-bit sound: rate * 2 channels * 2 bytes, for example 44100 * 4 = 176400 bytes
        // per second.
        const double bytesPerSecond = av.outSampleRate() * 2 * 2;
        buffer->setBytesPerSecond(bytesPerSecond);
        QVERIFY(av.decodeNextFrame(false));
        // The file has 3 s of sound; all of it is queued for the first picture.
        QVERIFY2(buffer->queuedBytes() / bytesPerSecond > 2.9,
            qPrintable(QString::number(buffer->queuedBytes() / bytesPerSecond)));

        av.seek(1.0);
        // A seek empties the queue at once, before any new sound is decoded.
        QCOMPARE(buffer->queuedBytes(), qint64(0));
        QVERIFY(av.decodeNextFrame(false));
        QVERIFY(buffer->queuedBytes() > 0);
        char sample[4];
        // Reading one 4-byte stereo sample makes the buffer report the time of what it plays,
        // which must be near the 1.0 s target.
        buffer->readData(sample, sizeof sample);
        QVERIFY2(
            std::fabs(buffer->audioTime() - 1.0) < 0.1, qPrintable(QString::number(buffer->audioTime())));
    }

    // The sink chooses the rate: the sound arrives resampled to it, in
    // order, and a seek tells the sink to drop what it holds before the sound
    // of the new place comes. Without a sink nothing is decoded.
    void soundGoesToTheSink()
    {
        // Without a sink nothing is decoded, even with audio selection 1.
        VideoPlayer silent(file("av.mp4"), 1, 0);
        QVERIFY(!silent.hasAudio());

        RecordingSink sink(22050);
        VideoPlayer player(file("stereo.mkv"), 3, 0, &sink);
        QVERIFY(player.hasAudio());
        // The format is asked for once, when the player opens.
        QCOMPARE(sink.formatCalls, 1);
        QCOMPARE(sink.channels, 2);
        QCOMPARE(sink.streamRate, 44100);
        QCOMPARE(player.outSampleRate(), 22050);
        QCOMPARE(player.outChannels(), 2);
        // 3 s at 25 pictures per second: 75 pictures.
        QCOMPARE(countPictures(player, 1000), 75);
        // 3 s of stereo 16-bit sound at the sink's rate.
        const double seconds = double(sink.bytes) / (22050 * 2 * 2);
        QVERIFY2(std::fabs(seconds - 3.0) < 0.1, qPrintable(QString::number(seconds)));
        QVERIFY(std::is_sorted(sink.times.begin(), sink.times.end()));
        QVERIFY2(sink.firstTime < 0.05, qPrintable(QString::number(sink.firstTime)));

        player.seek(1.0);
        // The seek tells the sink once to drop what it holds, leaving it empty before the new
        // place's sound arrives.
        QCOMPARE(sink.drops, 1);
        QCOMPARE(sink.bytes, qint64(0));
        QVERIFY(player.decodeNextFrame(false));
        QVERIFY(sink.bytes > 0);
        // The sound starts again where the pictures do.
        QVERIFY2(std::fabs(sink.firstTime - player.videoTime()) < 0.1,
            qPrintable(QString("sound at %1, picture at %2").arg(sink.firstTime).arg(player.videoTime())));
    }

    // Without any video stream there is nothing to wait for: the medium has
    // ended at once.
    void audioOnlyEnds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mp4") << "audioonly.mp4";
        QTest::newRow("mkv") << "audioonly.mkv";
    }

    void audioOnlyEnds()
    {
        QFETCH(QString, name);
        AudioOut out;
        VideoPlayer player(file(name), 1, 0, &out);
        QVERIFY(player.isOpen());
        QVERIFY(player.hasAudio());
        // Neither a new picture nor the current one exists, and the player returns null for both.
        QVERIFY(!player.decodeNextFrame(false));
        QVERIFY(!player.decodeNextFrame(true));
        // Running out of pictures with no video stream is not reported as an error.
        QVERIFY(player.errorString().isEmpty());
    }

    // Damaged packets are skipped and decoding goes on: the program (this
    // test) keeps running, and most pictures still arrive.
    void damagedFileKeepsDecoding_data()
    {
        // decoderErrors says whether the decoder error count is checked: only the AVI's wiped
        // pictures give a fixed count, 25.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("decoderErrors");
        QTest::newRow("h264 in mpeg-ts") << "damaged.ts" << false;
        QTest::newRow("mjpeg with wiped pictures") << "damaged.avi" << true;
    }

    void damagedFileKeepsDecoding()
    {
        QFETCH(QString, name);
        QFETCH(bool, decoderErrors);
        VideoPlayer player(file(name), 0, 0);
        QVERIFY(player.isOpen());
        const int n = countPictures(player, 1000);
        // More than half of the 100 pictures must come out, and never more than the file holds.
        QVERIFY2(n > 50 && n <= 100, qPrintable(QString::number(n)));
        if (decoderErrors)
            QCOMPARE(player.decodeErrorCount(), 25);
        QVERIFY(player.errorString().isEmpty());
        // Still usable after the damage.
        player.seek(0.0);
        // A seek back to the start after the damage still yields a picture.
        QVERIFY(player.decodeNextFrame(false));
    }

    // A video stream without a single picture is not a damaged one.
    void videoWithoutPicturesReportsIt()
    {
        VideoPlayer player(file("noframes.avi"), 0, 0);
        QVERIFY(player.isOpen());
        QCOMPARE(player.videoStreamCount(), 1);
        QVERIFY(player.errorString().isEmpty());
        QVERIFY(!player.decodeNextFrame(false));
        // The message is set only once decoding finds nothing, not when the file opens.
        QCOMPARE(player.errorString(), QString("no picture in this file"));
        // No decoder errors: this tells an empty stream apart from undecodable.avi, which counts
        // 100.
        QCOMPARE(player.decodeErrorCount(), 0);
    }

    void undecodableFileReportsIt()
    {
        VideoPlayer player(file("undecodable.avi"), 0, 0);
        QVERIFY(player.isOpen());
        QVERIFY(player.errorString().isEmpty());
        QVERIFY(!player.decodeNextFrame(false));
        QCOMPARE(player.errorString(), QString("could not decode video"));
        QCOMPARE(player.decodeErrorCount(), 100);
    }

    void subtitlesFromTheFile()
    {
        VideoPlayer player(file("stereo.mkv"), 0, 1);
        QVERIFY(player.hasSubtitleStream());
        // Decoding every picture reads the subtitle packets along the way; the list is complete
        // only after that.
        QCOMPARE(countPictures(player, 1000), 75);

        QList<SubtitleEntry> entries;
        // The callback gets the player's own list by reference: the test copies it, then removes
        // the first entry.
        player.withSubtitles([&](QList<SubtitleEntry> &list) {
            entries = list;
            list.removeFirst();
        });
        // The zero-length event is left out; tags are stripped and \N becomes a newline.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].text, QString("First line\nsecond line"));
        QVERIFY(std::fabs(entries[0].start - 0.5) < 0.05);
        QVERIFY(std::fabs(entries[0].end - 1.5) < 0.05);
        QCOMPARE(entries[1].text, QString("Styled, text"));
        QVERIFY(std::fabs(entries[1].start - 1.6) < 0.05);
        QVERIFY(std::fabs(entries[1].end - 2.4) < 0.05);

        // The list is the player's own: what the reader removed stays removed.
        int left = -1;
        player.withSubtitles([&](QList<SubtitleEntry> &list) { left = list.size(); });
        // One of the two entries remains, so the removal inside the first callback changed the
        // player's list.
        QCOMPARE(left, 1);
    }

    // fallbackStart and fallbackEnd are the packet's times, used when the line carries none; when
    // shown is false the entry must stay untouched.
    void assLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<double>("fallbackStart");
        QTest::addColumn<double>("fallbackEnd");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");

        const QByteArray head = "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,";
        QTest::newRow("plain") << head + "Hello" << 0.0 << 0.0 << true << "Hello" << 1.0 << 2.5;
        QTest::newRow("override block")
            << head + "{\\i1}Hi, there" << 0.0 << 0.0 << true << "Hi, there" << 1.0 << 2.5;
        QTest::newRow("text around blocks")
            << head + "{\\b1}bold{\\b0} plain" << 0.0 << 0.0 << true << "bold plain" << 1.0 << 2.5;
        QTest::newRow("text inside blocks")
            << head + "{\\i1}Hello{\\i0}" << 0.0 << 0.0 << true << "Hello" << 1.0 << 2.5;
        QTest::newRow("unclosed block hides the rest")
            << head + "shown{\\i1 hidden" << 0.0 << 0.0 << true << "shown" << 1.0 << 2.5;
        QTest::newRow("comma and space kept")
            << head + "Well, yes" << 0.0 << 0.0 << true << "Well, yes" << 1.0 << 2.5;
        QTest::newRow("comma inside a number kept")
            << head + "3,000 people" << 0.0 << 0.0 << true << "3,000 people" << 1.0 << 2.5;
        QTest::newRow("line breaks") << head + "one\\Ntwo\\nthree" << 0.0 << 0.0 << true << "one\ntwo\nthree"
                                     << 1.0 << 2.5;
        QTest::newRow("hard space") << head + "a\\hb" << 0.0 << 0.0 << true << QString::fromUtf8("a\u00a0b")
                                    << 1.0 << 2.5;
        QTest::newRow("comma before a line break kept")
            << head + "first,\\Nsecond" << 0.0 << 0.0 << true << "first,\nsecond" << 1.0 << 2.5;
        QTest::newRow("trailing comma") << head + "text," << 0.0 << 0.0 << true << "text," << 1.0 << 2.5;
        QTest::newRow("utf-8") << head
                + "Gr\xc3\xbc\xc3\x9f"
                  "e" << 0.0 << 0.0
                               << true << QString::fromUtf8("Grüße") << 1.0 << 2.5;
        // 1:02:03.45 is 3600 + 120 + 3 + 0.45 = 3723.45 s.
        QTest::newRow("hours and centiseconds")
            << QByteArray("Dialogue: 0,1:02:03.45,1:02:04.05,Default,,0,0,0,,x") << 0.0 << 0.0 << true << "x"
            << 3723.45 << 3724.05;
        // Times are read even without fields separated by commas, but no text is found.
        QTest::newRow("no comma") << QByteArray("0:00:01.00 0:00:02.00 plain") << 0.0 << 0.0 << true << ""
                                  << 1.0 << 2.0;
        QTest::newRow("end equals start") << QByteArray("Dialogue: 0,0:00:02.00,0:00:02.00,Default,,0,0,0,,x")
                                          << 0.0 << 0.0 << false << "" << 0.0 << 0.0;
        // The line's own times decide: they run backwards, so it is not shown although the
        // fallback 1 to 5 s would be valid.
        QTest::newRow("end before start") << QByteArray("Dialogue: 0,0:00:03.00,0:00:02.00,Default,,0,0,0,,x")
                                          << 1.0 << 5.0 << false << "" << 0.0 << 0.0;
        // The packet form has no times in the text: the fallback 5.0 to 6.5 s is used, and text
        // after the eighth comma keeps its own comma.
        QTest::newRow("times from the packet") << QByteArray("0,0,Default,,0,0,0,,Hello, world") << 5.0 << 6.5
                                               << true << "Hello, world" << 5.0 << 6.5;
        QTest::newRow("a time quoted in the text is text")
            << QByteArray("0,0,Default,,0,0,0,,at 0:00:09.00, not 0:00:10.00") << 5.0 << 6.5 << true
            << "at 0:00:09.00, not 0:00:10.00" << 5.0 << 6.5;
        // With neither line times nor a packet length, start equals end and nothing is shown.
        QTest::newRow("packet without length")
            << QByteArray("0,0,Default,,0,0,0,,Hello") << 5.0 << 5.0 << false << "" << 0.0 << 0.0;
        // An empty line is shown with no text, over the fallback times.
        QTest::newRow("empty") << QByteArray() << 0.0 << 1.0 << true << "" << 0.0 << 1.0;
    }

    void assLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(double, fallbackStart);
        QFETCH(double, fallbackEnd);
        QFETCH(bool, shown);
        QFETCH(QString, text);
        QFETCH(double, start);
        QFETCH(double, end);

        AssParser parser;
        SubtitleEntry entry;
        // A sentinel that proves the parser writes nothing into the entry when it returns false.
        entry.text = "untouched";
        QCOMPARE(parser.parse(line, fallbackStart, fallbackEnd, &entry), shown);
        if (!shown) {
            QCOMPARE(entry.text, QString("untouched"));
            return;
        }
        QCOMPARE(entry.text, text);
        QVERIFY2(std::fabs(entry.start - start) < 1e-6, qPrintable(QString::number(entry.start)));
        QVERIFY2(std::fabs(entry.end - end) < 1e-6, qPrintable(QString::number(entry.end)));
    }

    void assTime_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<double>("seconds");
        QTest::newRow("zero") << "0:00:00.00" << 0.0;
        // 2:03:04.50 is 7200 + 180 + 4 + 0.5 = 7384.5 s.
        QTest::newRow("all parts") << "2:03:04.50" << 7384.5;
        // A time with three or five parts is not accepted and reads as 0.
        QTest::newRow("three parts") << "1:02:03" << 0.0;
        QTest::newRow("five parts") << "1:02:03.04.05" << 0.0;
    }

    void assTime()
    {
        QFETCH(QString, time);
        QFETCH(double, seconds);
        // A fresh parser is used, so parseTime needs no earlier call to parse.
        QVERIFY(std::fabs(AssParser().parseTime(time) - seconds) < 1e-9);
    }
};

TESSERINE_TEST_MAIN_CORE(TestVideoPlayer)
#include "tst_videoplayer.moc"
