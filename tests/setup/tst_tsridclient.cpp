// test-labels: slow
#include "online/serviceaddress.h"
#include "online/tsridfetch.h"
#include "online/tsridprotocol.h"
#include "online/tsridshare.h"
#include "params/parameterfile.h"
#include "setup/fetchtsrid.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/serviceprocess.h"
#include "tests/support/testsupport.h"

#include <QAbstractButton>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace {

using Response = HttpTestServer::Response;

// Returns "<missing>" rather than an empty array when the file cannot be opened, so an absent file
// never compares equal to an expected empty document.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Every file and folder below `root` with its size, as "relative/path:size".
QStringList tree(const QString &root)
{
    // A folder is listed with size -1. A changed folder and a changed file both show up in the
    // sorted list, e.g. "Desktop:-1" and "Desktop/keep.txt:0". Hidden and system entries are
    // included so that dotfiles count too.
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        entries << QDir(root).relativeFilePath(it.filePath()) + QLatin1Char(':')
                + QString::number(it.fileInfo().isDir() ? -1 : it.fileInfo().size());
    }
    entries.sort();
    return entries;
}

// The outcome of one fetch: the one `finished`, if any.
struct Outcome {
    // finished tells a call that never signalled apart from one that did; status keeps -1 until a
    // finished signal writes it.
    bool finished = false;
    int status = -1;
    QString path;
    QString message;
};

QString parameterDocument(const QString &url)
{
    // The same JSON text is both what gets shared and what a fetched .tsr file must contain byte
    // for byte, so tests compare files against this string.
    return QString::fromUtf8(QJsonDocument(
        QJsonObject { { QStringLiteral("url"), url }, { QStringLiteral("fov"), 93.5 },
            { QStringLiteral("mapping"),
                2 } }).toJson());
}

} // namespace

// Registers Response as a metatype, which QTest::addColumn and QFETCH need before it can be used
// as a data column.
Q_DECLARE_METATYPE(HttpTestServer::Response)

class TestTsridClient : public QObject {
    Q_OBJECT

private slots:
    void extractTsrid_data();
    void extractTsrid();
    void safeIds_data();
    void safeIds();
    void shareAnswers_data();
    void shareAnswers();
    void fetchAnswers_data();
    void fetchAnswers();
    void roundTripThroughService();
    void failureShowsErrorBox();

private:
    // Runs one fetch of `id` against `host` into `folder` and waits until it
    // finished or, when `expectSilence`, until its exchange ended without a
    // signal (the warning it logs then).
    void fetch(Outcome &outcome, const QString &id, const QString &host, const QString &folder,
        int timeoutMs = 30000, bool expectSilence = false);

    // One temporary folder for the whole test object; roundTripThroughService keeps the service
    // database and the Desktop folder in it.
    QTemporaryDir m_dir;
};

// These rows expect the ID to be the first non-empty run of ASCII letters and digits that starts
// right after a slash. In "tsrid:/-x/Yz9" the first slash is followed by "-". "x" follows "-" and
// not a slash, so "Yz9" is the result. Text without a slash gives "".
void TestTsridClient::extractTsrid_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("id");
    QTest::newRow("path") << "tsrid:/AbC123"
                          << "AbC123";
    QTest::newRow("host form with slash") << "tsrid://abc123/"
                                          << "abc123";
    QTest::newRow("bare prefix") << "tsrid:/"
                                 << "";
    QTest::newRow("ending in a slash only") << "tsrid:///"
                                            << "";
    QTest::newRow("stops at a non-letter") << "tsrid:/ab-cd"
                                           << "ab";
    QTest::newRow("first run after a slash") << "tsrid:/-x/Yz9"
                                             << "Yz9";
    QTest::newRow("no slash") << "AbC123"
                              << "";
    QTest::newRow("dots are no letters") << "tsrid:/../x"
                                         << "x";
}

void TestTsridClient::extractTsrid()
{
    QFETCH(QString, text);
    QFETCH(QString, id);
    QCOMPARE(TsridProtocol::extractTsrid(text), id);
}

// The rows mark the limits: ASCII letters and digits only, 1 to 64 of them. 64 'z' pass and 65
// fail. Separators, dots, spaces, NUL and non-ASCII letters are each rejected.
void TestTsridClient::safeIds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("safe");
    QTest::newRow("letters and digits") << "AbC123" << true;
    QTest::newRow("64 characters") << QString(64, QLatin1Char('z')) << true;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('z')) << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("parent folder") << "../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("dot") << "a.tsr" << false;
    QTest::newRow("space") << "a b" << false;
    QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    QTest::newRow("non-ASCII letter") << QStringLiteral("é") << false;
}

void TestTsridClient::safeIds()
{
    QFETCH(QString, id);
    QFETCH(bool, safe);
    QCOMPARE(TsridProtocol::isSafeId(id), safe);
}

// Only tsridok as a JSON boolean true, together with a non-empty string tsrid that passes
// isSafeId, yields an ID. Every other answer, including a 413 status, must still finish, but with
// an empty string.
void TestTsridClient::shareAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("id");
    QTest::newRow("stored") << QByteArray(R"({"tsridok": true, "tsrid": "Ab1"})") << 200 << "Ab1";
    QTest::newRow("empty ID") << QByteArray(R"({"tsridok": true, "tsrid": ""})") << 200 << "";
    QTest::newRow("not ok") << QByteArray(R"({"tsridok": false, "tsrid": "Ab1"})") << 200 << "";
    QTest::newRow("ok as text") << QByteArray(R"({"tsridok": "true", "tsrid": "Ab1"})") << 200 << "";
    QTest::newRow("ID is a number") << QByteArray(R"({"tsridok": true, "tsrid": 12})") << 200 << "";
    QTest::newRow("path as ID") << QByteArray(R"({"tsridok": true, "tsrid": "../x"})") << 200 << "";
    QTest::newRow("no JSON") << QByteArray("<html>busy</html>") << 200 << "";
    QTest::newRow("error status") << QByteArray(R"({"tsridok": false})") << 413 << "";
    QTest::newRow("empty answer") << QByteArray() << 200 << "";
}

void TestTsridClient::shareAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(QString, id);
    HttpTestServer server;
    QVERIFY(server.isListening());
    // Every request to kPath gets the row's status and body, whatever it sends.
    server.setResponse(TsridProtocol::kPath, status, answer, "application/json");
    const QByteArray document = parameterDocument(QStringLiteral("https://example.org/a.jpg")).toUtf8();
    // The test makes no start call. Waiting on the spy is all it takes for the exchange to run and
    // end in finished.
    TsridShare share(document, server.url(QString()).toString(), nullptr);
    QSignalSpy finished(&share, &TsridShare::finished);
    QVERIFY(finished.wait(20000));
    // Exactly one finished, whether the share worked or not; its first argument is the ID, or
    // empty on failure.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toString(), id);

    // The request: a POST of {"tsrxml": the document's text}.
    const HttpTestServer::Request request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.path, QByteArray(TsridProtocol::kPath));
    // The body must be an object with the single key tsrxml. body.size() == 1 fails if any other
    // field is sent.
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    QCOMPARE(body.value(QStringLiteral("tsrxml")).toString(), QString::fromUtf8(document));
    QCOMPARE(body.size(), 1);
}

void TestTsridClient::fetch(Outcome &outcome, const QString &id, const QString &host, const QString &folder,
    int timeoutMs, bool expectSilence)
{
    // Created before the fetch so that it captures the warning the silent cases wait for.
    LogCapture log;
    // The fetch object is local to this helper, so all waiting has to happen here, before it is
    // destroyed on return.
    TsridFetch f(id, host, nullptr, folder, timeoutMs);
    connect(
        &f, &TsridFetch::finished, this, [&outcome](int status, const QString &path, const QString &message) {
            outcome.status = status;
            outcome.path = path;
            outcome.message = message;
            outcome.finished = true;
        });
    f.start();
    // A silent fetch never signals, so the only sign that its exchange ended is the warning being
    // logged exactly once.
    if (expectSilence) {
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("not stored: the answer is no array")) == 1, 20000);
        // Give a stray signal the chance to come through the event loop.
        QCoreApplication::processEvents();
    } else {
        // The 40 s wait is longer than the default 30000 given as timeoutMs. A fetch that runs
        // into that limit still reports within the wait.
        QTRY_VERIFY_WITH_TIMEOUT(outcome.finished, 40000);
    }
}

void TestTsridClient::fetchAnswers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<Response>("first");
    // Only used when the request's tsrid holds a comma, which is the follow-up request for a
    // listed set.
    QTest::addColumn<Response>("list"); // the follow-up's answer
    // -1 turns on the silent mode of fetch() and expects no finished signal.
    QTest::addColumn<int>("status"); // -1: no signal at all
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("files"); // "name=content" inside "tsrids"
    QTest::addColumn<int>("requests");

    // Builds a JSON answer with an optional delay. The status is left at Response's default.
    const auto ok = [](const QByteArray &body, int delayMs = 0) {
        Response r;
        r.body = body;
        r.delayMs = delayMs;
        r.headers = { { "Content-Type", "application/json" } };
        return r;
    };
    const QString unresolved = QLatin1String(TsridFetch::kNotResolved);
    // A first answer that names a list of two IDs, AbC and DeF. The follow-up then asks for
    // "AbC,DeF", which the handler sends to the row's list answer.
    const Response listHead = ok(R"({"tsrdata": "x", "tsrlist": "AbC,DeF"})");
    // A default Response for rows whose fetch never makes a follow-up request.
    const Response none;

    // A non-empty tsrdata wins over tsrxml; an empty tsrdata falls back to tsrxml. An answer with
    // neither, one that is not JSON, or one of 3 << 20 = 3 MiB of spaces ends in status 0 and
    // kNotResolved, with nothing stored.
    QTest::newRow("tsrdata before tsrxml") << "Req1" << ok(R"({"tsrdata": "A", "tsrxml": "B"})") << none << 1
                                           << "" << QStringList { "Req1.tsr=A" } << 1;
    QTest::newRow("tsrxml alone") << "Req1" << ok(R"({"tsrxml": "B"})") << none << 1 << ""
                                  << QStringList { "Req1.tsr=B" } << 1;
    QTest::newRow("empty tsrdata, tsrxml") << "Req1" << ok(R"({"tsrdata": "", "tsrxml": "B"})") << none << 1
                                           << "" << QStringList { "Req1.tsr=B" } << 1;
    QTest::newRow("UTF-8 kept") << "Req1" << ok(QStringLiteral(R"({"tsrdata": "Grüße"})").toUtf8()) << none
                                << 1 << "" << QStringList { QStringLiteral("Req1.tsr=Grüße") } << 1;
    QTest::newRow("empty data") << "Req1" << ok(R"({"tsrdata": ""})") << none << 0 << unresolved
                                << QStringList {} << 1;
    QTest::newRow("no JSON") << "Req1" << ok("<html>oops</html>") << none << 0 << unresolved << QStringList {}
                             << 1;
    QTest::newRow("huge answer") << "Req1" << ok(QByteArray(3 << 20, ' ')) << none << 0 << unresolved
                                 << QStringList {} << 1;
    // A 1500 ms delay must still end in a stored file.
    QTest::newRow("slow answer") << "Req1" << ok(R"({"tsrdata": "late"})", 1500) << none << 1 << ""
                                 << QStringList { "Req1.tsr=late" } << 1;
    // List entries go into a sub-folder named after the requested ID and are numbered by position:
    // element 0 with AbC becomes 000_AbC.tsr. Two requests are made, the first one and the
    // follow-up.
    QTest::newRow("list") << "Lst9" << listHead << ok(R"([{"tsrdata": "1"}, {"tsrxml": "2"}])") << 1 << ""
                          << QStringList { "Lst9/000_AbC.tsr=1", "Lst9/001_DeF.tsr=2" } << 2;
    // An element without data is skipped, but the next one keeps its position number, 001_DeF.
    QTest::newRow("list element without data")
        << "Lst9" << listHead << ok(R"([{"tsrdata": ""}, {"tsrdata": "2"}])") << 1 << ""
        << QStringList { "Lst9/001_DeF.tsr=2" } << 2;
    // Three elements for two listed IDs, and an answer that is no array: both rows are detected by
    // waiting for the same "no array" warning. They must store nothing and never signal.
    QTest::newRow("list of wrong size")
        << "Lst9" << listHead << ok(R"([{"tsrdata": "1"}, {}, {}])") << -1 << "" << QStringList {} << 2;
    QTest::newRow("list answer no array")
        << "Lst9" << listHead << ok(R"({"tsrdata": "1"})") << -1 << "" << QStringList {} << 2;
    // An unsafe listed ID fails the whole fetch after the first request, with no follow-up
    // request.
    QTest::newRow("listed parent folder") << "Lst9" << ok(R"({"tsrdata": "x", "tsrlist": "../x,AbC"})")
                                          << none << 0 << unresolved << QStringList {} << 1;
    QTest::newRow("listed path") << "Lst9" << ok(R"({"tsrdata": "x", "tsrlist": "a/b,AbC"})") << none << 0
                                 << unresolved << QStringList {} << 1;
    QTest::newRow("listed empty piece") << "Lst9" << ok(R"({"tsrdata": "x", "tsrlist": "AbC,,DeF"})") << none
                                        << 0 << unresolved << QStringList {} << 1;
    // An unsafe requested ID fails before any request reaches the server, hence 0 requests.
    QTest::newRow("requested parent folder")
        << "../x" << ok(R"({"tsrdata": "A"})") << none << 0 << unresolved << QStringList {} << 0;
    QTest::newRow("requested path") << "a/b" << ok(R"({"tsrdata": "A"})") << none << 0 << unresolved
                                    << QStringList {} << 0;
}

void TestTsridClient::fetchAnswers()
{
    QFETCH(QString, id);
    QFETCH(Response, first);
    QFETCH(Response, list);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QStringList, files);
    QFETCH(int, requests);

    HttpTestServer server;
    QVERIFY(server.isListening());
    // Tells the follow-up apart from the first request by a comma in the tsrid field of the JSON
    // body.
    server.setHandler(TsridProtocol::kPath, [first, list](const HttpTestServer::Request &r) {
        const QString ids
            = QJsonDocument::fromJson(r.body).object().value(QStringLiteral("tsrid")).toString();
        return ids.contains(QLatin1Char(',')) ? list : first;
    });
    QTemporaryDir home;
    // tsrids exists beforehand. A list sub-folder is then created inside an existing folder, and
    // the folder itself appears in the before snapshot.
    QVERIFY(QDir(home.path()).mkpath(QStringLiteral("Desktop/tsrids")));
    // A file outside tsrids, so the snapshot check would see it if the fetch deleted or changed
    // it.
    QVERIFY(
        TestSupport::runTool(QStringLiteral("touch"), { home.filePath(QStringLiteral("Desktop/keep.txt")) }));
    const QStringList before = tree(home.path());

    Outcome outcome;
    // The fetch is given Desktop, and results are expected in Desktop/tsrids.
    fetch(outcome, id, server.url(QString()).toString(), home.filePath(QStringLiteral("Desktop")), 30000,
        status == -1);
    // A QTRY failure inside fetch() only leaves the helper, so the test must stop here itself.
    if (QTest::currentTestFailed())
        return;
    if (status == -1) {
        QVERIFY(!outcome.finished);
    } else {
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.status, status);
        QCOMPARE(outcome.message, message);
    }
    QCOMPARE(server.requestCount(), requests);

    // What "tsrids" holds afterwards, and nothing changed outside it.
    const QString tsrids = home.filePath(QStringLiteral("Desktop/tsrids"));
    QStringList stored;
    QDirIterator it(tsrids, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        stored << QDir(tsrids).relativeFilePath(path) + QLatin1Char('=') + QString::fromUtf8(readFile(path));
    }
    stored.sort();
    QCOMPARE(stored, files);
    // Every entry except those under "Desktop/tsrids/" must match the snapshot taken before. The
    // entry "Desktop/tsrids" itself is kept and was already there.
    QStringList outside;
    for (const QString &entry : tree(home.path()))
        if (!entry.startsWith(QLatin1String("Desktop/tsrids/")))
            outside << entry;
    QCOMPARE(outside, before);
    if (status == 1) {
        // List rows store their files under the ID's sub-folder, so a '/' in the first expected
        // file marks a list. The reported path is then the folder; for a single set it is the
        // id.tsr file.
        const bool isList = files.first().contains(QLatin1Char('/'));
        QCOMPARE(
            outcome.path, tsrids + QLatin1Char('/') + id + (isList ? QString() : QStringLiteral(".tsr")));
    }
}

void TestTsridClient::roundTripThroughService()
{
    const QString db = m_dir.filePath(QStringLiteral("client.sqlite"));
    // A real service on a fresh SQLite database, so IDs come from actual shares rather than canned
    // answers.
    ServiceProcess service;
    QVERIFY(service.start(db));
    const QString desktop = m_dir.filePath(QStringLiteral("Desktop"));

    QStringList ids;
    QStringList documents;
    for (int n = 0; n < 2; ++n) {
        // The two documents differ only in their URL, so each stored file shows which share it
        // came from.
        documents << parameterDocument(QStringLiteral("https://example.org/%1.jpg").arg(n));
        TsridShare share(documents.last().toUtf8(), service.host(), nullptr);
        QSignalSpy finished(&share, &TsridShare::finished);
        QVERIFY(finished.wait(20000));
        ids << finished[0][0].toString();
        QVERIFY2(TsridProtocol::isSafeId(ids.last()), qPrintable(ids.last()));
    }

    // A set, fetched twice: the second fetch replaces the file.
    const QString file
        = TsridFetch::tsridsFolder(desktop) + QLatin1Char('/') + ids[0] + QStringLiteral(".tsr");
    // Round 0 writes the file and round 1 fetches the same ID again. The reported path and the
    // content must match each time.
    for (int round = 0; round < 2; ++round) {
        Outcome outcome;
        fetch(outcome, ids[0], service.host(), desktop);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(outcome.status, 1);
        QCOMPARE(outcome.path, file);
        QCOMPARE(QString::fromUtf8(readFile(file)), documents[0]);
        // It opens like any parameter file, for the media it names.
        const ParameterFile parsed = ParameterFile::read(file);
        QCOMPARE(parsed.form(), ParameterFile::Form::Json);
        QCOMPARE(parsed.mediaPath(), QStringLiteral("https://example.org/0.jpg"));
        // Cutting the file to 3 bytes after each round means the next round only passes if the
        // fetch rewrites it in full.
        QFile::resize(file, 3);
    }

    // A list: the sub-folder with one numbered file per listed ID; the same
    // list again fails, since its folder exists.
    QByteArray listId;
    // Makes the service create a list of both IDs, joined as "id0,id1", and returns the new list
    // ID in listId.
    QVERIFY(
        ServiceProcess::admin(db, { QStringLiteral("--create-list"), ids.join(QLatin1Char(',')) }, &listId));
    Outcome list;
    fetch(list, QString::fromLatin1(listId), service.host(), desktop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(list.status, 1);
    const QDir sub(list.path);
    QCOMPARE(sub.dirName(), QString::fromLatin1(listId));
    // entryList sorts by name, so 000_ comes before 001_. Each prefix is the ID's position in the
    // list.
    QCOMPARE(sub.entryList(QDir::Files),
        QStringList({ QStringLiteral("000_") + ids[0] + QStringLiteral(".tsr"),
            QStringLiteral("001_") + ids[1] + QStringLiteral(".tsr") }));
    QCOMPARE(
        QString::fromUtf8(readFile(sub.filePath(QStringLiteral("001_") + ids[1] + QStringLiteral(".tsr")))),
        documents[1]);
    // Fetching the same list again must fail with kNotSaved, because its sub-folder already
    // exists.
    Outcome again;
    fetch(again, QString::fromLatin1(listId), service.host(), desktop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(again.status, 0);
    QCOMPARE(again.message, QLatin1String(TsridFetch::kNotSaved));

    Outcome unknown;
    fetch(unknown, QStringLiteral("NoSuchId"), service.host(), desktop);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(unknown.status, 0);
    QCOMPARE(unknown.message, QLatin1String(TsridFetch::kNotResolved));
}

void TestTsridClient::failureShowsErrorBox()
{
    HttpTestServer server;
    QVERIFY(server.isListening());
    // A 404 with empty tsrdata, so the fetch cannot resolve the ID.
    server.setResponse(TsridProtocol::kPath, 404, R"({"tsrdata": ""})", "application/json");
    ServiceAddress::setOverride(server.url(QString()).toString());
    // The window is shown so that it can serve as the error box's parent.
    QWidget window;
    window.show();

    QString title;
    QString text;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget *boxParent = nullptr;
    QTimer closer;
    // Every 20 ms, looks for a visible message box, records its title, text, modality and parent,
    // and clicks Ok. The test thus never waits for a user to close it.
    connect(&closer, &QTimer::timeout, this, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                title = box->windowTitle();
                text = box->text();
                modality = box->windowModality();
                boxParent = box->parentWidget();
                box->button(QMessageBox::Ok)->click();
            }
        }
    });
    closer.start(20);

    int calls = 0;
    int status = -1;
    bool hadPath = true;
    // Counts the calls and keeps the status, and whether a path came with it.
    fetchTsrid(QStringLiteral("Gone1"), &window, [&](int s, const QString *path) {
        ++calls;
        status = s;
        hadPath = path != nullptr;
    });
    // Exactly one call is expected; the checks below would also pass for a later second call, but
    // this one would not.
    QTRY_COMPARE_WITH_TIMEOUT(calls, 1, 20000);
    QCOMPARE(status, 0);
    QVERIFY(!hadPath);
    QCOMPARE(title, QStringLiteral("Error"));
    QCOMPARE(text, QStringLiteral("TSR-ID could not be resolved."));
    QCOMPARE(modality, Qt::WindowModal);
    QCOMPARE(boxParent, &window);
    // Nothing reached the desktop but the folder is not even made.
    QVERIFY(!QFileInfo::exists(TsridFetch::tsridsFolder()));
    ServiceAddress::setOverride(QString());
}

TESSERINE_TEST_MAIN(TestTsridClient)

#include "tst_tsridclient.moc"
