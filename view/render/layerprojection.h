#pragma once

#include <QMatrix3x3>
#include <QMatrix4x4>
#include <QQuaternion>
#include <QRect>
#include <QSize>
#include <QVector4D>

class Description;

// The numbers that place one layer's picture in an eye image: matrices and
// shader uniforms for each mapping type and render mode. Pure functions, no
// OpenGL; LayerRenderer applies them.
//
// Conventions: right-handed, the viewer looks along -z, +y up. The view's
// quad spans -1..1 with texture coordinate (0, 0) at its lower-left corner,
// and pictures are uploaded top row first, so matrices that show a picture
// upright flip y.
namespace LayerProjection {

enum RenderMode { Raw = 0, Calib = 1, Rift = 2 };
// Which eye the flat modes show of a stereo picture; "difference" shows the
// two eyes' difference (for aligning them) in place of the selected entry.
enum StereoPreview { PreviewOff = 0, PreviewLeft = 1, PreviewRight = 2, PreviewDifference = 3 };

// `eyeRect` uniform for an inclusive pixel rectangle of a w x h picture:
// pixels for rectangle textures, else fractions of the picture.
QVector4D eyeRectUniform(const QRect &rect, int w, int h, bool rectTextures);

// The whole picture as an inclusive rectangle.
inline QRect wholePicture(int w, int h)
{
    return QRect(0, 0, w, h);
}

// Signs of the stereo adjustments: +1 for the left eye's picture, -1 for the
// right one's.
inline float sideSign(bool left)
{
    return left ? 1.0f : -1.0f;
}

// Flat screen in the headset: `distance` metres away, `hFov` wide (radians),
// raised by yOffset * distance, turned by q.
QMatrix4x4 flatRift(
    const QMatrix4x4 &eye, const QQuaternion &q, float distance, float yOffset, float hFov, float eyeAspect);

// Flat screen in the calibration window: the picture fills 70 % of the width
// at its own field of view. `halfFov` receives the window's half angle.
QMatrix4x4 flatCalib(float widgetAspect, const QQuaternion &q, float hFov, float eyeAspect, float *halfFov);

// The picture in the flat window: pixel-exact when it fits, else fitted and
// centred.
QMatrix4x4 flatRaw(QSize widget, QSize picture, float pictureAspect);

// The size the picture takes in the flat window (see flatRaw).
QSize rawShownSize(QSize widget, QSize picture, float pictureAspect);

// Panoramic look-up in the calibration window: the quad is stretched so that
// its rows cover the window's height; returns the matrix, writes tanLeft.
QMatrix4x4 panoramaCalibQuad(float widgetAspect, float hFov, float *tanLeft, float *halfFov);

// Panoramic look-up in the headset: the quad 100 units in front of the eye,
// turned with it, covering a field of view of +-leftTan.
QMatrix4x4 panoramaRiftQuad(const QMatrix4x4 &eye, const QQuaternion &eyeOrientation, float leftTan);

// Rotation that takes an eye ray into the layer's picture frame: the mapping's
// pre-rotation, the stereo convergence and y repair (when `stereo`), then
// from the eye to the layer. `yOffsetPost` is changed for cylinders.
QMatrix3x3 panoramaRotation(int type, bool stereo, bool left, float convergence, float yRepair,
    const QQuaternion &layer, const QQuaternion &eyeOrientation, float *yOffsetPost);

// Sphere or cylinder mesh in the headset: turned by q, scaled to `distance`.
QMatrix4x4 meshMatrix(const QMatrix4x4 &eye, int type, const QQuaternion &q, float distance, float yOffset,
    bool stereo, bool left, float convergence, float yRepair, float cylinderAngle);

// Equidistant fisheye clipping radius in picture units for an angle `radius`
// (radians) from the optical axis.
float clipRadius(float clippingRadius, float hEquiR);

} // namespace LayerProjection
