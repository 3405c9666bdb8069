// test-labels: gl
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/stills/stillimagekit.h"
#include "videoinput/stills/videoinputtestimage.h"

using namespace StillImageKit;

class TestTestImageUrl : public QObject {
    Q_OBJECT
private slots:
    // Remote pictures: green "Loading..." until the download is there, then
    // the picture; data that does not decode ends in "invalid image".
    void url_data()
    {
        QTest::addColumn<QByteArray>("route");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QSize>("size"); // invalid: the error message is expected
        QTest::addColumn<int>("requests"); // -1: not checked
        const QImage two = TestSupport::twoColourImage(W, H, kA, kB);
        QTest::newRow("png") << QByteArray("/pic.png") << encodeImage(two, "PNG") << 200 << QSize(W, H) << 1;
        QTest::newRow("jps") << QByteArray("/pic.jps") << encodeImage(two, "JPG") << 200 << QSize(W, H) << 1;
        QTest::newRow("mpo") << QByteArray("/pic.mpo") << stereoPair() << 200 << QSize(2 * W, H) << 1;
        QTest::newRow("html answer") << QByteArray("/pic.jpg") << QByteArray("<html>gone</html>") << 404
                                     << QSize() << 1;
        QTest::newRow("empty answer") << QByteArray("/empty.jpg") << QByteArray() << 200 << QSize() << -1;
    }
    void url()
    {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QSize, size);
        QFETCH(int, requests);
        HttpTestServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        HttpTestServer::Response response;
        response.status = status;
        response.body = body;
        response.headers = { { "Content-Type", "application/octet-stream" } };
        response.delayMs = 500; // long enough to be seen loading
        server.setResponse(route, response);
        const QUrl url = server.url(QString::fromLatin1(route));

        FrameReceiver rx;
        VideoInputTestImage input(url.toString(), false);
        QVERIFY(input.isRemote());
        QVERIFY(input.hasMedia());
        QCOMPARE(input.mediaUrl(), url);
        rx.attach(&input);
        input.start();

        if (size.isValid()) {
            QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 15000);
            const ReceivedFrame f = rx.frame(0);
            QCOMPARE(QSize(f.w, f.h), size);
            QVERIFY(near(f.copy, W / 4, H / 2, kA, 24));
            QVERIFY(near(f.copy, size.width() - W / 4, H / 2, size.width() > W ? kD : kB, 24));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1 && rx.message(-1).red > 0, 15000);
            QCOMPARE(rx.message(-1).copy, referenceMessage("invalid image", true));
            QVERIFY(FrameReceiver::holdsFor(300, [&] { return rx.frameCount() == 0; }));
        }
        // Loading came first, in green, and only before the data arrived.
        const QStringList events = rx.pictureEvents();
        QVERIFY2(events.mid(0, 2) == QStringList({ "message", "message" }), qPrintable(events.join(' ')));
        const ReceivedMessage loading = rx.message(0);
        QVERIFY(loading.green > 100);
        QCOMPARE(loading.red, 0);
        QCOMPARE(loading.copy, referenceMessage("Loading...", false));
        if (requests >= 0)
            QCOMPARE(server.requestCount(route), requests);
    }
};

TESSERINE_TEST_MAIN(TestTestImageUrl)
#include "tst_testimageurl.moc"
