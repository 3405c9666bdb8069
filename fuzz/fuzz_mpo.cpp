// Feeds arbitrary bytes to the MPO stereo split and to the picture loader's
// fallback. The input buffer has exactly `size` bytes, so AddressSanitizer
// reports any read past its end.
#include "videoinput/stills/mposplitter.h"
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

void dropMessages(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The JPEG decoder complains loudly about broken data; that is expected.
    qInstallMessageHandler(dropMessages);
    // Image format plugins are found through the application object.
    static int argc = 1;
    static char name[] = "fuzz_mpo";
    static char *argv[] = { name, nullptr };
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MpoSplitter::Range first, second;
    if (MpoSplitter::findImages(data, size, &first, &second)) {
        const bool ordered = first.length >= 4 && second.length >= 4
            && first.offset + first.length <= second.offset && second.offset + second.length <= size;
        if (!ordered)
            std::abort();
    }

    const QImage pair = MpoSplitter::split(data, size, kMaxPixels);
    if (!pair.isNull()
        && (pair.format() != QImage::Format_ARGB32 || pair.width() % 2 != 0
            || qint64(pair.width()) * pair.height() > kMaxPixels))
        std::abort();

    // Through the loader as a downloaded ".mpo": split, then the fallback.
    if (size <= std::size_t(std::numeric_limits<int>::max())) {
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
        const QImage img = PictureLoader::loadPicture(QStringLiteral("fuzz.mpo"), bytes, kMaxPixels);
        if (!img.isNull() && img.format() != QImage::Format_ARGB32)
            std::abort();
    }
    return 0;
}
