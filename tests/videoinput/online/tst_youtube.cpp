// test-labels: slow
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "base/appsettings.h"
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"
#include "videoinput/online/videoinputyoutube.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/youtubepageparser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>

namespace {

// Longer than one pause before a repetition, to see that nothing follows.
constexpr int QuietMs = 500;
constexpr int AnswerWaitMs = 15000;

using Fields = QList<QPair<QString, QString>>;

// One entry of a stream list: "key=value" pairs joined by "&", each value
// percent-encoded the way the service writes it.
QString entry(const Fields &fields)
{
    QStringList parts;
    for (const auto &f : fields)
        parts << f.first + '=' + QString::fromLatin1(QUrl::toPercentEncoding(f.second));
    return parts.join('&');
}

QString listOf(const QList<Fields> &entries)
{
    QStringList out;
    for (const Fields &e : entries)
        out << entry(e);
    return out.join(',');
}

QByteArray pageWithConfig(const QJsonObject &config)
{
    return "<!DOCTYPE html><html><head><title>a video</title>\n"
           "<script>var ytplayer = ytplayer || {};ytplayer.config = "
        + QJsonDocument(config).toJson(QJsonDocument::Compact)
        + ";</script>\n<script>var other = 1;</script></head><body>...</body></html>\n";
}

QByteArray watchPage(const QString &list)
{
    return pageWithConfig(
        QJsonObject { { "args", QJsonObject { { "adaptive_fmts", list }, { "title", "a video" } } },
            { "assets", QJsonObject {} } });
}

const QString kVp9Type = QStringLiteral("video/webm; codecs=\"vp9\"");
const QString kAvcType = QStringLiteral("video/mp4; codecs=\"avc1.4d401f\"");
const QString kAudioType = QStringLiteral("audio/webm; codecs=\"opus\"");

// A stream as one comparable line: url|type|WxH|bitrate|audio-or-video.
QString describe(const YoutubeStream &s)
{
    return s.url.toString() + '|' + s.type + '|' + QString::number(s.width) + 'x' + QString::number(s.height)
        + '|' + QString::number(s.bitrate) + '|' + (s.isAudio ? 'a' : 'v');
}

QStringList describeAll(const QVector<YoutubeStream> &streams)
{
    QStringList out;
    for (const YoutubeStream &s : streams)
        out << describe(s);
    return out;
}

YoutubeStream stream(const QString &url, const QString &type)
{
    YoutubeStream s;
    s.url = QUrl(url);
    s.type = type;
    s.isAudio = type.contains("audio", Qt::CaseInsensitive);
    return s;
}

} // namespace

Q_DECLARE_METATYPE(QVector<YoutubeStream>)

class TestYoutube : public QObject {
    Q_OBJECT

private:
    HttpTestServer m_server;

    struct Outcome {
        bool emittedOnce = false;
        QString video;
        QString audio;
        QString format;
        int attempts = -1;
    };

    // Runs one resolver to its signal, then waits a little longer to see
    // that nothing else follows.
    Outcome resolve(const QUrl &page, int transferTimeoutMs = VideoInputYoutube::DefaultTransferTimeoutMs)
    {
        Outcome out;
        QObject owner;
        auto *resolver = new VideoInputYoutube(&owner, page, transferTimeoutMs);
        QSignalSpy spy(resolver, &VideoInputYoutube::ytUrlsFound);
        if (!spy.wait(AnswerWaitMs))
            return out;
        QTest::qWait(QuietMs);
        out.emittedOnce = spy.count() == 1;
        out.video = spy.at(0).at(0).toString();
        out.audio = spy.at(0).at(1).toString();
        out.format = spy.at(0).at(2).toString();
        out.attempts = resolver->attempts();
        return out;
    }

    QString local(const QString &path) const { return m_server.url(path).toString(); }

private slots:
    void initTestCase() { QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString())); }

    void init()
    {
        m_server.clearRequests();
        appSettings().remove(YoutubeHosts::kGroup);
    }

    void pageUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: no YouTube video

        const QString watch = QStringLiteral("https://www.youtube.com/watch?v=");
        QTest::newRow("bare ID") << "AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("ID with - and _") << "a-b_c-d_e-f" << watch + "a-b_c-d_e-f";
        QTest::newRow("ID with spaces around") << "  AbCdEf12345 \t" << watch + "AbCdEf12345";
        QTest::newRow("10 characters") << "AbCdEf1234"
                                       << "";
        QTest::newRow("12 characters") << "AbCdEf123456"
                                       << "";
        QTest::newRow("dot in ID") << "AbCdEf.2345"
                                   << "";
        QTest::newRow("slash in ID") << "AbCdEf/2345"
                                     << "";
        QTest::newRow("space inside ID") << "AbCd f12345"
                                         << "";
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("AbCdEf1234\xc3\xa4") << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("local video path") << "/home/me/films/trip.mp4"
                                          << "";
        QTest::newRow("watch link") << "https://www.youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("plain-http watch link is fetched over https")
            << "http://www.youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("mobile host") << "https://m.youtube.com/watch?v=AbCdEf12345&t=42"
                                     << watch + "AbCdEf12345&t=42";
        QTest::newRow("main domain without www")
            << "https://youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("country domain keeps path and query")
            << "http://www.youtube.de/watch?v=AbCdEf12345&list=PL1&index=3"
            << watch + "AbCdEf12345&list=PL1&index=3";
        QTest::newRow("link with spaces around") << " https://youtu.be/AbCdEf12345 " << watch + "AbCdEf12345";
        QTest::newRow("short link") << "https://youtu.be/AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("short link query dropped")
            << "http://youtu.be/AbCdEf12345?t=10" << watch + "AbCdEf12345";
        QTest::newRow("other host") << "https://vimeo.com/watch?v=AbCdEf12345"
                                    << "";
        QTest::newRow("host merely ending like the domain") << "https://notyoutube.com/watch?v=AbCdEf12345"
                                                            << "";
        QTest::newRow("domain inside the path") << "https://example.org/youtube.com/x"
                                                << "";
        QTest::newRow("video file URL") << "http://example.org/films/trip.mp4"
                                        << "";
        QTest::newRow("upper-case scheme is not a link") << "HTTPS://youtu.be/AbCdEf12345"
                                                         << "";
    }
    void pageUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(youtubePageUrl(text), expected);
    }

    // The service's addresses come from the settings, so a test server (or
    // a mirror) can stand in for it.
    void pageUrlFollowsSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ID") << "AbCdEf12345"
                            << "http://127.0.0.1:8081/watch?v=AbCdEf12345";
        QTest::newRow("main domain") << "https://www.tube.example/watch?v=AbCdEf12345&t=1"
                                     << "http://127.0.0.1:8081/watch?v=AbCdEf12345&t=1";
        QTest::newRow("country domain") << "https://tube.example.fr/watch?v=AbCdEf12345"
                                        << "http://127.0.0.1:8081/watch?v=AbCdEf12345";
        QTest::newRow("short link") << "https://t.example/AbCdEf12345"
                                    << "http://127.0.0.1:8081/watch?v=AbCdEf12345";
        QTest::newRow("the default domains no longer count") << "https://www.youtube.com/watch?v=AbCdEf12345"
                                                             << "";
    }
    void pageUrlFollowsSettings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        s.setValue(YoutubeHosts::kSchemeKey, "http");
        s.setValue(YoutubeHosts::kWebHostKey, "127.0.0.1:8081");
        s.setValue(YoutubeHosts::kDomainKey, "tube.example");
        s.setValue(YoutubeHosts::kCountryDomainKey, "tube.example.fr");
        s.setValue(YoutubeHosts::kShortDomainKey, "t.example");
        s.endGroup();
        QCOMPARE(youtubePageUrl(text), expected);
    }

    void streamList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("expected"); // describe() of each stream

        const QString u1 = "https://r1.example/videoplayback?itag=248&expire=99&sig=a%2Fb";
        const QString u2 = "http://r2.example/videoplayback?itag=251";
        QTest::newRow("two complete entries") << listOf(
            { { { "url", u1 }, { "type", kVp9Type }, { "size", "1920x1080" }, { "bitrate", "2500000" } },
                { { "bitrate", "160000" }, { "type", kAudioType }, { "url", u2 } } })
                                              << QStringList { u1 + "|" + kVp9Type + "|1920x1080|2500000|v",
                                                     u2 + "|" + kAudioType + "|0x0|160000|a" };
        QTest::newRow("a repeated key starts a new entry")
            << entry({ { "type", kAvcType }, { "url", u1 }, { "type", kAudioType }, { "url", u2 } })
            << QStringList { u1 + "|" + kAvcType + "|0x0|0|v", u2 + "|" + kAudioType + "|0x0|0|a" };
        QTest::newRow("unknown keys count as received")
            << "itag=248&index=1-2&itag=251" << QStringList { "||0x0|0|v", "||0x0|0|v" };
        QTest::newRow("entries are not split at commas alone")
            << "type=" + QString::fromLatin1(QUrl::toPercentEncoding(kAvcType)) + ",bitrate=5"
            << QStringList { "|" + kAvcType + "|0x0|5|v" };
        QTest::newRow("parts without = and empty parts are skipped")
            << ",,&junk&&size=640x360,,&" << QStringList { "||640x360|0|v" };
        QTest::newRow("size inside other text")
            << "size=about 1280x720 pixels" << QStringList { "||1280x720|0|v" };
        QTest::newRow("size with three numbers uses the first pair")
            << "size=1x2x3" << QStringList { "||1x2|0|v" };
        QTest::newRow("size without numbers") << "size=wide" << QStringList { "||0x0|0|v" };
        QTest::newRow("bitrate not a number") << "bitrate=fast" << QStringList { "||0x0|0|v" };
        QTest::newRow("value holding =")
            << "url=" + QString::fromLatin1(QUrl::toPercentEncoding("https://h.example/p?a=b"))
            << QStringList { "https://h.example/p?a=b||0x0|0|v" };
        QTest::newRow("percent-encoded key and plus kept")
            << "%74ype=audio%2Fmp4%3B+codecs%3D%22mp4a%22"
            << QStringList { "|audio/mp4;+codecs=\"mp4a\"|0x0|0|a" };
        QTest::newRow("audio in any case") << "type=AUDIO/webm" << QStringList { "|AUDIO/webm|0x0|0|a" };
        QTest::newRow("empty list") << "" << QStringList {};
    }
    void streamList()
    {
        QFETCH(QString, list);
        QFETCH(QStringList, expected);
        QCOMPARE(describeAll(YoutubePageParser::parseStreamList(list)), expected);
    }

    void choice_data()
    {
        QTest::addColumn<QVector<YoutubeStream>>("streams");
        QTest::addColumn<QString>("video"); // "null" for a null string
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("refused");

        const QString v = "https://v.example/vp9", h = "https://v.example/avc", a = "https://a.example/opus";
        QTest::newRow("VP9 first, then H.264")
            << QVector<YoutubeStream> { stream(v, kVp9Type), stream(h, kAvcType), stream(a, kAudioType) } << v
            << a << "VP9" << 0;
        QTest::newRow("H.264 first, then VP9")
            << QVector<YoutubeStream> { stream(h, kAvcType), stream(a, kAudioType), stream(v, kVp9Type) } << v
            << a << "VP9" << 0;
        QTest::newRow("only H.264") << QVector<YoutubeStream> { stream(a, kAudioType), stream(h, kAvcType) }
                                    << h << a << "H.264" << 0;
        QTest::newRow("only audio") << QVector<YoutubeStream> { stream(a, kAudioType),
            stream(a + "2", kAudioType) }
                                    << "null" << a << "None" << 0;
        QTest::newRow("first of each kind wins")
            << QVector<YoutubeStream> { stream(h, kAvcType), stream(h + "2", kAvcType), stream(a, kAudioType),
                   stream(a + "2", kAudioType), stream(v, kVp9Type), stream(v + "2", kVp9Type) }
            << v << a << "VP9" << 0;
        QTest::newRow("codec names in any case")
            << QVector<YoutubeStream> { stream(h, "video/MP4; codecs=\"AVC1.64001F\"") } << h << "null"
            << "H.264" << 0;
        QTest::newRow("other codecs are no video")
            << QVector<YoutubeStream> { stream(v, "video/webm; codecs=\"av01\""), stream(a, kAudioType) }
            << "null" << a << "None" << 0;
        QTest::newRow("nothing") << QVector<YoutubeStream> {} << "null"
                                 << "null"
                                 << "None" << 0;
        QTest::newRow("local file as VP9 is skipped")
            << QVector<YoutubeStream> { stream("file:///etc/passwd", kVp9Type), stream(h, kAvcType) } << h
            << "null"
            << "H.264" << 1;
        QTest::newRow("other protocols are skipped") << QVector<YoutubeStream> {
            stream("rtmp://v.example/live", kVp9Type), stream("ftp://v.example/a", kAudioType),
            stream("concat:/etc/passwd", kAvcType), stream("/relative/path", kAvcType), stream(a, kAudioType)
        } << "null" << a << "None" << 4;
        QTest::newRow("an entry without address is skipped")
            << QVector<YoutubeStream> { stream("", kVp9Type), stream(h, kAvcType) } << h << "null"
            << "H.264" << 1;
    }
    void choice()
    {
        QFETCH(QVector<YoutubeStream>, streams);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, format);
        QFETCH(int, refused);

        const YoutubeChoice c = YoutubePageParser::choose(streams);
        if (video == "null")
            QVERIFY2(c.videoUrl.isNull(), qPrintable(c.videoUrl));
        else
            QCOMPARE(c.videoUrl, video);
        if (audio == "null")
            QVERIFY2(c.audioUrl.isNull(), qPrintable(c.audioUrl));
        else
            QCOMPARE(c.audioUrl, audio);
        QCOMPARE(c.videoFormat, format);
        QCOMPARE(c.refusedUrls, refused);
    }

    void page_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("configFound");
        QTest::addColumn<bool>("hasArgs");
        QTest::addColumn<QString>("list");

        QTest::newRow("stream list") << watchPage("type=a&url=b") << true << true << "type=a&url=b";
        QTest::newRow("no player configuration")
            << QByteArray("<html><script>var ytInitialPlayerResponse = {};</script></html>") << false << false
            << "";
        QTest::newRow("configuration without args")
            << pageWithConfig(QJsonObject { { "assets", QJsonObject {} } }) << true << false << "";
        QTest::newRow("args is no object")
            << pageWithConfig(QJsonObject { { "args", "adaptive_fmts=1" } }) << true << false << "";
        QTest::newRow("args without stream list")
            << pageWithConfig(QJsonObject { { "args", QJsonObject { { "title", "x" } } } }) << true << true
            << "";
        QTest::newRow("stream list is no string")
            << pageWithConfig(QJsonObject { { "args", QJsonObject { { "adaptive_fmts", 5 } } } }) << true
            << true << "";
        QTest::newRow("configuration is no JSON")
            << QByteArray("<script>ytplayer.config = {args: nope};</script>") << true << false << "";
        QTest::newRow("configuration not closed")
            << QByteArray("<script>ytplayer.config = {\"args\":{}}</script>") << false << false << "";
        QTest::newRow("first configuration counts")
            << watchPage("first=1") + watchPage("second=2") << true << true << "first=1";
        QTest::newRow("UTF-8 text in the list") << watchPage(QString::fromUtf8("title=Gr\xc3\xbc\xc3\x9f"
                                                                               "e"))
                                                << true << true
                                                << QString::fromUtf8("title=Gr\xc3\xbc\xc3\x9f"
                                                                     "e");
    }
    void page()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, configFound);
        QFETCH(bool, hasArgs);
        QFETCH(QString, list);

        const YoutubePage p = YoutubePageParser::readPage(page);
        QCOMPARE(p.configFound, configFound);
        QCOMPARE(p.hasArgs, hasArgs);
        QCOMPARE(p.streamList, list);
    }

    // The resolver fetches the page from a real HTTP server and reports the
    // streams it names.
    void resolver_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("video"); // "null" for a null string
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("format");

        const QString v = local("/streams/v.webm"), h = local("/streams/v.mp4"), a = local("/streams/a.webm");
        const Fields vp9 { { "type", kVp9Type }, { "url", v }, { "size", "1280x720" },
            { "bitrate", "900000" } };
        const Fields avc { { "type", kAvcType }, { "url", h }, { "size", "1280x720" },
            { "bitrate", "1100000" } };
        const Fields opus { { "type", kAudioType }, { "url", a }, { "bitrate", "128000" } };
        const Fields local { { "type", kVp9Type }, { "url", "file:///etc/hostname" } };

        QTest::newRow("VP9, H.264 and audio")
            << 200 << watchPage(listOf({ vp9, avc, opus })) << v << a << "VP9";
        QTest::newRow("H.264 and audio") << 200 << watchPage(listOf({ opus, avc })) << h << a << "H.264";
        QTest::newRow("only audio") << 200 << watchPage(listOf({ opus })) << "null" << a << "None";
        QTest::newRow("local file refused") << 200 << watchPage(listOf({ local, avc })) << h << "null"
                                            << "H.264";
        QTest::newRow("page in another form")
            << 200 << QByteArray("<html><script>var ytInitialPlayerResponse = {};</script></html>") << "null"
            << "null"
            << "None";
        QTest::newRow("error page") << 404 << QByteArray("<html>gone</html>") << "null"
                                    << "null"
                                    << "None";
    }
    void resolver()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, page);
        QFETCH(QString, video);
        QFETCH(QString, audio);
        QFETCH(QString, format);

        m_server.setResponse("/watch", status, page, "text/html; charset=utf-8");
        const Outcome out = resolve(m_server.url("/watch?v=AbCdEf12345"));
        QVERIFY2(out.emittedOnce, "ytUrlsFound must be emitted exactly once");
        QCOMPARE(out.video.isNull(), video == "null");
        QCOMPARE(out.audio.isNull(), audio == "null");
        if (video != "null")
            QCOMPARE(out.video, video);
        if (audio != "null")
            QCOMPARE(out.audio, audio);
        QCOMPARE(out.format, format);
        QCOMPARE(out.attempts, 0);

        const QList<HttpTestServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].method, QByteArray("GET"));
        QCOMPARE(log[0].path, QByteArray("/watch"));
        QCOMPARE(log[0].query, QByteArray("v=AbCdEf12345"));
    }

    // Empty answers are asked for again after a pause; the fifth one ends the
    // resolution with nothing to play instead of leaving the layer loading.
    void emptyAnswers_data()
    {
        QTest::addColumn<int>("empties"); // < 0: nothing but empty answers
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("format");
        QTest::newRow("one") << 1 << 2 << "H.264";
        QTest::newRow("four") << 4 << 5 << "H.264";
        QTest::newRow("always") << -1 << 5 << "None";
    }
    void emptyAnswers()
    {
        QFETCH(int, empties);
        QFETCH(int, requests);
        QFETCH(QString, format);

        const QString h = local("/streams/v.mp4");
        HttpTestServer::Response page;
        page.body = watchPage(entry({ { "url", h }, { "type", kAvcType } }));
        m_server.setEmptyAnswers("/watch", empties, page);

        const Outcome out = resolve(m_server.url("/watch?v=AbCdEf12345"));
        QVERIFY2(out.emittedOnce, "ytUrlsFound must be emitted exactly once");
        QCOMPARE(out.format, format);
        QCOMPARE(out.video.isNull(), format == "None");
        if (format != "None")
            QCOMPARE(out.video, h);
        QVERIFY(out.audio.isNull());
        QCOMPARE(out.attempts, empties < 0 ? VideoInputYoutube::MaxAnswers : empties);

        const QList<HttpTestServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), requests);
        for (int i = 1; i < log.size(); ++i) {
            const qint64 pause = log[i].receivedMs - log[i - 1].receivedMs;
            QVERIFY2(pause >= VideoInputYoutube::RetryDelayMs - 20,
                qPrintable(QString("request %1 came %2 ms after the one before").arg(i).arg(pause)));
            QVERIFY(log[i].connection != log[i - 1].connection);
        }
    }

    // Answers that never come are ended by the transfer time limit and count
    // as empty; a refused connection likewise.
    void noAnswer_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("server never answers") << false;
        QTest::newRow("connection refused") << true;
    }
    void noAnswer()
    {
        QFETCH(bool, refused);
        QUrl url;
        if (refused) {
            url = QUrl(
                QString("http://127.0.0.1:%1/watch?v=AbCdEf12345").arg(HttpTestServer::unusedLocalPort()));
        } else {
            m_server.setNeverAnswer("/silent");
            url = m_server.url("/silent?v=AbCdEf12345");
        }
        const Outcome out = resolve(url, 300);
        QVERIFY2(out.emittedOnce, "ytUrlsFound must be emitted exactly once");
        QVERIFY(out.video.isNull());
        QVERIFY(out.audio.isNull());
        QCOMPARE(out.format, QString("None"));
        QCOMPARE(out.attempts, VideoInputYoutube::MaxAnswers);
        if (!refused)
            QCOMPARE(m_server.requestCount("/silent"), VideoInputYoutube::MaxAnswers);
    }

    // A resolver deleted while its request is under way emits nothing.
    void deletedWhileLoading()
    {
        HttpTestServer::Response slow;
        slow.body = watchPage(entry({ { "url", local("/v.mp4") }, { "type", kAvcType } }));
        slow.delayMs = 300;
        m_server.setResponse("/slow", slow);
        QPointer<VideoInputYoutube> resolver = new VideoInputYoutube(nullptr, m_server.url("/slow?v=x"));
        QSignalSpy spy(resolver.data(), &VideoInputYoutube::ytUrlsFound);
        QVERIFY(m_server.waitForRequests(1, 5000, "/slow"));
        delete resolver.data();
        QTest::qWait(600);
        QCOMPARE(spy.count(), 0);
    }

    // The link test and the resolver together: the settings point the
    // service at the test server, and a short link resolves to its streams.
    void shortLinkThroughSettings()
    {
        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        s.setValue(YoutubeHosts::kSchemeKey, "http");
        s.setValue(YoutubeHosts::kWebHostKey, QString("127.0.0.1:%1").arg(m_server.port()));
        s.endGroup();
        const QString v = local("/streams/v.webm"), a = local("/streams/a.webm");
        m_server.setResponse("/watch", 200,
            watchPage(
                listOf({ { { "url", a }, { "type", kAudioType } }, { { "url", v }, { "type", kVp9Type } } })),
            "text/html");

        const QString page = youtubePageUrl("https://youtu.be/Zz_-9876543");
        QCOMPARE(page, local("/watch?v=Zz_-9876543"));
        const Outcome out = resolve(QUrl(page));
        QVERIFY(out.emittedOnce);
        QCOMPARE(out.video, v);
        QCOMPARE(out.audio, a);
        QCOMPARE(out.format, QString("VP9"));
        QCOMPARE(m_server.requests().value(0).query, QByteArray("v=Zz_-9876543"));
    }
};

TESSERINE_TEST_MAIN_CORE(TestYoutube)
#include "tst_youtube.moc"
