#pragma once

// Shared helpers of the streaming texture's tests: pictures whose every byte
// tells where it belongs, producer threads that cannot hang a test, and the
// view's frame as far as one texture goes.

#include "view/streamingtexture.h"

#include <QByteArray>
#include <QOpenGLFunctions_4_0_Core>
#include <QSize>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace TextureTestKit {

using namespace std::chrono_literals;

// A picture whose every byte depends on its position and on `seed`, so that
// swapped channels, shifted rows or a stale picture all show.
inline QByteArray makePicture(QSize size, quint32 seed)
{
    QByteArray bytes(size.width() * size.height() * 4, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 12345u;
    for (int i = 0; i < bytes.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x >> 11);
    }
    return bytes;
}

// The same picture in R, G, B, A byte order.
inline QByteArray asRgba(const QByteArray &picture, GLenum format)
{
    QByteArray out = picture;
    if (format == GL_BGRA) {
        char *p = out.data();
        for (int i = 0; i + 3 < out.size(); i += 4)
            std::swap(p[i], p[i + 2]);
    }
    return out;
}

inline int firstDifference(const QByteArray &a, const QByteArray &b)
{
    const int n = qMin(a.size(), b.size());
    for (int i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return i;
    }
    return a.size() == b.size() ? -1 : n;
}

// A producer thread. It is joined when the object goes, also when a check
// failed half-way; a producer that does not finish within 10 s is stuck in a
// deadlock of the texture, reported instead of letting the test hang.
class ProducerThread {
public:
    explicit ProducerThread(std::function<void()> body)
        : m_thread([this, body = std::move(body)] {
            body();
            m_done = true;
        })
    {
    }
    ~ProducerThread() { join(); }
    bool done() const { return m_done.load(); }
    void join()
    {
        if (!m_thread.joinable())
            return;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!m_done.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        if (!m_done.load())
            qFatal("a producer thread is stuck");
        m_thread.join();
    }

private:
    std::atomic<bool> m_done { false };
    std::thread m_thread;
};

inline bool waitFor(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One frame of the view as far as the texture goes: the frame lock, the
// upload under it, the lock let go.
inline GLuint frame(StreamingTexture &texture, bool &gotNewFrame)
{
    const StreamingTexture::FrameLock lock(&texture);
    return texture.update(lock, gotNewFrame);
}

inline GLuint frame(StreamingTexture &texture)
{
    bool ignored = false;
    return frame(texture, ignored);
}

// Copies `picture` into the texture from a producer thread, calling
// `whileWaiting` (a frame of the view, say) until the producer is done.
// Returns whether the producer got a buffer.
inline bool produce(StreamingTexture &texture, QSize size, const QByteArray &picture,
    const std::function<void()> &whileWaiting = {})
{
    bool taken = false;
    ProducerThread producer([&] {
        StreamingTexture::PictureLock lock = texture.acquirePicture(size.width(), size.height());
        if (lock) {
            std::memcpy(lock.data(), picture.constData(), size_t(picture.size()));
            taken = true;
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (whileWaiting && !producer.done() && std::chrono::steady_clock::now() < deadline) {
        whileWaiting();
        std::this_thread::sleep_for(1ms);
    }
    producer.join();
    return taken;
}

// What the texture holds, read back in R, G, B, A byte order; empty before
// the first upload.
inline QByteArray readBack(QOpenGLFunctions_4_0_Core *gl, const StreamingTexture &texture)
{
    const QSize size = texture.allocatedSize();
    if (!size.isValid())
        return QByteArray();
    QByteArray out(size.width() * size.height() * 4, '\0');
    gl->glBindTexture(texture.target(), texture.textureName());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    gl->glGetTexImage(texture.target(), 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
    gl->glBindTexture(texture.target(), 0);
    return out;
}

} // namespace TextureTestKit
