// test-labels: threads
#include "app/handoffclient.h"
#include "app/handoffmessage.h"
#include "app/handoffserver.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

Q_DECLARE_METATYPE(HandoffMessage::Status)

namespace {

// Sends on a thread of its own, as a second launch would from its process,
// so the server keeps its event loop here.
class SendingThread {
public:
    SendingThread(const QString &path, const QString &text, int budgetMs)
        : m_thread([this, path, text, budgetMs] {
            m_result.store(HandoffClient::send(path, text, budgetMs) ? 1 : 0);
        })
    {
    }
    // A standard thread, whose join ThreadSanitizer sees as the end of its
    // writes (Qt's own wait is not instrumented).
    ~SendingThread() { m_thread.join(); }
    bool finished() const { return m_result.load() >= 0; }
    int result() const { return m_result.load(); } // -1 while running

private:
    std::atomic<int> m_result { -1 };
    std::thread m_thread; // after m_result: it starts once the result exists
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

// A blocking connection to the socket at `path` whose waits end after
// `limitS` seconds; -1 when it cannot connect.
int connectRaw(const QByteArray &path, int limitS)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval limit { limitS, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connections that send nothing and stay, made by a child process: its
// descriptors are its own, so only the server's side counts against this
// process's limit. The child only makes system calls, as a child of a
// threaded process must.
class IdleConnections {
public:
    IdleConnections(const QString &path, int count)
    {
        int ready[2] = { -1, -1 };
        int release[2] = { -1, -1 };
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0)
            return;
        const QByteArray native = QFile::encodeName(path);
        m_pid = ::fork();
        if (m_pid == 0) {
            // Nothing of the parent's but the two pipe ends: a copy of the
            // listening socket would keep it reachable after the server let
            // go of it, and the release pipe's write end would keep the
            // child waiting for ever.
            for (int fd = 3; fd < 65536; ++fd) {
                if (fd != ready[1] && fd != release[0])
                    ::close(fd);
            }
            rlimit files {};
            ::getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            int made = 0;
            for (int i = 0; i < count; ++i) {
                if (connectRaw(native, 10) >= 0)
                    ++made;
            }
            if (::write(ready[1], &made, sizeof(made)) != sizeof(made))
                ::_exit(1);
            char byte = 0;
            // Until the parent lets go (or is gone).
            while (::read(release[0], &byte, 1) < 0 && errno == EINTR) { }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_ready = ready[0];
        m_release = release[1];
        ::fcntl(m_ready, F_SETFL, O_NONBLOCK);
    }
    ~IdleConnections()
    {
        if (m_release >= 0)
            ::close(m_release);
        if (m_ready >= 0)
            ::close(m_ready);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    // How many connected, once the child has made them all; -1 before.
    int made()
    {
        if (m_made < 0 && m_ready >= 0 && ::read(m_ready, &m_made, sizeof(m_made)) != sizeof(m_made))
            m_made = -1;
        return m_made;
    }

private:
    pid_t m_pid = -1;
    int m_ready = -1;
    int m_release = -1;
    int m_made = -1;
};

// Descriptors this process has open.
int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)
        .size();
}

// Leaves this process `spare` descriptors beyond those open now, for its
// lifetime (a program with a window, sound and a view has many open).
class FileLimit {
public:
    explicit FileLimit(int spare)
    {
        ::getrlimit(RLIMIT_NOFILE, &m_old);
        rlimit lowered = m_old;
        lowered.rlim_cur = std::min(rlim_t(openDescriptors() + spare), m_old.rlim_cur);
        m_ok = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &m_old); }
    bool ok() const { return m_ok; }

private:
    rlimit m_old {};
    bool m_ok = false;
};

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
    void hugeMessageIsCutOff();
    void servedWhileManyIdleConnectionsAreHeld();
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

void TestHandoff::hugeMessageIsCutOff()
{
    // 100 MB that never make a message: the receiver must stop reading long
    // before the end instead of collecting it all, and go on serving.
    QVERIFY(listenAndServe());
    constexpr qint64 total = 100LL * 1024 * 1024;
    std::atomic<qint64> written { -1 };
    const QByteArray path = QFile::encodeName(socketPath());
    std::unique_ptr<QThread> flood(QThread::create([&written, path] {
        const int fd = connectRaw(path, 10);
        if (fd < 0)
            return;
        const QByteArray chunk(1024 * 1024, '[');
        qint64 done = 0;
        while (done < total) {
            const ssize_t n = ::send(fd, chunk.constData(), static_cast<size_t>(chunk.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            done += n;
        }
        ::close(fd);
        written = done;
    }));
    flood->start();
    QTRY_VERIFY_WITH_TIMEOUT(flood->isFinished(), 120000);
    flood->wait();
    QVERIFY2(written.load() >= 0, "could not connect");
    QVERIFY2(written.load() < total, "the receiver took all 100 MB");
    QTRY_COMPARE(openConnections(*m_server), 0);
    QVERIFY(m_received.isEmpty());

    SendingThread after(socketPath(), "after.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_received, QStringList { "after.mp4" }, 10000);
}

void TestHandoff::servedWhileManyIdleConnectionsAreHeld()
{
    // 1,000 connections that send nothing and stay, more than the process
    // has descriptors to spare: a second launch must still get through while
    // they are held, and the receiver must still be there afterwards.
    m_server->setReadLimitMs(600000); // none is dropped for being slow
    QVERIFY(listenAndServe());
    IdleConnections idle(socketPath(), 1000);
    FileLimit limit(500);
    QVERIFY(limit.ok());
    QTRY_VERIFY_WITH_TIMEOUT(idle.made() >= 0, 120000);
    QCOMPARE(idle.made(), 1000);
    QVERIFY(m_server->isListening());
    QTRY_VERIFY(openConnections(*m_server) <= HandoffServer::kMaxOpenConnections);

    SendingThread sender(socketPath(), "while-held.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_received, QStringList { "while-held.mp4" }, 30000);
    QTRY_VERIFY(sender.finished());
    QCOMPARE(sender.result(), 1);
    SendingThread later(socketPath(), "later.mp4", HandoffClient::kConnectBudgetMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_received, (QStringList { "while-held.mp4", "later.mp4" }), 30000);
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
