/*
 * Accumulates vertex positions, UVs and polygon index lists for one scene node, and hands them to
 * the FBX writer as an FbxNodeSpec. polygon() is the only method that appends. It works out the
 * winding of the corners from their Newell normal, and when that normal points away from the
 * requested facing it stores the corners reversed, so callers may list corners in either order.
 * quad() and box() only feed polygon(). node() copies the three lists out, so the builder can keep
 * growing after it is called.
 */
#include "tools/scenegen/meshbuilder.h"

#include <algorithm>

void MeshBuilder::polygon(
    const QVector<QVector3D> &corners, const QVector<QVector2D> &uvs, const QVector3D &facing)
{
    // Fewer than three corners enclose no area, so the input is dropped without adding anything.
    if (corners.size() < 3)
        return;
    // Newell's normal of the polygon as given.
    QVector3D normal;
    // The Newell sum for the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) gives (0,0,2), which means
    // counter-clockwise seen from +z; only the direction matters, not the length.
    for (int i = 0; i < corners.size(); ++i) {
        const QVector3D &p = corners[i];
        const QVector3D &q = corners[(i + 1) % corners.size()];
        normal += QVector3D((p.y() - q.y()) * (p.z() + q.z()), (p.z() - q.z()) * (p.x() + q.x()),
            (p.x() - q.x()) * (p.y() + q.y()));
    }
    QVector<int> order;
    for (int i = 0; i < corners.size(); ++i)
        order << i;
    // A zero dot product (a degenerate polygon, or a facing lying in its plane) keeps the order as
    // given.
    if (QVector3D::dotProduct(normal, facing) < 0)
        std::reverse(order.begin(), order.end());
    QVector<int> polygon;
    for (int i : order) {
        // Every corner becomes a vertex of its own, even where polygons touch, so each index is
        // simply the next free slot in m_positions.
        polygon << m_positions.size();
        m_positions << corners[i];
        // The UV travels with its corner, so reversing keeps the mapping; a missing UV reads as
        // (0, 0).
        m_uvs << uvs.value(i);
    }
    m_polygons << polygon;
}

void MeshBuilder::quad(const QVector3D &a, const QVector3D &b, const QVector3D &c, const QVector3D &d,
    const QVector3D &facing, float repeatU, float repeatV)
{
    // UVs go in corner order, so u grows from a to b and v grows from b to c.
    polygon({ a, b, c, d }, { { 0, 0 }, { repeatU, 0 }, { repeatU, repeatV }, { 0, repeatV } }, facing);
}

void MeshBuilder::box(const QVector3D &lo, const QVector3D &hi, bool inward, float repeat)
{
    // Negating s turns every face's facing round, so an inward box keeps the sides seen from
    // within.
    const float s = inward ? -1.0f : 1.0f;
    const auto p = [&](int x, int y, int z) {
        return QVector3D(x ? hi.x() : lo.x(), y ? hi.y() : lo.y(), z ? hi.z() : lo.z());
    };
    quad(p(0, 0, 0), p(1, 0, 0), p(1, 1, 0), p(0, 1, 0), { 0, 0, -s }, repeat, repeat); // back (-z)
    quad(p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1), { 0, 0, s }, repeat, repeat); // front (+z)
    quad(p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0), { -s, 0, 0 }, repeat, repeat); // left
    quad(p(1, 0, 0), p(1, 0, 1), p(1, 1, 1), p(1, 1, 0), { s, 0, 0 }, repeat, repeat); // right
    quad(p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1), { 0, -s, 0 }, repeat, repeat); // bottom
    quad(p(0, 1, 0), p(1, 1, 0), p(1, 1, 1), p(0, 1, 1), { 0, s, 0 }, repeat, repeat); // top
}

FbxNodeSpec MeshBuilder::node(const QString &name) const
{
    FbxNodeSpec spec;
    spec.name = name;
    // The lists are copied, so later polygons do not reach a spec already taken.
    spec.positions = m_positions;
    spec.uvs = m_uvs;
    spec.polygons = m_polygons;
    return spec;
}
