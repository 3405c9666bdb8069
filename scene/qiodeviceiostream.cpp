#include "scene/qiodeviceiostream.h"

#include <QIODevice>
#include <limits>

QIODeviceIOStream::QIODeviceIOStream(QIODevice *device)
    : m_device(device)
{
}

size_t QIODeviceIOStream::Read(void *buffer, size_t size, size_t count)
{
    if (size == 0 || count == 0)
        return 0;
    const size_t fileSize = FileSize();
    if (m_position >= fileSize)
        return 0;
    // Whole elements only, and never past the end (nor an overflowing product).
    const size_t wanted = count > (fileSize - m_position) / size ? (fileSize - m_position) / size : count;
    if (wanted == 0 || !m_device->seek(qint64(m_position)))
        return 0;
    const qint64 got = m_device->read(static_cast<char *>(buffer), qint64(wanted * size));
    if (got <= 0)
        return 0;
    m_position += size_t(got);
    return size_t(got) / size;
}

size_t QIODeviceIOStream::Write(const void *, size_t, size_t)
{
    return 0;
}

aiReturn QIODeviceIOStream::Seek(size_t offset, aiOrigin origin)
{
    const size_t fileSize = FileSize();
    size_t target = 0;
    switch (origin) {
    case aiOrigin_SET: target = offset; break;
    case aiOrigin_CUR:
        if (offset > std::numeric_limits<size_t>::max() - m_position)
            return aiReturn_FAILURE;
        target = m_position + offset;
        break;
    case aiOrigin_END:
        if (offset > fileSize)
            return aiReturn_FAILURE;
        target = fileSize - offset;
        break;
    default: return aiReturn_FAILURE;
    }
    if (target > fileSize)
        return aiReturn_FAILURE;
    m_position = target;
    return aiReturn_SUCCESS;
}

size_t QIODeviceIOStream::Tell() const
{
    return m_position;
}

size_t QIODeviceIOStream::FileSize() const
{
    const qint64 size = m_device->size();
    return size > 0 ? size_t(size) : 0;
}
