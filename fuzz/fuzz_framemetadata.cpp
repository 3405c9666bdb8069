// Feeds arbitrary bytes to the reading of a picture's metadata, as a network
// camera may send it, and checks what the view relies on: an orientation is
// a finite unit quaternion or nothing. The first bytes also choose a picture
// size and a point to mark in it; AddressSanitizer reports any write outside
// the picture.
#include "view/framemetadata.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QVariant>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    for (const QVariant &meta : { QVariant(QString::fromUtf8(bytes)), QVariant(bytes) }) {
        if (const std::optional<QQuaternion> q = FrameMetadata::orientation(&meta)) {
            const float length = q->length();
            if (!std::isfinite(length) || std::abs(length - 1.0f) > 1e-3f)
                std::abort();
        }
    }

    if (size >= 6) {
        const int w = 1 + data[0] % 64;
        const int h = 1 + data[1] % 64;
        const QPoint p(int(int16_t(data[2] | data[3] << 8)), int(int16_t(data[4] | data[5] << 8)));
        const QVariant point(p);
        if (const std::optional<QPoint> marker = FrameMetadata::markerPoint(&point)) {
            std::vector<uchar> picture(size_t(w) * size_t(h) * 4, 0x55);
            FrameMetadata::drawMarker(picture.data(), w, h, *marker);
        }
    }
    return 0;
}
