#pragma once

#include <QColor>
#include <QImage>
#include <QMatrix4x4>
#include <QString>
#include <QVector>

// One mesh of a scene as read from its file, before anything reaches
// OpenGL.
struct SceneMesh {
    QString name; // of the node the mesh hangs on
    // For every triangle corner in order: x, y, z, 1 (4 floats each), then
    // for every corner u, v (2 floats each). v runs downwards: 0 is the
    // first row of the texture picture.
    QVector<float> vertices;
    int vertexCount = 0; // triangle count × 3
    QImage texture; // ARGB32; null: none
    QMatrix4x4 transform; // the node's global transform
    int layerIndex = -1; // draw entry shown on this mesh; -1: environment
    float aspect = -1.0f; // screen width / height; -1: not given
};

// Everything a scene file holds for the view. Empty (no meshes, identity
// camera, invalid background) when the file could not be read.
struct SceneContent {
    QVector<SceneMesh> meshes; // in the order the node tree is walked
    QMatrix4x4 camera; // inverse of the camera node's rigid transform
    int layerScreenCount = 0;
    QColor background; // invalid: black
};
