// test-labels: gl slow
// Video streams from a server that misbehaves: one that trickles a byte a
// second, one that stops sending, one that answers with an error. Stopping
// must end every wait for the server, a stall must end with a message, and
// the layer must say what went wrong.
// Not run under ThreadSanitizer: the test server runs on Qt's network
// classes, which synchronise through Qt's own (uninstrumented) locks.
#include "tests/support/framereceiver.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/mediafixtures.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/video/videoinputvideo.h"
#include "videoinput/video/videoplayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <memory>
#include <thread>

namespace {

// How long stopping may take at most: far above the ~100 ms in which the
// stop is noticed, so only a wait that does not end fails.
constexpr qint64 StopBoundMs = 5000;
// The stall time the player tests use instead of the program's 10 s.
constexpr int TestStallMs = 600;

// What the server does on the stream's route.
enum class Serve {
    Trickle, // the answer's head, then one byte a second
    NeverAnswer, // reads the request, sends nothing at all
    HeadThenNothing, // the answer's head and a few bytes, then nothing
    BeginningThenTrickle, // the first part of a video, then one byte a second
    BeginningThenNothing, // the first part of a video, then nothing
};

} // namespace

Q_DECLARE_METATYPE(Serve)

class TestVideoStream : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_video; // ten seconds of MPEG-TS
    HttpTestServer m_server;

    // Routes `path` on the server as `serve` says; returns its URL.
    QString route(const QByteArray &path, Serve serve)
    {
        if (serve == Serve::NeverAnswer) {
            m_server.setNeverAnswer(path);
            return m_server.url(QString::fromLatin1(path)).toString();
        }
        const QByteArray video = m_video;
        // A third of the video: enough to open it and show pictures.
        const int beginning = video.size() / 3;
        HttpTestServer::Stream stream;
        stream.contentType = QByteArray("video/mp2t");
        stream.delayMs = 1000;
        stream.source = [serve, video, beginning](int index) -> std::optional<HttpTestServer::StreamPart> {
            HttpTestServer::StreamPart part;
            switch (serve) {
            case Serve::Trickle: part.raw = video.mid(index, 1); break;
            case Serve::HeadThenNothing:
                part.raw = video.left(188);
                part.holdAfter = true;
                break;
            case Serve::BeginningThenTrickle:
                part.raw = index == 0 ? video.left(beginning) : video.mid(beginning + index - 1, 1);
                break;
            case Serve::BeginningThenNothing:
                part.raw = video.left(beginning);
                part.holdAfter = true;
                break;
            case Serve::NeverAnswer: return std::nullopt;
            }
            return part;
        };
        m_server.setStream(path, stream);
        return m_server.url(QString::fromLatin1(path)).toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.isListening(), qPrintable(m_server.errorString()));
        const QString ts = m_dir.filePath("ten.ts");
        QVERIFY(
            TestSupport::ffmpeg(QStringList { "-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=10", "-g", "25" }
                + TestSupport::h264Args() + QStringList { "-f", "mpegts", ts }));
        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_video = file.readAll();
        QVERIFY(m_video.size() > 3 * 188);
    }

    // A layer whose server keeps it waiting is stopped and destroyed at
    // once, wherever the worker waits: opening the stream or reading it.
    void stopEndsTheWait_data()
    {
        QTest::addColumn<Serve>("serve");
        QTest::addColumn<bool>("showsPictures"); // the wait comes after some pictures
        QTest::newRow("a byte a second") << Serve::Trickle << false;
        QTest::newRow("never answers") << Serve::NeverAnswer << false;
        QTest::newRow("a byte a second after some pictures") << Serve::BeginningThenTrickle << true;
        QTest::newRow("nothing after some pictures") << Serve::BeginningThenNothing << true;
    }

    void stopEndsTheWait()
    {
        QFETCH(Serve, serve);
        QFETCH(bool, showsPictures);
        const QByteArray path = "/stop/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        const QString url = route(path, serve);

        FrameReceiver rec;
        auto video = std::make_unique<VideoInputVideo>(url, 0, 0);
        rec.attach(video.get());
        video->start();
        QTRY_VERIFY_WITH_TIMEOUT(m_server.requestCount(path) >= 1, 10000);
        if (showsPictures) {
            QTRY_VERIFY_WITH_TIMEOUT(rec.frameCount() >= 1, 15000);
            // Played up to the end of what arrived: the worker now waits
            // for the next byte.
            QElapsedTimer waiting;
            waiting.start();
            bool still = false;
            while (!still && waiting.elapsed() < 20000) {
                const int shown = rec.frameCount();
                still = FrameReceiver::holdsFor(500, [&] { return rec.frameCount() == shown; });
            }
            QVERIFY2(still, "the pictures must stop where the data ends");
        } else {
            // The worker is inside the opening, which cannot finish yet.
            QVERIFY(FrameReceiver::holdsFor(300, [&] { return rec.frameCount() == 0; }));
        }

        QElapsedTimer timer;
        timer.start();
        video->stop();
        video.reset();
        const qint64 took = timer.elapsed();
        QVERIFY2(took < StopBoundMs, qPrintable(QString("stopping took %1 ms").arg(took)));
    }

    // The decoder itself, opened where nothing else would end the wait: a
    // stop asked from another thread ends the opening, and it says so.
    void openingIsInterrupted_data()
    {
        QTest::addColumn<Serve>("serve");
        QTest::newRow("a byte a second") << Serve::Trickle;
        QTest::newRow("never answers") << Serve::NeverAnswer;
    }

    void openingIsInterrupted()
    {
        QFETCH(Serve, serve);
        const QByteArray path = "/probe/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        const QString url = route(path, serve);

        std::atomic<bool> stop { false };
        std::atomic<bool> done { false };
        QString error;
        bool open = true;
        // The stall time is long: only the stop may end this opening.
        std::thread opener([&] {
            VideoPlayer player(
                url, 0, 0, nullptr, [&] { return stop.load(); }, 60000);
            error = player.errorString();
            open = player.isOpen();
            done.store(true);
        });
        const bool requested = m_server.waitForRequests(1, 10000, path);
        const bool waited = requested && FrameReceiver::holdsFor(300, [&] { return !done.load(); });
        QElapsedTimer timer;
        timer.start();
        stop.store(true);
        while (!done.load() && timer.elapsed() < 60000)
            QThread::msleep(10); // the opener runs on its own thread; nothing here needs events
        const qint64 took = timer.elapsed();
        opener.join();
        QVERIFY(requested);
        QVERIFY2(waited, "the opening must wait for the server until it is stopped");
        QVERIFY2(took < StopBoundMs, qPrintable(QString("stopping took %1 ms").arg(took)));
        QVERIFY(!open);
        QCOMPARE(error, QStringLiteral("stopped"));
    }

    // A server that stops sending ends the wait after the stall time, with
    // "the stream stalled" (also after pictures were shown), and the log
    // says so once.
    void stallEndsTheWait_data()
    {
        QTest::addColumn<Serve>("serve");
        QTest::addColumn<bool>("opens");
        QTest::newRow("never answers") << Serve::NeverAnswer << false;
        QTest::newRow("the head, then nothing") << Serve::HeadThenNothing << false;
        QTest::newRow("some pictures, then nothing") << Serve::BeginningThenNothing << true;
    }

    void stallEndsTheWait()
    {
        QFETCH(Serve, serve);
        QFETCH(bool, opens);
        const QByteArray path = "/stall/" + QByteArray(QTest::currentDataTag()).toPercentEncoding();
        const QString url = route(path, serve);

        LogCapture log;
        VideoPlayer player(url, 0, 0, nullptr, {}, TestStallMs);
        QCOMPARE(player.isOpen(), opens);
        if (opens) {
            QCOMPARE(player.errorString(), QString());
            int pictures = 0;
            while (player.decodeNextFrame(false) && pictures < 1000)
                ++pictures;
            QVERIFY(pictures > 0);
            QVERIFY(pictures < 250); // fewer than the ten seconds the file holds
        }
        QCOMPARE(player.errorString(), QStringLiteral("the stream stalled"));
        QCOMPARE(log.count(QStringLiteral("the stream stalled")), 1);
    }

    // The layer shows why a stream cannot be played, in the same words as
    // the log.
    void layerSaysWhy_data()
    {
        QTest::addColumn<int>("status"); // 0: the stream stalls (the program's 10 s)
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << "HTTP 404 Not Found";
        QTest::newRow("403") << 403 << "HTTP 403 Forbidden";
        QTest::newRow("500") << 500 << "HTTP server error (5xx)";
        QTest::newRow("connection refused") << -1 << "connection refused";
        QTest::newRow("stalled") << 0 << "the stream stalled";
    }

    void layerSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        const QByteArray path = "/why/" + QByteArray::number(status) + ".ts";
        QString url = m_server.url(QString::fromLatin1(path)).toString();
        if (status > 0) {
            m_server.setResponse(path, status, "<html>no</html>", "text/html");
        } else if (status == 0) {
            url = route(path, Serve::HeadThenNothing);
        } else {
            QUrl refused(url);
            refused.setPort(HttpTestServer::unusedLocalPort());
            url = refused.toString();
        }

        LogCapture log;
        FrameReceiver rec;
        VideoInputVideo video(url, 0, 0);
        rec.attach(&video);
        video.start();
        // Tried again after a pause; each attempt says why once, in the
        // layer and on standard error.
        QTRY_VERIFY_WITH_TIMEOUT(rec.messageCount() >= 2, 30000);
        QCOMPARE(rec.lastMessage(), referenceMessage(message, true));
        QCOMPARE(rec.frameCount(), 0);
        QCOMPARE(log.count(QStringLiteral("tesserine.videoinput: ") + message), rec.messageCount());
        QVERIFY(video.isRemote());
    }
};

TESSERINE_TEST_MAIN(TestVideoStream)
#include "tst_videostream.moc"
