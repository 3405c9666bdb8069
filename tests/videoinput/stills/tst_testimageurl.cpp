// test-labels: gl slow
// Not run under ThreadSanitizer: Qt's network access threads synchronise
// through Qt's own (uninstrumented) locks, which it reports as races.
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/testsupport.h"
#include "tests/videoinput/stills/stillimagekit.h"
#include "videoinput/stills/videoinputslideshow.h"
#include "videoinput/stills/videoinputtestimage.h"

#include <QDir>

using namespace StillImageKit;

namespace {

// A server that sends a picture's head and then bytes without end.
HttpTestServer::Stream endlessPicture()
{
    HttpTestServer::Stream stream;
    stream.delayMs = 0;
    stream.contentType = QByteArray("image/png");
    const QByteArray head = encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG").left(64);
    const QByteArray filler(256 * 1024, '\0');
    stream.source = [head, filler](int index) {
        HttpTestServer::StreamPart part;
        part.raw = index == 0 ? head : filler;
        return std::optional<HttpTestServer::StreamPart>(part);
    };
    return stream;
}

// A server whose head claims 300 MiB and that then holds the connection.
HttpTestServer::Stream hugeClaim()
{
    HttpTestServer::Stream stream;
    stream.contentType = QByteArray("image/png");
    stream.headers = { { "Content-Length", "314572800" } };
    const QByteArray head = encodeImage(TestSupport::twoColourImage(W, H, kA, kB), "PNG").left(64);
    stream.source = [head](int) {
        HttpTestServer::StreamPart part;
        part.raw = head;
        part.holdAfter = true;
        return std::optional<HttpTestServer::StreamPart>(part);
    };
    return stream;
}

} // namespace

class TestTestImageUrl : public QObject {
    Q_OBJECT
private slots:
    // Remote pictures: green "Loading..." until the download is there, then
    // the picture. A failed download says why in red, in the downloader's
    // words, and once on standard error; data that does not decode ends in
    // "invalid image".
    void url_data()
    {
        QTest::addColumn<QByteArray>("route"); // "refused": a closed port
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QSize>("size"); // invalid: the error message is expected
        QTest::addColumn<QString>("message"); // the red text, when there is no picture
        QTest::addColumn<bool>("logged"); // the message is a download failure, logged once
        QTest::addColumn<int>("requests"); // -1: not checked
        const QImage two = TestSupport::twoColourImage(W, H, kA, kB);
        QTest::newRow("png") << QByteArray("/pic.png") << encodeImage(two, "PNG") << 200 << QSize(W, H)
                             << QString() << false << 1;
        QTest::newRow("jps") << QByteArray("/pic.jps") << encodeImage(two, "JPG") << 200 << QSize(W, H)
                             << QString() << false << 1;
        QTest::newRow("mpo") << QByteArray("/pic.mpo") << stereoPair() << 200 << QSize(2 * W, H) << QString()
                             << false << 1;
        QTest::newRow("html answer") << QByteArray("/pic.jpg") << QByteArray("<html>a page</html>") << 200
                                     << QSize() << "invalid image" << false << 1;
        QTest::newRow("404 with a page") << QByteArray("/pic.jpg") << QByteArray("<html>gone</html>") << 404
                                         << QSize() << "HTTP 404 Not Found" << true << 1;
        QTest::newRow("empty answer")
            << QByteArray("/empty.jpg") << QByteArray() << 200 << QSize() << "empty answer" << true << -1;
        QTest::newRow("connection refused")
            << QByteArray("refused") << QByteArray() << 0 << QSize() << "connection refused" << true << 0;
        QTest::newRow("claims 300 MiB") << QByteArray("/huge.png") << QByteArray() << 200 << QSize()
                                        << "download larger than 256 MiB" << true << 1;
        QTest::newRow("picture without end") << QByteArray("/endless.png") << QByteArray() << 0 << QSize()
                                             << "download larger than 256 MiB" << true << 1;
    }
    void url()
    {
        QFETCH(QByteArray, route);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QSize, size);
        QFETCH(QString, message);
        QFETCH(bool, logged);
        QFETCH(int, requests);
        HttpTestServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        HttpTestServer::Response response;
        response.status = status;
        response.body = body;
        response.headers = { { "Content-Type", "application/octet-stream" } };
        response.delayMs = 500; // long enough to be seen loading
        if (route == "/huge.png")
            server.setStream(route, hugeClaim());
        else if (route == "/endless.png")
            server.setStream(route, endlessPicture());
        else
            server.setResponse(route, response);
        QUrl url = server.url(QString::fromLatin1(route == "refused" ? QByteArray("/pic.png") : route));
        if (route == "refused")
            url.setPort(HttpTestServer::unusedLocalPort());

        LogCapture log;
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
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1 && rx.message(-1).red > 0, 60000);
            QCOMPARE(rx.message(-1).copy, referenceMessage(message, true));
            // Said again a second later, on the picture only.
            const int shown = rx.messageCount();
            QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() > shown, 5000);
            QCOMPARE(rx.message(-1).copy, referenceMessage(message, true));
            QCOMPARE(rx.frameCount(), 0);
            QCOMPARE(log.count(message), logged ? 1 : 0);
        }
        // Loading came first, in green, and only before the data arrived.
        // A failure without the server's delay may be known before the
        // worker's first look.
        const ReceivedMessage first = rx.message(0);
        const bool immediate = route == "refused" || route == "/huge.png" || route == "/endless.png";
        if (!immediate || first.red == 0) {
            const QStringList events = rx.pictureEvents();
            QVERIFY2(events.mid(0, 2) == QStringList({ "message", "message" }), qPrintable(events.join(' ')));
            QVERIFY(first.green > 100);
            QCOMPARE(first.red, 0);
            QCOMPARE(first.copy, referenceMessage("Loading...", false));
        }
        if (requests >= 0)
            QCOMPARE(server.requestCount(route), requests);
    }

    // A slide whose parameter file names a picture on the web says why the
    // download failed, as the picture input itself does.
    void slideshowSaysWhyADownloadFailed()
    {
        HttpTestServer server;
        QVERIFY2(server.isListening(), qPrintable(server.errorString()));
        server.setResponse("/gone.png", 404, "<html>gone</html>", "text/html");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        writeFile(dir, "a_remote.tsr",
            QStringLiteral("{\"url\": \"%1\"}").arg(server.url("/gone.png").toString()).toUtf8());

        FrameReceiver rx;
        VideoInputSlideshow show(QDir::cleanPath(dir.path()));
        rx.attach(&show);
        show.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.messageCount() >= 1 && rx.message(-1).red > 0, 15000);
        QCOMPARE(rx.message(-1).copy, referenceMessage("HTTP 404 Not Found", true));
        QCOMPARE(rx.frameCount(), 0);
        QCOMPARE(server.requestCount("/gone.png"), 1);
    }
};

TESSERINE_TEST_MAIN(TestTestImageUrl)
#include "tst_testimageurl.moc"
