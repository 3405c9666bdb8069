// test-labels: gl threads slow
// The network MJPEG input against a real HTTP server on 127.0.0.1 that
// behaves, and that misbehaves in every way a camera or the network can.
#include "tests/videoinput/network/mjpegtestkit.h"

using namespace MjpegTestKit;
using Part = HttpTestServer::StreamPart;
Q_DECLARE_METATYPE(HttpTestServer::StreamPart)

namespace {

const QByteArray kPath = "/video.mjpg";
const int kRetryMs = VideoInputNetworkMjpegThread::RetryPauseMs;
// A stop is noticed within one poll; destruction also joins the worker.
const int kStopBoundMs = VideoInputNetworkMjpegThread::PollMs + 400;

QByteArray partHead(int length)
{
    return "--tsrframe\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(length)
        + "\r\n\r\n";
}

} // namespace

class TestNetworkMjpeg : public QObject {
    Q_OBJECT
private slots:
    // Pictures arrive on the worker, in their colours, with the set's
    // geometry reported first, and with the part's Pragma value as their
    // metadata; parts without one carry none. A path with a query asks
    // for the path only.
    void picturesArrive()
    {
        HttpTestServer server;
        const QByteArray pragma = "{\"orientation\":{\"x\":0,\"y\":0.258819,\"z\":0,\"w\":0.965926}}";
        server.setStream(kPath, streamOf({ jpegPart(pragma), jpegPart(), jpegPart(pragma) }));
        FrameReceiver rx;
        VideoInputNetworkMjpeg input(server.url("/video.mjpg?size=big"), QString(), QString());
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 3, 5000);
        for (int i = 0; i < 3; ++i) {
            const ReceivedFrame f = rx.frame(i);
            QCOMPARE(QSize(f.w, f.h), QSize(W, H));
            QVERIFY(f.onWorker);
            QCOMPARE(QSize(f.setWidth, f.setHeight), QSize(W, H));
            QVERIFY(TestSupport::colourNear(f.copy.pixelColor(W / 4, H / 2), kLeft, 24));
            QVERIFY(TestSupport::colourNear(f.copy.pixelColor(3 * W / 4, H / 2), kRight, 24));
            QCOMPARE(f.meta, i == 1 ? QVariant() : QVariant(QString::fromLatin1(pragma)));
        }
        const HttpTestServer::Request request = server.requests().value(0);
        QCOMPARE(request.path, kPath);
        QVERIFY(request.query.isEmpty());
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:" + QByteArray::number(server.port())));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    // Every way a camera fails shows the right message, logs the reason,
    // tries again 2 s later, and shows pictures again once the camera
    // behaves. Pictures that arrived before a stream failure count.
    void failures_data()
    {
        QTest::addColumn<QString>("kind"); // how the route is set up
        QTest::addColumn<QList<Part>>("parts");
        QTest::addColumn<QString>("reason"); // in the log
        QTest::addColumn<bool>("connecting"); // connection phase, else stream
        QTest::addColumn<int>("picturesBefore");

        const QByteArray picture = jpeg();
        using L = QList<Part>;
        QTest::newRow("accepts, never answers") << "never" << L {} << "Connection error (2)" << true << 0;
        QTest::newRow("closes without answering") << "close" << L {} << "Connection error (2)" << true << 0;
        QTest::newRow("asks for a password") << "auth" << L {} << "Authentication failed" << true << 0;
        QTest::newRow("web page instead of a stream") << "page" << L {} << "boundary not found" << true << 0;
        QTest::newRow("no content type")
            << "notype" << L { jpegPart() } << "No Content-Type in header" << true << 0;
        QTest::newRow("drops mid-picture")
            << "stream"
            << L { jpegPart(), rawPart(partHead(picture.size()) + picture.left(picture.size() / 2)) }
            << "Read-error (waitForReadyRead)" << false << 1;
        QTest::newRow("stalls mid-picture")
            << "stream"
            << L { jpegPart(), rawPart(partHead(picture.size()) + picture.left(picture.size() / 2), true) }
            << "Read-error (waitForReadyRead)" << false << 1;
        QTest::newRow("garbage before the boundary")
            << "stream" << L { jpegPart(), rawPart("\x13\x37 garbage\r\n" + partHead(4) + "abcd\r\n") }
            << "boundary not received (.7 garbage)" << false << 1;
        QTest::newRow("content length 0") << "stream" << L { rawPart(partHead(0) + "\r\n") }
                                          << "Content-Length not valid (0)" << false << 0;
        QTest::newRow("content length over 16 MiB")
            << "stream"
            << L { jpegPart(), rawPart(partHead(16 * 1024 * 1024 + 1) + QByteArray(64 * 1024, 'x')) }
            << "Content-Length not valid (16777217)" << false << 1;
        QTest::newRow("no content length")
            << "stream" << L { rawPart("--tsrframe\r\nContent-Type: image/jpeg\r\n\r\n" + picture + "\r\n") }
            << "Content-Length not found" << false << 0;
        Part held = jpegPart();
        held.holdAfter = true;
        QTest::newRow("silent between parts")
            << "stream" << L { held } << "Connection error (3)" << false << 1;
    }
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QList<Part>, parts);
        QFETCH(QString, reason);
        QFETCH(bool, connecting);
        QFETCH(int, picturesBefore);

        HttpTestServer server;
        if (kind == "never")
            server.setNeverAnswer(kPath);
        else if (kind == "close")
            server.setCloseWithoutAnswer(kPath);
        else if (kind == "auth")
            server.setBasicAuth(kPath, "admin", "right");
        else if (kind == "page")
            server.setResponse(kPath, 404, "<html>not here</html>", "text/html");
        if (kind == "auth" || kind == "stream" || kind == "notype") {
            HttpTestServer::Stream stream = streamOf(parts);
            if (kind == "notype")
                stream.contentType = QByteArray();
            server.setStream(kPath, stream);
        }

        LogCapture log;
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputNetworkMjpeg>(server.url(kPath), QString(), QString());
        rx.attach(input.get());
        input->start();
        const QString prefix = connecting ? "MJPEG camera: " : "MJPEG stream: ";
        QTRY_VERIFY_WITH_TIMEOUT(
            failureLines(log).size() >= 1, 2 * VideoInputNetworkMjpegThread::WaitMs + 2000);
        QVERIFY2(
            failureLines(log).first().endsWith(prefix + reason), qPrintable(failureLines(log).join('\n')));
        QTRY_VERIFY(showsError(rx, connecting ? "Connection-Error" : "Stream-Error"));
        QCOMPARE(rx.frameCount(), picturesBefore);

        // The camera behaves from now on: the next attempt, one pause
        // later, shows pictures again.
        server.setBasicAuth(kPath, QString(), QString());
        server.setStream(kPath, goodStream());
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= picturesBefore + 2, kRetryMs + 3000);
        const QList<HttpTestServer::Request> requests = server.requests();
        QCOMPARE(requests.size(), 2);
        const qint64 gap = requests[1].receivedMs - requests[0].receivedMs;
        QVERIFY2(gap >= kRetryMs - 50, qPrintable(QString::number(gap)));
        QCOMPARE(failureLines(log).size(), 1);
        QVERIFY(TestSupport::destroyTimed(input) < kStopBoundMs);
    }

    // Without a server the input keeps trying, every 2 s.
    void refusedConnectionRetries()
    {
        LogCapture log;
        FrameReceiver rx;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/v").arg(HttpTestServer::unusedLocalPort()));
        auto input = std::make_unique<VideoInputNetworkMjpeg>(url, QString(), QString());
        rx.attach(input.get());
        QElapsedTimer t;
        t.start();
        input->start();
        QTRY_VERIFY_WITH_TIMEOUT(failureLines(log).size() >= 2, kRetryMs + 3000);
        QVERIFY(t.elapsed() >= kRetryMs);
        for (const QString &line : failureLines(log))
            QVERIFY2(line.endsWith("MJPEG camera: Connection error (1)"), qPrintable(line));
        QVERIFY(showsError(rx, "Connection-Error"));
        QVERIFY(TestSupport::destroyTimed(input) < kStopBoundMs);
    }

    // A part that is not a JPEG picture is skipped; the stream goes on
    // on the same connection.
    void notAJpegIsSkipped()
    {
        HttpTestServer server;
        Part png;
        png.contentType = "image/png";
        png.body = TestSupport::encodeImage(TestSupport::twoColourImage(W, H, Qt::green, Qt::green), "PNG");
        Part text;
        text.body = "this is not a picture";
        Part cut = jpegPart();
        cut.body = cut.body.left(20); // a JPEG head, then nothing of the picture
        server.setStream(kPath, streamOf({ png, text, cut, jpegPart(), png, jpegPart() }));
        LogCapture log;
        FrameReceiver rx;
        VideoInputNetworkMjpeg input(server.url(kPath), QString(), QString());
        rx.attach(&input);
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 2, 5000);
        QVERIFY(FrameReceiver::holdsFor(200, [&] { return rx.frameCount() == 2; }));
        for (const ReceivedFrame &f : rx.frames())
            QVERIFY(TestSupport::colourNear(f.copy.pixelColor(W / 4, H / 2), kLeft, 24));
        // The stream ended after its last part; nothing before that failed.
        QTRY_COMPARE(failureLines(log).size(), 1);
        QVERIFY(failureLines(log).first().endsWith("MJPEG stream: Connection error (3)"));
        QCOMPARE(server.connectionCount(), 1);
    }

    // Credentials travel as Basic authentication: those given, or those of
    // the URL. Neither the password nor the URL that holds it reaches a log
    // line, even when the camera refuses them.
    void credentials_data()
    {
        QTest::addColumn<QString>("urlUserInfo");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right") << ""
                               << "admin"
                               << "Pa55-word" << true;
        QTest::newRow("in the URL") << "admin:Pa55-word@"
                                    << ""
                                    << "" << true;
        QTest::newRow("given ones win over the URL's") << "admin:n0pe-pass@"
                                                       << "admin"
                                                       << "Pa55-word" << true;
        QTest::newRow("wrong password") << ""
                                        << "admin"
                                        << "wr0ng-pass" << false;
        QTest::newRow("wrong in the URL") << "admin:wr0ng-pass@"
                                          << ""
                                          << "" << false;
    }
    void credentials()
    {
        QFETCH(QString, urlUserInfo);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        HttpTestServer server;
        server.setStream(kPath, goodStream());
        server.setBasicAuth(kPath, "admin", "Pa55-word");
        LogCapture log;
        FrameReceiver rx;
        const QUrl url("http://" + urlUserInfo + QStringLiteral("127.0.0.1:%1").arg(server.port()) + kPath);
        {
            VideoInputNetworkMjpeg input(url, user, password);
            rx.attach(&input);
            input.start();
            if (accepted) {
                QTRY_VERIFY_WITH_TIMEOUT(rx.frameCount() >= 1, 5000);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(failureLines(log).size() >= 1, 5000);
                QVERIFY(failureLines(log).first().endsWith("MJPEG camera: Authentication failed"));
                QTRY_VERIFY(showsError(rx, "Connection-Error"));
                QCOMPARE(rx.frameCount(), 0);
            }
        }
        QVERIFY(server.requests().first().header("Authorization").startsWith("Basic "));
        const QStringList secrets { "Pa55-word", "wr0ng-pass", "n0pe-pass", url.toString(),
            QString::fromLatin1(server.requests().first().header("Authorization").mid(6)) };
        for (const QString &line : log.lines())
            for (const QString &secret : secrets)
                QVERIFY2(!line.contains(secret), qPrintable(line));
    }

    // A sender of one byte every 100 ms is slow, not silent: no failure
    // while bytes trickle in, longer than one whole wait.
    void slowSenderIsNotATimeout()
    {
        HttpTestServer server;
        const QByteArray bytes = partHead(jpeg().size()) + jpeg() + "\r\n";
        HttpTestServer::Stream stream;
        stream.delayMs = 100;
        stream.source = [bytes](int i) {
            return i < bytes.size() ? std::optional<Part>(rawPart(bytes.mid(i, 1))) : std::nullopt;
        };
        server.setStream(kPath, stream);
        LogCapture log;
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputNetworkMjpeg>(server.url(kPath), QString(), QString());
        rx.attach(input.get());
        input->start();
        QVERIFY(server.waitForRequests(1, 3000));
        QVERIFY(FrameReceiver::holdsFor(VideoInputNetworkMjpegThread::WaitMs + 800,
            [&] { return failureLines(log).isEmpty() && server.connectionCount() == 1; }));
        QVERIFY(TestSupport::destroyTimed(input) < kStopBoundMs);
        QCOMPARE(rx.messageCount(), 0);
    }

    // Stopping never waits for the camera, whatever the camera is doing,
    // nor for the pause between attempts.
    void stopIsBounded_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("never answers") << "never";
        QTest::newRow("stalled mid-picture") << "stalled";
        QTest::newRow("streaming") << "streaming";
        QTest::newRow("pausing after a failure") << "pause";
    }
    void stopIsBounded()
    {
        QFETCH(QString, state);
        HttpTestServer server;
        const QByteArray picture = jpeg();
        if (state == "never")
            server.setNeverAnswer(kPath);
        else if (state == "stalled")
            server.setStream(kPath, streamOf({ rawPart(partHead(picture.size()) + picture.left(10), true) }));
        else if (state == "streaming")
            server.setStream(kPath, goodStream());
        else
            server.setResponse(kPath, 404, "no", "text/plain");
        LogCapture log;
        FrameReceiver rx;
        auto input = std::make_unique<VideoInputNetworkMjpeg>(server.url(kPath), QString(), QString());
        rx.attach(input.get());
        input->start();
        QVERIFY(server.waitForRequests(1, 3000));
        if (state == "streaming")
            QTRY_VERIFY(rx.frameCount() >= 1);
        if (state == "pause")
            QTRY_VERIFY(failureLines(log).size() == 1);
        const qint64 ms = TestSupport::destroyTimed(input);
        QVERIFY2(ms < kStopBoundMs, qPrintable(QString::number(ms)));
    }
};

TESSERINE_TEST_MAIN(TestNetworkMjpeg)
#include "tst_networkmjpeg.moc"
