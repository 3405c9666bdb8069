// test-labels: slow
#include "online/downloader.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/retrytiming.h"
#include "tests/support/testsupport.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <optional>

using namespace RetryTiming;

namespace {

// Longest wait for the first downloaded signal; past it fetch returns with emitted false.
constexpr int AnswerWaitMs = 10000;

// A fixed seed gives the same bytes on every run, so a failing row repeats exactly.
QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator gen(1234);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

} // namespace

class TestDownloader : public QObject {
    Q_OBJECT

private:
    // One local server for all rows; each row sets the answers of its paths, and init clears only
    // the request log.
    HttpTestServer m_server;

    // The one `downloaded` emission of a fresh downloader, after which
    // nothing else may be emitted.
    struct Outcome {
        bool emitted = false;
        QByteArray data;
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QString errorString;
        // -1 marks fields left unset, as they stay when no signal came.
        int httpStatus = -1;
        int attempts = -1;
    };

    // The downloader's default policy with its pause shortened to TestDelayMs, so rows that repeat
    // requests finish quickly.
    static RetryPolicy quick() { return RetryPolicy().withDelay(TestDelayMs); }

    // Creates a downloader and waits for its answer with no further call, so the downloader starts
    // on construction; it belongs to a local owner and dies when fetch returns. Only with a retry
    // policy is the long constructor used; otherwise redirects and maxBytes are not passed and the
    // downloader uses its own.
    Outcome fetch(const QUrl &url, const QByteArray &body = QByteArray(),
        const QByteArray &contentType = "application/x-www-form-urlencoded",
        int timeoutMs = Downloader::DefaultTransferTimeoutMs,
        const std::optional<RetryPolicy> &retry = std::nullopt, // none: the downloader's default
        Downloader::Redirects redirects = Downloader::Redirects::SameOriginOrHttps,
        qint64 maxBytes = Downloader::MaxPageBytes)
    {
        Outcome out;
        QObject owner;
        auto *downloader = retry
            ? new Downloader(&owner, url, body, contentType, timeoutMs, *retry, redirects, maxBytes)
            : new Downloader(&owner, url, body, contentType, timeoutMs);
        QSignalSpy spy(downloader, &Downloader::downloaded);
        // No answer in time: emitted stays false, which each caller's check reports.
        if (!spy.wait(AnswerWaitMs))
            return out;
        out.emitted = true;
        // The signal's first argument is the received bytes; the rest is read from the downloader
        // after the emission.
        out.data = spy.at(0).at(0).toByteArray();
        out.error = downloader->error();
        out.errorString = downloader->errorString();
        out.httpStatus = downloader->httpStatus();
        out.attempts = downloader->attempts();
        // A second emission (after a late repetition, say) must not come.
        if (spy.wait(quietMs(retry ? retry->delayMs() : Downloader::RetryDelayMs)) || spy.count() != 1)
            out.emitted = false;
        return out;
    }

private slots:
    void initTestCase()
    {
        // Lets the error enum serve as a data column type.
        qRegisterMetaType<QNetworkReply::NetworkError>();
        // Every test talks to this server, so none can run if it failed to listen.
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
    }

    // Runs before every row, so request counts and logs hold only that row's traffic.
    void init() { m_server.clearRequests(); }

    // One request, one answer: each row checks the bytes returned, the error, the status, and the
    // single request as the server logged it.
    void exchange_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType"); // "default": the constructor's default
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("expectedMethod");
        QTest::addColumn<QByteArray>("expectedContentType"); // as the server saw it
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");

        const QByteArray json = "{\n    \"tsrid\": \"AbC123\"\n}\n";
        QTest::newRow("GET with a query")
            << "/get?x=1&name=two%20words" << QByteArray() << QByteArray("default") << 200
            << QByteArray("hello") << QByteArray("GET") << QByteArray() << QNetworkReply::NoError;
        QTest::newRow("GET of a large binary answer")
            << "/large" << QByteArray() << QByteArray("default") << 200 << randomBytes(700 * 1024)
            << QByteArray("GET") << QByteArray() << QNetworkReply::NoError;
        QTest::newRow("POST with the default type")
            << "/misc/tsrid.php" << json << QByteArray("default") << 200 << QByteArray("{\"tsrid\":\"x\"}")
            << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
            << QNetworkReply::NoError;
        QTest::newRow("POST with a given type")
            << "/post-json" << json << QByteArray("application/json") << 200 << QByteArray("ok")
            << QByteArray("POST") << QByteArray("application/json") << QNetworkReply::NoError;
        // The explicit length of 8 keeps the NUL; the body also holds a blank line, and must still
        // reach the server unchanged and with its full Content-Length.
        QTest::newRow("POST of binary bytes")
            << "/post-bin" << QByteArray("a\0b\r\n\r\nc", 8) << QByteArray("application/octet-stream") << 200
            << QByteArray("ok") << QByteArray("POST") << QByteArray("application/octet-stream")
            << QNetworkReply::NoError;
        // An error status still hands over its body: the HTML comes back as data alongside
        // ContentNotFoundError and status 404.
        QTest::newRow("404 with an HTML body")
            << "/missing" << QByteArray() << QByteArray("default") << 404
            << QByteArray("<html><body>Not here</body></html>") << QByteArray("GET") << QByteArray()
            << QNetworkReply::ContentNotFoundError;
        QTest::newRow("500 to a POST")
            << "/broken" << json << QByteArray("default") << 500 << QByteArray("database down")
            << QByteArray("POST") << QByteArray("application/x-www-form-urlencoded")
            << QNetworkReply::InternalServerError;
    }

    void exchange()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, expectedMethod);
        QFETCH(QByteArray, expectedContentType);
        QFETCH(QNetworkReply::NetworkError, expectedError);

        const QUrl url = m_server.url(target);
        // The encoded path is what the server logs and the key its answer is stored under.
        const QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
        m_server.setResponse(path, status, answer, "text/html");

        // "default" calls fetch without a type, so its form-urlencoded default is passed; the GET
        // rows still expect no Content-Type at the server.
        const Outcome out = contentType == "default" ? fetch(url, body) : fetch(url, body, contentType);
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QCOMPARE(out.data.size(), answer.size());
        QVERIFY(out.data == answer);
        QCOMPARE(out.error, expectedError);
        QCOMPARE(out.errorString.isEmpty(), expectedError == QNetworkReply::NoError);
        QCOMPARE(out.httpStatus, status);
        // A single answer with bytes needs no repetition, so attempts stays 0.
        QCOMPARE(out.attempts, 0);

        const QList<HttpTestServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), 1);
        const HttpTestServer::Request &r = log.first();
        QCOMPARE(r.method, expectedMethod);
        QCOMPARE(r.path, path);
        QCOMPARE(r.query, url.query(QUrl::FullyEncoded).toLatin1());
        QVERIFY(r.body == body);
        QCOMPARE(r.header("Content-Type"), expectedContentType);
        // Content-Length is checked only when a body was sent.
        if (!body.isEmpty())
            QCOMPARE(r.header("Content-Length"), QByteArray::number(body.size()));
    }

    // The server sends emptyAnswers empty answers on /empty, then the later answer; both the
    // default policy and quick() stop after five requests.
    void emptyAnswersRepeated_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("emptyAnswers"); // < 0: the server never sends anything else
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<QByteArray>("expectedData");
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");
        QTest::addColumn<bool>("defaultPolicy"); // else the default scope with a short pause

        const QByteArray payload = "{\"tsrdata\":\"x\"}";
        const QByteArray post = "{\"tsrid\":\"AbC\"}";
        // Worked through: one empty answer means 2 requests and attempts 1; only empty answers
        // stop at 5 requests with UnknownContentError, no data and attempts 5, since attempts is
        // requests minus one on success and equal to requests on failure.
        QTest::newRow("one empty GET answer, default pause")
            << QByteArray() << 1 << 2 << payload << QNetworkReply::NoError << true;
        QTest::newRow("four empty POST answers")
            << post << 4 << 5 << payload << QNetworkReply::NoError << false;
        QTest::newRow("only empty GET answers, default pause")
            << QByteArray() << -1 << 5 << QByteArray() << QNetworkReply::UnknownContentError << true;
        QTest::newRow("only empty POST answers")
            << post << -1 << 5 << QByteArray() << QNetworkReply::UnknownContentError << false;
    }

    void emptyAnswersRepeated()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, emptyAnswers);
        QFETCH(int, expectedRequests);
        QFETCH(QByteArray, expectedData);
        QFETCH(QNetworkReply::NetworkError, expectedError);
        QFETCH(bool, defaultPolicy);

        HttpTestServer::Response later;
        later.body = expectedData;
        m_server.setEmptyAnswers("/empty", emptyAnswers, later);

        // The default pause is 200 ms, as the program has always waited.
        const int expectedPauseMs = defaultPolicy ? 200 : TestDelayMs;
        // Passing no policy selects the downloader's default; otherwise quick() keeps the pause
        // short.
        const Outcome out = fetch(m_server.url("/empty"), body, "application/x-www-form-urlencoded",
            Downloader::DefaultTransferTimeoutMs,
            defaultPolicy ? std::nullopt : std::optional<RetryPolicy>(quick()));
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QCOMPARE(out.data, expectedData);
        QCOMPARE(out.error, expectedError);
        QCOMPARE(out.errorString.isEmpty(), expectedError == QNetworkReply::NoError);
        QCOMPARE(out.attempts, expectedRequests - (expectedError == QNetworkReply::NoError ? 1 : 0));

        // fetch() waited past the answer: no repetition may follow it.
        const QList<HttpTestServer::Request> log = m_server.requests();
        QCOMPARE(log.size(), expectedRequests);
        for (int i = 0; i < log.size(); ++i) {
            QCOMPARE(log.at(i).method, body.isEmpty() ? QByteArray("GET") : QByteArray("POST"));
            QVERIFY(log.at(i).body == body);
            if (i > 0) {
                // A repetition waits for its pause.
                const qint64 pause = log.at(i).receivedMs - log.at(i - 1).receivedMs;
                // PauseSlackMs allows a small margin below the pause for timing differences
                // between the two sides.
                QVERIFY2(pause >= expectedPauseMs - PauseSlackMs,
                    qPrintable(QString("repetition %1 came after %2 ms").arg(i).arg(pause)));
                // Each repetition opens a new connection rather than reusing the last one.
                QVERIFY(log.at(i).connection != log.at(i - 1).connection);
            }
        }
    }

    // Failures without an HTTP answer, under quick(): each gives its error once, with no data,
    // status 0 and attempts 0.
    void failures_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");
        // Qt itself sends a request once more when the connection drops before
        // any answer; a repetition by the downloader would add to that.
        QTest::addColumn<int>("maxRequests");

        m_server.setCloseWithoutAnswer("/close");
        m_server.setNeverAnswer("/never");
        QUrl refused = m_server.url("/x");
        // A port nothing listens on, so the connection is refused.
        refused.setPort(HttpTestServer::unusedLocalPort());

        // maxRequests per row: 0 when the server is never reached, 2 when Qt itself resends after
        // a dropped connection, 1 for the server that never answers.
        QTest::newRow("connection refused")
            << refused << Downloader::DefaultTransferTimeoutMs << QNetworkReply::ConnectionRefusedError << 0;
        QTest::newRow("closed without an answer")
            << m_server.url("/close") << Downloader::DefaultTransferTimeoutMs
            << QNetworkReply::RemoteHostClosedError << 2;
        // A 300 ms time-out keeps this row short.
        QTest::newRow("never answers") << m_server.url("/never") << 300 << QNetworkReply::TimeoutError << 1;
        QTest::newRow("unknown scheme")
            << QUrl("tesserine-nowhere://host/x") << Downloader::DefaultTransferTimeoutMs
            << QNetworkReply::ProtocolUnknownError << 0;
    }

    void failures()
    {
        QFETCH(QUrl, url);
        QFETCH(int, timeoutMs);
        QFETCH(QNetworkReply::NetworkError, expectedError);
        QFETCH(int, maxRequests);

        // Each row runs as a GET and as a POST; the log is cleared between them because init runs
        // once per row.
        for (const QByteArray &body : { QByteArray(), QByteArray("{\"tsrid\":\"AbC\"}") }) {
            m_server.clearRequests();
            const Outcome out = fetch(url, body, "application/json", timeoutMs, quick());
            QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
            QVERIFY(out.data.isEmpty());
            QCOMPARE(out.error, expectedError);
            QVERIFY(!out.errorString.isEmpty());
            // Status 0: no HTTP answer was received.
            QCOMPARE(out.httpStatus, 0);
            QCOMPARE(out.attempts, 0);
            // A failed exchange is not repeated by the downloader.
            QVERIFY2(m_server.requestCount() <= maxRequests,
                qPrintable(QString("%1 requests").arg(m_server.requestCount())));
            // Where the server is reachable, at least one request must have arrived.
            if (maxRequests > 0)
                QVERIFY(m_server.requestCount() >= 1);
        }
    }

    // Under a policy that counts every outcome without a byte, failures are
    // repeated as well; the last attempt's error is the one reported, and
    // an answer with bytes ends the exchange whatever its status.
    void failuresRepeatedWhenThePolicySaysSo_data()
    {
        QTest::addColumn<QByteArray>("path"); // "refused": a closed port
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");
        QTest::addColumn<int>("expectedRequests");
        QTest::addColumn<int>("expectedAttempts");
        QTest::addColumn<QByteArray>("expectedData");

        m_server.setNeverAnswer("/never");
        m_server.setResponse("/gone-empty", 404, QByteArray());
        m_server.setResponse("/gone-page", 404, "<html>gone</html>");
        HttpTestServer::Response later;
        later.body = "found";
        m_server.setEmptyAnswers("/empty-twice", 2, later);

        const int d = Downloader::DefaultTransferTimeoutMs;
        // With five attempts allowed: refused gives attempts 5 and no request, the silent server
        // and the empty 404 get 5 requests, a 404 with a page ends at once with attempts 0, and
        // two empty answers then bytes take 3 requests and attempts 2.
        QTest::newRow("connection refused")
            << QByteArray("refused") << d << QNetworkReply::ConnectionRefusedError << 0 << 5 << QByteArray();
        QTest::newRow("never answers")
            << QByteArray("/never") << 300 << QNetworkReply::TimeoutError << 5 << 5 << QByteArray();
        QTest::newRow("error status without a body")
            << QByteArray("/gone-empty") << d << QNetworkReply::ContentNotFoundError << 5 << 5
            << QByteArray();
        QTest::newRow("error status with a body")
            << QByteArray("/gone-page") << d << QNetworkReply::ContentNotFoundError << 1 << 0
            << QByteArray("<html>gone</html>");
        QTest::newRow("two empty answers, then bytes")
            << QByteArray("/empty-twice") << d << QNetworkReply::NoError << 3 << 2 << QByteArray("found");
    }

    void failuresRepeatedWhenThePolicySaysSo()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, timeoutMs);
        QFETCH(QNetworkReply::NetworkError, expectedError);
        QFETCH(int, expectedRequests);
        QFETCH(int, expectedAttempts);
        QFETCH(QByteArray, expectedData);

        QUrl url = m_server.url(path == "refused" ? QByteArray("/x") : path);
        if (path == "refused")
            url.setPort(HttpTestServer::unusedLocalPort());
        // AnyEmptyOutcome also repeats failures and error statuses without a body; 5 is the count
        // the rows reach.
        const RetryPolicy retry(RetryPolicy::AnyEmptyOutcome, 5, TestDelayMs);
        const Outcome out = fetch(url, QByteArray(), QByteArray(), timeoutMs, retry);
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QCOMPARE(out.error, expectedError);
        QCOMPARE(out.errorString.isEmpty(), expectedError == QNetworkReply::NoError);
        QCOMPARE(out.data, expectedData);
        QCOMPARE(out.attempts, expectedAttempts);
        QCOMPARE(m_server.requestCount(), expectedRequests);
    }

    void redirects_data()
    {
        using R = Downloader::Redirects;
        QTest::addColumn<R>("rule");
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QNetworkReply::NetworkError>("expectedError");
        QTest::addColumn<int>("targetRequests");

        const QByteArray port = QByteArray::number(m_server.port());
        // A port nothing listens on: a followed redirect there fails with ConnectionRefusedError,
        // which shows it was followed.
        const QByteArray elsewhere = QByteArray::number(HttpTestServer::unusedLocalPort());
        QTest::newRow("relative, same origin")
            << R::SameOriginOrHttps << QByteArray("/target") << QNetworkReply::NoError << 1;
        QTest::newRow("absolute, same origin")
            << R::SameOriginOrHttps << "http://127.0.0.1:" + port + "/target" << QNetworkReply::NoError << 1;
        QTest::newRow("other host") << R::SameOriginOrHttps << "http://localhost:" + port + "/target"
                                    << QNetworkReply::InsecureRedirectError << 0;
        QTest::newRow("other port") << R::SameOriginOrHttps << "http://127.0.0.1:" + elsewhere + "/target"
                                    << QNetworkReply::InsecureRedirectError << 0;
        // Followed: the refusal comes from the (closed) port, not from the policy.
        QTest::newRow("https elsewhere")
            << R::SameOriginOrHttps << "https://127.0.0.1:" + elsewhere + "/target"
            << QNetworkReply::ConnectionRefusedError << 0;
        // Without a downgrade from https every redirect is followed.
        QTest::newRow("no downgrade: same origin")
            << R::NoDowngrade << QByteArray("/target") << QNetworkReply::NoError << 1;
        QTest::newRow("no downgrade: other port")
            << R::NoDowngrade << "http://127.0.0.1:" + elsewhere + "/target"
            << QNetworkReply::ConnectionRefusedError << 0;
        QTest::newRow("no downgrade: https elsewhere")
            << R::NoDowngrade << "https://127.0.0.1:" + elsewhere + "/target"
            << QNetworkReply::ConnectionRefusedError << 0;
    }

    void redirects()
    {
        QFETCH(Downloader::Redirects, rule);
        QFETCH(QByteArray, location);
        QFETCH(QNetworkReply::NetworkError, expectedError);
        QFETCH(int, targetRequests);

        // /moved answers 302 pointing at the row's location; /target answers 200 with arrived.
        HttpTestServer::Response moved;
        moved.status = 302;
        moved.headers = { { "Location", location } };
        m_server.setResponse("/moved", moved);
        m_server.setResponse("/target", 200, "arrived");

        const Outcome out = fetch(m_server.url("/moved"), QByteArray(), QByteArray(),
            Downloader::DefaultTransferTimeoutMs, quick(), rule);
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QCOMPARE(out.error, expectedError);
        QCOMPARE(out.data, expectedError == QNetworkReply::NoError ? QByteArray("arrived") : QByteArray());
        // The redirect itself is asked for once, even under quick().
        QCOMPARE(m_server.requestCount("/moved"), 1);
        QCOMPARE(m_server.requestCount("/target"), targetRequests);
        // A refused redirect names the refused address in its message.
        if (expectedError == QNetworkReply::InsecureRedirectError)
            QVERIFY2(out.errorString.contains(QString::fromLatin1(location)), qPrintable(out.errorString));
    }

    // What went wrong, in the few words a status picture shows, and the
    // same words once on standard error with the address (never its query).
    void errorTexts_data()
    {
        QTest::addColumn<QByteArray>("path"); // "refused": a closed port
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("expected");

        // 599 has no standard reason, so the server's own words appear; a 404 with its own reason
        // still shows the standard Not Found.
        HttpTestServer::Response busy;
        busy.status = 599;
        busy.reason = "Busy Right Now";
        busy.body = "try later";
        m_server.setResponse("/busy", busy);
        HttpTestServer::Response ownWords;
        ownWords.status = 404;
        ownWords.reason = "File was eaten by a grue";
        ownWords.body = "gone";
        m_server.setResponse("/eaten", ownWords);
        m_server.setResponse("/missing", 404, "<html>gone</html>", "text/html");
        m_server.setResponse("/gone-empty", 404, QByteArray());
        m_server.setResponse("/broken", 500, "database down");
        m_server.setNeverAnswer("/never");
        m_server.setEmptyAnswers("/empty", -1);

        const int d = Downloader::DefaultTransferTimeoutMs;
        QTest::newRow("404 with a page") << QByteArray("/missing") << d << "HTTP 404 Not Found";
        QTest::newRow("404 without a body") << QByteArray("/gone-empty") << d << "HTTP 404 Not Found";
        QTest::newRow("500") << QByteArray("/broken") << d << "HTTP 500 Internal Server Error";
        QTest::newRow("404 with the server's own reason")
            << QByteArray("/eaten") << d << "HTTP 404 Not Found";
        QTest::newRow("a status without a standard reason")
            << QByteArray("/busy") << d << "HTTP 599 Busy Right Now";
        QTest::newRow("connection refused") << QByteArray("refused") << d << "connection refused";
        // The time-out is given in seconds: 300 ms reads 0.3 s.
        QTest::newRow("time-out") << QByteArray("/never") << 300 << "no answer within 0.3 s";
        QTest::newRow("only empty answers") << QByteArray("/empty") << d << "empty answer";
    }

    void errorTexts()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, timeoutMs);
        QFETCH(QString, expected);

        // A query token is added to every address so the log can be checked for leaving it out.
        QUrl url = m_server.url(QString::fromLatin1(path == "refused" ? QByteArray("/x") : path)
            + QStringLiteral("?token=secret"));
        if (path == "refused")
            url.setPort(HttpTestServer::unusedLocalPort());
        // Collects the messages logged while fetch runs.
        LogCapture log;
        const Outcome out = fetch(url, QByteArray(), QByteArray(), timeoutMs, quick());
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QVERIFY(out.error != QNetworkReply::NoError);
        QCOMPARE(out.errorString, expected);

        // The error text appears once, in the single warning line for the GET, which shows the
        // address without its query.
        QCOMPARE(log.count(expected), 1);
        const QStringList warnings = log.lines().filter(QStringLiteral("tesserine.online: GET "));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(url.toString(QUrl::RemoveQuery)), qPrintable(warnings.first()));
        QVERIFY2(!warnings.first().contains("secret"), qPrintable(warnings.first()));
    }

    // An answer past the size bound is cancelled at once, whether its
    // Content-Length says so or its bytes never end, and is not asked for
    // again, even under a policy that repeats every answer without bytes.
    void sizeBound_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("expected"); // empty: the answer fits

        const QByteArray filler(16 * 1024, 'x');
        HttpTestServer::Stream endless;
        endless.delayMs = 0;
        endless.contentType = QByteArray("image/png");
        // Always returns a part, so the stream sends 16 KiB after 16 KiB without delay and never
        // ends.
        endless.source = [filler](int) {
            HttpTestServer::StreamPart part;
            part.raw = filler;
            return std::optional<HttpTestServer::StreamPart>(part);
        };
        m_server.setStream("/endless", endless);
        // The head claims 300 MiB; the connection stays open after the first
        // bytes, so only the downloader can end the exchange.
        HttpTestServer::Stream claim;
        claim.contentType = QByteArray("image/png");
        // 314572800 bytes is 300 MiB, above every bound tested.
        claim.headers = { { "Content-Length", "314572800" } };
        // A few bytes, then the connection is held open: only the claimed length can end this
        // exchange early.
        claim.source = [](int) {
            HttpTestServer::StreamPart part;
            part.raw = "\x89PNG\r\n";
            part.holdAfter = true;
            return std::optional<HttpTestServer::StreamPart>(part);
        };
        m_server.setStream("/claims-300-mib", claim);
        // 65536 and 65537 bytes show the bound is inclusive: exactly the bound passes, one byte
        // more is cancelled.
        m_server.setResponse("/exactly-64-kib", 200, QByteArray(64 * 1024, 'y'));
        m_server.setResponse("/one-byte-more", 200, QByteArray(64 * 1024 + 1, 'y'));

        const qint64 k64 = 64 * 1024;
        // The expected texts give each bound in KiB or MiB: 64 KiB, 8 MiB for pages, 256 MiB for
        // pictures and 1 MiB for service answers.
        QTest::newRow("endless, 64 KiB bound")
            << QByteArray("/endless") << k64 << "download larger than 64 KiB";
        QTest::newRow("endless, the page bound")
            << QByteArray("/endless") << Downloader::MaxPageBytes << "download larger than 8 MiB";
        QTest::newRow("claims 300 MiB, the picture bound")
            << QByteArray("/claims-300-mib") << Downloader::MaxPictureBytes << "download larger than 256 MiB";
        QTest::newRow("claims 300 MiB, the service bound")
            << QByteArray("/claims-300-mib") << Downloader::MaxServiceAnswerBytes
            << "download larger than 1 MiB";
        QTest::newRow("exactly the bound") << QByteArray("/exactly-64-kib") << k64 << QString();
        QTest::newRow("one byte more")
            << QByteArray("/one-byte-more") << k64 << "download larger than 64 KiB";
    }

    void sizeBound()
    {
        QFETCH(QByteArray, path);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, expected);

        // A policy that repeats every answer without bytes, to show a cancelled answer is still
        // not asked for again.
        const RetryPolicy repeatAll(RetryPolicy::AnyEmptyOutcome, 5, TestDelayMs);
        const Outcome out = fetch(m_server.url(QString::fromLatin1(path)), QByteArray(), QByteArray(),
            Downloader::DefaultTransferTimeoutMs, repeatAll, Downloader::Redirects::SameOriginOrHttps,
            maxBytes);
        QVERIFY2(out.emitted, "downloaded must be emitted exactly once");
        QCOMPARE(out.errorString, expected);
        // The oversize answer is requested once, never repeated.
        QCOMPARE(m_server.requestCount(path), 1);
        if (expected.isEmpty()) {
            QCOMPARE(out.error, QNetworkReply::NoError);
            // A fitting answer is delivered whole; the one such row is exactly 64 KiB.
            QCOMPARE(qint64(out.data.size()), maxBytes);
            return;
        }
        // Past the bound: the transfer is cancelled, no bytes are handed over and there is no
        // repetition.
        QCOMPARE(out.error, QNetworkReply::OperationCanceledError);
        QVERIFY(out.data.isEmpty());
        QCOMPARE(out.attempts, 0);
    }

    // The owner may go away at any stage; nothing may be emitted or sent after.
    void deletedByOwner_data()
    {
        QTest::addColumn<bool>("duringPause"); // else while the request is in flight
        QTest::newRow("request in flight") << false;
        QTest::newRow("pause before a repetition") << true;
    }

    // /gone either never answers or always answers empty, so the owner goes while a request waits
    // or while the pause before the second request runs.
    void deletedByOwner()
    {
        QFETCH(bool, duringPause);
        if (duringPause)
            m_server.setEmptyAnswers("/gone", -1);
        else
            m_server.setNeverAnswer("/gone");

        // A heap owner deleted by hand; as the downloader's parent it takes the downloader with
        // it.
        auto *owner = new QObject;
        auto *downloader = new Downloader(owner, m_server.url("/gone"));
        QSignalSpy spy(downloader, &Downloader::downloaded);
        QPointer<Downloader> watch(downloader);
        // attempts reaching 1 means the first empty answer has come and the pause has begun;
        // otherwise the request has reached the server.
        if (duringPause)
            QTRY_COMPARE(downloader->attempts(), 1);
        else
            QTRY_COMPARE(m_server.requestCount("/gone"), 1);
        delete owner;
        // QPointer turns null once the downloader is gone, showing the owner's deletion took it.
        QVERIFY(watch.isNull());
        // Long enough for the repetition the pause was waiting for.
        QVERIFY(!spy.wait(quietMs(Downloader::RetryDelayMs)));
        QCOMPARE(spy.count(), 0);
        // Still one request: nothing was sent after the deletion.
        QCOMPARE(m_server.requestCount("/gone"), 1);
    }

    // The slot deletes the downloader while it is emitting; the bytes must still arrive and
    // nothing may crash.
    void deletedFromItsOwnSignal()
    {
        m_server.setResponse("/once", 200, "payload");
        QObject owner;
        auto *downloader = new Downloader(&owner, m_server.url("/once"));
        QPointer<Downloader> watch(downloader);
        QByteArray received;
        // owner is the context object in the same thread, so the slot runs directly inside the
        // emission.
        connect(downloader, &Downloader::downloaded, &owner, [&](const QByteArray &data) {
            received = data;
            delete downloader;
        });
        // Waits until the downloader is gone, which happens only inside the slot.
        QTRY_VERIFY(watch.isNull());
        QCOMPARE(received, QByteArray("payload"));
    }
};

TESSERINE_TEST_MAIN_CORE(TestDownloader)
#include "tst_downloader.moc"
