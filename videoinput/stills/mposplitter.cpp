#include "videoinput/stills/mposplitter.h"

#include "base/logging.h"
#include "videoinput/stills/pictureloader.h"

#include <QFile>
#include <cstring>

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

QImage MpoSplitter::split(const uchar *data, std::size_t size, qint64 maxPixels)
{
    Range a, b;
    if (!findImages(data, size, &a, &b))
        return QImage();

    // Each half may use at most half of the budget, so the joined picture
    // stays within it.
    const qint64 halfBudget = maxPixels / 2;
    const QImage left = PictureLoader::decode(data + a.offset, a.length, halfBudget);
    if (left.isNull() || left.width() <= 0)
        return QImage();
    const QImage right = PictureLoader::decode(data + b.offset, b.length, halfBudget);
    if (right.isNull() || right.size() != left.size())
        return QImage();

    const int w = left.width();
    const int h = left.height();
    QImage joined(2 * w, h, QImage::Format_ARGB32);
    if (joined.isNull())
        return QImage();
    const std::size_t rowBytes = std::size_t(w) * 4;
    for (int y = 0; y < h; ++y) {
        uchar *row = joined.scanLine(y);
        std::memcpy(row, left.constScanLine(y), rowBytes);
        std::memcpy(row + rowBytes, right.constScanLine(y), rowBytes);
    }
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
