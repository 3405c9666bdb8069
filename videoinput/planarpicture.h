#pragma once

#include <QtGlobal>

// A YUV 4:2:0 picture as a decoder leaves it: three planes, the chroma
// planes half the width and height of the luma plane (rounded up), and what
// the view needs to turn it into RGB itself. The planes belong to the sender
// and stay valid and unchanged until the signal that carries them returns.
struct PlanarPicture {
    // How luma and chroma combine into RGB (the weights of red and blue).
    enum Matrix { Bt601, Bt709, Smpte240m, Fcc, Bt2020 };

    int width = 0;
    int height = 0;
    // Bits per sample: 8 (one byte each), or 9 to 16 (two bytes each, in the
    // machine's byte order, the value in the low bits).
    int bits = 8;
    Matrix matrix = Bt601;
    // Full range (0 to 2^bits - 1) rather than the studio range (16 to 235
    // for luma, 16 to 240 for chroma, at 8 bits).
    bool fullRange = false;
    const uchar *planes[3] = { nullptr, nullptr, nullptr }; // Y, U (Cb), V (Cr)
    int strides[3] = { 0, 0, 0 }; // bytes from one row to the next

    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    int bytesPerSample() const { return bits > 8 ? 2 : 1; }
};
