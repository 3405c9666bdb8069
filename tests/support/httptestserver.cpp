#include "tests/support/httptestserver.h"

#include "base/workerthread.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

using Request = HttpTestServer::Request;
using Response = HttpTestServer::Response;
using Headers = HttpTestServer::Headers;
using Private = HttpTestServer::Private;

namespace {

// Once the buffered input grows past this size without a blank line ending the head, the request
// is refused with 431.
constexpr int MaxHeadBytes = 64 * 1024;
// Size of one read from a served file; several chunks may be queued per pump as long as the
// pending total stays under MaxPendingWrite.
constexpr qint64 FileChunk = 64 * 1024;
// Cap on unsent socket data for files and streams: pumping and part writing pause at this level
// until the client drains the queue.
constexpr qint64 MaxPendingWrite = 256 * 1024;
// Bound both for waiting on the thread to start and for joining it at shutdown; exceeding either
// ends the program with qFatal.
constexpr int StopTimeoutMs = 10000;

// Case-insensitive name match over a header list, used for request lookups and to decide which
// default headers writeHead still has to add.
bool hasHeader(const Headers &headers, const QByteArray &name)
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Standard reason phrase used when a Response leaves reason empty; any code not listed gets the
// generic word "Status".
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Result of parseRange: None sends the whole file with 200, Unsatisfiable yields 416, and
// Satisfiable carries inclusive offsets already clamped to the file.
struct ByteRange {
    enum Kind { None, Satisfiable, Unsatisfiable } kind = None;
    qint64 first = 0;
    qint64 last = 0;
};

// A single "bytes=" range against a file of `size` bytes. Anything this
// server does not understand (several ranges, other units) is ignored, as
// HTTP allows, and the whole file is sent.
ByteRange parseRange(const QByteArray &value, qint64 size)
{
    ByteRange r;
    const QByteArray v = value.trimmed();
    // Several ranges or another unit fall back to None, so the client gets the whole file instead
    // of an error.
    if (!v.startsWith("bytes=") || v.contains(','))
        return r;
    const QByteArray bounds = v.mid(6).trimmed();
    const int dash = bounds.indexOf('-');
    if (dash < 0)
        return r;
    const QByteArray a = bounds.left(dash).trimmed();
    const QByteArray b = bounds.mid(dash + 1).trimmed();
    bool okA = true;
    bool okB = true;
    // Suffix form "bytes=-n" asks for the last n bytes: with size 1000 and n 300 this gives
    // 700..999, while n 5000 clamps first to 0 and sends everything.
    if (a.isEmpty()) {
        const qint64 n = b.toLongLong(&okB);
        if (!okB || n < 0)
            return r;
        // A zero-length suffix, or any suffix on an empty file, leaves nothing to send, so it is
        // answered with 416.
        if (n == 0 || size == 0) {
            r.kind = ByteRange::Unsatisfiable;
            return r;
        }
        r.kind = ByteRange::Satisfiable;
        r.first = qMax<qint64>(0, size - n);
        r.last = size - 1;
        return r;
    }
    const qint64 first = a.toLongLong(&okA);
    // Open-ended "bytes=a-" runs to the last byte of the file.
    const qint64 last = b.isEmpty() ? size - 1 : b.toLongLong(&okB);
    // Non-numeric bounds, a negative start or a reversed range such as "bytes=9-3" are ignored
    // (None) rather than refused.
    if (!okA || !okB || first < 0 || (!b.isEmpty() && last < first))
        return r;
    // A start at or past the end, e.g. "bytes=1000-" on a 1000-byte file, cannot be served.
    if (first >= size) {
        r.kind = ByteRange::Unsatisfiable;
        return r;
    }
    r.kind = ByteRange::Satisfiable;
    r.first = first;
    // An end beyond the file is clamped: "bytes=900-5000" on 1000 bytes gives 900..999.
    r.last = qMin(last, size - 1);
    return r;
}

} // namespace

// Not in the anonymous namespace: HttpTestServer::Private holds one.
class HttpTestServerThread : public WorkerThread {
public:
    // Keeps Private only by pointer; the HttpTestServer destructor joins this thread before
    // Private is destroyed, so the pointer stays valid for all of work().
    explicit HttpTestServerThread(HttpTestServer::Private *d)
        : m_d(d)
    {
    }

protected:
    // Runs on the new thread: listens, reports the result and then runs the event loop until quit.
    void work() override;

private:
    HttpTestServer::Private *m_d;
};

// State shared by caller threads and the server thread; everything declared after the mutex is
// only touched while holding it.
struct HttpTestServer::Private {
    // One path's behaviour; only the fields matching kind are used, and dispatch copies the whole
    // route under the lock so that it can act on it after unlocking while callers replace it.
    struct Route {
        enum Kind { Fixed, Handler, File, Empty, Close, Never, Stream };
        Kind kind = Fixed;
        Response response; // Fixed; Empty: the answer after the empty ones
        HttpTestServer::Handler handler; // Handler
        QString filePath; // File
        QByteArray contentType; // File
        int emptyLeft = 0; // Empty: empty answers still to give, < 0 forever
        HttpTestServer::Stream stream; // Stream
    };

    QElapsedTimer clock; // started before the thread, read-only afterwards
    // Constructed pointing at this Private but started by the HttpTestServer constructor only
    // after clock has been started.
    HttpTestServerThread thread { this };

    // --- guarded by mutex
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    // Keyed by the exact path bytes, so percent-encoding and letter case must match what the
    // client sends.
    std::map<QByteArray, Route> routes;
    std::map<QByteArray, QByteArray> auth; // path -> expected Authorization value
    QList<Request> log;
    // Incremented for each accepted socket and used as its serial, so the first connection gets 1.
    int connections = 0;
    // Set once by work() after the listen attempt, whether it succeeded or not; the constructor
    // waits for it.
    bool started = false;
    bool listening = false;
    quint16 port = 0;
    QString error;

    // Replaces any existing route for the path wholesale, including an Empty route's remaining
    // countdown.
    void setRoute(const QByteArray &path, Route route)
    {
        std::lock_guard<std::mutex> lock(mutex);
        routes[path] = std::move(route);
    }
};

namespace {

// One accepted connection; lives on the server thread and deletes itself
// when the client disconnects (or with the server thread's root object).
class Connection : public QObject {
public:
    // Reparents the socket so it is destroyed with the Connection, and reads once at the end
    // because bytes may have arrived before the readyRead connection existed.
    Connection(QTcpSocket *socket, HttpTestServer::Private *d, int serial, QObject *parent)
        : QObject(parent)
        , m_socket(socket)
        , m_d(d)
        , m_serial(serial)
    {
        m_socket->setParent(this);
        m_partTimer.setSingleShot(true);
        connect(&m_partTimer, &QTimer::timeout, this, [this] { nextPart(); });
        connect(m_socket, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        // On disconnect the stream timer stops and the file counter is zeroed, so no further part
        // or chunk is written before deleteLater takes effect.
        connect(m_socket, &QTcpSocket::disconnected, this, [this] {
            m_partTimer.stop();
            m_fileLeft = 0;
            deleteLater();
        });
        readRequest();
    }

private:
    // Accumulates input until the head and a Content-Length body are both present, then dispatches
    // once; bytes arriving after dispatch are still read off the socket but ignored.
    void readRequest()
    {
        m_in += m_socket->readAll();
        if (m_dispatched)
            return;
        const int end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > MaxHeadBytes)
                fail(431, "request head too large");
            return;
        }
        // The head is parsed only on the first call that sees the blank line; later calls just
        // wait for the rest of the body. On failure fail has already answered.
        if (!m_headParsed && !parseHead(m_in.left(end)))
            return;
        const qint64 bodyStart = end + 4;
        // E.g. a head ending at offset 120 with Content-Length 10 needs at least 134 buffered
        // bytes; anything after the body is dropped.
        if (m_in.size() - bodyStart < m_contentLength)
            return;
        m_request.body = m_in.mid(int(bodyStart), int(m_contentLength));
        m_dispatched = true;
        dispatch();
    }

    // Fills method, path, query and headers from the head text without its blank line and reads
    // Content-Length; returns false after an error answer has been sent.
    bool parseHead(const QByteArray &head)
    {
        // Set before any check so a rejected head is never parsed a second time.
        m_headParsed = true;
        // Splitting on LF and trimming each line also strips the CR of CRLF endings.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.")) {
            fail(400, "malformed request line");
            return false;
        }
        m_request.method = requestLine.at(0);
        QByteArray target = requestLine.at(1);
        const int scheme = target.indexOf("://");
        if (scheme > 0) {
            const int slash = target.indexOf('/', scheme + 3);
            target = slash < 0 ? QByteArray("/") : target.mid(slash);
        }
        const int question = target.indexOf('?');
        m_request.path = question < 0 ? target : target.left(question);
        m_request.query = question < 0 ? QByteArray() : target.mid(question + 1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // A line without a colon, or one starting with it, rejects the whole request with 400.
            if (colon <= 0) {
                fail(400, "malformed header line");
                return false;
            }
            m_request.headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        if (m_request.hasHeader("Transfer-Encoding")) {
            fail(501, "chunked request bodies are not supported");
            return false;
        }
        if (m_request.hasHeader("Content-Length")) {
            bool ok = false;
            m_contentLength = m_request.header("Content-Length").toLongLong(&ok);
            // Bodies over 2^28 bytes are refused, which also keeps the int conversions in
            // readRequest in range.
            if (!ok || m_contentLength < 0 || m_contentLength > (1 << 28)) {
                fail(400, "bad Content-Length");
                return false;
            }
        }
        // HEAD answers keep their head, including the body's Content-Length, but send, serveFile
        // and startStream skip writing the body.
        m_head = m_request.method == "HEAD";
        return true;
    }

    // Marks the request dispatched so readRequest stops, then answers with the status and the
    // reason as a plain body; such requests are not logged.
    void fail(int status, const QByteArray &why)
    {
        m_dispatched = true;
        Response r;
        r.status = status;
        r.body = why;
        send(r);
    }

    // Route lookup, auth lookup and logging share one locked section, so the logged entry and the
    // route used agree; answering happens outside the lock, where handlers may take their time.
    void dispatch()
    {
        Private::Route route;
        bool found = false;
        bool emptyNow = false;
        QByteArray expectedAuth;
        {
            std::lock_guard<std::mutex> lock(m_d->mutex);
            // Set here so the copy appended to the log carries the serial and arrival time.
            m_request.connection = m_serial;
            m_request.receivedMs = m_d->clock.elapsed();
            const auto it = m_d->routes.find(m_request.path);
            if (it != m_d->routes.end()) {
                found = true;
                route = it->second;
                // The countdown is decremented in the stored route, not in the copy, so all
                // connections share it; a negative count is never decremented. With count 2 the
                // first two requests get empty answers and the third gets the afterwards response.
                if (route.kind == Private::Route::Empty && it->second.emptyLeft != 0) {
                    emptyNow = true;
                    if (it->second.emptyLeft > 0)
                        --it->second.emptyLeft;
                }
            }
            const auto a = m_d->auth.find(m_request.path);
            if (a != m_d->auth.end())
                expectedAuth = a->second;
            m_d->log.append(m_request);
        }
        // Notified after the lock is released, waking waitForRequests.
        m_d->changed.notify_all();

        // Auth is checked before route existence, so a protected path without a route answers 401,
        // not 404.
        if (!expectedAuth.isEmpty() && m_request.header("Authorization") != expectedAuth) {
            Response r;
            r.status = 401;
            r.headers = { { "WWW-Authenticate", "Basic realm=\"test\"" }, { "Content-Type", "text/plain" } };
            r.body = "unauthorized";
            answer(r);
            return;
        }
        if (!found) {
            Response r;
            r.status = 404;
            r.headers = { { "Content-Type", "text/plain" } };
            r.body = "no route";
            answer(r);
            return;
        }
        switch (route.kind) {
        case Private::Route::Fixed: answer(route.response); break;
        case Private::Route::Handler: answer(route.handler(m_request)); break;
        // A default Response is 200 with no headers and no body; writeHead then adds
        // Content-Length: 0.
        case Private::Route::Empty: answer(emptyNow ? Response() : route.response); break;
        case Private::Route::File: serveFile(route.filePath, route.contentType); break;
        case Private::Route::Close: m_socket->disconnectFromHost(); break;
        // Nothing is written; the connection stays until the client closes or the server thread's
        // root object is destroyed.
        case Private::Route::Never: break;
        case Private::Route::Stream: startStream(route.stream); break;
        }
    }

    // A positive delayMs defers the send with a timer whose context is this connection, so the
    // send is dropped if the connection is deleted first.
    void answer(const Response &r)
    {
        if (r.delayMs <= 0) {
            send(r);
            return;
        }
        QTimer::singleShot(r.delayMs, this, [this, r] { send(r); });
    }

    // Writes raw bytes unchanged, or a head plus body, then asks the socket to close once the
    // queued data has been written.
    void send(const Response &r)
    {
        if (!r.raw.isEmpty()) {
            m_socket->write(r.raw);
        } else {
            writeHead(r.status, r.reason, r.headers, r.body.size());
            if (!m_head)
                m_socket->write(r.body);
        }
        m_socket->disconnectFromHost();
    }

    // contentLength < 0 leaves the Content-Length header out (streams).
    void writeHead(int status, const QByteArray &reason, const Headers &headers, qint64 contentLength)
    {
        // E.g. status 404 with no reason gives "HTTP/1.1 404 Not Found\r\n".
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' '
            + (reason.isEmpty() ? reasonFor(status) : reason) + "\r\n";
        for (const auto &h : headers)
            out += h.first + ": " + h.second + "\r\n";
        // A Content-Length given by the caller wins over the computed one; raw-less malformed
        // lengths can be produced this way.
        if (contentLength >= 0 && !hasHeader(headers, "Content-Length"))
            out += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
        // Connection: close is added unless the caller supplied any Connection header.
        if (!hasHeader(headers, "Connection"))
            out += "Connection: close\r\n";
        out += "\r\n";
        m_socket->write(out);
    }

    // Opens the file on every request, so changes on disk show up in the next answer; a missing or
    // unreadable file gives a plain 404.
    void serveFile(const QString &filePath, const QByteArray &contentType)
    {
        m_file.setFileName(filePath);
        if (!m_file.open(QIODevice::ReadOnly)) {
            Response r;
            r.status = 404;
            r.body = "file not found";
            send(r);
            return;
        }
        const qint64 size = m_file.size();
        Headers headers { { "Content-Type", contentType }, { "Accept-Ranges", "bytes" } };
        const ByteRange range = parseRange(m_request.header("Range"), size);
        if (range.kind == ByteRange::Unsatisfiable) {
            headers.append({ "Content-Range", "bytes */" + QByteArray::number(size) });
            writeHead(416, QByteArray(), headers, 0);
            m_socket->disconnectFromHost();
            return;
        }
        qint64 first = 0;
        qint64 length = size;
        int status = 200;
        if (range.kind == ByteRange::Satisfiable) {
            status = 206;
            first = range.first;
            // E.g. range 700..999 of 1000 bytes gives length 300 and "Content-Range: bytes
            // 700-999/1000".
            length = range.last - range.first + 1;
            headers.append({ "Content-Range",
                "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/'
                    + QByteArray::number(size) });
        }
        writeHead(status, QByteArray(), headers, length);
        // HEAD and an empty body end after the head; so does a failed seek, after a head that
        // already promised the body.
        if (m_head || length == 0 || !m_file.seek(first)) {
            m_socket->disconnectFromHost();
            return;
        }
        m_fileLeft = length;
        // Each bytesWritten refills the queue, so the file goes out only as fast as the socket
        // drains.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { pumpFile(); });
        pumpFile();
    }

    // Keeps a bounded amount queued so that large files are not read into
    // memory at once and a client that stops reading costs nothing.
    void pumpFile()
    {
        while (m_fileLeft > 0 && m_socket->bytesToWrite() < MaxPendingWrite) {
            const QByteArray chunk = m_file.read(qMin(FileChunk, m_fileLeft));
            if (chunk.isEmpty()) {
                m_socket->abort(); // the file shrank: the promised length cannot be kept
                return;
            }
            m_socket->write(chunk);
            m_fileLeft -= chunk.size();
        }
        // The isOpen check keeps later bytesWritten signals, after the last chunk, from closing
        // again.
        if (m_fileLeft == 0 && m_file.isOpen()) {
            m_file.close();
            m_socket->disconnectFromHost();
        }
    }

    // Sends a head without Content-Length and then hands over to nextPart, which writes one part
    // per timer tick.
    void startStream(const HttpTestServer::Stream &stream)
    {
        m_stream = stream;
        Headers headers;
        // No contentType at all means the multipart type with the boundary; an empty one means no
        // Content-Type header.
        if (!stream.contentType)
            headers.append({ "Content-Type", "multipart/x-mixed-replace;boundary=" + stream.boundary });
        else if (!stream.contentType->isEmpty())
            headers.append({ "Content-Type", *stream.contentType });
        // Extra stream headers come after the Content-Type, so a duplicate name is sent twice
        // rather than replaced.
        headers += stream.headers;
        writeHead(stream.status, QByteArray(), headers, -1);
        // A HEAD request, or a stream without a source, ends right after the head.
        if (m_head || !stream.source) {
            m_socket->disconnectFromHost();
            return;
        }
        nextPart();
    }

    void nextPart()
    {
        // The timer may fire after the client has gone; nothing is written then.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        // A client slower than the stream (or one that stopped reading) must
        // not make the server queue without end: wait for it to catch up.
        if (m_socket->bytesToWrite() >= MaxPendingWrite) {
            // Retries at the stream's pace, at least 1 ms apart, without using up a part index.
            m_partTimer.start(qMax(1, m_stream.delayMs));
            return;
        }
        // Indices count from 0 per connection, so each client sees the sequence from its start.
        const std::optional<HttpTestServer::StreamPart> part = m_stream.source(m_part++);
        if (!part) {
            m_socket->disconnectFromHost();
            return;
        }
        if (!part->raw.isEmpty()) {
            m_socket->write(part->raw);
        } else {
            // With boundary "tsrframe" a 3-byte JPEG part becomes "--tsrframe\r\nContent-Type:
            // image/jpeg\r\nContent-Length: 3\r\n\r\n<body>\r\n".
            QByteArray out = "--" + m_stream.boundary + "\r\n";
            if (!part->contentType.isEmpty())
                out += "Content-Type: " + part->contentType + "\r\n";
            out += "Content-Length: " + QByteArray::number(part->body.size()) + "\r\n";
            for (const auto &h : part->headers)
                out += h.first + ": " + h.second + "\r\n";
            out += "\r\n" + part->body + "\r\n";
            m_socket->write(out);
        }
        // holdAfter ends the timer chain and leaves the connection open with nothing more to send;
        // with delayMs 0 the next part follows on the next event loop pass.
        if (!part->holdAfter)
            m_partTimer.start(qMax(0, m_stream.delayMs));
    }

    // Owned through the Qt parent set in the constructor.
    QTcpSocket *m_socket;
    HttpTestServer::Private *m_d;
    int m_serial;
    // --- server thread only
    QByteArray m_in;
    bool m_headParsed = false;
    // Set once the request is answered or refused; guards readRequest against dispatching twice.
    bool m_dispatched = false;
    bool m_head = false;
    qint64 m_contentLength = 0;
    Request m_request;
    QFile m_file;
    // Bytes of the file body still to write; zero stops pumpFile.
    qint64 m_fileLeft = 0;
    HttpTestServer::Stream m_stream;
    // Next index to pass to the stream source.
    int m_part = 0;
    QTimer m_partTimer;
};

} // namespace

// server and root are locals of an inner scope, so when exec returns they are destroyed, taking
// every Connection and its socket with them, which closes held and unanswered connections.
void HttpTestServerThread::work()
{
    {
        QTcpServer server;
        // Declared after server, so it is destroyed first and its Connections go before the
        // listening socket.
        QObject root; // parent of every connection of this server
        const bool ok = server.listen(QHostAddress::LocalHost, 0);
        {
            std::lock_guard<std::mutex> lock(m_d->mutex);
            m_d->listening = ok;
            m_d->port = ok ? server.serverPort() : 0;
            m_d->error = ok ? QString() : server.errorString();
            m_d->started = true;
        }
        m_d->changed.notify_all();
        if (ok) {
            QObject::connect(&server, &QTcpServer::newConnection, &root, [&] {
                // Drains every pending socket per signal, since one newConnection may stand for
                // several.
                while (QTcpSocket *socket = server.nextPendingConnection()) {
                    int serial = 0;
                    {
                        std::lock_guard<std::mutex> lock(m_d->mutex);
                        serial = ++m_d->connections;
                    }
                    // Parented to root and deletes itself on disconnect.
                    new Connection(socket, m_d, serial, &root);
                }
            });
            // Skipped when listen failed; the thread then ends at once and the server reports not
            // listening.
            exec();
        }
    }
}

// Returns the first match in arrival order, so a repeated header yields its first value.
QByteArray HttpTestServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpTestServer::Request::hasHeader(const QByteArray &name) const
{
    return ::hasHeader(headers, name);
}

// Starts the clock before the thread so receivedMs counts from construction, then blocks until
// work() has published the listen result.
HttpTestServer::HttpTestServer()
    : d(std::make_unique<Private>())
{
    d->clock.start();
    d->thread.setObjectName("HttpTestServerThread");
    d->thread.start();
    std::unique_lock<std::mutex> lock(d->mutex);
    // The predicate also covers a thread that signalled before this wait began.
    if (!d->changed.wait_for(lock, std::chrono::milliseconds(StopTimeoutMs), [this] { return d->started; }))
        qFatal("HttpTestServer: the server thread did not start");
    // A failed listen only warns; tests are expected to check isListening().
    if (!d->listening)
        qWarning("HttpTestServer: cannot listen: %s", qPrintable(d->error));
}

// quit ends exec in work(); the join bound turns a stuck handler into an abort instead of a hang.
HttpTestServer::~HttpTestServer()
{
    d->thread.quit();
    if (!d->thread.join(QDeadlineTimer(StopTimeoutMs)))
        qFatal("HttpTestServer: the server thread did not stop");
}

bool HttpTestServer::isListening() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->listening;
}

QString HttpTestServer::errorString() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->error;
}

quint16 HttpTestServer::port() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->port;
}

QUrl HttpTestServer::url(const QString &pathAndQuery) const
{
    // Uses the same numeric loopback address the server binds; pathAndQuery is appended unchanged.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(pathAndQuery));
}

void HttpTestServer::setResponse(const QByteArray &path, const Response &response)
{
    Private::Route r;
    r.kind = Private::Route::Fixed;
    r.response = response;
    d->setRoute(path, r);
}

// The shorthand builds a Response whose only header is Content-Type.
void HttpTestServer::setResponse(
    const QByteArray &path, int status, const QByteArray &body, const QByteArray &contentType)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers = { { "Content-Type", contentType } };
    setResponse(path, r);
}

void HttpTestServer::setHandler(const QByteArray &path, Handler handler)
{
    Private::Route r;
    r.kind = Private::Route::Handler;
    r.handler = std::move(handler);
    d->setRoute(path, r);
}

void HttpTestServer::setFile(const QByteArray &path, const QString &filePath, const QByteArray &contentType)
{
    Private::Route r;
    r.kind = Private::Route::File;
    r.filePath = filePath;
    r.contentType = contentType;
    d->setRoute(path, r);
}

// The default afterwards response is 200 with an empty body.
void HttpTestServer::setEmptyAnswers(const QByteArray &path, int count)
{
    setEmptyAnswers(path, count, Response());
}

void HttpTestServer::setEmptyAnswers(const QByteArray &path, int count, const Response &afterwards)
{
    Private::Route r;
    r.kind = Private::Route::Empty;
    r.emptyLeft = count;
    r.response = afterwards;
    d->setRoute(path, r);
}

void HttpTestServer::setCloseWithoutAnswer(const QByteArray &path)
{
    Private::Route r;
    r.kind = Private::Route::Close;
    d->setRoute(path, r);
}

void HttpTestServer::setNeverAnswer(const QByteArray &path)
{
    Private::Route r;
    r.kind = Private::Route::Never;
    d->setRoute(path, r);
}

void HttpTestServer::setStream(const QByteArray &path, const Stream &stream)
{
    Private::Route r;
    r.kind = Private::Route::Stream;
    r.stream = stream;
    d->setRoute(path, r);
}

// With loop, indices wrap: three parts and index 4 give the second part. Without loop, index 3
// ends the stream. An empty list ends at once either way.
HttpTestServer::StreamSource HttpTestServer::partsSource(const QList<StreamPart> &parts, bool loop)
{
    return [parts, loop](int index) -> std::optional<StreamPart> {
        if (parts.isEmpty() || (!loop && index >= parts.size()))
            return std::nullopt;
        return parts.at(index % parts.size());
    };
}

// Stores the whole expected header value, compared byte for byte in dispatch; credentials are
// converted to Latin-1 and then base64.
void HttpTestServer::setBasicAuth(const QByteArray &path, const QString &user, const QString &password)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (user.isEmpty() && password.isEmpty())
        d->auth.erase(path);
    else
        d->auth[path] = "Basic " + QString(user + ':' + password).toLatin1().toBase64();
}

// Leaves any auth requirement for the path in place.
void HttpTestServer::removeRoute(const QByteArray &path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->routes.erase(path);
}

// Returns a copy so the caller can use it while the server keeps logging.
QList<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log;
}

int HttpTestServer::requestCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->log.size();
}

// Matches the exact path; the query is not part of it.
int HttpTestServer::requestCount(const QByteArray &path) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    int n = 0;
    for (const Request &r : d->log)
        n += r.path == path ? 1 : 0;
    return n;
}

// Does not reset connectionCount.
void HttpTestServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->log.clear();
}

// The predicate is checked again after each notify from dispatch; an empty path counts every
// request.
bool HttpTestServer::waitForRequests(int count, int timeoutMs, const QByteArray &path) const
{
    std::unique_lock<std::mutex> lock(d->mutex);
    return d->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int n = 0;
        for (const Request &r : d->log)
            n += path.isEmpty() || r.path == path ? 1 : 0;
        return n >= count;
    });
}

int HttpTestServer::connectionCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->connections;
}

quint16 HttpTestServer::unusedLocalPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}
