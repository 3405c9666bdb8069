#include "scene/qiodeviceiosystem.h"

#include "scene/qiodeviceiostream.h"

#include <QIODevice>
#include <cstring>

QIODeviceIOSystem::QIODeviceIOSystem(QIODevice *device, const std::string &name)
    : m_device(device)
    , m_name(name)
{
}

bool QIODeviceIOSystem::Exists(const char *file) const
{
    return file && m_name == file;
}

Assimp::IOStream *QIODeviceIOSystem::Open(const char *file, const char *mode)
{
    // Read-only, and only the one scene.
    if (!Exists(file) || !mode || std::strchr(mode, 'w') || std::strchr(mode, 'a') || std::strchr(mode, '+'))
        return nullptr;
    if (!m_device || !m_device->isReadable() || m_device->isSequential())
        return nullptr;
    return new QIODeviceIOStream(m_device);
}

void QIODeviceIOSystem::Close(Assimp::IOStream *stream)
{
    delete stream;
}
