/*
 * Turns the added node specs into ASCII FBX text. text() writes a fixed header and global
 * settings, then an Objects section with a model per node and, per mesh node, a geometry, a
 * material and, when textured, a video and a texture object, then a Connections section linking
 * them. Every object id derives from the node's index, so the two passes agree without a lookup
 * table. save() writes that text through QSaveFile.
 */
#include "scene/fbxasciiwriter.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Object ids: every node gets a block of five.
qint64 modelId(int node)
{
    // Ids step by ten from 100000, of which five are used: node 3 owns 100030 (model) to 100034
    // (video), so nodes never share ids and none is 0, the id the connections use for the root.
    return 100000 + qint64(node) * 10;
}
qint64 geometryId(int node)
{
    return modelId(node) + 1;
}
qint64 materialId(int node)
{
    return modelId(node) + 2;
}
qint64 textureId(int node)
{
    return modelId(node) + 3;
}
qint64 videoId(int node)
{
    return modelId(node) + 4;
}

QByteArray number(double v)
{
    // Nine significant digits are enough to round-trip a float; 'g' drops trailing zeros, so 1.0
    // prints as 1.
    return QByteArray::number(v, 'g', 9);
}

QByteArray vector(const QVector3D &v)
{
    return number(v.x()) + ", " + number(v.y()) + ", " + number(v.z());
}

QByteArray quoted(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    // A double quote inside a name would end the string early, so it is written as a single quote.
    bytes.replace('"', "'");
    return '"' + bytes + '"';
}

QByteArray list(const QVector<double> &values)
{
    QByteArray out;
    for (int i = 0; i < values.size(); ++i) {
        if (i)
            out += ',';
        out += number(values[i]);
    }
    return out;
}

// The count written is of numbers, not of points: three positions give "Vertices: *9", with the
// values comma-separated on the "a:" line.
QByteArray array(const char *name, const QVector<double> &values)
{
    return QByteArray("\t\t") + name + ": *" + QByteArray::number(values.size())
        + " {\n\t\t\ta: " + list(values) + "\n\t\t}\n";
}

QByteArray geometry(int index, const FbxNodeSpec &node)
{
    QVector<double> positions, indices, uvs, uvIndices;
    for (const QVector3D &p : node.positions)
        positions << p.x() << p.y() << p.z();
    for (const QVector<int> &polygon : node.polygons) {
        // The negative end marker lets a reader split polygons without a count; the +1 keeps index
        // 0 usable, since -0 would read as 0. For example, the triangle 0, 1, 2 becomes 0, 1, -3.
        for (int i = 0; i < polygon.size(); ++i) {
            // The last corner of a polygon is written as -(index + 1).
            indices << (i + 1 == polygon.size() ? -(polygon[i] + 1) : polygon[i]);
            // UVs share the position indices, which is why FbxNodeSpec asks for one UV per
            // position.
            uvIndices << polygon[i];
        }
    }
    for (const QVector2D &uv : node.uvs)
        uvs << uv.x() << uv.y();

    QByteArray out
        = "\tGeometry: " + QByteArray::number(geometryId(index)) + ", \"Geometry::\", \"Mesh\" {\n";
    out += array("Vertices", positions);
    out += array("PolygonVertexIndex", indices);
    out += "\t\tGeometryVersion: 124\n";
    // The UV layer element and the matching LayerElement entry in the Layer block below use the
    // same test, so they appear together or not at all.
    if (!node.uvs.isEmpty()) {
        out += "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
               "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n"
               "\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
        out += "\t" + array("UV", uvs) + "\t" + array("UVIndex", uvIndices);
        out += "\t\t}\n";
    }
    // Each mesh gets exactly one material, index 0 for all polygons ("AllSame"); text() connects
    // it as this node's material object.
    out += "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
           "\t\t\tMappingInformationType: \"AllSame\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n"
           "\t\t\tMaterials: *1 {\n\t\t\t\ta: 0\n\t\t\t}\n\t\t}\n";
    out += "\t\tLayer: 0 {\n\t\t\tVersion: 100\n";
    out += "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    if (!node.uvs.isEmpty())
        out += "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    out += "\t\t}\n\t}\n";
    return out;
}

QByteArray model(int index, const FbxNodeSpec &node)
{
    // A node without polygons becomes a Null model, a pure transform that children can hang from.
    const bool mesh = !node.polygons.isEmpty();
    QByteArray out = "\tModel: " + QByteArray::number(modelId(index)) + ", " + quoted("Model::" + node.name)
        + ", " + (mesh ? "\"Mesh\"" : "\"Null\"") + " {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
    out += "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", " + vector(node.translation)
        + "\n";
    out += "\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\", " + vector(node.rotation) + "\n";
    out += "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\", " + vector(node.scaling) + "\n";
    // The two hidden forms match the two keys FbxReader's isHidden tests for zero.
    if (node.visibility == FbxNodeSpec::Visibility::HiddenByVisibility)
        out += "\t\t\tP: \"Visibility\", \"double\", \"Number\", \"\", 0\n";
    if (node.visibility == FbxNodeSpec::Visibility::HiddenByShow)
        out += "\t\t\tP: \"Show\", \"bool\", \"\", \"\", 0\n";
    out += "\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
    return out;
}

QByteArray material(int index, const FbxNodeSpec &node)
{
    QByteArray out = "\tMaterial: " + QByteArray::number(materialId(index)) + ", "
        + quoted("Material::" + node.name) + ", \"\" {\n\t\tVersion: 102\n\t\tShadingModel: \"lambert\"\n"
        + "\t\tProperties70:  {\n\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\", 0.8, 0.8, "
          "0.8\n\t\t}\n\t}\n";
    const bool embedded = !node.embeddedPicture.isEmpty();
    // Without a texture file or an embedded picture, no video or texture object is written; text()
    // applies the same test before writing the texture connections.
    if (node.textureFile.isEmpty() && !embedded)
        return out;
    // An embedded picture without a file name is named after the node: node "screen" gives
    // "screen.png".
    const QString file = !node.textureFile.isEmpty() ? node.textureFile : node.name + QStringLiteral(".png");
    out += "\tVideo: " + QByteArray::number(videoId(index))
        + ", \"Video::\", \"Clip\" {\n\t\tType: \"Clip\"\n";
    out += "\t\tFilename: " + quoted(file) + "\n\t\tRelativeFilename: " + quoted(file) + "\n";
    if (embedded)
        out += "\t\tContent: \"" + node.embeddedPicture.toBase64() + "\"\n";
    out += "\t}\n";
    out += "\tTexture: " + QByteArray::number(textureId(index)) + ", \"Texture::\", \"\" {\n"
        + "\t\tType: \"TextureVideoClip\"\n\t\tVersion: 202\n\t\tFileName: " + quoted(file)
        + "\n\t\tRelativeFilename: " + quoted(file) + "\n\t}\n";
    return out;
}

// "OO" links an object to an object; "OP" links an object to the parent property named by
// `property`.
QByteArray connection(const char *kind, qint64 child, qint64 parent, const char *property = nullptr)
{
    QByteArray out = QByteArray("\tC: \"") + kind + "\", " + QByteArray::number(child) + ", "
        + QByteArray::number(parent);
    if (property)
        out += QByteArray(", \"") + property + '"';
    return out + "\n";
}

} // namespace

int FbxAsciiWriter::add(const FbxNodeSpec &node)
{
    // Nodes are kept in order; the returned index is the value later nodes put in `parent`.
    m_nodes.append(node);
    return m_nodes.size() - 1;
}

QByteArray FbxAsciiWriter::text() const
{
    // UpAxis 1 declares Y as the up axis.
    QByteArray out = "; FBX 7.4.0 project file\n"
                     "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
                     "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
                     "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\", 1\n"
                     "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\", 1\n\t}\n}\n"
                     "Objects:  {\n";
    for (int i = 0; i < m_nodes.size(); ++i) {
        out += model(i, m_nodes[i]);
        if (!m_nodes[i].polygons.isEmpty())
            out += geometry(i, m_nodes[i]) + material(i, m_nodes[i]);
    }
    out += "}\nConnections:  {\n";
    for (int i = 0; i < m_nodes.size(); ++i) {
        const FbxNodeSpec &node = m_nodes[i];
        // Only an earlier node can be a parent. Any other value, including the node's own index or
        // a later one, hangs the node from the root (0), so the connections can never form a
        // cycle.
        const int parent = node.parent >= 0 && node.parent < i ? node.parent : -1;
        out += connection("OO", modelId(i), parent < 0 ? 0 : modelId(parent));
        if (node.polygons.isEmpty())
            continue;
        out += connection("OO", geometryId(i), modelId(i));
        out += connection("OO", materialId(i), modelId(i));
        if (!node.textureFile.isEmpty() || !node.embeddedPicture.isEmpty()) {
            // The texture hangs on the material's EmissiveColor property, and the video clip hangs
            // on the texture.
            out += connection("OP", textureId(i), materialId(i), "EmissiveColor");
            out += connection("OO", videoId(i), textureId(i));
        }
    }
    out += "}\n";
    return out;
}

bool FbxAsciiWriter::save(const QString &path) const
{
    QSaveFile file(path);
    // Until commit() succeeds, any existing file at `path` is kept as it was.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text());
    return file.commit();
}
