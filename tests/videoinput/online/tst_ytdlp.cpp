// test-labels: gl sound slow
// Online links resolved by the real yt-dlp program against a page on the
// local HTTP test server: its generic extractor finds the page's <video>
// element, and the layer plays the stream it names. When the program is
// missing, switched off, fails or hangs, the page reader takes over.
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "base/appsettings.h"
#include "tests/support/framereceiver.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/online/youtubepagekit.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/ytdlpresolver.h"
#include "videoinput/video/videoinputvideo.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

constexpr int VideoW = 64;
constexpr int VideoH = 48;
const char *kLink = "https://youtu.be/AbCdEf12345";

// Restores an environment variable when it goes.
class EnvOverride {
public:
    EnvOverride(const char *name, const QByteArray &value)
        : m_name(name)
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvOverride() { qputenv(m_name, m_old); }

private:
    const char *m_name;
    QByteArray m_old;
};

void setYtDlp(const char *key, const QVariant &value)
{
    appSettings().setValue(QString("%1/%2").arg(YtDlpResolver::kGroup, key), value);
}

} // namespace

class TestYtDlp : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    HttpTestServer m_server;
    QString m_videoUrl;

    // A page in the form the page reader knows, naming the same stream.
    QByteArray configPage() const
    {
        return YoutubePageKit::watchPage(YoutubePageKit::entry(
            { { "type", "video/mp4; codecs=\"avc1.42c00a\"" }, { "url", m_videoUrl }, { "size", "64x48" } }));
    }

    // An executable script in the test folder.
    QString script(const QString &name, const QByteArray &body)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        return path;
    }

    // Plays kLink in a video layer until it shows the red fixture.
    void playsRed(FrameReceiver &rx, VideoInputVideo &input)
    {
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 3, 30000);
        const ReceivedFrame f = rx.frame(-1);
        QCOMPARE(QSize(f.w, f.h), QSize(VideoW, VideoH));
        const QColor c = f.rgbaAt(VideoW / 2, VideoH / 2);
        QVERIFY2(TestSupport::colourNear(c, QColor(255, 0, 0), 24), qPrintable(c.name()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
        const QString video = m_dir.filePath("v.mp4");
        QVERIFY(TestSupport::ffmpeg({ "-y", "-v", "error", "-f", "lavfi", "-i",
            QString("color=red:s=%1x%2:r=25:d=3").arg(VideoW).arg(VideoH), "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", "-movflags", "+faststart", video }));
        m_server.setFile("/streams/v.mp4", video, "video/mp4");
        m_videoUrl = m_server.url("/streams/v.mp4").toString();

        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        s.setValue(YoutubeHosts::kSchemeKey, "http");
        s.setValue(YoutubeHosts::kWebHostKey, QString("127.0.0.1:%1").arg(m_server.port()));
        s.endGroup();
    }

    void init()
    {
        m_server.clearRequests();
        appSettings().remove(QString("%1/%2").arg(YtDlpResolver::kGroup, YtDlpResolver::kProgramKey));
        appSettings().remove(QString("%1/%2").arg(YtDlpResolver::kGroup, YtDlpResolver::kTimeoutKey));
    }

    // The installed program resolves the link: the page has nothing the
    // page reader knows, only a <video> element.
    void playsWhatYtDlpNames()
    {
        QVERIFY2(!YtDlpResolver::findProgram("yt-dlp").isEmpty(), "yt-dlp is not installed");
        m_server.setResponse("/watch", 200,
            "<html><head><title>a clip</title></head><body><video src=\"/streams/v.mp4\" controls></video>"
            "</body></html>",
            "text/html; charset=utf-8");

        FrameReceiver rx;
        VideoInputVideo input(kLink, 1, 0);
        playsRed(rx, input);
        QVERIFY(rx.messageCount() >= 2);
        QVERIFY(rx.message(1).copy == referenceMessage("Loading MP4...", false, 0));
        const QList<HttpTestServer::Request> log = m_server.requests();
        QVERIFY(!log.isEmpty());
        QCOMPARE(log[0].path, QByteArray("/watch"));
        QVERIFY2(log[0].query.startsWith("v=AbCdEf12345"), log[0].query.constData());
        QVERIFY(m_server.requestCount("/streams/v.mp4") >= 1);
    }

    // Whatever keeps yt-dlp from answering, the page reader plays the link,
    // and the user sees no trace of the program's own output.
    void fallsBackToThePage_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("logged"); // a line the log must carry; empty: none
        QTest::newRow("missing from PATH") << "path"
                                           << "";
        QTest::newRow("switched off") << "off"
                                      << "";
        QTest::newRow("finds no video") << "real"
                                        << "yt-dlp: ERROR:";
        QTest::newRow("hangs") << "hang"
                               << "yt-dlp: no answer within 0.5 s";
        QTest::newRow("names a local file") << "file"
                                            << "not http or https: 1";
        QTest::newRow("not executable") << "broken"
                                        << "";
    }
    void fallsBackToThePage()
    {
        QFETCH(QString, how);
        QFETCH(QString, logged);
        m_server.setResponse("/watch", 200, configPage(), "text/html; charset=utf-8");

        std::unique_ptr<EnvOverride> path;
        if (how == "path")
            path = std::make_unique<EnvOverride>("PATH", m_dir.filePath("no-programs-here").toLocal8Bit());
        else if (how == "off")
            setYtDlp(YtDlpResolver::kProgramKey, "");
        else if (how == "hang") {
            setYtDlp(YtDlpResolver::kProgramKey, script("slow", "exec sleep 60"));
            setYtDlp(YtDlpResolver::kTimeoutKey, 0.5);
        } else if (how == "file") {
            setYtDlp(YtDlpResolver::kProgramKey, script("local", "echo 'NA|mp4'; echo file:///etc/hostname"));
        } else if (how == "broken") {
            QFile text(m_dir.filePath("notes.txt"));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.close();
            setYtDlp(YtDlpResolver::kProgramKey, text.fileName());
        }

        LogCapture log;
        FrameReceiver rx;
        VideoInputVideo input(kLink, 1, 0);
        playsRed(rx, input);
        QVERIFY(rx.messageCount() >= 2);
        QVERIFY(rx.message(1).copy == referenceMessage("Loading H.264...", false, 0));
        QVERIFY(m_server.requestCount("/streams/v.mp4") >= 1);
        if (!logged.isEmpty())
            QVERIFY2(log.count(logged) == 1, qPrintable(log.lines().join('\n')));
        // The program's own messages stay in the one line.
        QCOMPARE(log.count("Traceback"), 0);
    }

    // What the program prints, read: one muxed stream or a pair, the
    // codec's short name, only web addresses.
    void readsTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("refused");
        QTest::newRow("muxed") << QByteArray("avc1.64001F|mp4\nhttps://cdn.example/v.mp4\n")
                               << "https://cdn.example/v.mp4"
                               << ""
                               << "H.264" << 0;
        QTest::newRow("pair") << QByteArray(
            "vp09.00.40.08|webm\nhttps://a.example/v?x=1\nhttps://a.example/a\n")
                              << "https://a.example/v?x=1"
                              << "https://a.example/a"
                              << "VP9" << 0;
        QTest::newRow("av1") << QByteArray("av01.0.08M.08|mp4\nhttp://h/v\n") << "http://h/v"
                             << ""
                             << "AV1" << 0;
        QTest::newRow("codec unknown") << QByteArray("NA|mp4\nhttp://h/v\n") << "http://h/v"
                                       << ""
                                       << "MP4" << 0;
        QTest::newRow("local file refused") << QByteArray("NA|mp4\nfile:///etc/passwd\n") << ""
                                            << ""
                                            << "" << 1;
        QTest::newRow("pipe refused")
            << QByteArray("h264|mp4\nhttps://ok.example/v\npipe:0\n") << "https://ok.example/v"
            << ""
            << "H.264" << 1;
        QTest::newRow("no fields line") << QByteArray("https://h/v\n") << "https://h/v"
                                        << ""
                                        << "video" << 0;
        QTest::newRow("nothing") << QByteArray() << ""
                                 << ""
                                 << "" << 0;
        QTest::newRow("garbage") << QByteArray("\xff\xfe|\x01\n||||\n") << ""
                                 << ""
                                 << "" << 1;
    }
    void readsTheAnswer()
    {
        QFETCH(QByteArray, output);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, format);
        QFETCH(int, refused);
        const YtDlpAnswer a = YtDlpResolver::parseOutput(output);
        QCOMPARE(a.videoUrl, video);
        QCOMPARE(a.audioUrl, audio);
        QCOMPARE(a.videoFormat, format);
        QCOMPARE(a.refusedUrls, refused);
    }

    // A link is never read as an option, whatever it looks like.
    void linkAfterTheOptions()
    {
        const QUrl link("http://127.0.0.1:1/watch?v=--exec=touch%20x");
        const QStringList args = YtDlpResolver::arguments(link, 720);
        QCOMPARE(args.mid(args.size() - 2), QStringList({ "--", link.toString(QUrl::FullyEncoded) }));
        QVERIFY(args.contains("--ignore-config"));
        QVERIFY(args.join(' ').contains("height<=?720"));
    }
};

TESSERINE_TEST_MAIN(TestYtDlp)
#include "tst_ytdlp.moc"
