#include "scene/meshgenerators.h"

#include "scene/glmesh.h"

#include <QVector2D>
#include <QVector3D>
#include <cmath>
#include <vector>

namespace {

constexpr int kSphereColumns = 72;
constexpr int kSphereRows = 36;
constexpr int kCylinderColumns = 144;

struct GridPoint {
    QVector3D position;
    QVector2D texCoord;
};

} // namespace

QVector<float> sphereSectionKey(float horizontalAngle, float verticalAngle)
{
    return { 1.0f, horizontalAngle, verticalAngle };
}

QVector<float> cylinderSectionKey(float horizontalAngle, float aspectRatio)
{
    return { 2.0f, horizontalAngle, aspectRatio };
}

GLMesh *makeSphereSectionMesh(
    QOpenGLFunctions_4_0_Core *functions, float horizontalAngle, float verticalAngle)
{
    auto *mesh = new GLMesh(functions);
    mesh->setKey(sphereSectionKey(horizontalAngle, verticalAngle));
    mesh->reserve(kSphereColumns * kSphereRows * 6);

    const double h = horizontalAngle;
    const double v = verticalAngle;
    std::vector<GridPoint> grid(size_t(kSphereColumns + 1) * (kSphereRows + 1));
    auto at = [&](int i, int j) -> GridPoint & { return grid[size_t(j) * (kSphereColumns + 1) + i]; };
    for (int j = 0; j <= kSphereRows; ++j) {
        const double theta = (M_PI - v) / 2 + v * j / kSphereRows;
        for (int i = 0; i <= kSphereColumns; ++i) {
            const double phi = (i - kSphereColumns / 2) * h / kSphereColumns;
            at(i, j).position = QVector3D(float(-std::sin(phi) * std::sin(theta)), float(std::cos(theta)),
                float(-std::cos(phi) * std::sin(theta)));
            at(i, j).texCoord
                = QVector2D(float(1.0 - double(i) / kSphereColumns), float(double(j) / kSphereRows));
        }
    }

    // Column i runs from right (i = 0) to left, row j from top to bottom, so
    // (i, j), (i + 1, j), (i, j + 1) is counter-clockwise seen from inside.
    auto add = [&](int i, int j) { mesh->addVertex(at(i, j).position, at(i, j).texCoord); };
    for (int j = 0; j < kSphereRows; ++j) {
        for (int i = 0; i < kSphereColumns; ++i) {
            add(i, j);
            add(i + 1, j);
            add(i, j + 1);
            add(i + 1, j);
            add(i + 1, j + 1);
            add(i, j + 1);
        }
    }
    mesh->upload();
    return mesh;
}

GLMesh *makeCylinderSectionMesh(
    QOpenGLFunctions_4_0_Core *functions, float horizontalAngle, float aspectRatio)
{
    auto *mesh = new GLMesh(functions);
    mesh->setKey(cylinderSectionKey(horizontalAngle, aspectRatio));
    mesh->reserve(kCylinderColumns * 6);

    const double a = horizontalAngle;
    const float halfHeight = float(a / aspectRatio * 0.5);
    std::vector<GridPoint> top(kCylinderColumns + 1);
    std::vector<GridPoint> bottom(kCylinderColumns + 1);
    for (int k = 0; k <= kCylinderColumns; ++k) {
        const double theta = (k - kCylinderColumns / 2) * a / kCylinderColumns;
        const float x = float(-std::sin(theta));
        const float z = float(-std::cos(theta));
        const float u = float(1.0 - double(k) / kCylinderColumns);
        top[k] = { QVector3D(x, halfHeight, z), QVector2D(u, 0.0f) };
        bottom[k] = { QVector3D(x, -halfHeight, z), QVector2D(u, 1.0f) };
    }

    auto add = [&](const GridPoint &p) { mesh->addVertex(p.position, p.texCoord); };
    for (int k = 0; k < kCylinderColumns; ++k) {
        add(top[k]);
        add(top[k + 1]);
        add(bottom[k]);
        add(top[k + 1]);
        add(bottom[k + 1]);
        add(bottom[k]);
    }
    mesh->upload();
    return mesh;
}
