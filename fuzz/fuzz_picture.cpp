// Feeds arbitrary bytes to the still picture decoders: the JPEG header walk
// and TurboJPEG decoding (to ARGB and to YUV planes), the image reader for other formats, and the MPO
// pair, all with a small texture limit so that the scaling paths run too.
// The input buffer has exactly `size` bytes, so AddressSanitizer reports any
// read past its end.
#include "base/texturelimit.h"
#include "videoinput/stills/jpegdecoder.h"
#include "videoinput/stills/pictureloader.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

// Small enough that a header declaring a big picture costs little time.
const qint64 kMaxPixels = qint64(1) << 20;
const int kLimit = 64;

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

// What every decoded picture must be: 32-bit ARGB, or YUV 4:2:0 planes
// that lie inside their buffer.
void checkPicture(const PictureLoader::Result &r, QSize box)
{
    if (r.isPlanar()) {
        const PlanarPicture &p = r.planar;
        const auto *begin = reinterpret_cast<const uchar *>(r.planeData.constData());
        const qint64 lastEnd = qint64(p.planes[2] - begin) + qint64(p.strides[2]) * p.chromaHeight();
        if (!r.error.isEmpty() || !r.picture.isNull() || p.width > box.width() || p.height > box.height()
            || p.planes[0] != begin || lastEnd > r.planeData.size())
            std::abort();
        return;
    }
    if (r.picture.isNull()) {
        if (r.error.isEmpty())
            std::abort(); // nothing decoded must say why
        return;
    }
    if (!r.error.isEmpty() || r.picture.format() != QImage::Format_ARGB32 || r.picture.width() > box.width()
        || r.picture.height() > box.height() || !r.declared.isValid())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The decoders complain loudly about broken data; that is expected.
    qInstallMessageHandler(dropMessages);
    // Image format plugins are found through the application object.
    static int argc = 1;
    static char name[] = "fuzz_picture";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    TextureLimit::setMaxSize(kLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    JpegDecoder::Header header;
    QString error;
    if (JpegDecoder::readHeader(data, size, &header, &error)) {
        const QSize box(kLimit, kLimit);
        const QSize scaled = JpegDecoder::scaledSize(header.size, box);
        // Never larger than the picture, and at most 1/8 of it when even that
        // does not fit.
        if (scaled.isEmpty() || scaled.width() > header.size.width()
            || scaled.height() > header.size.height())
            std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }

    const QSize box(kLimit, kLimit / 2);
    checkPicture(PictureLoader::decode(data, size, kMaxPixels, box), box);
    checkPicture(
        PictureLoader::decode(data, size, kMaxPixels, box, PictureLoader::Output::PlanesWhereJpeg420), box);

    // Through the loader as a downloaded ".mpo": the pair, then the fallback.
    if (size <= std::size_t(std::numeric_limits<int>::max())) {
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
        const PictureLoader::Result r = PictureLoader::load(QStringLiteral("fuzz.mpo"), bytes, kMaxPixels);
        checkPicture(r, PictureLoader::textureBox());
    }
    return 0;
}
