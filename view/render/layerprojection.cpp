/*
 * Computes the matrices and shader numbers that place a layer's picture, as pure arithmetic on Qt
 * matrices and quaternions. Flat pictures get the unit quad scaled to their field of view
 * (flatRift, flatCalib, flatRaw). Panoramas get a full quad whose rays the shader turns with
 * panoramaRotation. Spheres and cylinders get meshMatrix. Each builder multiplies on the right, so
 * the transform written last acts on the vertices first.
 */
#include "view/render/layerprojection.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

namespace LayerProjection {

namespace {

// The calibration window shows panoramas at most 72.5 degrees to each side.
constexpr float kMaxCalibHalfFov = 1.2653637f;

} // namespace

QVector4D eyeRectUniform(const QRect &rect, int w, int h, bool rectTextures)
{
    const QVector4D pixels(rect.left(), rect.top(), rect.width(), rect.height());
    // A zero or negative picture size keeps pixels instead of dividing by zero. For example, rect
    // (960, 0, 960, 1080) of a 1920x1080 picture becomes (0.5, 0, 0.5, 1) for normalised textures.
    if (rectTextures || w <= 0 || h <= 0)
        return pixels;
    return QVector4D(pixels.x() / w, pixels.y() / h, pixels.z() / w, pixels.w() / h);
}

QMatrix4x4 flatRift(
    const QMatrix4x4 &eye, const QQuaternion &q, float distance, float yOffset, float hFov, float eyeAspect)
{
    // With distance 2 and hFov 90 degrees, tan(45 degrees) is 1, so the half width is 2. The
    // negative y scale flips the picture upright. Vertices are scaled first, then pushed out,
    // turned by q about the eye, and raised last.
    const float halfWidth = distance * std::tan(hFov / 2);
    QMatrix4x4 m = eye;
    m.translate(0, yOffset * distance, 0);
    m.rotate(q);
    m.translate(0, 0, -distance);
    m.scale(halfWidth, -halfWidth / eyeAspect);
    return m;
}

QMatrix4x4 flatCalib(float widgetAspect, const QQuaternion &q, float hFov, float eyeAspect, float *halfFov)
{
    const float t = std::tan(hFov / 2);
    // The window's half angle has tangent t / 0.7, so the picture's half width t spans 70 % of it.
    // The vertical angle follows from widgetAspect.
    const float fov = std::atan(t / 0.7f);
    if (halfFov)
        *halfFov = fov;
    QMatrix4x4 m;
    m.perspective(
        qRadiansToDegrees(2 * std::atan(std::tan(fov) / widgetAspect)), widgetAspect, 0.01f, 100.0f);
    m.rotate(q);
    m.translate(0, 0, -1);
    m.scale(t, -t / eyeAspect);
    return m;
}

QSize rawShownSize(QSize widget, QSize picture, float pictureAspect)
{
    // An empty window, or an aspect that is not positive (NaN included), leaves the size as it is,
    // and so does a picture that fits. Otherwise the limiting side fills the window: 3840x1080 at
    // aspect 3.556 in a 1280x720 window, aspect 1.778, becomes 1280x360.
    if (widget.isEmpty() || !(pictureAspect > 0))
        return picture;
    if (picture.width() <= widget.width() && picture.height() <= widget.height())
        return picture;
    const float widgetAspect = float(widget.width()) / float(widget.height());
    if (pictureAspect > widgetAspect)
        return QSize(widget.width(), qRound(widget.width() / pictureAspect));
    return QSize(qRound(widget.height() * pictureAspect), widget.height());
}

QMatrix4x4 flatRaw(QSize widget, QSize picture, float pictureAspect)
{
    QMatrix4x4 m;
    if (widget.isEmpty())
        return m;
    const QSize shown = rawShownSize(widget, picture, pictureAspect);
    // The -1..1 quad is scaled to the shown fraction: 1280x360 in 1280x720 gives x 1 and y -0.5,
    // upright because y is negated.
    m.scale(float(shown.width()) / widget.width(), -float(shown.height()) / widget.height());
    return m;
}

QMatrix4x4 panoramaCalibQuad(float widgetAspect, float hFov, float *tanLeft, float *halfFov)
{
    // The half angle is 1.3 times half the picture's field of view, never above kMaxCalibHalfFov.
    const float fov = std::min(hFov * 1.3f * 0.5f, kMaxCalibHalfFov);
    if (halfFov)
        *halfFov = fov;
    if (tanLeft)
        *tanLeft = std::tan(fov);
    QMatrix4x4 m;
    m.scale(1, 2 * widgetAspect);
    return m;
}

QMatrix4x4 panoramaRiftQuad(const QMatrix4x4 &eye, const QQuaternion &eyeOrientation, float leftTan)
{
    QMatrix4x4 m = eye;
    m.rotate(eyeOrientation);
    m.translate(0, 0, -100);
    // At distance 100, a half width of 100 * leftTan spans +-leftTan.
    m.scale(100 * leftTan, 200 * leftTan);
    return m;
}

QMatrix3x3 panoramaRotation(int type, bool stereo, bool left, float convergence, float yRepair,
    const QQuaternion &layer, const QQuaternion &eyeOrientation, float *yOffsetPost)
{
    QMatrix4x4 s;
    // Types 3 and 4 first turn -90 degrees about y.
    if (type == 3 || type == 4)
        s.rotate(-90, 0, 1, 0);
    if (stereo) {
        const float g = left ? 90.0f : -90.0f;
        s.rotate(convergence * g, 0, 1, 0);
        // For type 4, the y repair replaces yOffsetPost with a shift instead of a tilt: -yRepair
        // for the left eye and +yRepair for the right.
        if (type == 4) {
            if (yOffsetPost)
                *yOffsetPost = yRepair * -sideSign(left);
        } else {
            s.rotate(yRepair * g, 1, 0, 0);
        }
    }
    // Applied last in the matrix, so it acts on the ray first: from the eye's orientation into the
    // layer's.
    s.rotate(layer.conjugated() * eyeOrientation);
    return s.toGenericMatrix<3, 3>();
}

QMatrix4x4 meshMatrix(const QMatrix4x4 &eye, int type, const QQuaternion &q, float distance, float yOffset,
    bool stereo, bool left, float convergence, float yRepair, float cylinderAngle)
{
    QMatrix4x4 m = eye;
    m.rotate(q);
    m.scale(distance);
    if (type == 4)
        m.translate(0, yOffset, 0);
    if (stereo) {
        // The geometry turns the opposite way to the rays of the look-up.
        const float g = left ? -90.0f : 90.0f;
        m.rotate(convergence * g, 0, 1, 0);
        // Type 3 tilts by the y repair. Type 4 shifts instead, scaled by cylinderAngle, with the
        // opposite sign for each eye.
        if (type == 3)
            m.rotate(yRepair * g, 1, 0, 0);
        else if (type == 4)
            m.translate(0, yRepair * -sideSign(left) * cylinderAngle, 0);
    }
    return m;
}

float clipRadius(float clippingRadius, float hEquiR)
{
    return clippingRadius * 0.63661975f * hEquiR;
}

} // namespace LayerProjection
