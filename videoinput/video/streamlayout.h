#pragma once

#include "params/layoutdetection.h"

struct AVStream;

// Reads what FFmpeg reports about a video's layout into a LayoutDetection
// hint: the stream's stereo-3D side data (Matroska's StereoMode, MP4's st3d
// box) and its spherical side data (MP4's sv3d box, Matroska's projection),
// and the stereo-3D side data of a decoded picture (the frame-packing
// messages of H.264 and HEVC, which only the decoder sees).
//
// Pure functions of their arguments; any thread.
class StreamLayout {
public:
    // The stream's side data; an empty hint without any, or for
    // arrangements the view cannot show (frame sequences, checkerboards,
    // columns) and projections other than equirectangular.
    static LayoutDetection::Hint fromStream(const AVStream *stream);
    // An AVStereo3D's `type` and `flags` as a layout (Description::Stereo);
    // -1 for what the view cannot show.
    static int stereoFromStereo3D(int type, int flags);
};
