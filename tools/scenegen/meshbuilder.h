#pragma once

#include "scene/fbxasciiwriter.h"

#include <QVector2D>
#include <QVector3D>

// Collects polygons for one scene node. Every polygon is given with the
// side it must show: its corners are put in counter-clockwise order as seen
// from that side, so that the view's back-face culling keeps it.
class MeshBuilder {
public:
    void polygon(const QVector<QVector3D> &corners, const QVector<QVector2D> &uvs, const QVector3D &facing);
    // A four-cornered face, UVs (0, 0) to (repeatU, repeatV) from the first
    // corner along the first edge.
    void quad(const QVector3D &a, const QVector3D &b, const QVector3D &c, const QVector3D &d,
        const QVector3D &facing, float repeatU = 1, float repeatV = 1);
    // An axis-aligned box; `inward` shows its inside (a room).
    void box(const QVector3D &min, const QVector3D &max, bool inward, float repeat = 1);

    FbxNodeSpec node(const QString &name) const;
    bool isEmpty() const { return m_polygons.isEmpty(); }

private:
    QVector<QVector3D> m_positions;
    QVector<QVector2D> m_uvs;
    QVector<QVector<int>> m_polygons;
};
