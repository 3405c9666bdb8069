// Feeds arbitrary bytes to the scene reader exactly as a scene file reaches
// it: through a QBuffer and our Assimp file access. Whatever the bytes, the
// result must be consistent: whole triangles, a vertex array of the size
// the corners need, screen indices below the screen count.
#include "scene/fbxreader.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(dropMessages);
    static int argc = 1;
    static char name[] = "fuzz_fbxscene";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > std::size_t(std::numeric_limits<int>::max()))
        return 0;
    QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // No scene folder: texture files are never read, embedded ones are.
    const SceneContent content = FbxReader::read(&buffer, QString());
    for (const SceneMesh &mesh : content.meshes) {
        if (mesh.vertexCount % 3 != 0 || mesh.vertices.size() != mesh.vertexCount * 6)
            std::abort();
        if (mesh.layerIndex >= content.layerScreenCount || mesh.layerIndex < -1)
            std::abort();
        if (!mesh.texture.isNull() && mesh.texture.format() != QImage::Format_ARGB32)
            std::abort();
    }
    return 0;
}
