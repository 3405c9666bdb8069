#pragma once

#include "videoinput/planarpicture.h"

#include <QSize>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <qopengl.h>
#include <thread>

class FrameDemand;
class QOpenGLFunctions_4_0_Core;

// An OpenGL texture fed with pictures from another thread.
//
// A picture is either 32-bit pixels (RGBA or BGRA) or a YUV 4:2:0 picture
// packed into one single-channel texture of 8- or 16-bit samples: the luma
// plane on top, and below it one row per chroma row, the U row followed by
// the V row (see planarStorage()). The layer's shader turns the latter into
// RGB with the picture's colour (yuv()).
//
// Lifecycle:
//   - created on the GUI thread with the view's context current; the texture
//     (and the pixel buffer, when asked for) exist, nothing is allocated yet;
//   - producers (worker threads) copy pictures into the pixel buffer, which
//     stays mapped between frames, through acquire()/release() or PictureLock;
//   - the GUI thread uploads the newest picture with update() once per frame;
//     a picture larger than kStripsFrom strips goes up in strips (one per
//     frame, and more in refreshes that draw nothing: uploadAhead()) into a
//     second texture that replaces the first once it is complete, so that
//     no frame waits for a whole large upload;
//   - destroyed on the GUI thread with the context current, after every
//     producer has stopped (see ~StreamingTexture for the safety net).
//
// Threads:
//   GUI thread (the constructing thread): constructor, destructor, FrameLock,
//     update(), setPixelFormat() and every accessor.
//   Any thread: acquire()/release()/PictureLock. On the GUI thread acquire()
//     re-allocates the buffer itself instead of waiting for the next frame.
//
// The mutex guards the pixel buffer's mapping and the hand-off state between
// producer and GUI thread (requested size, the buffer reserved for a writer,
// pending picture). Lock rule: the mutex has one holder at a time, and every
// holder takes it exactly once (nothing here is recursive):
//   - a producer holds it inside acquire() and inside release(), never while
//     it copies: between the two the buffer is reserved for it (one writer
//     at a time), and the GUI thread neither uploads nor re-maps a reserved
//     buffer, so a frame never waits for a producer's copy;
//   - the GUI thread holds it through a FrameLock from its per-frame
//     preparation until every eye is drawn, so a picture never changes in the
//     middle of a frame. update() takes that FrameLock as its proof: the GUI
//     thread uploads only inside a frame, and update() itself never locks;
//   - the GUI thread may produce too (acquire() a status picture), but never
//     while it holds a FrameLock of the same texture: it would wait for
//     itself.
// A producer never waits longer than kReallocationWaitMs for the GUI thread
// to re-allocate after a size change.
class StreamingTexture {
public:
    // Longest time a producer waits in acquire() for the GUI thread to
    // (re-)allocate and map the pixel buffer.
    static constexpr int kReallocationWaitMs = 200;
    // Pictures larger than kStripsFrom times this go up in strips of about
    // this many bytes, one strip per drawn frame: a software renderer uploads
    // some 300 MB/s, so a strip takes a few tens of milliseconds, while a
    // video picture (up to 7680 x 2160) still goes up whole.
    static constexpr qint64 kDefaultStripBytes = 8 << 20;
    static constexpr qint64 kStripsFrom = 8;
    // Longest wait of the destructor for producers to leave.
    static constexpr int kProducerExitWaitS = 10;

    // What the texels of a picture are.
    enum class Samples {
        Rgba32, // 32-bit pixels in the texture's byte order
        Yuv8, // one byte per sample, YUV 4:2:0 packed as described above
        Yuv16, // two bytes per sample (machine order), packed the same way
    };
    // A YUV picture's size, and how its samples become RGB.
    struct Yuv {
        QSize size;
        PlanarPicture::Matrix matrix = PlanarPicture::Bt601;
        bool fullRange = false;
        int bits = 8;
    };
    // The texels a w x h YUV 4:2:0 picture takes: the chroma rows (two
    // planes side by side) below the luma rows.
    static QSize planarStorage(int w, int h) { return QSize(2 * ((w + 1) / 2), h + (h + 1) / 2); }
    // Writes `picture` into a buffer of its planarStorage() in that layout.
    static void packPlanar(const PlanarPicture &picture, uchar *dst);
    static int bytesPerTexel(Samples samples)
    {
        return samples == Samples::Rgba32 ? 4 : samples == Samples::Yuv16 ? 2 : 1;
    }

    // Producer side: holds the buffer from acquire() until it is destroyed or
    // reset(), whatever acquire() returned, so the caller cannot forget to
    // release it. Movable, not copyable.
    class PictureLock {
    public:
        PictureLock() = default;
        PictureLock(PictureLock &&other) noexcept;
        PictureLock &operator=(PictureLock &&other) noexcept;
        PictureLock(const PictureLock &) = delete;
        PictureLock &operator=(const PictureLock &) = delete;
        ~PictureLock() { reset(); }

        // Start of the w x h x 4 bytes to fill, or null when the picture must
        // be dropped (no buffer of that size was ready in time).
        uchar *data() const { return m_data; }
        explicit operator bool() const { return m_data != nullptr; }
        // Hands the picture over now; data() is null afterwards.
        void reset();
        // The same, running `withPicture` under the texture's lock as the
        // picture is handed over (see release()).
        void handOver(const std::function<void()> &withPicture);

    private:
        friend class StreamingTexture;
        PictureLock(StreamingTexture *texture, uchar *data)
            : m_texture(texture)
            , m_data(data)
        {
        }
        StreamingTexture *m_texture = nullptr;
        uchar *m_data = nullptr;
    };

    // GUI side: holds the mutex for a whole frame, from construction until
    // it is destroyed or reset(). Movable so that a frame can keep one per
    // texture in a container; a FrameLock must not outlive its texture.
    class FrameLock {
    public:
        FrameLock() = default;
        // Blocks while a producer is inside acquire() or release().
        explicit FrameLock(StreamingTexture *texture);
        FrameLock(FrameLock &&other) noexcept;
        FrameLock &operator=(FrameLock &&other) noexcept;
        FrameLock(const FrameLock &) = delete;
        FrameLock &operator=(const FrameLock &) = delete;
        ~FrameLock() { reset(); }
        // Releases the lock now.
        void reset();
        // The texture this lock holds; null when it holds none.
        StreamingTexture *texture() const { return m_texture; }

    private:
        StreamingTexture *m_texture = nullptr;
    };

    // GUI thread, context current. `gl` must stay valid for the texture's
    // life. `target` is GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE, `pixelFormat`
    // GL_RGBA or GL_BGRA (the byte order producers write). Without a pixel
    // buffer the texture is filled only by OpenGL calls on the GUI thread and
    // acquire() always yields null.
    StreamingTexture(QOpenGLFunctions_4_0_Core *gl, GLenum target, GLenum pixelFormat, bool withPixelBuffer);

    // GUI thread, context current (without a current context the OpenGL
    // objects are left alone and a warning is logged). Unmaps and deletes the
    // buffer and deletes the texture.
    // Rule: stop every producer before destroying the texture; a producer must
    // not call acquire() on a texture that is being or has been destroyed, and
    // the GUI thread must hold neither a FrameLock nor a PictureLock of it. As
    // a safety net, a producer already inside acquire() (waiting for the
    // re-allocation or blocked on the mutex) is woken and gets null, and a
    // producer that holds a picture is waited for until it releases it (at
    // most kProducerExitWaitS, after which the process is ended with a diagnostic rather than
    // freeing memory that is still in use).
    ~StreamingTexture();

    StreamingTexture(const StreamingTexture &) = delete;
    StreamingTexture &operator=(const StreamingTexture &) = delete;

    // --- producer side (any thread)

    // Asks for room for one w x h picture and waits while another producer
    // writes. The caller copies w * h * bytesPerTexel(samples) bytes (rows
    // top to bottom, no padding) when the result is not null, and calls
    // release() exactly once whatever the result, on the same thread. For a
    // YUV picture, w x h is its planarStorage().
    // Null when w or h is not positive or larger than the texture can hold,
    // when the texture has no pixel buffer, or when the GUI thread did not
    // re-allocate the buffer within kReallocationWaitMs of a size change (the
    // picture is dropped; the next call with the same size normally succeeds).
    // On the GUI thread (outside any FrameLock of this texture) the
    // re-allocation happens at once.
    uchar *acquire(int w, int h, Samples samples = Samples::Rgba32);
    // Ends what acquire() began: the picture written (if any) is handed over
    // and a frame is asked for. `withPicture` runs under the texture's lock
    // in the same step, whether or not a picture was written, so that a
    // frame sees what it sets (the orientation the picture was taken at, a
    // picture's first row) together with the picture; it must not call back
    // into the texture.
    void release(const std::function<void()> &withPicture = {});
    // The byte order (GL_RGBA or GL_BGRA) of the picture being written, for
    // producers whose order can change from picture to picture (a slideshow
    // of videos and stills): call between acquire() and release(). It is
    // uploaded with that picture and stays the texture's order.
    void setPictureFormat(GLenum format);
    // The size and colour of the YUV picture being written; between
    // acquire() and release(). It becomes yuv() with that picture.
    void setPictureYuv(const Yuv &yuv);
    // acquire() wrapped so that the release cannot be forgotten.
    PictureLock acquirePicture(int w, int h, Samples samples = Samples::Rgba32);

    // --- consumer side (GUI thread, context current)

    // Uploads the newest picture when one arrived (gotNewFrame = true) and
    // keeps the buffer mapped for the next one; re-allocates the buffer when a
    // producer asked for a new size. Returns the texture name, or 0 when there
    // is nothing to draw yet (no picture, a re-allocation just happened, or the
    // buffer could not be mapped). Without a pixel buffer it always returns the
    // texture name and gotNewFrame = false.
    // `frame` must hold this texture (the process ends with a diagnostic
    // otherwise): the upload runs under the frame's lock.
    // After an upload the texture is left bound on the active texture unit;
    // GL_PIXEL_UNPACK_BUFFER is left unbound whenever the buffer was touched.
    GLuint update(const FrameLock &frame, bool &gotNewFrame);
    GLuint update(const FrameLock &frame);

    // Pictures of more than kStripsFrom times `bytes` go up in strips of
    // about that size; 0 uploads every picture whole. Before any producer
    // starts.
    void setUploadStripBytes(qint64 bytes) { m_stripBytes = bytes; }
    // Whether a picture is on its way up in strips.
    bool uploading() const { return m_uploadRow >= 0; }
    // For refreshes that draw nothing: uploads further strips of a picture
    // on its way up for about `budgetNs` (at least one strip), leaving the
    // last strip to the next frame that draws, whose update() then shows
    // the picture. Asks for that frame once only the last strip is left,
    // else for another such refresh. `frame` as for update().
    void uploadAhead(const FrameLock &frame, qint64 budgetNs);

    // Byte order of the pixels for the next upload: GL_RGBA or GL_BGRA.
    void setPixelFormat(GLenum format);
    GLenum pixelFormat() const { return m_pixelFormat; }

    // Size of the texture's current contents in texels; (-1, -1) before the
    // first upload.
    QSize allocatedSize() const { return m_allocatedSize; }
    // What the current contents are, and the size and colour of a YUV
    // picture.
    Samples samples() const { return m_allocatedSamples; }
    bool holdsYuv() const { return m_allocatedSamples != Samples::Rgba32; }
    Yuv yuv() const { return m_yuv; }
    GLuint textureName() const { return m_texture; }
    GLenum target() const { return m_target; }
    bool hasPixelBuffer() const { return m_buffer != 0; }

    // Number of producers between entering acquire() and release() (waiting,
    // blocked on the mutex or copying). For diagnostics.
    int activeProducers() const { return m_producers.load(); }

    // Pictures handed to this texture since it was made: received (every
    // acquire() of a drawable size), shown (uploaded by update()) and dropped
    // (no buffer in time, or overwritten before it was uploaded). Any thread.
    struct Counts {
        quint64 received = 0;
        quint64 shown = 0;
        quint64 dropped = 0;
    };
    Counts counts() const { return { m_received.load(), m_shown.load(), m_dropped.load() }; }

    // Asked for a frame whenever a picture arrives or a producer waits for the
    // GUI thread. GUI thread, before any producer starts.
    void setFrameDemand(std::shared_ptr<FrameDemand> demand) { m_demand = std::move(demand); }

private:
    bool onGuiThread() const { return std::this_thread::get_id() == m_guiThread; }
    void requestFrame();
    // Asks for the strips after the one just uploaded: the last one in a
    // frame that draws, the others in refreshes that do not.
    void requestNextStrip();
    // Rows of the picture going up that are not uploaded yet, and the rows
    // of one strip.
    int rowsLeft() const { return m_bufferSize.height() - m_uploadRow; }
    int stripRows() const;
    // The work of update(); the mutex is held.
    GLuint updateLocked(bool &gotNewFrame);
    GLuint makeTexture();
    // Uploads the next strip of the buffer into the back texture; the buffer
    // is bound.
    void uploadStrip();
    // Maps the buffer again after an upload, re-allocated when a producer
    // asked for another size.
    void remap();
    void allocateAndMap(QSize size, Samples samples);
    void mapBuffer();
    // Allocates the bound texture for the buffer's picture, filled with it
    // when `withPicture`; the buffer is bound.
    void allocateTexture(QSize size, bool withPicture);
    void setUnpackState();
    // Sets the unpack state and uploads `rows` rows from `row` on out of the
    // bound buffer into the bound texture.
    void uploadRows(int row, int rows);

    // --- fixed before producers start
    std::shared_ptr<FrameDemand> m_demand;

    // --- fixed at construction
    QOpenGLFunctions_4_0_Core *const m_gl;
    const GLenum m_target;
    const std::thread::id m_guiThread;
    GLuint m_texture = 0;
    GLuint m_buffer = 0;
    int m_maxSize = 0;

    std::mutex m_mutex;
    // Producers wait on it for a mapped buffer of the requested size; the
    // destructor waits on it for producers to leave.
    std::condition_variable m_changed;
    // Incremented before a producer takes the mutex, decremented (under the
    // mutex) by release(), so the destructor also sees producers still blocked
    // on the mutex.
    std::atomic<int> m_producers { 0 };
    std::atomic<quint64> m_received { 0 };
    std::atomic<quint64> m_shown { 0 };
    std::atomic<quint64> m_dropped { 0 };
    // Set by the destructor before it takes the mutex (and read under it), so
    // that a producer still blocked on the mutex gives up once it gets it.
    std::atomic<bool> m_closing { false };

    // --- guarded by m_mutex
    QSize m_requestedSize { -1, -1 };
    Samples m_requestedSamples = Samples::Rgba32;
    bool m_resize = false;
    uchar *m_mapped = nullptr;
    QSize m_bufferSize { -1, -1 }; // size the mapped buffer was allocated for
    Samples m_bufferSamples = Samples::Rgba32;
    bool m_newFrame = false;
    bool m_writing = false; // the buffer is reserved for m_writer
    std::thread::id m_writer;
    GLenum m_pictureFormat = 0; // of the pending picture; 0: m_pixelFormat
    Yuv m_pictureYuv; // of the pending picture

    // --- GUI thread only
    GLenum m_pixelFormat;
    QSize m_allocatedSize { -1, -1 };
    Samples m_allocatedSamples = Samples::Rgba32;
    Yuv m_yuv;
    qint64 m_stripBytes = kDefaultStripBytes;
    GLuint m_backTexture = 0; // receives a picture that goes up in strips
    int m_uploadRow = -1; // its next row; -1 when none is on its way
    bool m_mapFailureReported = false;
};
