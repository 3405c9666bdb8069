// test-labels: gl sound slow
// A YouTube link in a video layer, end to end against the local HTTP test
// server standing in for the service: the watch page names a video stream
// and an audio stream on the same server, and the layer plays them.
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "base/appsettings.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/online/youtubepagekit.h"
#include "tests/videoinput/stills/stillimagekit.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/ytdlpresolver.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/video/videoinputvideo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

using namespace StillImageKit;
using YoutubePageKit::entry;

namespace {

constexpr int VideoW = 64;
constexpr int VideoH = 48;

QByteArray watchPage(const QStringList &entries)
{
    return YoutubePageKit::watchPage(entries.join(','));
}

// A negative check, kept short: true when `unchanged` holds throughout `ms`
// (the event loop runs meanwhile), false as soon as it fails.
template <typename Condition> bool holdsFor(int ms, Condition unchanged)
{
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(ms)) {
        if (!unchanged())
            return false;
        QTest::qWait(10);
    }
    return unchanged();
}

bool sameMessage(const ReceivedMessage &m, const QString &text, bool isError)
{
    return m.copy == referenceMessage(text, isError, 0);
}

} // namespace

class TestYoutubePlayback : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    HttpTestServer m_server;
    QString m_videoUrl;
    QString m_audioUrl;

    QByteArray goodPage() const
    {
        return watchPage({ entry({ { "type", "audio/mp4; codecs=\"mp4a.40.2\"" }, { "url", m_audioUrl } }),
            entry({ { "type", "video/mp4; codecs=\"avc1.42c00a\"" }, { "url", m_videoUrl },
                { "size", "64x48" } }) });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
        const QString video = m_dir.filePath("v.mp4");
        const QString audio = m_dir.filePath("a.m4a");
        QVERIFY(TestSupport::ffmpeg({ "-y", "-v", "error", "-f", "lavfi", "-i",
            QString("color=red:s=%1x%2:r=25:d=3").arg(VideoW).arg(VideoH), "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", video }));
        QVERIFY(TestSupport::ffmpeg(
            { "-y", "-v", "error", "-f", "lavfi", "-i", "sine=f=440:d=3", "-c:a", "aac", "-vn", audio }));
        m_server.setFile("/streams/v.mp4", video, "video/mp4");
        m_server.setFile("/streams/a.m4a", audio, "audio/mp4");
        m_videoUrl = m_server.url("/streams/v.mp4").toString();
        m_audioUrl = m_server.url("/streams/a.m4a").toString();

        // The service's watch pages come from the test server.
        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        s.setValue(YoutubeHosts::kSchemeKey, "http");
        s.setValue(YoutubeHosts::kWebHostKey, QString("127.0.0.1:%1").arg(m_server.port()));
        // The page reader plays here; yt-dlp has tests of its own.
        s.setValue(YtDlpResolver::kProgramKey, "");
        s.endGroup();
    }

    void init() { m_server.clearRequests(); }

    // Every form of link resolves through the watch page, and the layer
    // plays the video stream it names with the sound from the audio stream.
    void playsResolvedStreams_data()
    {
        QTest::addColumn<QString>("link");
        QTest::newRow("video ID") << "AbCdEf12345";
        QTest::newRow("short link") << "https://youtu.be/AbCdEf12345";
        QTest::newRow("watch link") << "https://www.youtube.com/watch?v=AbCdEf12345&feature=share";
    }
    void playsResolvedStreams()
    {
        QFETCH(QString, link);
        m_server.setResponse("/watch", 200, goodPage(), "text/html; charset=utf-8");

        FrameReceiver rx;
        VideoInputVideo input(link, 1, 0);
        rx.attach(&input);
        input.start();
        QVERIFY(input.isRemote());

        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 5, 15000);
        const ReceivedFrame f = rx.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(VideoW, VideoH));
        QVERIFY(f.onWorker);
        const QColor c = f.rgbaAt(VideoW / 2, VideoH / 2);
        QVERIFY2(TestSupport::colourNear(c, QColor(255, 0, 0), 24), qPrintable(c.name()));

        // "Loading..." while the page loads, then the format found.
        QVERIFY(rx.messageCount() >= 2);
        QVERIFY(sameMessage(rx.message(0), "Loading...", false));
        QVERIFY(sameMessage(rx.message(1), "Loading H.264...", false));
        QCOMPARE(rx.pictureEvents().mid(0, 2), QStringList({ "message", "message" }));

        const QList<HttpTestServer::Request> log = m_server.requests();
        QVERIFY(!log.isEmpty());
        QCOMPARE(log[0].path, QByteArray("/watch"));
        QVERIFY2(log[0].query.startsWith("v=AbCdEf12345"), log[0].query.constData());
        QVERIFY(m_server.requestCount("/streams/v.mp4") >= 1);
        QVERIFY(m_server.requestCount("/streams/a.m4a") >= 1);
        QCOMPARE(m_server.requestCount("/watch"), 1);
    }

    // A slide whose parameter file names a link plays the resolved video.
    void slideshowPlaysLink()
    {
        m_server.setResponse("/watch", 200, goodPage(), "text/html; charset=utf-8");
        const QString folder = m_dir.filePath("slides");
        QVERIFY(QDir().mkpath(folder));
        QFile tsr(folder + "/clip.tsr");
        QVERIFY(tsr.open(QIODevice::WriteOnly));
        tsr.write("{\"url\": \"https://youtu.be/AbCdEf12345\", \"pitch\": 0.25}");
        tsr.close();

        FrameReceiver rx;
        VideoInputSlideshow show(folder);
        rx.attach(&show);
        show.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 3, 15000);
        const ReceivedFrame f = rx.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(VideoW, VideoH));
        const QColor c = f.rgbaAt(VideoW / 2, VideoH / 2);
        QVERIFY2(TestSupport::colourNear(c, QColor(255, 0, 0), 24), qPrintable(c.name()));
        QCOMPARE(m_server.requestCount("/watch"), 1);
        QVERIFY(m_server.requests().value(0).query.startsWith("v=AbCdEf12345"));
    }

    // Nothing to play: the layer says "Error" once and opens no stream.
    void errorWithoutStreams_data()
    {
        QTest::addColumn<int>("emptyAnswers"); // < 0: answer with `page`
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<int>("pageRequests");

        QTest::newRow("page in another form")
            << -1 << QByteArray("<html><script>var ytInitialPlayerResponse = {};</script></html>") << 1;
        QTest::newRow("streams pointing at local files")
            << -1
            << watchPage(
                   { entry({ { "type", "video/mp4; codecs=\"avc1\"" }, { "url", "file:///etc/hostname" } }),
                       entry({ { "type", "audio/mp4" }, { "url", "file:///etc/hostname" } }) })
            << 1;
        QTest::newRow("only empty answers") << 1000 << QByteArray() << 5;
    }
    void errorWithoutStreams()
    {
        QFETCH(int, emptyAnswers);
        QFETCH(QByteArray, page);
        QFETCH(int, pageRequests);
        if (emptyAnswers >= 0)
            m_server.setEmptyAnswers("/watch", emptyAnswers);
        else
            m_server.setResponse("/watch", 200, page, "text/html");

        FrameReceiver rx;
        VideoInputVideo input("https://youtu.be/AbCdEf12345", 1, 0);
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 2, 10000);
        // Nothing more follows: no message, no further request.
        QVERIFY(
            holdsFor(500, [&] { return rx.messageCount() == 2 && m_server.requestCount() == pageRequests; }));
        QCOMPARE(rx.messageCount(), 2);
        QVERIFY(sameMessage(rx.message(0), "Loading...", false));
        QVERIFY(sameMessage(rx.message(1), "Error", true));
        QCOMPARE(rx.frameCount(), 0);
        QCOMPARE(m_server.requestCount("/watch"), pageRequests);
        QCOMPARE(m_server.requestCount(), pageRequests);
    }
};

TESSERINE_TEST_MAIN(TestYoutubePlayback)
#include "tst_youtubeplayback.moc"
