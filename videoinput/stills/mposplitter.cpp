#include "videoinput/stills/mposplitter.h"

#include "base/logging.h"
#include "videoinput/stills/jpegdecoder.h"
#include "videoinput/stills/pictureloader.h"

#include <QFile>
#include <algorithm>

namespace {

enum class ScanState { SeekImageStart, MarkerSegments, EntropyData };

inline unsigned readU16(const uchar *data, std::size_t p)
{
    return (unsigned(data[p]) << 8) | data[p + 1];
}

// Unmaps on every way out of splitFile().
class FileMapping {
public:
    FileMapping(QFile &file, qint64 size)
        : m_file(file)
        , m_data(size > 0 ? file.map(0, size) : nullptr)
    {
    }
    ~FileMapping()
    {
        if (m_data)
            m_file.unmap(m_data);
    }
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;
    const uchar *data() const { return m_data; }

private:
    QFile &m_file;
    uchar *m_data;
};

} // namespace

bool MpoSplitter::findImages(const uchar *data, std::size_t size, Range *first, Range *second)
{
    if (!data || size < 2)
        return false;

    Range *const outputs[2] = { first, second };
    int found = 0;
    ScanState state = ScanState::SeekImageStart;
    std::size_t start = 0;
    std::size_t p = 0;

    // Invariant at the top of the loop: p + 1 < size, so both bytes of v exist.
    while (p < size - 1) {
        const unsigned v = readU16(data, p);
        switch (state) {
        case ScanState::SeekImageStart:
            if (v == 0xFFD8) {
                start = p;
                state = ScanState::MarkerSegments;
                p += 2;
            } else {
                p += 1;
            }
            break;

        case ScanState::MarkerSegments:
            p += 2;
            if (v == 0xFFDA) {
                state = ScanState::EntropyData;
            } else if (v == 0xFF01 || (v >= 0xFFD0 && v <= 0xFFD7)) {
                // Stand-alone markers carry no length field.
            } else {
                if (p >= size - 1)
                    return false; // the length field itself is cut off
                const std::size_t length = readU16(data, p);
                // The length counts its own two bytes; anything shorter is not
                // a JPEG, and a segment running past the end is truncated.
                if (length < 2 || length > size - p)
                    return false;
                p += length;
            }
            break;

        case ScanState::EntropyData:
            if (v == 0xFFD9) {
                p += 2;
                Range *out = outputs[found];
                if (out) {
                    out->offset = start;
                    out->length = p - start;
                }
                if (++found == 2)
                    return true;
                state = ScanState::SeekImageStart;
            } else {
                p += 1;
            }
            break;
        }
    }
    return false;
}

QImage MpoSplitter::split(const uchar *data, std::size_t size, qint64 maxPixels, QSize *declared)
{
    Range a, b;
    if (!findImages(data, size, &a, &b))
        return QImage();

    // Both headers first: nothing is allocated for a pair that cannot be
    // joined.
    JpegDecoder::Header left, right;
    if (!JpegDecoder::readHeader(data + a.offset, a.length, &left, nullptr)
        || !JpegDecoder::readHeader(data + b.offset, b.length, &right, nullptr) || left.size != right.size)
        return QImage();

    // Side by side, each half gets half the texture's width and half of the
    // pixel budget, so the joined picture stays within both.
    const QSize box = PictureLoader::textureBox();
    const QSize halfBox(std::max(1, box.width() / 2), box.height());
    const QSize half = JpegDecoder::scaledSize(left.size, halfBox);
    const qint64 halfPixels = qint64(half.width()) * half.height();
    const qint64 fullPixels = qint64(left.size.width()) * left.size.height();
    const qint64 held = left.wholeImage || right.wholeImage ? std::max(halfPixels, fullPixels) : halfPixels;
    if (held > maxPixels / 2)
        return QImage();

    // Both images are decoded straight into their half of the joined picture.
    QImage joined(2 * half.width(), half.height(), QImage::Format_ARGB32);
    if (joined.isNull())
        return QImage();
    const int pitch = joined.bytesPerLine();
    if (!JpegDecoder::decode(data + a.offset, a.length, left, half, joined.bits(), pitch, nullptr)
        || !JpegDecoder::decode(
            data + b.offset, b.length, right, half, joined.bits() + 4 * half.width(), pitch, nullptr))
        return QImage();
    if (half.width() > halfBox.width() || half.height() > halfBox.height()) {
        // More than eight times the limit: the rest scaled as one picture,
        // to an even width so that the halves stay halves.
        const QSize target = PictureLoader::fitted(left.size, halfBox);
        joined = joined
                     .scaled(
                         2 * target.width(), target.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32);
    }
    if (declared)
        *declared = QSize(2 * left.size.width(), left.size.height());
    return joined;
}

QImage MpoSplitter::splitFile(const QString &path, qint64 maxPixels)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVideoInput, "file can't be opened");
        return QImage();
    }
    const qint64 size = file.size();
    const FileMapping mapping(file, size);
    if (!mapping.data()) {
        qCWarning(lcVideoInput, "file can't be mapped");
        return QImage();
    }
    return split(mapping.data(), std::size_t(size), maxPixels);
}
