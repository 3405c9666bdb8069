#pragma once

#include <QByteArray>
#include <QString>
#include <QVector2D>
#include <QVector3D>
#include <QVector>

// One node of a scene to be written: a transform, optionally a polygon mesh
// with one UV per position, and optionally an emissive texture (a file name
// relative to the scene, or a picture embedded in the file).
struct FbxNodeSpec {
    enum class Visibility {
        Shown,
        HiddenByVisibility, // "Visibility" of type double, 0
        HiddenByShow, // "Show" of type bool, false
    };

    QString name;
    int parent = -1; // index of an earlier node; -1: the root
    QVector3D translation;
    QVector3D rotation; // Euler angles in degrees, applied X, then Y, then Z
    QVector3D scaling { 1, 1, 1 };
    Visibility visibility = Visibility::Shown;

    QVector<QVector3D> positions;
    QVector<QVector2D> uvs; // empty, or one per position
    QVector<QVector<int>> polygons; // each a list of position indices
    QString textureFile;
    QByteArray embeddedPicture; // PNG bytes; written into the file
};

// Writes scenes as ASCII FBX 7.4 in the form Assimp's FBX importer reads:
// models with local transforms, meshes with one UV set, one material per
// mesh whose "EmissiveColor" carries the texture. Used to make the
// built-in scenes and small scenes for tests.
class FbxAsciiWriter {
public:
    // Returns the node's index, for children to name as their parent.
    int add(const FbxNodeSpec &node);
    QByteArray text() const;
    bool save(const QString &path) const;

private:
    QVector<FbxNodeSpec> m_nodes;
};
