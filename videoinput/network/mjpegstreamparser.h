#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

// Reads the answer of a network camera that serves Motion-JPEG over HTTP: the
// response's header block, then a multipart stream whose parts are one JPEG
// picture each:
//
//   HTTP/1.1 200 OK\r\n
//   Content-Type: multipart/x-mixed-replace;boundary=frame\r\n
//   \r\n
//   --frame\r\n
//   Content-Type: image/jpeg\r\n
//   Content-Length: 12345\r\n
//   Pragma: {"orientation": {...}}\r\n      (optional, the camera's orientation)
//   \r\n
//   <12345 bytes>\r\n
//   --frame\r\n ...
//
// The parser knows nothing of sockets: the caller appends the bytes it
// received and calls next() until it answers NeedData, so the same code runs
// on a socket, in the tests and under the fuzzer. Whatever the peer sends,
// the bytes held stay bounded: a line may not be longer than MaxLineBytes, a
// header block not longer than MaxHeaderLines, a picture not larger than
// MaxPictureBytes; and the caller appends only when asked, in pieces it
// chooses.
//
// Header names are compared without regard to case, as HTTP defines them (a
// camera may send "Content-length"); a later header of the same name replaces
// an earlier one. A value is the text after the first ':' with the white space
// around it trimmed, so "Content-Length:1234" is 1234. Lines without ':' (the
// status line) are ignored: the status code is not examined, a camera that
// refuses says so with its headers.
//
// An answer in chunked transfer coding ("Transfer-Encoding: chunked", as the
// ffmpeg tool's server sends it) is decoded before the multipart stream is
// read; a chunk size line that is not a hexadecimal number fails with "chunk
// size not valid".
//
// Not thread-safe; one parser per connection, used by one thread.
class MjpegStreamParser {
public:
    static constexpr int MaxLineBytes = 8192;
    static constexpr int MaxHeaderLines = 100;
    static constexpr qint64 MaxPictureBytes = 16 * 1024 * 1024;

    // What the parser waits for.
    enum class Phase {
        ResponseHead, // the response's header block (the connection phase)
        BoundaryLine, // the line before a part, ending with the boundary
        PartHead, // the part's header block
        PartBody, // the picture's Content-Length bytes
        PartEnd, // the line that ends a part, discarded
        Failed, // the stream is broken: error() says why
    };

    enum class Event {
        NeedData, // append more bytes, then call next() again
        StreamStarts, // the response head was read; boundary() is known
        Picture, // a part's bytes are ready: pictureData(), pictureSize(), pragma()
        Failed, // error() says why; further calls answer Failed again
    };

    MjpegStreamParser();

    // Adds received bytes. Invalidates pictureData().
    void append(const char *data, qsizetype size);
    void append(const QByteArray &data) { append(data.constData(), data.size()); }

    // Goes on with the bytes held until one event.
    Event next();

    Phase phase() const { return m_phase; }
    // True while the response head is read: a failure then belongs to the
    // connection, afterwards to the stream.
    bool failedWhileConnecting() const { return m_failedWhileConnecting; }
    // Why the stream failed ("boundary not found", "Content-Length not valid
    // (0)"), in the words the log shows. Texts quoting the peer's bytes hold
    // a short printable excerpt of them only.
    QString error() const { return m_error; }
    // The text for a peer that stopped sending (or closed the connection) in
    // the current phase: "Connection error (2)" before the first byte,
    // "readHttpBlock timeout" inside a header block, "Connection error (3)"
    // before a part, "Read-error (waitForReadyRead)" inside a picture,
    // "last-line timeout" after it.
    QString stalledError() const;

    QByteArray boundary() const { return m_boundary; }
    // The picture of the last Picture event; valid until the next append()
    // or next().
    const char *pictureData() const;
    qsizetype pictureSize() const { return m_pictureSize; }
    // The part's "Pragma" header, empty when it had none.
    QByteArray pragma() const { return m_pragma; }

    // Bytes held and the memory reserved for them, for the bound on memory.
    qsizetype bufferedBytes() const { return m_buffer.size() - m_pos; }
    qsizetype bufferCapacity() const { return m_buffer.capacity(); }
    // Bytes the current phase still needs at least before next() can give
    // an event (1 while a line is read).
    qint64 bytesWanted() const;

    // "boundary" parameter of a Content-Type value: the text after
    // "boundary=" up to a ';', trimmed and without quotes; empty when there
    // is none.
    static QByteArray boundaryOf(const QByteArray &contentType);
    // A short printable excerpt of peer bytes for a log line.
    static QString excerpt(const QByteArray &bytes);

private:
    enum class LineResult { Line, NeedData, TooLong };
    // The next line without its end, trimmed.
    LineResult takeLine(QByteArray *line);
    // Reads header lines into m_headers until the empty line; true when the
    // block is complete, false when more data is needed or it failed.
    bool readBlock(bool *failed);
    QByteArray header(const char *name) const;
    Event fail(const QString &error);
    Event finishResponseHead();
    bool finishPartHead(); // false: failed
    // Decodes chunked bytes into m_buffer; fails the stream on a bad chunk.
    void appendChunked(const char *data, qsizetype size);

    Phase m_phase = Phase::ResponseHead;
    QByteArray m_buffer;
    qsizetype m_pos = 0; // bytes of m_buffer consumed
    bool m_anyByte = false;
    bool m_failedWhileConnecting = false;
    QString m_error;
    QHash<QByteArray, QByteArray> m_headers; // lower-case name -> value
    int m_headerLines = 0;
    QByteArray m_boundary;
    qint64 m_partSize = 0;
    qsizetype m_pictureSize = 0;
    qsizetype m_pictureStart = -1; // offset in m_buffer while a Picture event is current
    QByteArray m_pragma;

    // Chunked transfer coding of the answer's body.
    enum class Chunk { Size, Data, DataEnd, Done };
    bool m_chunked = false;
    Chunk m_chunk = Chunk::Size;
    qint64 m_chunkLeft = 0;
    QByteArray m_chunkLine; // the size line (or the line end after a chunk) so far
};
