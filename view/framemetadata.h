#pragma once

#include <QPoint>
#include <QQuaternion>
#include <optional>

class QVariant;

// What an input may send along with a picture (the `metaVar` of the picture
// hand-off): a JSON text with the camera's orientation, or a point to mark.
// Pure functions, any thread.
namespace FrameMetadata {

// The quaternion of a JSON object text such as
// {"orientation": {"x": 0, "y": 0.38, "z": 0, "w": 0.92}}, scaled to unit
// length; nothing when the value is not such a text, the member is missing,
// lacks one of x, y, z, w, any of them is not a number, or they are all
// (nearly) zero.
std::optional<QQuaternion> orientation(const QVariant *meta);

// The point to mark; nothing for a value that is no point or is (0, 0).
std::optional<QPoint> markerPoint(const QVariant *meta);

// Marks `p` in a w x h picture of 32-bit pixels (rows top to bottom, no
// padding): an opaque black 6 x 6 square from (x - 3, y - 3) to (x + 2, y + 2)
// inside a white outline 4 pixels wide around (x - 5, y - 5)..(x + 4, y + 4).
// Parts outside the picture are cut off.
void drawMarker(uchar *pixels, int w, int h, QPoint p);

} // namespace FrameMetadata
