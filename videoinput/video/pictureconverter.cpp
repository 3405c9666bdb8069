#include "videoinput/video/pictureconverter.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace {

// Below this a picture is taken for standard definition: what players guess
// for a stream that does not name its colour matrix.
bool isHd(int width, int height)
{
    return width >= 1280 || height > 576;
}

// Copies a w x h picture turned by a quarter (90 or 270 degrees
// counterclockwise): each source column becomes a destination row, given by
// `rowOf`, filled from the source's bottom row up when `upwards` (270) or
// from its top row down (90). Done in tiles so that the source rows read
// and the destination rows written both stay in the cache.
template <typename RowOf> void turnInTiles(const quint32 *src, int w, int h, bool upwards, RowOf rowOf)
{
    const int kTile = 64;
    const std::size_t stride = std::size_t(w);
    for (int ty = 0; ty < h; ty += kTile) {
        const int yEnd = std::min(h, ty + kTile);
        for (int tx = 0; tx < w; tx += kTile) {
            const int xEnd = std::min(w, tx + kTile);
            for (int x = tx; x < xEnd; ++x) {
                quint32 *out = rowOf(x);
                const quint32 *in = src + x;
                if (upwards) {
                    for (int y = ty; y < yEnd; ++y)
                        out[h - 1 - y] = in[std::size_t(y) * stride];
                } else {
                    for (int y = ty; y < yEnd; ++y)
                        out[y] = in[std::size_t(y) * stride];
                }
            }
        }
    }
}

void turn(const quint32 *src, int w, int h, int rotation, quint32 *dst)
{
    const std::size_t sw = std::size_t(w);
    const std::size_t sh = std::size_t(h);
    switch (rotation) {
    case 90: // the right edge becomes the top
        turnInTiles(src, w, h, false, [&](int x) { return dst + (sw - 1 - std::size_t(x)) * sh; });
        break;
    case 180: std::reverse_copy(src, src + sw * sh, dst); break;
    case 270: // the left edge becomes the top
        turnInTiles(src, w, h, true, [&](int x) { return dst + std::size_t(x) * sh; });
        break;
    default: std::copy(src, src + sw * sh, dst); break;
    }
}

} // namespace

PictureConverter::~PictureConverter()
{
    sws_freeContext(m_scaler);
}

int PictureConverter::rotationOf(const AVStream *stream)
{
    size_t size = 0;
    const uint8_t *data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(int32_t))
        return 0;
    const double degrees = av_display_rotation_get(reinterpret_cast<const int32_t *>(data));
    if (std::isnan(degrees))
        return 0;
    const int quarters = int(std::lround(degrees / 90.0));
    return ((quarters % 4) + 4) % 4 * 90;
}

PictureConverter::ColourDetails PictureConverter::colourDetailsOf(const AVFrame *frame)
{
    ColourDetails d;
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: d.matrix = SWS_CS_ITU709; break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: d.matrix = SWS_CS_ITU601; break;
    case AVCOL_SPC_SMPTE240M: d.matrix = SWS_CS_SMPTE240M; break;
    case AVCOL_SPC_FCC: d.matrix = SWS_CS_FCC; break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: d.matrix = SWS_CS_BT2020; break;
    default: d.matrix = isHd(frame->width, frame->height) ? SWS_CS_ITU709 : SWS_CS_ITU601; break;
    }
    switch (AVPixelFormat(frame->format)) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: d.fullRange = true; break;
    default: d.fullRange = frame->color_range == AVCOL_RANGE_JPEG; break;
    }
    return d;
}

bool PictureConverter::planarOf(const AVFrame *frame, PlanarPicture *out)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return false;
    int bits = 0;
    switch (AVPixelFormat(frame->format)) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P: bits = 8; break;
    case AV_PIX_FMT_YUV420P10: bits = 10; break;
    case AV_PIX_FMT_YUV420P12: bits = 12; break;
    default: return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!frame->data[i] || frame->linesize[i] <= 0)
            return false;
    }
    if (!out)
        return true;
    PlanarPicture p;
    p.width = frame->width;
    p.height = frame->height;
    p.bits = bits;
    const ColourDetails d = colourDetailsOf(frame);
    switch (d.matrix) {
    case SWS_CS_ITU709: p.matrix = PlanarPicture::Bt709; break;
    case SWS_CS_SMPTE240M: p.matrix = PlanarPicture::Smpte240m; break;
    case SWS_CS_FCC: p.matrix = PlanarPicture::Fcc; break;
    case SWS_CS_BT2020: p.matrix = PlanarPicture::Bt2020; break;
    default: p.matrix = PlanarPicture::Bt601; break;
    }
    p.fullRange = d.fullRange;
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = frame->data[i];
        p.strides[i] = frame->linesize[i];
    }
    *out = p;
    return true;
}

void PictureConverter::setGeometry(int width, int height, int rotation)
{
    m_width = width;
    m_height = height;
    m_rotation = rotation;
    m_upright.clear();
    if (rotation != 0)
        m_upright.resize(std::size_t(width) * std::size_t(height));
}

int PictureConverter::outWidth() const
{
    return m_rotation == 90 || m_rotation == 270 ? m_height : m_width;
}

int PictureConverter::outHeight() const
{
    return m_rotation == 90 || m_rotation == 270 ? m_width : m_height;
}

void PictureConverter::applyColourDetails(const AVFrame *frame)
{
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(AVPixelFormat(frame->format));
    // RGB and grey pictures have no matrix to follow.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || desc->nb_components < 3)
        return;
    const ColourDetails d = colourDetailsOf(frame);
    // A new context (sws_getCachedContext replaces it when the size or the
    // format changes) starts with FFmpeg's defaults again.
    if (m_detailsFor == m_scaler && d.matrix == m_details.matrix && d.fullRange == m_details.fullRange)
        return;
    const int unity = 1 << 16;
    // Refused only for conversions without a YUV side, which keep FFmpeg's
    // defaults: asking again for every picture would not change that.
    sws_setColorspaceDetails(m_scaler, sws_getCoefficients(d.matrix), d.fullRange ? 1 : 0,
        sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, unity, unity);
    m_detailsFor = m_scaler;
    m_details = d;
}

bool PictureConverter::convert(const AVFrame *frame, quint32 *dst)
{
    const AVPixelFormat format = AVPixelFormat(frame->format);
    if (frame->width <= 0 || frame->height <= 0 || format == AV_PIX_FMT_NONE || m_width <= 0 || m_height <= 0)
        return false;
    m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, format, m_width, m_height,
        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_scaler)
        return false;
    applyColourDetails(frame);

    // Upright pictures go straight into the caller's buffer; turned ones
    // take one more pass over the pixels.
    quint32 *scaled = m_rotation == 0 ? dst : m_upright.data();
    uint8_t *planes[4] = { reinterpret_cast<uint8_t *>(scaled), nullptr, nullptr, nullptr };
    int strides[4] = { 4 * m_width, 0, 0, 0 };
    sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    if (m_rotation != 0)
        turn(scaled, m_width, m_height, m_rotation, dst);
    return true;
}
