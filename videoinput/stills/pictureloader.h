#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <cstddef>

// Decodes still pictures for the still-image input: ordinary image files
// (format detected from the content when the suffix does not name one) and
// MPO stereo photos, which become one side-by-side picture.
//
// Pictures larger than the pixel limit are refused before anything is
// allocated for them, so a tiny file that declares a gigantic size cannot
// exhaust memory. All functions are reentrant and may run on any thread.
class PictureLoader {
public:
    // Largest picture accepted by default: 16384 x 16384 pixels.
    static constexpr qint64 kDefaultMaxPixels = qint64(16384) * 16384;

    // Returns the picture in QImage::Format_ARGB32, or a null image when
    // nothing could be decoded. The picture comes from `data` when it is not
    // null, else from the file at `path`. A path ending in ".mpo" (any case)
    // is first split into its two images; when that fails (a single image,
    // two sizes, broken data) the content is decoded as an ordinary picture.
    static QImage loadPicture(
        const QString &path, const QByteArray &data, qint64 maxPixels = kDefaultMaxPixels);

    // Decodes an in-memory picture (format from the content) to ARGB32;
    // null when it does not decode or exceeds maxPixels.
    static QImage decode(const uchar *data, std::size_t size, qint64 maxPixels);

    // Decodes the file at `path` to ARGB32; null when it does not decode or
    // exceeds maxPixels.
    static QImage decodeFile(const QString &path, qint64 maxPixels);
};
