/*
 * Turns the bytes of a camera's answer, appended in pieces of any size, into events by walking a
 * phase machine: the response header block once, then for each part a boundary line, a header
 * block, Content-Length bytes of picture and a closing line. append() stores bytes in m_buffer,
 * decoding chunked transfer coding first once the response head asked for it. next() consumes them
 * by moving m_pos, so a Picture event points into m_buffer without a copy. Consumed bytes leave
 * the front of the buffer only at the next append(). fail() moves to Failed for good and keeps the
 * text error() returns.
 */
#include "videoinput/network/mjpegstreamparser.h"

#include <algorithm>
#include <cstring>

namespace {
// At most this many peer bytes are quoted in an error text, followed by "..." when there were
// more.
const int kExcerptBytes = 40;
// A chunk size line, or the line end after a chunk's data, fails once it reaches this many bytes
// without a '\n'.
const int kMaxChunkLine = 1024;
const qint64 kMaxChunkSize = qint64(1) << 40;
} // namespace

MjpegStreamParser::MjpegStreamParser()
{
    // Grown with the largest picture and kept: capacity reserved is never
    // given back by resizing.
    m_buffer.reserve(1024);
}

void MjpegStreamParser::append(const char *data, qsizetype size)
{
    // The picture offset is dropped here because the compaction below shifts the bytes it pointed
    // at.
    m_pictureStart = -1;
    if (size <= 0 || m_phase == Phase::Failed)
        return;
    // Consumed bytes are dropped here rather than in next(), so a Picture event's bytes stay in
    // place until the caller appends again; the removal rebases every offset, hence m_pos returns
    // to 0.
    if (m_pos > 0) {
        m_buffer.remove(0, int(m_pos));
        m_pos = 0;
    }
    // Only non-empty input on a live stream counts; stalledError() uses it to tell silence apart
    // from a stalled head.
    m_anyByte = true;
    if (m_chunked)
        appendChunked(data, size);
    else
        m_buffer.append(data, int(size));
}

// Works from the state kept in m_chunk, m_chunkLeft and m_chunkLine, so a size line or a chunk
// split across calls resumes where it stopped. Example: "1a;x=y\r\n" is trimmed, loses its
// extension and reads as hex 0x1a, so the next 26 bytes go to m_buffer; the line after them is
// discarded and a size line follows. A size of 0 ends the body.
void MjpegStreamParser::appendChunked(const char *data, qsizetype size)
{
    qsizetype i = 0;
    while (i < size && m_phase != Phase::Failed) {
        switch (m_chunk) {
        case Chunk::Size:
        case Chunk::DataEnd: {
            const char c = data[i++];
            if (c != '\n') {
                // The length is checked before the byte is added, so a peer that never sends '\n'
                // leaves at most kMaxChunkLine bytes here.
                if (m_chunkLine.size() >= kMaxChunkLine) {
                    fail(QStringLiteral("chunk size not valid"));
                    return;
                }
                m_chunkLine += c;
                break;
            }
            if (m_chunk == Chunk::DataEnd) {
                m_chunk = Chunk::Size;
                m_chunkLine.clear();
                break;
            }
            QByteArray line = m_chunkLine.trimmed();
            m_chunkLine.clear();
            const int extension = line.indexOf(';');
            if (extension >= 0)
                line = line.left(extension).trimmed();
            bool ok = false;
            const qint64 n = line.toLongLong(&ok, 16);
            if (!ok || n < 0 || n > kMaxChunkSize) {
                fail(QStringLiteral("chunk size not valid"));
                return;
            }
            m_chunkLeft = n;
            m_chunk = n == 0 ? Chunk::Done : Chunk::Data;
            break;
        }
        case Chunk::Data: {
            // Takes whichever is less, what the chunk still needs or what this piece holds; the
            // rest of the chunk comes with later calls.
            const qsizetype n = qsizetype(std::min<qint64>(m_chunkLeft, size - i));
            m_buffer.append(data + i, int(n));
            i += n;
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_chunk = Chunk::DataEnd;
            break;
        }
        case Chunk::Done: return; // trailers: nothing more belongs to the stream
        }
    }
}

const char *MjpegStreamParser::pictureData() const
{
    return m_pictureStart < 0 ? nullptr : m_buffer.constData() + m_pictureStart;
}

// In PartBody this is the rest of the picture: Content-Length 12345 with 2345 bytes held wants
// 10000. It is never below 1, and every other phase reads lines, which a single byte may end.
qint64 MjpegStreamParser::bytesWanted() const
{
    if (m_phase == Phase::PartBody)
        return std::max<qint64>(1, m_partSize - bufferedBytes());
    return 1;
}

QString MjpegStreamParser::stalledError() const
{
    switch (m_phase) {
    case Phase::ResponseHead:
        return m_anyByte ? QStringLiteral("readHttpBlock timeout") : QStringLiteral("Connection error (2)");
    case Phase::BoundaryLine: return QStringLiteral("Connection error (3)");
    case Phase::PartHead: return QStringLiteral("readHttpBlock timeout");
    case Phase::PartBody: return QStringLiteral("Read-error (waitForReadyRead)");
    case Phase::PartEnd: return QStringLiteral("last-line timeout");
    case Phase::Failed: break;
    }
    return m_error;
}

// Phases that finish without an event fall through to the next in the same call. One call may
// therefore take a boundary line and a part head, then stop at the body.
MjpegStreamParser::Event MjpegStreamParser::next()
{
    m_pictureStart = -1;
    for (;;) {
        switch (m_phase) {
        case Phase::Failed: return Event::Failed;
        case Phase::ResponseHead: {
            bool failed = false;
            if (!readBlock(&failed))
                return failed ? Event::Failed : Event::NeedData;
            return finishResponseHead();
        }
        case Phase::BoundaryLine: {
            QByteArray line;
            const LineResult r = takeLine(&line);
            if (r == LineResult::NeedData)
                return Event::NeedData;
            // kExcerptBytes + 1 bytes are passed so that excerpt() sees that more followed and
            // appends "...".
            if (r == LineResult::TooLong)
                return fail(QStringLiteral("boundary not received (%1)")
                                .arg(excerpt(m_buffer.mid(int(m_pos), kExcerptBytes + 1))));
            // Only the end is compared: "--frame" ends with "frame".
            if (!line.endsWith(m_boundary))
                return fail(QStringLiteral("boundary not received (%1)").arg(excerpt(line)));
            m_headers.clear();
            m_headerLines = 0;
            m_phase = Phase::PartHead;
            break;
        }
        case Phase::PartHead: {
            bool failed = false;
            if (!readBlock(&failed))
                return failed ? Event::Failed : Event::NeedData;
            if (!finishPartHead())
                return Event::Failed;
            break;
        }
        case Phase::PartBody:
            if (bufferedBytes() < m_partSize)
                return Event::NeedData;
            // The picture is handed over in place: m_pos moves past it, but the bytes stay until
            // the next append().
            m_pictureStart = m_pos;
            m_pictureSize = qsizetype(m_partSize);
            m_pos += qsizetype(m_partSize);
            m_phase = Phase::PartEnd;
            return Event::Picture;
        case Phase::PartEnd: {
            QByteArray line;
            const LineResult r = takeLine(&line);
            if (r == LineResult::NeedData)
                return Event::NeedData;
            if (r == LineResult::TooLong)
                return fail(QStringLiteral("part end not found"));
            m_phase = Phase::BoundaryLine;
            break;
        }
        }
    }
}

// Searches at most MaxLineBytes + 1 bytes, so a long run without '\n' costs no more than that.
// With 8192 bytes held and no '\n' it waits for more; with 8193 it answers TooLong. The line is
// trimmed, which drops a '\r' ending, and m_pos moves past the '\n'.
MjpegStreamParser::LineResult MjpegStreamParser::takeLine(QByteArray *line)
{
    const char *begin = m_buffer.constData() + m_pos;
    const qsizetype held = bufferedBytes();
    const qsizetype searched = std::min<qsizetype>(held, MaxLineBytes + 1);
    const void *end = std::memchr(begin, '\n', size_t(searched));
    if (!end)
        return held > MaxLineBytes ? LineResult::TooLong : LineResult::NeedData;
    const qsizetype length = static_cast<const char *>(end) - begin;
    *line = QByteArray(begin, int(length)).trimmed();
    m_pos += length + 1;
    return LineResult::Line;
}

// m_headers and m_headerLines persist across calls, so a block arriving in pieces resumes after
// the lines already taken. Every non-empty line counts toward MaxHeaderLines, including the status
// line and lines without ':'.
bool MjpegStreamParser::readBlock(bool *failed)
{
    *failed = false;
    for (;;) {
        QByteArray line;
        const LineResult r = takeLine(&line);
        if (r == LineResult::NeedData)
            return false;
        if (r == LineResult::TooLong) {
            fail(QStringLiteral("header line too long"));
            *failed = true;
            return false;
        }
        if (line.isEmpty())
            return true;
        if (++m_headerLines > MaxHeaderLines) {
            fail(QStringLiteral("header block too long"));
            *failed = true;
            return false;
        }
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        m_headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
}

QByteArray MjpegStreamParser::header(const char *name) const
{
    return m_headers.value(QByteArray(name));
}

MjpegStreamParser::Event MjpegStreamParser::fail(const QString &error)
{
    // This is taken before the phase changes, so a failure while the response head is read is
    // reported as the connection's.
    m_failedWhileConnecting = m_phase == Phase::ResponseHead;
    m_phase = Phase::Failed;
    m_error = error;
    m_pictureStart = -1;
    return Event::Failed;
}

// The order of checks decides the message: an answer that carries WWW-Authenticate reports an
// authentication failure even when it has a Content-Type.
MjpegStreamParser::Event MjpegStreamParser::finishResponseHead()
{
    if (m_headers.contains("www-authenticate"))
        return fail(QStringLiteral("Authentication failed"));
    if (!m_headers.contains("content-type"))
        return fail(QStringLiteral("No Content-Type in header"));
    m_boundary = boundaryOf(header("content-type"));
    if (m_boundary.isEmpty())
        return fail(QStringLiteral("boundary not found"));
    m_phase = Phase::BoundaryLine;
    if (header("transfer-encoding").toLower().contains("chunked")) {
        // What arrived after the head is chunked too.
        const QByteArray rest = m_buffer.mid(int(m_pos));
        m_buffer.resize(0);
        m_pos = 0;
        m_chunked = true;
        // A bad chunk there is reported by the next call.
        appendChunked(rest.constData(), rest.size());
    }
    return Event::StreamStarts;
}

// A value that is not a number counts as 0, so "abc" fails as "Content-Length not valid (0)".
// Accepted sizes run from 1 to MaxPictureBytes.
bool MjpegStreamParser::finishPartHead()
{
    if (!m_headers.contains("content-length")) {
        fail(QStringLiteral("Content-Length not found"));
        return false;
    }
    bool ok = false;
    qint64 n = header("content-length").toLongLong(&ok);
    if (!ok)
        n = 0;
    if (n < 1 || n > MaxPictureBytes) {
        fail(QStringLiteral("Content-Length not valid (%1)").arg(n));
        return false;
    }
    m_partSize = n;
    m_pragma = header("pragma");
    m_phase = Phase::PartBody;
    return true;
}

// The search ignores case, but the value keeps the header's case. Example:
// 'multipart/x-mixed-replace; Boundary="frame"; x=y' gives '"frame"' after the ';' cut and
// trimming, then 'frame' once the quotes are removed.
QByteArray MjpegStreamParser::boundaryOf(const QByteArray &contentType)
{
    const int at = contentType.toLower().indexOf("boundary=");
    if (at < 0)
        return QByteArray();
    QByteArray value = contentType.mid(at + int(sizeof("boundary=")) - 1);
    const int semicolon = value.indexOf(';');
    if (semicolon >= 0)
        value.truncate(semicolon);
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    return value;
}

// Bytes outside printable ASCII show as '.', so a log line never receives control characters from
// the peer.
QString MjpegStreamParser::excerpt(const QByteArray &bytes)
{
    QString out;
    const int n = std::min(bytes.size(), kExcerptBytes);
    out.reserve(n + 3);
    for (int i = 0; i < n; ++i) {
        const uchar c = uchar(bytes[i]);
        out += (c >= 0x20 && c < 0x7f) ? QChar(c) : QChar('.');
    }
    if (bytes.size() > kExcerptBytes)
        out += QStringLiteral("...");
    return out;
}
