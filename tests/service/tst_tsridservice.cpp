// test-labels: slow
#include "service/idgenerator.h"
#include "service/ratelimiter.h"
#include "service/servicerequest.h"
#include "tests/support/postgrescluster.h"
#include "tests/support/serviceprocess.h"
#include "tests/support/testsupport.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

struct Reply {
    // post returns a default Reply whenever binding, connecting or parsing the status line fails,
    // so status 0 also means no HTTP response arrived.
    int status = 0; // 0: no answer
    QByteArray body;
    // A body that is not a JSON object gives an empty object, so member checks fail instead of
    // crashing.
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
};

// One HTTP/1.1 POST on its own connection from `source` (any address of
// 127.0.0.0/8 reaches the service on loopback), read until the service
// closes the connection.
Reply post(const ServiceProcess &service, const QString &path, const QByteArray &body,
    const QString &source = QStringLiteral("127.0.0.1"))
{
    const QUrl url = service.url(path);
    QTcpSocket socket;
    // Binding to `source` before connecting makes the service see that address as the client,
    // which is what lets floodThrottledPerAddress use a second address with its own limit.
    if (!socket.bind(QHostAddress(source)))
        return {};
    socket.connectToHost(QHostAddress::LocalHost, quint16(url.port()));
    if (!socket.waitForConnected(10000))
        return {};
    socket.write("POST " + url.path().toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        + "Content-Type: application/json\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray raw;
    QDeadlineTimer deadline(20000);
    // With Connection: close the service ends the response by closing, so reading goes on until
    // the socket leaves the connected state or 20 seconds pass, polling every 200 ms.
    while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(200);
        raw += socket.readAll();
    }
    // Picks up data that arrived together with the close, after the loop's last read.
    raw += socket.readAll();
    const int split = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.1 ") || split < 0)
        return {};
    // "HTTP/1.1 " is 9 characters, so the three-digit status follows it: "HTTP/1.1 404 Not Found"
    // gives 404. The body is everything after the first blank line, taken as is.
    return { raw.mid(9, 3).toInt(), raw.mid(split + 4) };
}

QByteArray shareBody(const QString &document)
{
    // The parameter set travels as a string holding JSON text under "tsrxml", not as a nested
    // object.
    return QJsonDocument(QJsonObject { { QStringLiteral("tsrxml"), document } }).toJson();
}

QByteArray fetchBody(const QString &ids)
{
    // One ID, or several joined by commas, under "tsrid".
    return QJsonDocument(QJsonObject { { QStringLiteral("tsrid"), ids } }).toJson();
}

QString parameterDocument(int n)
{
    // Distinct for each n, and holding non-ASCII letters and quotes, so a store or service that
    // loses UTF-8 or escaping changes the string returned on fetch.
    return QString::fromUtf8(QJsonDocument(
        QJsonObject { { QStringLiteral("url"), QStringLiteral("https://example.org/%1.jpg").arg(n) },
            { QStringLiteral("fov"), 90 + n },
            { QStringLiteral("note"), QStringLiteral("Grüße \"%1\"").arg(n) } })
                                 .toJson());
}

const QString kTsridPath = QStringLiteral("/misc/tsrid.php");

} // namespace

class TestTsridService : public QObject {
    Q_OBJECT

private slots:
    void idsAreRandomLettersAndDigits();
    void idValidity_data();
    void idValidity();
    void versionOrder_data();
    void versionOrder();
    void rateLimiterRefills();

    void roundTrip_data();
    void roundTrip();
    void refusals_data();
    void refusals();
    void oversizeBodyRefused();
    void floodThrottledPerAddress();

private:
    QTemporaryDir m_dir;
};

void TestTsridService::idsAreRandomLettersAndDigits()
{
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 2000; ++i) {
        const QString id = IdGenerator::newId();
        // Every ID has the full length and passes isValid; the set then catches any duplicate
        // among the 2000.
        QCOMPARE(id.size(), IdGenerator::kLength);
        QVERIFY2(IdGenerator::isValid(id), qPrintable(id));
        seen.insert(id);
        for (const QChar c : id)
            characters.insert(c);
    }
    QCOMPARE(seen.size(), 2000);
    // 20000 draws miss one of 62 equally likely characters with a chance
    // of about 1e-135; a biased or truncated alphabet misses some.
    QCOMPARE(characters.size(), 62);
}

void TestTsridService::idValidity_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("letters and digits") << "AbC123" << true;
    // 32 characters is the longest valid ID and 33 the shortest invalid one.
    QTest::newRow("longest") << QString(32, QLatin1Char('a')) << true;
    QTest::newRow("too long") << QString(33, QLatin1Char('a')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("space") << "ab c" << false;
    // Only ASCII letters and digits are valid; a non-ASCII letter or a full-width digit fails even
    // though Unicode classes it as a letter or a digit.
    QTest::newRow("non-ASCII letter") << QStringLiteral("abç") << false;
    QTest::newRow("full-width digit") << QStringLiteral("ab\uFF11") << false;
    QTest::newRow("quote") << "ab'c" << false;
}

void TestTsridService::idValidity()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(IdGenerator::isValid(id), valid);
}

void TestTsridService::versionOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("equal") << "3.13"
                           << "3.13" << 0;
    QTest::newRow("numeric, not text") << "3.9"
                                       << "3.13" << -1;
    QTest::newRow("major wins") << "4.0"
                                << "3.99" << 1;
    QTest::newRow("missing part is 0") << "3.13.0"
                                       << "3.13" << 0;
    QTest::newRow("longer is newer") << "3.13.1"
                                     << "3.13" << 1;
    QTest::newRow("empty") << ""
                           << "3.13" << -1;
}

void TestTsridService::versionOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    QCOMPARE(ServiceRequest::compareVersions(a, b), order);
    // Swapping the arguments must flip the sign, so each row checks both directions.
    QCOMPARE(ServiceRequest::compareVersions(b, a), -order);
}

void TestTsridService::rateLimiterRefills()
{
    using namespace std::chrono;
    // From the checks below, a bucket refills at 2 requests per second and holds at most 3.
    RateLimiter limiter(2.0, 3.0);
    const RateLimiter::Clock::time_point t0 = RateLimiter::Clock::now();
    for (int i = 0; i < 3; ++i)
        QVERIFY(limiter.allow("a", t0));
    QVERIFY(!limiter.allow("a", t0));
    QVERIFY2(limiter.allow("b", t0), "another address has its own bucket");
    // After 400 ms the bucket has gained 0.8 of a request, not enough; at 520 ms it has 1.04,
    // which allows one and leaves 0.04, so 10 ms later it has only 0.06.
    QVERIFY(!limiter.allow("a", t0 + milliseconds(400)));
    QVERIFY2(limiter.allow("a", t0 + milliseconds(520)), "one request back after half a second at 2/s");
    QVERIFY(!limiter.allow("a", t0 + milliseconds(530)));
    // A long pause refills the bucket to the burst, not beyond.
    const auto later = t0 + seconds(60);
    for (int i = 0; i < 3; ++i)
        QVERIFY(limiter.allow("a", later));
    QVERIFY(!limiter.allow("a", later));
    // A clock that steps back never adds requests.
    QVERIFY(!limiter.allow("a", t0));
}

void TestTsridService::roundTrip_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
}

void TestTsridService::roundTrip()
{
    QFETCH(bool, postgres);
    // The cluster lives for the whole function, so the store outlives both service processes
    // started below.
    PostgresCluster cluster;
    QString location = m_dir.filePath(QStringLiteral("roundtrip.sqlite"));
    if (postgres) {
        // With no PostgreSQL binaries the row is skipped rather than failed; the SQLite row still
        // runs.
        if (PostgresCluster::binDir().isEmpty())
            QSKIP(
                "PostgreSQL binaries missing (install the postgresql package): PostgreSQL store not tested");
        QVERIFY2(cluster.start(), qPrintable(cluster.why()));
        location = cluster.location();
    }
    QStringList ids;
    {
        // The inner scope stops this service before the admin commands run; the later checks then
        // show the data survived a restart.
        ServiceProcess service;
        QVERIFY2(service.start(location,
                     { QStringLiteral("--newest"), QStringLiteral("3.14"), QStringLiteral("--update-url"),
                         QStringLiteral("https://example.org/get") }),
            service.log().constData());
        for (int n = 0; n < 2; ++n) {
            const Reply shared = post(service, kTsridPath, shareBody(parameterDocument(n)));
            QCOMPARE(shared.status, 200);
            QCOMPARE(shared.object().value(QStringLiteral("tsridok")).toBool(), true);
            ids.append(shared.object().value(QStringLiteral("tsrid")).toString());
            QVERIFY2(IdGenerator::isValid(ids.last()), shared.body.constData());
        }
        QVERIFY(ids[0] != ids[1]);

        // The service was started with --newest 3.14, so a client reporting 3.13 is told a newer
        // version exists and given the --update-url value.
        const Reply update = post(
            service, QStringLiteral("/misc/tsrupdate.php"), R"({"version": "3.13", "info": "Linux Debian"})");
        QCOMPARE(update.status, 200);
        QCOMPARE(update.object().value(QStringLiteral("newer")).toBool(), true);
        QCOMPARE(update.object().value(QStringLiteral("updateurl")).toString(),
            QStringLiteral("https://example.org/get"));
        const Reply current = post(service, QStringLiteral("/misc/tsrupdate.php"), R"({"version": "3.14"})");
        QCOMPARE(current.object().value(QStringLiteral("newer")).toBool(), false);
    }

    // Lists come from the admin command; a list of one or of unknown IDs
    // is refused.
    QByteArray listId;
    QVERIFY(ServiceProcess::admin(
        location, { QStringLiteral("--create-list"), ids.join(QLatin1Char(',')) }, &listId));
    QVERIFY2(IdGenerator::isValid(QString::fromLatin1(listId)), listId.constData());
    QByteArray refused;
    QVERIFY(!ServiceProcess::admin(location, { QStringLiteral("--create-list"), ids[0] }, &refused));
    QVERIFY(!ServiceProcess::admin(
        location, { QStringLiteral("--create-list"), ids[0] + QStringLiteral(",Nope") }, &refused));
    QByteArray count;
    QVERIFY(ServiceProcess::admin(location, { QStringLiteral("--count") }, &count));
    // Two shared sets and one list make 3 entries; the two refused lists added nothing.
    QCOMPARE(count, QByteArray("3"));

    // A new service on the same store still knows everything.
    ServiceProcess service;
    QVERIFY(service.start(location));
    for (int n = 0; n < 2; ++n) {
        const Reply fetched = post(service, kTsridPath, fetchBody(ids[n]));
        QCOMPARE(fetched.status, 200);
        QCOMPARE(fetched.object().value(QStringLiteral("tsrdata")).toString(), parameterDocument(n));
        // A single set answers with tsrdata only; tsrlist appears only when the ID names a list.
        QVERIFY(!fetched.object().contains(QStringLiteral("tsrlist")));
    }
    const Reply list = post(service, kTsridPath, fetchBody(QString::fromLatin1(listId)));
    QCOMPARE(list.status, 200);
    // A list answers with its member IDs in creation order, comma-joined, and with non-empty data
    // of its own.
    QCOMPARE(list.object().value(QStringLiteral("tsrlist")).toString(), ids.join(QLatin1Char(',')));
    QVERIFY(!list.object().value(QStringLiteral("tsrdata")).toString().isEmpty());

    // The follow-up: one object per listed ID, in order, empty data for an
    // unknown one and for a list.
    const Reply followUp = post(service, kTsridPath,
        fetchBody(
            QStringList { ids[1], QStringLiteral("Unknown1"), ids[0], QString::fromLatin1(listId) }.join(
                QLatin1Char(','))));
    QCOMPARE(followUp.status, 200);
    const QJsonArray elements = followUp.array();
    QCOMPARE(elements.size(), 4);
    QCOMPARE(elements[0].toObject().value(QStringLiteral("tsrdata")).toString(), parameterDocument(1));
    QCOMPARE(elements[1].toObject().value(QStringLiteral("tsrdata")).toString(), QString());
    QCOMPARE(elements[2].toObject().value(QStringLiteral("tsrdata")).toString(), parameterDocument(0));
    QCOMPARE(elements[3].toObject().value(QStringLiteral("tsrdata")).toString(), QString());

    const Reply unknown = post(service, kTsridPath, fetchBody(QStringLiteral("Unknown1")));
    QCOMPARE(unknown.status, 404);
    // Even for an unknown ID the answer holds tsrdata, as an empty string rather than a missing
    // member or null.
    QCOMPARE(unknown.object().value(QStringLiteral("tsrdata")), QJsonValue(QString()));
}

void TestTsridService::refusals_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("member"); // must be present in the answer
    QTest::addColumn<QJsonValue>("value"); // null: any value

    const QJsonValue any;
    // 256 * 1024 characters of payload plus the JSON wrapping exceed 256 KiB, so this set must be
    // refused with 413.
    const QString big = QStringLiteral("{\"a\":\"%1\"}").arg(QString(256 * 1024, QLatin1Char('x')));
    QStringList many;
    for (int i = 0; i < 65; ++i)
        many.append(QStringLiteral("id%1").arg(i));
    QTest::newRow("no JSON") << QByteArray("hello") << 400 << "error" << any;
    QTest::newRow("array") << QByteArray("[]") << 400 << "error" << any;
    QTest::newRow("no members") << QByteArray("{}") << 400 << "error" << any;
    QTest::newRow("ID is a number") << QByteArray(R"({"tsrid": 5})") << 400 << "error" << any;
    QTest::newRow("set is no JSON object")
        << shareBody(QStringLiteral("plain text")) << 400 << "tsridok" << QJsonValue(false);
    QTest::newRow("empty set") << shareBody(QString()) << 400 << "tsridok" << QJsonValue(false);
    QTest::newRow("set over 256 KiB") << shareBody(big) << 413 << "tsridok" << QJsonValue(false);
    // IDs that fail isValid are answered as unknown (404) rather than as bad requests.
    QTest::newRow("parent folder ID")
        << fetchBody(QStringLiteral("../x")) << 404 << "tsrdata" << QJsonValue(QString());
    QTest::newRow("path ID") << fetchBody(QStringLiteral("a/b")) << 404 << "tsrdata" << QJsonValue(QString());
    QTest::newRow("SQL in ID") << fetchBody(QStringLiteral("x' OR '1'='1")) << 404 << "tsrdata"
                               << QJsonValue(QString());
    QTest::newRow("65 IDs at once") << fetchBody(many.join(QLatin1Char(','))) << 400 << "error" << any;
}

void TestTsridService::refusals()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    // One store and service for every row.
    static ServiceProcess *service = nullptr;
    if (!service) {
        service = new ServiceProcess;
        connect(this, &QObject::destroyed, [] { delete service; });
        QVERIFY(service->start(m_dir.filePath(QStringLiteral("refusals.sqlite"))));
    }
    const Reply reply = post(*service, kTsridPath, body);
    QCOMPARE(reply.status, status);
    QVERIFY2(reply.object().contains(member), reply.body.left(200).constData());
    if (!value.isNull())
        QCOMPARE(reply.object().value(member), value);
    QByteArray count;
    QVERIFY(ServiceProcess::admin(
        m_dir.filePath(QStringLiteral("refusals.sqlite")), { QStringLiteral("--count") }, &count));
    // Whatever the refusal, the store must still be empty, so no refused request wrote anything.
    QCOMPARE(count, QByteArray("0"));
}

void TestTsridService::oversizeBodyRefused()
{
    ServiceProcess service;
    QVERIFY(service.start(m_dir.filePath(QStringLiteral("oversize.sqlite")),
        { QStringLiteral("--max-body"), QStringLiteral("65536") }));
    // 70000 characters exceed the 65536-byte limit set by --max-body; 60000 plus the wrapping and
    // escaping stay below it and are stored.
    const Reply tooLarge = post(service, kTsridPath,
        shareBody(QStringLiteral("{\"a\":\"%1\"}").arg(QString(70000, QLatin1Char('y')))));
    QCOMPARE(tooLarge.status, 413);
    const Reply fits = post(service, kTsridPath,
        shareBody(QStringLiteral("{\"a\":\"%1\"}").arg(QString(60000, QLatin1Char('y')))));
    QCOMPARE(fits.status, 200);
    QCOMPARE(fits.object().value(QStringLiteral("tsridok")).toBool(), true);
}

void TestTsridService::floodThrottledPerAddress()
{
    ServiceProcess service;
    QVERIFY(service.start(m_dir.filePath(QStringLiteral("flood.sqlite")),
        { QStringLiteral("--rate"), QStringLiteral("1"), QStringLiteral("--burst"), QStringLiteral("5") }));
    // "Nothing" is a valid ID that is not stored, so a served request answers 404 and a throttled
    // one 429.
    const QByteArray body = fetchBody(QStringLiteral("Nothing"));
    QList<int> statuses;
    QElapsedTimer flood;
    flood.start();
    // The first five requests use the burst of 5 and must be served.
    for (int i = 0; i < 30; ++i)
        statuses.append(post(service, kTsridPath, body).status);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(statuses[i], 404);
    // At one request a second, the flood earns back one per second it took.
    const int allowedAfterBurst = int(flood.elapsed() / 1000) + 1;
    QVERIFY2(statuses.count(429) >= 25 - allowedAfterBurst, qPrintable(QString::number(statuses.count(429))));
    // Every answer must be 404 or 429, so no request may fail to get an answer (status 0).
    QCOMPARE(statuses.count(404) + statuses.count(429), 30);

    // Another address is served meanwhile, and the flooding one is not.
    QCOMPARE(post(service, kTsridPath, body, QStringLiteral("127.0.0.2")).status, 404);
    QCOMPARE(post(service, kTsridPath, body).status, 429);
}

TESSERINE_TEST_MAIN_CORE(TestTsridService)

#include "tst_tsridservice.moc"
