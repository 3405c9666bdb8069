#include "videoinput/stills/pictureloader.h"

#include "videoinput/stills/mposplitter.h"

#include <QBuffer>
#include <QImageReader>
#include <limits>

namespace {

// The reader reports the declared size before decoding, which lets us refuse
// oversized pictures without allocating them.
QImage readLimited(QImageReader &reader, qint64 maxPixels)
{
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxPixels)
        return QImage();
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return QImage();
    if (qint64(img.width()) * img.height() > maxPixels)
        return QImage();
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

QImage PictureLoader::decode(const uchar *data, std::size_t size, qint64 maxPixels)
{
    if (!data || size == 0 || size > std::size_t(std::numeric_limits<int>::max()))
        return QImage();
    // No copy: the buffer reads the caller's memory (possibly a file mapping).
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer);
    return readLimited(reader, maxPixels);
}

QImage PictureLoader::decodeFile(const QString &path, qint64 maxPixels)
{
    // A suffix like .jps or .mpo names no decoder; the reader then detects
    // the format from the content.
    QImageReader reader(path);
    return readLimited(reader, maxPixels);
}

QImage PictureLoader::loadPicture(const QString &path, const QByteArray &data, qint64 maxPixels)
{
    const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
    const std::size_t size = std::size_t(data.size());

    if (path.endsWith(QLatin1String(".mpo"), Qt::CaseInsensitive)) {
        const QImage pair = data.isNull() ? MpoSplitter::splitFile(path, maxPixels)
                                          : MpoSplitter::split(bytes, size, maxPixels);
        if (!pair.isNull())
            return pair;
    }
    return data.isNull() ? decodeFile(path, maxPixels) : decode(bytes, size, maxPixels);
}
