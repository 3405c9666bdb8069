// Network MJPEG speed: pictures per second that the MJPEG input decodes and
// hands over for a 1280 x 720 stream, against the ffmpeg command line tool
// decoding the same stream from the same server, in one run.
//
// The stream is made here with ffmpeg (testsrc2, 1280 x 720, 300 pictures,
// quality 5, as multipart JPEG parts) and served over HTTP on 127.0.0.1 by a
// small server in this program, `repeat` times per connection, as fast as
// the client reads. The input's pictures go to a receiver connected directly,
// as the view is, which copies each one as the view's hand-off does. ffmpeg
// reads the same URL and converts to BGRA (the input's pixel order), once
// with one thread and once with its default threads.
//
//   tools/with-display.sh build/dev/bench/bench_mjpeg [repeat]
//
// Output: one "metric <name> <value> <unit>" line per figure.

#include "bench/benchfigures.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using BenchFigures::metric;
using Clock = std::chrono::steady_clock;

const int kPictures = 300;

// Serves `body` `repeat` times after an HTTP head to every client, one client
// at a time, until destroyed.
class StreamServer {
public:
    StreamServer(const QByteArray &body, int repeat)
        : m_body(body)
        , m_repeat(repeat)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(m_fd, 4) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            qFatal("bench server: cannot listen");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StreamServer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p { m_fd, POLLIN, 0 };
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            QByteArray request;
            char buf[4096];
            while (!request.contains("\r\n\r\n")) {
                const ssize_t n = ::recv(client, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, int(n));
            }
            const QByteArray head
                = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n"
                  "Connection: close\r\n\r\n";
            bool ok = sendAll(client, head);
            for (int i = 0; ok && i < m_repeat && !m_stop; ++i)
                ok = sendAll(client, m_body);
            ::shutdown(client, SHUT_RDWR);
            ::close(client);
        }
    }
    static bool sendAll(int fd, const QByteArray &data)
    {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    const QByteArray m_body;
    const int m_repeat;
    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Stands in for the view: copies every picture, as the hand-off does.
class Receiver : public QObject {
    Q_OBJECT
public:
    std::atomic<int> count { 0 };
    Clock::time_point first;
    Clock::time_point last;
    std::vector<quint32> copy;

public slots:
    void onFrame(VideoInput *, int w, int h, const quint32 *pixels, const QVariant *, bool *)
    {
        const auto now = Clock::now();
        if (count == 0)
            first = now;
        last = now;
        copy.resize(size_t(w) * size_t(h));
        std::memcpy(copy.data(), pixels, copy.size() * 4);
        ++count;
    }
};

double ffmpegRate(const QString &url, int pictures, const QStringList &threads)
{
    QProcess ffmpeg;
    QStringList args { "-hide_banner", "-loglevel", "error", "-nostats" };
    args << threads << "-f"
         << "mpjpeg"
         << "-i" << url << "-pix_fmt"
         << "bgra"
         << "-f"
         << "null"
         << "-";
    const auto t0 = Clock::now();
    ffmpeg.start("ffmpeg", args);
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", ffmpeg.readAllStandardError().constData());
        return 0;
    }
    return pictures / std::chrono::duration<double>(Clock::now() - t0).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repeat = argc > 1 ? std::max(1, atoi(argv[1])) : 2;

    QTemporaryDir dir;
    const QString file = dir.filePath("stream.mjpeg");
    QProcess make;
    make.start("ffmpeg",
        { "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30",
            "-frames:v", QString::number(kPictures), "-q:v", "5", "-f", "mpjpeg", file });
    if (!make.waitForFinished(120000) || make.exitCode() != 0)
        qFatal("cannot make the stream with ffmpeg");
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        qFatal("cannot read the stream");
    const QByteArray body = in.readAll();
    StreamServer server(body, repeat);
    const QString url = QStringLiteral("http://127.0.0.1:%1/stream").arg(server.port());
    const int total = kPictures * repeat;
    metric("mjpeg_stream_kb_per_picture", body.size() / 1024.0 / kPictures, "KiB");

    Receiver rx;
    {
        VideoInputNetworkMjpeg input { QUrl(url), QString(), QString() };
        QObject::connect(
            &input, &VideoInput::videoInputFrameAvailable, &rx, &Receiver::onFrame, Qt::DirectConnection);
        input.start();
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        while (rx.count < total && Clock::now() < deadline)
            QThread::msleep(20);
    }
    if (rx.count < total)
        qFatal("the input handed over %d of %d pictures", rx.count.load(), total);
    // From the first picture to the last: the first one's wait for the
    // connection is not decoding.
    const double seconds = std::chrono::duration<double>(rx.last - rx.first).count();
    const double ours = (total - 1) / seconds;
    metric("mjpeg_input_pictures_per_s_1280x720", ours, "fps");

    const double one = ffmpegRate(url, total, { "-threads", "1" });
    const double many = ffmpegRate(url, total, {});
    metric("mjpeg_ffmpeg_1thread_pictures_per_s_1280x720", one, "fps");
    metric("mjpeg_ffmpeg_pictures_per_s_1280x720", many, "fps");
    if (one > 0)
        metric("mjpeg_input_vs_ffmpeg_1thread", ours / one, "ratio");
    if (many > 0)
        metric("mjpeg_input_vs_ffmpeg", ours / many, "ratio");
    return 0;
}

#include "bench_mjpeg.moc"
