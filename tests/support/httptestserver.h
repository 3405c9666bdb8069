#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

// A real HTTP/1.1 server on 127.0.0.1 for the network tests.
//
// Lifecycle: the constructor starts a server thread (a QThread with its own
// event loop) and returns once it listens on an ephemeral port; the
// destructor stops the thread and waits for it (bounded; a server that does
// not stop within 10 s aborts the test program). Open connections, including
// "never answer" and held streams, are closed when the server stops. Because
// the server never runs on the caller's thread, a test may block its GUI
// thread or read from the server on worker threads with blocking I/O.
//
// Threads: every public function may be called from any thread. Routes may be
// changed while the server runs; a request uses the route as it was when the
// request had fully arrived. Handlers and stream sources run on the server
// thread, so whatever they capture must be immutable or thread-safe.
//
// Protocol: one request per connection, every answer carries
// "Connection: close" (no keep-alive). Requests are routed by their path as
// sent (still percent-encoded, without the query); a path without a route
// gets 404 with the body "no route". Request bodies need a Content-Length
// (chunked request bodies get 501). HEAD gets the GET answer without body.
class HttpTestServer {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // One request as the server received it.
    struct Request {
        QByteArray method; // "GET", "POST", ...
        QByteArray path; // as sent, percent-encoding kept, without the query
        QByteArray query; // the text after '?', empty when none
        Headers headers; // in arrival order, names as sent
        QByteArray body;
        int connection = 0; // serial number of the connection, from 1
        qint64 receivedMs = 0; // when it had fully arrived, ms since the server started

        // Value of the first header with this name (case-insensitive), or
        // an empty array when there is none.
        QByteArray header(const QByteArray &name) const;
        bool hasHeader(const QByteArray &name) const;
    };

    struct Response {
        int status = 200;
        QByteArray reason; // empty: the standard text for the status
        // Sent in this order. "Content-Length" and "Connection: close" are
        // added unless given here.
        Headers headers;
        QByteArray body;
        // When not empty, sent verbatim instead of everything above, then
        // the connection is closed: for malformed answers.
        QByteArray raw;
        int delayMs = 0; // wait this long before answering
    };

    // One part of a multipart/x-mixed-replace stream. Formatted as
    //   "--<boundary>\r\nContent-Type: <contentType>\r\nContent-Length: <n>\r\n"
    //   <headers, one "Name: value\r\n" each> "\r\n" <body> "\r\n"
    struct StreamPart {
        QByteArray body;
        QByteArray contentType = "image/jpeg"; // empty: no Content-Type line
        Headers headers; // further part headers, e.g. Pragma
        // When not empty, sent verbatim instead of the formatted part: for
        // broken streams (bad boundary, bad Content-Length, cut pictures).
        QByteArray raw;
        // After this part send nothing more but keep the connection open
        // until the client or the server closes it.
        bool holdAfter = false;
    };
    // Called on the server thread with 0, 1, 2, ... for each part of one
    // connection; std::nullopt ends the stream by closing the connection.
    using StreamSource = std::function<std::optional<StreamPart>(int index)>;
    // Called on the server thread for each request on a handler route.
    using Handler = std::function<Response(const Request &)>;

    struct Stream {
        StreamSource source;
        // Pause between parts (the first goes at once); 0 sends as fast as
        // the client reads (the server queues at most 256 KiB for it).
        int delayMs = 40;
        QByteArray boundary = "tsrframe";
        int status = 200;
        // std::nullopt: "multipart/x-mixed-replace;boundary=<boundary>";
        // an empty value leaves the Content-Type header out.
        std::optional<QByteArray> contentType;
        Headers headers; // further response headers
    };

    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer &) = delete;
    HttpTestServer &operator=(const HttpTestServer &) = delete;

    // False when the server could not listen (errorString() says why).
    bool isListening() const;
    QString errorString() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by pathAndQuery (which should
    // start with "/").
    QUrl url(const QString &pathAndQuery) const;

    // --- routes (any thread); setting a route replaces the path's old one
    void setResponse(const QByteArray &path, const Response &response);
    // Shorthand: status, body and a Content-Type header.
    void setResponse(const QByteArray &path, int status, const QByteArray &body,
        const QByteArray &contentType = "text/plain");
    void setHandler(const QByteArray &path, Handler handler);
    // Serves a file from disk, read at request time, with "Accept-Ranges:
    // bytes" and single byte ranges ("bytes=a-b", "bytes=a-", "bytes=-n"):
    // 206 with Content-Range, 416 for a range outside the file. A missing
    // file gives 404.
    void setFile(const QByteArray &path, const QString &filePath,
        const QByteArray &contentType = "application/octet-stream");
    // The first `count` requests get "200 OK" with an empty body, later ones
    // get `afterwards` (by default "200 OK", empty too). A negative count
    // answers empty forever.
    void setEmptyAnswers(const QByteArray &path, int count);
    void setEmptyAnswers(const QByteArray &path, int count, const Response &afterwards);
    // Reads the request, then closes the connection without sending a byte.
    void setCloseWithoutAnswer(const QByteArray &path);
    // Reads the request and never answers; the connection stays open until
    // the client gives up or the server stops.
    void setNeverAnswer(const QByteArray &path);
    // A multipart/x-mixed-replace stream, one per connection.
    void setStream(const QByteArray &path, const Stream &stream);
    // Source over a fixed list of parts; with `loop` it starts again after
    // the last part, else the connection is closed after it.
    static StreamSource partsSource(const QList<StreamPart> &parts, bool loop);
    // Requests to this path (whatever its route) must carry "Authorization:
    // Basic" with these credentials; others get 401 with a "WWW-Authenticate"
    // header. Empty user and password remove the requirement.
    void setBasicAuth(const QByteArray &path, const QString &user, const QString &password);
    void removeRoute(const QByteArray &path);

    // --- request log (any thread)
    QList<Request> requests() const;
    // Requests so far, all or for one path.
    int requestCount() const;
    int requestCount(const QByteArray &path) const;
    void clearRequests();
    // Waits until at least `count` requests (for `path`, or for any path
    // when it is empty) have been logged or the time is up; true when
    // reached. Blocks the calling thread: do not use it when the code under
    // test needs the caller's event loop (use QTRY_* with requestCount()).
    bool waitForRequests(int count, int timeoutMs, const QByteArray &path = QByteArray()) const;
    // Connections accepted so far.
    int connectionCount() const;

    // A local TCP port with nothing listening on it (it was free a moment
    // ago), for "connection refused" cases.
    static quint16 unusedLocalPort();

    struct Private; // server-thread side, internal

private:
    std::unique_ptr<Private> d;
};
