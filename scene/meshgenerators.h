#pragma once

#include <QVector>

class GLMesh;
class QOpenGLFunctions_4_0_Core;

// Curved surfaces on which panoramic layers are drawn in the headset.
//
// Both surfaces have radius 1 and are centred on the -z axis, seen from the
// origin (+y up, +x right). Texture coordinates: u from 0 at the left edge to
// 1 at the right edge as seen from the origin, v from 0 at the top edge to 1
// at the bottom edge. Triangles run counter-clockwise seen from the origin.
//
// The generators run on the thread whose OpenGL context is current; each
// returns a new, uploaded mesh that the caller owns, carrying the key of the
// matching *Key() function.

// Section of the unit sphere spanning horizontalAngle around the vertical
// axis and verticalAngle from the horizon up and down (radians), both
// symmetric about straight ahead. A 72 x 36 grid: 15552 vertices.
GLMesh *makeSphereSectionMesh(
    QOpenGLFunctions_4_0_Core *functions, float horizontalAngle, float verticalAngle);
// [1, horizontalAngle, verticalAngle]
QVector<float> sphereSectionKey(float horizontalAngle, float verticalAngle);

// Section of the unit cylinder around the y axis spanning horizontalAngle
// (radians), as high as a picture of the given aspect ratio (width / height)
// unrolled onto it: from -h to +h with h = horizontalAngle / aspectRatio / 2.
// 144 columns: 864 vertices.
GLMesh *makeCylinderSectionMesh(
    QOpenGLFunctions_4_0_Core *functions, float horizontalAngle, float aspectRatio);
// [2, horizontalAngle, aspectRatio]
QVector<float> cylinderSectionKey(float horizontalAngle, float aspectRatio);
