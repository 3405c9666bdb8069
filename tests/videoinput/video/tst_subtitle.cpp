// test-labels: gl threads
// The subtitle layer against a real decoder: entries are put into the
// decoder's list and its video time is set the way the video's worker sets
// it, and once end to end on a video file with an ASS subtitle stream.
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/subtitleentry.h"
#include "videoinput/video/videoinputsubtitle.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"
#include "videoinput/videoinputdummy.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <mutex>

namespace {

using Entries = QVector<SubtitleEntry>;

constexpr int W = VideoInputSubtitle::Width;
constexpr int H = VideoInputSubtitle::Height;

// Where the white text of a picture is; empty when there is none.
struct Ink {
    int whitePixels = 0; // opaque white
    int otherPixels = 0; // neither transparent black nor white-ish
    QRect box; // bounding box of every pixel that is not fully transparent
};

Ink inkOf(const QImage &img)
{
    Ink ink;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (p == 0)
                continue;
            ink.box |= QRect(x, y, 1, 1);
            if (qAlpha(p) == 255 && qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255)
                ++ink.whitePixels;
            else if (qRed(p) != qGreen(p) || qGreen(p) != qBlue(p) || qRed(p) < 200)
                ++ink.otherPixels; // anti-aliased edges are white with less alpha
        }
    }
    return ink;
}

// The decoder the subtitle layer follows, switchable by the test.
struct PlayerHolder {
    std::mutex mutex;
    std::shared_ptr<VideoPlayer> player;

    VideoInputSubtitle::PlayerSource source()
    {
        return [this] {
            std::lock_guard<std::mutex> lock(mutex);
            return player;
        };
    }
};

SubtitleEntry entry(const QString &text, double start, double end)
{
    SubtitleEntry e;
    e.text = text;
    e.start = start;
    e.end = end;
    return e;
}

QStringList textsOf(VideoPlayer &player)
{
    QStringList out;
    player.withSubtitles([&](QList<SubtitleEntry> &list) {
        for (const SubtitleEntry &e : list)
            out << e.text;
    });
    return out;
}

void put(VideoPlayer &player, const Entries &entries)
{
    player.withSubtitles([&](QList<SubtitleEntry> &list) {
        for (const SubtitleEntry &e : entries)
            list.append(e);
    });
}

} // namespace

Q_DECLARE_METATYPE(Entries)

class TestSubtitle : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_plainVideo; // no subtitle stream
    QString m_subtitledVideo; // one ASS subtitle stream

    // A decoder on a short video, its time set like the video's worker sets
    // it after showing a picture.
    std::shared_ptr<VideoPlayer> openPlayer(double videoTime)
    {
        auto player = std::make_shared<VideoPlayer>(m_plainVideo, 0, 0);
        if (!player->isOpen())
            return nullptr;
        player->setVideoTime(videoTime);
        return player;
    }

    // Waits until the receiver has at least `n` pictures.
    static bool waitForPictures(const FrameReceiver &rx, int n, int timeoutMs = 5000)
    {
        return QTest::qWaitFor([&] { return rx.frameCount() >= n; }, timeoutMs);
    }

    // A text of `words` times "W": its width tells which entry is shown.
    static QString wide(int words) { return QString("W").repeated(words); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_plainVideo = m_dir.filePath("plain.mkv");
        QVERIFY(TestSupport::ffmpeg({ "-y", "-v", "error", "-f", "lavfi", "-i",
            "testsrc=size=160x120:rate=10", "-t", "2", "-c:v", "mpeg4", m_plainVideo }));

        const QString ass = m_dir.filePath("subs.ass");
        QFile f(ass);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            "[Script Info]\nScriptType: v4.00+\nPlayResX: 160\nPlayResY: 120\n\n"
            "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
            "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, "
            "Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
            "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,"
            "2,10,10,10,1\n\n"
            "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
            "Dialogue: 0,0:00:00.50,0:00:02.50,Default,,0,0,0,,Hello there\\Nsecond line\n"
            "Dialogue: 0,0:00:03.00,0:00:03.80,Default,,0,0,0,,WWWWWWWWWWWWWWWWWWWW\n");
        f.close();
        // Uncompressed pictures: a codec that FFmpeg decodes on threads of
        // its own hands frames over through atomics the race detector cannot
        // see, which would hide this test's own findings.
        m_subtitledVideo = m_dir.filePath("subtitled.mkv");
        QVERIFY(TestSupport::ffmpeg(
            { "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-i", ass, "-t", "5",
                "-c:v", "rawvideo", "-pix_fmt", "yuv420p", "-c:s", "ass", m_subtitledVideo }));
    }

    // Without entries the layer hands over one fully transparent picture,
    // and offers it again only while the view has not taken it.
    void transparentUntilTaken_data()
    {
        QTest::addColumn<int>("refused");
        QTest::newRow("taken at once") << 0;
        QTest::newRow("refused three times") << 3;
    }
    void transparentUntilTaken()
    {
        QFETCH(int, refused);
        PlayerHolder holder;
        holder.player = openPlayer(1.0);
        QVERIFY(holder.player);

        FrameReceiver rx;
        rx.refuse = refused;
        VideoInputSubtitle input(holder.source(), "layers/1/desc");
        rx.attach(&input);
        input.start();
        QVERIFY(waitForPictures(rx, refused + 1));
        // Several cycles more: nothing may follow once the picture was taken.
        QVERIFY(FrameReceiver::holdsFor(
            6 * VideoInputSubtitleThread::CycleMs, [&] { return rx.frameCount() == refused + 1; }));
        // The worker was cycling all along: a text that becomes due now is
        // the very next picture.
        put(*holder.player, { entry("due", 0.5, 2.0) });
        QVERIFY(waitForPictures(rx, refused + 2));
        QVERIFY(inkOf(rx.frame(refused + 1).copy).whitePixels > 10);

        for (int i = 0; i <= refused; ++i) {
            const ReceivedFrame p = rx.frame(i);
            QCOMPARE(QSize(p.w, p.h), QSize(W, H));
            QVERIFY(p.onWorker);
            QCOMPARE(QSize(p.setWidth, p.setHeight), QSize(W, H));
            QCOMPARE(inkOf(p.copy).box, QRect());
        }
        QCOMPARE(rx.messageCount(), 0);
    }

    // Which entry shows at a given video time, and which entries are used
    // up by it.
    void dueEntry_data()
    {
        QTest::addColumn<Entries>("entries");
        QTest::addColumn<double>("videoTime");
        QTest::addColumn<int>("shownWidth"); // 0: nothing shown; else "W" count of the text shown
        QTest::addColumn<QStringList>("remaining");

        QTest::newRow("inside its time")
            << Entries { entry(wide(3), 1.0, 2.0) } << 1.5 << 3 << QStringList {};
        QTest::newRow("0.04 s before its start (lead)")
            << Entries { entry(wide(3), 1.0, 2.0) } << 0.96 << 3 << QStringList {};
        QTest::newRow("0.1 s before its start")
            << Entries { entry(wide(3), 1.0, 2.0) } << 0.9 << 0 << QStringList { wide(3) };
        QTest::newRow("near its end") << Entries { entry(wide(3), 1.0, 2.0) } << 1.9 << 3 << QStringList {};
        QTest::newRow("after its end")
            << Entries { entry(wide(3), 1.0, 2.0) } << 2.1 << 0 << QStringList { wide(3) };
        QTest::newRow("overlapping: the later one, both removed")
            << Entries { entry(wide(2), 1.0, 4.0), entry(wide(12), 2.0, 5.0), entry(wide(5), 8.0, 9.0) }
            << 2.5 << 12 << QStringList { wide(5) };
        QTest::newRow("skipped entries removed with the one shown") << Entries { entry(wide(1), 0.0, 1.0),
            entry(wide(2), 1.5, 1.8), entry(wide(8), 3.0, 4.0), entry(wide(5), 6.0, 7.0) }
                                                                    << 3.5 << 8 << QStringList { wide(5) };
        QTest::newRow("entries not yet due stay") << Entries { entry(wide(1), 4.0, 5.0),
            entry(wide(2), 6.0, 7.0) } << 1.0 << 0 << QStringList { wide(1), wide(2) };
    }
    void dueEntry()
    {
        QFETCH(Entries, entries);
        QFETCH(double, videoTime);
        QFETCH(int, shownWidth);
        QFETCH(QStringList, remaining);

        PlayerHolder holder;
        holder.player = openPlayer(videoTime);
        QVERIFY(holder.player);
        put(*holder.player, entries);

        FrameReceiver rx;
        rx.refuse = 1000; // every cycle hands the picture over: a count of cycles
        VideoInputSubtitle input(holder.source(), "g");
        rx.attach(&input);
        input.start();
        QVERIFY(waitForPictures(rx, 3));
        input.stop();

        const Ink ink = inkOf(rx.frame(-1).copy);
        QCOMPARE(ink.otherPixels, 0);
        if (shownWidth == 0) {
            QCOMPARE(ink.box, QRect());
        } else {
            QVERIFY(ink.whitePixels > 20);
            // Centred, at the bottom, as wide as the text taken.
            QVERIFY2(
                qAbs(ink.box.center().x() - W / 2) <= 3, qPrintable(QString::number(ink.box.center().x())));
            QVERIFY2(ink.box.bottom() >= H - 8 && ink.box.top() > H - 40,
                qPrintable(QString("text rows %1 to %2").arg(ink.box.top()).arg(ink.box.bottom())));
            const QFontMetrics metrics([] {
                QFont f("Helvetica");
                f.setPixelSize(20);
                return f;
            }());
            const int expected = metrics.horizontalAdvance(wide(shownWidth));
            QVERIFY2(qAbs(ink.box.width() - expected) <= 4,
                qPrintable(QString("text %1 px wide, expected %2").arg(ink.box.width()).arg(expected)));
        }
        QCOMPARE(textsOf(*holder.player), remaining);
    }

    // A shown text goes when the video time passes its end or jumps back,
    // and does not come back.
    void textCleared_data()
    {
        QTest::addColumn<double>("laterTime");
        QTest::newRow("time passes the end") << 3.2;
        QTest::newRow("seek back") << 0.5;
        QTest::newRow("seek under way (no picture yet)") << -1.0;
    }
    void textCleared()
    {
        QFETCH(double, laterTime);
        PlayerHolder holder;
        holder.player = openPlayer(2.0);
        QVERIFY(holder.player);
        put(*holder.player, { entry("Hello\nthere", 1.0, 3.0) });

        FrameReceiver rx;
        VideoInputSubtitle input(holder.source(), "g");
        rx.attach(&input);
        input.start();
        QVERIFY(waitForPictures(rx, 1));
        const Ink shown = inkOf(rx.frame(0).copy);
        QVERIFY(shown.whitePixels > 20);
        QVERIFY2(shown.box.height() > 30, "two lines of text"); // one line is about 20 px high

        // Time moving on inside the entry changes nothing.
        holder.player->setVideoTime(2.5);
        QVERIFY(FrameReceiver::holdsFor(
            3 * VideoInputSubtitleThread::CycleMs, [&] { return rx.frameCount() == 1; }));

        if (laterTime >= 0)
            holder.player->setVideoTime(laterTime);
        else
            holder.player->seek(0.0); // the decoder's time is unknown until its next picture
        QVERIFY(waitForPictures(rx, 2));
        QCOMPARE(inkOf(rx.frame(1).copy).box, QRect());
        QVERIFY(FrameReceiver::holdsFor(
            3 * VideoInputSubtitleThread::CycleMs, [&] { return rx.frameCount() == 2; }));
    }

    // The layer follows whichever decoder the video has: none at first,
    // then one with entries.
    void decoderAppearsLater()
    {
        PlayerHolder holder;
        FrameReceiver rx;
        VideoInputSubtitle input(holder.source(), "g");
        rx.attach(&input);
        input.start();
        QVERIFY(FrameReceiver::holdsFor(
            3 * VideoInputSubtitleThread::CycleMs, [&] { return rx.frameCount() == 0; }));

        // The first picture, when the decoder comes, already shows its text:
        // nothing was handed over without one.
        std::shared_ptr<VideoPlayer> player = openPlayer(1.0);
        QVERIFY(player);
        put(*player, { entry("late", 0.5, 2.0) });
        {
            std::lock_guard<std::mutex> lock(holder.mutex);
            holder.player = player;
        }
        QVERIFY(waitForPictures(rx, 1));
        QVERIFY(inkOf(rx.frame(0).copy).whitePixels > 10);
        QCOMPARE(textsOf(*player), QStringList {});
    }

    // The subtitle layer's set lives next to the video's.
    void settingsGroup_data()
    {
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("expected");
        QTest::newRow("video layer") << true << "sessions/2/layers/3/desc"
                                     << "sessions/2/layers/3/desc_sub";
        QTest::newRow("other input") << false << "tempsession/desc"
                                     << "tempsession/desc_sub";
    }
    void settingsGroup()
    {
        QFETCH(bool, video);
        QFETCH(QString, group);
        QFETCH(QString, expected);

        QSharedPointer<VideoInput> source;
        if (video)
            source.reset(new VideoInputVideo(m_plainVideo, 0, 1));
        else
            source.reset(new VideoInputDummy());
        source->setDescriptionGroup(group);

        FrameReceiver rx;
        VideoInputSubtitle input(source);
        rx.attach(&input);
        QCOMPARE(input.description()->settingsGroup(), expected);
        QCOMPARE(input.video(), source);

        // Without a video to follow the layer never draws anything.
        if (!video) {
            input.start();
            QVERIFY(FrameReceiver::holdsFor(
                3 * VideoInputSubtitleThread::CycleMs, [&] { return rx.frameCount() == 0; }));
        }
    }

    // End to end: a video with an ASS subtitle stream plays, and its
    // subtitle layer shows each line while it is due and clears afterwards.
    void followsPlayingVideo()
    {
        auto video = QSharedPointer<VideoInput>(new VideoInputVideo(m_subtitledVideo, 0, 1));
        auto *v = static_cast<VideoInputVideo *>(video.data());
        QVERIFY(v->hasSubtitles());
        FrameReceiver rx;
        VideoInputSubtitle input(video);
        rx.attach(&input);
        v->start();
        input.start();

        // First line: two lines of text, between 0.5 s and 2.5 s.
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() > 0 && inkOf(rx.frame(-1).copy).whitePixels > 20, 8000);
        const Ink first = inkOf(rx.frame(-1).copy);
        QVERIFY(first.box.height() > 30);
        QCOMPARE(first.otherPixels, 0);
        const double shownAt = v->player() ? v->player()->videoTime() : -1;
        QVERIFY2(shownAt >= 0.3 && shownAt <= 2.6, qPrintable(QString::number(shownAt)));

        // Then a transparent picture, then the wide second line.
        QTRY_VERIFY_WITH_TIMEOUT(inkOf(rx.frame(-1).copy).box.isNull(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(inkOf(rx.frame(-1).copy).box.width() > 200, 8000);
        const Ink second = inkOf(rx.frame(-1).copy);
        QVERIFY(second.box.height() < 30);
        QTRY_VERIFY_WITH_TIMEOUT(inkOf(rx.frame(-1).copy).box.isNull(), 8000);
        QCOMPARE(rx.messageCount(), 0);
    }
};

TESSERINE_TEST_MAIN(TestSubtitle)
#include "tst_subtitle.moc"
