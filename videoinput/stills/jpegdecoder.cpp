#include "videoinput/stills/jpegdecoder.h"

#include "base/logging.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <turbojpeg.h>
#include <vector>

namespace {

const char *const kDamaged = "damaged picture";
const char *const kUnsupported = "unsupported JPEG type";

inline unsigned readU16(const uchar *data, std::size_t p)
{
    return (unsigned(data[p]) << 8) | data[p + 1];
}

struct Component {
    int id = 0;
    int h = 1; // sampling factors
    int v = 1;
    bool covered = false; // a scan that costs bits per block holds it
};

// What the marker walk learns about a file.
struct Layout {
    unsigned frameMarker = 0; // 0: no frame header found
    int precision = 0;
    int width = 0;
    int height = 0;
    std::vector<Component> components;
    int firstScanComponents = -1; // -1: no scan found
};

// The name an APP1 segment holding the main XMP packet starts with,
// terminating zero included.
const char kXmpName[] = "http://ns.adobe.com/xap/1.0/";

bool isFrameMarker(unsigned m)
{
    return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

bool isProgressive(unsigned m)
{
    return m == 0xC2 || m == 0xC6 || m == 0xCA || m == 0xCE;
}

bool isArithmetic(unsigned m)
{
    return m >= 0xC9;
}

// Baseline, extended, progressive; Huffman or arithmetic. Lossless and
// hierarchical files need a decoder this build does not have.
bool isSupportedProcess(unsigned m)
{
    return m == 0xC0 || m == 0xC1 || m == 0xC2 || m == 0xC9 || m == 0xCA;
}

bool parseFrame(const uchar *seg, std::size_t length, unsigned marker, Layout *out)
{
    if (length < 6)
        return false;
    const int count = seg[5];
    if (count < 1 || length < 6 + 3 * std::size_t(count))
        return false;
    out->frameMarker = marker;
    out->precision = seg[0];
    out->height = int(readU16(seg, 1));
    out->width = int(readU16(seg, 3));
    for (int i = 0; i < count; ++i) {
        const uchar *c = seg + 6 + 3 * i;
        Component comp;
        comp.id = c[0];
        comp.h = c[1] >> 4;
        comp.v = c[1] & 0x0F;
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4)
            return false;
        out->components.push_back(comp);
    }
    return true;
}

void parseScan(const uchar *seg, std::size_t length, Layout *out)
{
    if (length < 1)
        return;
    const int count = seg[0];
    if (length < 1 + 2 * std::size_t(count) + 3)
        return;
    if (out->firstScanComponents < 0)
        out->firstScanComponents = count;
    const uchar *tail = seg + 1 + 2 * count;
    const int spectralStart = tail[0];
    const int approximationHigh = tail[2] >> 4;
    // Sequential scans cost bits for every block they hold; of a progressive
    // file only the first DC scans surely do.
    const bool costsBits = !isProgressive(out->frameMarker) || (spectralStart == 0 && approximationHigh == 0);
    if (!costsBits)
        return;
    for (int i = 0; i < count; ++i) {
        for (Component &c : out->components) {
            if (c.id == seg[1 + 2 * i])
                c.covered = true;
        }
    }
}

// Walks the markers from the start of image to its end (or the end of the
// data), skipping entropy-coded data by its stuffing rules. Every read is
// bounded by `size`.
Layout walk(const uchar *data, std::size_t size)
{
    Layout layout;
    std::size_t p = 2;
    bool inEntropy = false;
    while (p + 1 < size) {
        if (inEntropy) {
            const void *ff = std::memchr(data + p, 0xFF, size - p);
            if (!ff)
                break;
            p = std::size_t(static_cast<const uchar *>(ff) - data);
            if (p + 1 >= size)
                break;
            const uchar next = data[p + 1];
            if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
                p += 2; // stuffed byte or restart marker
                continue;
            }
            if (next == 0xFF) {
                p += 1; // fill byte before a marker
                continue;
            }
            inEntropy = false;
        }
        if (data[p] != 0xFF) {
            // Stray bytes between segments: the decoder skips them to the
            // next marker, and so does the walk.
            const void *ff = std::memchr(data + p, 0xFF, size - p);
            if (!ff)
                break;
            p = std::size_t(static_cast<const uchar *>(ff) - data);
            continue;
        }
        const unsigned marker = data[p + 1];
        if (marker == 0xFF) {
            p += 1;
            continue;
        }
        p += 2;
        if (marker == 0xD9)
            break; // end of image
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8))
            continue; // no length field
        if (p + 2 > size)
            break;
        const std::size_t length = readU16(data, p);
        if (length < 2 || length > size - p)
            break; // cut off: what came before is all there is
        const uchar *seg = data + p + 2;
        if (isFrameMarker(marker) && layout.frameMarker == 0) {
            if (!parseFrame(seg, length - 2, marker, &layout)) {
                layout.frameMarker = 0;
                break;
            }
        } else if (marker == 0xDA && layout.frameMarker != 0) {
            parseScan(seg, length - 2, &layout);
            inEntropy = true;
        }
        p += length;
    }
    return layout;
}

// The fewest bytes of entropy-coded data that can hold every block.
qint64 minimumBytes(const Layout &layout)
{
    if (isArithmetic(layout.frameMarker))
        return 0;
    const int bitsPerBlock = isProgressive(layout.frameMarker) ? 1 : 2;
    int hMax = 1;
    int vMax = 1;
    for (const Component &c : layout.components) {
        hMax = std::max(hMax, c.h);
        vMax = std::max(vMax, c.v);
    }
    qint64 blocks = 0;
    for (const Component &c : layout.components) {
        const qint64 w = (qint64(layout.width) * c.h + hMax - 1) / hMax;
        const qint64 h = (qint64(layout.height) * c.v + vMax - 1) / vMax;
        blocks += ((w + 7) / 8) * ((h + 7) / 8);
    }
    return blocks * bitsPerBlock / 8;
}

struct HandleDeleter {
    void operator()(void *handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

} // namespace

bool JpegDecoder::looksLikeJpeg(const uchar *data, std::size_t size)
{
    return data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool JpegDecoder::readHeader(const uchar *data, std::size_t size, Header *header, QString *error)
{
    const auto fail = [error](const char *reason) {
        if (error)
            *error = QString::fromLatin1(reason);
        return false;
    };
    if (!looksLikeJpeg(data, size))
        return fail(kDamaged);

    const Layout layout = walk(data, size);
    if (layout.frameMarker == 0 || layout.firstScanComponents < 0)
        return fail(kDamaged);
    if (!isSupportedProcess(layout.frameMarker) || layout.precision != 8)
        return fail(kUnsupported);
    // A height of 0 defers it to a later marker, which the decoder does not
    // support; such files are rare enough to refuse.
    if (layout.width <= 0 || layout.height <= 0)
        return fail(kUnsupported);
    for (const Component &c : layout.components) {
        if (!c.covered)
            return fail(kDamaged); // no scan ever paints this component
    }
    if (minimumBytes(layout) > qint64(size)) {
        qCDebug(lcVideoInput, "JPEG declares %d x %d pixels, more than %zu bytes can hold", layout.width,
            layout.height, size);
        return fail(kDamaged);
    }

    const Handle handle(tjInitDecompress());
    if (!handle)
        return fail(kDamaged);
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(
            handle.get(), data, static_cast<unsigned long>(size), &width, &height, &subsampling, &colourspace)
        != 0) {
        qCDebug(lcVideoInput, "JPEG header: %s", tjGetErrorStr2(handle.get()));
        return fail(kDamaged);
    }
    if (width != layout.width || height != layout.height)
        return fail(kDamaged);

    header->size = QSize(width, height);
    header->wholeImage
        = isProgressive(layout.frameMarker) || layout.firstScanComponents < int(layout.components.size());
    header->cmyk = colourspace == TJCS_CMYK || colourspace == TJCS_YCCK;
    header->yuv420 = colourspace == TJCS_YCbCr && subsampling == TJSAMP_420 && layout.components.size() == 3;
    return true;
}

QSize JpegDecoder::scaledSize(QSize size, QSize box)
{
    int count = 0;
    const tjscalingfactor *factors = tjGetScalingFactors(&count);
    QSize best;
    double bestValue = 0.0;
    QSize smallest = size;
    double smallestValue = 1.0;
    for (int i = 0; factors && i < count; ++i) {
        const tjscalingfactor f = factors[i];
        if (f.num <= 0 || f.denom <= 0 || f.num > f.denom)
            continue; // never larger than the picture
        const double value = double(f.num) / f.denom;
        const QSize s(TJSCALED(size.width(), f), TJSCALED(size.height(), f));
        if (value < smallestValue) {
            smallest = s;
            smallestValue = value;
        }
        if (s.width() <= box.width() && s.height() <= box.height() && value > bestValue) {
            best = s;
            bestValue = value;
        }
    }
    return best.isEmpty() ? smallest : best;
}

bool JpegDecoder::decode(const uchar *data, std::size_t size, const Header &header, QSize scaled, uchar *dst,
    int pitch, QString *error)
{
    const auto fail = [error](const char *reason) {
        if (error)
            *error = QString::fromLatin1(reason);
        return false;
    };
    const Handle handle(tjInitDecompress());
    if (!handle)
        return fail(kDamaged);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const int argb32 = TJPF_BGRA;
#else
    const int argb32 = TJPF_ARGB;
#endif
    const int format = header.cmyk ? int(TJPF_CMYK) : argb32;
    // A progressive file with thousands of tiny scans costs minutes of
    // decoding for nothing; the decoder refuses those.
    const int flags = TJFLAG_LIMITSCANS;
    if (tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), dst, scaled.width(), pitch,
            scaled.height(), format, flags)
        != 0) {
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
            qCDebug(lcVideoInput, "JPEG: %s", tjGetErrorStr2(handle.get()));
            return fail(kDamaged);
        }
        // A cut-off or slightly broken file: what could be decoded is shown.
        qCDebug(lcVideoInput, "JPEG (shown anyway): %s", tjGetErrorStr2(handle.get()));
    }
    if (header.cmyk) {
        // Stored inverted, as Adobe's programs write CMYK: 255 is no ink.
        for (int y = 0; y < scaled.height(); ++y) {
            uchar *row = dst + qint64(y) * pitch;
            auto *out = reinterpret_cast<quint32 *>(row);
            for (int x = 0; x < scaled.width(); ++x) {
                const uchar *in = row + 4 * x;
                const unsigned k = in[3];
                out[x]
                    = 0xFF000000u | ((k * in[0] / 255) << 16) | ((k * in[1] / 255) << 8) | (k * in[2] / 255);
            }
        }
    }
    return true;
}

bool JpegDecoder::decodeYuv(const uchar *data, std::size_t size, const Header &header, QSize scaled,
    uchar *const planes[3], const int strides[3], QString *error)
{
    const auto fail = [error](const char *reason) {
        if (error)
            *error = QString::fromLatin1(reason);
        return false;
    };
    if (!header.yuv420)
        return fail(kUnsupported);
    const Handle handle(tjInitDecompress());
    if (!handle)
        return fail(kDamaged);
    unsigned char *dst[3] = { planes[0], planes[1], planes[2] };
    int pitches[3] = { strides[0], strides[1], strides[2] };
    if (tjDecompressToYUVPlanes(handle.get(), data, static_cast<unsigned long>(size), dst, scaled.width(),
            pitches, scaled.height(), TJFLAG_LIMITSCANS)
        != 0) {
        if (tjGetErrorCode(handle.get()) != TJERR_WARNING) {
            qCDebug(lcVideoInput, "JPEG: %s", tjGetErrorStr2(handle.get()));
            return fail(kDamaged);
        }
        qCDebug(lcVideoInput, "JPEG (shown anyway): %s", tjGetErrorStr2(handle.get()));
    }
    return true;
}

QByteArray JpegDecoder::xmpPacket(const uchar *data, std::size_t size)
{
    if (!looksLikeJpeg(data, size))
        return QByteArray();
    // Segments follow the start of image up to the first scan; each names
    // its length (two bytes, counting themselves) after its marker.
    std::size_t p = 2;
    while (p + 4 <= size) {
        if (data[p] != 0xFF)
            return QByteArray();
        const unsigned marker = data[p + 1];
        if (marker == 0xFF) { // fill byte
            ++p;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // start of scan, end of image
            return QByteArray();
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) { // no length
            p += 2;
            continue;
        }
        const std::size_t length = readU16(data, p + 2);
        if (length < 2 || p + 2 + length > size)
            return QByteArray();
        const uchar *payload = data + p + 4;
        const std::size_t payloadSize = length - 2;
        if (marker == 0xE1 && payloadSize >= sizeof kXmpName
            && std::memcmp(payload, kXmpName, sizeof kXmpName) == 0)
            return QByteArray(reinterpret_cast<const char *>(payload) + sizeof kXmpName,
                int(payloadSize - sizeof kXmpName));
        p += 2 + length;
    }
    return QByteArray();
}
