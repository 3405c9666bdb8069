// The sharing service's throughput and memory: share and fetch requests per
// second on 127.0.0.1 with SQLite and with PostgreSQL (a throw-away server
// in a temporary folder, when installed), each with CLIENTS client threads
// on keep-alive connections, and the service's resident memory after
// STORED sets were stored.
//
//   build/dev/bench/bench_tsridservice [seconds per phase] [clients] [stored sets]
//
// Defaults: 5 s, 4 clients, 100000 sets. The rate limit is switched off
// (--rate 0). Output: "machine ..." and one "metric <name> <value> <unit>"
// line per figure.

#include "bench/benchfigures.h"
#include "tests/support/postgrescluster.h"
#include "tests/support/serviceprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using BenchFigures::metric;
using Clock = std::chrono::steady_clock;

// A parameter document of the usual size (about 1 KiB).
std::string shareBody(int n)
{
    // The set is serialised to JSON text and stored as a string under "tsrxml" inside the request.
    // Values depend on n, so each n gives a distinct set: n = 3, i = 2 gives 0.520003.
    QJsonObject set { { "url", QStringLiteral("https://example.org/media/%1.mp4").arg(n) } };
    for (int i = 0; i < 30; ++i)
        set.insert(QStringLiteral("param%1").arg(i), 0.5 + i * 0.01 + n * 1e-6);
    const QJsonObject request { { "tsrxml", QString::fromUtf8(QJsonDocument(set).toJson()) } };
    return QJsonDocument(request).toJson().toStdString();
}

std::string machine()
{
    // Takes the text after the colon of the first "model name" line. It falls back to "unknown
    // processor" when the file cannot be opened or has no such line.
    QFile cpu(QStringLiteral("/proc/cpuinfo"));
    QByteArray model = "unknown processor";
    if (cpu.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpu.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                model = line.mid(line.indexOf(':') + 1).trimmed();
                break;
            }
        }
    }
    return model.toStdString() + ", " + std::to_string(QThread::idealThreadCount()) + " logical processors";
}

// Runs `clients` threads that each send `body(n)` requests to `path` for
// `seconds`; returns requests answered with 200 a second. IDs that shares
// returned are collected into `ids` when given.
double load(int port, const char *path, int clients, double seconds,
    const std::function<std::string(int, int)> &body, std::vector<std::string> *ids = nullptr)
{
    // Counters shared by all client threads. The deadline is computed once, so every thread stops
    // at the same moment; duration_cast turns the double seconds into clock ticks.
    std::atomic<long> done { 0 };
    std::atomic<long> failed { 0 };
    std::mutex idsMutex;
    const auto end
        = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        // Each thread has its own client and connection. c is captured by value because the loop
        // variable changes while threads start.
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (int n = 0; Clock::now() < end; ++n) {
                auto res = client.Post(path, body(c, n), "application/json");
                // A failed request counts only toward the stderr report. The thread keeps sending
                // until the deadline.
                if (!res || res->status != 200) {
                    ++failed;
                    continue;
                }
                ++done;
                if (ids) {
                    const QJsonObject answer
                        = QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
                    std::lock_guard<std::mutex> lock(idsMutex);
                    // The answer's "tsrid" field; the mutex guards the shared vector against the
                    // other threads.
                    ids->push_back(answer.value("tsrid").toString().toStdString());
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Measured after every thread joined, so requests that finish past the deadline are part of
    // both done and elapsed.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed > 0)
        std::fprintf(stderr, "%s: %ld requests failed\n", path, failed.load());
    return double(done) / elapsed;
}

// Stores sets until the store holds `total`, with `clients` threads.
bool fill(int port, int clients, long total, long already)
{
    // Threads draw numbers from one shared counter, so each n from already up to total - 1 is sent
    // exactly once. The first failure clears ok, and every thread stops after its current request.
    // With already >= total nothing is sent, and the result is true.
    std::atomic<long> next { already };
    std::atomic<bool> ok { true };
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            for (long n = next++; n < total && ok; n = next++) {
                auto res = client.Post("/misc/tsrid.php", shareBody(int(n)), "application/json");
                if (!res || res->status != 200)
                    ok = false;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    return ok;
}

// Phases in order: shares for `seconds` (collecting IDs), fetches of those IDs, memory, filling to
// `stored`, then the count, memory and peak. The file size is reported only for a non-PostgreSQL
// location.
bool run(const char *store, const QString &location, double seconds, int clients, long stored)
{
    ServiceProcess service;
    if (!service.start(location, { QStringLiteral("--rate"), QStringLiteral("0") })) {
        std::fprintf(stderr, "%s: the service did not start\n", store);
        return false;
    }
    const int port = service.url(QString()).port();
    std::vector<std::string> ids;
    // Numbering each thread from c * 1000000 keeps threads from sending the same set unless one of
    // them passes a million requests.
    const double shares = load(
        port, "/misc/tsrid.php", clients, seconds, [](int c, int n) { return shareBody(c * 1000000 + n); },
        &ids);
    metric(QByteArray(store) + "_share_per_s", shares, "requests/s");
    // Without IDs the fetch phase would have nothing to ask for, and the modulo below would divide
    // by zero.
    if (ids.empty())
        return false;
    const double fetches = load(port, "/misc/tsrid.php", clients, seconds, [&ids](int c, int n) {
        // Threads start at different IDs and step through them. With 4000 IDs, c = 1 and n = 0
        // pick (7919 + 0) % 4000 = 3919.
        const std::string &id = ids[size_t(c * 7919 + n) % ids.size()];
        return std::string("{\"tsrid\": \"") + id + "\"}";
    });
    metric(QByteArray(store) + "_fetch_per_s", fetches, "requests/s");

    metric(QByteArray(store) + "_service_rss_start",
        double(BenchFigures::statusKb(service.pid(), "VmRSS")) / 1024, "MiB");
    const auto fillStart = Clock::now();
    // The shares answered with 200 in the first phase count as already stored, so filling starts
    // after them.
    if (!fill(port, clients, stored, long(ids.size()))) {
        std::fprintf(stderr, "%s: storing %ld sets failed\n", store, stored);
        return false;
    }
    QByteArray count;
    ServiceProcess::admin(location, { QStringLiteral("--count") }, &count);
    std::printf("%s: %s sets stored (filled in %.1f s)\n", store, count.constData(),
        std::chrono::duration<double>(Clock::now() - fillStart).count());
    metric(QByteArray(store) + "_service_rss_after_stored",
        double(BenchFigures::statusKb(service.pid(), "VmRSS")) / 1024, "MiB");
    metric(QByteArray(store) + "_service_hwm", double(BenchFigures::statusKb(service.pid(), "VmHWM")) / 1024,
        "MiB");
    if (!location.startsWith(QLatin1String("postgresql")))
        metric(QByteArray(store) + "_file_size", double(QFile(location).size()) / (1 << 20), "MiB");
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Arguments are read with atof, atoi and atol, with no lower bound.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const int clients = argc > 2 ? std::atoi(argv[2]) : 4;
    const long stored = argc > 3 ? std::atol(argv[3]) : 100000;
    std::printf("machine %s; %d clients, %.1f s per phase, %ld stored sets\n", machine().c_str(), clients,
        seconds, stored);
    QTemporaryDir dir;
    // SQLite is always measured. PostgreSQL is measured only when its programs are found, and a
    // cluster that fails to start makes the exit code 1.
    bool ok = run("sqlite", dir.filePath(QStringLiteral("bench.sqlite")), seconds, clients, stored);
    PostgresCluster cluster;
    if (PostgresCluster::binDir().isEmpty()) {
        std::printf("postgresql: not installed, skipped\n");
    } else if (!cluster.start()) {
        std::fprintf(stderr, "postgresql: %s\n", qPrintable(cluster.why()));
        ok = false;
    } else {
        // run is called before `&& ok`, so the PostgreSQL phase still runs after a SQLite failure,
        // and either failure gives exit code 1.
        ok = run("postgresql", cluster.location(), seconds, clients, stored) && ok;
    }
    return ok ? 0 : 1;
}
