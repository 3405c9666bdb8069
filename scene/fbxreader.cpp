/*
 * Loads an FBX scene into SceneContent in stages, each of which stops with a warning and an empty
 * content. The device must be seekable and non-empty, its first bytes must look like FBX,
 * FbxSanityCheck must find no problem, and Assimp must import it with triangulation. Walk then
 * visits the node tree. It turns each visible node's triangle meshes into flat vertex arrays with
 * their global transform and emissive texture, counts layer screens, and takes the camera and
 * background from nodes SceneNodeName recognises. readFile reads the whole file into a buffer
 * first, so read() always gets a seekable device.
 */
#include "scene/fbxreader.h"

#include "base/logging.h"
#include "scene/fbxsanitycheck.h"
#include "scene/qiodeviceiosystem.h"
#include "scene/scenenodename.h"
#include "scene/scenetextures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// The name Assimp knows the scene by: it picks the FBX importer by it.
const char kAssimpName[] = "scene.fbx";

// Numbers the loads in the log; being atomic, loads on different threads still get distinct
// numbers.
std::atomic<int> g_loadCount { 0 };

// Binary FBX starts with this; ASCII FBX names the format in its first
// lines (the test Assimp's own FBX importer makes).
bool looksLikeFbx(const QByteArray &head)
{
    // An ASCII file starting "; FBX 7.4.0 project file" passes, because "fbx" is matched in any
    // case within the first 200 bytes.
    return head.startsWith("Kaydara FBX Binary") || head.left(200).toLower().contains("fbx");
}

QMatrix4x4 toQt(const aiMatrix4x4 &m)
{
    // Both row-major in their constructors: the translation column stays one.
    return QMatrix4x4(float(m.a1), float(m.a2), float(m.a3), float(m.a4), float(m.b1), float(m.b2),
        float(m.b3), float(m.b4), float(m.c1), float(m.c2), float(m.c3), float(m.c4), float(m.d1),
        float(m.d2), float(m.d3), float(m.d4));
}

bool isZero(const aiMetadataEntry &entry)
{
    // Entries without data, and types other than bool and the numeric ones, count as non-zero, so
    // they never hide a node.
    if (!entry.mData)
        return false;
    switch (entry.mType) {
    case AI_BOOL: return !*static_cast<const bool *>(entry.mData);
    case AI_INT32: return *static_cast<const int32_t *>(entry.mData) == 0;
    case AI_UINT64: return *static_cast<const uint64_t *>(entry.mData) == 0;
    case AI_FLOAT: return *static_cast<const float *>(entry.mData) == 0.0f;
    case AI_DOUBLE: return *static_cast<const double *>(entry.mData) == 0.0;
    default: return false;
    }
}

// See FbxReader: only the typed forms of "Visibility" and "Show" survive
// Assimp's import.
bool isHidden(const aiNode *node)
{
    const aiMetadata *meta = node->mMetaData;
    // Without metadata arrays there is nothing to test, so the node is shown.
    if (!meta || !meta->mKeys || !meta->mValues)
        return false;
    for (unsigned i = 0; i < meta->mNumProperties; ++i) {
        const aiString &key = meta->mKeys[i];
        if ((key == aiString("Visibility") || key == aiString("Show")) && isZero(meta->mValues[i]))
            return true;
    }
    return false;
}

class Walk {
public:
    Walk(const aiScene *scene, SceneTextures &textures, const QString &label)
        : m_scene(scene)
        , m_textures(textures)
        , m_label(label)
    {
    }

    // Depth first, each node before its children, children in order; kept
    // off the call stack so that a deep tree cannot overflow it.
    void run(SceneContent &content)
    {
        // Each pending node carries its parent's global matrix, so a child's global transform is
        // parent times local, with no walk back up the tree.
        struct Pending {
            const aiNode *node;
            aiMatrix4x4 parent;
        };
        std::vector<Pending> stack { { m_scene->mRootNode, aiMatrix4x4() } };
        while (!stack.empty()) {
            const Pending item = stack.back();
            stack.pop_back();
            // A hidden node drops its whole subtree, because its children are never pushed.
            if (!item.node || isHidden(item.node))
                continue;
            const aiMatrix4x4 global = item.parent * item.node->mTransformation;
            visit(item.node, global, content);
            // Children are pushed in reverse so that the first child pops first: children A, B, C
            // are pushed C, B, A.
            for (unsigned i = item.node->mNumChildren; i > 0; --i)
                stack.push_back({ item.node->mChildren[i - 1], global });
        }
    }

private:
    void visit(const aiNode *node, const aiMatrix4x4 &global, SceneContent &content)
    {
        const QString name = QString::fromUtf8(node->mName.C_Str());
        const bool screen = SceneNodeName::isLayerScreen(name);
        // A screen node gives all its meshes one layer index and raises the count once. A screen
        // split into two meshes when the count is 2 gives both meshes index 2, and the count
        // becomes 3.
        bool counted = false;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            // A mesh index beyond the scene's mesh array is skipped.
            if (node->mMeshes[i] >= m_scene->mNumMeshes)
                continue;
            SceneMesh mesh;
            // A rejected mesh is left out without touching the node's other meshes; if every mesh
            // is rejected, a screen node does not raise the count.
            if (!convert(*m_scene->mMeshes[node->mMeshes[i]], name, mesh))
                continue;
            mesh.transform = toQt(global);
            // A node Assimp split into several meshes (one per material) is
            // still one screen.
            if (screen) {
                mesh.layerIndex = content.layerScreenCount;
                counted = true;
            }
            mesh.aspect = SceneNodeName::aspect(name);
            content.meshes.append(std::move(mesh));
        }
        if (counted)
            ++content.layerScreenCount;

        // A later camera or background node in the walk replaces what an earlier one set.
        if (SceneNodeName::isCamera(name))
            placeCamera(global, content);
        const QColor background = SceneNodeName::background(name);
        if (background.isValid())
            content.background = background;
    }

    bool convert(const aiMesh &source, const QString &name, SceneMesh &mesh)
    {
        // Triangulation leaves points and lines as they are: such meshes are
        // not drawn.
        if ((source.mPrimitiveTypes & (aiPrimitiveType_POINT | aiPrimitiveType_LINE)) || !source.mFaces
            || !source.mVertices || source.mNumFaces == 0) {
            qCDebug(lcScene).noquote() << m_label << ": mesh of" << name << "is not all triangles; skipped";
            return false;
        }
        const int corners = int(source.mNumFaces) * 3;
        // 2^26 faces make 2^26 × 18, about 1.21e9 floats, which still fits the int that corners *
        // 6 and fill use.
        if (source.mNumFaces > (1u << 26)) // bounds the float count below in an int
            return false;
        const bool hasUv = source.HasTextureCoords(0);
        mesh.name = name;
        mesh.vertexCount = corners;
        // Corners are not shared. One array holds all positions first, 4 floats each with w = 1,
        // then all UVs, 2 each. Two triangles give 6 corners and 36 floats, with the UVs starting
        // at float 24.
        mesh.vertices.fill(0.0f, corners * 6);
        float *position = mesh.vertices.data();
        float *uv = position + corners * 4;
        for (unsigned f = 0; f < source.mNumFaces; ++f) {
            const aiFace &face = source.mFaces[f];
            // A face with other than three indices, or an index past the vertex array, rejects the
            // whole mesh.
            if (face.mNumIndices != 3 || !face.mIndices)
                return false;
            for (unsigned c = 0; c < 3; ++c) {
                const unsigned index = face.mIndices[c];
                if (index >= source.mNumVertices)
                    return false;
                const aiVector3D &p = source.mVertices[index];
                *position++ = float(p.x);
                *position++ = float(p.y);
                *position++ = float(p.z);
                *position++ = 1.0f;
                // Without UVs the pair keeps its zero fill, but the pointer still advances, so
                // positions and UVs stay aligned by corner.
                if (hasUv) {
                    const aiVector3D &t = source.mTextureCoords[0][index];
                    uv[0] = float(t.x);
                    // V is flipped to count from the picture's top row: a stored 0.25 becomes
                    // 0.75.
                    uv[1] = 1.0f - float(t.y);
                }
                uv += 2;
            }
        }
        // An out-of-range material index passes null to emissive.
        const aiMaterial *material = source.mMaterialIndex < m_scene->mNumMaterials
            ? m_scene->mMaterials[source.mMaterialIndex]
            : nullptr;
        const QImage texture = m_textures.emissive(material);
        // Without coordinates every corner would sample the same texel, so the texture is dropped
        // rather than used.
        if (!texture.isNull() && !hasUv)
            qCWarning(lcScene).noquote() << m_label << ": mesh" << name
                                         << "has a texture but no texture coordinates; drawn without it";
        else
            mesh.texture = texture;
        return true;
    }

    void placeCamera(const aiMatrix4x4 &global, SceneContent &content)
    {
        aiVector3D scaling;
        aiQuaternion rotation;
        aiVector3D position;
        // The scaling part is discarded, so a scaled camera node counts as unscaled.
        global.Decompose(scaling, rotation, position);
        const float values[7]
            = { rotation.w, rotation.x, rotation.y, rotation.z, position.x, position.y, position.z };
        for (float v : values) {
            // A degenerate matrix can decompose into NaN or infinite parts; the camera then stays
            // as it was.
            if (!std::isfinite(v)) {
                qCWarning(lcScene).noquote() << m_label << ": camera node has no usable transform; ignored";
                return;
            }
        }
        QMatrix4x4 camera;
        // The view matrix inverts the node's placement: it moves by the negated position, then
        // applies the conjugate rotation, giving R^-1 · T(-p).
        camera.rotate(QQuaternion(rotation.w, -rotation.x, -rotation.y, -rotation.z).normalized());
        camera.translate(-position.x, -position.y, -position.z);
        content.camera = camera;
    }

    const aiScene *m_scene;
    SceneTextures &m_textures;
    QString m_label;
};

} // namespace

SceneContent FbxReader::read(QIODevice *device, const QString &path)
{
    SceneContent content;
    const QString label = path.isEmpty() ? QStringLiteral("scene") : QStringLiteral("scene %1").arg(path);
    // Assimp seeks within its input, so sequential devices are refused here; readFile always
    // passes a QBuffer, which is not sequential.
    if (!device || !device->isReadable() || device->isSequential()) {
        qCWarning(lcScene).noquote() << label << ": cannot be read";
        return content;
    }
    // A file readFile could not open arrives here as an empty buffer and is reported as empty or
    // missing.
    if (device->size() == 0) {
        qCWarning(lcScene).noquote() << label << ": the file is empty or missing";
        return content;
    }
    device->seek(0);
    if (!looksLikeFbx(device->peek(200))) {
        qCWarning(lcScene).noquote() << label << ": not an FBX file";
        return content;
    }
    // The check reads the whole content once, so the position is reset afterwards for Assimp.
    const QString problem = FbxSanityCheck::problem(device->readAll());
    device->seek(0);
    if (!problem.isEmpty()) {
        qCWarning(lcScene).noquote() << label << QStringLiteral(": broken FBX scene (%1)").arg(problem);
        return content;
    }

    Assimp::Importer importer;
    // Assimp reads through this adapter under the fixed name, so no real file is opened and the
    // ".fbx" ending selects its FBX importer.
    importer.SetIOHandler(new QIODeviceIOSystem(device, kAssimpName)); // owned by the importer
    // With pivots not preserved, Assimp adds no extra pivot helper nodes. Animations, cameras,
    // lights and weights are not read at all.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ANIMATIONS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_CAMERAS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_LIGHTS, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_WEIGHTS, false);
    const aiScene *scene
        = importer.ReadFile(kAssimpName, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode) {
        qCWarning(lcScene).noquote() << label << ": not a readable FBX scene:" << importer.GetErrorString();
        return content;
    }
    // SceneTextures gets the scene's folder, which is empty for content without a path.
    const QString folder = path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
    SceneTextures textures(scene, folder, label);
    // The importer owns the scene and frees it on return, so the walk copies everything it needs
    // into content.
    Walk(scene, textures, label).run(content);
    qCDebug(lcScene).noquote() << label << ":" << content.meshes.size() << "meshes,"
                               << content.layerScreenCount << "layer screens";
    return content;
}

SceneContent FbxReader::readFile(const QString &path)
{
    // The count rises on every call, even when the file then fails to load.
    qCInfo(lcScene).noquote() << "loading scene" << g_loadCount++ << path;
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    else
        qCWarning(lcScene).noquote() << "scene" << path << ":" << file.errorString();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return read(&buffer, path);
}
