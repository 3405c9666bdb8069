#include "view/render/yuvtorgb.h"

#include <cmath>

namespace YuvToRgb {

namespace {

// The weights of red and blue in luma.
struct Weights {
    double kr;
    double kb;
};

Weights weightsOf(PlanarPicture::Matrix m)
{
    switch (m) {
    case PlanarPicture::Bt709: return { 0.2126, 0.0722 };
    case PlanarPicture::Smpte240m: return { 0.212, 0.087 };
    case PlanarPicture::Fcc: return { 0.30, 0.11 };
    case PlanarPicture::Bt2020: return { 0.2627, 0.0593 };
    case PlanarPicture::Bt601: break;
    }
    return { 0.299, 0.114 };
}

} // namespace

QMatrix4x4 matrix(const StreamingTexture::Yuv &colour, StreamingTexture::Samples samples)
{
    const int bits = samples == StreamingTexture::Samples::Yuv8 ? 8 : std::max(9, std::min(16, colour.bits));
    // What a texture value of 1.0 stands for, in the picture's own codes.
    const double container = samples == StreamingTexture::Samples::Yuv8 ? 255.0 : 65535.0;
    const double step = std::ldexp(1.0, bits - 8); // one 8-bit code
    const double top = std::ldexp(1.0, bits) - 1.0;
    // Luma to 0..1 and chroma to -0.5..0.5: code = value * container.
    double yScale, yOffset, cScale, cOffset;
    if (colour.fullRange) {
        yScale = container / top;
        yOffset = 0.0;
        cScale = container / top;
        cOffset = -std::ldexp(1.0, bits - 1) / top;
    } else {
        yScale = container / (219.0 * step);
        yOffset = -16.0 / 219.0;
        cScale = container / (224.0 * step);
        cOffset = -128.0 / 224.0;
    }
    const Weights w = weightsOf(colour.matrix);
    const double kg = 1.0 - w.kr - w.kb;
    // RGB from luma and the two colour differences (Cb = u, Cr = v).
    const double k[3][3] = {
        { 1.0, 0.0, 2.0 * (1.0 - w.kr) },
        { 1.0, -2.0 * w.kb * (1.0 - w.kb) / kg, -2.0 * w.kr * (1.0 - w.kr) / kg },
        { 1.0, 2.0 * (1.0 - w.kb), 0.0 },
    };
    const double scale[3] = { yScale, cScale, cScale };
    const double offset[3] = { yOffset, cOffset, cOffset };
    QMatrix4x4 m; // identity: the fourth row keeps the 1
    for (int row = 0; row < 3; ++row) {
        double constant = 0.0;
        for (int col = 0; col < 3; ++col) {
            m(row, col) = float(k[row][col] * scale[col]);
            constant += k[row][col] * offset[col];
        }
        m(row, 3) = float(constant);
    }
    return m;
}

} // namespace YuvToRgb
