#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <QtGlobal>
#include <cstddef>

// Splits an MPO stereo photo (two JPEG images stored one after the other)
// into one side-by-side picture: the first image on the left, the second on
// the right, which matches the "LR" layout MPO files get by default.
//
// The scan walks the JPEG marker structure instead of searching for byte
// patterns, so a thumbnail JPEG embedded in a marker segment (EXIF, MP
// extension) is skipped by its segment length and never mistaken for the
// second image. Every read is checked against the end of the data: truncated
// or hostile input yields "no split", never a read outside the block.
//
// All functions are reentrant and may run on any thread.
class MpoSplitter {
public:
    // A byte range [offset, offset + length) inside the scanned block.
    struct Range {
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    // Finds the first two complete JPEG images (start of image up to and
    // including its end-of-image marker). Returns false, leaving the ranges
    // unspecified, when fewer than two are found or the marker structure is
    // broken (a segment length below 2 or reaching past the end).
    static bool findImages(const uchar *data, std::size_t size, Range *first, Range *second);

    // Decodes both images of an MPO block (JPEG files) straight into the two
    // halves of one 2w x h ARGB32 picture. A pair wider than the texture
    // limit (TextureLimit) is scaled down while it is decoded, both images by
    // the same factor, so each half stays exactly one eye. Null when the block
    // holds fewer than two images, either does not decode, their declared
    // sizes differ, or decoding one image would hold more than half of
    // maxPixels. `declared`, when given, receives the pair's size as the
    // files declare it (2w x h).
    static QImage split(const uchar *data, std::size_t size, qint64 maxPixels, QSize *declared = nullptr);

    // Like split(), on a file mapped read-only for the duration of the call
    // (never read into a buffer). Writes "file can't be opened" or "file
    // can't be mapped" to stderr and returns null when that fails.
    static QImage splitFile(const QString &path, qint64 maxPixels);
};
