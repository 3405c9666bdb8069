// The reading of a network camera's multipart answer, fed whole, byte by
// byte and in hostile shapes; and the request sent to the camera.
#include "tests/support/testsupport.h"
#include "videoinput/network/mjpegstreamparser.h"
#include "videoinput/network/videoinputnetworkmjpegthread.h"

#include <QUrl>

namespace {

using Event = MjpegStreamParser::Event;

const QByteArray kHead = "HTTP/1.1 200 OK\r\n"
                         "Content-Type: multipart/x-mixed-replace;boundary=frame\r\n"
                         "\r\n";

QByteArray part(const QByteArray &body, const QByteArray &extraHeaders = QByteArray())
{
    return "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\n" + extraHeaders + "\r\n" + body + "\r\n";
}

// `body` in chunked transfer coding, cut into chunks of `size` bytes, the
// second chunk with an extension, then the last chunk when `last`.
QByteArray chunked(const QByteArray &body, int size, bool last = true)
{
    QByteArray out;
    for (int at = 0, i = 0; at < body.size(); at += size, ++i) {
        const QByteArray piece = body.mid(at, size);
        out += QByteArray::number(piece.size(), 16) + (i == 1 ? ";name=value" : "") + "\r\n" + piece + "\r\n";
    }
    return last ? out + "0\r\n\r\n" : out;
}

const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\n"
                                "Content-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
                                "Transfer-Encoding: chunked\r\n"
                                "\r\n";

// What the parser made of `input` fed in pieces of `step` bytes (0: whole):
// the pictures with their Pragma values, and the error it ended with.
struct Outcome {
    QList<QByteArray> pictures;
    QList<QByteArray> pragmas;
    QByteArray boundary;
    QString error; // empty: still waiting for data at the end
    bool failedWhileConnecting = false;
    QString stalled; // the text for a stall at the end
};

Outcome run(const QByteArray &input, int step)
{
    MjpegStreamParser parser;
    Outcome out;
    int fed = 0;
    for (;;) {
        const Event e = parser.next();
        if (e == Event::Picture) {
            out.pictures << QByteArray(parser.pictureData(), int(parser.pictureSize()));
            out.pragmas << parser.pragma();
        } else if (e == Event::StreamStarts) {
            out.boundary = parser.boundary();
        } else if (e == Event::Failed) {
            out.error = parser.error();
            out.failedWhileConnecting = parser.failedWhileConnecting();
            break;
        } else if (fed < input.size()) {
            const int n = step > 0 ? std::min(step, input.size() - fed) : input.size() - fed;
            parser.append(input.constData() + fed, n);
            fed += n;
        } else {
            out.stalled = parser.stalledError();
            break;
        }
    }
    return out;
}

} // namespace

class TestMjpegStreamParser : public QObject {
    Q_OBJECT
private slots:
    // Streams as cameras send them. Every row is also fed one byte at a
    // time: where the bytes are cut never changes the outcome.
    void streams_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QList<QByteArray>>("pictures");
        QTest::addColumn<QList<QByteArray>>("pragmas");
        QTest::addColumn<QByteArray>("boundary");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("connecting"); // the failure belongs to the connection phase
        QTest::addColumn<QString>("stalled"); // the text for a camera that goes silent at the end

        using L = QList<QByteArray>;
        const QString none;
        QTest::newRow("two parts") << kHead + part("AAAA") + part("BBBBBB") << L { "AAAA", "BBBBBB" }
                                   << L { "", "" } << QByteArray("frame") << none << false
                                   << "Connection error (3)";
        QTest::newRow("pragma travels with its part")
            << kHead + part("A", "Pragma: {\"orientation\":{\"x\":0}}\r\n") + part("B") << L { "A", "B" }
            << L { "{\"orientation\":{\"x\":0}}", "" } << QByteArray("frame") << none << false
            << "Connection error (3)";
        // The mended fault: no space after the colon keeps the whole value.
        QTest::newRow("no space after the colon")
            << kHead + "--frame\r\nContent-Length:5\r\nPragma:{\"a\":1}\r\n\r\nHELLO\r\n"
            << L { "HELLO" } << L { "{\"a\":1}" } << QByteArray("frame") << none << false
            << "Connection error (3)";
        QTest::newRow("white space around the value")
            << kHead + "--frame\r\nContent-Length: \t 3  \r\n\r\nabc\r\n"
            << L { "abc" } << L { "" } << QByteArray("frame") << none << false << "Connection error (3)";
        // The tool ffmpeg writes header names in its own case.
        QTest::newRow("header names in any case")
            << QByteArray("HTTP/1.0 200 OK\r\ncontent-TYPE: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n"
                          "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 2\r\n\r\nxy\r\n")
            << L { "xy" } << L { "" } << QByteArray("ffmpeg") << none << false << "Connection error (3)";
        // The ffmpeg tool's server answers in chunks.
        const QByteArray ffmpegParts
            = "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 4\r\n\r\nabcd\r\n"
              "--ffmpeg\r\nContent-type: image/jpeg\r\nContent-length: 2\r\n\r\nef\r\n";
        QTest::newRow("chunked, small chunks")
            << kChunkedHead + chunked(ffmpegParts, 5) << L { "abcd", "ef" } << L { "", "" }
            << QByteArray("ffmpeg") << none << false << "Connection error (3)";
        QTest::newRow("chunked, one chunk per part")
            << kChunkedHead + chunked(ffmpegParts.left(63), 63, false)
                + chunked(ffmpegParts.mid(63), 100, false)
            << L { "abcd", "ef" } << L { "", "" } << QByteArray("ffmpeg") << none << false
            << "Connection error (3)";
        QTest::newRow("chunk size not a number")
            << kChunkedHead + "zz\r\n--ffmpeg\r\n"
            << L {} << L {} << QByteArray("ffmpeg") << "chunk size not valid" << false << QString();
        QTest::newRow("chunk size line without end")
            << kChunkedHead + QByteArray(2000, '1') << L {} << L {} << QByteArray("ffmpeg")
            << "chunk size not valid" << false << QString();
        QTest::newRow("later header replaces earlier")
            << kHead + "--frame\r\nContent-Length: 99\r\nContent-Length: 1\r\n\r\nz\r\n"
            << L { "z" } << L { "" } << QByteArray("frame") << none << false << "Connection error (3)";
        QTest::newRow("quoted boundary with a parameter after it")
            << QByteArray(
                   "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"b1\"; x=y\r\n\r\n"
                   "--b1\r\nContent-Length: 1\r\n\r\nq\r\n")
            << L { "q" } << L { "" } << QByteArray("b1") << none << false << "Connection error (3)";
        // Only the end of the line is compared.
        QTest::newRow("boundary without hyphens")
            << kHead + "frame\r\nContent-Length: 1\r\n\r\nq\r\n"
            << L { "q" } << L { "" } << QByteArray("frame") << none << false << "Connection error (3)";
        QTest::newRow("picture bytes hold line ends")
            << kHead + part("\r\n--frame\r\n\r\n") << L { "\r\n--frame\r\n\r\n" } << L { "" }
            << QByteArray("frame") << none << false << "Connection error (3)";

        // Where a silent camera leaves the stream decides the text.
        QTest::newRow("silent before answering")
            << QByteArray() << L {} << L {} << QByteArray() << none << false << "Connection error (2)";
        QTest::newRow("silent inside the answer head")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Ty") << L {} << L {} << QByteArray() << none << false
            << "readHttpBlock timeout";
        QTest::newRow("silent inside a part head")
            << kHead + "--frame\r\nContent-Len" << L {} << L {} << QByteArray("frame") << none << false
            << "readHttpBlock timeout";
        QTest::newRow("cut mid-picture")
            << kHead + part("ABCDEFGH").left(60) << L {} << L {} << QByteArray("frame") << none << false
            << "Read-error (waitForReadyRead)";
        QTest::newRow("silent after the picture")
            << kHead + "--frame\r\nContent-Length: 2\r\n\r\nxy" << L { "xy" } << L { "" }
            << QByteArray("frame") << none << false << "last-line timeout";

        // Failures of the connection phase.
        QTest::newRow("authentication asked")
            << QByteArray("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                          "Content-Type: text/html\r\n\r\n<html>")
            << L {} << L {} << QByteArray() << "Authentication failed" << true << QString();
        QTest::newRow("no content type") << QByteArray("HTTP/1.1 200 OK\r\nServer: x\r\n\r\n") << L {} << L {}
                                         << QByteArray() << "No Content-Type in header" << true << QString();
        QTest::newRow("no boundary") << QByteArray(
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n")
                                     << L {} << L {} << QByteArray() << "boundary not found" << true
                                     << QString();
        QTest::newRow("empty boundary")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=\r\n\r\n")
            << L {} << L {} << QByteArray() << "boundary not found" << true << QString();

        // Failures of the stream phase; pictures before them still count.
        QTest::newRow("garbage before the boundary")
            << kHead + part("A") + "\x01garbage\xff\r\n" + part("B") << L { "A" } << L { "" }
            << QByteArray("frame") << "boundary not received (.garbage.)" << false << QString();
        QTest::newRow("no content length")
            << kHead + "--frame\r\nContent-Type: image/jpeg\r\n\r\nAB\r\n"
            << L {} << L {} << QByteArray("frame") << "Content-Length not found" << false << QString();
        QTest::newRow("content length 0")
            << kHead + "--frame\r\nContent-Length: 0\r\n\r\n\r\n"
            << L {} << L {} << QByteArray("frame") << "Content-Length not valid (0)" << false << QString();
        QTest::newRow("content length not a number")
            << kHead + "--frame\r\nContent-Length: ten\r\n\r\n"
            << L {} << L {} << QByteArray("frame") << "Content-Length not valid (0)" << false << QString();
        QTest::newRow("content length negative")
            << kHead + "--frame\r\nContent-Length: -5\r\n\r\n"
            << L {} << L {} << QByteArray("frame") << "Content-Length not valid (-5)" << false << QString();
        QTest::newRow("content length 16 MiB + 1")
            << kHead + "--frame\r\nContent-Length: 16777217\r\n\r\n"
            << L {} << L {} << QByteArray("frame") << "Content-Length not valid (16777217)" << false
            << QString();
    }
    void streams()
    {
        QFETCH(QByteArray, input);
        QFETCH(QList<QByteArray>, pictures);
        QFETCH(QList<QByteArray>, pragmas);
        QFETCH(QByteArray, boundary);
        QFETCH(QString, error);
        QFETCH(bool, connecting);
        QFETCH(QString, stalled);
        for (const int step : { 0, 1, 7 }) {
            const Outcome out = run(input, step);
            QCOMPARE(out.pictures, pictures);
            QCOMPARE(out.pragmas, pragmas);
            QCOMPARE(out.boundary, boundary);
            QCOMPARE(out.error, error);
            if (!error.isEmpty())
                QCOMPARE(out.failedWhileConnecting, connecting);
            QCOMPARE(out.stalled, stalled);
        }
    }

    // A picture of exactly 16 MiB is taken; the limit is inclusive.
    void largestPicture()
    {
        const QByteArray body(int(MjpegStreamParser::MaxPictureBytes), 'j');
        const Outcome out = run(kHead + part(body), 1 << 20);
        QCOMPARE(out.error, QString());
        QCOMPARE(out.pictures.size(), 1);
        QCOMPARE(out.pictures[0].size(), body.size());
    }

    // Whatever the peer sends, the parser holds a bounded amount: endless
    // bytes without a line end, endless header lines, a part that claims
    // more than the limit, each fed in large pieces while the parser asks
    // for more.
    void memoryBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("filler"); // repeated without end
        QTest::addColumn<QString>("error");
        QTest::newRow("no line end in the answer head")
            << QByteArray("HTTP/1.1 200 OK\r\nX: ") << QByteArray("a") << "header line too long";
        QTest::newRow("endless answer head")
            << QByteArray() << QByteArray("X-Pad: 1\r\n") << "header block too long";
        QTest::newRow("garbage instead of a boundary")
            << kHead << QByteArray("\x7f\x00garbage", 9)
            << "boundary not received (..garbage..garbage..garbage..garbage..ga...)";
        QTest::newRow("endless part head") << kHead + "--frame\r\n"
                                           << QByteArray("Pragma: 1\r\n") << "header block too long";
        QTest::newRow("picture without its line end") << kHead + "--frame\r\nContent-Length: 1\r\n\r\n"
                                                      << QByteArray("x") << "part end not found";
    }
    void memoryBounded()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, filler);
        QFETCH(QString, error);
        MjpegStreamParser parser;
        parser.append(head);
        QByteArray piece;
        while (piece.size() < 64 * 1024)
            piece += filler;
        qint64 fed = 0;
        for (Event e = parser.next(); e != Event::Failed && fed < 64 * 1024 * 1024; e = parser.next()) {
            QVERIFY(e != Event::Picture || filler == "x");
            if (e != Event::NeedData)
                continue;
            parser.append(piece);
            fed += piece.size();
            QVERIFY2(
                parser.bufferCapacity() < 256 * 1024, qPrintable(QString::number(parser.bufferCapacity())));
        }
        QCOMPARE(parser.phase(), MjpegStreamParser::Phase::Failed);
        QCOMPARE(parser.error(), error);
    }

    // The request names the path only, the host with a port that is not
    // 80, and sends Basic credentials only when there are any.
    void request_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("path and query")
            << "http://cam.local/video.mjpg?res=720"
            << ""
            << "" << QByteArray("GET /video.mjpg HTTP/1.1\r\nHost: cam.local\r\n\r\n");
        QTest::newRow("empty path, other port")
            << "http://10.0.0.5:8080"
            << ""
            << "" << QByteArray("GET / HTTP/1.1\r\nHost: 10.0.0.5:8080\r\n\r\n");
        QTest::newRow("credentials") << "http://cam/s"
                                     << "admin"
                                     << "s3cret:x"
                                     << QByteArray("GET /s HTTP/1.1\r\nHost: cam\r\n"
                                                   "Authorization: Basic YWRtaW46czNjcmV0Ong=\r\n\r\n");
        QTest::newRow("password only") << "http://cam/s"
                                       << ""
                                       << "pw"
                                       << QByteArray("GET /s HTTP/1.1\r\nHost: cam\r\n"
                                                     "Authorization: Basic OnB3\r\n\r\n");
        QTest::newRow("Latin-1 credentials") << "http://cam/s" << QString::fromUtf8("j\xc3\xbcrg") << "p"
                                             << QByteArray("GET /s HTTP/1.1\r\nHost: cam\r\n"
                                                           "Authorization: Basic avxyZzpw\r\n\r\n");
        QTest::newRow("space in the path stays encoded")
            << "http://cam/my%20stream"
            << ""
            << "" << QByteArray("GET /my%20stream HTTP/1.1\r\nHost: cam\r\n\r\n");
        QTest::newRow("IPv6 host") << "http://[::1]:81/v"
                                   << ""
                                   << "" << QByteArray("GET /v HTTP/1.1\r\nHost: [::1]:81\r\n\r\n");
    }
    void request()
    {
        QFETCH(QString, url);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, expected);
        QCOMPARE(VideoInputNetworkMjpegThread::request(QUrl(url), user, password), expected);
    }
};

TESSERINE_TEST_MAIN_CORE(TestMjpegStreamParser)
#include "tst_mjpegstreamparser.moc"
