/*
 * Decodes still pictures from memory or from a read-only file mapping into a Result holding an
 * ARGB32 image, or JPEG 4:2:0 planes, plus the declared size, an error text and any XMP packet.
 * decodeAny looks at the content and sends JPEG data to the JPEG decoder and everything else to
 * Qt's image reader. Both paths read the declared size first and refuse the picture before
 * allocating when the pixels held would exceed maxPixels. They then scale the result to fit the
 * texture box. load adds MPO splitting for ".mpo" paths and logs pictures it cannot read or had to
 * shrink.
 */
#include "videoinput/stills/pictureloader.h"

#include "base/logging.h"
#include "base/texturelimit.h"
#include "params/mediaclassification.h"
#include "videoinput/stills/jpegdecoder.h"
#include "videoinput/stills/mposplitter.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Error texts handed back in Result::error; check() returns them as they are.
const char *const kNotFound = "file not found";
const char *const kPermission = "permission denied";
const char *const kNotAPicture = "not a picture";
const char *const kDamaged = "damaged picture";
const char *const kTooLarge = "too large";
const char *const kReadError = "read error";

// Deflate packs at most 1032 bytes into one, so a PNG file holds at least
// its raw rows divided by that.
const qint64 kDeflateMaxRatio = 1032;

// Widened before multiplying: 50000 x 50000 is 2.5e9 pixels, past the int range.
qint64 pixels(QSize s)
{
    return qint64(s.width()) * s.height();
}

// The picture stays null, so decoded() is false; `declared` is passed where the header was read,
// so callers can still report the size.
PictureLoader::Result failure(const char *reason, QSize declared = QSize())
{
    PictureLoader::Result r;
    r.error = QString::fromLatin1(reason);
    r.declared = declared;
    return r;
}

// A file mapped read-only for as long as this object lives.
class MappedFile {
public:
    // Unmaps before the QFile member is destroyed, which happens after this body runs.
    ~MappedFile()
    {
        if (m_data)
            m_file.unmap(m_data);
    }

    // False with the reason in *error when the file cannot be read.
    bool open(const QString &path, QString *error)
    {
        // Refuses by what QFileInfo reports before opening, so a folder, a missing file or an
        // empty file never reaches QFile::open or map.
        const QFileInfo info(path);
        const char *reason = nullptr;
        if (!info.exists())
            reason = kNotFound;
        else if (!info.isFile())
            reason = kNotAPicture; // a folder, device or pipe could block or never end
        else if (!info.isReadable())
            reason = kPermission;
        else if (info.size() == 0)
            reason = kNotAPicture;
        if (!reason) {
            m_file.setFileName(path);
            // Any open failure other than a permissions error is reported as "file not found".
            if (!m_file.open(QIODevice::ReadOnly))
                reason = m_file.error() == QFileDevice::PermissionsError ? kPermission : kNotFound;
            else if (!(m_data = m_file.map(0, m_file.size())))
                reason = kReadError;
        }
        if (reason)
            *error = QString::fromLatin1(reason);
        return !reason;
    }
    const uchar *data() const { return m_data; }
    // Zero when nothing is mapped, so a failed open yields a null pointer and size 0, which
    // decodeAny refuses as "not a picture".
    std::size_t size() const { return m_data ? std::size_t(m_file.size()) : 0; }

private:
    QFile m_file;
    uchar *m_data = nullptr;
};

// False when a PNG file is far too small for the size its header declares.
bool plausiblePng(const uchar *data, std::size_t size)
{
    static const uchar kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    // 29 bytes cover the signature, the IHDR length and type, and its 13 data bytes, so every read
    // below stays in bounds.
    if (size < 29 || !std::equal(kSignature, kSignature + 8, data)
        || !std::equal(data + 12, data + 16, "IHDR"))
        return true; // not PNG: nothing to say
    // Reads a big-endian 32-bit value, as PNG stores width and height.
    const auto u32 = [data](std::size_t p) {
        return (quint32(data[p]) << 24) | (quint32(data[p + 1]) << 16) | (quint32(data[p + 2]) << 8)
            | data[p + 3];
    };
    const qint64 width = u32(16);
    const qint64 height = u32(20);
    const int depth = data[24];
    int channels = 1;
    // Samples per pixel from the colour type; types 0 and 3, and any unknown type, count as one.
    switch (data[25]) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
    }
    // One filter byte plus the packed samples, rounded up to whole bytes; for example, width 1000,
    // depth 8 and colour type 6 give 1 + (32000 + 7) / 8 = 4001.
    const qint64 rowBytes = 1 + (width * depth * channels + 7) / 8;
    // For example, 1000 rows of 4001 bytes need at least 4001000 / 1032 = 3876 bytes of file, or
    // the picture is refused as damaged.
    return height * rowBytes / kDeflateMaxRatio <= qint64(size);
}

// The planes of a 4:2:0 JPEG file decoded at `scaled`, in one buffer.
bool decodeJpegPlanes(const uchar *data, std::size_t size, const JpegDecoder::Header &header, QSize scaled,
    PictureLoader::Result *r)
{
    // Returns false only when the buffer cannot be made, so the caller falls back to ARGB32. True
    // means the planar attempt settled the result, either as filled planes or as r->error.
    PlanarPicture &p = r->planar;
    p.width = scaled.width();
    p.height = scaled.height();
    p.bits = 8;
    p.matrix = PlanarPicture::Bt601;
    p.fullRange = true;
    const qint64 lumaBytes = qint64(p.width) * p.height;
    const qint64 chromaBytes = qint64(p.chromaWidth()) * p.chromaHeight();
    // QByteArray sizes are int, so a total past INT_MAX cannot be allocated in one buffer.
    if (lumaBytes + 2 * chromaBytes > std::numeric_limits<int>::max()) {
        p = PlanarPicture();
        return false;
    }
    r->planeData = QByteArray(int(lumaBytes + 2 * chromaBytes), Qt::Uninitialized);
    uchar *base = reinterpret_cast<uchar *>(r->planeData.data());
    // Luma first, then the two chroma planes back to back; each plane's stride is its own width,
    // with no padding.
    uchar *const planes[3] = { base, base + lumaBytes, base + lumaBytes + chromaBytes };
    const int strides[3] = { p.width, p.chromaWidth(), p.chromaWidth() };
    // On failure `planar` is reset, so isPlanar() and decoded() report false.
    if (!JpegDecoder::decodeYuv(data, size, header, scaled, planes, strides, &r->error)) {
        p = PlanarPicture();
        r->planeData.clear();
        return true; // decided, and failed: r->error says why
    }
    for (int i = 0; i < 3; ++i) {
        p.planes[i] = planes[i];
        p.strides[i] = strides[i];
    }
    return true;
}

PictureLoader::Result decodeJpeg(const uchar *data, std::size_t size, qint64 maxPixels, QSize box,
    bool headerOnly, PictureLoader::Output output)
{
    // A header read failure passes on the decoder's own error text and leaves `declared` invalid.
    JpegDecoder::Header header;
    QString error;
    if (!JpegDecoder::readHeader(data, size, &header, &error)) {
        PictureLoader::Result r;
        r.error = error;
        return r;
    }
    const QSize direct = JpegDecoder::scaledSize(header.size, box);
    // Counts the larger of the scaled output and, when the decoder keeps the whole image, the full
    // declared size. For example, a 20000 x 20000 file kept whole counts as 4e8 pixels, whatever
    // it scales to.
    const qint64 held = std::max(pixels(direct), header.wholeImage ? pixels(header.size) : 0);
    if (held > maxPixels)
        return failure(kTooLarge, header.size);
    PictureLoader::Result r;
    r.declared = header.size;
    r.xmp = JpegDecoder::xmpPacket(data, size);
    // A header-only call returns `declared` and `xmp` with no picture, and an empty error when the
    // limits pass.
    if (headerOnly)
        return r;

    // The decoder's own scaling may stop short of the box; only then is a second scaling pass
    // needed.
    const bool fits = direct.width() <= box.width() && direct.height() <= box.height();
    // Planes are kept only when no second scaling pass is needed; otherwise, or when
    // decodeJpegPlanes returns false, the picture is decoded to ARGB32 below.
    if (output == PictureLoader::Output::PlanesWhereJpeg420 && header.yuv420 && fits
        && decodeJpegPlanes(data, size, header, direct, &r))
        return r;

    // A null QImage means the allocation failed, which is reported as too large.
    QImage img(direct, QImage::Format_ARGB32);
    if (img.isNull())
        return failure(kTooLarge, header.size);
    // On decode failure, r keeps `declared`, `xmp` and the decoder's error, with a null picture.
    if (!JpegDecoder::decode(data, size, header, direct, img.bits(), img.bytesPerLine(), &r.error))
        return r;
    // Only a picture more than eight times the texture limit needs more
    // than the decoder's own scaling.
    if (direct.width() > box.width() || direct.height() > box.height())
        img = img.scaled(
            PictureLoader::fitted(header.size, box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    r.picture = std::move(img).convertToFormat(QImage::Format_ARGB32);
    return r;
}

PictureLoader::Result decodeWithReader(
    const uchar *data, std::size_t size, qint64 maxPixels, QSize box, bool headerOnly)
{
    // QByteArray::fromRawData takes an int length, so a larger buffer cannot be wrapped.
    if (size > std::size_t(std::numeric_limits<int>::max()))
        return failure(kTooLarge);
    // No copy: the buffer reads the caller's memory (possibly a file mapping).
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return failure(kNotAPicture);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return failure(kNotAPicture);
    // The reader reports the declared size before decoding, which lets us
    // refuse pictures that would not fit without allocating them.
    const QSize declared = reader.size();
    // A zero or negative declared size counts as damaged, not as too large.
    if (!declared.isValid() || declared.isEmpty())
        return failure(kDamaged);
    const QSize target = PictureLoader::fitted(declared, box);
    // A reader that cannot scale while decoding holds the full size first.
    const bool scalesItself = reader.supportsOption(QImageIOHandler::ScaledSize);
    // For example, a 30000 x 30000 picture with a 16384 box is counted at 16384 x 16384 when the
    // reader scales itself, and at 9e8 pixels otherwise.
    if (pixels(scalesItself ? target : declared) > maxPixels)
        return failure(kTooLarge, declared);
    // The size limits are checked first, so a huge and truncated PNG reports "too large".
    if (!plausiblePng(data, size))
        return failure(kDamaged, declared);
    PictureLoader::Result r;
    r.declared = declared;
    if (headerOnly)
        return r;

    // A scaled size is set only when shrinking is needed, so fitting pictures decode at their own
    // size.
    if (target != declared)
        reader.setScaledSize(target);
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return failure(kDamaged, declared);
    // A reader that decoded more than it declared.
    if (pixels(img.size()) > maxPixels)
        return failure(kTooLarge, declared);
    // Catches readers that ignored the scaled size or decoded a different size than declared.
    if (img.width() > box.width() || img.height() > box.height())
        img = img.scaled(
            PictureLoader::fitted(img.size(), box), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // In place where the formats have the same depth (RGB32, ARGB32).
    r.picture = std::move(img).convertToFormat(QImage::Format_ARGB32);
    return r;
}

// Picks the decoder from the content, not from the file name; an empty buffer never reaches either
// decoder.
PictureLoader::Result decodeAny(const uchar *data, std::size_t size, qint64 maxPixels, QSize box,
    bool headerOnly, PictureLoader::Output output = PictureLoader::Output::Argb32)
{
    if (!data || size == 0)
        return failure(kNotAPicture);
    if (JpegDecoder::looksLikeJpeg(data, size))
        return decodeJpeg(data, size, maxPixels, box, headerOnly, output);
    return decodeWithReader(data, size, maxPixels, box, headerOnly);
}

// Matches on the name only; a file that does not split still decodes as an ordinary picture in
// load().
bool isMpo(const QString &path)
{
    return path.endsWith(QLatin1String(".mpo"), Qt::CaseInsensitive);
}

// The bare name used in log lines, taken from the URL when the path is remote.
QString fileNameOf(const QString &path)
{
    return MediaClassification::isRemoteUrl(path) ? QUrl(path).fileName() : QFileInfo(path).fileName();
}

} // namespace

// For example, 20000 x 10000 in a 16384 square box gives scale min(0.8192, 1.6384) = 0.8192, hence
// 16384 x 8192.
QSize PictureLoader::fitted(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    const double scale = std::min(double(box.width()) / size.width(), double(box.height()) / size.height());
    // Each side stays at least 1 pixel and at most the box side, so rounding can never exceed the
    // box or reach zero.
    const int w = std::clamp(int(std::lround(size.width() * scale)), 1, std::max(1, box.width()));
    const int h = std::clamp(int(std::lround(size.height() * scale)), 1, std::max(1, box.height()));
    return QSize(w, h);
}

QSize PictureLoader::textureBox()
{
    const int side = TextureLimit::maxSize();
    return QSize(side, side);
}

PictureLoader::Result PictureLoader::decode(
    const uchar *data, std::size_t size, qint64 maxPixels, QSize box, Output output)
{
    return decodeAny(data, size, maxPixels, box, false, output);
}

QImage PictureLoader::decode(const uchar *data, std::size_t size, qint64 maxPixels)
{
    return decode(data, size, maxPixels, textureBox()).picture;
}

// Open and decode errors are both discarded; only a null image signals failure.
QImage PictureLoader::decodeFile(const QString &path, qint64 maxPixels)
{
    MappedFile file;
    QString error;
    if (!file.open(path, &error))
        return QImage();
    return decode(file.data(), file.size(), maxPixels);
}

// Runs with headerOnly set, so only the file checks, format detection, size limits and the PNG
// plausibility check run.
QString PictureLoader::check(const QString &path, qint64 maxPixels)
{
    MappedFile file;
    QString error;
    if (!file.open(path, &error))
        return error;
    // An MPO file begins with its first image, whose header stands for both.
    return decodeAny(file.data(), file.size(), maxPixels, textureBox(), true).error;
}

// The mapping, when one is made, lives until this function returns, so every decode below reads
// valid memory.
PictureLoader::Result PictureLoader::load(
    const QString &path, const QByteArray &data, qint64 maxPixels, Output output)
{
    Result r;
    MappedFile file;
    const uchar *bytes = reinterpret_cast<const uchar *>(data.constData());
    std::size_t size = std::size_t(data.size());
    // A null `data` means read from the file. A non-null empty array is decoded as it is and fails
    // as "not a picture".
    if (data.isNull() && file.open(path, &r.error)) {
        bytes = file.data();
        size = file.size();
    }
    const QSize box = textureBox();
    // A failed open leaves its reason in r.error and skips decoding.
    if (r.error.isEmpty()) {
        if (isMpo(path))
            r.picture = MpoSplitter::split(bytes, size, maxPixels, &r.declared);
        // A failed split falls back to a plain decode, whose Result replaces r entirely, including
        // any `declared` set by the split.
        if (r.picture.isNull())
            r = decode(bytes, size, maxPixels, box, output);
    }

    if (!r.decoded()) {
        qCDebug(
            lcVideoInput, "cannot read %s: %s", qUtf8Printable(fileNameOf(path)), qUtf8Printable(r.error));
    } else if (r.declared.width() > box.width() || r.declared.height() > box.height()) {
        qCWarning(lcVideoInput,
            "%s is %d × %d pixels, larger than the graphics driver takes; shown at %d × %d",
            qUtf8Printable(fileNameOf(path)), r.declared.width(), r.declared.height(), r.size().width(),
            r.size().height());
    }
    return r;
}

QImage PictureLoader::loadPicture(const QString &path, const QByteArray &data, qint64 maxPixels)
{
    return load(path, data, maxPixels).picture;
}
