// test-labels: threads
#include "app/handoffclient.h"
#include "app/handoffmessage.h"
#include "app/handoffserver.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(HandoffMessage::Status)

namespace {

// Sends on a thread of its own, as a second launch would from its process,
// so the server keeps its event loop here.
class SendingThread {
public:
    SendingThread(const QString &path, const QString &text, int budgetMs)
        : m_thread(QThread::create(
            [this, path, text, budgetMs] { m_result = HandoffClient::send(path, text, budgetMs) ? 1 : 0; }))
    {
        m_thread->start();
    }
    ~SendingThread() { m_thread->wait(); }
    bool finished() const { return m_thread->isFinished(); }
    int result() const { return m_result; } // -1 while running

private:
    std::atomic<int> m_result { -1 };
    std::unique_ptr<QThread> m_thread;
};

int openConnections(const HandoffServer &server)
{
    return server.findChildren<QLocalSocket *>().size();
}

// What the server's connections have received but not yet handed on: bytes
// in the connection's buffer, and bytes still waiting in the kernel.
struct Unread {
    qint64 buffered = 0;
    int inKernel = 0;
};

QList<Unread> unread(const HandoffServer &server)
{
    QList<Unread> result;
    for (const QLocalSocket *socket : server.findChildren<QLocalSocket *>()) {
        Unread u;
        u.buffered = socket->bytesAvailable();
        const qintptr fd = socket->socketDescriptor();
        if (fd >= 0 && ::ioctl(int(fd), FIONREAD, &u.inKernel) != 0)
            u.inKernel = -1;
        result << u;
    }
    return result;
}

// The server has read everything its clients sent so far.
bool caughtUp(const HandoffServer &server)
{
    for (const Unread &u : unread(server)) {
        if (u.buffered != 0 || u.inKernel != 0)
            return false;
    }
    return true;
}

} // namespace

class TestHandoff : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void encodedForm();
    void decode_data();
    void decode();
    void receive_data();
    void receive();
    void silentClientDoesNotHoldOthersUp();
    void silentClientIsDropped();
    void heldUntilServed();
    void clientRoundTrip_data();
    void clientRoundTrip();
    void clientWaitsForLateServer();
    void clientGivesUpSilently_data();
    void clientGivesUpSilently();
    void socketIsPrivateAndReplacesLeftover();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HandoffServer> m_server;
    QStringList m_received;
    QString socketPath() const { return m_dir->filePath("handoff.socket"); }
    bool listenAndServe()
    {
        if (!m_server->listen(socketPath()))
            return false;
        m_server->serve();
        return true;
    }
};

void TestHandoff::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_server = std::make_unique<HandoffServer>();
    m_received.clear();
    connect(
        m_server.get(), &HandoffServer::openRequested, this, [this](const QString &t) { m_received << t; });
}

void TestHandoff::cleanup()
{
    m_server.reset();
    m_dir.reset();
}

void TestHandoff::encodedForm()
{
    // What the running instance of any version expects on the wire.
    QCOMPARE(HandoffMessage::encode("/media/a b.mp4"),
        QByteArray("{\n    \"tsropenurl\": \"/media/a b.mp4\"\n}\n"));
}

void TestHandoff::decode_data()
{
    using S = HandoffMessage::Status;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<S>("status");
    QTest::addColumn<QString>("text");
    const QString tricky = QString::fromUtf8("C:\\\"quoted\" jörg\n日本");
    QTest::newRow("indented") << HandoffMessage::encode("tsrid:/abc123") << S::Open << "tsrid:/abc123";
    QTest::newRow("compact") << QByteArray(R"({"tsropenurl":"x"})") << S::Open << "x";
    QTest::newRow("escapes and unicode") << HandoffMessage::encode(tricky) << S::Open << tricky;
    QTest::newRow("empty text") << QByteArray(R"({"tsropenurl":""})") << S::Open << "";
    QTest::newRow("extra members") << QByteArray(R"({"v":2,"tsropenurl":"x"})") << S::Open << "x";
    QTest::newRow("nothing yet") << QByteArray() << S::Incomplete << "";
    QTest::newRow("half") << HandoffMessage::encode("abc").left(20) << S::Incomplete << "";
    QTest::newRow("not json") << QByteArray("open /etc/passwd") << S::Incomplete << "";
    QTest::newRow("garbage after") << QByteArray(R"({"tsropenurl":"x"} rm)") << S::Incomplete << "";
    QTest::newRow("other member") << QByteArray(R"({"open":"x"})") << S::Ignored << "";
    QTest::newRow("number") << QByteArray(R"({"tsropenurl":5})") << S::Ignored << "";
    QTest::newRow("null") << QByteArray(R"({"tsropenurl":null})") << S::Ignored << "";
    QTest::newRow("nested") << QByteArray(R"({"tsropenurl":{"a":"x"}})") << S::Ignored << "";
    QTest::newRow("array") << QByteArray(R"(["tsropenurl","x"])") << S::Ignored << "";
    QTest::newRow("empty object") << QByteArray("{}") << S::Ignored << "";
}

void TestHandoff::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(HandoffMessage::Status, status);
    QFETCH(QString, text);
    const HandoffMessage::Decoded decoded = HandoffMessage::decode(bytes);
    QCOMPARE(decoded.status, status);
    QCOMPARE(decoded.text, text);
}

void TestHandoff::receive_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<QStringList>("expected");
    const QByteArray message = HandoffMessage::encode("/media/clip.mp4");
    const QStringList clip { "/media/clip.mp4" };
    QTest::newRow("whole message") << QList<QByteArray> { message } << true << clip;
    QTest::newRow("in pieces") << QList<QByteArray> { message.left(3), message.mid(3, 10), message.mid(13) }
                               << true << clip;
    QTest::newRow("complete, client stays") << QList<QByteArray> { message } << false << clip;
    QTest::newRow("cut short") << QList<QByteArray> { message.left(message.size() - 3) } << true
                               << QStringList {};
    QTest::newRow("invalid json") << QList<QByteArray> { "tsropenurl=/etc/passwd" } << true << QStringList {};
    QTest::newRow("member missing") << QList<QByteArray> { R"({"url":"/media/clip.mp4"})" } << true
                                    << QStringList {};
    QTest::newRow("member missing, client stays")
        << QList<QByteArray> { R"({"url":"/media/clip.mp4"})" } << false << QStringList {};
    QTest::newRow("nothing sent") << QList<QByteArray> {} << true << QStringList {};
    QTest::newRow("too long") << QList<QByteArray> { QByteArray(HandoffMessage::kMaxBytes, ' '), message }
                              << true << QStringList {};
}

void TestHandoff::receive()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, clientCloses);
    QFETCH(QStringList, expected);
    QVERIFY(listenAndServe());

    QLocalSocket client;
    client.connectToServer(socketPath());
    QVERIFY(client.waitForConnected(5000));
    QTRY_COMPARE(openConnections(*m_server), 1);
    // Chunk by chunk: each is read by the server before the next is sent.
    for (const QByteArray &chunk : chunks) {
        client.write(chunk);
        QVERIFY(client.waitForBytesWritten(5000));
        QTRY_VERIFY(caughtUp(*m_server));
    }
    if (clientCloses)
        client.disconnectFromServer();

    // The server is done with a connection when it has let go of it; a
    // client that stays is shown the door once its message is judged.
    QTRY_COMPARE_WITH_TIMEOUT(openConnections(*m_server), 0, 10000);
    if (!clientCloses)
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(m_received, expected);
}

void TestHandoff::silentClientDoesNotHoldOthersUp()
{
    // A limit far beyond the waits below, so only a receiver that serves
    // others while the silent client waits can pass.
    m_server->setReadLimitMs(600000);
    QVERIFY(listenAndServe());

    // The silent client is a plain descriptor so that the helper thread can
    // end it: should the receiver wait for it on this thread, this is what
    // finally frees the thread (and the test then fails instead of hanging).
    const int silent = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(silent >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(socketPath());
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    QCOMPARE(::connect(silent, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    QTRY_COMPARE(openConnections(*m_server), 1);

    std::atomic<bool> received { false };
    connect(m_server.get(), &HandoffServer::openRequested, this, [&received] { received = true; });
    std::atomic<int> sent { -1 };
    std::atomic<int> servedWhileSilentOpen { -1 };
    const QString path = socketPath();
    std::unique_ptr<QThread> helper(QThread::create([&, path] {
        sent = HandoffClient::send(path, "tsrid:/abc123") ? 1 : 0;
        QElapsedTimer clock;
        clock.start();
        while (!received && clock.elapsed() < 30000)
            QThread::msleep(10);
        servedWhileSilentOpen = received ? 1 : 0;
        ::shutdown(silent, SHUT_RDWR);
    }));
    helper->start();
    QTRY_VERIFY_WITH_TIMEOUT(helper->isFinished(), 60000);
    helper->wait();
    ::close(silent);
    QCOMPARE(sent.load(), 1);
    QCOMPARE(servedWhileSilentOpen.load(), 1);
    QCOMPARE(m_received, QStringList { "tsrid:/abc123" });
}

void TestHandoff::silentClientIsDropped()
{
    m_server->setReadLimitMs(300);
    QVERIFY(listenAndServe());
    QLocalSocket silent;
    silent.connectToServer(socketPath());
    QVERIFY(silent.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState, 10000);
    QTRY_COMPARE(openConnections(*m_server), 0);
    QVERIFY(m_received.isEmpty());
}

void TestHandoff::heldUntilServed()
{
    // Listening starts early in the start-up; requests wait until the
    // program is ready for them, and none is lost meanwhile.
    QVERIFY(m_server->listen(socketPath()));
    SendingThread first(socketPath(), "one.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_VERIFY(first.finished());
    SendingThread second(socketPath(), "two.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_VERIFY(second.finished());
    QCOMPARE(first.result(), 1);
    QCOMPARE(second.result(), 1);
    QTRY_COMPARE(openConnections(*m_server), 2);
    // Both messages have come in whole, and still nothing is served.
    const qint64 size = HandoffMessage::encode("one.mp4").size();
    QTRY_VERIFY([&] {
        const QList<Unread> waiting = unread(*m_server);
        return waiting.size() == 2 && std::all_of(waiting.begin(), waiting.end(), [size](const Unread &u) {
            return u.buffered == size && u.inKernel == 0;
        });
    }());
    QVERIFY(m_received.isEmpty());

    m_server->serve();
    QTRY_COMPARE(m_received.size(), 2);
    QCOMPARE(m_received, (QStringList { "one.mp4", "two.mp4" }));
    QTRY_COMPARE(openConnections(*m_server), 0);
}

void TestHandoff::clientRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("path") << "/home/user/Videos/a b.mp4";
    QTest::newRow("link") << "tsrid://abc123/";
    QTest::newRow("url") << "http://cam.local:8080/video?user=a&pass=\"b\"";
    QTest::newRow("unicode") << QString::fromUtf8("/home/jörg/Bilder/日本.jpg");
    QTest::newRow("long") << "/" + QString(8000, 'x');
}

void TestHandoff::clientRoundTrip()
{
    QFETCH(QString, text);
    QVERIFY(listenAndServe());
    SendingThread sender(socketPath(), text, HandoffClient::kConnectBudgetMs);
    QTRY_COMPARE(m_received, QStringList { text });
    QTRY_VERIFY(sender.finished());
    QCOMPARE(sender.result(), 1);
    QTRY_COMPARE(openConnections(*m_server), 0);
}

void TestHandoff::clientWaitsForLateServer()
{
    // A second launch may come while the first is still starting up.
    SendingThread sender(socketPath(), "late.mp4", HandoffClient::kConnectBudgetMs);
    // Negative check, kept short: with nobody listening the sender keeps
    // trying instead of giving up (there is no event to wait for).
    QTest::qWait(300);
    QVERIFY(!sender.finished());
    QVERIFY(listenAndServe());
    QTRY_COMPARE_WITH_TIMEOUT(m_received, QStringList { "late.mp4" }, 10000);
    QTRY_VERIFY(sender.finished());
    QCOMPARE(sender.result(), 1);
}

void TestHandoff::clientGivesUpSilently_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("nobody listens") << "missing.socket";
    QTest::newRow("no such folder") << "no/such/folder/handoff.socket";
    QTest::newRow("path too long for a socket") << QString(200, 'p');
    QTest::newRow("regular file") << "plain-file";
}

void TestHandoff::clientGivesUpSilently()
{
    QFETCH(QString, where);
    QFile plain(m_dir->filePath("plain-file"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    SendingThread sender(m_dir->filePath(where), "x", 300);
    QTRY_VERIFY_WITH_TIMEOUT(sender.finished(), 10000);
    QCOMPARE(sender.result(), 0);
}

void TestHandoff::socketIsPrivateAndReplacesLeftover()
{
    // A socket file left behind by an instance that died.
    const QByteArray native = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(fd >= 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(socketPath()));

    QVERIFY2(listenAndServe(), qPrintable(m_server->errorText()));
    struct stat st { };
    QCOMPARE(::stat(native.constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(st.st_mode & 077, 0u);

    SendingThread sender(socketPath(), "after.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_COMPARE(m_received, QStringList { "after.mp4" });
}

TESSERINE_TEST_MAIN_CORE(TestHandoff)
#include "tst_handoff.moc"
