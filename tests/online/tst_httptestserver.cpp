// test-labels: threads
// The HTTP test server that the network tests stand on, checked with raw
// sockets and with FFmpeg as a real client.
#include "tests/support/httptestserver.h"
#include "tests/support/testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// Result of one raw exchange. Status stays 0 and headers stay empty when no blank line ending the
// header block arrived, and complete tells a server close apart from a read that timed out.
struct Answer {
    bool complete = false; // the server closed the connection
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // Searches case-insensitively and returns the value of the first match, or an empty array when
    // the name is absent. The fileRanges rows with no Content-Range rely on an absent header
    // comparing equal to an empty expected value.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return QByteArray();
    }
    // Needed alongside header(), because header() cannot tell an absent header from one whose
    // value is empty.
    bool hasHeader(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// Sends `request` verbatim and reads until the server closes the connection
// or `waitMs` pass without data. Blocking: the server has its own thread.
Answer exchange(quint16 port, const QByteArray &request, int waitMs = 5000)
{
    // Returned untouched when the connection fails within 5 s, so a caller then sees status 0 and
    // complete false.
    Answer a;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return a;
    socket.write(request);
    QByteArray raw;
    // Reads whatever is already buffered first and waits only when nothing is buffered. The loop
    // ends when waitForReadyRead returns false, either after waitMs of silence or because the
    // socket disconnected.
    while (true) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(waitMs))
            break;
        raw += socket.readAll();
    }
    // Picks up bytes that arrived together with the disconnect.
    raw += socket.readAll();
    // Unconnected after the loop means the server closed. A socket still open after waitMs of
    // silence gives false, which streamHeldOpen expects.
    a.complete = socket.state() == QAbstractSocket::UnconnectedState;
    // The first blank line ends the headers, and everything after it is body, including every part
    // of a multipart stream.
    const int end = raw.indexOf("\r\n\r\n");
    if (end < 0)
        return a;
    // Lines split on '\n' keep their trailing '\r'. The trimmed() calls on the status line and on
    // header values remove it.
    const QList<QByteArray> lines = raw.left(end).split('\n');
    // For "HTTP/1.1 206 Partial Content" the code is word 1. A status line of fewer than two words
    // leaves status at 0.
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    a.status = statusLine.size() >= 2 ? statusLine.at(1).toInt() : 0;
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        a.headers.append({ lines.at(i).left(colon), lines.at(i).mid(colon + 1).trimmed() });
    }
    // Adding 4 skips the "\r\n\r\n" separator itself.
    a.body = raw.mid(end + 4);
    return a;
}

QByteArray get(
    const QByteArray &path, const QByteArray &extraHeaders = QByteArray(), const QByteArray &method = "GET")
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders + "\r\n";
}

// Encodes a flat 64x48 picture in memory. ffmpegReadsTheStream expects ffprobe to report exactly
// this size.
QByteArray jpeg(QColor colour)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

} // namespace

// One server serves the whole run. Routes registered by earlier tests stay in place, and only the
// request log is cleared between tests.
class TestHttpTestServer : public QObject {
    Q_OBJECT

private:
    // initTestCase only checks isListening and never starts the server, so it must already be
    // listening once the object is built.
    HttpTestServer m_server;
    // Holds hundred.bin and clip.mp4 for the whole run.
    QTemporaryDir m_dir;
    QByteArray m_fileBytes;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
        QVERIFY(m_dir.isValid());
        // The pattern cycles 'a' to 'z', so each offset has a known byte: offset 95 holds 'a' + 95
        // % 26, which is 'a' + 17.
        for (int i = 0; i < 100; ++i)
            m_fileBytes += char('a' + i % 26);
        QFile file(m_dir.filePath("hundred.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(m_fileBytes);
        file.close();
        // Maps the route to the file on disk, served with the given Content-Type.
        m_server.setFile("/hundred.bin", file.fileName(), "application/x-test");
    }

    // Runs before every test function and every data row, so requests() and requestCount() only
    // see the current row.
    void init() { m_server.clearRequests(); }

    void fileRanges_data()
    {
        QTest::addColumn<QByteArray>("range"); // empty: no Range header
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        // The expected body is m_fileBytes.mid(first, length).
        QTest::addColumn<int>("first"); // expected body: bytes first .. first + length - 1
        QTest::addColumn<int>("length");

        QTest::newRow("whole file") << QByteArray() << 200 << QByteArray() << 0 << 100;
        QTest::newRow("first ten") << QByteArray("bytes=0-9") << 206 << QByteArray("bytes 0-9/100") << 0
                                   << 10;
        QTest::newRow("open end") << QByteArray("bytes=90-") << 206 << QByteArray("bytes 90-99/100") << 90
                                  << 10;
        // On 100 bytes, bytes=-5 starts at 100 - 5 = 95 and ends at 99, giving "bytes 95-99/100"
        // and 5 bytes.
        QTest::newRow("suffix") << QByteArray("bytes=-5") << 206 << QByteArray("bytes 95-99/100") << 95 << 5;
        QTest::newRow("suffix longer than the file")
            << QByteArray("bytes=-500") << 206 << QByteArray("bytes 0-99/100") << 0 << 100;
        // The end is clipped to the last byte, 99, leaving 2 bytes.
        QTest::newRow("end past the file")
            << QByteArray("bytes=98-400") << 206 << QByteArray("bytes 98-99/100") << 98 << 2;
        QTest::newRow("last byte") << QByteArray("bytes=99-99") << 206 << QByteArray("bytes 99-99/100") << 99
                                   << 1;
        // For 416 rows the expected Content-Length is "0" and the body is empty.
        QTest::newRow("start past the file")
            << QByteArray("bytes=100-") << 416 << QByteArray("bytes */100") << 0 << 0;
        QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */100") << 0 << 0;
        // Ignored ranges expect the plain 200 answer with no Content-Range.
        QTest::newRow("backwards, ignored") << QByteArray("bytes=9-2") << 200 << QByteArray() << 0 << 100;
        QTest::newRow("several, ignored") << QByteArray("bytes=0-1,5-6") << 200 << QByteArray() << 0 << 100;
        QTest::newRow("other unit, ignored") << QByteArray("items=0-1") << 200 << QByteArray() << 0 << 100;
    }

    void fileRanges()
    {
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(int, first);
        QFETCH(int, length);

        // Each row runs twice. HEAD must give the same status and headers as GET, including
        // Content-Length, but no body.
        for (const QByteArray &method : { QByteArray("GET"), QByteArray("HEAD") }) {
            const QByteArray extra = range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n";
            const Answer a = exchange(m_server.port(), get("/hundred.bin", extra, method));
            // Requires the server to close the connection after answering, rather than exchange
            // giving up after 5 s of silence.
            QVERIFY(a.complete);
            QCOMPARE(a.status, status);
            QCOMPARE(a.header("Content-Range"), contentRange);
            QCOMPARE(a.header("Accept-Ranges"), QByteArray("bytes"));
            QCOMPARE(a.header("Content-Length"), QByteArray::number(length));
            QCOMPARE(a.body, method == "HEAD" ? QByteArray() : m_fileBytes.mid(first, length));
            if (status != 416)
                QCOMPARE(a.header("Content-Type"), QByteArray("application/x-test"));
        }
    }

    // FFmpeg reads an MP4 whose index sits at the end by jumping there with
    // a Range request; the duration only comes out when that works.
    void ffmpegSeeksOverHttp()
    {
        // Builds a 2-second clip from ffmpeg's synthetic test source. The helper returns false on
        // failure.
        const QString clip = m_dir.filePath("clip.mp4");
        QVERIFY(TestSupport::ffmpeg({ "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-c:v",
            "mpeg4", "-q:v", "2", clip }));
        m_server.setFile("/media/clip.mp4", clip, "video/mp4");
        QByteArray out;
        QVERIFY(TestSupport::runTool("ffprobe",
            { "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                m_server.url("/media/clip.mp4").toString() },
            60000, &out));
        // Requires the duration to be within 0.2 s of 2.0, and prints ffprobe's output on failure.
        QVERIFY2(qAbs(out.trimmed().toDouble() - 2.0) < 0.2, out.constData());
        bool jumped = false;
        for (const HttpTestServer::Request &r : m_server.requests()) {
            const QByteArray range = r.header("Range");
            // Only a range starting past byte 0 counts as a jump, since "bytes=0-" reads from the
            // beginning.
            jumped = jumped || (range.startsWith("bytes=") && !range.startsWith("bytes=0-"));
        }
        // Logs every path and Range that ffprobe sent before the check fails, to show what it
        // asked for.
        if (!jumped) {
            for (const HttpTestServer::Request &r : m_server.requests())
                qWarning("%s %s", r.path.constData(), r.header("Range").constData());
        }
        QVERIFY2(jumped, "ffprobe never asked for a later range");
    }

    void stream()
    {
        // Builds three parts: one with an extra header, one with its contentType cleared, and one
        // made only of raw bytes.
        HttpTestServer::StreamPart a;
        a.body = "first";
        a.headers = { { "Pragma", "{\"orientation\":[1,0,0,0]}" } };
        HttpTestServer::StreamPart b;
        b.body = "second";
        b.contentType = QByteArray();
        HttpTestServer::StreamPart broken;
        broken.raw = "--wrong\r\n";
        HttpTestServer::Stream s;
        s.source = HttpTestServer::partsSource({ a, b, broken }, false);
        s.delayMs = 20;
        s.boundary = "xyz";
        s.headers = { { "Cache-Control", "no-cache" } };
        m_server.setStream("/cam", s);

        const Answer answer = exchange(m_server.port(), get("/cam"));
        QVERIFY(answer.complete);
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.header("Content-Type"), QByteArray("multipart/x-mixed-replace;boundary=xyz"));
        QCOMPARE(answer.header("Cache-Control"), QByteArray("no-cache"));
        QVERIFY(!answer.hasHeader("Content-Length"));
        // Part a gets image/jpeg, its Content-Length and its own header. Part b, with contentType
        // empty, loses the Content-Type line. Raw bytes go out as they are, with no boundary. The
        // stream as a whole carries no Content-Length. With false passed to partsSource, the
        // answer ends after the last part, which complete confirms.
        QCOMPARE(answer.body,
            QByteArray("--xyz\r\nContent-Type: image/jpeg\r\nContent-Length: 5\r\n"
                       "Pragma: {\"orientation\":[1,0,0,0]}\r\n\r\nfirst\r\n"
                       "--xyz\r\nContent-Length: 6\r\n\r\nsecond\r\n"
                       "--wrong\r\n"));

        // Clears contentType on the Stream itself and reuses the same source, so the response has
        // no Content-Type header.
        s.contentType = QByteArray();
        m_server.setStream("/cam-untyped", s);
        const Answer untyped = exchange(m_server.port(), get("/cam-untyped"));
        QCOMPARE(untyped.status, 200);
        QVERIFY(!untyped.hasHeader("Content-Type"));
    }

    void streamHeldOpen()
    {
        HttpTestServer::StreamPart part;
        part.body = "only";
        // Keeps the connection open after this part. With a 500 ms wait, exchange returns on
        // silence with complete false.
        part.holdAfter = true;
        HttpTestServer::Stream s;
        s.source = HttpTestServer::partsSource({ part }, true);
        m_server.setStream("/held", s);

        const Answer a = exchange(m_server.port(), get("/held"), 500);
        QVERIFY(!a.complete);
        QVERIFY(a.body.endsWith("\r\n\r\nonly\r\n"));
        // The boundary appears once, so only one part went out even though the source loops.
        QCOMPARE(a.body.count("--tsrframe"), 1);
    }

    // FFmpeg's own multipart demuxer decodes the pictures of a looping stream.
    void ffmpegReadsTheStream()
    {
        HttpTestServer::StreamPart red;
        red.body = jpeg(Qt::red);
        HttpTestServer::StreamPart blue;
        blue.body = jpeg(Qt::blue);
        HttpTestServer::Stream s;
        // The pictures alternate without end. The -read_intervals "%+#4" argument bounds how much
        // ffprobe reads, which lets the tool exit.
        s.source = HttpTestServer::partsSource({ red, blue }, true);
        s.delayMs = 10;
        m_server.setStream("/mjpeg", s);
        QByteArray out;
        QVERIFY(TestSupport::runTool("ffprobe",
            { "-v", "error", "-f", "mpjpeg", "-read_intervals", "%+#4", "-count_frames", "-show_entries",
                "stream=codec_name,width,height", "-of", "csv=p=0", m_server.url("/mjpeg").toString() },
            60000, &out));
        // Codec, width and height match the 64x48 JPEGs.
        QCOMPARE(out.trimmed(), QByteArray("mjpeg,64,48"));
    }

    void basicAuth_data()
    {
        QTest::addColumn<QByteArray>("authorization"); // empty: header left out
        QTest::addColumn<int>("status");
        QTest::newRow("none") << QByteArray() << 401;
        // The credentials are Base64 of user:password, as Basic authentication requires.
        QTest::newRow("wrong password") << "Basic " + QByteArray("cam:nope").toBase64() << 401;
        QTest::newRow("right") << "Basic " + QByteArray("cam:s3cret").toBase64() << 200;
    }

    void basicAuth()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        // The route and its credentials are set again on every row, with the same values.
        m_server.setResponse("/private", 200, "inside");
        m_server.setBasicAuth("/private", "cam", "s3cret");
        const QByteArray extra
            = authorization.isEmpty() ? QByteArray() : "Authorization: " + authorization + "\r\n";
        const Answer a = exchange(m_server.port(), get("/private", extra));
        QCOMPARE(a.status, status);
        // WWW-Authenticate must appear exactly on 401, and the body "inside" only when access is
        // granted.
        QCOMPARE(a.hasHeader("WWW-Authenticate"), status == 401);
        QCOMPARE(a.body == "inside", status == 200);
    }

    void requestLog_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("body");

        // The path stays percent-encoded as sent, and the query is split off after '?'.
        QTest::newRow("GET with query")
            << QByteArray("GET /echo%20x?a=1&b=%C3%A4 HTTP/1.1\r\nHost: h\r\nX-Test: yes\r\n\r\n") << 200
            << QByteArray("GET") << QByteArray("/echo%20x") << QByteArray("a=1&b=%C3%A4") << QByteArray();
        QTest::newRow("POST with body")
            << QByteArray("POST /echo%20x HTTP/1.1\r\nX-Test: yes\r\nContent-Length: 7\r\n\r\n{\"a\":1}")
            << 200 << QByteArray("POST") << QByteArray("/echo%20x") << QByteArray()
            << QByteArray("{\"a\":1}");
        // In the absolute form, the scheme and host are dropped while the path and query come out
        // the same.
        QTest::newRow("absolute target")
            << QByteArray("GET http://127.0.0.1/echo%20x?q HTTP/1.1\r\nX-Test: yes\r\n\r\n") << 200
            << QByteArray("GET") << QByteArray("/echo%20x") << QByteArray("q") << QByteArray();
        // An unrouted path gets 404 but is still logged.
        QTest::newRow("no route") << QByteArray("GET /nothing HTTP/1.1\r\nX-Test: yes\r\n\r\n") << 404
                                  << QByteArray("GET") << QByteArray("/nothing") << QByteArray()
                                  << QByteArray();
    }

    void requestLog()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, body);

        // Echoes the method and body, so the answer shows what the server parsed.
        m_server.setHandler("/echo%20x", [](const HttpTestServer::Request &r) {
            HttpTestServer::Response answer;
            answer.body = r.method + ' ' + r.body;
            return answer;
        });
        const Answer a = exchange(m_server.port(), request);
        QCOMPARE(a.status, status);
        // Every answer, 404 included, carries Connection: close.
        QCOMPARE(a.header("Connection"), QByteArray("close"));
        if (status == 200)
            QCOMPARE(a.body, method + ' ' + body);
        const QList<HttpTestServer::Request> log = m_server.requests();
        // One exchange sends one request, so the log holds exactly one entry.
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().method, method);
        QCOMPARE(log.first().path, path);
        QCOMPARE(log.first().query, query);
        QCOMPARE(log.first().body, body);
        QCOMPARE(log.first().header("x-test"), QByteArray("yes"));
        QVERIFY(log.first().connection >= 1);
    }

    void malformedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400;
        QTest::newRow("header without colon") << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << 400;
        QTest::newRow("bad length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: x\r\n\r\n") << 400;
        // A chunked body gets 501 rather than 400.
        QTest::newRow("chunked body")
            << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n") << 501;
    }

    void malformedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const Answer a = exchange(m_server.port(), request);
        QVERIFY(a.complete);
        QCOMPARE(a.status, status);
        // Requests rejected while parsing never enter the log.
        QCOMPARE(m_server.requestCount(), 0);
    }

    // The waits that worker-thread tests use: blocking, bounded, and
    // satisfied by requests that arrive while waiting.
    void waitForRequests()
    {
        // The route takes a request without answering, so the raw socket below stays open.
        m_server.setNeverAnswer("/slow");
        // With no request sent yet, a 50 ms wait returns false.
        QVERIFY(!m_server.waitForRequests(1, 50, "/slow"));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(get("/slow"));
        QVERIFY(socket.waitForBytesWritten(5000));
        // The request arrives from this thread's socket while the call blocks. The server's own
        // thread logs it, which ends the wait.
        QVERIFY(m_server.waitForRequests(1, 5000, "/slow"));
        // Only one request exists, so waiting for two across all paths times out.
        QVERIFY(!m_server.waitForRequests(2, 50));
        QCOMPARE(m_server.requestCount("/slow"), 1);
    }
};

TESSERINE_TEST_MAIN_CORE(TestHttpTestServer)
#include "tst_httptestserver.moc"
