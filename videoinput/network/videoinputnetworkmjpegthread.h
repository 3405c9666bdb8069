#pragma once

#include "base/workerthread.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>
#include <vector>

class QTcpSocket;
class VideoInputNetworkMjpeg;

// The worker of VideoInputNetworkMjpeg: a minimal HTTP/1.1 client over a
// plain TCP socket that reads the camera's multipart answer
// (MjpegStreamParser), decodes each JPEG part and hands it to the view.
//
// Lifecycle: a member of its input, created with it on the GUI thread. The
// input's start() runs work() on this thread: it connects, sends the request
// and streams until something fails, then shows the failure in the layer and
// tries again after a 2-second pause, until the input's running flag is
// cleared. The socket lives on this thread only. Every wait (connecting,
// waiting for data, the pause) is bounded: at most 2000 ms for the camera, and
// the flag is looked at every 100 ms meanwhile (the pause is woken at once),
// so a stop is noticed within 100 ms plus one picture's decoding and hand-off.
// The input's destructor join()s the thread; nothing is emitted after work()
// returns. The decoded picture belongs to the worker; the view sees its pixels
// only inside its direct-connected slot.
//
// Failures, with the text logged (connection phase: critical; stream phase:
// warning) while the layer shows "Connection-Error" or "Stream-Error":
//   "Connection error (1)"  no TCP connection within 2000 ms
//   "Connection error (2)"  no answer within 2000 ms
//   "Authentication failed" the answer has a WWW-Authenticate header
//   "No Content-Type in header", "boundary not found"
//   "readHttpBlock timeout" a header line did not arrive within 2000 ms
//   "Connection error (3)"  no part within 2000 ms
//   "boundary not received (<excerpt>)", "Content-Length not found",
//   "Content-Length not valid (<n>)" (1 to 16 MiB are valid)
//   "Read-error", "Read-error (waitForReadyRead)" (a picture stopped for
//   2000 ms or was cut off), "last-line timeout"
//   "header line too long", "header block too long", "part end not found"
// A part that is not a JPEG picture is skipped and the stream goes on.
class VideoInputNetworkMjpegThread : public WorkerThread {
    Q_OBJECT
public:
    static constexpr int WaitMs = 2000; // longest wait for the camera
    static constexpr int RetryPauseMs = 2000; // between two attempts
    static constexpr int PollMs = 100; // longest time without looking at the flag

    explicit VideoInputNetworkMjpegThread(VideoInputNetworkMjpeg *input);

    // The request for `url`: its path (percent-encoded as in the URL, "/"
    // when empty; the query is not sent), the Host header, and Basic
    // authentication of "user:password" (Latin-1) when either is not empty.
    static QByteArray request(const QUrl &url, const QString &user, const QString &password);

protected:
    void work() override;

private:
    enum class Wait { Data, Stalled, Stopped };

    // One attempt: connect, request, stream until a failure or a stop.
    void runConnection();
    // False when no connection came within WaitMs, or the input stopped.
    bool connectSocket(QTcpSocket &socket);
    // Waits until the socket has bytes to read (Data), the camera stalled
    // for WaitMs or closed the connection (Stalled), or the input stopped.
    Wait waitForData(QTcpSocket &socket);
    // Decodes one part and hands it over; parts that are no JPEG picture
    // are skipped.
    void deliver(const char *data, qsizetype size, const QByteArray &pragma);
    void fail(const QString &text, bool connecting);

    VideoInputNetworkMjpeg *const m_input;

    // --- worker thread only
    std::vector<char> m_readBuffer;
    QImage m_picture; // reused while the size stays
};
