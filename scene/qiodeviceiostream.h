#pragma once

#include <assimp/IOStream.hpp>

class QIODevice;

// Assimp's view of one open scene file: reads from a random-access
// QIODevice that the caller keeps open for the stream's life.
//
// Each stream keeps its own position and seeks the device before every
// read, so two streams over the same device (Assimp opens a file more than
// once to look at its header) do not disturb each other. Writing is refused.
class QIODeviceIOStream : public Assimp::IOStream {
public:
    explicit QIODeviceIOStream(QIODevice *device);

    size_t Read(void *buffer, size_t size, size_t count) override;
    size_t Write(const void *buffer, size_t size, size_t count) override;
    // aiOrigin_END counts `offset` back from the end.
    aiReturn Seek(size_t offset, aiOrigin origin) override;
    size_t Tell() const override;
    size_t FileSize() const override;
    void Flush() override { }

private:
    QIODevice *m_device;
    size_t m_position = 0;
};
