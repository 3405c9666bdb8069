#include "videoinput/network/videoinputnetworkmjpegthread.h"

#include "base/logging.h"
#include "base/texturelimit.h"
#include "videoinput/network/mjpegstreamparser.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"
#include "videoinput/stills/jpegdecoder.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QVariant>
#include <algorithm>
#include <cstdio>

namespace {
const qint64 kReadChunk = 64 * 1024;
// What the socket may hold before we read it: the camera is read as fast as
// the pictures are decoded, no faster.
const qint64 kSocketBufferBytes = 1024 * 1024;
// Pictures whose decoding would hold more pixels are skipped.
const qint64 kMaxPixels = qint64(16384) * 8192;

// The flush makes the line show at once even when stdout is a pipe and fully buffered.
void printLine(const QString &line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}
} // namespace

VideoInputNetworkMjpegThread::VideoInputNetworkMjpegThread(VideoInputNetworkMjpeg *input)
    : m_input(input)
{
    setObjectName(QStringLiteral("VideoInputNetworkMjpegThread"));
}

QByteArray VideoInputNetworkMjpegThread::request(
    const QUrl &url, const QString &user, const QString &password)
{
    QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const int port = url.port(80);
    if (port != 80)
        host += ':' + QByteArray::number(port);
    QByteArray out = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!user.isEmpty() || !password.isEmpty())
        out += "Authorization: Basic " + QStringLiteral("%1:%2").arg(user, password).toLatin1().toBase64()
            + "\r\n";
    return out + "\r\n";
}

void VideoInputNetworkMjpegThread::work()
{
    bool first = true;
    const auto running = [this] { return m_input->isRunning(); };
    while (running()) {
        // The first attempt starts at once, each later one after RetryPauseMs; a pause that
        // answers false ends the loop.
        if (!first && !pauseWhile(RetryPauseMs, running))
            break;
        first = false;
        runConnection();
    }
    // The decode buffer is released when the worker ends.
    m_picture = QImage();
    printLine(QStringLiteral("MJPEG Thread done"));
}

void VideoInputNetworkMjpegThread::runConnection()
{
    // Socket and parser are local, so each attempt starts with a new connection and an empty
    // parser at ResponseHead. The read buffer limit keeps what the socket holds unread to 1 MiB.
    QTcpSocket socket;
    socket.setReadBufferSize(kSocketBufferBytes);
    if (!connectSocket(socket)) {
        // After a stop, a failed connection is not reported.
        if (m_input->isRunning())
            fail(QStringLiteral("Connection error (1)"), true);
        return;
    }
    qCDebug(lcVideoInput) << "MJPEG camera connected:" << socket.peerName() << socket.peerPort();
    socket.write(request(m_input->url(), m_input->user(), m_input->password()));
    socket.flush();

    MjpegStreamParser parser;
    m_readBuffer.resize(size_t(kReadChunk));
    for (;;) {
        switch (parser.next()) {
        case MjpegStreamParser::Event::NeedData: {
            const Wait wait = waitForData(socket);
            if (wait == Wait::Stopped)
                return;
            if (wait == Wait::Stalled) {
                // A stall while the response head is read counts as a connection error; later
                // stalls count as stream errors.
                fail(parser.stalledError(), parser.phase() == MjpegStreamParser::Phase::ResponseHead);
                return;
            }
            const qint64 n = socket.read(m_readBuffer.data(), kReadChunk);
            if (n < 0) {
                fail(QStringLiteral("Read-error"), parser.phase() == MjpegStreamParser::Phase::ResponseHead);
                return;
            }
            parser.append(m_readBuffer.data(), qsizetype(n));
            break;
        }
        case MjpegStreamParser::Event::StreamStarts:
            printLine(QStringLiteral("boundary: %1")
                          .arg(MjpegStreamParser::excerpt(
                              parser.boundary().left(MjpegStreamParser::MaxLineBytes))));
            break;
        case MjpegStreamParser::Event::Picture:
            // A picture completed after a stop is not shown.
            if (!m_input->isRunning())
                return;
            deliver(parser.pictureData(), parser.pictureSize(), parser.pragma());
            break;
        case MjpegStreamParser::Event::Failed: fail(parser.error(), parser.failedWhileConnecting()); return;
        }
    }
}

// connectToHost may connect or fail at once; otherwise the loop below runs until the socket
// connects, an error occurs, the input stops or WaitMs has passed. A stop while connecting returns
// false even when the connection came up.
bool VideoInputNetworkMjpegThread::connectSocket(QTcpSocket &socket)
{
    const QUrl url = m_input->url();
    socket.connectToHost(url.host(QUrl::FullyDecoded), quint16(url.port(80)));
    if (socket.state() == QAbstractSocket::ConnectedState)
        return true;
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return false;
    // The host lookup and the connection report through signals: a short
    // event loop of this thread waits for them, looking at the running flag
    // on every tick, so neither a slow name server nor a silent host holds
    // a stop up.
    QEventLoop loop;
    QTimer tick;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (!m_input->isRunning() || elapsed.elapsed() >= WaitMs)
            loop.quit();
    });
    tick.start(PollMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return m_input->isRunning() && socket.state() == QAbstractSocket::ConnectedState;
}

// Waits in slices of at most PollMs, checking the running flag and the connection state before
// each, until bytes are available or WaitMs has passed since the call. A stop wins over data that
// arrived meanwhile.
VideoInputNetworkMjpegThread::Wait VideoInputNetworkMjpegThread::waitForData(QTcpSocket &socket)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (socket.bytesAvailable() <= 0) {
        if (!m_input->isRunning())
            return Wait::Stopped;
        // A closed connection sends nothing more: that is a stall at once.
        if (socket.state() != QAbstractSocket::ConnectedState)
            return Wait::Stalled;
        const qint64 left = WaitMs - elapsed.elapsed();
        if (left <= 0)
            return Wait::Stalled;
        socket.waitForReadyRead(int(std::min<qint64>(PollMs, left)));
    }
    return m_input->isRunning() ? Wait::Data : Wait::Stopped;
}

// Checks the JPEG header before decoding. The scaled size must fit the texture side, and the
// pixels held may not pass kMaxPixels; that count is the scaled one or, when header.wholeImage is
// set, the full picture's if larger. m_picture is reallocated only when the scaled size changes,
// and the picture is decoded into it in place.
void VideoInputNetworkMjpegThread::deliver(const char *data, qsizetype size, const QByteArray &pragma)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data);
    JpegDecoder::Header header;
    QString error;
    if (!JpegDecoder::looksLikeJpeg(bytes, std::size_t(size))
        || !JpegDecoder::readHeader(bytes, std::size_t(size), &header, &error)) {
        qCDebug(lcVideoInput) << "MJPEG part skipped: not a JPEG picture" << error;
        return;
    }
    const int side = TextureLimit::maxSize();
    const QSize scaled = JpegDecoder::scaledSize(header.size, QSize(side, side));
    const qint64 held = std::max(qint64(scaled.width()) * scaled.height(),
        header.wholeImage ? qint64(header.size.width()) * header.size.height() : 0);
    if (scaled.width() > side || scaled.height() > side || held > kMaxPixels) {
        qCDebug(lcVideoInput) << "MJPEG part skipped: picture too large" << header.size;
        return;
    }
    if (m_picture.size() != scaled)
        m_picture = QImage(scaled, QImage::Format_ARGB32);
    if (m_picture.isNull()
        || !JpegDecoder::decode(
            bytes, std::size_t(size), header, scaled, m_picture.bits(), m_picture.bytesPerLine(), &error)) {
        qCDebug(lcVideoInput) << "MJPEG part skipped:" << error;
        return;
    }

    int w = m_picture.width();
    int h = m_picture.height();
    // Interleaved layouts: each pair of rows is handed over as one
    // double-width row, in the same memory.
    if (m_input->description()->rootDescription()->isInterleaved() && h >= 2) {
        // Example: a 1920 × 1080 picture goes out as 3840 × 540.
        w *= 2;
        h /= 2;
    }
    m_input->description()->update(w, h, -1);
    // The pixels remain m_picture's, and the next decode on this thread writes over them.
    const auto *pixels = reinterpret_cast<const quint32 *>(m_picture.constBits());
    if (pragma.isEmpty()) {
        emit m_input->videoInputFrameAvailable(m_input, w, h, pixels);
    } else {
        const QVariant meta(QString::fromLatin1(pragma));
        emit m_input->videoInputFrameAvailable(m_input, w, h, pixels, &meta);
    }
}

// connecting picks the log level and the layer's text: critical with "Connection-Error", or
// warning with "Stream-Error".
void VideoInputNetworkMjpegThread::fail(const QString &text, bool connecting)
{
    if (connecting) {
        qCCritical(lcVideoInput).noquote() << "MJPEG camera:" << text;
        m_input->showStatus(QStringLiteral("Connection-Error"), true);
    } else {
        qCWarning(lcVideoInput).noquote() << "MJPEG stream:" << text;
        m_input->showStatus(QStringLiteral("Stream-Error"), true);
    }
}
