// Memory and time a download costs when the server never stops sending.
//
// A server on 127.0.0.1 (its own thread) answers every request with a
// picture's head and then bytes without end, as fast as the client reads.
// For each size bound (the page bound, then the picture bound) one
// Downloader fetches from it; the figures are the time until the answer was
// cancelled, the bytes the server managed to send, and this process's peak
// memory afterwards (a high-water mark, so the bounds are run smallest
// first).
//
//   build/dev/bench/bench_download
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "online/downloader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>

namespace {

using BenchFigures::metric;
using BenchFigures::statusKb;

double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Sends the head and then 64 KiB pieces whenever less than 256 KiB wait.
class EndlessServer : public QThread {
public:
    std::atomic<quint16> port { 0 };
    std::atomic<qint64> sent { 0 };

protected:
    void run() override
    {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return;
        port.store(server.serverPort());
        const QByteArray piece(64 * 1024, '\0');
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            const auto pump = [this, socket, piece] {
                while (
                    socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
                    sent += socket->write(piece);
            };
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, pump] {
                socket->readAll();
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n"
                              "\x89PNG\r\n\x1a\n");
                pump();
            });
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
        exec();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    EndlessServer server;
    server.start();
    while (server.port.load() == 0 && server.isRunning())
        QThread::msleep(5);
    if (server.port.load() == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    metric("rss_at_start", peakRssMb(), "MiB");

    const struct {
        const char *name;
        qint64 bound;
    } runs[] = { { "page", Downloader::MaxPageBytes }, { "picture", Downloader::MaxPictureBytes } };
    for (const auto &run : runs) {
        server.sent.store(0);
        QObject owner;
        QElapsedTimer timer;
        timer.start();
        auto *downloader = new Downloader(&owner,
            QUrl(QStringLiteral("http://127.0.0.1:%1/endless.png").arg(server.port.load())), QByteArray(),
            QByteArray(), Downloader::DefaultTransferTimeoutMs, RetryPolicy(),
            Downloader::Redirects::SameOriginOrHttps, run.bound);
        QEventLoop loop;
        QObject::connect(downloader, &Downloader::downloaded, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray name(run.name);
        metric(name + "_bound", double(run.bound) / (1 << 20), "MiB");
        metric(name + "_cancelled_after", double(timer.elapsed()), "ms");
        metric(name + "_server_sent", double(server.sent.load()) / (1 << 20), "MiB");
        metric(name + "_peak_rss", peakRssMb(), "MiB");
        if (downloader->error() != QNetworkReply::OperationCanceledError)
            std::fprintf(stderr, "unexpected outcome: %s\n", qPrintable(downloader->errorString()));
    }
    server.quit();
    server.wait();
    return 0;
}
