#pragma once

#include "videoinput/planarpicture.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstddef>

// Decodes still pictures for the still-image input: ordinary image files
// (format detected from the content) and MPO stereo photos, which become one
// side-by-side picture.
//
// A picture larger than the graphics driver's largest texture (TextureLimit)
// is scaled down to fit, keeping its aspect, while it is decoded: JPEG files
// by the JPEG decoder's own scaling, straight into the picture that is handed
// over (JpegDecoder), other formats by the image reader. Each such picture is
// named once on standard error.
//
// Memory follows the size shown, never what a header claims: the declared
// size is read first, and a picture is refused before anything is allocated
// when what the decoder would hold exceeds maxPixels (the size it decodes
// at; for formats the reader cannot scale while decoding, and for JPEG files
// the decoder keeps whole, the declared size), or when the file is far too
// small for the size it declares (JPEG, PNG). Files are mapped, not read into
// a buffer.
//
// All functions are reentrant and may run on any thread.
class PictureLoader {
public:
    // What a decoded picture becomes.
    enum class Output {
        Argb32, // always 32-bit ARGB
        // A JPEG file in YUV 4:2:0 that needs no scaling beyond the
        // decoder's own keeps its planes (less than half the memory, no
        // conversion to RGB); any other picture becomes 32-bit ARGB.
        PlanesWhereJpeg420,
    };

    // Largest picture held while decoding by default: 2^28 pixels (1 GiB
    // of ARGB32, e.g. 16384 x 16384).
    static constexpr qint64 kDefaultMaxPixels = qint64(1) << 28;

    struct Result {
        QImage picture; // QImage::Format_ARGB32; null when nothing was decoded
        // The size the file declares (an MPO pair: both images side by
        // side); invalid when not even that could be read.
        QSize declared;
        // Why `picture` is null, in the user's words: "file not found",
        // "permission denied", "not a picture", "damaged picture", "too
        // large", "unsupported JPEG type". Empty on success.
        QString error;
        // A JPEG file's XMP packet (panorama data); empty for other files.
        QByteArray xmp;
        // With Output::PlanesWhereJpeg420, such a file's planes instead of
        // `picture` (which is then null): full-range BT.601 samples in
        // `planeData`, which `planar` points into. Copies share the data.
        PlanarPicture planar;
        QByteArray planeData;

        bool isPlanar() const { return planar.width > 0; }
        bool decoded() const { return !picture.isNull() || isPlanar(); }
        QSize size() const { return isPlanar() ? QSize(planar.width, planar.height) : picture.size(); }
    };

    // The picture from `data` when it is not null, else from the file at
    // `path`. A path ending in ".mpo" (any case) is first split into its two
    // images; when that fails (a single image, two sizes, broken data) the
    // content is decoded as an ordinary picture.
    static Result load(const QString &path, const QByteArray &data, qint64 maxPixels = kDefaultMaxPixels,
        Output output = Output::Argb32);

    // load(), the picture only.
    static QImage loadPicture(
        const QString &path, const QByteArray &data, qint64 maxPixels = kDefaultMaxPixels);

    // Decodes an in-memory picture (format from the content) to ARGB32,
    // scaled to the texture limit; null when it does not decode or is
    // refused.
    static QImage decode(const uchar *data, std::size_t size, qint64 maxPixels);
    // The same for an in-memory picture, with the reason and an explicit
    // largest size shown.
    static Result decode(
        const uchar *data, std::size_t size, qint64 maxPixels, QSize box, Output output = Output::Argb32);

    // Decodes the file at `path` like decode().
    static QImage decodeFile(const QString &path, qint64 maxPixels);

    // Reads only what decoding the file at `path` would check first (that it
    // can be opened, its format, declared size and limits) and returns why
    // it cannot be shown, or an empty string. Cheap: nothing is decoded.
    static QString check(const QString &path, qint64 maxPixels = kDefaultMaxPixels);

    // `size` scaled down, keeping its aspect, to fit in `box`; unchanged when
    // it fits.
    static QSize fitted(QSize size, QSize box);
    // The largest picture the graphics driver takes: TextureLimit square.
    static QSize textureBox();
};
