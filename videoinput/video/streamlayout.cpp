/*
 * Maps FFmpeg's stereo-3D and spherical side data onto layout hints. The stereo type, together
 * with the invert flag, picks a Description stereo layout. An equirectangular projection sets
 * full-sphere fields of view, and a tiled one narrows them by the shares its bounds leave out.
 */
#include "videoinput/video/streamlayout.h"

#include "params/description.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/spherical.h>
#include <libavutil/stereo3d.h>
}

#include <algorithm>

namespace {

constexpr float kPi = 3.14159265358979f;
// Bounds are 0.32 fixed-point shares of the whole sphere's picture.
constexpr double kBoundsUnit = 4294967296.0;

// The share of the sphere between two bounds, at least one hundredth.
double covered(uint32_t before, uint32_t after)
{
    // A quarter of the sphere on each side (1073741824 twice) leaves 0.5; bounds that add up to
    // the whole or more would give zero or less, so they are clamped to 0.01.
    return std::clamp(1.0 - (double(before) + double(after)) / kBoundsUnit, 0.01, 1.0);
}

} // namespace

int StreamLayout::stereoFromStereo3D(int type, int flags)
{
    // The invert flag swaps which eye comes first: side by side becomes right-left, top-bottom
    // becomes bottom-top, and the line interleavings swap.
    const bool inverted = (flags & AV_STEREO3D_FLAG_INVERT) != 0;
    switch (type) {
    case AV_STEREO3D_2D: return Description::StereoOff;
    // Quincunx sampling halves each eye's resolution, not its place.
    case AV_STEREO3D_SIDEBYSIDE:
    case AV_STEREO3D_SIDEBYSIDE_QUINCUNX: return inverted ? Description::StereoRL : Description::StereoLR;
    case AV_STEREO3D_TOPBOTTOM: return inverted ? Description::StereoBT : Description::StereoTB;
    case AV_STEREO3D_LINES:
        return inverted ? Description::StereoInterleavedB : Description::StereoInterleavedA;
    // Frame sequences, checkerboards, columns and unknown types give -1, which callers treat as no
    // stereo layout.
    default: return -1;
    }
}

LayoutDetection::Hint StreamLayout::fromStream(const AVStream *stream)
{
    LayoutDetection::Hint hint;
    if (!stream)
        return hint;
    size_t size = 0;
    const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_STEREO3D, &size);
    // The size check keeps a side-data block that is shorter than the struct from being read past
    // its end.
    if (data && size >= sizeof(AVStereo3D)) {
        const auto *s = reinterpret_cast<const AVStereo3D *>(data);
        hint.stereo = stereoFromStereo3D(s->type, s->flags);
    }
    data = av_stream_get_side_data(stream, AV_PKT_DATA_SPHERICAL, &size);
    if (data && size >= sizeof(AVSphericalMapping)) {
        const auto *m = reinterpret_cast<const AVSphericalMapping *>(data);
        // Other projections leave the mapping and fields of view as the default hint has them.
        if (m->projection == AV_SPHERICAL_EQUIRECTANGULAR) {
            hint.mapping = Description::Equir;
            hint.horizontalFov = 2.0f * kPi;
            hint.verticalFov = kPi;
        } else if (m->projection == AV_SPHERICAL_EQUIRECTANGULAR_TILE) {
            hint.mapping = Description::Equir;
            // With a quarter missing on the left and the right, the tile covers 0.5, so its
            // horizontal field of view is pi (180 degrees).
            hint.horizontalFov = float(2.0 * kPi * covered(m->bound_left, m->bound_right));
            hint.verticalFov = float(kPi * covered(m->bound_top, m->bound_bottom));
        }
    }
    return hint;
}
