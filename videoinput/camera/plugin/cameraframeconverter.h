#pragma once

#include <cstdint>
#include <opencv2/core/mat.hpp>

// Turns a picture as a camera driver delivers it into what the view takes:
// 32-bit pixels in B, G, R, A byte order, opaque, rows packed without
// padding. Cameras deliver 3-channel BGR; grey (1 channel) and BGRA
// (4 channels) pictures are taken too. The output buffer is reused from one
// picture to the next. One thread at a time (the camera worker).
class CameraFrameConverter {
public:
    // False (and nothing converted) for an empty picture or one that is not
    // 8 bits per channel with 1, 3 or 4 channels.
    bool convert(const cv::Mat &frame);

    // The last converted picture; valid until the next convert().
    int width() const { return m_out.cols; }
    int height() const { return m_out.rows; }
    const uint32_t *pixels() const { return reinterpret_cast<const uint32_t *>(m_out.data); }

private:
    cv::Mat m_out; // CV_8UC4, continuous
};
