// The hand-off socket under a burst of bad connections.
//
// Starts the real program showing a folder of pictures (`tesserine --view
// FOLDER`, with runtime, config and data folders of its own) and, while it
// shows them, opens connections to its hand-off socket from several threads:
// garbage, half messages left open, oversize messages, and connections that
// send nothing and stay. Reports the connections the program holds (sockets
// among its descriptors in /proc/PID/fd), its resident memory before, during
// and after, and whether a real second launch (`tesserine PATH`, which hands
// its argument over and ends) still gets through while the open connections
// are held, and how long it takes.
//
//   tools/with-display.sh build/dev/bench/bench_handoffburst [connections] [--fd-limit N]
//
// --fd-limit sets the program's limit of open descriptors (default 1024, the
// usual limit of a desktop session; 0 keeps this process's own). --setup
// starts the program with its setup window instead of a view of pictures
// (an idle window takes connections much faster than a view, which takes one
// per frame).
//
// Output: one "metric <name> <value> <unit>" line per figure (MiB = 2^20 bytes).

#include "bench/benchfigures.h"
#include "bench/benchsandbox.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

double rssMib(qint64 pid)
{
    return double(statusKb(pid, "VmRSS")) / 1024.0;
}

// Sockets among the open descriptors of `pid`.
int openSockets(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[128] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(path.constData(), target, sizeof(target) - 1);
        if (n > 0 && std::strncmp(target, "socket:", 7) == 0)
            ++sockets;
    }
    return sockets;
}

QByteArray handoffMessage(const QString &text)
{
    // The form a second launch sends: one indented JSON object.
    return "{\n    \"tsropenurl\": \"" + text.toUtf8() + "\"\n}\n";
}

// A connected descriptor, or -1. Blocking, every wait bounded to 2 s.
int connectTo(const QByteArray &socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval limit { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes as much of `bytes` as the peer takes; the count written.
qint64 sendAll(int fd, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

enum class Kind { Garbage, HalfOpen, Oversize, Silent };

struct Burst {
    std::atomic<int> made { 0 };
    std::atomic<int> failed { 0 };
    std::atomic<qint64> oversizeBytesTaken { 0 };
    std::mutex heldMutex;
    std::vector<int> held; // guarded by heldMutex: connections kept open
};

// Connections first, first + step, ... below count; all silent when `silent`,
// otherwise the four kinds in turn.
void runClients(const QByteArray &socketPath, int first, int count, int step, bool silent, Burst &burst)
{
    const QByteArray half = handoffMessage(QStringLiteral("/never/delivered.jpg")).left(20);
    const QByteArray oversize(1 << 20, '[');
    QRandomGenerator random(quint32(first + 1));
    for (int i = first; i < count; i += step) {
        const Kind kind = silent ? Kind::Silent : Kind(i % 4);
        const int fd = connectTo(socketPath);
        if (fd < 0) {
            ++burst.failed;
            continue;
        }
        ++burst.made;
        switch (kind) {
        case Kind::Garbage: {
            QByteArray junk(int(1024 + random.bounded(3072)), '\0');
            for (char &c : junk)
                c = char(random.bounded(256));
            sendAll(fd, junk);
            ::close(fd);
            break;
        }
        case Kind::HalfOpen: sendAll(fd, half); [[fallthrough]];
        case Kind::Silent: {
            std::lock_guard<std::mutex> lock(burst.heldMutex);
            burst.held.push_back(fd);
            break;
        }
        case Kind::Oversize:
            burst.oversizeBytesTaken += sendAll(fd, oversize);
            ::close(fd);
            break;
        }
    }
}

// Reads the first instance's output until `line` has come; the time it took
// in ms, or -1 when it did not come within `limitMs`.
qint64 waitForLine(QProcess &first, QByteArray &out, const QByteArray &line, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        out += first.readAllStandardOutput();
        if (out.contains(line + '\n'))
            return clock.elapsed();
        if (first.state() == QProcess::NotRunning)
            return -1;
        first.waitForReadyRead(50);
    }
    return -1;
}

struct Launch {
    qint64 exitedMs = -1; // until the second launch ended; -1: it did not
    qint64 deliveredMs = -1; // until the first instance printed the argument
};

// A real second launch handing over `text`.
Launch secondLaunch(const QProcessEnvironment &env, QProcess &first, QByteArray &out, const QString &text)
{
    Launch result;
    QElapsedTimer clock;
    clock.start();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSERINE_BINARY), { text });
    if (second.waitForFinished(30000) && second.exitStatus() == QProcess::NormalExit
        && second.exitCode() == 0)
        result.exitedMs = clock.elapsed();
    const qint64 waited = waitForLine(first, out, text.toUtf8(), 30000);
    if (waited >= 0)
        result.deliveredMs = clock.elapsed();
    return result;
}

bool makeMedia(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int i = 0; i < 3; ++i) {
        QImage img(1920, 1080, QImage::Format_RGB32);
        img.fill(QColor::fromHsv(i * 110, 200, 220));
        QPainter p(&img);
        p.fillRect(QRect(200 + i * 300, 300, 400, 400), Qt::white);
        p.end();
        if (!img.save(QStringLiteral("%1/picture-%2.jpg").arg(folder).arg(i)))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    int connections = 1000;
    int fdLimit = 1024;
    bool setup = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--fd-limit") && i + 1 < args.size())
            fdLimit = args[++i].toInt();
        else if (args[i] == QStringLiteral("--setup"))
            setup = true;
        else if (args[i].toInt() > 0)
            connections = args[i].toInt();
    }

    QTemporaryDir root;
    const QProcessEnvironment env = BenchSandbox::make(root.path());
    const QString runtime = BenchSandbox::runtimeFolder(root.path());
    const QString media = root.filePath(QStringLiteral("media"));
    if (!makeMedia(media)) {
        std::fprintf(stderr, "bench_handoffburst: cannot write the pictures\n");
        return 1;
    }
    const QByteArray socketPath = QFile::encodeName(runtime + QStringLiteral("/tesserine-handoff.socket"));

    // The limit is inherited by the program started next; this process keeps
    // its own for the client connections.
    rlimit own {};
    ::getrlimit(RLIMIT_NOFILE, &own);
    if (fdLimit > 0) {
        rlimit lowered = own;
        lowered.rlim_cur = std::min<rlim_t>(rlim_t(fdLimit), own.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    QProcess first;
    first.setProcessEnvironment(env);
    first.setProcessChannelMode(QProcess::SeparateChannels);
    first.setStandardErrorFile(root.filePath(QStringLiteral("first.err")));
    first.start(QStringLiteral(TESSERINE_BINARY),
        setup ? QStringList() : QStringList { QStringLiteral("--view"), media });
    const bool started = first.waitForStarted(10000);
    ::setrlimit(RLIMIT_NOFILE, &own);
    if (!started) {
        std::fprintf(stderr, "bench_handoffburst: the program did not start\n");
        return 1;
    }
    const qint64 pid = first.processId();
    QByteArray out;

    // Ready once a real second launch gets through.
    const Launch probe = secondLaunch(env, first, out, QStringLiteral("/probe/ready.jpg"));
    if (probe.deliveredMs < 0) {
        std::fprintf(stderr, "bench_handoffburst: the first instance never took a hand-off\n");
        first.kill();
        first.waitForFinished(5000);
        return 1;
    }
    // Let the view settle into showing its pictures.
    first.waitForFinished(3000);
    const int socketsBefore = openSockets(pid);
    const double rssBefore = rssMib(pid);

    std::atomic<bool> sampling { true };
    std::atomic<int> socketsPeak { socketsBefore };
    std::atomic<double> rssPeak { rssBefore };
    std::thread sampler([&] {
        while (sampling.load()) {
            socketsPeak = std::max(socketsPeak.load(), openSockets(pid));
            rssPeak = std::max(rssPeak.load(), rssMib(pid));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto runBurst = [&](bool silent, Burst &burst) {
        QElapsedTimer clock;
        clock.start();
        const int threads = 8;
        std::vector<std::thread> clients;
        for (int t = 0; t < threads; ++t)
            clients.emplace_back(runClients, socketPath, t, connections, threads, silent, std::ref(burst));
        for (std::thread &t : clients)
            t.join();
        return double(clock.elapsed()) / 1000.0;
    };
    const auto release = [&](Burst &burst) {
        std::lock_guard<std::mutex> lock(burst.heldMutex);
        for (int fd : burst.held)
            ::close(fd);
        burst.held.clear();
    };
    // Until the program holds no more sockets than before; seconds taken.
    const auto settle = [&] {
        QElapsedTimer clock;
        clock.start();
        while (openSockets(pid) > socketsBefore && clock.elapsed() < 20000)
            first.waitForFinished(100);
        return double(clock.elapsed()) / 1000.0;
    };

    // 1. Bad messages: garbage, half messages left open, oversize messages
    // and silent connections in turn; a second launch right after.
    Burst bad;
    const double badSeconds = runBurst(false, bad);
    const int badKeptOpen = int(bad.held.size());
    const Launch afterBad = secondLaunch(env, first, out, QStringLiteral("/burst/after-bad.jpg"));
    release(bad);
    const double badSettle = settle();
    const double rssAfterBad = rssMib(pid);
    const int socketsPeakBad = socketsPeak.exchange(socketsBefore);

    // 2. Idle connections, opened as fast as they go and held while a second
    // launch comes.
    Burst idle;
    const double idleSeconds = runBurst(true, idle);
    const int socketsHeld = openSockets(pid);
    const double rssHeld = rssMib(pid);
    const Launch whileHeld = secondLaunch(env, first, out, QStringLiteral("/burst/while-held.jpg"));
    const int socketsHeldAfterLaunch = openSockets(pid);
    release(idle);
    const double idleSettle = settle();
    sampling = false;
    sampler.join();

    const Launch after = secondLaunch(env, first, out, QStringLiteral("/burst/after.jpg"));
    const bool alive = first.state() == QProcess::Running;
    const int socketsAfter = openSockets(pid);
    const double rssAfter = rssMib(pid);
    first.terminate();
    if (!first.waitForFinished(10000)) {
        first.kill();
        first.waitForFinished(5000);
    }

    std::printf("info first instance: %s\n", setup ? "setup window" : "view of pictures");
    metric("fd_limit", fdLimit > 0 ? fdLimit : double(own.rlim_cur), "count");
    metric("sockets_before", socketsBefore, "count");
    metric("rss_before", rssBefore, "MiB");
    metric("second_launch_before_exit", double(probe.exitedMs), "ms");
    metric("second_launch_before_delivered", double(probe.deliveredMs), "ms");

    metric("bad_connections_made", bad.made.load(), "count");
    metric("bad_connections_refused", bad.failed.load(), "count");
    metric("bad_kept_open_by_clients", badKeptOpen, "count");
    metric("bad_oversize_bytes_taken_per_connection",
        double(bad.oversizeBytesTaken.load()) / std::max(1, connections / 4), "B");
    metric("bad_burst", badSeconds, "s");
    metric("bad_sockets_peak", socketsPeakBad, "count");
    metric("bad_second_launch_exit", double(afterBad.exitedMs), "ms");
    metric("bad_second_launch_delivered", double(afterBad.deliveredMs), "ms");
    metric("bad_settle_after_release", badSettle, "s");
    metric("bad_rss_after", rssAfterBad, "MiB");

    metric("idle_connections_made", idle.made.load(), "count");
    metric("idle_connections_refused", idle.failed.load(), "count");
    metric("idle_burst", idleSeconds, "s");
    metric("idle_sockets_held", socketsHeld, "count");
    metric("idle_sockets_held_after_launch", socketsHeldAfterLaunch, "count");
    metric("idle_sockets_peak", socketsPeak.load(), "count");
    metric("idle_rss_held", rssHeld, "MiB");
    metric("idle_second_launch_exit", double(whileHeld.exitedMs), "ms");
    metric("idle_second_launch_delivered", double(whileHeld.deliveredMs), "ms");
    metric("idle_settle_after_release", idleSettle, "s");

    metric("sockets_after", socketsAfter, "count");
    metric("rss_peak", rssPeak.load(), "MiB");
    metric("rss_after", rssAfter, "MiB");
    metric("second_launch_after_exit", double(after.exitedMs), "ms");
    metric("second_launch_after_delivered", double(after.deliveredMs), "ms");
    metric("first_instance_alive", alive ? 1 : 0, "bool");
    const QByteArray err = [&] {
        QFile f(root.filePath(QStringLiteral("first.err")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    if (!err.isEmpty())
        std::printf("info first instance said: %s\n", err.right(600).constData());
    return 0;
}
