/*
 * Converts a QImage into a YUV 4:2:0 test picture. It computes luma for each pixel and averages Cb
 * and Cr over each 2 x 2 block, weighting by the chosen matrix's kr and kb. Every value is then
 * quantised to limited or full range codes at the requested bit depth. YuvPicture owns the three
 * plane buffers, and its PlanarPicture is filled in last so that it describes those buffers, so
 * keep the owner alive while the picture is read.
 */
#pragma once

// A picture turned into YUV 4:2:0 planes the way an encoder would: luma per
// pixel, chroma averaged over each 2 x 2 block, in the given matrix, range
// and bit depth. Written from the definitions of the matrices, independent
// of the view's own conversion back to RGB.
#include "videoinput/planarpicture.h"

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace ViewTestKit {

struct YuvFormat {
    PlanarPicture::Matrix matrix = PlanarPicture::Bt709;
    bool fullRange = false;
    int bits = 8;
};

struct YuvPicture {
    std::vector<uchar> planes[3];
    PlanarPicture picture; // points into planes
};

inline YuvPicture toYuv420(const QImage &image, const YuvFormat &format)
{
    // These starting weights serve Bt601, whose case leaves them unchanged.
    double kr = 0.299, kb = 0.114;
    switch (format.matrix) {
    case PlanarPicture::Bt709: kr = 0.2126, kb = 0.0722; break;
    case PlanarPicture::Bt2020: kr = 0.2627, kb = 0.0593; break;
    case PlanarPicture::Smpte240m: kr = 0.212, kb = 0.087; break;
    case PlanarPicture::Fcc: kr = 0.30, kb = 0.11; break;
    case PlanarPicture::Bt601: break;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    // Odd sizes round up, so a 5 x 3 image gets 3 x 2 chroma samples.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    const int bytes = format.bits > 8 ? 2 : 1;
    // For 10 bits, top is 1023 and step is 4, so limited luma spans 64 to 940 and chroma is
    // centred on 512.
    const double top = std::ldexp(1.0, format.bits) - 1.0;
    const double step = std::ldexp(1.0, format.bits - 8);
    const auto lumaCode
        = [&](double y) { return format.fullRange ? y * top : 16.0 * step + 219.0 * step * y; };
    const auto chromaCode = [&](double c) {
        return format.fullRange ? std::ldexp(1.0, format.bits - 1) + top * c
                                : 128.0 * step + 224.0 * step * c;
    };
    YuvPicture out;
    out.planes[0].resize(std::size_t(w) * h * bytes);
    out.planes[1].resize(std::size_t(cw) * ch * bytes);
    out.planes[2].resize(std::size_t(cw) * ch * bytes);
    const auto put = [&](std::vector<uchar> &plane, std::size_t index, double code) {
        // Codes are clamped to the representable range before rounding, so out-of-range chroma
        // sums cannot wrap.
        const unsigned value = unsigned(std::lround(std::clamp(code, 0.0, top)));
        if (bytes == 1) {
            plane[index] = uchar(value);
        } else {
            const quint16 v = quint16(value);
            // Samples deeper than 8 bits are stored as two bytes in the host's byte order.
            std::memcpy(plane.data() + 2 * index, &v, 2);
        }
    };
    const auto lumaOf = [&](QRgb c) {
        return kr * qRed(c) / 255.0 + (1.0 - kr - kb) * qGreen(c) / 255.0 + kb * qBlue(c) / 255.0;
    };
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x)
            put(out.planes[0], std::size_t(y) * w + x, lumaCode(lumaOf(row[x])));
    }
    for (int cy = 0; cy < ch; ++cy) {
        for (int cx = 0; cx < cw; ++cx) {
            double cb = 0.0, cr = 0.0;
            int n = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    // On odd sizes the last column or row is reused, so n is always 4.
                    const int x = std::min(w - 1, 2 * cx + dx), y = std::min(h - 1, 2 * cy + dy);
                    const QRgb c = rgb.pixel(x, y);
                    const double luma = lumaOf(c);
                    // Dividing by 2(1 - kb) scales Cb to -0.5 to 0.5, for example pure blue under
                    // BT.601 gives 0.5.
                    cb += (qBlue(c) / 255.0 - luma) / (2.0 * (1.0 - kb));
                    cr += (qRed(c) / 255.0 - luma) / (2.0 * (1.0 - kr));
                    ++n;
                }
            }
            put(out.planes[1], std::size_t(cy) * cw + cx, chromaCode(cb / n));
            put(out.planes[2], std::size_t(cy) * cw + cx, chromaCode(cr / n));
        }
    }
    PlanarPicture &p = out.picture;
    p.width = w;
    p.height = h;
    p.bits = format.bits;
    p.matrix = format.matrix;
    p.fullRange = format.fullRange;
    const int widths[3] = { w, cw, cw };
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = out.planes[i].data();
        // Rows are tightly packed, so the stride equals the plane width times the bytes per
        // sample.
        p.strides[i] = widths[i] * bytes;
    }
    return out;
}

} // namespace ViewTestKit
