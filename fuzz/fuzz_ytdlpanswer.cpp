// Feeds arbitrary bytes to the reader of yt-dlp's answer and checks what it
// promises: only http or https addresses with a host reach the decoder, an
// audio stream only next to a video stream, and a format name with every
// stream.
#include "videoinput/online/ytdlpresolver.h"

#include <QByteArray>
#include <QUrl>
#include <cstdint>
#include <cstdlib>

namespace {

bool webUrl(const QString &text)
{
    const QUrl url(text);
    const QString scheme = url.scheme();
    return !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const YtDlpAnswer answer = YtDlpResolver::parseOutput(bytes);
    if (!answer.videoUrl.isEmpty() && (!webUrl(answer.videoUrl) || answer.videoFormat.isEmpty()))
        std::abort();
    if (!answer.audioUrl.isEmpty() && (answer.videoUrl.isEmpty() || !webUrl(answer.audioUrl)))
        std::abort();
    if (answer.videoUrl.isEmpty() && !answer.videoFormat.isEmpty())
        std::abort();
    (void)YtDlpResolver::reasonOf(bytes);
    return 0;
}
