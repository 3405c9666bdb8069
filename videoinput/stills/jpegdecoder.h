#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstddef>

// Decodes JPEG pictures with libjpeg-turbo's TurboJPEG API straight into the
// caller's ARGB32 buffer, at a reduced size when asked: the decoder's own
// scaling (1/8 to 1) costs less than decoding at full size and never holds
// the full-size pixels.
//
// Before anything is allocated, readHeader() walks the marker structure and
// checks that the file can hold the picture its frame header declares. In a
// sequential Huffman-coded scan every 8 x 8 block costs at least two bits
// (one code for its DC difference, one for the end of its AC coefficients),
// and in the first DC scan of a progressive file at least one bit, so a 17 KB
// file that declares 16000 x 16000 pixels is refused as damaged instead of
// being decoded into a gigabyte of grey. Arithmetic-coded files have no such
// bound; they are held to the caller's pixel budget only.
//
// All functions are reentrant (every decode uses its own TurboJPEG instance)
// and may run on any thread.
class JpegDecoder {
public:
    struct Header {
        QSize size; // as the frame header declares it
        // The decoder keeps the coefficients of the whole picture at full
        // size (progressive files, and sequential ones whose first scan does
        // not hold every component): about two bytes per sample, whatever
        // the output size.
        bool wholeImage = false;
        // Four components (CMYK or YCCK): decoded as CMYK, then converted.
        bool cmyk = false;
        // Luma and two chroma components, the chroma at half the width and
        // height (4:2:0): decodeYuv() can leave the picture in its planes.
        bool yuv420 = false;
    };

    // True when the data begins like a JPEG file: start of image, then a
    // marker.
    static bool looksLikeJpeg(const uchar *data, std::size_t size);

    // Reads and checks the header. On failure returns false and sets *error
    // to the reason as the user reads it ("damaged picture", "unsupported
    // JPEG type").
    static bool readHeader(const uchar *data, std::size_t size, Header *header, QString *error);

    // The XMP packet of the file's APP1 segment (after the segment's
    // "http://ns.adobe.com/xap/1.0/" name), up to the start of the picture
    // data; empty when there is none or the markers before it are broken.
    static QByteArray xmpPacket(const uchar *data, std::size_t size);

    // The largest size the decoder produces by itself that fits in `box`;
    // the full size when it fits. When even 1/8 is too large, 1/8: the caller
    // scales the rest.
    static QSize scaledSize(QSize size, QSize box);

    // Decodes into `dst`, QImage::Format_ARGB32 pixels with `pitch` bytes
    // per row, at `scaled` (from scaledSize() for this header). A file cut
    // short decodes with its missing part grey; only fatal errors return
    // false, with *error set.
    static bool decode(const uchar *data, std::size_t size, const Header &header, QSize scaled, uchar *dst,
        int pitch, QString *error);

    // Decodes a 4:2:0 file (header.yuv420) into its Y, Cb and Cr planes at
    // `scaled`, without turning it into RGB: full-range BT.601 samples, the
    // chroma planes (scaled + 1) / 2 wide and high. Half the memory and
    // about two thirds of the time of decode(). Failures as decode().
    static bool decodeYuv(const uchar *data, std::size_t size, const Header &header, QSize scaled,
        uchar *const planes[3], const int strides[3], QString *error);
};
