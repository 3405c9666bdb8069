#pragma once

#include "view/streamingtexture.h"

#include <QMatrix4x4>

// The matrix the layer shaders turn a YUV picture's samples into RGB with:
// applied to (y, u, v, 1) as the texture returns them (0 to 1 of the
// sample's container: 255 for 8-bit samples, 65535 for 16-bit ones), it
// undoes the picture's range and bit depth and applies its colour matrix.
namespace YuvToRgb {

QMatrix4x4 matrix(const StreamingTexture::Yuv &colour, StreamingTexture::Samples samples);

} // namespace YuvToRgb
