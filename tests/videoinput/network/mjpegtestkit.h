#pragma once
// Fixtures of the network MJPEG input tests: JPEG pictures in known colours,
// streams of them for the HTTP test server, and reading what the input did.
#include "tests/support/framereceiver.h"
#include "tests/support/httptestserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/referencemessage.h"
#include "tests/support/testsupport.h"
#include "videoinput/network/videoinputnetworkmjpeg.h"

#include <QElapsedTimer>
#include <memory>

namespace MjpegTestKit {

constexpr int W = 64;
constexpr int H = 32;
const QColor kLeft(220, 30, 30);
const QColor kRight(30, 30, 220);

inline QByteArray jpeg(QColor left = kLeft, QColor right = kRight)
{
    return TestSupport::encodeImage(TestSupport::twoColourImage(W, H, left, right), "JPG");
}

inline HttpTestServer::StreamPart jpegPart(const QByteArray &pragma = QByteArray())
{
    HttpTestServer::StreamPart part;
    part.body = jpeg();
    if (!pragma.isEmpty())
        part.headers = { { "Pragma", pragma } };
    return part;
}

inline HttpTestServer::StreamPart rawPart(const QByteArray &raw, bool holdAfter = false)
{
    HttpTestServer::StreamPart part;
    part.raw = raw;
    part.holdAfter = holdAfter;
    return part;
}

// A camera that behaves: JPEG pictures without end, 25 a second.
inline HttpTestServer::Stream goodStream()
{
    HttpTestServer::Stream stream;
    stream.source = HttpTestServer::partsSource({ jpegPart() }, true);
    return stream;
}

// The parts once, `delayMs` apart; the connection is then closed unless the
// last part holds it.
inline HttpTestServer::Stream streamOf(const QList<HttpTestServer::StreamPart> &parts, int delayMs = 20)
{
    HttpTestServer::Stream stream;
    stream.delayMs = delayMs;
    stream.source = HttpTestServer::partsSource(parts, false);
    return stream;
}

// The log lines of the input's failures ("MJPEG camera: ..." for the
// connection, "MJPEG stream: ..." for the stream).
inline QStringList failureLines(const LogCapture &log)
{
    QStringList out;
    for (const QString &line : log.lines())
        if (line.contains(QLatin1String("MJPEG camera:")) || line.contains(QLatin1String("MJPEG stream:")))
            out << line;
    return out;
}

// True when the message picture shows `text` in red.
inline bool showsError(const FrameReceiver &rx, const QString &text)
{
    for (int i = 0; i < rx.messageCount(); ++i)
        if (rx.message(i).copy == referenceMessage(text, true, 0))
            return true;
    return false;
}

} // namespace MjpegTestKit
