// The link test and the watch-page parser: pure functions of their input.
// The resolver that fetches the page is tested in tst_youtuberesolver.
#include "base/appsettings.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/online/youtubepagekit.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/youtubepageparser.h"

#include <QJsonObject>

using namespace YoutubePageKit;

namespace {

// A stream as one comparable line: url|type|WxH|bitrate|audio-or-video.
QString describe(const YoutubeStream &s)
{
    // Unset fields print as empty text and 0, so a stream in which nothing was parsed reads
    // "||0x0|0|v", which is the form several streamList rows expect.
    return s.url.toString() + '|' + s.type + '|' + QString::number(s.width) + 'x' + QString::number(s.height)
        + '|' + QString::number(s.bitrate) + '|' + (s.isAudio ? 'a' : 'v');
}

// Keeps the parser's order, so each row checks the order of the entries as well as their content.
QStringList describeAll(const QVector<YoutubeStream> &streams)
{
    QStringList out;
    for (const YoutubeStream &s : streams)
        out << describe(s);
    return out;
}

// Builds a stream from only an address and a type, setting isAudio from the type in any letter
// case. This lets choice rows state just these two things.
YoutubeStream stream(const QString &url, const QString &type)
{
    YoutubeStream s;
    s.url = QUrl(url);
    s.type = type;
    s.isAudio = type.contains("audio", Qt::CaseInsensitive);
    return s;
}

} // namespace

// Needed so that QTest::addColumn and QFETCH can carry a QVector<YoutubeStream> as a data column.
Q_DECLARE_METATYPE(QVector<YoutubeStream>)

class TestYoutube : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls init before every data row. Removing the hosts group here undoes the addresses
    // that pageUrlFollowsSettings writes, so pageUrl rows always see the default domains.
    void init() { appSettings().remove(YoutubeHosts::kGroup); }

    void pageUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: no YouTube video

        // Every accepted input comes out in this one form: https, the www host and the watch path,
        // followed by the ID and any kept query.
        const QString watch = QStringLiteral("https://www.youtube.com/watch?v=");
        QTest::newRow("bare ID") << "AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("ID with - and _") << "a-b_c-d_e-f" << watch + "a-b_c-d_e-f";
        QTest::newRow("ID with spaces around") << "  AbCdEf12345 \t" << watch + "AbCdEf12345";
        // A bare ID must be exactly 11 characters, so both 10 and 12 characters are refused.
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
        // The eleventh character is a non-ASCII letter, so the text has 11 characters but still
        // fails the ID test.
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("AbCdEf1234\xc3\xa4") << "";
        QTest::newRow("empty") << ""
                               << "";
        // A path that is neither an ID nor a link yields an empty result rather than an error.
        QTest::newRow("local video path") << "/home/me/films/trip.mp4"
                                          << "";
        QTest::newRow("watch link") << "https://www.youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        // A plain-http link is accepted, but the page URL it yields always uses https.
        QTest::newRow("plain-http watch link is fetched over https")
            << "http://www.youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        // The mobile host maps to the www host, and the query after the ID (t=42) is kept.
        QTest::newRow("mobile host") << "https://m.youtube.com/watch?v=AbCdEf12345&t=42"
                                     << watch + "AbCdEf12345&t=42";
        QTest::newRow("main domain without www")
            << "https://youtube.com/watch?v=AbCdEf12345" << watch + "AbCdEf12345";
        QTest::newRow("country domain keeps path and query")
            << "http://www.youtube.de/watch?v=AbCdEf12345&list=PL1&index=3"
            << watch + "AbCdEf12345&list=PL1&index=3";
        QTest::newRow("link with spaces around") << " https://youtu.be/AbCdEf12345 " << watch + "AbCdEf12345";
        QTest::newRow("short link") << "https://youtu.be/AbCdEf12345" << watch + "AbCdEf12345";
        // Unlike a watch link, a short link keeps only the ID from its path, so ?t=10 is lost.
        QTest::newRow("short link query dropped")
            << "http://youtu.be/AbCdEf12345?t=10" << watch + "AbCdEf12345";
        QTest::newRow("other host") << "https://vimeo.com/watch?v=AbCdEf12345"
                                    << "";
        // The host must be the domain itself or end in a dot before it; a host that merely ends in
        // the same letters is refused.
        QTest::newRow("host merely ending like the domain") << "https://notyoutube.com/watch?v=AbCdEf12345"
                                                            << "";
        // Only the host is tested, so the domain name in the path has no effect.
        QTest::newRow("domain inside the path") << "https://example.org/youtube.com/x"
                                                << "";
        QTest::newRow("video file URL") << "http://example.org/films/trip.mp4"
                                        << "";
        // Scheme matching is case-sensitive here, so the same short link in upper case is not
        // recognised.
        QTest::newRow("upper-case scheme is not a link") << "HTTPS://youtu.be/AbCdEf12345"
                                                         << "";
    }
    // An empty expected value means youtubePageUrl reports no video with an empty string.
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
        // Once the domains are set, the built-in youtube.com domains are no longer recognised at
        // all.
        QTest::newRow("the default domains no longer count") << "https://www.youtube.com/watch?v=AbCdEf12345"
                                                             << "";
    }
    void pageUrlFollowsSettings()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // Written again for each row; init removes the group before the next row, so pageUrl is
        // never affected.
        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        // Scheme and web host shape the URL that is produced. The domain, country domain and short
        // domain decide which links are recognised.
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

        // The encoded slash in sig (%2F) must come back unchanged in the address.
        const QString u1 = "https://r1.example/videoplayback?itag=248&expire=99&sig=a%2Fb";
        const QString u2 = "http://r2.example/videoplayback?itag=251";
        // The second entry gives its keys in another order and has no size, so it reads 0x0. Its
        // audio type sets the trailing a.
        QTest::newRow("two complete entries") << listOf(
            { { { "url", u1 }, { "type", kVp9Type }, { "size", "1920x1080" }, { "bitrate", "2500000" } },
                { { "bitrate", "160000" }, { "type", kAudioType }, { "url", u2 } } })
                                              << QStringList { u1 + "|" + kVp9Type + "|1920x1080|2500000|v",
                                                     u2 + "|" + kAudioType + "|0x0|160000|a" };
        // Without a separator between entries, a key that the current entry already holds closes
        // it and starts the next one.
        QTest::newRow("a repeated key starts a new entry")
            << entry({ { "type", kAvcType }, { "url", u1 }, { "type", kAudioType }, { "url", u2 } })
            << QStringList { u1 + "|" + kAvcType + "|0x0|0|v", u2 + "|" + kAudioType + "|0x0|0|a" };
        // Unknown keys still count for repeats: the second itag starts a second, otherwise empty
        // stream, and index stays in the first.
        QTest::newRow("unknown keys count as received")
            << "itag=248&index=1-2&itag=251" << QStringList { "||0x0|0|v", "||0x0|0|v" };
        // The comma follows a value and is not the separator that is looked for, so the type and
        // bitrate form one entry.
        QTest::newRow("entries are not split at commas alone")
            << "type=" + QString::fromLatin1(QUrl::toPercentEncoding(kAvcType)) + ",bitrate=5"
            << QStringList { "|" + kAvcType + "|0x0|5|v" };
        // Empty pieces and the piece without = are ignored, leaving one entry with only a size.
        QTest::newRow("parts without = and empty parts are skipped")
            << ",,&junk&&size=640x360,,&" << QStringList { "||640x360|0|v" };
        // Size is taken from the first "number x number" found anywhere in the value.
        QTest::newRow("size inside other text")
            << "size=about 1280x720 pixels" << QStringList { "||1280x720|0|v" };
        // 1x2x3 gives width 1 and height 2, and the third number is ignored.
        QTest::newRow("size with three numbers uses the first pair")
            << "size=1x2x3" << QStringList { "||1x2|0|v" };
        // A size or bitrate that cannot be read leaves 0 rather than dropping the entry.
        QTest::newRow("size without numbers") << "size=wide" << QStringList { "||0x0|0|v" };
        QTest::newRow("bitrate not a number") << "bitrate=fast" << QStringList { "||0x0|0|v" };
        // The value is split only at its first =, so the = inside the decoded address survives.
        QTest::newRow("value holding =")
            << "url=" + QString::fromLatin1(QUrl::toPercentEncoding("https://h.example/p?a=b"))
            << QStringList { "https://h.example/p?a=b||0x0|0|v" };
        // Percent-decoding also applies to keys (%74 decodes to t). A + stays a literal plus and
        // is not turned into a space.
        QTest::newRow("percent-encoded key and plus kept")
            << "%74ype=audio%2Fmp4%3B+codecs%3D%22mp4a%22"
            << QStringList { "|audio/mp4;+codecs=\"mp4a\"|0x0|0|a" };
        QTest::newRow("audio in any case") << "type=AUDIO/webm" << QStringList { "|AUDIO/webm|0x0|0|a" };
        // An empty list yields no streams, not one empty stream.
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
        // Counts the streams dropped because their address was empty or used a scheme other than
        // http or https.
        QTest::addColumn<int>("refused");

        const QString v = "https://v.example/vp9", h = "https://v.example/avc", a = "https://a.example/opus";
        // VP9 is preferred over H.264 whatever the order, so these two rows pick the same
        // addresses.
        QTest::newRow("VP9 first, then H.264")
            << QVector<YoutubeStream> { stream(v, kVp9Type), stream(h, kAvcType), stream(a, kAudioType) } << v
            << a << "VP9" << 0;
        QTest::newRow("H.264 first, then VP9")
            << QVector<YoutubeStream> { stream(h, kAvcType), stream(a, kAudioType), stream(v, kVp9Type) } << v
            << a << "VP9" << 0;
        QTest::newRow("only H.264") << QVector<YoutubeStream> { stream(a, kAudioType), stream(h, kAvcType) }
                                    << h << a << "H.264" << 0;
        // With no video stream, the video address stays null and the format reads None, while the
        // first audio stream is still chosen.
        QTest::newRow("only audio") << QVector<YoutubeStream> { stream(a, kAudioType),
            stream(a + "2", kAudioType) }
                                    << "null" << a << "None" << 0;
        // Within each kind only the first entry is taken, and later duplicates are ignored.
        QTest::newRow("first of each kind wins")
            << QVector<YoutubeStream> { stream(h, kAvcType), stream(h + "2", kAvcType), stream(a, kAudioType),
                   stream(a + "2", kAudioType), stream(v, kVp9Type), stream(v + "2", kVp9Type) }
            << v << a << "VP9" << 0;
        // Codec names match in any case. With no audio entry, the audio address stays null.
        QTest::newRow("codec names in any case")
            << QVector<YoutubeStream> { stream(h, "video/MP4; codecs=\"AVC1.64001F\"") } << h << "null"
            << "H.264" << 0;
        // av01 counts as neither VP9 nor H.264, so it is not chosen as video.
        QTest::newRow("other codecs are no video")
            << QVector<YoutubeStream> { stream(v, "video/webm; codecs=\"av01\""), stream(a, kAudioType) }
            << "null" << a << "None" << 0;
        QTest::newRow("nothing") << QVector<YoutubeStream> {} << "null"
                                 << "null"
                                 << "None" << 0;
        // The file URL is refused and counted once; the H.264 entry after it is chosen instead.
        QTest::newRow("local file as VP9 is skipped")
            << QVector<YoutubeStream> { stream("file:///etc/passwd", kVp9Type), stream(h, kAvcType) } << h
            << "null"
            << "H.264" << 1;
        // rtmp, ftp, concat: and a relative path each count as refused, giving 4; only the https
        // audio remains.
        QTest::newRow("other protocols are skipped") << QVector<YoutubeStream> {
            stream("rtmp://v.example/live", kVp9Type), stream("ftp://v.example/a", kAudioType),
            stream("concat:/etc/passwd", kAvcType), stream("/relative/path", kAvcType), stream(a, kAudioType)
        } << "null" << a << "None" << 4;
        // An empty address counts as refused just like a bad scheme.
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
        // The "null" marker tells a null QString apart from an empty one, because QCOMPARE against
        // "" would accept both.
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
        // A page that has only this other script form yields no configuration at all.
        QTest::newRow("no player configuration")
            << QByteArray("<html><script>var ytInitialPlayerResponse = {};</script></html>") << false << false
            << "";
        QTest::newRow("configuration without args")
            << pageWithConfig(QJsonObject { { "assets", QJsonObject {} } }) << true << false << "";
        // A configuration is found, but args is a string, so hasArgs stays false.
        QTest::newRow("args is no object")
            << pageWithConfig(QJsonObject { { "args", "adaptive_fmts=1" } }) << true << false << "";
        QTest::newRow("args without stream list")
            << pageWithConfig(QJsonObject { { "args", QJsonObject { { "title", "x" } } } }) << true << true
            << "";
        // args is an object, but its adaptive_fmts is a number, so the stream list stays empty.
        QTest::newRow("stream list is no string")
            << pageWithConfig(QJsonObject { { "args", QJsonObject { { "adaptive_fmts", 5 } } } }) << true
            << true << "";
        // Finding the start of the configuration is enough for configFound, even though its text
        // is not valid JSON.
        QTest::newRow("configuration is no JSON")
            << QByteArray("<script>ytplayer.config = {args: nope};</script>") << true << false << "";
        // Without the closing semicolon the configuration is not recognised, so both flags stay
        // false.
        QTest::newRow("configuration not closed")
            << QByteArray("<script>ytplayer.config = {\"args\":{}}</script>") << false << false << "";
        // When a page holds two configurations, only the first is read.
        QTest::newRow("first configuration counts")
            << watchPage("first=1") + watchPage("second=2") << true << true << "first=1";
        // The page bytes are decoded as UTF-8, so ü and ß arrive intact in the list.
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
};

TESSERINE_TEST_MAIN_CORE(TestYoutube)
#include "tst_youtube.moc"
