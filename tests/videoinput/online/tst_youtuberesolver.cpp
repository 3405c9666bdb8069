// test-labels: slow
// The resolver against a real HTTP server standing in for the service: the
// streams it reports, its repetitions, its time limits and what it logs.
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "base/appsettings.h"
#include "tests/support/httptestserver.h"
#include "tests/support/retrytiming.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/online/youtubepagekit.h"
#include "videoinput/online/videoinputyoutube.h"
#include "videoinput/online/youtubelink.h"
#include "videoinput/online/ytdlpresolver.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSignalSpy>

using namespace YoutubePageKit;

using namespace RetryTiming;

namespace {

// Upper bound on waiting for the first ytUrlsFound. If it runs out, resolve returns the default
// Outcome (emittedOnce false, attempts -1), so the test fails instead of hanging.
constexpr int AnswerWaitMs = 15000;

// Every message logged while one is installed, as "category|type|text".
class LogCapture {
public:
    LogCapture()
    {
        // s_lines is static and shared by every capture, so clearing it here drops lines left by
        // an earlier capture. Only one capture should be installed at a time.
        s_lines.clear();
        // Switches on debug output for every category under "tesserine.", so the resolver's and
        // its download's debug lines reach the handler. The destructor resets the rules with an
        // empty string.
        QLoggingCategory::setFilterRules(QStringLiteral("tesserine.*.debug=true"));
        // Keeps the handler installed before, so the destructor can restore it. Messages are not
        // passed on to it while this capture is installed.
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    // Returns a copy, so a test can keep the lines after the capture is destroyed, as
    // logHoldsNoPageNorSecret does.
    static QStringList lines() { return s_lines; }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Every type other than debug and info, critical included, is filed as "warning", so a
        // filter on "|warning|" catches all of them.
        const char *kind = type == QtDebugMsg ? "debug" : type == QtInfoMsg ? "info" : "warning";
        // For example "tesserine.videoinput|warning|no arguments". Tests filter on the category
        // prefix, and the 300-character limit in logHoldsNoPageNorSecret counts this whole string.
        s_lines << QString("%1|%2|%3").arg(QLatin1String(context.category), QLatin1String(kind), text);
    }
    // Static because the installed handler is a plain function pointer with no instance to write
    // to.
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

class TestYoutubeResolver : public QObject {
    Q_OBJECT

private:
    HttpTestServer m_server;

    struct Outcome {
        bool emittedOnce = false;
        QString video;
        QString audio;
        QString format;
        // Stays -1 only when no signal arrived within AnswerWaitMs. A resolver that emitted
        // reports 0 or more.
        int attempts = -1;
    };

    // Runs one resolver to its signal, then watches a little longer to see
    // that nothing else follows.
    Outcome resolve(const QUrl &page, int transferTimeoutMs = VideoInputYoutube::DefaultTransferTimeoutMs,
        int retryDelayMs = TestDelayMs)
    {
        Outcome out;
        // The stack object owns the resolver, so the resolver is deleted when resolve returns,
        // whether or not it emitted.
        QObject owner;
        auto *resolver = new VideoInputYoutube(&owner, page, transferTimeoutMs, retryDelayMs);
        QSignalSpy spy(resolver, &VideoInputYoutube::ytUrlsFound);
        if (!spy.wait(AnswerWaitMs))
            return out;
        // Waits a further quiet period derived from the retry delay. A second emission in that
        // time, or any count other than one, makes emittedOnce false. The fields below still come
        // from the first emission.
        out.emittedOnce = !spy.wait(quietMs(retryDelayMs)) && spy.count() == 1;
        out.video = spy.at(0).at(0).toString();
        out.audio = spy.at(0).at(1).toString();
        out.format = spy.at(0).at(2).toString();
        // Read after the quiet period, so it is the resolver's final count of empty answers.
        out.attempts = resolver->attempts();
        return out;
    }

    // Absolute URL string on the test server. It is used both as a stream address inside pages and
    // as the expected result.
    QString local(const QString &path) const { return m_server.url(path).toString(); }

private slots:
    void initTestCase() { QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString())); }

    void init()
    {
        // Clears the request log so each test counts only its own requests. Removing the host
        // group lets shortLinkThroughSettings be the only test that redirects the service.
        m_server.clearRequests();
        appSettings().remove(YoutubeHosts::kGroup);
        // These tests read the page themselves; yt-dlp has its own.
        appSettings().setValue(QString("%1/%2").arg(YtDlpResolver::kGroup, YtDlpResolver::kProgramKey), "");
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

        // The stream URLs are only compared as strings. The single request checked at 156 shows
        // the resolver never fetches them.
        const QString v = local("/streams/v.webm"), h = local("/streams/v.mp4"), a = local("/streams/a.webm");
        const Fields vp9 { { "type", kVp9Type }, { "url", v }, { "size", "1280x720" },
            { "bitrate", "900000" } };
        const Fields avc { { "type", kAvcType }, { "url", h }, { "size", "1280x720" },
            { "bitrate", "1100000" } };
        const Fields opus { { "type", kAudioType }, { "url", a }, { "bitrate", "128000" } };
        // From here on the name local means this entry, not the member function, which is why the
        // URLs above are built first.
        const Fields local { { "type", kVp9Type }, { "url", "file:///etc/hostname" } };

        // With all three streams, VP9 is chosen over H.264 for video, and the opus entry supplies
        // the audio.
        QTest::newRow("VP9, H.264 and audio")
            << 200 << watchPage(listOf({ vp9, avc, opus })) << v << a << "VP9";
        QTest::newRow("H.264 and audio") << 200 << watchPage(listOf({ opus, avc })) << h << a << "H.264";
        // With audio only, video stays null and the format is "None".
        QTest::newRow("only audio") << 200 << watchPage(listOf({ opus })) << "null" << a << "None";
        // The file: entry is dropped, so the H.264 entry becomes the video and audio stays null
        // because the list has none.
        QTest::newRow("local file refused") << 200 << watchPage(listOf({ local, avc })) << h << "null"
                                            << "H.264";
        // The page carries ytInitialPlayerResponse but no ytplayer.config, so nothing is found.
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
        // Zero in every row: a page that answered once, even with a 404 or in an unknown form, is
        // not asked for again. Only empty answers are retried.
        QCOMPARE(out.attempts, 0);

        const QList<HttpTestServer::Request> log = m_server.requests();
        // Exactly one request per row, so neither the page is fetched again nor any stream URL.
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
        QTest::addColumn<bool>("defaultPause"); // else a short one
        // "one" gives one empty answer, then the page (2 requests). "four" gives 4 empty answers,
        // then the page on the fifth request. The "always" rows stop after 5 requests with format
        // "None".
        QTest::newRow("one, default pause") << 1 << 2 << "H.264" << true;
        QTest::newRow("four") << 4 << 5 << "H.264" << false;
        QTest::newRow("always") << -1 << 5 << "None" << false;
        QTest::newRow("always, default pause") << -1 << 5 << "None" << true;
    }
    void emptyAnswers()
    {
        QFETCH(int, empties);
        QFETCH(int, requests);
        QFETCH(QString, format);
        QFETCH(bool, defaultPause);
        // The default pause is 200 ms, as the program has always waited.
        const int pauseMs = defaultPause ? 200 : TestDelayMs;

        const QString h = local("/streams/v.mp4");
        HttpTestServer::Response page;
        page.body = watchPage(entry({ { "url", h }, { "type", kAvcType } }));
        // The server returns `empties` empty answers before `page`; a negative count keeps every
        // answer empty.
        m_server.setEmptyAnswers("/watch", empties, page);

        // The default-pause rows pass the resolver's own RetryDelayMs to check its real pacing.
        // The other rows use the short test delay to stay fast.
        const Outcome out = defaultPause ? resolve(m_server.url("/watch?v=AbCdEf12345"),
                                VideoInputYoutube::DefaultTransferTimeoutMs, VideoInputYoutube::RetryDelayMs)
                                         : resolve(m_server.url("/watch?v=AbCdEf12345"));
        QVERIFY2(out.emittedOnce, "ytUrlsFound must be emitted exactly once");
        QCOMPARE(out.format, format);
        QCOMPARE(out.video.isNull(), format == "None");
        if (format != "None")
            QCOMPARE(out.video, h);
        QVERIFY(out.audio.isNull());
        // Counts the empty answers seen: 1 for "one", 4 for "four", and the limit MaxAnswers when
        // every answer is empty.
        QCOMPARE(out.attempts, empties < 0 ? VideoInputYoutube::MaxAnswers : empties);

        const QList<HttpTestServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), requests);
        // Checks each gap from the second request on. PauseSlackMs allows for timer imprecision,
        // so a gap slightly under the pause still passes.
        for (int i = 1; i < log.size(); ++i) {
            const qint64 pause = log[i].receivedMs - log[i - 1].receivedMs;
            QVERIFY2(pause >= pauseMs - PauseSlackMs,
                qPrintable(QString("request %1 came %2 ms after the one before").arg(i).arg(pause)));
            // Each new attempt must arrive on a new connection, not reuse the previous one.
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
            // A port where nothing listens, so every connection is refused and no request ever
            // reaches the server.
            url = QUrl(
                QString("http://127.0.0.1:%1/watch?v=AbCdEf12345").arg(HttpTestServer::unusedLocalPort()));
        } else {
            m_server.setNeverAnswer("/silent");
            url = m_server.url("/silent?v=AbCdEf12345");
        }
        // A 300 ms transfer limit keeps the total short. MaxAnswers attempts, each with its time
        // limit and pause, must finish inside AnswerWaitMs, or emittedOnce comes back false.
        const Outcome out = resolve(url, 300);
        QVERIFY2(out.emittedOnce, "ytUrlsFound must be emitted exactly once");
        QVERIFY(out.video.isNull());
        QVERIFY(out.audio.isNull());
        QCOMPARE(out.format, QString("None"));
        QCOMPARE(out.attempts, VideoInputYoutube::MaxAnswers);
        // Checked only for the silent server; refused connections leave no request in its log.
        if (!refused)
            QCOMPARE(m_server.requestCount("/silent"), VideoInputYoutube::MaxAnswers);
    }

    // A resolver deleted while its request is under way emits nothing.
    void deletedWhileLoading()
    {
        HttpTestServer::Response slow;
        slow.body = watchPage(entry({ { "url", local("/v.mp4") }, { "type", kAvcType } }));
        // The delay keeps the answer in flight long enough to delete the resolver before it
        // arrives.
        slow.delayMs = 300;
        m_server.setResponse("/slow", slow);
        // No parent, so the test deletes it itself. The QPointer is only used to reach the raw
        // pointer.
        QPointer<VideoInputYoutube> resolver = new VideoInputYoutube(nullptr, m_server.url("/slow?v=x"));
        QSignalSpy spy(resolver.data(), &VideoInputYoutube::ytUrlsFound);
        // Waits until the server has actually received the request, so the deletion happens
        // mid-transfer rather than before sending.
        QVERIFY(m_server.waitForRequests(1, 5000, "/slow"));
        delete resolver.data();
        // Well past the moment the answer arrives.
        QVERIFY(!spy.wait(2 * slow.delayMs));
        QCOMPARE(spy.count(), 0);
    }

    // The link test and the resolver together: the settings point the
    // service at the test server, and a short link resolves to its streams.
    void shortLinkThroughSettings()
    {
        AppSettings &s = appSettings();
        s.beginGroup(YoutubeHosts::kGroup);
        s.setValue(YoutubeHosts::kSchemeKey, "http");
        // Points the web host at the test server over plain http. The comparison at 271 shows
        // youtubePageUrl turning the short link into /watch?v=… on that host.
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
        // value(0) yields an empty Request when nothing arrived, so the comparison fails instead
        // of indexing out of range.
        QCOMPARE(m_server.requests().value(0).query, QByteArray("v=Zz_-9876543"));
    }

    // What the resolver and its download log says what happened, with a
    // short excerpt at most: never the page, never a stream's signature or
    // the page address's query.
    void logHoldsNoPageNorSecret_data()
    {
        QTest::addColumn<int>("emptyAnswers"); // < 0: answer with `page`
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("warning"); // expected in a videoinput warning; empty: none

        // 3000 filler bytes put the marker far from the start of the page, so any line that quotes
        // the page at length or in full carries "TAIL-MARKER".
        const QByteArray tail = QByteArray(3000, 'x') + "PAGE-TAIL-MARKER</html>";
        const QString signed_ = "https://r.example/videoplayback?itag=1&sig=SIGNATURE-SECRET";
        QTest::newRow("page in another form")
            << -1 << "<html><script>var ytInitialPlayerResponse = {};</script>" + tail
            << "no player configuration";
        QTest::newRow("configuration without arguments")
            << -1
            << pageWithConfig(QJsonObject { { "assets", QString(3000, 'y') + "CONFIG-TAIL-MARKER" } }) + tail
            << "no arguments";
        // An empty expected warning: a usable answer must log no videoinput warning at all.
        QTest::newRow("streams with signatures")
            << -1 << watchPage(listOf({ { { "url", signed_ }, { "type", kAvcType } } })) + tail << "";
        // 1000 empty answers is more than the resolver will ever ask for, so every answer it gets
        // is empty.
        QTest::newRow("only empty answers") << 1000 << QByteArray() << "no watch page";
    }
    void logHoldsNoPageNorSecret()
    {
        QFETCH(int, emptyAnswers);
        QFETCH(QByteArray, page);
        QFETCH(QString, warning);
        if (emptyAnswers >= 0)
            m_server.setEmptyAnswers("/watch", emptyAnswers);
        else
            m_server.setResponse("/watch", 200, page, "text/html");

        QStringList lines;
        {
            LogCapture capture;
            // The query carries a token that must not appear in any log line.
            QVERIFY(resolve(m_server.url("/watch?v=AbCdEf12345&token=QUERY-SECRET")).emittedOnce);
            lines = LogCapture::lines();
        }
        // Requires at least two videoinput lines and one online line, so the test cannot pass on a
        // silent log.
        QVERIFY2(lines.filter("tesserine.videoinput|").size() >= 2, qPrintable(lines.join('\n')));
        QVERIFY2(!lines.filter("tesserine.online|").isEmpty(), qPrintable(lines.join('\n')));
        for (const QString &line : lines) {
            QVERIFY2(line.size() <= 300, qPrintable(line.left(300)));
            for (const char *secret : { "TAIL-MARKER", "SIGNATURE-SECRET", "QUERY-SECRET" })
                QVERIFY2(!line.contains(secret), qPrintable(line.left(300)));
        }
        // Matches the expected text anywhere inside one of the videoinput warning lines.
        const QStringList warnings = lines.filter("tesserine.videoinput|warning|");
        if (warning.isEmpty())
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        else
            QVERIFY2(!warnings.filter(warning).isEmpty(), qPrintable(lines.join('\n')));
    }
};

TESSERINE_TEST_MAIN_CORE(TestYoutubeResolver)
#include "tst_youtuberesolver.moc"
