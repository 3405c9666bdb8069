#pragma once

#include <assimp/IOSystem.hpp>
#include <string>

class QIODevice;

// Gives Assimp exactly one file: the scene whose bytes the QIODevice holds,
// under the name `name`. Every other file Assimp asks for does not exist, so
// an importer never reaches past the scene into the file system.
//
// The device must be open for reading, random access, and outlive every
// stream opened from this system.
class QIODeviceIOSystem : public Assimp::IOSystem {
public:
    QIODeviceIOSystem(QIODevice *device, const std::string &name);

    bool Exists(const char *file) const override;
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream *Open(const char *file, const char *mode = "rb") override;
    void Close(Assimp::IOStream *stream) override;

private:
    QIODevice *m_device;
    std::string m_name;
};
