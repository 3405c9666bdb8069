#include "videoinput/camera/plugin/cameraframeconverter.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

bool CameraFrameConverter::convert(const cv::Mat &frame)
{
    if (frame.empty() || frame.depth() != CV_8U || frame.dims != 2)
        return false;
    int code = -1;
    switch (frame.channels()) {
    case 1: code = cv::COLOR_GRAY2BGRA; break;
    case 3: code = cv::COLOR_BGR2BGRA; break;
    case 4: break;
    default: return false;
    }
    // create() keeps the buffer while the size stays, and a matrix it makes
    // is continuous: rows follow each other without padding.
    m_out.create(frame.rows, frame.cols, CV_8UC4);
    if (code >= 0) {
        cv::cvtColor(frame, m_out, code);
    } else {
        frame.copyTo(m_out);
        // A BGRA camera's fourth channel is not a picture alpha.
        m_out.forEach<cv::Vec4b>([](cv::Vec4b &p, const int *) { p[3] = 255; });
    }
    return true;
}
