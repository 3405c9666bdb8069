// Feeds arbitrary bytes to the panorama reading of pictures: the XMP packet
// found among a JPEG file's segments, and the GPano block parsed from it. The
// input buffer has exactly `size` bytes, so AddressSanitizer reports any read
// past its end.
#include "params/description.h"
#include "params/layoutdetection.h"
#include "videoinput/stills/jpegdecoder.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979f;

// Whatever the bytes, a panorama covers at most the whole sphere and at
// least something of it.
void checkHint(const LayoutDetection::Hint &h)
{
    if (h.hasStereo())
        std::abort();
    if (!h.hasMapping())
        return;
    if (h.mapping != Description::Equir || !(h.horizontalFov > 0.0f) || h.horizontalFov > 2.0f * kPi + 1e-4f
        || !(h.verticalFov > 0.0f) || h.verticalFov > kPi + 1e-4f)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // As a JPEG file: the packet lies within the data.
    const QByteArray packet = JpegDecoder::xmpPacket(data, size);
    if (std::size_t(packet.size()) > size)
        std::abort();
    checkHint(LayoutDetection::fromPanoramaXmp(packet));
    // As a packet of its own.
    if (size < (1u << 20))
        checkHint(LayoutDetection::fromPanoramaXmp(
            QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size))));
    return 0;
}
