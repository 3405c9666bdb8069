#include "view/streamingtexture.h"

#include "base/logging.h"
#include "view/framedemand.h"

#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QOpenGLFunctions_4_0_Core>
#include <QtGlobal>
#include <chrono>
#include <cstring>

namespace {

using Samples = StreamingTexture::Samples;

GLsizeiptr byteCount(QSize size, Samples samples)
{
    return GLsizeiptr(size.width()) * GLsizeiptr(size.height()) * StreamingTexture::bytesPerTexel(samples);
}

} // namespace

// ---------------------------------------------------------------- PictureLock

StreamingTexture::PictureLock::PictureLock(PictureLock &&other) noexcept
    : m_texture(other.m_texture)
    , m_data(other.m_data)
{
    other.m_texture = nullptr;
    other.m_data = nullptr;
}

StreamingTexture::PictureLock &StreamingTexture::PictureLock::operator=(PictureLock &&other) noexcept
{
    if (this != &other) {
        reset();
        m_texture = other.m_texture;
        m_data = other.m_data;
        other.m_texture = nullptr;
        other.m_data = nullptr;
    }
    return *this;
}

void StreamingTexture::PictureLock::reset()
{
    handOver({});
}

void StreamingTexture::PictureLock::handOver(const std::function<void()> &withPicture)
{
    StreamingTexture *texture = m_texture;
    m_texture = nullptr;
    m_data = nullptr;
    if (texture)
        texture->release(withPicture);
}

// ------------------------------------------------------------------ FrameLock

StreamingTexture::FrameLock::FrameLock(StreamingTexture *texture)
    : m_texture(texture)
{
    if (m_texture)
        m_texture->m_mutex.lock();
}

StreamingTexture::FrameLock::FrameLock(FrameLock &&other) noexcept
    : m_texture(other.m_texture)
{
    other.m_texture = nullptr;
}

StreamingTexture::FrameLock &StreamingTexture::FrameLock::operator=(FrameLock &&other) noexcept
{
    if (this != &other) {
        reset();
        m_texture = other.m_texture;
        other.m_texture = nullptr;
    }
    return *this;
}

void StreamingTexture::FrameLock::reset()
{
    StreamingTexture *texture = m_texture;
    m_texture = nullptr;
    if (texture)
        texture->m_mutex.unlock();
}

// ----------------------------------------------------------- StreamingTexture

StreamingTexture::StreamingTexture(
    QOpenGLFunctions_4_0_Core *gl, GLenum target, GLenum pixelFormat, bool withPixelBuffer)
    : m_gl(gl)
    , m_target(target)
    , m_guiThread(std::this_thread::get_id())
    , m_pixelFormat(pixelFormat == GL_RGBA ? GL_RGBA : GL_BGRA)
{
    m_texture = makeTexture();

    GLint maxSize = 0;
    m_gl->glGetIntegerv(
        m_target == GL_TEXTURE_RECTANGLE ? GL_MAX_RECTANGLE_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &maxSize);
    m_maxSize = maxSize;

    if (withPixelBuffer)
        m_gl->glGenBuffers(1, &m_buffer);
}

StreamingTexture::~StreamingTexture()
{
    // Before the mutex is taken: a producer blocked on it gives up as soon as
    // it gets it.
    m_closing = true;
    {
        std::unique_lock<std::mutex> lk(m_mutex);
        m_changed.notify_all();
        // Producers still inside acquire() see m_closing, give up, and leave
        // through release(); the last one wakes us. Freeing the object under a
        // producer that still writes into the buffer would corrupt memory
        // silently, so a producer that never lets go ends the process instead.
        if (!m_changed.wait_for(
                lk, std::chrono::seconds(kProducerExitWaitS), [this] { return m_producers.load() == 0; }))
            qFatal("StreamingTexture destroyed while a producer still holds its picture");
    }

    if (!QOpenGLContext::currentContext()) {
        qCWarning(lcView,
            "StreamingTexture: no current OpenGL context at destruction, "
            "texture %u and buffer %u are left behind",
            m_texture, m_buffer);
        return;
    }
    if (m_buffer) {
        if (m_mapped) {
            m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
            m_gl->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
            m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            m_mapped = nullptr;
        }
        m_gl->glDeleteBuffers(1, &m_buffer);
    }
    m_gl->glDeleteTextures(1, &m_texture);
    if (m_backTexture)
        m_gl->glDeleteTextures(1, &m_backTexture);
}

GLuint StreamingTexture::makeTexture()
{
    GLuint texture = 0;
    m_gl->glGenTextures(1, &texture);
    m_gl->glBindTexture(m_target, texture);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    m_gl->glTexParameteri(m_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    m_gl->glBindTexture(m_target, 0);
    return texture;
}

void StreamingTexture::requestFrame()
{
    if (m_demand)
        m_demand->request();
}

uchar *StreamingTexture::acquire(int w, int h, Samples samples)
{
    const QSize size(w, h);
    const bool sizeOk = w > 0 && h > 0 && w <= m_maxSize && h <= m_maxSize;

    m_producers.fetch_add(1);
    std::unique_lock<std::mutex> lk(m_mutex);
    uchar *result = nullptr;
    if (m_buffer && sizeOk && !m_closing) {
        // One writer at a time: the buffer holds one picture.
        m_changed.wait(lk, [this] { return m_closing || !m_writing; });
    }
    if (m_buffer && sizeOk && !m_closing) {
        if (size != m_requestedSize || samples != m_requestedSamples) {
            m_requestedSize = size;
            m_requestedSamples = samples;
            m_resize = true;
        }
        if (onGuiThread()) {
            // The GUI thread cannot wait for itself: it finishes a picture
            // that is still going up in strips and re-allocates now. A
            // picture still waiting in the buffer is uploaded here; the one
            // written now is reported by the next update().
            bool uploaded = false;
            while (m_uploadRow >= 0)
                updateLocked(uploaded);
            if (!m_mapped || m_resize)
                updateLocked(uploaded);
        } else if (!m_mapped || m_resize) {
            // The re-allocation (or the end of a strip upload) happens in a
            // frame: ask for one.
            requestFrame();
            const auto deadline
                = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReallocationWaitMs);
            m_changed.wait_until(lk, deadline, [this] { return m_closing || (m_mapped && !m_resize); });
        }
        if (!m_closing && m_mapped && !m_resize && !m_writing) {
            // A picture still waiting is overwritten: it is never shown.
            if (m_newFrame)
                m_dropped.fetch_add(1, std::memory_order_relaxed);
            m_newFrame = false;
            m_writing = true;
            m_writer = std::this_thread::get_id();
            result = m_mapped;
        }
    }
    if (sizeOk && m_buffer) {
        m_received.fetch_add(1, std::memory_order_relaxed);
        if (!result)
            m_dropped.fetch_add(1, std::memory_order_relaxed);
    }
    // The caller writes without the mutex: the buffer is reserved for it
    // (m_writing) until release(), and the frame neither uploads nor
    // re-maps it meanwhile.
    return result;
}

void StreamingTexture::release(const std::function<void()> &withPicture)
{
    std::shared_ptr<FrameDemand> demand;
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        if (withPicture)
            withPicture();
        if (m_writing && m_writer == std::this_thread::get_id()) {
            m_writing = false;
            m_newFrame = true;
            demand = m_demand;
        }
        m_producers.fetch_sub(1);
        m_changed.notify_all();
    }
    // Nothing of this object may be touched once the mutex is let go: the
    // destructor may be waiting for exactly this moment.
    if (demand)
        demand->request();
}

StreamingTexture::PictureLock StreamingTexture::acquirePicture(int w, int h, Samples samples)
{
    uchar *data = acquire(w, h, samples);
    return PictureLock(this, data);
}

GLuint StreamingTexture::update(const FrameLock &frame, bool &gotNewFrame)
{
    // Uploading without the lock would race the producers' copies.
    if (frame.texture() != this)
        qFatal("StreamingTexture::update() outside a frame lock of this texture");
    return updateLocked(gotNewFrame);
}

GLuint StreamingTexture::update(const FrameLock &frame)
{
    bool ignored = false;
    return update(frame, ignored);
}

GLuint StreamingTexture::updateLocked(bool &gotNewFrame)
{
    gotNewFrame = false;
    if (!m_buffer)
        return m_texture;

    if (m_uploadRow >= 0) {
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
        uploadStrip();
        if (m_uploadRow >= 0) {
            m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
            requestNextStrip();
            return m_allocatedSize.isValid() ? m_texture : 0;
        }
        // The whole picture is in: it replaces the one shown so far.
        std::swap(m_texture, m_backTexture);
        m_gl->glDeleteTextures(1, &m_backTexture);
        m_backTexture = 0;
        m_allocatedSize = m_bufferSize;
        m_allocatedSamples = m_bufferSamples;
        gotNewFrame = true;
        m_shown.fetch_add(1, std::memory_order_relaxed);
        remap();
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        m_gl->glBindTexture(m_target, m_texture);
        return m_texture;
    }

    if (m_writing)
        return (m_allocatedSize.isValid() && m_bufferSize.isValid()) ? m_texture : 0;

    if (m_newFrame) {
        m_newFrame = false;
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
        const bool intact = m_gl->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER) == GL_TRUE;
        m_mapped = nullptr;
        if (intact) {
            // The buffer holds a picture of the size it was allocated for,
            // which differs from the requested size when a producer asked for
            // a new size after writing this picture.
            const QSize size = m_bufferSize;
            if (m_pictureFormat) {
                m_pixelFormat = m_pictureFormat;
                m_pictureFormat = 0;
            }
            m_yuv = m_pictureYuv;
            if (m_stripBytes > 0 && byteCount(size, m_bufferSamples) > kStripsFrom * m_stripBytes) {
                // Too large for one frame: it goes up in strips into a
                // texture of its own, and the picture shown so far stays
                // until the last strip is in.
                m_backTexture = makeTexture();
                m_gl->glBindTexture(m_target, m_backTexture);
                allocateTexture(size, false);
                m_uploadRow = 0;
                m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
                return updateLocked(gotNewFrame);
            }
            m_gl->glBindTexture(m_target, m_texture);
            if (size != m_allocatedSize || m_bufferSamples != m_allocatedSamples)
                allocateTexture(size, true);
            else
                uploadRows(0, size.height());
            m_allocatedSize = size;
            m_allocatedSamples = m_bufferSamples;
            gotNewFrame = true;
            m_shown.fetch_add(1, std::memory_order_relaxed);
        }
        remap();
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        if (gotNewFrame)
            return m_texture;
    } else if (m_resize) {
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
        allocateAndMap(m_requestedSize, m_requestedSamples);
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        return 0;
    } else if (!m_mapped && m_bufferSize.isValid()) {
        // An earlier mapping failed; try again rather than stay dark forever.
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
        mapBuffer();
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    return (m_mapped && m_allocatedSize.isValid()) ? m_texture : 0;
}

int StreamingTexture::stripRows() const
{
    const GLsizeiptr rowBytes = byteCount(QSize(m_bufferSize.width(), 1), m_bufferSamples);
    return int(qBound<GLsizeiptr>(1, m_stripBytes / rowBytes, m_bufferSize.height()));
}

void StreamingTexture::uploadStrip()
{
    const int rows = std::min(stripRows(), rowsLeft());
    m_gl->glBindTexture(m_target, m_backTexture);
    uploadRows(m_uploadRow, rows);
    m_uploadRow += rows;
    if (m_uploadRow >= m_bufferSize.height())
        m_uploadRow = -1;
}

void StreamingTexture::requestNextStrip()
{
    if (!m_demand)
        return;
    if (rowsLeft() > stripRows())
        m_demand->requestUpload();
    else
        m_demand->request();
}

void StreamingTexture::uploadAhead(const FrameLock &frame, qint64 budgetNs)
{
    if (frame.texture() != this)
        qFatal("StreamingTexture::uploadAhead() outside a frame lock of this texture");
    if (m_uploadRow < 0 || rowsLeft() <= stripRows())
        return;
    QElapsedTimer clock;
    clock.start();
    m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
    do {
        uploadStrip();
    } while (rowsLeft() > stripRows() && clock.nsecsElapsed() < budgetNs);
    m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_gl->glBindTexture(m_target, 0);
    // Nothing else makes a driver start on the uploads before the next
    // frame's swap.
    m_gl->glFlush();
    requestNextStrip();
}

namespace {

struct TexelFormat {
    GLint internalFormat;
    GLenum format;
    GLenum type;
};

TexelFormat texelFormat(Samples samples, GLenum pixelFormat)
{
    switch (samples) {
    case Samples::Yuv8: return { GL_R8, GL_RED, GL_UNSIGNED_BYTE };
    case Samples::Yuv16: return { GL_R16, GL_RED, GL_UNSIGNED_SHORT };
    case Samples::Rgba32: break;
    }
    return { GL_RGBA, pixelFormat, GL_UNSIGNED_INT_8_8_8_8_REV };
}

} // namespace

void StreamingTexture::setUnpackState()
{
    m_gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_gl->glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    m_gl->glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Rows of single-byte samples need not start on a 4-byte boundary.
    m_gl->glPixelStorei(GL_UNPACK_ALIGNMENT, bytesPerTexel(m_bufferSamples));
}

void StreamingTexture::allocateTexture(QSize size, bool withPicture)
{
    const TexelFormat f = texelFormat(m_bufferSamples, m_pixelFormat);
    setUnpackState();
    // With the buffer bound, the texture is filled from it in the same
    // call; without, it is only allocated (a picture going up in strips:
    // filling it here would upload the whole picture at once).
    if (!withPicture)
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    m_gl->glTexImage2D(
        m_target, 0, f.internalFormat, size.width(), size.height(), 0, f.format, f.type, nullptr);
    if (!withPicture)
        m_gl->glBindBuffer(GL_PIXEL_UNPACK_BUFFER, m_buffer);
}

void StreamingTexture::uploadRows(int row, int rows)
{
    const TexelFormat f = texelFormat(m_bufferSamples, m_pixelFormat);
    const int width = m_bufferSize.width();
    setUnpackState();
    m_gl->glTexSubImage2D(m_target, 0, 0, row, width, rows, f.format, f.type,
        reinterpret_cast<const void *>(GLsizeiptr(row) * byteCount(QSize(width, 1), m_bufferSamples)));
}

void StreamingTexture::remap()
{
    // A pending size change is served at once rather than a frame later,
    // so the waiting producer gets its buffer sooner.
    if (m_resize)
        allocateAndMap(m_requestedSize, m_requestedSamples);
    else
        mapBuffer();
}

void StreamingTexture::allocateAndMap(QSize size, Samples samples)
{
    if (m_mapped) {
        m_gl->glUnmapBuffer(GL_PIXEL_UNPACK_BUFFER);
        m_mapped = nullptr;
    }
    m_gl->glBufferData(GL_PIXEL_UNPACK_BUFFER, byteCount(size, samples), nullptr, GL_STREAM_DRAW);
    m_bufferSize = size;
    m_bufferSamples = samples;
    m_resize = false;
    mapBuffer();
}

void StreamingTexture::mapBuffer()
{
    m_mapped = static_cast<uchar *>(m_gl->glMapBufferRange(GL_PIXEL_UNPACK_BUFFER, 0,
        byteCount(m_bufferSize, m_bufferSamples), GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
    if (m_mapped) {
        m_mapFailureReported = false;
        m_changed.notify_all();
    } else if (!m_mapFailureReported) {
        m_mapFailureReported = true;
        qCWarning(lcView, "StreamingTexture: cannot map a %d x %d pixel buffer", m_bufferSize.width(),
            m_bufferSize.height());
    }
}

void StreamingTexture::setPictureFormat(GLenum format)
{
    // The producer holds the mutex.
    if (format == GL_RGBA || format == GL_BGRA)
        m_pictureFormat = format;
}

void StreamingTexture::packPlanar(const PlanarPicture &picture, uchar *dst)
{
    const int bytes = picture.bytesPerSample();
    const QSize storage = planarStorage(picture.width, picture.height);
    const std::size_t rowBytes = std::size_t(storage.width()) * std::size_t(bytes);
    const std::size_t lumaBytes = std::size_t(picture.width) * std::size_t(bytes);
    for (int y = 0; y < picture.height; ++y)
        std::memcpy(dst + std::size_t(y) * rowBytes,
            picture.planes[0] + std::size_t(y) * std::size_t(picture.strides[0]), lumaBytes);
    const std::size_t chromaBytes = std::size_t(picture.chromaWidth()) * std::size_t(bytes);
    uchar *chroma = dst + std::size_t(picture.height) * rowBytes;
    for (int y = 0; y < picture.chromaHeight(); ++y) {
        uchar *row = chroma + std::size_t(y) * rowBytes;
        std::memcpy(row, picture.planes[1] + std::size_t(y) * std::size_t(picture.strides[1]), chromaBytes);
        std::memcpy(row + chromaBytes, picture.planes[2] + std::size_t(y) * std::size_t(picture.strides[2]),
            chromaBytes);
    }
}

void StreamingTexture::setPictureYuv(const Yuv &yuv)
{
    // The producer holds the buffer; the colour goes up with its picture.
    m_pictureYuv = yuv;
}

void StreamingTexture::setPixelFormat(GLenum format)
{
    if (format != GL_RGBA && format != GL_BGRA) {
        qCWarning(
            lcView, "StreamingTexture: pixel format 0x%x ignored, only RGBA and BGRA are known", format);
        return;
    }
    m_pixelFormat = format;
}
