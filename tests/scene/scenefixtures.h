#pragma once

// Small scenes for the scene tests, written as ASCII FBX.

#include "scene/fbxasciiwriter.h"

#include <QBuffer>
#include <QImage>
#include <QString>

namespace SceneFixtures {

// A w × h rectangle facing +z, centred on the node's origin, UVs 0..1
// (v = 0 at the bottom edge, as FBX has it).
inline FbxNodeSpec quad(const QString &name, float w = 2.0f, float h = 2.0f)
{
    FbxNodeSpec node;
    node.name = name;
    node.positions
        = { { -w / 2, -h / 2, 0 }, { w / 2, -h / 2, 0 }, { w / 2, h / 2, 0 }, { -w / 2, h / 2, 0 } };
    node.uvs = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    node.polygons = { { 0, 1, 2, 3 } };
    return node;
}

inline FbxNodeSpec empty(const QString &name)
{
    FbxNodeSpec node;
    node.name = name;
    return node;
}

inline QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QImage filled(QColor colour, int w = 8, int h = 8)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace SceneFixtures
